// ldl_gs through the stand-in host: the plug-in loaded by path as the host loads it, every row of
// the failure table, the conversions of p, q and m, the entry's dispatch, and the four engine
// combinations compared bit for bit with the engine called directly.
#include "frontend.hpp"
#include "heap_watch.hpp"
#include "host_inputs.hpp"

#include <host/core.h>
#include <quorvel.h>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>

using namespace standin;

namespace {

// The two values that no ordering test catches in the same way: every comparison with NaN is
// false, while inf compares as a number. The tables below place both in matrices and in scalars.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One plug-in serves the tests that call this. The statics are initialised in order on the first
// call, so the library is already loaded when heap_watch looks for its code among the loaded
// objects. Swapping the two lines would make it look too early.
Plugin &plugin() {
    static Plugin p(TRAVIK_C_PATH);
    // The comma expression runs watch() for its effect and yields true, so that a static can hold
    // it and the call happens once.
    static const bool watched = (heap_watch::watch("libtravik_c", "libquorvel"), true);
    (void)watched;
    return p;
}

// ---- host variables -------------------------------------------------------------------------

Matrix matrix(int rows, int cols, std::vector<double> re, std::vector<double> im = {}) {
    // The kind follows from the data: a non-empty `im` makes the matrix complex. A complex matrix
    // without elements therefore cannot be had from here, and dense() sets the flag itself. Sizes
    // are not compared with the number of values, which lets the front end tests build a 2x2
    // matrix of three values.
    Matrix M;
    M.rows = rows;
    M.cols = cols;
    M.complex = !im.empty();
    M.re = std::move(re);
    M.im = std::move(im);
    return M;
}

Matrix scalar(double x) { return matrix(1, 1, {x}); }

// Draws from the caller's generator, so successive calls continue one sequence: dense() gets its
// real parts from the first `count` draws and its imaginary parts from the next.
std::vector<double> uniform(std::size_t count, std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(count);
    for (double &x : v) x = u(rng);
    return v;
}

// The same seed gives the same real parts whether or not the matrix is complex, since those are
// drawn first.
Matrix dense(int rows, int cols, bool complex, unsigned seed) {
    std::mt19937 rng(seed);
    const std::size_t count = static_cast<std::size_t>(rows) * cols;
    Matrix M = matrix(rows, cols, uniform(count, rng));
    if (complex) {
        // Set by hand because `count` may be 0: a complex 3x0 matrix has an empty `im` and would
        // otherwise pass for a real one.
        M.complex = true;
        M.im = uniform(count, rng);
    }
    return M;
}

// F = down-shift: row j >= 1 holds 1.0 in column j (1-based)
Sparse shift(int n) {
    // A Sparse is kept by rows: `counts` holds the entries of each row, and `columns` and `re` run
    // through the rows in turn. For n = 3 this gives counts 0, 1, 1, columns 1, 2 and values 1, 1.
    Sparse F;
    F.rows = F.cols = n;
    for (int j = 0; j < n; ++j) {
        F.counts.push_back(j == 0 ? 0 : 1);
        if (j > 0) {
            F.columns.push_back(j);
            F.re.push_back(1.0);
        }
    }
    return F;
}

// a random strictly lower triangular F, each row's entries in shuffled column order
Sparse lower(int n, bool complex, unsigned seed) {
    // Row j, counted from 0, may use columns 1..j, which lie strictly below the diagonal. Column j
    // is kept whatever the draw, so each row but the first has an entry. The front end tests rely
    // on that when they alter the last column number.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    Sparse F;
    F.rows = F.cols = n;
    F.complex = complex;
    for (int j = 0; j < n; ++j) {
        std::vector<int> cols;
        for (int c = 1; c <= j; ++c)
            if (rng() % 2 == 0 || c == j) cols.push_back(c);
        // Order within a row is not part of the format, so the shuffle keeps a reader that expects
        // ascending columns from passing unnoticed.
        std::shuffle(cols.begin(), cols.end(), rng);
        F.counts.push_back(static_cast<int>(cols.size()));
        for (int c : cols) {
            F.columns.push_back(c);
            F.re.push_back(u(rng));
            if (complex) F.im.push_back(u(rng));
        }
    }
    return F;
}

// One zero count per row and no entries. Callers change `cols` afterwards to get shapes such as
// 3x0 or 2x3; with no entries there is no column number that the new width could make invalid.
Sparse no_nonzeros(int n) {
    Sparse F;
    F.rows = F.cols = n;
    F.counts.assign(n, 0);
    return F;
}

// Takes F by value, so the caller's matrix keeps its kind. Each stored entry gets the imaginary
// part 0.25, finite and not zero.
Sparse complexified(Sparse F) {
    F.complex = true;
    F.im.assign(F.re.size(), 0.25);
    return F;
}

// the same sizes, kinds and bits (any NaN matching any NaN)
bool same(const Variable &a, const Variable &b) { return hardening::same_variable(a, b); }

// Fills a format as the plug-in is expected to: the function name for %s, then up to three
// integers. A format with fewer %d leaves the remaining arguments unused, which printf allows, so
// one helper serves all the texts. Anything past 255 characters would be cut.
std::string message(const char *format, int a = 0, int b = 0, int c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, "ldl_gs", a, b, c);
    return text;
}

// ---- the engine called directly ---------------------------------------------------------------

struct Factor {
    // What a direct call gives: the engine's return code, 0 on success, then L as n x m and d as a
    // real m x 1 column, in the host's form so that same() can compare them with the plug-in's
    // outputs.
    int code;
    Matrix L, d;
};

