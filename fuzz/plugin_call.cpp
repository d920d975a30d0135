// ldl_gs through the stand-in host, with the plug-in loaded by path as the host loads it.
//
// The input chooses the numbers of inputs and outputs (wrong ones included), the function index,
// and for every input position a host variable of any kind the host has: real or complex, sparse
// or a matrix of doubles, empty or not, of any small shape, with values and scalars drawn from
// NaN, +-inf, +-0, 2^31, -0.5, 2.9, 1e10, ... .  One mode builds well-posed calls instead: the
// down-shift F and the generator of a diagonally dominant Hermitian Toeplitz matrix, so that the
// factorization must succeed and be accurate.
//
// Every call is held against a model of the gateway's checks, in their order, made of the shared
// checks and message table of quorvel.h: the outcome must be success, or exactly one error with
// the message (verbatim), error number and return value that the model predicts; a factor that
// holds inf or NaN must be refused as overflowed at its first such column.  A success must give
// the bits of a direct engine call on the same data, and for the well-posed mode a scaled
// residual |L diag(d) L^H - R| / (n |R| eps) below 30.  The caller's variables must come back
// unchanged; LeakSanitizer checks that nothing leaks.
#include "frontend.hpp"
#include "fuzz_input.hpp"
#include "host_inputs.hpp"
#include "quorvel.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz::Bytes;
using standin::Matrix;
using standin::Sparse;
using standin::Variable;
using cd = std::complex<double>;

std::unique_ptr<standin::Plugin> plugin;

// outcomes seen, printed at exit when QUORVEL_FUZZ_STATS is set
struct Stats {
    long calls = 0, not_run = 0, host_errors = 0, refused = 0, zero_minor = 0, overflowed = 0,
         factored = 0, residuals = 0;
    double worst_residual = 0.0;
    ~Stats() {
        if (std::getenv("QUORVEL_FUZZ_STATS"))
            std::fprintf(stderr,
                         "calls %ld: not run %ld, host errors %ld, refused by the plug-in %ld, "
                         "zero leading minor %ld, overflowed %ld, factored %ld (%ld residuals, "
                         "worst %.2f)\n",
                         calls, not_run, host_errors, refused, zero_minor, overflowed, factored,
                         residuals, worst_residual);
    }
} stats;

const char *const kName = "ldl_gs";

// ------------------------------------------------------------------------------------------
// Building host variables from the input
// ------------------------------------------------------------------------------------------

Matrix matrix(Bytes &in, int rows, int cols, bool complex) {
    Matrix M{rows, cols, complex, {}, {}};
    const std::size_t count = static_cast<std::size_t>(rows) * cols;
    for (std::size_t k = 0; k < count; ++k) {
        M.re.push_back(in.f64());
        if (complex) M.im.push_back(in.f64());
    }
    return M;
}

Sparse sparse(Bytes &in, int rows, int cols, bool complex) {
    Sparse S{rows, cols, complex, {}, {}, {}, {}};
    for (int j = 0; j < rows; ++j) {
        const int c = cols == 0 ? 0 : static_cast<int>(in.below(4));
        S.counts.push_back(c);
        for (int e = 0; e < c; ++e) {
            S.columns.push_back(1 + static_cast<int>(in.below(static_cast<unsigned>(cols))));
            S.re.push_back(in.f64());
            if (complex) S.im.push_back(in.f64());
        }
    }
    return S;
}

// any variable; positions 3..5 mostly 1-by-1
Variable any_variable(Bytes &in, int position) {
    const unsigned kind = in.u8();
    const bool complex = kind & 1;
    const bool is_sparse = (kind >> 1) % 4 == 0 ? position != 1 : position == 1;
    int rows, cols;
    if (position >= 3 && (kind >> 3) % 4 != 0) {
        rows = cols = 1;
    } else {
        rows = static_cast<int>(in.below(7));
        cols = (kind >> 5) % 2 ? rows : static_cast<int>(in.below(7));
    }
    if (is_sparse) return sparse(in, rows, cols, complex);
    return matrix(in, rows, cols, complex);
}

