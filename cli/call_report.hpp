// What the tool says of a run of the recursion: the plug-in's error, told apart from an overflow
// it reports as a zero leading minor; a factor holding inf or NaN; the inertia and the growth.
#pragma once

#include "breakdown.hpp"
#include "call.hpp"
#include "factor_scan.hpp"
#include "frontend.hpp"

#include <optional>
#include <vector>

namespace ldlgs {

// every entry of F and G finite
bool inputs_finite(const standin::Sparse &F, const standin::Matrix &G);

// A run stopped at a zero or NaN J-norm (`b`, when the step is known), on inputs F, G: an
// overflow or NaN is named as such; a true zero leading minor gets the plug-in's message and
// the step.
void report_breakdown(const std::optional<Breakdown> &b, const standin::Sparse &F,
                      const standin::Matrix &G);

// The error ldl_gs raised on `inputs` (F G P Q [M]): its message as it stands, or, for a zero
// leading minor, what the step really met (report_breakdown).
void report_raised(const Call &call, const std::vector<standin::Variable> &inputs);

// L(row, column) = value is inf or NaN: says so on standard error, and whether the inputs were
// finite.  Nothing is written after it.
void report_nonfinite(int row, int column, double value, const standin::Sparse &F,
                      const standin::Matrix &G);

// "inertia    a positive, b negative" from the signs d
void print_inertia(const standin::Matrix &d);

// The growth gamma of a finite factor and what n*eps*gamma says of its accuracy.
void print_growth(const FactorScan &scan, int n);

} // namespace ldlgs
