// F and the batch arguments as a call keeps them: copies of the caller's arrays, owned by the
// call, so that a call interrupted while the library still works reads nothing of Python's.
#ifndef QUORVEL_PY_SPARSE_OPERATOR_HPP
#define QUORVEL_PY_SPARSE_OPERATOR_HPP

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "arrays.hpp"
#include "buffers.hpp"
#include "quorvel.h"

namespace quorvel_py {

enum class number_kind { real, complex };

// F in both layouts: the descriptor's (0-based offsets and columns) and the 1.0 exports' (row
// counts, 1-based columns), which tell a NaN J-norm from a zero one after a breakdown
struct sparse_operator {
    std::vector<std::int64_t> rowptr;
    std::vector<std::int32_t> col, counts, cols;
    std::vector<double> vals_re, vals_im; // vals_im empty: the real engine (a complex call
                                          // of a real F holds zeros)

    quorvel_operator descriptor() const {
        return quorvel_operator{QUORVEL_OPERATOR_CSR, 0, rowptr.data(), col.data(), vals_re.data(),
                                vals_im.empty() ? nullptr : vals_im.data()};
    }
};

// F's pattern and values (row counts, 1-based columns), checked against n: every stored entry
// must exist, and every column number must address a row of G.  vals_im None: F real.
inline sparse_operator take_operator(std::uint32_t n, const cvec<std::int32_t> &counts,
                                     const cvec<std::int32_t> &cols, const cvec<double> &vals_re,
                                     const pybind11::object &vals_im) {
    if (counts.ndim() != 1 || cols.ndim() != 1 || vals_re.ndim() != 1) fail("F's arrays must be 1-D");
    if (static_cast<std::uint64_t>(counts.shape(0)) != n) fail("counts must have n entries");
    const std::size_t nnz = static_cast<std::size_t>(cols.shape(0));
    if (static_cast<std::size_t>(vals_re.shape(0)) != nnz) fail("cols and values differ in length");
    sparse_operator F;
    F.rowptr.assign(std::size_t{n} + 1, 0);
    for (std::uint32_t j = 0; j < n; ++j) {
        if (counts.data()[j] < 0) fail("a row count is negative");
        F.rowptr[j + 1] = F.rowptr[j] + counts.data()[j];
    }
    if (static_cast<std::uint64_t>(F.rowptr[n]) > nnz) fail("the row counts add up to more entries than are stored");
    const std::size_t stored = static_cast<std::size_t>(F.rowptr[n]);
    for (std::size_t k = 0; k < stored; ++k)
        if (cols.data()[k] < 1 || static_cast<std::uint64_t>(cols.data()[k]) > n)
            fail("column number out of 1..n");
    F.counts.assign(counts.data(), counts.data() + n);
    F.cols.assign(cols.data(), cols.data() + stored);
    F.col.resize(stored);
    for (std::size_t k = 0; k < stored; ++k) F.col[k] = F.cols[k] - 1;
    F.vals_re.assign(vals_re.data(), vals_re.data() + stored);
    if (!vals_im.is_none()) {
        const auto im = vals_im.cast<cvec<double>>();
        if (im.ndim() != 1 || static_cast<std::size_t>(im.shape(0)) != nnz)
            fail("vals_im must be 1-D, as long as vals_re");
        F.vals_im.assign(im.data(), im.data() + stored);
    }
    return F;
}

// A batch argument of shape (slices, rows, cols) in the caller's memory: element (k, r, c) at
// data + k*s0 + r*s1 + c*s2 bytes (a stride 0 shares one slice among all).  Read only while
// the call copies it, with the GIL released and the array alive.
struct strided_source {
    const char *data = nullptr;
    std::ptrdiff_t s0 = 0, s1 = 0, s2 = 0;
    std::size_t slices = 0, rows = 0, cols = 0;

    explicit strided_source() = default;
    explicit strided_source(const pybind11::array &a)
        : data(static_cast<const char *>(a.data())), s0(a.strides(0)), s1(a.strides(1)),
          s2(a.strides(2)), slices(static_cast<std::size_t>(a.shape(0))),
          rows(static_cast<std::size_t>(a.shape(1))), cols(static_cast<std::size_t>(a.shape(2))) {}

    // whether one slice stands for all (stride 0), so that one copy serves every slice
    bool shared() const { return s0 == 0 || slices <= 1; }

    // The layout in the library's terms for elements of `bytes` (a double or a complex pair):
    // rows adjacent, columns ld >= rows elements apart, slices stride elements apart (0: one
    // slice for all).  False where NumPy's strides say otherwise (rows apart, as in a row-major
    // slice, or a negative or misaligned step): such an array is copied.
    bool described(std::size_t bytes, std::uint64_t &ld, std::uint64_t &stride) const {
        const auto b = static_cast<std::ptrdiff_t>(bytes);
        const auto whole = [b](std::ptrdiff_t s) { return s >= 0 && s % b == 0; };
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0) return false;
        if (rows > 1 && s1 != b) return false;
        if (cols > 1 && !(whole(s2) && static_cast<std::size_t>(s2 / b) >= rows)) return false;
        if (slices > 1 && !whole(s0)) return false;
        ld = cols > 1 ? static_cast<std::uint64_t>(s2 / b) : rows;
        stride = slices > 1 ? static_cast<std::uint64_t>(s0 / b) : 0;
        return true;
    }

