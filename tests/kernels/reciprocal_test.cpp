// The engine's test for a division it may replace by a product: the exponent read off the bits
// against frexp and ldexp, over every power of two, its neighbours and the special values.
#include "reciprocal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// the reference: s = m 2^e with m = 1/2, and 2^(1-e) a double
bool reference(double s, double *rs) {
    int e = 0;
    const double m = std::frexp(s, &e);
    if (m != 0.5 || e < -1022) return false;
    *rs = std::ldexp(1.0, 1 - e);
    return true;
}

void expect_same(double s) {
    double a = -7.0, b = -7.0;
    const bool x = reference(s, &a), y = quorvel::exact_reciprocal(s, &b);
    ASSERT_EQ(x, y) << std::hexfloat << s;
    if (x) {
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << std::hexfloat << s << " -> " << b;
    }
}

TEST(ExactReciprocal, AgreesWithFrexpEverywhere) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int k = -1080; k <= 1030; ++k) {
        const double p = std::ldexp(1.0, k);
        for (double s : {p, -p, std::nextafter(p, 0.0), std::nextafter(p, inf), 3.0 * p}) expect_same(s);
    }
    for (double s : {0.0, -0.0, inf, -inf, std::nan(""), -std::nan(""), 1.0, 4.0}) expect_same(s);
    std::mt19937_64 bits(7);
    for (int i = 0; i < 1000000; ++i) { // random patterns, half of them with an empty mantissa
        std::uint64_t b = bits();
        if (i & 1) b &= ~((std::uint64_t{1} << 52) - 1);
        double s;
        std::memcpy(&s, &b, sizeof s);
        expect_same(s);
    }
}

} // namespace
