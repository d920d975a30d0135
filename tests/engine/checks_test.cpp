// The shared checks, messages and growth: the plug-in's order of refusals, the exact texts, F's
// triangle and values, the conversion of the scalars, and the growth from sums or from the peak.
#include "quorvel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Both are shared by the tables below. A NaN compares unequal even to itself, so results expected
// to be NaN are tested with std::isnan, while an expected infinity can go through EXPECT_EQ.
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

// ldl_gs(F, G, p, q, m) with F 3 x 3, G 3 x 2, p = q = 1, m = 2: every check passes
quorvel_call_shape good_call() {
    // The empty braces zero every field, so a field not assigned below has a defined value when
    // the checks read it.
    quorvel_call_shape s{};
    // Five inputs means that m is given. With four, m's shape and value are ignored and m comes
    // out as n, which one case below pins by spoiling both and still expecting m = 3.
    s.inputs = 5;
    s.F_rows = s.F_cols = 3;
    s.G_rows = 3;
    s.G_cols = 2;
    // Slots 0, 1 and 2 hold p, q and m, which the messages number as arguments 3, 4 and 5.
    for (int k = 0; k < 3; ++k) s.s_rows[k] = s.s_cols[k] = 1;
    s.s[0] = 1.0;
    s.s[1] = 1.0;
    s.s[2] = 2.0;
    return s;
}

// Builds the string from the terminated buffer, so a check that passed gives "". The 256 bytes
// must stay larger than the longest expected text, since the formatter cuts what does not fit.
std::string text(const quorvel_check &c) {
    char buf[256];
    quorvel_format_message(buf, sizeof buf, "ldl_gs", &c);
    return buf;
}