    // whether slice k holds only finite numbers (T double or std::complex<double>)
    template <typename T> bool finite(std::size_t k) const {
        const char *slice = data + static_cast<std::ptrdiff_t>(k) * s0;
        double lost = 0.0; // x - x is 0 for finite x, NaN for inf and NaN
        for (std::size_t c = 0; c < cols; ++c) {
            const char *column = slice + static_cast<std::ptrdiff_t>(c) * s2;
            for (std::size_t r = 0; r < rows; ++r) {
                const auto at = column + static_cast<std::ptrdiff_t>(r) * s1;
                const T x = *reinterpret_cast<const T *>(at);
                if constexpr (std::is_same<T, double>::value) lost += x - x;
                else lost += (x.real() - x.real()) + (x.imag() - x.imag());
            }
        }
        return lost == 0.0;
    }

    // slice k column-major into dst (rows x cols of T); false when it holds NaN or infinity
    template <typename T> bool copy(std::size_t k, T *dst) const {
        const char *slice = data + static_cast<std::ptrdiff_t>(k) * s0;
        double lost = 0.0; // x - x is 0 for finite x, NaN for inf and NaN
        for (std::size_t c = 0; c < cols; ++c) {
            const char *column = slice + static_cast<std::ptrdiff_t>(c) * s2;
            for (std::size_t r = 0; r < rows; ++r, ++dst) {
                *dst = *reinterpret_cast<const T *>(column + static_cast<std::ptrdiff_t>(r) * s1);
                if constexpr (std::is_same<T, double>::value) lost += *dst - *dst;
                else lost += (dst->real() - dst->real()) + (dst->imag() - dst->imag());
            }
        }
        return lost == 0.0;
    }
};

// A batch copied out of the caller's memory: slice k at data + k*stride doubles, column-major,
// leading dimension rows; stride 0 when one slice stands for all (and `expand` is off).
struct batch_copy {
    buffer<double> data;
    std::uint64_t stride = 0; // in numbers (complex: pairs)
    std::size_t copies = 0;
};

// The copy of `from` (of `kind`): finite[k] false where slice k holds NaN or infinity.  A
// shared slice is copied once unless `expand` asks for one copy per slice (an in/out argument).
// Stops early, leaving the rest unread, once `cancel` is set.
inline batch_copy copy_batch(const strided_source &from, number_kind kind, bool expand,
                             std::vector<bool> &finite, const volatile std::int32_t &cancel,
                             const std::string &what) {
    batch_copy out;
    const std::size_t per = kind == number_kind::complex ? 2 : 1;
    const std::size_t numbers = from.rows * from.cols;
    out.copies = from.shared() && !expand ? std::min<std::size_t>(from.slices, 1) : from.slices;
    out.stride = out.copies > 1 || expand ? numbers : 0;
    out.data = allocate_resident(std::max<std::size_t>(out.copies, 1) * numbers * per, what);
    finite.assign(from.slices, true);
    for (std::size_t k = 0; k < out.copies && cancel == 0; ++k) {
        double *dst = out.data.get() + k * numbers * per;
        const bool ok = kind == number_kind::real
                            ? from.copy(k, dst)
                            : from.copy(k, reinterpret_cast<std::complex<double> *>(dst));
        if (!ok) finite[k] = false;
    }
    if (out.copies == 1 && from.slices > 1) finite.assign(from.slices, finite[0] != false);
    return out;
}

// The generator of a call as the library reads it: the caller's own array where its layout can
// be described and a slice is short (an interrupted call waits for the slices under way, which
// read it), else a copy.  The finiteness of an array read in place is looked at once, by
// whichever thread comes to it first: the caller's while the library works, or the call's
// after the library's call.
struct generator_view {
    bool in_place = false; // decided before the call starts, by place()
    batch_copy copy;       // the copy, where not in place
    const double *data = nullptr;
    std::uint64_t ld = 0, stride = 0;
    std::vector<bool> finite;   // per slice: no NaN or infinity (once looked at)
    std::atomic<int> looked{0}; // 0 not yet, 1 under way, 2 finite[] holds the answer

    // in place where `from` allows it and `short_slices`; else take() copies it
    void place(const strided_source &from, number_kind kind, bool short_slices) {
        const std::size_t bytes = kind == number_kind::complex ? 16 : 8;
        in_place = short_slices && from.described(bytes, ld, stride);
        if (in_place) data = reinterpret_cast<const double *>(from.data);
    }

    // the copy where not in place, checked for NaN and infinity on the way
    void take(const strided_source &from, number_kind kind, const volatile std::int32_t &cancel) {
        if (in_place) return;
        copy = copy_batch(from, kind, false, finite, cancel, "the copy of the generator");
        data = copy.data.get(), ld = from.rows, stride = copy.stride;
        looked = 2;
    }

    // finite[], made here or awaited from the thread making it
    void look(const strided_source &from, number_kind kind) {
        int expected = 0;
        if (looked.compare_exchange_strong(expected, 1)) {
            std::vector<bool> ok(from.slices, true);
            const std::size_t distinct =
                from.shared() ? std::min<std::size_t>(from.slices, 1) : from.slices;
            for (std::size_t k = 0; k < distinct; ++k)
                ok[k] = kind == number_kind::real ? from.finite<double>(k)
                                                  : from.finite<std::complex<double>>(k);
            if (distinct == 1 && from.slices > 1) ok.assign(from.slices, ok[0] != false);
            finite = std::move(ok);
            looked = 2;
            return;
        }
        while (looked.load() != 2) std::this_thread::yield(); // the other thread: under a ms
    }

    bool all_finite() const {
        return std::find(finite.begin(), finite.end(), false) == finite.end();
    }
};

} // namespace quorvel_py

#endif
