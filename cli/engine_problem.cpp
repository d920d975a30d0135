// The tool's own copies of F and G in the engine's layouts.
#include "engine_problem.hpp"

#include <algorithm>

namespace ldlgs {

// Copies F and G from the tool's variables into the flat arrays of an EngineProblem, then lays the
// engine's descriptors over them. In a complex problem a real F gets zero imaginary parts and G
// becomes interleaved pairs. The descriptors borrow their memory, so both structs have to stay
// alive during a call.
EngineProblem engine_problem(const std::vector<Variable> &inputs, const Checked &checked,
                             bool complex) {
    const auto &F = std::get<Sparse>(inputs[0]);
    const auto &G = std::get<Matrix>(inputs[1]);
    EngineProblem e;
    e.complex = F.complex || G.complex || complex;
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

EngineOperands engine_operands(const EngineProblem &e) {
    EngineOperands o;
    o.rowptr.assign(e.n + 1, 0);
    // Running sum in which a negative count adds nothing: counts 2, -1, 3 give offsets 0, 2, 2, 5.
    for (std::uint32_t j = 0; j < e.n; ++j) o.rowptr[j + 1] = o.rowptr[j] + std::max(e.counts[j], 0);
    o.col.resize(e.cols.size());
    for (std::size_t k = 0; k < o.col.size(); ++k) o.col[k] = e.cols[k] - 1;
    o.F = quorvel_operator{QUORVEL_OPERATOR_CSR, 0, o.rowptr.data(), o.col.data(), e.re.data(),
                           e.complex ? e.im.data() : nullptr};
    o.G = quorvel_generator{e.n, e.p, e.q, e.complex ? 1u : 0u, e.G.data(), e.n, 1, 0};
    return o;
}

} // namespace ldlgs