// F = down-shift; G with p = q = 1 for T - Z T Z^H = g0 g0^H - g1 g1^H, T Hermitian Toeplitz with
// c0 = 1 + 4 sum |c_k|: diagonally dominant, so T (or -T with the columns exchanged) is definite
// and well conditioned.  G may be complex while F is real, and the other way round.
std::vector<Variable> well_posed(Bytes &in, int &inputs, int &outputs) {
    // now and then more rows than one of the engine's row blocks (128)
    const unsigned size = in.u8();
    const int n = static_cast<int>(size >= 0xf8 ? 120 + in.below(20) : 1 + in.below(24));
    const unsigned flags = in.u8();
    const bool F_complex = flags & 1, G_complex = flags & 2, negative = flags & 4;
    std::vector<cd> c(n);
    double sum = 0.0;
    for (int k = 1; k < n; ++k) {
        c[k] = cd(in.unit(), G_complex ? in.unit() : 0.0);
        sum += std::abs(c[k]);
    }
    c[0] = 1.0 + 4.0 * sum;
    Sparse F{n, n, F_complex, std::vector<int>(n, 0), {}, {}, {}};
    for (int j = 1; j < n; ++j) {
        F.counts[j] = 1;
        F.columns.push_back(j);
        F.re.push_back(1.0);
        if (F_complex) F.im.push_back(0.0);
    }
    Matrix G{n, 2, G_complex, std::vector<double>(2 * n), {}};
    if (G_complex) G.im.assign(2 * n, 0.0);
    const double s = std::sqrt(c[0].real());
    const int c0 = negative ? 1 : 0, c1 = 1 - c0;
    for (int r = 0; r < n; ++r) {
        const cd g = c[r] / s;
        G.re[r + c0 * n] = g.real();
        G.re[r + c1 * n] = r == 0 ? 0.0 : g.real();
        if (G_complex) {
            G.im[r + c0 * n] = g.imag();
            G.im[r + c1 * n] = r == 0 ? 0.0 : g.imag();
        }
    }
    std::vector<Variable> v{F, G, Matrix{1, 1, false, {1.0}, {}}, Matrix{1, 1, false, {1.0}, {}}};
    inputs = 4;
    outputs = 2;
    if (flags & 8) {
        v.push_back(Matrix{1, 1, false, {static_cast<double>(1 + in.below(n))}, {}});
        inputs = 5;
    }
    if (flags & 16) outputs = 1;
    return v;
}

// ------------------------------------------------------------------------------------------
// The model of the gateway's checks
// ------------------------------------------------------------------------------------------

struct Verdict {
    bool run_engine = false; // all checks pass: the outcome is the engine's
    int number = 0;          // error number: 999, or the host's own
    std::string message;     // exact text for the plug-in's own messages; empty: the host's
    int status = 0;          // return value of the gateway function
    int p = 0, q = 0, n = 0, m = 0;
};

// the plug-in's own refusal for `why`, from the shared table of messages
std::string text_of(const quorvel_check &why) {
    char text[256];
    quorvel_format_message(text, sizeof text, kName, &why);
    return text;
}

Verdict refusal(const quorvel_check &why, int status) { return {false, 999, text_of(why), status}; }

bool complex_of(const Variable &v) {
    return std::visit([](const auto &x) { return x.complex; }, v);
}

// The checks in the plug-in's order: counts, kinds, the host's reads, then the shared checks of
// shapes and ranges, of F (strictly lower triangular, finite) and of G (finite).
Verdict model(const std::vector<Variable> &in, int outputs) {
    Verdict v;
    const int inputs = static_cast<int>(in.size());
    if (inputs < 4 || inputs > 5) return {false, standin::input_count_error, "", 0};
    if (outputs < 1 || outputs > 2) return {false, standin::output_count_error, "", 0};
    static const int32_t kinds[] = {QUORVEL_MSG_NOT_SPARSE, QUORVEL_MSG_NOT_MATRIX,
                                    QUORVEL_MSG_NOT_SCALAR_TYPE};
    for (int k = 1; k <= inputs; ++k) {
        const bool sparse_k = std::holds_alternative<Sparse>(in[k - 1]);
        if (sparse_k != (k == 1))
            return refusal(quorvel_check{kinds[std::min(k, 3) - 1], k, {k, 0, 0}, 1}, -k);
    }
    const Sparse &F = std::get<Sparse>(in[0]);
    const Matrix &G = std::get<Matrix>(in[1]);
    // the stand-in's getMatrixOfDouble refuses a complex matrix: a host error for that argument
    for (int k = 3; k <= inputs; ++k)
        if (complex_of(in[k - 1])) return {false, standin::wrong_kind, "", -k};

    quorvel_call_shape shape{};
    shape.inputs = inputs;
    shape.F_rows = F.rows;
    shape.F_cols = F.cols;
    shape.G_rows = G.rows;
    shape.G_cols = G.cols;
    for (int k = 3; k <= inputs; ++k) {
        const Matrix &s = std::get<Matrix>(in[k - 1]);
        shape.s_rows[k - 3] = s.rows;
        shape.s_cols[k - 3] = s.cols;
        shape.s[k - 3] = s.re.empty() ? 0.0 : s.re[0];
    }
    quorvel_check why = quorvel_check_shapes(&shape, &v.n, &v.p, &v.q, &v.m);
    if (why.message != QUORVEL_MSG_NONE) return refusal(why, -why.argument);
    why = quorvel_check_operator(v.n, F.counts.data(), F.columns.data(), F.re.data(),
                                 F.complex ? F.im.data() : nullptr);
    if (why.message != QUORVEL_MSG_NONE) return refusal(why, -why.argument);
    why = quorvel_check_finite(G.re.data(), G.re.size(), 2);
    if (why.message == QUORVEL_MSG_NONE && G.complex)
        why = quorvel_check_finite(G.im.data(), G.im.size(), 2);
    if (why.message != QUORVEL_MSG_NONE) return refusal(why, -why.argument);
    v.run_engine = true;
    return v;
}