// The reference result for the comparisons. It makes the choice between engines that the gateway
// is expected to make, and hands over a copy of G's values, so the caller's matrix can be passed
// to the plug-in and compared afterwards.
Factor direct(const Sparse &F, const Matrix &G, uint32_t p, uint32_t q, uint32_t m) {
    const uint32_t n = F.rows;
    // Widening n before the product keeps n * m from wrapping in 32 bits.
    Factor r{0, matrix(n, m, std::vector<double>(std::size_t{n} * m)), matrix(m, 1, std::vector<double>(m))};
    // The real engine serves when both F and G are real. One complex argument is enough to need
    // the complex engine, with zeros standing for the other's imaginary parts.
    if (!F.complex && !G.complex) {
        std::vector<double> g = G.re;
        r.code = real_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(), g.data(), p, q, n, m,
                             r.L.re.data(), r.d.re.data());
        return r;
    }
    // The complex engine takes G interleaved, each real part followed by its imaginary part, but F
    // as two separate arrays. With real parts 1, 2 and imaginary parts 3, 4, g becomes 1, 3, 2, 4.
    std::vector<double> g(2 * G.re.size());
    for (std::size_t k = 0; k < G.re.size(); ++k) {
        g[2 * k] = G.re[k];
        g[2 * k + 1] = G.complex ? G.im[k] : 0.0;
    }
    // A real F still needs an imaginary array here, as long as its values. The gateway needs the
    // same one when F is real and G complex, and it is the one block the heap counts expect of it.
    const std::vector<double> F_im = F.complex ? F.im : std::vector<double>(F.re.size(), 0.0);
    // L comes back complex even if its imaginary parts are all zero, whereas d stays real. same()
    // compares kinds too, so this is part of what is tested.
    r.L.complex = true;
    r.L.im.assign(r.L.re.size(), 0.0);
    r.code = complex_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(), F_im.data(), g.data(), p,
                            q, n, m, r.L.re.data(), r.L.im.data(), r.d.re.data());
    return r;
}

// ---- the failure table ------------------------------------------------------------------------

// The call every row starts from: ldl_gs(F, G, 1, 1, 3) with n = 3.  `mixed` makes G complex, so
// that the zero imaginary array is made and every later failure must release it.
struct Case {
    std::vector<Variable> in;
    int outputs = 2;
    Faults faults;
};

// The fixed default seed gives the real and the mixed run of a row the same real parts in G.
Matrix generator(int rows, int cols, bool mixed, unsigned seed = 7) { return dense(rows, cols, mixed, seed); }

// A call that passes every check: G is 3x2 with p + q = 2, and m = 3 lies in [1, 3]. Each row then
// spoils one thing, or two where the order of checks is the point.
Case base(bool mixed) {
    return Case{{shift(3), generator(3, 2, mixed), scalar(1), scalar(1), scalar(3)}, 2, {}};
}

// Which side's heap requests fail during the call. Rows that use it are skipped where the test's
// own malloc is not built in.
enum class Heap { none, fail_plugin, fail_engine };

struct FailureRow {
    std::string what;
    std::function<void(Case &, bool mixed)> setup;
    int status;           // sci_ldl_gs's return
    std::string text;     // the message exactly
    int number;           // 999, or the stand-in's number for a failure the host reports
    bool after_zero_array;  // in the mixed case the array is made before this failure
    Heap heap = Heap::none;
    // Most rows hold for both pairings of G. A row is limited when its failure exists in just one,
    // such as an imaginary part of G that must be there to be spoiled.
    enum { both, real_only, mixed_only } modes = both;
};

std::string injected_text(const std::string &op) { return op + ": failure injected by the test.\n"; }

// Makes a setup that fails the nth call of one host function. Both are functions of `mixed`,
// because a real and a complex G are read and answered through different host functions, which
// shifts the call numbers. The closure copies its arguments and so can outlive them.
std::function<void(Case &, bool)> fault(std::function<std::string(bool)> op, std::function<int(bool)> nth) {
    return [=](Case &c, bool mixed) { c.faults = Faults{op(mixed), nth(mixed), false, {}}; };
}

// For host functions whose name and call number are the same with a real and a complex G.
FailureRow api_row(const std::string &what, const std::string &op, int nth, int status, bool after) {
    return {what, fault([op](bool) { return op; }, [nth](bool) { return nth; }), status,
            injected_text(op), injected, after};
}

