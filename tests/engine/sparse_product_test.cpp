// The sparse products y = F x in the row-compressed layout: empty rows, duplicate columns, the
// stored order of the terms, the complex entry i, and n <= 0.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

namespace {

using qt::ivec;
using qt::vec;

TEST(RealSparseProduct, RowsAsStored) {
    const struct {
        const char *name;
        ivec counts, cols;
        vec vals, x, y; // y exact
    } cases[] = {
        {"empty rows (0 and -1) give +0.0, the running position skips them", {0, -1, 2, 0},
         {1, 3}, {2.0, 4.0}, {1.5, -7.0, 0.25, 9.0}, {0.0, 0.0, 4.0, 0.0}},
        {"duplicate columns add up", {0, 3}, {1, 1, 1}, {1.0, 2.0, 0.5}, {3.0, 100.0}, {0.0, 10.5}},
        // 1e16 + 1 rounds back to 1e16, so the stored order decides the result
        {"stored order: (1e16 + 1) - 1e16", {3, 0, 0}, {1, 2, 3}, {1.0, 1.0, 1.0},
         {1e16, 1.0, -1e16}, {0.0, 0.0, 0.0}},
        {"stored order: (1e16 - 1e16) + 1", {3, 0, 0}, {1, 3, 2}, {1.0, 1.0, 1.0},
         {1e16, 1.0, -1e16}, {1.0, 0.0, 0.0}},
        {"down-shift", {0, 1, 1}, {1, 2}, {1.0, 1.0}, {3.0, -5.0, 8.0}, {0.0, 3.0, -5.0}},
        // (1 + 2^-30)(1 - 2^-30) = 1 - 2^-60 rounds to 1: -1 + 1 = 0, where a fused
        // multiply-add would keep -2^-60
        {"each term rounded before it is added", {2}, {1, 2}, {-1.0, 1.0 + 0x1p-30},
         {1.0, 1.0 - 0x1p-30}, {0.0}},
    };
    for (const auto &c : cases) {
        vec y(c.counts.size() + 1, qt::kSentinel);
        real_sparse_matvecmult(static_cast<std::int32_t>(c.counts.size()), c.counts.data(),
                               c.cols.data(), c.vals.data(), c.x.data(), y.data());
        vec want = c.y;
        want.push_back(qt::kSentinel);
        EXPECT_TRUE(qt::same_bits(want, y)) << c.name; // +0.0 for empty rows, bit for bit
    }
}

TEST(ComplexSparseProduct, RowsAsStored) {
    const struct {
        const char *name;
        ivec counts, cols;
        vec re, im, x, y; // interleaved x, y; y exact
    } cases[] = {
        {"entry i: column 2 adds i * x(1) = i, column 1 adds i * (2 + 3i)", {0, 1, 1}, {2, 1}, {0.0, 0.0}, {1.0, 1.0},
         {2.0, 3.0, 1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0, -3.0, 2.0}},
        {"empty rows give 0 + 0i, duplicates add up", {-1, 0, 2}, {1, 1}, {1.0, 2.0}, {0.0, -1.0},
         {1.0, 1.0, 5.0, 5.0, 5.0, 5.0}, {0.0, 0.0, 0.0, 0.0, 4.0, 2.0}},
        // the sums run in stored order, as in the real product
        {"stored order, real parts", {3}, {1, 2, 3}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0},
         {1e16, 0.0, 1.0, 0.0, -1e16, 0.0}, {0.0, 0.0}},
        {"stored order, imaginary parts", {3}, {1, 3, 2}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0},
         {1e16, 0.0, 1.0, 0.0, -1e16, 0.0}, {0.0, 1.0}},
    };
    for (const auto &c : cases) {
        const std::size_t n = c.counts.size();
        vec y(2 * n + 1, qt::kSentinel);
        complex_sparse_matvecmult(static_cast<std::int32_t>(n), c.counts.data(), c.cols.data(),
                                  c.re.data(), c.im.data(), c.x.data(), y.data());
        vec want = c.y;
        want.push_back(qt::kSentinel);
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(want[k], y[k]) << c.name << ", double " << k;
    }
}

TEST(SparseProduct, NonPositiveOrderWritesNothing) {
    const ivec counts = {1, 1};
    const ivec cols = {1, 1};
    const vec vals = {1.0, 1.0}, x = {2.0, 2.0, 2.0, 2.0};
    for (std::int32_t n : {0, -1, -7}) {
        vec y(4, qt::kSentinel);
        real_sparse_matvecmult(n, counts.data(), cols.data(), vals.data(), x.data(), y.data());
        complex_sparse_matvecmult(n, counts.data(), cols.data(), vals.data(), vals.data(), x.data(),
                                  y.data());
        EXPECT_EQ(y, vec(4, qt::kSentinel)) << "n = " << n;
    }
}

} // namespace