// Many cases break two rules at once, and the single message that comes back shows which rule is
// tested first. Reordering the checks in the engine therefore fails here even if each check still
// works alone.
TEST(CheckShapes, PlugInOrderAndMessages) {
    struct fixture {
        const char *what;
        std::function<void(quorvel_call_shape &)> change;
        std::string message;           // "" when the call passes
        // A refused case sets only the argument number; its n, p, q and m stay 0 and are not
        // compared.
        std::int32_t argument = 0, n = 0, p = 0, q = 0, m = 0; // on success, what is written
    };
    // The range rules apply to the truncated scalars, not to the doubles given: with n = 3, m =
    // 3.99 becomes 3 and passes, while m = 0.9 becomes 0 and is refused. NaN and 1e10 convert to
    // INT32_MIN, so the plain lower bound of p catches them. Two values of 2147483647 are each
    // valid, but their sum 4294967294 does not fit in 32 bits and must still be reported as a
    // width mismatch.
    const fixture cases[] = {
        {"all well", [](quorvel_call_shape &) {}, "", 0, 3, 1, 1, 2},
        {"F without rows", [](quorvel_call_shape &s) { s.F_rows = 0; },
         "ldl_gs: Wrong size for input argument #1: Argument is [].\n", 1},
        {"F without columns, before G's emptiness",
         [](quorvel_call_shape &s) { s.F_cols = 0; s.G_rows = 0; },
         "ldl_gs: Wrong size for input argument #1: Argument is [].\n", 1},
        {"F not square", [](quorvel_call_shape &s) { s.F_cols = 4; },
         "ldl_gs: Wrong size for input argument #1: Argument is not square.\n", 1},
        {"G without columns, before its rows' match", [](quorvel_call_shape &s) { s.G_cols = 0; s.G_rows = 5; },
         "ldl_gs: Wrong size for input argument #2: Argument is [].\n", 2},
        {"G's rows against F, before the scalars",
         [](quorvel_call_shape &s) { s.G_rows = 4; s.s_rows[0] = 2; },
         "ldl_gs: Sizes on the input argument #1 and #2 are incompatible.\n", 2},
        {"p not a scalar, before its range", [](quorvel_call_shape &s) { s.s_cols[0] = 2; s.s[0] = nan_; },
         "ldl_gs: Wrong size for input argument #3: A scalar expected.\n", 3},
        {"q empty", [](quorvel_call_shape &s) { s.s_rows[1] = s.s_cols[1] = 0; },
         "ldl_gs: Wrong size for input argument #4: A scalar expected.\n", 4},
        {"m not a scalar, before p's range",
         [](quorvel_call_shape &s) { s.s_rows[2] = 3; s.s[0] = -1.0; },
         "ldl_gs: Wrong size for input argument #5: A scalar expected.\n", 5},
        {"m's shape unread with four inputs",
         [](quorvel_call_shape &s) { s.inputs = 4; s.s_rows[2] = 3; s.s[2] = nan_; }, "", 0, 3, 1, 1, 3},
        {"p = 2.9 truncated to 2", [](quorvel_call_shape &s) { s.s[0] = 2.9; s.s[1] = 0.0; }, "", 0, 3, 2, 0, 2},
        {"p = -0.5 truncated to 0", [](quorvel_call_shape &s) { s.s[0] = -0.5; s.s[1] = 2.0; }, "", 0, 3, 0, 2, 2},
        {"p NaN", [](quorvel_call_shape &s) { s.s[0] = nan_; },
         "ldl_gs: Wrong range for input argument #3: Should be at least zero.\n", 3},
        {"p = 1e10, past 32 bits", [](quorvel_call_shape &s) { s.s[0] = 1e10; },
         "ldl_gs: Wrong range for input argument #3: Should be at least zero.\n", 3},
        {"p = -inf, before q's range", [](quorvel_call_shape &s) { s.s[0] = -inf_; s.s[1] = nan_; },
         "ldl_gs: Wrong range for input argument #3: Should be at least zero.\n", 3},
        {"q = -1", [](quorvel_call_shape &s) { s.s[1] = -1.0; },
         "ldl_gs: Wrong range for input argument #4: Should be at least zero.\n", 4},
        {"p + q against G's width, before m", [](quorvel_call_shape &s) { s.s[1] = 2.0; s.s[2] = 0.0; },
         "ldl_gs: The width of G and p+q do not match.\n", 4},
        {"p + q past 32 bits", [](quorvel_call_shape &s) { s.s[0] = 2147483647.0; s.s[1] = 2147483647.0; },
         "ldl_gs: The width of G and p+q do not match.\n", 4},
        {"m = 0", [](quorvel_call_shape &s) { s.s[2] = 0.0; },
         "ldl_gs: Wrong range for input argument #5: Should be in the range [1,3].\n", 5},
        {"m = 0.9 truncated to 0", [](quorvel_call_shape &s) { s.s[2] = 0.9; },
         "ldl_gs: Wrong range for input argument #5: Should be in the range [1,3].\n", 5},
        {"m = n + 1", [](quorvel_call_shape &s) { s.s[2] = 4.0; },
         "ldl_gs: Wrong range for input argument #5: Should be in the range [1,3].\n", 5},
        {"m NaN", [](quorvel_call_shape &s) { s.s[2] = nan_; },
         "ldl_gs: Wrong range for input argument #5: Should be in the range [1,3].\n", 5},
        {"m = 3.99 truncated to n", [](quorvel_call_shape &s) { s.s[2] = 3.99; }, "", 0, 3, 1, 1, 3},
    };
    for (const fixture &f : cases) {
        // Each case starts from a fresh valid call, so one change cannot leak into the next.
        quorvel_call_shape s = good_call();
        f.change(s);
        // No passing case expects -7, so an output the check forgets to write fails the comparison
        // below.
        std::int32_t n = -7, p = -7, q = -7, m = -7;
        const quorvel_check c = quorvel_check_shapes(&s, &n, &p, &q, &m);
        EXPECT_EQ(c.argument, f.argument) << f.what;
        EXPECT_EQ(text(c), f.message) << f.what;
        // The outputs are compared only after success; what they hold after a refusal is not
        // pinned here.
        if (f.message.empty()) {
            EXPECT_EQ(c.message, QUORVEL_MSG_NONE) << f.what;
            EXPECT_EQ(n, f.n) << f.what;
            EXPECT_EQ(p, f.p) << f.what;
            EXPECT_EQ(q, f.q) << f.what;
            EXPECT_EQ(m, f.m) << f.what;
        }
    }
}