// The statuses follow a pattern: -k blames input k, 1 stands for memory or an output that could
// not be had, 2 for a factorization that broke down. The expected results also fix an order: kinds
// of all inputs, reading F, the zero array, reading G and the scalars, shapes, ranges, values of
// F, values of G, outputs, engine.
std::vector<FailureRow> failure_table() {
    const std::string type_F = message("%s: Wrong type for input argument #%d: Sparse matrix expected.\n", 1);
    const char *type_scalar = "%s: Wrong type for input argument #%d: Scalar expected.\n";
    const char *empty = "%s: Wrong size for input argument #%d: Argument is [].\n";
    const char *not_scalar = "%s: Wrong size for input argument #%d: A scalar expected.\n";
    const char *below_zero = "%s: Wrong range for input argument #%d: Should be at least zero.\n";
    const std::string width = message("%s: The width of G and p+q do not match.\n");
    const std::string range = message("%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n", 5, 1, 3);
    const std::string memory = message("%s: Insufficient memory.\n");
    auto G_reader = [](bool mixed) { return std::string(mixed ? "getComplexZMatrixOfDouble" : "getMatrixOfDouble"); };
    // Input k's number among the getMatrixOfDouble calls. A real G uses up the first one, so p,
    // input 3, is call 3 - 2 + 1 = 2; a complex G goes through another reader and p is call 1.
    auto scalar_read = [](int k) { return [k](bool mixed) { return k - 2 + (mixed ? 0 : 1); }; };

    std::vector<FailureRow> t = {
        {"F a matrix", [](Case &c, bool) { c.in[0] = dense(3, 3, false, 1); }, -1, type_F, 999, false},
        {"G sparse", [](Case &c, bool) { c.in[1] = shift(3); }, -2,
         message("%s: Wrong type for input argument #%d: Matrix expected.\n", 2), 999, false},
        {"p sparse", [](Case &c, bool) { c.in[2] = shift(1); }, -3, message(type_scalar, 3), 999, false},
        {"q sparse", [](Case &c, bool) { c.in[3] = shift(1); }, -4, message(type_scalar, 4), 999, false},
        {"m sparse", [](Case &c, bool) { c.in[4] = shift(1); }, -5, message(type_scalar, 5), 999, false},
        api_row("F not read", "getSparseMatrix", 1, -1, false),
        {"complex F not read",
         [](Case &c, bool) {
             // With F complex the gateway needs no zero array, even in the mixed run.
             c.in[0] = complexified(shift(3));
             c.faults = Faults{"getComplexSparseMatrix", 1, false, {}};
         },
         -1, injected_text("getComplexSparseMatrix"), injected, false},
        {"G not read", fault(G_reader, [](bool) { return 1; }), -2, "", injected, true},
        {"p not read", fault([](bool) { return std::string("getMatrixOfDouble"); }, scalar_read(3)), -3,
         injected_text("getMatrixOfDouble"), injected, true},
        {"q not read", fault([](bool) { return std::string("getMatrixOfDouble"); }, scalar_read(4)), -4,
         injected_text("getMatrixOfDouble"), injected, true},
        {"m not read", fault([](bool) { return std::string("getMatrixOfDouble"); }, scalar_read(5)), -5,
         injected_text("getMatrixOfDouble"), injected, true},
        {"p complex: the host's reader refuses it",
         [](Case &c, bool) { c.in[2] = matrix(1, 1, {1.0}, {1.0}); }, -3,
         "getMatrixOfDouble: a real matrix expected, a complex one given.\n", wrong_kind, true},
        {"F 0x0", [](Case &c, bool) { c.in[0] = no_nonzeros(0); }, -1, message(empty, 1), 999, true},
        {"F 3x0",
         [](Case &c, bool) {
             Sparse F = no_nonzeros(3);
             F.cols = 0;
             c.in[0] = F;
         },
         -1, message(empty, 1), 999, true},
        {"F 2x3",
         [](Case &c, bool) {
             Sparse F = no_nonzeros(2);
             F.cols = 3;
             c.in[0] = F;
         },
         -1, message("%s: Wrong size for input argument #%d: Argument is not square.\n", 1), 999, true},
        {"G 3x0", [](Case &c, bool mixed) { c.in[1] = generator(3, 0, mixed); }, -2, message(empty, 2), 999, true},
        {"G 0x2", [](Case &c, bool mixed) { c.in[1] = generator(0, 2, mixed); }, -2, message(empty, 2), 999, true},
        {"G with n + 1 rows", [](Case &c, bool mixed) { c.in[1] = generator(4, 2, mixed); }, -2,
         message("%s: Sizes on the input argument #%d and #%d are incompatible.\n", 1, 2), 999, true},
        {"p 1x2", [](Case &c, bool) { c.in[2] = matrix(1, 2, {1, 1}); }, -3, message(not_scalar, 3), 999, true},
        {"q 2x1", [](Case &c, bool) { c.in[3] = matrix(2, 1, {1, 1}); }, -4, message(not_scalar, 4), 999, true},
        {"m 0x0", [](Case &c, bool) { c.in[4] = matrix(0, 0, {}); }, -5, message(not_scalar, 5), 999, true},
        {"p = -1.2", [](Case &c, bool) { c.in[2] = scalar(-1.2); }, -3, message(below_zero, 3), 999, true},
        {"q = -1", [](Case &c, bool) { c.in[3] = scalar(-1); }, -4, message(below_zero, 4), 999, true},
        {"p + q = 4, G 3 wide",
         [](Case &c, bool mixed) {
             // G is three wide and p + q is 4, so each value is acceptable alone and the sum is
             // what fails. The error is charged to q, input 4, where the sum is first known.
             c.in[1] = generator(3, 3, mixed);
             c.in[2] = c.in[3] = scalar(2);
         },
         -4, width, 999, true},
        {"p = q = 2^31 - 1: the sum does not wrap",
         [](Case &c, bool) { c.in[2] = c.in[3] = scalar(2147483647.0); }, -4, width, 999, true},
        {"m = 0", [](Case &c, bool) { c.in[4] = scalar(0); }, -5, range, 999, true},
        {"m = n + 1", [](Case &c, bool) { c.in[4] = scalar(4); }, -5, range, 999, true},
        {"L not created",
         fault([](bool mixed) { return std::string(mixed ? "allocComplexMatrixOfDouble" : "allocMatrixOfDouble"); },
               [](bool) { return 1; }),
         1, "", injected, true},
        {"d not created", fault([](bool) { return std::string("allocMatrixOfDouble"); },
                                [](bool mixed) { return mixed ? 1 : 2; }),
         1, injected_text("allocMatrixOfDouble"), injected, true},
        {"zero leading minor: row 0 has J-norm 0",
         [](Case &c, bool mixed) {
             // G is stored by columns, so row 0 of this 3x2 matrix is elements 0 and 3. With p = q
             // = 1 its J-norm is the squared modulus of the first less that of the second, here 1
             // - 1 = 0, and the first step has nothing to divide by.
             Matrix &G = std::get<Matrix>(c.in[1]);
             G.re[0] = 1.0;
             G.re[3] = mixed ? 0.0 : 1.0; // 1 - 1, or |1|^2 - |i|^2
             if (mixed) G.im[0] = 0.0, G.im[3] = 1.0;
         },
         2, message("%s: Matrix has a zero leading minor.\n"), 999, true},
        {"zero imaginary array not had", [](Case &, bool) {}, 1, memory, 999, false, Heap::fail_plugin,
         FailureRow::mixed_only},
        {"L larger than the host's workspace",
         [](Case &c, bool) {
             // Without m, L has n columns: 40000 x 40000 is 1.6e9 doubles, above the 2^30 (about
             // 1.07e9) that one variable may hold. F has no entries and G two columns, so the
             // inputs stay small. Four inputs put L at position 5, which the text names.
             c.in = {no_nonzeros(40000), generator(40000, 2, false), scalar(1), scalar(1)};
         },
         1,
         "allocMatrixOfDouble: too large a variable for position 5: 40000 x 40000 doubles, more "
         "than the 2^30 (8 GiB) one variable holds; ask for fewer columns.\n",
         not_created, true, Heap::none,
         FailureRow::real_only},
        {"engine scratch not had", [](Case &, bool) {}, 1, memory, 999, true, Heap::fail_engine},
        // every kind is tested before any shape, and F's shape before the scalars'
        {"p a sparse matrix and G empty",
         [](Case &c, bool mixed) {
             c.in[1] = generator(3, 0, mixed);
             c.in[2] = shift(1);
         },
         -3, message(type_scalar, 3), 999, false},
        {"F empty and p 1x2",
         [](Case &c, bool) {
             c.in[0] = no_nonzeros(0);
             c.in[2] = matrix(1, 2, {1, 1});
         },
         -1, message(empty, 1), 999, true},
    };
    // the refusals after the range checks, before L is created: F strictly lower triangular
    // with finite values, then G finite; and a factor that overflowed, after the engine
    const std::string not_lower =
        message("%s: Wrong value for input argument #%d: Strictly lower triangular matrix expected.\n", 1);
    const char *not_finite = "%s: Wrong value for input argument #%d: Finite values expected.\n";
    // Wraps a change to F as a row's setup. It starts from shift(3), where entry 0 is row 2,
    // column 1 and entry 1 is row 3, column 2, counting both from 1, so a test can spoil a chosen
    // entry by index.
    auto with_F = [](std::function<void(Sparse &)> change, bool complex = false) {
        return [=](Case &c, bool) {
            Sparse F = complex ? complexified(shift(3)) : shift(3);
            change(F);
            c.in[0] = F;
        };
    };
    auto put = [](Sparse &F, int row, int col, double value) { // row 0-based, col 1-based
        // The new entry goes at the end of its row, at the sum of the counts up to and including
        // that row. For shift(3), put(F, 1, 2, 0.5) finds 0 + 1 = 1: counts become 0, 2, 1 and
        // columns 1, 2, 2. The sum must be taken before the count is raised, or the entry would
        // land one place too far.
        std::size_t at = 0;
        for (int j = 0; j <= row; ++j) at += static_cast<std::size_t>(F.counts[j]);
        ++F.counts[row];
        F.columns.insert(F.columns.begin() + static_cast<std::ptrdiff_t>(at), col);
        F.re.insert(F.re.begin() + static_cast<std::ptrdiff_t>(at), value);
        if (F.complex) F.im.insert(F.im.begin() + static_cast<std::ptrdiff_t>(at), 0.0);
    };
    // In the put() calls, col == row + 1 is the diagonal, as rows count from 0 and columns from 1;
    // a larger col lies above it. A zero stored on the diagonal is refused too: the test is on
    // where an entry stands, not on its value.
    const std::vector<FailureRow> added = {
        {"F with 0.5 on its diagonal", with_F([put](Sparse &F) { put(F, 1, 2, 0.5); }), -1, not_lower,
         999, true},
        {"F with an entry above its diagonal", with_F([put](Sparse &F) { put(F, 0, 3, 1.0); }), -1,
         not_lower, 999, true},
        {"F with a zero stored on its diagonal", with_F([put](Sparse &F) { put(F, 2, 3, 0.0); }), -1,
         not_lower, 999, true},
        {"F holding NaN", with_F([](Sparse &F) { F.re[1] = nan; }), -1, message(not_finite, 1), 999, true},
        {"F holding inf", with_F([](Sparse &F) { F.re[0] = -inf; }), -1, message(not_finite, 1), 999, true},
        {"complex F holding inf in an imaginary part", with_F([](Sparse &F) { F.im[1] = inf; }, true),
         -1, message(not_finite, 1), 999, true},
        {"G holding NaN", [](Case &c, bool) { std::get<Matrix>(c.in[1]).re[4] = nan; }, -2,
         message(not_finite, 2), 999, true},
        {"G holding inf in an imaginary part", [](Case &c, bool) { std::get<Matrix>(c.in[1]).im[5] = inf; },
         -2, message(not_finite, 2), 999, true, Heap::none, FailureRow::mixed_only},
        // the order: ranges before F's values, F before G
        {"m = 0 and F not lower triangular",
         [put](Case &c, bool) {
             // The entry at row 0, column 1 is on the diagonal, so F is bad as well as m. Status
             // -5 shows that m was looked at first.
             Sparse F = shift(3);
             put(F, 0, 1, 0.5);
             c.in[0] = F;
             c.in[4] = scalar(0);
         },
         -5, range, 999, true},
        {"F holding NaN above its diagonal: the triangle first",
         with_F([put](Sparse &F) { put(F, 0, 2, nan); }), -1, not_lower, 999, true},
        {"F holding NaN and G holding NaN",
         [](Case &c, bool) {
             std::get<Sparse>(c.in[0]).re[0] = nan;
             std::get<Matrix>(c.in[1]).re[0] = nan;
         },
         -1, message(not_finite, 1), 999, true},
        {"the factor overflowed: L(4,4) is NaN",
         [](Case &c, bool mixed) {
             // By rows G is (2, 1), (.5, .5), (.25, .25), (1e200, .125). The square of 1e200 is
             // far beyond the largest double, about 1.8e308, and the trouble shows in the last
             // row, at step 4. Leaving out m asks for all four columns.
             Matrix G = matrix(4, 2, {2, .5, .25, 1e200, 1, .5, .25, .125});
             if (mixed) G.complex = true, G.im.assign(8, 0.0);
             c.in = {shift(4), G, scalar(2), scalar(0)};
         },
         2, message("%s: The factorization overflowed at step %d.\n", 4), 999, true},
        {"the factor overflowed in column 2, m = 2",
         [](Case &c, bool mixed) {
             // row 1's norm at step 1 is sqrt(1e400)
             Matrix G = matrix(3, 2, {1, 1e200, 1, 0, 1e200, 1});
             // Zero imaginary parts send the same numbers through the complex engine, so both
             // engines must report the same step.
             if (mixed) G.complex = true, G.im.assign(6, 0.0);
             c.in = {shift(3), G, scalar(2), scalar(0), scalar(2)}; // step 3 would break down
         },
         2, message("%s: The factorization overflowed at step %d.\n", 2), 999, true},
    };
    t.insert(t.end(), added.begin(), added.end());
    // Each input has its handle and its type fetched once, in order, so the kth call belongs to
    // input k and its failure returns -k. Both come before the zero array is made.
    for (int k = 1; k <= 5; ++k) {
        t.push_back(api_row("handle of input " + std::to_string(k) + " not had",
                            "getVarAddressFromPosition", k, -k, false));
        t.push_back(api_row("type of input " + std::to_string(k) + " not read", "getVarType", k, -k, false));
    }
    return t;
}

