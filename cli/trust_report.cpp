// The engine's trust figures, printed and judged as every command that factors judges them.
#include "trust_report.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ldlgs {

// Turns the engine's trust figures into a printed report, a verdict and a warning. print_trust
// only reports, untrusted decides, and warn_untrusted explains a verdict already reached. All
// three share the helpers singular and weak, so the marks in the report agree with the tests
// behind the verdict. The messages spell the limit as 1e-8 while the tests use
// QUORVEL_TRUST_LEVEL, so the two must change together.
std::string method_name(std::uint32_t method) {
    switch (method) {
    case QUORVEL_METHOD_SCHUR: return "schur";
    case QUORVEL_METHOD_PIVOTED: return "pivoted";
    case QUORVEL_METHOD_SUPERFAST: return "superfast";
    default: return "auto";
    }
}

namespace {

// AUTO has its own case here, so a value outside the four prints as "auto" with the description
// "unknown".
const char *method_said(std::uint32_t method) {
    switch (method) {
    case QUORVEL_METHOD_SCHUR: return "the generalized Schur recursion, no pivoting";
    case QUORVEL_METHOD_PIVOTED: return "elimination with pivoting on the Cauchy-like form";
    case QUORVEL_METHOD_SUPERFAST: return "the recursion by divide and conquer, products by FFT";
    case QUORVEL_METHOD_AUTO: return "the library's own route: Levinson, the inverse in Gohberg-Semencul form by FFT";
    default: return "unknown";
    }
}

// The flag alone is not enough: callers print singular_step, which must be a real step and not the
// QUORVEL_NO_STEP marker.
bool singular(const quorvel_trust &t) {
    return (t.flags & QUORVEL_TRUST_SINGULAR) != 0 && t.singular_step != QUORVEL_NO_STEP;
}

// n*eps / weak_pivot: the relative error the weakest pivot may carry
double pivot_error(const quorvel_trust &t, std::uint32_t n) {
    // For n = 1000 and a weakest pivot of 1e-6 this is about 2.2e-7, above 1e-8; a pivot of zero
    // gives infinity for n > 0.
    return static_cast<double>(n) * std::numeric_limits<double>::epsilon() / t.weak_pivot;
}

// Written as a negated <= so that a NaN counts as weak; a plain > would let it pass.
bool weak(const quorvel_trust &t, std::uint32_t n) { return !(pivot_error(t, n) <= QUORVEL_TRUST_LEVEL); }

} // namespace

void print_trust(const quorvel_trust &t, std::uint32_t n) {
    // The temporary string lives until printf returns, so its c_str() stays valid for the call.
    std::printf("method     %s  (%s)\n", method_name(t.method).c_str(), method_said(t.method));
    std::printf("trust      growth %.3g, bound n*eps*growth = %.2g%s; weakest relative pivot %.3g "
                "at step %u%s; ",
                t.growth, t.bound, !(t.bound <= QUORVEL_TRUST_LEVEL) ? " (above 1e-8)" : "",
                t.weak_pivot, t.weak_step, weak(t, n) ? " (n*eps/pivot above 1e-8)" : "");
    if (singular(t))
        std::printf("R singular to working precision at step %u\n", t.singular_step);
    else
        std::printf("no step singular to working precision\n");
}

// One failing test is enough, and the negated comparisons make a NaN bound or growth fail too.
bool untrusted(const quorvel_trust &t, std::uint32_t n) {
    // a growth below 1 is no growth any path can have (every row's P + N >= |P - N|): figures
    // that say so vouch for nothing
    return (t.flags & (QUORVEL_TRUST_INACCURATE | QUORVEL_TRUST_SINGULAR)) != 0 ||
           !(t.bound <= QUORVEL_TRUST_LEVEL) || weak(t, n) || !(t.growth >= 1.0);
}

// Call this only after untrusted has returned true: every path through it prints a warning.
void warn_untrusted(const quorvel_trust &t, std::uint32_t n, const char *what) {
    // Pushes out the buffered report first, so that the warning follows it when both streams share
    // a terminal.
    std::fflush(stdout);
    const std::string path = method_name(t.method);
    // The order of the tests picks the figure quoted when several fail: a bound of 1e-6 beside a
    // weak pivot is reported as the bound.
    if (singular(t))
        std::fprintf(stderr, "ldlgs: warning: R is singular to working precision at step %u "
                             "(%s path): %s cannot be trusted\n",
                     t.singular_step, path.c_str(), what);
    else if (!(t.bound <= QUORVEL_TRUST_LEVEL))
        std::fprintf(stderr, "ldlgs: warning: the bound n*eps*growth = %.2g is above 1e-8 (%s "
                             "path): %s cannot be trusted\n",
                     t.bound, path.c_str(), what);
    else if (weak(t, n))
        std::fprintf(stderr, "ldlgs: warning: the pivot of step %u is %.3g of the largest before it, "
                             "so its relative error may reach n*eps/%.3g = %.2g, above 1e-8 (%s path): "
                             "R is close to singular, and %s cannot be trusted\n",
                     t.weak_step, t.weak_pivot, t.weak_pivot, pivot_error(t, n), path.c_str(), what);
    else
        std::fprintf(stderr, "ldlgs: warning: the growth %.3g is below 1, which no path's can be "
                             "(%s path): %s cannot be trusted\n",
                     t.growth, path.c_str(), what);
}

} // namespace ldlgs
