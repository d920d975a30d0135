// What the tool says of a run of the recursion: ldl_gs's error, told apart from an overflow
// it reports as a zero leading minor; a factor holding inf or NaN; the inertia and the growth.
#pragma once

#include "breakdown.hpp"
#include "call.hpp"
#include "factor_scan.hpp"
#include "matrix.hpp"

#include <optional>
#include <vector>

namespace ldlgs {

// every entry of F and G finite
bool inputs_finite(const Sparse &F, const Matrix &G);

// A run stopped at a zero or NaN J-norm (`b`, when the step is known), on inputs F, G: an
// overflow or NaN is named as such; a true zero leading minor gets ldl_gs's message and
// the step.
void report_breakdown(const std::optional<Breakdown> &b, const Sparse &F,
                      const Matrix &G);

// The error ldl_gs raised on `inputs` (F G P Q [M]): its message as it stands, or, for a zero
// leading minor, what the step really met (report_breakdown).
void report_raised(const Call &call, const std::vector<Variable> &inputs);

// L(row, column) = value is inf or NaN: says so on standard error, and whether the inputs were
// finite.  Nothing is written after it.
void report_nonfinite(int row, int column, double value, const Sparse &F,
                      const Matrix &G);

// "inertia    a positive, b negative" from the signs d
void print_inertia(const Matrix &d);

// Above this, n*eps*gamma says the factor may be far from R.
constexpr double growth_warning = 1e-8;

// The growth gamma of a finite factor and what n*eps*gamma says of its accuracy.
void print_growth(const FactorScan &scan, int n);

} // namespace ldlgs