// Runs each row with a real and a complex G and holds the gateway to one contract for all
// failures: the entry itself returns 0, one message is raised, no output is handed back, the
// inputs are unchanged and nothing it took stays allocated.
TEST(LdlGsFailures, EveryRowOfTheTableReportsOnceHandsBackNothingAndReleasesItsArray) {
    for (const FailureRow &row : failure_table()) {
        for (bool mixed : {false, true}) {
            if ((row.modes == FailureRow::mixed_only && !mixed) ||
                (row.modes == FailureRow::real_only && mixed))
                continue;
            if (row.heap != Heap::none && !heap_watch::available()) continue;
            SCOPED_TRACE(row.what + (mixed ? " (real F, complex G)" : " (real F, real G)"));
            Case c = base(mixed);
            row.setup(c, mixed);
            const std::vector<Variable> before = c.in;
            // Fetched before the counters are set, because the first use loads the library, and
            // that must neither be counted nor fail.
            Plugin &pl = plugin();
            heap_watch::reset();
            if (row.heap == Heap::fail_plugin) heap_watch::fail_plugin();
            if (row.heap == Heap::fail_engine) heap_watch::fail_engine();
            const CallResult r = pl.call(c.in, c.outputs, 1, c.faults);
            // The counts are read straight after the call, and the reset that follows ends any
            // failing of requests before the checks below run.
            const int made = heap_watch::allocations(), live = heap_watch::live();
            heap_watch::reset();

            EXPECT_EQ(r.entry_return, 0);
            EXPECT_EQ(r.gateway_return, row.status);
            EXPECT_TRUE(r.raised);
            EXPECT_EQ(r.messages, 1);
            EXPECT_EQ(r.error_number, row.number);
            // An empty text in a row means the injected one. It is built from the operation the
            // setup chose, which may differ between the two runs.
            EXPECT_EQ(r.message, row.text.empty() ? injected_text(c.faults.operation) : row.text);
            EXPECT_TRUE(r.outputs.empty());
            for (std::size_t k = 0; k < before.size(); ++k) EXPECT_TRUE(same(c.in[k], before[k]));
            if (heap_watch::available()) {
                // The order of the tests matters. In the row where F is a plain matrix,
                // std::get<Sparse> would throw, but after_zero_array is false there and stops the
                // evaluation first. A complex F brings its own imaginary parts, so no array is
                // expected for it.
                const bool zero_array = mixed && row.after_zero_array &&
                                        !std::get<Sparse>(c.in[0]).complex;
                EXPECT_EQ(made, zero_array ? 1 : 0) << "the gateway's allocations";
                EXPECT_EQ(live, 0) << "blocks of the gateway not released";
            }
        }
    }
}

