// quorvel_solve: R^-1 B and the determinant's parts of every slice of a batch, by the path the
// options name (and, under QUORVEL_METHOD_AUTO, the pivoted path where the recursion warns).
#include "interface.hpp"
#include "optimised/tuning.hpp"
#include "shared/trust.hpp"
#include "solve_paths.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvel::iface {

namespace {

namespace trust = quorvel::trust;
using solve::slice_in;
using solve::slice_out;

const double nan = std::numeric_limits<double>::quiet_NaN();

// What one participant keeps between its slices: the copies of G and H, and under AUTO the
// right-hand sides as they came and the recursion's answer while the pivoted path runs.
struct scratch {
    buffer<double> g, h, b0, x1, quad;
};

// one path's results for one slice, before they are the caller's
struct results {
    double logdet = nan, sign[2] = {nan, nan};
    uint32_t inertia[2] = {0, 0};
    quorvel_trust trust{};
    quorvel_status status{};
    double *quad = nullptr;
};

struct solve_batch final : slice_batch<quorvel_solve_out> {
    const quorvel_operator *desc = nullptr;
    const quorvel_generator *H = nullptr;
    void run() override { run_slices<scratch>(*this); }
    quorvel_status slice(uint64_t s, scratch &w);
    int32_t path(uint32_t method, const slice_in &in, double *B, results &r) const;
    void commit(uint64_t s, const results &r) const;
    void fill_failed(uint64_t s, double *B) const;
    std::size_t per() const { return G->complex != 0 ? 2 : 1; }
    std::size_t signs() const { return H != nullptr && G->complex != 0 ? 2 : 1; }
};

// one path on the slice, its results in r; a path that is absent or refuses the slice gives
// QUORVEL_INVALID with argument 7 (the method)
int32_t solve_batch::path(uint32_t method, const slice_in &in, double *B, results &r) const {
    r.trust = trust::unknown();
    r.trust.method = method;
    r.status = quorvel_status{QUORVEL_OK, 0, 0, QUORVEL_DETAIL_NONE, 0};
    const slice_out so{B,
                       out->k,
                       out->ldb,
                       out->logdet != nullptr ? &r.logdet : nullptr,
                       out->sign != nullptr ? r.sign : nullptr,
                       out->inertia != nullptr ? r.inertia : nullptr,
                       out->quad != nullptr ? r.quad : nullptr,
                       &r.trust,
                       &r.status};
    int32_t code = QUORVEL_INVALID;
    switch (method) {
    case QUORVEL_METHOD_SCHUR: code = solve::schur_slice(in, so, engine_threads); break;
    case QUORVEL_METHOD_PIVOTED: code = solve::pivoted_slice(in, so, engine_threads); break;
    case QUORVEL_METHOD_SUPERFAST: code = solve::superfast_slice(in, so, engine_threads); break;
    default: break;
    }
    r.status.code = code;
    if (code == QUORVEL_INVALID) r.status.argument = 7;
    return code;
}

// slice s's results into the caller's arrays
void solve_batch::commit(uint64_t s, const results &r) const {
    if (out->logdet != nullptr) out->logdet[s] = r.logdet;
    if (out->sign != nullptr) std::copy_n(r.sign, signs(), out->sign + s * signs());
    if (out->inertia != nullptr) std::copy_n(r.inertia, 2, out->inertia + 2 * s);
    if (out->quad != nullptr) std::copy_n(r.quad, out->k, out->quad + s * out->k);
    if (out->trust != nullptr) out->trust[s] = r.trust;
}

// every output of slice s NaN (QUORVEL_ERRORS_NAN); its inertia 0, 0
void solve_batch::fill_failed(uint64_t s, double *B) const {
    for (uint32_t c = 0; c < out->k; ++c) std::fill_n(B + c * out->ldb * per(), G->n * per(), nan);
    if (out->logdet != nullptr) out->logdet[s] = nan;
    if (out->sign != nullptr) std::fill_n(out->sign + s * signs(), signs(), nan);
    if (out->inertia != nullptr) out->inertia[2 * s] = out->inertia[2 * s + 1] = 0;
    if (out->quad != nullptr) std::fill_n(out->quad + s * out->k, out->k, nan);
}

quorvel_status solve_batch::slice(uint64_t s, scratch &w) {
    const uint32_t n = G->n, k = out->k;
    const std::size_t width = std::size_t{G->p} + G->q, nk = std::size_t{n} * k * per();
    double *B = k > 0 ? out->B + s * out->B_stride * per() : nullptr;
    const bool auto_ = o.method == QUORVEL_METHOD_AUTO && H == nullptr;
    const bool fallback_possible = auto_ && desc->form == QUORVEL_OPERATOR_SHIFT;
    if (!w.g.reserve(n * width * per()) || (H != nullptr && !w.h.reserve(n * width * per())) ||
        !w.quad.reserve(3 * std::size_t{k}) ||
        (fallback_possible && (!w.b0.reserve(nk) || !w.x1.reserve(nk)))) {
        if (o.errors == QUORVEL_ERRORS_NAN && B != nullptr) fill_failed(s, B);
        return slice_status(QUORVEL_NO_MEMORY, 0, s);
    }
    copy_slice(G, s, w.g.get());
    if (H != nullptr) copy_slice(H, s, w.h.get());
    const slice_in in{desc, n, G->p, G->q, G->complex, w.g.get(), H != nullptr ? w.h.get() : nullptr};
    // B's columns to or from a block of n k values
    const auto save = [&](double *to) {
        for (uint32_t c = 0; c < k; ++c)
            std::copy_n(B + c * out->ldb * per(), n * per(), to + c * std::size_t{n} * per());
    };
    const auto restore = [&](const double *from) {
        for (uint32_t c = 0; c < k; ++c)
            std::copy_n(from + c * std::size_t{n} * per(), n * per(), B + c * out->ldb * per());
    };
    results first, second, fast;
    first.quad = w.quad.get();
    second.quad = w.quad.get() + k;
    fast.quad = w.quad.get() + 2 * std::size_t{k};
    const results *kept = &first;
    // AUTO on a large Toeplitz slice: the superfast path where its own trust raises no flag
    const bool superfast = auto_ && desc->form == QUORVEL_OPERATOR_SHIFT && desc->b == 1 &&
                           G->p == 1 && G->q == 1 && n >= superfast_crossover;
    bool fast_kept = false;
    if (superfast) {
        save(w.b0.get());
        fast_kept = path(QUORVEL_METHOD_SUPERFAST, in, B, fast) == QUORVEL_OK && fast.trust.flags == 0;
        if (fast_kept) kept = &fast;
        else {
            restore(w.b0.get());
            copy_slice(G, s, w.g.get());
        }
    }
    if (!auto_) path(H != nullptr && o.method == QUORVEL_METHOD_AUTO ? QUORVEL_METHOD_PIVOTED : o.method,
                     in, B, first);
    else if (!fast_kept) {
        if (fallback_possible) save(w.b0.get());
        const int32_t code = path(QUORVEL_METHOD_SCHUR, in, B, first);
        const bool warned =
            code == QUORVEL_BREAKDOWN || code == QUORVEL_NOT_FINITE ||
            (code == QUORVEL_OK && first.trust.flags != 0);
        if (fallback_possible && warned) {
            save(w.x1.get());
            restore(w.b0.get());
            copy_slice(G, s, w.g.get());
            const int32_t again = path(QUORVEL_METHOD_PIVOTED, in, B, second);
            // the pivoted answer where it succeeded, or where both failed and it ran; else the
            // recursion's, as it stood
            if (again == QUORVEL_OK || (code != QUORVEL_OK && again != QUORVEL_INVALID &&
                                        again != QUORVEL_NO_MEMORY))
                kept = &second;
            else restore(w.x1.get());
        }
    }
    quorvel_status st = kept->status;
    st.slice = s;
    if (o.errors == QUORVEL_ERRORS_NAN && st.code != QUORVEL_OK) {
        if (B != nullptr) fill_failed(s, B);
        if (out->trust != nullptr) out->trust[s] = kept->trust;
        return st;
    }
    commit(s, *kept);
    return st;
}

// the outputs' own checks: right-hand sides the paths can take, strides that keep slices apart,
// no inertia or quadratic form of a general R
bool fits(const quorvel_solve_out *out, const quorvel_generator *G, const quorvel_generator *H) {
    if (out == nullptr) return false;
    if (H != nullptr && (out->inertia != nullptr || out->quad != nullptr)) return false;
    if (out->k > 0 && (out->B == nullptr || out->ldb < G->n || out->ldb > UINT32_MAX)) return false;
    return G->batch <= 1 || out->k == 0 || out->B_stride >= out->ldb * out->k;
}

// H of G's shape, kind and batch
bool h_fits(const quorvel_generator *G, const quorvel_generator *H) {
    if (H == nullptr) return true;
    const uint64_t w = uint64_t{G->p} + G->q;
    return H->n == G->n && uint64_t{H->p} + H->q == w && H->complex == G->complex &&
           H->ld >= H->n && H->batch == G->batch &&
           (H->batch == 0 || H->n == 0 || w == 0 || H->data != nullptr);
}

// the method's own needs of F, G and H
bool method_fits(uint32_t method, const quorvel_operator *F, const quorvel_generator *G,
                 const quorvel_generator *H) {
    const bool shift = F->form == QUORVEL_OPERATOR_SHIFT;
    switch (method) {
    case QUORVEL_METHOD_SCHUR: return H == nullptr;
    case QUORVEL_METHOD_PIVOTED: return shift;
    case QUORVEL_METHOD_SUPERFAST: return shift && F->b == 1 && G->p == 1 && G->q == 1 && H == nullptr;
    default: return H == nullptr || shift;
    }
}

} // namespace

} // namespace quorvel::iface

using namespace quorvel::iface;

extern "C" QUORVEL_API int32_t quorvel_solve(const quorvel_operator *F, const quorvel_generator *G,
                                             const quorvel_generator *H,
                                             const quorvel_solve_out *out,
                                             const quorvel_options *options) {
    const uint32_t n = G != nullptr ? G->n : 0;
    const auto check = [&](const call_options &o) {
        if (!h_fits(G, H)) return 3;
        if (!fits(out, G, H)) return 6;
        return method_fits(o.method, F, G, H) ? 0 : 7;
    };
    const auto ready = [&](solve_batch &work) {
        work.desc = F;
        work.H = H;
    };
    const uint64_t per = G != nullptr && G->complex != 0 ? 2 : 1;
    const uint64_t bytes = out != nullptr ? 8 * uint64_t{n} * out->k * per : 0;
    return run_checked_call<solve_batch>(F, G, n, out, options, check, ready, bytes);
}
