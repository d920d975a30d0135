// The engine's Householder vector of a part of one entry, known without the builder where the
// entry's square is normal, against the exported builders: the same bits wherever it answers, and
// no answer where the square is zero, subnormal, infinite or NaN.
#include "real_kind.hpp"

#include "quorvel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// x through both builders and through the shortcut; whether the shortcut answered
bool expect_same(double x) {
    double first = x, last = x, v = -7.0;
    real_householder_1(&first, 1);
    real_householder_2(&last, 1);
    const bool known = quorvel::real_kind::width_one_vector(x, v);
    EXPECT_EQ(std::memcmp(&first, &last, sizeof first), 0) << std::hexfloat << x;
    if (known) {
        EXPECT_EQ(std::memcmp(&first, &v, sizeof v), 0) << std::hexfloat << x << " -> " << v;
    }
    return known;
}

TEST(WidthOneVector, AgreesWithTheBuildersWhereItAnswers) {
    const double inf = std::numeric_limits<double>::infinity();
    // around every power of two, the edges of a normal square (2^-511, 2^512) included
    for (int k = -1080; k <= 1030; ++k) {
        const double p = std::ldexp(1.0, k);
        for (double x : {p, std::nextafter(p, 0.0), std::nextafter(p, inf), 3.0 * p})
            for (double sx : {x, -x}) expect_same(sx);
    }
    EXPECT_TRUE(expect_same(1.0));
    EXPECT_TRUE(expect_same(-0x1p-511));          // square 2^-1022, the least normal
    EXPECT_FALSE(expect_same(std::nextafter(0x1p-511, 0.0))); // square subnormal
    EXPECT_TRUE(expect_same(std::nextafter(0x1p512, 0.0)));  // square just below overflow
    EXPECT_FALSE(expect_same(0x1p512));           // square infinite
    for (double x : {0.0, -0.0, inf, -inf, std::nan(""), 4.9e-324, -1e-200, 1e200})
        EXPECT_FALSE(expect_same(x)) << x;
    std::mt19937_64 bits(11);
    for (int i = 0; i < 1000000; ++i) { // random patterns over every exponent
        const std::uint64_t b = bits();
        double x;
        std::memcpy(&x, &b, sizeof x);
        expect_same(x);
    }
}

} // namespace