// ---- conversions of p, q and m ---------------------------------------------------------------

TEST(LdlGsConversions, TruncateTowardZeroAndRefuseWhatLeavesThe32BitRange) {
    // P, Q and M are the integers the gateway should reach from p, q and m; they are used when
    // status is 0.
    struct Row {
        double p, q;
        std::optional<double> m;
        int status;               // 0: runs as ldl_gs(F, G, P, Q, M)
        uint32_t P, Q, M;
        std::string text;
    };
    const char *below_zero = "%s: Wrong range for input argument #%d: Should be at least zero.\n";
    const std::string range = message("%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n", 5, 1, 3);
    // Truncation decides what is in range: p = -0.5 becomes 0 and is accepted, while m = 0.9
    // becomes 0 and is refused. NaN and 1e10 have no 32-bit value, and the message expected for p
    // is the one for a negative number, even though 1e10 is large.
    const Row rows[] = {
        {2.9, 0.2, {}, 0, 2, 0, 3, ""},
        {-0.5, 2.0, {}, 0, 0, 2, 3, ""},
        {1.0, 1.0, 2.7, 0, 1, 1, 2, ""},
        {1.0, 1.0, 3.99, 0, 1, 1, 3, ""},
        {nan, 1.0, {}, -3, 0, 0, 0, message(below_zero, 3)},
        {1e10, 1.0, {}, -3, 0, 0, 0, message(below_zero, 3)},
        {-inf, 1.0, {}, -3, 0, 0, 0, message(below_zero, 3)},
        {1.0, -1e10, {}, -4, 0, 0, 0, message(below_zero, 4)},
        {1.0, 1.0, 0.0, -5, 0, 0, 0, range},
        {1.0, 1.0, 0.9, -5, 0, 0, 0, range},
        {1.0, 1.0, 4.0, -5, 0, 0, 0, range},
        {1.0, 1.0, nan, -5, 0, 0, 0, range},
    };
    // With n = 3 the range for m is [1, 3], and G is two wide, so the rows that succeed have P + Q
    // = 2.
    const Sparse F = lower(3, false, 11);
    const Matrix G = dense(3, 2, false, 12);
    for (const Row &row : rows) {
        SCOPED_TRACE("p = " + std::to_string(row.p) + ", q = " + std::to_string(row.q) +
                     (row.m ? ", m = " + std::to_string(*row.m) : ""));
        std::vector<Variable> in = {F, G, scalar(row.p), scalar(row.q)};
        if (row.m) in.push_back(scalar(*row.m));
        const CallResult r = plugin().call(in, 2);
        EXPECT_EQ(r.gateway_return, row.status);
        if (row.status != 0) {
            EXPECT_EQ(r.message, row.text);
            EXPECT_TRUE(r.outputs.empty());
            continue;
        }
        EXPECT_FALSE(r.raised) << r.message;
        // The engine gets the expected integers directly. Equal bits then show that the gateway
        // converted to these values and no others.
        const Factor want = direct(F, G, row.P, row.Q, row.M);
        ASSERT_EQ(want.code, 0);
        ASSERT_EQ(r.outputs.size(), 2u);
        EXPECT_TRUE(same(r.outputs[0], want.L));
        EXPECT_TRUE(same(r.outputs[1], want.d));
    }
}

