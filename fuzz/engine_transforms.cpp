// The engine's exported functions on arbitrary doubles and shapes.  Every array is allocated with
// exactly the length its contract states, so AddressSanitizer sees any access past it; the
// drivers' one allocation is watched through the sanitizer's allocation hooks and must be a
// single block of at most max(p, q, n, 1) elements, freed before return.  The drivers must also
// keep their result contract: code 0 or 2, d(i) = +-1 for the completed steps and zeros above the
// diagonal of L, and nothing written for the steps not done.
#include "fuzz_input.hpp"
#include "quorvel.h"

#include <algorithm>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ASAN 1
#endif

#ifdef FUZZ_ASAN
// from the sanitizer runtime (GCC ships no header for it)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, std::size_t), void (*free_hook)(const volatile void *));
#endif

namespace {

using fuzz::Bytes;
using vec = std::vector<double>;

// allocations seen while a driver runs
struct Watch {
    bool on = false;
    long blocks = 0, live = 0;
    std::size_t largest = 0;
} watch;

#ifdef FUZZ_ASAN
void on_malloc(const volatile void *, std::size_t size) {
    if (!watch.on) return;
    ++watch.blocks;
    ++watch.live;
    watch.largest = std::max(watch.largest, size);
}
void on_free(const volatile void *) {
    if (watch.on) --watch.live;
}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif

vec doubles(Bytes &in, std::size_t len) {
    vec v(len);
    for (double &x : v) x = in.f64();
    return v;
}

// F: n rows, each with up to 3 entries at arbitrary columns in 1..n (an empty row may also carry
// a count <= 0), values arbitrary
struct Operator {
    std::vector<std::int32_t> counts, cols;
    vec re, im;
};

Operator make_operator(Bytes &in, std::uint32_t n) {
    Operator F;
    for (std::uint32_t j = 0; j < n; ++j) {
        const int c = static_cast<int>(in.below(6)) - 2; // -2..3
        F.counts.push_back(c);
        for (int e = 0; e < c; ++e) {
            F.cols.push_back(static_cast<std::int32_t>(1 + in.below(n)));
            F.re.push_back(in.f64());
            F.im.push_back(in.f64());
        }
    }
    return F;
}

void householder(Bytes &in, bool complex) {
    const std::uint32_t n = in.below(17);
    const std::size_t width = complex ? 2 : 1;
    vec x = doubles(in, width * std::max<std::uint32_t>(n, 1));
    const bool last = in.u8() & 1;
    if (complex)
        (last ? complex_householder_2 : complex_householder_1)(x.data(), n);
    else
        (last ? real_householder_2 : real_householder_1)(x.data(), n);
}

void od_method(Bytes &in, bool complex) {
    const std::uint32_t n = in.below(17);
    const bool neg = in.u8() & 1;
    if (complex) {
        vec X = doubles(in, 2 * n), Y = doubles(in, 2 * n), A = doubles(in, 2), B = doubles(in, 2);
        (neg ? complex_od_method_neg : complex_od_method_pos)(X.data(), Y.data(), A.data(), B.data(), n);
    } else {
        vec x = doubles(in, n), y = doubles(in, n);
        const double a = in.f64(), b = in.f64();
        (neg ? real_od_method_neg : real_od_method_pos)(x.data(), y.data(), a, b, n);
    }
}

void hyperbol(Bytes &in, bool complex) {
    const std::uint32_t n = 1 + in.below(12), p = in.below(7), q = in.below(7);
    if (p + q == 0) return;
    const std::uint32_t i = in.below(n);
    const std::size_t width = complex ? 2 : 1;
    vec G = doubles(in, width * n * (p + q));
    vec v(width * std::max({p, q, 1u})); // the work vector the contract asks for, no more
    const bool neg = in.u8() & 1;
    if (complex)
        (neg ? complex_hyperbol_neg : complex_hyperbol_pos)(G.data(), p, q, n, i, v.data());
    else
        (neg ? real_hyperbol_neg : real_hyperbol_pos)(G.data(), p, q, n, i, v.data());
}

void sparse_product(Bytes &in, bool complex) {
    const std::uint32_t n = in.below(17);
    const Operator F = make_operator(in, n);
    const std::size_t width = complex ? 2 : 1;
    vec x = doubles(in, width * n), y(width * n);
    if (complex)
        complex_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts.data(), F.cols.data(),
                                  F.re.data(), F.im.data(), x.data(), y.data());
    else
        real_sparse_matvecmult(static_cast<std::int32_t>(n), F.counts.data(), F.cols.data(),
                               F.re.data(), x.data(), y.data());
}

void driver(Bytes &in, bool complex) {
    // now and then more rows than one of the engine's row blocks (128), for a few steps: the
    // blocked loops run to row n-1 at every step
    const unsigned size = in.u8();
    const std::uint32_t n = size >= 0xf0 ? 120 + in.below(20) : in.below(20);
    const std::uint32_t p = in.below(6), q = in.below(6);
    const std::uint32_t m = n == 0 ? 0 : n >= 120 ? 1 + in.below(4) : size & 1 ? n : in.below(n + 1);
    const Operator F = make_operator(in, n);
    const std::size_t width = complex ? 2 : 1;
    vec G = doubles(in, width * n * (p + q));
    const double untouched = -7.25; // no step writes this into d, and L(r, i) = 0.0 for r < i
    vec Lre(static_cast<std::size_t>(n) * m, untouched), Lim(Lre), d(m, untouched);

    watch = Watch{true};
    const std::int32_t code =
        complex ? complex_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), F.im.data(), G.data(),
                                 p, q, n, m, Lre.data(), Lim.data(), d.data())
                : real_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), G.data(), p, q, n, m,
                              Lre.data(), d.data());
    watch.on = false;

    FUZZ_CHECK(code == 0 || code == 2);
#ifdef FUZZ_ASAN
    FUZZ_CHECK(watch.blocks == 1); // the scratch vector, nothing else
    FUZZ_CHECK(watch.live == 0);
    FUZZ_CHECK(watch.largest <= std::max({p, q, n, 1u}) * width * sizeof(double));
#endif
    // steps 0..k-1 done, k..m-1 not touched
    std::uint32_t k = 0;
    while (k < m && (d[k] == 1.0 || d[k] == -1.0)) ++k;
    FUZZ_CHECK(code == 0 ? k == m : k < m);
    for (std::uint32_t i = 0; i < m; ++i)
        for (std::uint32_t r = 0; r < n; ++r) {
            const std::size_t at = r + static_cast<std::size_t>(i) * n;
            if (i >= k) {
                FUZZ_CHECK(fuzz::same(Lre[at], untouched));
                if (complex) FUZZ_CHECK(fuzz::same(Lim[at], untouched));
            } else if (r < i) {
                FUZZ_CHECK(fuzz::same(Lre[at], 0.0));
                if (complex) FUZZ_CHECK(fuzz::same(Lim[at], 0.0));
            }
        }
    for (std::uint32_t i = k; i < m; ++i) FUZZ_CHECK(fuzz::same(d[i], untouched));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Bytes in(data, size);
    const unsigned what = in.u8();
    const bool complex = what & 1;
    switch ((what >> 1) % 5) {
    case 0: householder(in, complex); break;
    case 1: od_method(in, complex); break;
    case 2: hyperbol(in, complex); break;
    case 3: sparse_product(in, complex); break;
    default: driver(in, complex); break;
    }
    return 0;
}