// The 1-based column of the first inf or NaN in an n-row factor, 0 when there is none.
int overflowed_column(const std::vector<double> &re, const std::vector<double> &im, int n) {
    for (std::size_t k = 0; k < re.size(); ++k)
        if (!std::isfinite(re[k]) || (!im.empty() && !std::isfinite(im[k])))
            return static_cast<int>(k / static_cast<std::size_t>(n)) + 1;
    return 0;
}

// ------------------------------------------------------------------------------------------
// The engine called directly, and the residual
// ------------------------------------------------------------------------------------------

struct Direct {
    int code;
    std::vector<double> Lre, Lim, d;
};

Direct direct(const std::vector<Variable> &in, const Verdict &v) {
    const Sparse &F = std::get<Sparse>(in[0]);
    const Matrix &G = std::get<Matrix>(in[1]);
    const bool complex = F.complex || G.complex;
    const std::size_t nm = static_cast<std::size_t>(v.n) * v.m;
    Direct r{0, std::vector<double>(nm), complex ? std::vector<double>(nm) : std::vector<double>(),
             std::vector<double>(v.m)};
    const auto up = static_cast<std::uint32_t>(v.p), uq = static_cast<std::uint32_t>(v.q),
               un = static_cast<std::uint32_t>(v.n), um = static_cast<std::uint32_t>(v.m);
    if (!complex) {
        std::vector<double> g = G.re;
        r.code = real_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(), g.data(), up, uq, un,
                             um, r.Lre.data(), r.d.data());
        return r;
    }
    std::vector<double> g(2 * G.re.size());
    for (std::size_t k = 0; k < G.re.size(); ++k) {
        g[2 * k] = G.re[k];
        g[2 * k + 1] = G.complex ? G.im[k] : 0.0;
    }
    const std::vector<double> zero(F.re.size() + 1, 0.0);
    r.code = complex_ldl_gs(F.counts.data(), F.columns.data(), F.re.data(),
                            F.complex ? F.im.data() : zero.data(), g.data(), up, uq, un, um,
                            r.Lre.data(), r.Lim.data(), r.d.data());
    return r;
}