// Each check is filled in by position: message, argument, integers, and how many of the integers
// the text prints. The printed numbers come from the integers and not from the argument: the
// overflow case has argument 0 and prints step 17.
TEST(Messages, EveryTextWithItsIntegers) {
    struct fixture {
        quorvel_check c;
        const char *want;
    };
    const fixture cases[] = {
        {{QUORVEL_MSG_NOT_SPARSE, 1, {1, 0, 0}, 1}, "f: Wrong type for input argument #1: Sparse matrix expected.\n"},
        {{QUORVEL_MSG_NOT_MATRIX, 2, {2, 0, 0}, 1}, "f: Wrong type for input argument #2: Matrix expected.\n"},
        {{QUORVEL_MSG_NOT_SCALAR_TYPE, 5, {5, 0, 0}, 1}, "f: Wrong type for input argument #5: Scalar expected.\n"},
        {{QUORVEL_MSG_NO_MEMORY, 0, {0, 0, 0}, 0}, "f: Insufficient memory.\n"},
        {{QUORVEL_MSG_ZERO_MINOR, 0, {0, 0, 0}, 0}, "f: Matrix has a zero leading minor.\n"},
        {{QUORVEL_MSG_NOT_LOWER, 1, {1, 0, 0}, 1},
         "f: Wrong value for input argument #1: Strictly lower triangular matrix expected.\n"},
        {{QUORVEL_MSG_NOT_FINITE, 2, {2, 0, 0}, 1}, "f: Wrong value for input argument #2: Finite values expected.\n"},
        {{QUORVEL_MSG_OVERFLOW, 0, {17, 0, 0}, 1}, "f: The factorization overflowed at step 17.\n"},
        {{QUORVEL_MSG_RANGE, 5, {5, 1, 2147483647}, 3},
         "f: Wrong range for input argument #5: Should be in the range [1,2147483647].\n"},
        {{QUORVEL_MSG_NONE, 0, {0, 0, 0}, 0}, ""},
    };
    for (const fixture &f : cases) {
        char buf[256];
        // The returned length leaves out the terminator, so it equals the string's size, and is 0
        // for the message that means no error.
        const int len = quorvel_format_message(buf, sizeof buf, "f", &f.c);
        EXPECT_EQ(std::string(buf), f.want) << f.c.message;
        EXPECT_EQ(len, static_cast<int>(std::string(f.want).size())) << f.c.message;
    }
    // a short buffer: cut and terminated, the length of the whole text returned
    const quorvel_check range{QUORVEL_MSG_RANGE, 5, {5, 1, 3}, 3};
    // Eight bytes leave room for seven characters and the terminator, which is exactly "ldl_gs:".
    char small[8];
    // The whole text has 73 characters although only 7 are kept, so a caller can detect a cut by
    // finding the result not less than the buffer size.
    EXPECT_EQ(quorvel_format_message(small, sizeof small, "ldl_gs", &range),
              static_cast<int>(std::string("ldl_gs: Wrong range for input argument #5: Should be in "
                                           "the range [1,3].\n").size()));
    EXPECT_EQ(std::string(small), "ldl_gs:");
    // The no-error message has no format at all, yet formatting it gives "" above, so the
    // formatter has to handle that null itself.
    for (std::int32_t m : {-1, QUORVEL_MSG_NONE, QUORVEL_MSG_COUNT})
        EXPECT_EQ(quorvel_message_format(m), nullptr) << m;
    // The formatter supplies the function name first, so each format must open with its slot.
    // Building a std::string from null is undefined, so a message added without a format breaks
    // this loop.
    for (std::int32_t m = 1; m < QUORVEL_MSG_COUNT; ++m)
        EXPECT_EQ(std::string(quorvel_message_format(m)).substr(0, 4), "%s: ") << m;
}

