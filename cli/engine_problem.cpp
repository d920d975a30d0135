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
    if (!e.complex) {
        e.G = G.re;
        return e;
    }
    e.G.resize(2 * G.re.size());
    for (std::size_t k = 0; k < G.re.size(); ++k) {
        e.G[2 * k] = G.re[k];
        e.G[2 * k + 1] = G.complex ? G.im[k] : 0.0;
    }
    return e;
}

} // namespace ldlgs