// R from R - F R F^H = G J G^H, F the down-shift: R(i,j) = sum_k (G J G^H)(i-k, j-k)
double scaled_residual(const Matrix &G, int p, const Matrix &L, const Matrix &d) {
    const int n = G.rows, w = G.cols;
    auto g = [&](int r, int c) {
        const std::size_t at = r + static_cast<std::size_t>(c) * n;
        return cd(G.re[at], G.complex ? G.im[at] : 0.0);
    };
    auto l = [&](int r, int c) {
        const std::size_t at = r + static_cast<std::size_t>(c) * n;
        return cd(L.re[at], L.complex ? L.im[at] : 0.0);
    };
    std::vector<cd> R(static_cast<std::size_t>(n) * n), D(R.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            cd s = 0.0;
            for (int c = 0; c < w; ++c) s += (c < p ? 1.0 : -1.0) * g(i, c) * std::conj(g(j, c));
            D[i + static_cast<std::size_t>(j) * n] = s;
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            cd s = 0.0;
            for (int k = 0; k <= std::min(i, j); ++k) s += D[(i - k) + static_cast<std::size_t>(j - k) * n];
            R[i + static_cast<std::size_t>(j) * n] = s;
        }
    double err = 0.0, norm = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            cd s = 0.0;
            for (int k = 0; k < L.cols; ++k) s += l(i, k) * d.re[k] * std::conj(l(j, k));
            err = std::max(err, std::abs(s - R[i + static_cast<std::size_t>(j) * n]));
            norm = std::max(norm, std::abs(R[i + static_cast<std::size_t>(j) * n]));
        }
    return err / (n * norm * 2.220446049250313e-16);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    plugin = std::make_unique<standin::Plugin>(TRAVIK_C_PATH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Bytes in(data, size);
    const unsigned mode = in.u8();
    std::vector<Variable> args;
    int inputs = 0, outputs = 0;
    const bool posed = mode % 4 == 0;
    if (posed) {
        args = well_posed(in, inputs, outputs);
    } else {
        static const int kInputs[] = {4, 5, 4, 5, 3, 6, 0, 1};
        static const int kOutputs[] = {2, 1, 2, 1, 0, 3, 2, 2};
        inputs = kInputs[(mode >> 2) % 8];
        outputs = kOutputs[(mode >> 5) % 8];
        for (int k = 1; k <= inputs; ++k) args.push_back(any_variable(in, k));
    }
    // the entry itself: an index outside the table, or no API context, runs nothing
    const unsigned entry = in.u8();
    const int index = entry % 16 == 1 ? 0 : entry % 16 == 2 ? 2 : 1;
    standin::Faults faults;
    faults.null_context = entry % 16 == 3;
    if (entry % 16 == 4) faults.input_count = -1;

    const std::vector<Variable> before = args;
    const standin::CallResult r = plugin->call(args, outputs, index, faults);

    ++stats.calls;
    FUZZ_CHECK(r.entry_return == 0);
    for (std::size_t k = 0; k < args.size(); ++k)
        FUZZ_CHECK(hardening::same_variable(args[k], before[k]));
    if (index != 1 || faults.null_context) { // nothing ran, nothing raised
        FUZZ_CHECK(!r.gateway_ran && !r.raised && r.outputs.empty());
        ++stats.not_run;
        return 0;
    }
    FUZZ_CHECK(r.gateway_ran && r.context_name == kName && r.gateway_name == kName);
    if (faults.input_count) { // the entry clamps -1 to 0; the host's count test refuses it
        FUZZ_CHECK(r.raised && r.messages == 1 && r.error_number == standin::input_count_error);
        FUZZ_CHECK(r.gateway_return == 0 && r.outputs.empty());
        ++stats.host_errors;
        return 0;
    }

    const Verdict v = model(args, outputs);
    if (!v.run_engine) {
        if (!(r.raised && r.messages == 1 && r.error_number == v.number &&
              (v.message.empty() || r.message == v.message) && r.gateway_return == v.status &&
              r.outputs.empty())) {
            std::fprintf(stderr, "expected %d \"%s\" return %d, got %d \"%s\" return %d (%d messages)\n",
                         v.number, v.message.c_str(), v.status, r.error_number, r.message.c_str(),
                         r.gateway_return, r.messages);
            FUZZ_CHECK(!"the model's verdict");
        }
        ++(v.number == 999 ? stats.refused : stats.host_errors);
        return 0;
    }

    const Direct want = direct(args, v);
    FUZZ_CHECK(want.code == 0 || want.code == 2);
    if (want.code == 2) {
        FUZZ_CHECK(r.raised && r.messages == 1 && r.error_number == 999);
        FUZZ_CHECK(r.message == text_of(quorvel_check{QUORVEL_MSG_ZERO_MINOR, 0, {0, 0, 0}, 0}));
        FUZZ_CHECK(r.gateway_return == 2 && r.outputs.empty());
        FUZZ_CHECK(!posed);
        ++stats.zero_minor;
        return 0;
    }
    const int overflowed = overflowed_column(want.Lre, want.Lim, v.n);
    if (overflowed != 0) { // a factor holding inf or NaN is refused, not handed over
        FUZZ_CHECK(r.raised && r.messages == 1 && r.error_number == 999);
        FUZZ_CHECK(r.message == text_of(quorvel_check{QUORVEL_MSG_OVERFLOW, 0, {overflowed, 0, 0}, 1}));
        FUZZ_CHECK(r.gateway_return == 2 && r.outputs.empty());
        FUZZ_CHECK(!posed);
        ++stats.overflowed;
        return 0;
    }
    FUZZ_CHECK(!r.raised && r.messages == 0 && r.gateway_return == 0);
    ++stats.factored;
    FUZZ_CHECK(static_cast<int>(r.outputs.size()) == outputs);
    const Matrix &L = std::get<Matrix>(r.outputs[0]);
    FUZZ_CHECK(L.rows == v.n && L.cols == v.m && hardening::same_bits(L.re, want.Lre) &&
               hardening::same_bits(L.im, want.Lim));
    if (outputs == 2) {
        const Matrix &d = std::get<Matrix>(r.outputs[1]);
        FUZZ_CHECK(d.rows == v.m && d.cols == 1 && !d.complex && hardening::same_bits(d.re, want.d));
        // the dense residual is O(n^3): the large well-posed calls are held to the direct
        // engine's bits only
        if (posed && v.m == v.n && v.n <= 48) {
            const double res = scaled_residual(std::get<Matrix>(args[1]), v.p, L, d);
            ++stats.residuals;
            stats.worst_residual = std::max(stats.worst_residual, res);
            if (!(res < 30.0)) {
                std::fprintf(stderr, "scaled residual %g\n", res);
                FUZZ_CHECK(!"an accurate factorization");
            }
        }
    }
    return 0;
}
