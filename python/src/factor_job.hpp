// One batch of factorizations R_k - F R_k F^H = G_k J G_k^H -> L_k diag(d_k) L_k^H through
// quorvel_factor, with each factor's growth and what became of each slice.
#ifndef QUORVEL_PY_FACTOR_JOB_HPP
#define QUORVEL_PY_FACTOR_JOB_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "buffers.hpp"
#include "outcome.hpp"
#include "quorvel.h"
#include "sparse_operator.hpp"

namespace quorvel_py {

struct factor_job : counted_job {
    number_kind kind;
    std::uint32_t n, p, q, m;
    std::size_t slices;
    unsigned threads;      // the library's count: a batch's slices at once, or one slice's team
    unsigned touch_threads; // threads that fault in the fresh L before the library writes it
    std::uint32_t stores = QUORVEL_STORES_BY_SIZE;
    on_failure policy;
    bool check_finite;

    strided_source source; // the caller's G, (slices, n, p + q)
    generator_view G;      // G as the library reads it: in place, or a copy
    sparse_operator F;

    // per slice k: L_k, d_k, the growth, completed steps, outcome
    buffer<double> L, d, growth;
    buffer<quorvel_trust> trust;
    buffer<std::uint32_t> info;
    buffer<slice_status> status;

    volatile std::int32_t cancel = 0;
    std::atomic<bool> reading{true};

    std::size_t per_number() const { return kind == number_kind::complex ? 2 : 1; }
    std::size_t l_len() const { return std::size_t{n} * m * per_number(); }

    void execute();
    void beside() {
        if (check_finite && G.in_place) G.look(source, kind);
    }

  private:
    void outcome(const std::vector<quorvel_status> &st);
};

inline void factor_job::execute() {
    G.take(source, kind, cancel);
    if (!G.in_place) reading = false; // from here on nothing of the caller's is read
    if (cancel != 0) return;
    std::fill_n(status.get(), slices, slice_status::not_run);
    std::fill_n(info.get(), slices, 0u);
    // an argument error, whatever the policy: the call raises for the first such slice (a G
    // read in place is looked at beside the library's call, whose results then go unused)
    const auto unfit = [&] {
        if (!check_finite || G.all_finite()) return false;
        for (std::size_t k = 0; k < slices; ++k)
            if (!G.finite[k]) status[k] = slice_status::bad_input;
        return true;
    };
    if (!G.in_place && unfit()) return;
    std::vector<quorvel_status> st(std::max<std::size_t>(slices, 1));
    const quorvel_operator op = F.descriptor();
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    o.errors = policy == on_failure::nan ? QUORVEL_ERRORS_NAN : QUORVEL_ERRORS_STOP;
    o.stores = stores;
    o.cancel = &cancel;
    // under STOP the library runs every slice before the first failing one, which the call
    // raises for
    const quorvel_generator gen{n, p, q, kind == number_kind::complex ? 1u : 0u, G.data, G.ld,
                                slices, G.stride};
    quorvel_factor_out out{};
    out.L = L.get();
    out.L_stride = std::size_t{n} * m;
    out.d = d.get();
    out.d_stride = m;
    out.growth = growth.get();
    out.trust = trust.get();
    out.status = st.data();
    check_call(::quorvel_factor(&op, &gen, m, &out, &o), st[0]);
    if (G.in_place) {
        if (check_finite) G.look(source, kind);
        reading = false;
        if (unfit()) {
            std::fill_n(trust.get(), slices, quorvel_trust{}); // as for slices not run
            return;
        }
    }
    outcome(st);
}

// Each slice's status and steps from the library's.  A slice that did not run after an earlier
// one failed (under STOP) is not_run; one whose own memory was not had is a MemoryError.  A stop
// at a zero or NaN J-norm is told apart by the library's detail; a finite factor whose squares
// overflow has the growth inf.
inline void factor_job::outcome(const std::vector<quorvel_status> &st) {
    const std::size_t per = per_number();
    const std::size_t g_len = std::size_t{n} * (std::size_t{p} + q) * per;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    bool failed = false;
    for (std::size_t k = 0; k < slices; ++k) {
        slice_status s = slice_status::done;
        std::uint32_t steps = m;
        switch (st[k].code) {
        case QUORVEL_OK:
            if (std::isnan(growth[k])) growth[k] = std::numeric_limits<double>::infinity();
            break;
        case QUORVEL_BREAKDOWN:
            steps = st[k].step;
            s = breakdown_outcome(st[k]);
            break;
        case QUORVEL_NOT_FINITE:
            steps = st[k].step;
            s = slice_status::non_finite;
            break;
        case QUORVEL_NO_MEMORY:
            if (!failed || policy == on_failure::nan)
                throw out_of_memory("could not allocate the engine's work space for one slice (" +
                                    byte_size(8.0 * per * (std::max({p, q, n}) + double(g_len))) + ")");
            s = slice_status::not_run, steps = 0;
            break;
        default: // QUORVEL_CANCELLED: the caller has raised already
            s = slice_status::not_run, steps = 0;
        }
        status[k] = s;
        info[k] = steps;
        if (s != slice_status::done && s != slice_status::not_run) {
            failed = true;
            growth[k] = nan;
        }
    }
}

} // namespace quorvel_py

#endif