// Converting a double outside the target range is undefined in C++, so the range has to be tested
// before the cast. The limits are those of the truncated value: 2147483647.75 still fits,
// 2147483648.0 does not. INT32_MIN is both the answer for unusable input and a genuine result, so
// a caller cannot tell the two apart.
TEST(ToInt32, TruncationAndItsRange) {
    const struct {
        double x;
        std::int32_t want;
    } cases[] = {
        {2.9, 2}, {-0.5, 0}, {-2.9, -2}, {-0.0, 0}, {2147483647.75, 2147483647},
        {2147483648.0, INT32_MIN}, {-2147483648.75, INT32_MIN} /* in range: its truncation */, {-2147483649.0, INT32_MIN},
        {1e10, INT32_MIN}, {nan_, INT32_MIN}, {inf_, INT32_MIN}, {-inf_, INT32_MIN},
    };
    for (const auto &c : cases) EXPECT_EQ(quorvel_to_int32(c.x), c.want) << c.x;
}

TEST(CheckOperator, TriangleThenValues) {
    // rows 0..3: empty (count -1), column 1, columns 2 and 1, column 3
    const std::vector<std::int32_t> counts = {-1, 1, 2, 1};
    // Columns and values lie row after row in flat arrays, and the counts tell where each row
    // ends. A negative count stands for an empty row and takes up no entries.
    struct fixture {
        const char *what;
        std::vector<std::int32_t> cols;
        std::vector<double> re, im;
        bool with_im;
        std::int32_t message;
    };
    // Columns count from 1 and rows from 0, so an entry is strictly lower when 1 <= column <= row.
    // In row 2, columns 2 and 1 pass in either order, while column 3 is the diagonal.
    const fixture cases[] = {
        {"strictly lower", {1, 2, 1, 3}, {1, 2, 3, 4}, {}, false, QUORVEL_MSG_NONE},
        {"strictly lower, complex", {1, 2, 1, 3}, {1, 2, 3, 4}, {0, 1, 0, -1}, true, QUORVEL_MSG_NONE},
        {"a diagonal entry", {1, 3, 1, 3}, {1, 2, 3, 4}, {}, false, QUORVEL_MSG_NOT_LOWER},
        {"the last row's diagonal entry", {1, 2, 1, 4}, {1, 2, 3, 4}, {}, false, QUORVEL_MSG_NOT_LOWER},
        {"above the diagonal", {3, 2, 1, 3}, {1, 2, 3, 4}, {}, false, QUORVEL_MSG_NOT_LOWER},
        {"column 0", {0, 2, 1, 3}, {1, 2, 3, 4}, {}, false, QUORVEL_MSG_NOT_LOWER},
        {"a NaN value", {1, 2, 1, 3}, {1, nan_, 3, 4}, {}, false, QUORVEL_MSG_NOT_FINITE},
        {"an infinite last value", {1, 2, 1, 3}, {1, 2, 3, -inf_}, {}, false, QUORVEL_MSG_NOT_FINITE},
        {"a NaN imaginary part", {1, 2, 1, 3}, {1, 2, 3, 4}, {0, 0, nan_, 0}, true, QUORVEL_MSG_NOT_FINITE},
    };
    for (const fixture &f : cases) {
        // Real data passes an explicit null, because data() of an empty vector need not be null.
        const quorvel_check c = quorvel_check_operator(4, counts.data(), f.cols.data(), f.re.data(),
                                                       f.with_im ? f.im.data() : nullptr);
        EXPECT_EQ(c.message, f.message) << f.what;
        if (f.message == QUORVEL_MSG_NONE) continue;
        EXPECT_EQ(c.argument, 1) << f.what;
        char buf[256];
        quorvel_format_message(buf, sizeof buf, "ldl_gs", &c);
        EXPECT_EQ(std::string(buf),
                  f.message == QUORVEL_MSG_NOT_LOWER
                      ? "ldl_gs: Wrong value for input argument #1: Strictly lower triangular matrix expected.\n"
                      : "ldl_gs: Wrong value for input argument #1: Finite values expected.\n")
            << f.what;
    }
    // only the stored entries are read: a value past the last count is not F's
    const std::vector<std::int32_t> cols = {1, 2, 1, 3, 4};
    // The counts add up to four entries, so the fifth column and its NaN lie outside the operator.
    const std::vector<double> re = {1, 2, 3, 4, nan_};
    EXPECT_EQ(quorvel_check_operator(4, counts.data(), cols.data(), re.data(), nullptr).message,
              QUORVEL_MSG_NONE);
    // The same array with an explicit length of 5 does reach the NaN. The last parameter is the
    // argument number to report.
    const quorvel_check finite = quorvel_check_finite(re.data(), 5, 2);
    EXPECT_EQ(finite.message, QUORVEL_MSG_NOT_FINITE);
    EXPECT_EQ(finite.argument, 2);
}

