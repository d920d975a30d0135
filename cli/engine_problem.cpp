// The tool's own copies of F and G in the engine's layouts.
#include "engine_problem.hpp"


namespace ldlgs {

EngineProblem engine_problem(const std::vector<Variable> &inputs, const Checked &checked) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    EngineProblem e;
    e.complex = F.complex || G.complex;
    e.n = static_cast<std::uint32_t>(F.rows);
    e.p = static_cast<std::uint32_t>(checked.p);
    e.q = static_cast<std::uint32_t>(checked.q);
    e.counts.assign(F.counts.begin(), F.counts.end());
    e.cols.assign(F.columns.begin(), F.columns.end());
    e.re = F.re;
    e.im = F.complex ? F.im : std::vector<double>(F.re.size(), 0.0);
    e.G = interleaved(G, e.complex);
    return e;
}

} // namespace ldlgs