// ---- the engines behind the gateway ------------------------------------------------------------

TEST(LdlGsEngines, EachCombinationMatchesTheEngineBitForBit) {
    struct Row {
        const char *what;
        Sparse F;
        bool G_complex;
        uint32_t p, q;
        std::optional<uint32_t> m;
        int outputs;
    };
    // The four pairings of real and complex come first, then the edges: F without entries, an
    // explicit m, a single output, and q = 0. A real F without entries beside a complex G still
    // counts as mixed, so one allocation is expected although the array has no elements to hold.
    const Row rows[] = {
        {"real F, real G", lower(6, false, 1), false, 2, 1, {}, 2},
        {"complex F, real G", lower(6, true, 2), false, 2, 1, {}, 2},
        {"real F, complex G", lower(6, false, 3), true, 2, 1, {}, 2},
        {"complex F, complex G", lower(6, true, 4), true, 1, 2, {}, 2},
        {"real F without nonzeros, complex G", no_nonzeros(3), true, 2, 1, {}, 2},
        {"real, m = 4, one output", lower(6, false, 5), false, 2, 1, 4u, 1},
        {"complex, m = 2, one output", lower(5, true, 6), true, 1, 1, 2u, 1},
        {"down-shift F, real G, p + q = 1", shift(5), false, 1, 0, {}, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int n = row.F.rows;
        const Matrix G = dense(n, row.p + row.q, row.G_complex, 100 + n);
        // The default the gateway should apply when m is left out: as many columns as F has rows.
        const uint32_t m = row.m ? *row.m : n;
        std::vector<Variable> in = {row.F, G, scalar(row.p), scalar(row.q)};
        if (row.m) in.push_back(scalar(*row.m));
        const std::vector<Variable> before = in;
        const bool mixed = !row.F.complex && row.G_complex;

        heap_watch::reset();
        const CallResult r = plugin().call(in, row.outputs);
        const int made = heap_watch::allocations(), live = heap_watch::live();
        const Factor want = direct(row.F, G, row.p, row.q, m);
        ASSERT_EQ(want.code, 0);

        EXPECT_EQ(r.entry_return, 0);
        EXPECT_EQ(r.gateway_return, 0);
        EXPECT_FALSE(r.raised) << r.message;
        ASSERT_EQ(r.outputs.size(), static_cast<std::size_t>(row.outputs));
        EXPECT_TRUE(same(r.outputs[0], want.L)) << "L differs from the engine's";
        if (row.outputs > 1) {
            EXPECT_TRUE(same(r.outputs[1], want.d)) << "d differs from the engine's";
        }
        // both outputs exist and both slots are set whatever was asked for
        EXPECT_EQ(intersci_.slot[0], static_cast<int32_t>(in.size()) + 1);
        // Outputs take the positions after the inputs: with four inputs the slots hold 5 and 6,
        // with m given 6 and 7. This holds for the rows that ask for one output as well.
        EXPECT_EQ(intersci_.slot[1], static_cast<int32_t>(in.size()) + 2);
        // the engine worked on private copies: the caller's G is as it was
        for (std::size_t k = 0; k < in.size(); ++k) EXPECT_TRUE(same(in[k], before[k]));
        if (heap_watch::available()) {
            EXPECT_EQ(made, mixed ? 1 : 0);
            EXPECT_EQ(live, 0);
        }
    }
}

// ---- the count tests --------------------------------------------------------------------------

TEST(LdlGsCounts, TheHostsCountTestsRefuseWithoutAMessageOfThePlugins) {
    struct Row {
        int inputs, outputs, number;
    };
    // One below and one above each limit: 4 to 5 inputs and 1 to 2 outputs are accepted.
    const Row rows[] = {{3, 2, input_count_error}, {6, 2, input_count_error},
                        {4, 3, output_count_error}, {5, 0, output_count_error}};
    const std::vector<Variable> all = {shift(2), dense(2, 2, false, 1), scalar(1), scalar(1),
                                       scalar(2), scalar(0)};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.inputs) + " inputs, " + std::to_string(row.outputs) + " outputs");
        const std::vector<Variable> in(all.begin(), all.begin() + row.inputs);
        const CallResult r = plugin().call(in, row.outputs);
        EXPECT_TRUE(r.gateway_ran);
        // A refused count returns 0 as success does, so the message and the error number are what
        // tell the two apart.
        EXPECT_EQ(r.gateway_return, 0);
        EXPECT_EQ(r.messages, 1);
        EXPECT_EQ(r.error_number, row.number);
        EXPECT_TRUE(r.outputs.empty());
    }
}