TEST(Growth, FromThePeakOrFromTheSums) {
    const std::vector<double> plus = {1, 1, 1}, minus = {-1, -1, -1}, both = {1, -1, 1};
    // rows' (P+N) / |P-N|: 5/3, 2, 3; the normwise max (P+N) / max |P-N| would be 5/3
    const std::vector<double> P = {4, 1, 2}, N = {1, 3, 1};
    // one sign and a usable peak: exactly 1, whatever the sums would say, with or without them
    EXPECT_EQ(quorvel_growth(nullptr, nullptr, 3, plus.data(), 3, 2.0), 1.0);
    // The square of 1e-150 is about 1e-300, still above zero, so this peak is usable; 1e-170 below
    // squares to zero and is not.
    EXPECT_EQ(quorvel_growth(P.data(), N.data(), 3, minus.data(), 3, 1e-150), 1.0);
    // With k = 3 the limit on the square is DBL_MAX / 6. This peak squares to DBL_MAX / 8 and is
    // accepted, while the DBL_MAX / 5 in the loop below is just past it.
    EXPECT_EQ(quorvel_growth(nullptr, nullptr, 3, plus.data(), 3, std::sqrt(DBL_MAX / 8.0)), 1.0);
    // both signs: max_r (P+N)(r) / |P-N|(r) = 3, the peak not used; a row whose diagonal
    // vanishes gives inf, a row no step reached (P = N = 0) counts for nothing
    EXPECT_EQ(quorvel_growth(P.data(), N.data(), 3, both.data(), 3, 2.0), 3.0);
    // Row 1 has P = N = 2 and gives 4 / 0, which must come out as infinity and not be skipped like
    // the 0 / 0 of row 2.
    const std::vector<double> Pz = {4, 2, 0}, Nz = {1, 2, 0};
    EXPECT_EQ(quorvel_growth(Pz.data(), Nz.data(), 3, both.data(), 3, 2.0), inf_);
    // The rows give 5/3, 2 and 0 / 0; leaving the last one out makes the maximum 2.
    const std::vector<double> Pe = {4, 1, 0}, Ne = {1, 3, 0};
    EXPECT_EQ(quorvel_growth(Pe.data(), Ne.data(), 3, both.data(), 3, 2.0), 2.0);
    // With mixed signs and no sums there is nothing to compute from, and NaN says so where 1 would
    // claim no growth.
    EXPECT_TRUE(std::isnan(quorvel_growth(nullptr, nullptr, 3, both.data(), 3, 2.0)));
    // one sign but a peak of no use (zero, its square past DBL_MAX / 2k, NaN): from the sums
    for (double peak : {0.0, 1e-170, std::sqrt(DBL_MAX / 5.0), inf_, nan_}) {
        // The same rows as in the mixed case give 3 again, so falling back to the sums does not
        // depend on the signs.
        EXPECT_EQ(quorvel_growth(P.data(), N.data(), 3, plus.data(), 3, peak), 3.0) << peak;
        EXPECT_TRUE(std::isnan(quorvel_growth(nullptr, nullptr, 3, plus.data(), 3, peak))) << peak;
    }
    // a row sum not finite: NaN
    for (double bad : {inf_, nan_}) {
        // Only the middle row is bad. An infinite sum makes its ratio inf / inf, a NaN that a
        // plain greater-than maximum would pass over, returning 3 from the last row.
        const std::vector<double> Pb = {4, bad, 2};
        EXPECT_TRUE(std::isnan(quorvel_growth(Pb.data(), N.data(), 3, both.data(), 3, 2.0))) << bad;
        // Swapping the two arrays puts the bad value in N, so both sums must be tested.
        EXPECT_TRUE(std::isnan(quorvel_growth(N.data(), Pb.data(), 3, both.data(), 3, 2.0))) << bad;
    }
}

} // namespace
