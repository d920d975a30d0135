// The messages of a failed or suspect run, shared by every command that runs the recursion.
#include "call_report.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ldlgs {

namespace {

// Prints what a run has to say: failures go to standard error, the inertia and growth of a factor
// to standard output. report_raised sorts errors by their text and passes zero leading minors to
// report_breakdown, first searching for the step when the call does not carry it. The overflow
// messages look through F and G again to tell whether inf or NaN was there from the start.
bool all_finite(const std::vector<double> &v) {
    // A NaN compares false with everything, so the negated test catches it along with both
    // infinities.
    for (double x : v)
        if (!(std::fabs(x) <= std::numeric_limits<double>::max())) return false;
    return true;
}

} // namespace

bool inputs_finite(const Sparse &F, const Matrix &G) {
    return all_finite(F.re) && all_finite(F.im) && all_finite(G.re) && all_finite(G.im);
}

void report_breakdown(const std::optional<Breakdown> &b, const Sparse &F,
                      const Matrix &G) {
    if (b && b->overflow()) {
        std::fprintf(stderr,
                     "ldlgs: overflow or NaN at step %d: the J-norm of generator row %d is %g "
                     "(steps and rows counted from 0; ldl_gs reports it as a zero leading minor)%s\n",
                     b->step, b->step, b->j_norm,
                     inputs_finite(F, G) ? "" : "; the inputs hold inf or NaN");
        return;
    }
    std::fputs(zero_minor_message().c_str(), stderr);
    // Steps count from 0 and orders from 1: a stop at step 3 means the leading minor of order 4.
    // Without b, the message above stands alone.
    if (b)
        std::fprintf(stderr, "ldlgs: at step %d (counted from 0): the leading minor of order %d is zero\n",
                     b->step, b->step + 1);
}

void report_raised(const Call &call, const std::vector<Variable> &inputs) {
    if (call.message != zero_minor_message()) {
        std::fputs(call.message.c_str(), stderr);
        return;
    }
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    if (call.breakdown) {
        report_breakdown(call.breakdown, F, G);
        return;
    }
    // the engine ran, so the checks had accepted P, Q and M: 1 <= trunc(M) <= n
    const auto whole = [&](std::size_t k) {
        return static_cast<int>(std::trunc(std::get<Matrix>(inputs[k]).re[0]));
    };
    // the steps up to the one that stopped suffice to find it again, with its J-norm
    const int m = call.stopped_at ? *call.stopped_at + 1 : inputs.size() > 4 ? whole(4) : F.rows;
    // A stop at step 7 gives m = 8, just enough steps to reach it again; with no step known, M
    // bounds the search if it was given, else the row count of F.
    report_breakdown(find_breakdown(F, G, whole(2), whole(3), m), F, G);
}

void report_nonfinite(int row, int column, double value, const Sparse &F,
                      const Matrix &G) {
    std::fprintf(stderr,
                 "ldlgs: overflow or NaN at step %d: L(%d, %d) is %g (rows, columns and steps "
                 "counted from 0)%s; no result written\n",
                 column, row, column, value,
                 inputs_finite(F, G) ? ", from finite inputs" : "; the inputs hold inf or NaN");
}

void print_inertia(const Matrix &d) {
    long positive = 0, negative = 0;
    // Whatever is not above zero counts as negative; signs 1, -1, 1 give 2 positive and 1
    // negative.
    for (double s : d.re) (s > 0 ? positive : negative) += 1;
    std::printf("inertia    %ld positive, %ld negative\n", positive, negative);
}

void print_growth(const FactorScan &scan, int n) {
    // The note is added strictly above growth_warning: a bound of 2e-8 gets it, one of exactly
    // 1e-8 does not.
    const double bound = growth_bound(scan, n);
    std::printf("growth     %.3g  (gamma = max_i ||L(i,:)||^2 / |(L*diag(d)*L^H)(i,i)|; "
                "n*eps*gamma = %.2g%s)\n",
                scan.growth, bound,
                bound > growth_warning ? ": above 1e-8, the factor may be inaccurate -- "
                                         "ldl_gs does not pivot, and a leading minor is near singular"
                                       : "");
}

} // namespace ldlgs