// ---- the entry and the loader -----------------------------------------------------------------

TEST(TravikEntry, IndexOneNamesTheFunctionAndHandsTheWrapperTheGateway) {
    Plugin &pl = plugin();
    const CallResult r = pl.call({shift(2), dense(2, 2, false, 3), scalar(1), scalar(1)}, 2);
    EXPECT_TRUE(r.gateway_ran);
    EXPECT_EQ(r.context_name, "ldl_gs");
    EXPECT_EQ(r.gateway_name, "ldl_gs");
    // The wrapper must be given the exported gateway itself, so the pointers are compared as well
    // as the names.
    EXPECT_EQ(r.gateway_function, pl.symbol("sci_ldl_gs"));
    EXPECT_EQ(r.entry_return, 0);
    EXPECT_EQ(com_.input_count, 4);
}

TEST(TravikEntry, RunsNothingForAnIndexOutsideTheTableOrWithoutAContext) {
    const std::vector<Variable> in = {shift(2), dense(2, 2, false, 3), scalar(1), scalar(1)};
    // Index 1 is the one valid entry. The neighbours 0 and 2 test the bounds, and INT_MIN is the
    // value from which subtracting 1 would overflow.
    for (int index : {0, 2, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        const CallResult r = plugin().call(in, 2, index);
        EXPECT_EQ(r.entry_return, 0);
        EXPECT_FALSE(r.gateway_ran);
        EXPECT_FALSE(r.raised);
        EXPECT_TRUE(r.outputs.empty());
    }
    // The index is valid here, so the missing context alone must stop the call.
    Faults no_context;
    no_context.null_context = true;
    const CallResult r = plugin().call(in, 2, 1, no_context);
    EXPECT_EQ(r.entry_return, 0);
    EXPECT_FALSE(r.gateway_ran);
    EXPECT_FALSE(r.raised);
}

TEST(TravikEntry, ANegativeInputCountBecomesZero) {
    // The fault replaces the count that the front end would pass, as an empty input list by itself
    // would give 0 and not a negative number.
    Faults negative;
    negative.input_count = -1;
    const CallResult r = plugin().call({}, 2, 1, negative);
    EXPECT_EQ(com_.input_count, 0);
    EXPECT_EQ(r.error_number, input_count_error); // and the count test refuses 0 inputs
    EXPECT_EQ(r.entry_return, 0);
}

TEST(Loader, OpensThePluginByPathAndFindsOnlyItsExports) {
    EXPECT_THROW(Plugin("/nonexistent/libtravik_c.so"), std::runtime_error);
    EXPECT_THROW(Plugin(TRAVIK_C_PATH, "no_such_entry"), std::runtime_error);
    EXPECT_NE(plugin().symbol("travik_c_"), nullptr);
    // The table behind the entry is internal to the library; a lookup by name must give null.
    EXPECT_EQ(plugin().symbol("gateway_table"), nullptr);
}

// The front end refuses what the host itself could never build, so the engine, which checks no
// column number, never sees one outside 1..n.
TEST(Frontend, RefusesVariablesTheHostCouldNotHaveBuilt) {
    // Each bad variable is a sound 3x3 matrix with one change, so a refusal can be traced to that
    // change. Its last row has at least one entry, which makes columns.back() valid.
    auto with = [](std::function<void(Sparse &)> change) {
        Sparse F = lower(3, false, 9);
        change(F);
        return Variable(F);
    };
    // The negative count is paired with one more in the last row, so the total still matches the
    // number of entries and a check of the sum alone would miss it. The other changes break a
    // column bound, a length, a size or the claim to be complex.
    const Variable bad[] = {
        with([](Sparse &F) { F.columns.back() = 0; }),
        with([](Sparse &F) { F.columns.back() = 4; }),
        with([](Sparse &F) { F.counts.back() += 1; }),
        with([](Sparse &F) { F.counts[0] = -1, F.counts.back() += 1; }),
        with([](Sparse &F) { F.counts.pop_back(); }),
        with([](Sparse &F) { F.re.pop_back(); }),
        with([](Sparse &F) { F.complex = true; }),
        Variable(matrix(2, 2, {1, 2, 3})),
        Variable(matrix(-1, 0, {})),
        [] {
            // Built with an imaginary part so that matrix() marks it complex, then robbed of it:
            // the flag and the data disagree.
            Matrix M = matrix(1, 1, {1.0}, {1.0});
            M.im.clear();
            return Variable(M);
        }(),
    };
    for (std::size_t k = 0; k < sizeof bad / sizeof bad[0]; ++k) {
        SCOPED_TRACE(k);
        EXPECT_THROW(check_variable(bad[k]), std::invalid_argument);
        // The same refusal must come from call(), before the plug-in sees the variable.
        EXPECT_THROW(plugin().call({bad[k], dense(3, 2, false, 1), scalar(1), scalar(1)}, 2),
                     std::invalid_argument);
    }
    // The counterpart: a sound complex matrix with shuffled columns must pass, or a check that
    // refuses everything would satisfy the loop above.
    EXPECT_NO_THROW(check_variable(lower(3, true, 9)));
}

// ---- whatever a host user passes --------------------------------------------------------------

// `text` read as the format `f`: %s is the function name, %d an integer, all else itself.
bool matches(const char *f, const char *text) {
    // Walks format and text side by side. A directive is two characters long, so its branch steps
    // f once and the loop steps it again. Text that ends early differs from the next format
    // character and gives false before anything past its end is read.
    for (; *f != '\0'; ++f) {
        if (f[0] == '%' && f[1] == 's') {
            if (std::strncmp(text, "ldl_gs", 6) != 0) return false;
            text += 6, ++f;
        } else if (f[0] == '%' && f[1] == 'd') {
            // One optional minus sign, then at least one digit. All digits that follow are taken,
            // so a format with %d directly before a literal digit could not match.
            if (*text == '-') ++text;
            if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
            while (std::isdigit(static_cast<unsigned char>(*text))) ++text;
            ++f;
        } else if (*text++ != *f) {
            return false;
        }
    }
    // Text left over after the format is a mismatch, so a message with something appended is not
    // accepted.
    return *text == '\0';
}

// A message of the shared table, which the plug-in's own messages come from, with the name and
// any integers in place (the failure table holds each text to the letter).
bool in_table(const std::string &text) {
    for (int32_t k = 1; k < QUORVEL_MSG_COUNT; ++k)
        if (matches(quorvel_message_format(k), text.c_str())) return true;
    return false;
}

TEST(LdlGsBadInput, AnythingAUserPassesEndsInOneMessageOrAResult) {
    // The fixed seed makes a failing trial repeatable. All trials draw from this one generator, so
    // changing any draw changes the trials after it.
    std::mt19937 rng(2026);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Besides small and special numbers there are the first integers outside the 32-bit range on
    // either side, 2^31 and -2^31 - 1.
    const double values[] = {0, 1, 2, 3, 0.5, -0.5, -1, 2.9, nan, inf, -inf, 1e10, 2147483648.0, -2147483649.0};
    auto number = [&]() { return values[pick(sizeof values / sizeof values[0])]; };
    // Mostly a plain number, now and then a sparse matrix, a complex scalar, a 1x2 matrix or an
    // empty one, so the kind, shape and range checks all get their turn.
    auto any_scalar = [&]() -> Variable {
        if (pick(10) == 0) return shift(1);
        if (pick(10) == 0) return matrix(1, 1, {number()}, {number()});
        if (pick(10) == 0) return matrix(1, 2, {number(), number()});
        if (pick(15) == 0) return matrix(0, 0, {});
        return scalar(number());
    };
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = pick(5);
        Sparse F = pick(4) ? lower(n, pick(3) == 0, trial) : no_nonzeros(n);
        // A new width is given to a matrix without entries, since an old column number could lie
        // outside it and the front end would throw instead of making the call.
        if (pick(8) == 0) F.cols = pick(5), F = no_nonzeros(F.rows), F.cols = pick(5);
        if (pick(6) == 0) { // entries on and above the diagonal too: refused before the engine
            // Column numbers stay within 1..cols, as the front end demands, but may now fall on or
            // above the diagonal or repeat within a row. Those are for the plug-in to refuse.
            for (std::size_t k = 0; k < F.columns.size(); ++k) F.columns[k] = 1 + pick(std::max(F.cols, 1));
            if (F.cols == 0) F = no_nonzeros(F.rows);
        }
        // Between n - 1 and n + 1 rows, not below 0, so about a third of the trials fit F, apart
        // from the clipping at n = 0. The width of 0 to 3 is drawn without regard to p + q.
        const int rows = std::max(0, n + pick(3) - 1), cols = pick(4);
        Matrix G = dense(rows, cols, pick(3) == 0, trial);
        for (double &x : G.re)
            if (pick(12) == 0) x = pick(2) ? number() : 0.0;
        std::vector<Variable> in;
        // One time in fifteen F's place is taken by G, and likewise G's by F, which gives inputs
        // of the wrong kind.
        in.push_back(pick(15) ? Variable(F) : Variable(G));
        in.push_back(pick(15) ? Variable(G) : Variable(F));
        const int count = 3 + pick(4); // 3..6 inputs
        while (static_cast<int>(in.size()) < count) in.push_back(any_scalar());
        // Usually one or two outputs; one time in eight 0 or 3, which the count test must refuse.
        const int outputs = pick(8) ? 1 + pick(2) : 3 * pick(2);
        SCOPED_TRACE("trial " + std::to_string(trial));

        heap_watch::reset();
        const CallResult r = plugin().call(in, outputs);
        EXPECT_EQ(heap_watch::live(), 0);
        EXPECT_EQ(r.entry_return, 0);
        // -5 to -1 name an input, 0 is success or a refused count, 1 and 2 are the later failures.
        EXPECT_TRUE(r.gateway_return >= -5 && r.gateway_return <= 2) << r.gateway_return;
        if (r.raised) {
            EXPECT_EQ(r.messages, 1);
            EXPECT_TRUE(r.outputs.empty());
            // 999 marks the plug-in's own messages, and those must come from the shared table.
            // Other numbers belong to failures that the host reports in its own words.
            if (r.error_number == 999) {
                EXPECT_TRUE(in_table(r.message)) << r.message;
            }
        } else {
            EXPECT_EQ(r.gateway_return, 0);
            EXPECT_EQ(r.outputs.size(), static_cast<std::size_t>(outputs));
        }
    }
}

} // namespace
