// The descriptor interface when memory runs out.  This executable replaces malloc (forwarding to
// __libc_malloc) so that for k = 1, 2, ... the k-th allocation inside one call fails, until a
// call gets through: the call's own state refused is QUORVEL_NO_MEMORY with nothing written; a
// slice's is that slice's QUORVEL_NO_MEMORY with nothing of it written, the slices before it
// done to the bits of the call that gets through.  AddressSanitizer owns malloc: skipped there.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QT_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QT_OWN_MALLOC 0
#endif
#endif
#ifndef QT_OWN_MALLOC
#define QT_OWN_MALLOC 1
#endif

namespace {

struct spy_state {
    bool armed = false;
    long calls = 0;
    long fail_at = 0; // 1-based number of the call that fails
};
spy_state spy;

} // namespace

#if QT_OWN_MALLOC
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);

__attribute__((visibility("default"))) void *malloc(std::size_t size) {
    if (spy.armed && ++spy.calls == spy.fail_at) return nullptr;
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void free(void *ptr) { __libc_free(ptr); }
__attribute__((visibility("default"))) void *calloc(std::size_t count, std::size_t size) {
    return __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void *realloc(void *ptr, std::size_t size) {
    return __libc_realloc(ptr, size);
}
}
#endif

namespace {

using qt::vec;

TEST(InterfaceNoMemory, EveryAllocationOfACallRefusedInTurn) {
#if !QT_OWN_MALLOC
    GTEST_SKIP() << "built with AddressSanitizer, which owns malloc";
#else
    const std::uint32_t n = 12, w = 2, slices = 3;
    qt::source src(61);
    for (bool cx : {false, true})
        for (bool forward : {false, true}) {
            SCOPED_TRACE(std::string(cx ? "complex" : "real") + (forward ? " forward" : " factor"));
            const std::size_t per = cx ? 2 : 1, nn = std::size_t{n} * n;
            const vec data = src.values(per * nn * w * slices);
            const vec B0 = src.values(per * n * slices);
            const quorvel_operator F{QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
            const quorvel_generator G{n, 1, 1, cx ? 1u : 0u, data.data(), n, slices, std::uint64_t{n} * w};
            quorvel_options o = QUORVEL_OPTIONS_INIT;
            o.threads = 1; // no pool: every allocation is the call's or its slices'
            struct attempt {
                vec L, B;
                std::vector<quorvel_status> status;
            };
            std::vector<attempt> refused;
            int fallbacks = 0;
            vec full_L, full_B; // the results of the call that gets through
            for (long k = 1;; ++k) {
                vec L(per * nn * slices, qt::kSentinel), d(n * slices, qt::kSentinel), B = B0;
                std::vector<quorvel_status> status(slices, quorvel_status{-1, -1, 0, 0, 0});
                std::vector<quorvel_trust> trust(slices); // the trust's own room refused too
                const quorvel_factor_out fo{L.data(), nullptr, nn, d.data(), n, nullptr, nullptr,
                                            nullptr, nullptr, 0, status.data(), trust.data()};
                const quorvel_forward_out wo{B.data(), 1, 0, n, n, nullptr, 0, d.data(), n, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, status.data(),
                                             trust.data()};
                spy = spy_state{};
                spy.fail_at = k;
                spy.armed = true;
                const int32_t code = forward ? quorvel_forward(&F, &G, n, &wo, &o)
                                             : quorvel_factor(&F, &G, n, &fo, &o);
                spy.armed = false;
                if (spy.calls < k) {
                    ASSERT_EQ(code, QUORVEL_OK);
                    ASSERT_GT(k, 2); // the operator, the statuses, the slices' scratch
                    full_L = L, full_B = B;
                    break;
                }
                // the forward pass's second run for the trust of an indefinite slice: its factor
                // and the drivers' scratch not had, the plain loop gives the same figures
                if (forward && code == QUORVEL_OK) {
                    ++fallbacks;
                    continue;
                }
                ASSERT_EQ(code, QUORVEL_NO_MEMORY) << "allocation " << k;
                refused.push_back({L, B, status});
                const std::size_t lsize = per * nn, bsize = per * n;
                for (std::uint32_t s = 0; s < slices; ++s) {
                    const bool untouched = status[s].code == -1 || status[s].code == QUORVEL_NO_MEMORY ||
                                           status[s].code == QUORVEL_CANCELLED;
                    if (!untouched) continue;
                    EXPECT_EQ(vec(L.begin() + s * lsize, L.begin() + (s + 1) * lsize), vec(lsize, qt::kSentinel));
                    EXPECT_EQ(vec(d.begin() + s * n, d.begin() + (s + 1) * n), vec(n, qt::kSentinel));
                    if (status[s].code != QUORVEL_NO_MEMORY) continue;
                    // under QUORVEL_ERRORS_STOP nothing after it starts
                    for (std::uint32_t t = s + 1; t < slices; ++t) EXPECT_EQ(status[t].code, QUORVEL_CANCELLED);
                }
                if (forward) { // B of the slices not run as it was
                    for (std::uint32_t s = 0; s < slices; ++s) {
                        if (status[s].code == QUORVEL_OK) continue;
                        EXPECT_EQ(vec(B.begin() + s * bsize, B.begin() + (s + 1) * bsize),
                                  vec(B0.begin() + s * bsize, B0.begin() + (s + 1) * bsize));
                    }
                }
            }
            // F's arrays, the statuses, a slice's copy of G and d, the drivers' scratch: each refused
            EXPECT_GE(refused.size(), 6u);
            if (forward) {
                EXPECT_GT(fallbacks, 0); // random generators: d of both signs
            }
            // the slices a refused call did finish: the bits of the call that got through
            const std::size_t lsize = per * nn, bsize = per * n;
            for (const attempt &a : refused)
                for (std::uint32_t s = 0; s < slices; ++s) {
                    if (a.status[s].code != QUORVEL_OK) continue;
                    if (forward)
                        EXPECT_TRUE(qt::same_bits(vec(full_B.begin() + s * bsize, full_B.begin() + (s + 1) * bsize),
                                                  vec(a.B.begin() + s * bsize, a.B.begin() + (s + 1) * bsize)));
                    else
                        EXPECT_TRUE(qt::same_bits(vec(full_L.begin() + s * lsize, full_L.begin() + (s + 1) * lsize),
                                                  vec(a.L.begin() + s * lsize, a.L.begin() + (s + 1) * lsize)));
                }
        }
#endif
}

} // namespace
