// Where a step sends column i of L, and the shift product it may fuse into its pass.
#pragma once

#include "streams.hpp"

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The policy of the caller: where the pivot column's rows go once the rotation has left them.
enum class sink_mode {
    none,   // nowhere: the exported reductions
    store,  // into L, ordinary stores
    stream, // into L past the caches (a factor far larger than they are)
    stage   // into a buffer of the caller's thread, which it hands on after the pass: the phases'
            // staged columns, or a consumer that uses each column instead of storing it
};

// Column i of L: plane[k][r] is row r of its k-th array of doubles (one array real, the real and
// the imaginary parts complex).  Rows 0..i-1 receive exact zeros, rows i..n-1 the pivot column.
struct column_sink {
    sink_mode mode = sink_mode::none;
    double *plane[2] = {nullptr, nullptr};
    // the running sums of the rows' squared moduli that this step's |L(r,i)|^2 go into (P for a
    // positive step, N for a negative one, from row 0), or null: none kept
    double *sum = nullptr;
    // the pattern of the largest |L(r,i)| (row_sums.hpp's peak) that this step's values go into,
    // or null: none kept
    std::int64_t *peak = nullptr;

    bool active() const { return mode != sink_mode::none; }
    store_mode stores() const {
        return mode == sink_mode::stream ? store_mode::streamed : store_mode::cached;
    }
    // the vector sweeps write the column from inside their loop; worth it where the column
    // leaves the thread (streamed, or staged and handed on), and, for a sweep that also stores
    // into L efficiently (`stores_too`), into L in the caches; not for the exported reductions
    bool from_sweep(bool stores_too) const {
        return mode == sink_mode::stream || mode == sink_mode::stage ||
               (stores_too && mode == sink_mode::store);
    }
};

// F the shift by delta rows: row j >= delta holds one entry, in column j - delta, whose value is
// value[k][j - delta] (one array real, the real and the imaginary parts complex).  Or, with
// `start` set, F banded: strictly lower, every entry within delta diagonals below the main one,
// row j's entries at stored positions start[j]..start[j+1]-1, in columns cols (from 1), with
// values value[k] at those positions.
struct shift_product {
    const double *value[2] = {nullptr, nullptr};
    std::uint32_t delta = 0;
    const std::int32_t *cols = nullptr;  // banded only
    const std::size_t *start = nullptr;  // banded only: n + 1 positions

    bool active() const { return value[0] != nullptr; }
    bool banded() const { return start != nullptr; }
};

} // namespace quorvel
