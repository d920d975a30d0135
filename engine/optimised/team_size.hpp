// How many threads a call runs its steps on: the phases where they take the call, on the count
// asked for or, for threads = 0, on the team that still pays for itself (tuning.hpp).
#pragma once

#include "phases.hpp"
#include "processor.hpp"
#include "products.hpp"
#include "team.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quorvel {

// the count from which the team stops paying for n rows: the last step of the kind's table that
// n reaches (0 below the first)
inline unsigned paying_team(const team_step *steps, std::size_t count, std::uint32_t n) {
    unsigned team = 0;
    for (std::size_t k = 0; k < count && n >= steps[k].from_rows; ++k) team = steps[k].threads;
    return team;
}

// how a call's steps go through the rows: in passes, or in one sweep each (the real p = q = 1
// down-shift, whose one-thread call is so cheap that a team pays only from far more rows), or in
// passes with F banded (its product a pass of its own on the caller's thread, a sum in each row
// of the team's runs, so that a team pays from fewer rows)
enum class step_form { passes, one_sweep, banded };

// the team that pays for n rows of a kind with `planes` planes, a generator of `width` columns
// and steps of the given form
inline unsigned paying_team(std::uint32_t n, unsigned planes, std::uint32_t width, step_form form) {
    const bool complex = planes > 1;
    if (wide_generator(width))
        return complex ? paying_team(wide_complex_teams, std::size(wide_complex_teams), n)
                       : paying_team(wide_real_teams, std::size(wide_real_teams), n);
    if (form == step_form::one_sweep)
        return paying_team(real_sweep_teams, std::size(real_sweep_teams), n);
    if (form == step_form::banded)
        return complex ? paying_team(banded_complex_teams, std::size(banded_complex_teams), n)
                       : paying_team(banded_real_teams, std::size(banded_real_teams), n);
    return complex ? paying_team(complex_teams, std::size(complex_teams), n)
                   : paying_team(real_teams, std::size(real_teams), n);
}

// which calls' tables: the factor's, whose steps write L, or the forward pass's, which writes
// none and so keeps a larger team busy on the same rows
enum class team_tables { factor, forward };

// the team that pays for n rows of the forward pass: its own tables where they were measured (F
// a shift, not banded), else the factor's
inline unsigned paying_forward_team(std::uint32_t n, unsigned planes, std::uint32_t width,
                                    step_form form) {
    const bool complex = planes > 1;
    if (form == step_form::banded) return paying_team(n, planes, width, form);
    if (wide_generator(width))
        return complex ? paying_team(forward_wide_complex_teams, std::size(forward_wide_complex_teams), n)
                       : paying_team(forward_wide_real_teams, std::size(forward_wide_real_teams), n);
    if (form == step_form::one_sweep)
        return paying_team(forward_sweep_teams, std::size(forward_sweep_teams), n);
    return complex ? paying_team(forward_complex_teams, std::size(forward_complex_teams), n)
                   : paying_team(n, planes, width, form);
}

// threads = 0: the processors the caller may run on, up to the count that pays for n rows of a
// kind with `planes` planes, a generator of `width` columns and steps of the given form, after
// the given tables; the caller alone where the work n^2 width planes is below team_work_from or
// fewer processors than the least paying team are there.  One system call, none for short work.
inline unsigned own_team(std::uint32_t n, unsigned planes, std::uint32_t width, step_form form,
                         team_tables tables = team_tables::factor) {
    if (static_cast<double>(n) * n * width * planes < team_work_from) return 1;
    const bool complex = planes > 1;
    const unsigned pays = tables == team_tables::forward
                              ? paying_forward_team(n, planes, width, form)
                              : paying_team(n, planes, width, form);
    const unsigned least = complex ? complex_least_team : real_least_team;
    if (pays < least) return 1;
    const unsigned processors = processors_for_caller();
    return processors >= least ? std::min(processors, pays) : 1;
}

// Whether the caller's thread takes each step in one sweep (p = q = 1, F the down-shift by one
// row, a vector unit: step.hpp's shift_step).  The team's runs of rows take the same sweep, and
// the shape has a team table of its own (tuning.hpp's real_sweep_teams).
template <class K>
bool one_sweep_shape(const product_plan &plan, std::uint32_t p, std::uint32_t q) {
    if constexpr (K::steps_in_one_sweep)
        return p == 1 && q == 1 && plan.delta == 1 && K::shift_sweeps();
    else
        return false;
}

// The threads a call that may use `threads` runs its steps on (1: the caller's thread alone, 0:
// the engine's choice after the given tables, k: at most k, never more than max_team): a team
// where the phases take the call, else 1.  A system call only for threads = 0 and a call the
// phases take.
template <class K>
unsigned call_team(unsigned threads, const product_plan &plan, std::uint32_t p, std::uint32_t q,
                   std::uint32_t n, std::uint32_t m, team_tables tables = team_tables::factor) {
    if (threads == 1 || !phased_shape(plan, p, q, n, m, K::planes)) return 1;
    if (threads != 0) return std::min(threads, max_team);
    const step_form form = plan.how == product_plan::form::lower ? step_form::banded
                           : one_sweep_shape<K>(plan, p, q)       ? step_form::one_sweep
                                                                  : step_form::passes;
    return own_team(n, K::planes, p + q, form, tables);
}

} // namespace quorvel
