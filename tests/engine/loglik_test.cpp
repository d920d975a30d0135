// quorvel_loglik and the (block) Toeplitz log-likelihoods against the dense formulas (LAPACKE)
// and central differences: values, dl/dG, dl/dy, dl/dT, statuses and batches; the vectorised
// sweep against the plain transcription.
#include "loglik_plain.hpp"
#include "support.hpp"

#include <complex>
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using qt::cd;
using qt::dense;
using qt::vec;

// F in the descriptor's CSR layout, kept alive beside its descriptor
struct csr {
    std::vector<int64_t> rowptr;
    std::vector<int32_t> col;
    vec re, im;
    quorvel_operator op{};
};
csr to_csr(const qt::sparse &F, bool complex_values) {
    csr c;
    c.rowptr.push_back(0);
    std::size_t k = 0;
    for (uint32_t j = 0; j < F.n; ++j) {
        const int32_t count = F.counts[j] > 0 ? F.counts[j] : 0;
        for (int32_t e = 0; e < count; ++e, ++k) {
            c.col.push_back(F.cols[k] - 1);
            c.re.push_back(F.re[k]);
            c.im.push_back(F.im[k]);
        }
        c.rowptr.push_back(static_cast<int64_t>(c.col.size()));
    }
    c.op = {QUORVEL_OPERATOR_CSR, 0, c.rowptr.data(), c.col.data(), c.re.data(),
            complex_values ? c.im.data() : nullptr};
    return c;
}

// A positive definite problem: G = [g0 g1 | 0.1 g0 + 0.05 g1], so that G J G^H >= 0, and a
// large g0(0), so that R > 0 and not far from well conditioned;
// Y of k columns; everything as the engine takes it (interleaved when complex).
struct problem {
    uint32_t n, p = 2, q = 1, k;
    bool cx;
    qt::sparse F;
    csr Fd;
    vec G, Y;
    dense R{0, 0};
};
problem make(uint32_t n, uint32_t k, bool cx, int form, uint64_t seed) {
    qt::source src(seed);
    problem P{n, 2, 1, k, cx, {}, {}, {}, {}, dense(0, 0)};
    P.F = qt::down_shift(n);
    if (form > 0) { // 1: the shift by two, as a CSR F; 2: a general F near the shift by one, its
                    // entries out of order and a column repeated
        P.F = qt::sparse{};
        P.F.n = n;
        P.F.counts.assign(n, 0);
        const uint32_t b = form == 1 ? 2 : 1;
        for (uint32_t j = b; j < n; ++j) { // add() takes 1-based columns
            if (form == 2 && j >= 3) P.F.add(j, static_cast<int32_t>(j - 2), 0.2 * src.value(), cx ? 0.2 * src.value() : 0.0);
            P.F.add(j, static_cast<int32_t>(j + 1 - b), form == 2 ? 0.9 + 0.1 * src.value() : 1.0,
                    form == 2 && cx ? 0.1 * src.value() : 0.0);
            if (form == 2 && j % 4 == 0) P.F.add(j, 1, 0.1 * src.value());
        }
    }
    P.Fd = to_csr(P.F, cx);
    const std::size_t per = cx ? 2 : 1;
    P.G.assign(std::size_t{n} * 3 * per, 0.0);
    for (std::size_t e = 0; e < std::size_t{n} * 2 * per; ++e) P.G[e] = 0.4 * src.value();
    P.G[0] = 3.0; // e_0 in g0 and e_1 in g1: R holds the Krylov matrices of F on them, regular
    P.G[(n + 1) * per] = 3.0;
    for (std::size_t e = 0; e < std::size_t{n} * per; ++e)
        P.G[2 * n * per + e] = 0.1 * P.G[e] + 0.05 * P.G[n * per + e];
    P.Y = src.values(std::size_t{n} * k * per);
    P.R = qt::reference_R(P.F, qt::generator(P.G, n, 3, cx), P.p, P.q);
    return P;
}

// the dense truth: l of each column, log det R, dl/dy and dl/dG = 2 S G J with
// S = sum_j F^Hj W F^j, W = mu (X X^H - max(k,1) R^-1)
struct truth {
    vec ll;
    double logdet;
    double kappa; // ||R||_1 ||R^-1||_1
    std::vector<cd> dY, dG;
};
truth dense_truth(const problem &P) {
    const uint32_t n = P.n, w = P.p + P.q, k = P.k;
    const double mu = P.cx ? 1.0 : 0.5;
    std::vector<lapack_complex_double> C(std::size_t{n} * n);
    for (std::size_t e = 0; e < C.size(); ++e) C[e] = P.R.a[e];
    EXPECT_EQ(LAPACKE_zpotrf(LAPACK_COL_MAJOR, 'L', static_cast<int>(n), C.data(), static_cast<int>(n)), 0);
    truth t;
    t.logdet = 0.0;
    for (uint32_t i = 0; i < n; ++i) t.logdet += 2.0 * std::log(std::real(C[i + std::size_t{i} * n]));
    std::vector<lapack_complex_double> X(std::size_t{n} * std::max(k, 1u));
    auto y = [&](uint32_t r, uint32_t c) {
        const std::size_t e = r + std::size_t{c} * n;
        return P.cx ? cd(P.Y[2 * e], P.Y[2 * e + 1]) : cd(P.Y[e], 0.0);
    };
    for (uint32_t c = 0; c < k; ++c)
        for (uint32_t r = 0; r < n; ++r) X[r + std::size_t{c} * n] = y(r, c);
    if (k > 0)
        LAPACKE_zpotrs(LAPACK_COL_MAJOR, 'L', static_cast<int>(n), static_cast<int>(k), C.data(),
                       static_cast<int>(n), X.data(), static_cast<int>(n));
    const double lp = n * std::log(P.cx ? M_PI : 2.0 * M_PI);
    for (uint32_t c = 0; c < k; ++c) {
        double quad = 0.0;
        for (uint32_t r = 0; r < n; ++r) quad += std::real(std::conj(y(r, c)) * X[r + std::size_t{c} * n]);
        t.ll.push_back(-mu * (quad + t.logdet + lp));
        for (uint32_t r = 0; r < n; ++r) t.dY.push_back(-2.0 * mu * X[r + std::size_t{c} * n]);
    }
    LAPACKE_zpotri(LAPACK_COL_MAJOR, 'L', static_cast<int>(n), C.data(), static_cast<int>(n));
    dense W(n, n);
    double norm = 0.0, inorm = 0.0;
    for (uint32_t b = 0; b < n; ++b) {
        double cs = 0.0, ics = 0.0;
        for (uint32_t a = 0; a < n; ++a) {
            cs += std::abs(P.R(a, b));
            ics += std::abs(a >= b ? cd(C[a + std::size_t{b} * n]) : cd(C[b + std::size_t{a} * n]));
        }
        norm = std::max(norm, cs);
        inorm = std::max(inorm, ics);
    }
    t.kappa = norm * inorm;
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b) {
            const cd inv = a >= b ? cd(C[a + std::size_t{b} * n]) : std::conj(cd(C[b + std::size_t{a} * n]));
            cd xx = 0.0;
            for (uint32_t c = 0; c < k; ++c) {
                xx += cd(X[a + std::size_t{c} * n]) * std::conj(cd(X[b + std::size_t{c} * n]));
            }
            W(a, b) = mu * (xx - double(std::max(k, 1u)) * inv);
        }
    // S = W + F^H S F, n terms
    const dense Fm = qt::to_dense(P.F);
    dense S = W, term = W;
    for (uint32_t j = 1; j < n; ++j) {
        dense next(n, n);
        for (uint32_t a = 0; a < n; ++a)
            for (uint32_t b = 0; b < n; ++b) {
                cd s = 0.0;
                for (uint32_t u = 0; u < n; ++u)
                    for (uint32_t v = 0; v < n; ++v)
                        if (Fm(u, a) != 0.0 && Fm(v, b) != 0.0) s += std::conj(Fm(u, a)) * term(u, v) * Fm(v, b);
                next(a, b) = s;
            }
        term = next;
        for (std::size_t e = 0; e < S.a.size(); ++e) S.a[e] += term.a[e];
    }
    const dense G = qt::generator(P.G, n, w, P.cx);
    for (uint32_t c = 0; c < w; ++c)
        for (uint32_t r = 0; r < n; ++r) {
            cd s = 0.0;
            for (uint32_t u = 0; u < n; ++u) s += S(r, u) * G(u, c);
            t.dG.push_back(2.0 * (c < P.p ? 1.0 : -1.0) * s);
        }
    return t;
}

struct run_result {
    int32_t code;
    vec ll, dG, dY;
    double logdet;
    quorvel_trust trust;
    quorvel_status status;
};
run_result run(const problem &P, bool gradient, uint32_t threads = 1) {
    const std::size_t per = P.cx ? 2 : 1, w = P.p + P.q;
    run_result r{};
    r.ll.assign(P.k, 0.0);
    r.dG.assign(std::size_t{P.n} * w * per, 0.0);
    r.dY.assign(std::size_t{P.n} * P.k * per, 0.0);
    const quorvel_generator G = {P.n, P.p, P.q, P.cx ? 1u : 0u, P.G.data(), P.n, 1, 0};
    quorvel_loglik_out out{};
    out.loglik = r.ll.data();
    out.logdet = &r.logdet;
    if (gradient) {
        out.dG = r.dG.data();
        out.dY = r.dY.data();
    }
    out.trust = &r.trust;
    out.status = &r.status;
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    r.code = quorvel_loglik(&P.Fd.op, &G, P.Y.data(), P.k, P.n, 0, &out, &o);
    return r;
}

double rel(const std::vector<cd> &want, const vec &got, bool cx) {
    double num = 0.0, den = 0.0;
    for (std::size_t e = 0; e < want.size(); ++e) {
        const cd g = cx ? cd(got[2 * e], got[2 * e + 1]) : cd(got[e], 0.0);
        num = std::max(num, std::abs(g - want[e]));
        den = std::max(den, std::abs(want[e]));
    }
    return num / den;
}

// Every F form, both kinds, k = 0, 1, 3, n with segments of several steps: value, log det,
// dl/dy and dl/dG against the dense formulas; the value-only path agrees; trust as promised.
TEST(Loglik, MatchesTheDenseFormulas) {
    for (bool cx : {false, true})
        for (int form : {0, 1, 2})
            for (uint32_t k : {0u, 1u, 3u}) {
                SCOPED_TRACE(testing::Message() << "complex " << cx << " form " << form << " k " << k);
                const problem P = make(17, k, cx, form, 40 + form + 7 * k + (cx ? 100 : 0));
                const truth t = dense_truth(P);
                const run_result g = run(P, true), v = run(P, false);
                ASSERT_EQ(g.code, QUORVEL_OK);
                ASSERT_EQ(v.code, QUORVEL_OK);
                // both sides carry errors of about kappa eps: the fixtures' kappa is 1e1..1e7
                const double tol = 100.0 * P.n * t.kappa * std::numeric_limits<double>::epsilon();
                EXPECT_NEAR(g.logdet, t.logdet, tol);
                EXPECT_NEAR(v.logdet, t.logdet, tol);
                for (uint32_t c = 0; c < k; ++c) {
                    EXPECT_NEAR(g.ll[c], t.ll[c], tol * std::fabs(t.ll[c]));
                    EXPECT_NEAR(v.ll[c], t.ll[c], tol * std::fabs(t.ll[c]));
                }
                EXPECT_LT(rel(t.dG, g.dG, cx), tol);
                if (k > 0) {
                    EXPECT_LT(rel(t.dY, g.dY, cx), tol);
                }
                EXPECT_LT(tol, 1e-3); // a fixture conditioned well enough to show a wrong term
                EXPECT_EQ(g.trust.growth, 1.0);
                EXPECT_EQ(g.trust.method, QUORVEL_METHOD_SCHUR);
                EXPECT_EQ(g.status.step, P.n);
            }
}

// The engine's sweep against the plain transcription, for every width the sweep compiles for
// (p + q = 2 and 4) and one it reads at run time (3, 5), F the shift (1, 2) and a general F,
// k = 0, 1, 2, n with several segments: the same value and pivots bit for bit (the forward
// step keeps the transcription's order), dl/dG and dl/dy to rounding (the adjoint's sums over
// rows run in partial sums).
TEST(Loglik, PlainTranscriptionAgrees) {
    struct widths {
        uint32_t p, q;
    };
    for (bool cx : {false, true})
        for (int form : {0, 1, 2})
            for (widths pq : {widths{1, 1}, widths{2, 2}, widths{2, 1}, widths{3, 2}})
                for (uint32_t k : {0u, 1u, 2u}) {
                    if (form == 1 && pq.p < 2) continue; // the shift by two on one column: singular
                    SCOPED_TRACE(testing::Message() << "complex " << cx << " form " << form << " p "
                                                    << pq.p << " q " << pq.q << " k " << k);
                    const uint32_t n = 41, w = pq.p + pq.q;
                    const std::size_t per = cx ? 2 : 1, col = std::size_t{n} * per;
                    problem P = make(n, k, cx, form, 300 + form + 11 * k + (cx ? 7 : 0));
                    qt::source src(500 + w + k);
                    vec G = src.values(col * w);
                    for (uint32_t c = 0; c < pq.p; ++c) { // positive columns, regular
                        for (std::size_t e = 0; e < col; ++e) G[c * col + e] *= 0.4;
                        G[c * col + c * per] = 3.0;
                    }
                    for (uint32_t j = 0; j < pq.q; ++j) // small mixtures of them
                        for (std::size_t e = 0; e < col; ++e)
                            G[(pq.p + j) * col + e] =
                                0.1 * G[(j % pq.p) * col + e] + 0.05 * G[((j + 1) % pq.p) * col + e];
                    P.G = G;
                    P.p = pq.p;
                    P.q = pq.q;
                    const run_result g = run(P, true);
                    ASSERT_EQ(g.code, QUORVEL_OK);
                    const uint32_t shift = form == 0 ? 1 : (form == 1 ? 2 : 0);
                    const quorvel::loglik::rows_of_F rows{P.Fd.rowptr.data(), P.Fd.col.data(), P.Fd.re.data(),
                                                          cx ? P.Fd.im.data() : nullptr, shift};
                    vec ll(k), dG(G.size()), dY(col * k), piv(n);
                    double logdet = 0.0;
                    const quorvel::loglik::slice_result r = quorvel::loglik_plain::gradient_slice(
                        rows, cx, G.data(), n, pq.p, pq.q, P.Y.data(), k, n, ll.data(), &logdet,
                        dG.data(), dY.data(), piv.data());
                    ASSERT_EQ(r.code, QUORVEL_OK);
                    EXPECT_TRUE(qt::same_bits(ll, g.ll));
                    EXPECT_TRUE(qt::same_bits(vec{logdet}, vec{g.logdet}));
                    double num = 0.0, den = 0.0;
                    for (std::size_t e = 0; e < dG.size(); ++e) {
                        num = std::max(num, std::fabs(dG[e] - g.dG[e]));
                        den = std::max(den, std::fabs(dG[e]));
                    }
                    for (std::size_t e = 0; e < dY.size(); ++e) {
                        num = std::max(num, std::fabs(dY[e] - g.dY[e]));
                        den = std::max(den, std::fabs(dY[e]));
                    }
                    EXPECT_GT(den, 0.0);
                    EXPECT_LT(num, 1e-12 * den);
                }
}

// Central differences of the value-only path along random directions of G and of y.
TEST(Loglik, AgreesWithCentralDifferences) {
    for (bool cx : {false, true}) {
        SCOPED_TRACE(cx ? "complex" : "real");
        problem P = make(23, 2, cx, 2, cx ? 7 : 8);
        const run_result g = run(P, true);
        ASSERT_EQ(g.code, QUORVEL_OK);
        qt::source src(99);
        for (int trial = 0; trial < 3; ++trial) {
            const vec EG = src.values(P.G.size()), EY = src.values(P.Y.size());
            double slope = 0.0; // Re <grad, E> = sum of re*re + im*im
            for (std::size_t e = 0; e < EG.size(); ++e) slope += g.dG[e] * EG[e];
            for (std::size_t e = 0; e < EY.size(); ++e) slope += g.dY[e] * EY[e];
            const double h = 1e-5;
            problem Pp = P, Pm = P;
            for (std::size_t e = 0; e < EG.size(); ++e) {
                Pp.G[e] += h * EG[e];
                Pm.G[e] -= h * EG[e];
            }
            for (std::size_t e = 0; e < EY.size(); ++e) {
                Pp.Y[e] += h * EY[e];
                Pm.Y[e] -= h * EY[e];
            }
            const run_result lp = run(Pp, false), lm = run(Pm, false);
            const double fd = ((lp.ll[0] + lp.ll[1]) - (lm.ll[0] + lm.ll[1])) / (2 * h);
            EXPECT_NEAR(fd, slope, 1e-6 * (1 + std::fabs(slope)));
        }
    }
}

// A negative pivot is a breakdown naming it; under QUORVEL_ERRORS_NAN every output is NaN.
// A batch gives each slice the bits of its own call, on any number of threads.
TEST(Loglik, BreakdownsAndBatches) {
    for (bool cx : {false, true}) {
        SCOPED_TRACE(cx ? "complex" : "real");
        const uint32_t n = 12, w = 3, k = 2, batch = 5;
        const std::size_t per = cx ? 2 : 1, gs = std::size_t{n} * w * per;
        problem P = make(n, k, cx, 0, 5);
        vec Gb, single_ll, single_dG;
        for (uint32_t s = 0; s < batch; ++s) {
            problem Q = make(n, k, cx, 0, 60 + s);
            if (s == 2) // the negative part dominates row 4: indefinite
                for (std::size_t e = 0; e < per; ++e) Q.G[(4 + 2 * n) * per + e] = 50.0;
            Gb.insert(Gb.end(), Q.G.begin(), Q.G.end());
        }
        vec ll(batch * k), dG(batch * gs), dY(batch * n * k * per);
        std::vector<quorvel_status> st(batch);
        std::vector<quorvel_trust> tr(batch);
        const quorvel_generator G = {n, 2, 1, cx ? 1u : 0u, Gb.data(), n, batch, n * w};
        quorvel_loglik_out out{};
        out.loglik = ll.data();
        out.dG = dG.data();
        out.dG_stride = n * w;
        out.dY = dY.data();
        out.dY_stride = n * k;
        out.status = st.data();
        out.trust = tr.data();
        quorvel_options o = QUORVEL_OPTIONS_INIT;
        o.errors = QUORVEL_ERRORS_NAN;
        o.threads = 4;
        EXPECT_EQ(quorvel_loglik(&P.Fd.op, &G, P.Y.data(), k, n, 0, &out, &o), QUORVEL_BREAKDOWN);
        EXPECT_EQ(st[2].code, QUORVEL_BREAKDOWN);
        EXPECT_EQ(st[2].step, 4u);
        EXPECT_EQ(st[2].detail, QUORVEL_DETAIL_INDEFINITE);
        for (std::size_t e = 0; e < gs; ++e) EXPECT_TRUE(std::isnan(dG[2 * gs + e]));
        EXPECT_TRUE(std::isnan(ll[2 * k]));
        for (uint32_t s = 0; s < batch; ++s) {
            if (s == 2) continue;
            problem Q = make(n, k, cx, 0, 60 + s);
            Q.Y = P.Y;
            const run_result r = run(Q, true);
            EXPECT_EQ(st[s].code, QUORVEL_OK);
            EXPECT_TRUE(qt::same_bits(r.dG, vec(dG.begin() + s * gs, dG.begin() + (s + 1) * gs)));
            EXPECT_TRUE(qt::same_bits(r.ll, vec(ll.begin() + s * k, ll.begin() + (s + 1) * k)));
        }
        // the value path names the same step
        problem Q = make(n, k, cx, 0, 62);
        for (std::size_t e = 0; e < per; ++e) Q.G[(4 + 2 * n) * per + e] = 50.0;
        const run_result v = run(Q, false);
        EXPECT_EQ(v.code, QUORVEL_BREAKDOWN);
        EXPECT_EQ(v.status.step, 4u);
        EXPECT_EQ(v.status.detail, QUORVEL_DETAIL_INDEFINITE);
    }
}

TEST(Loglik, RefusesOutputsItCannotFill) {
    problem P = make(6, 1, false, 0, 3);
    const quorvel_generator G = {6, 2, 1, 0, P.G.data(), 6, 1, 0};
    quorvel_status st{};
    quorvel_loglik_out out{};
    out.status = &st;
    EXPECT_EQ(quorvel_loglik(&P.Fd.op, &G, nullptr, 1, 6, 0, &out, nullptr), QUORVEL_INVALID);
    EXPECT_EQ(st.argument, 6);
    EXPECT_EQ(quorvel_loglik(&P.Fd.op, &G, P.Y.data(), 1, 5, 0, &out, nullptr), QUORVEL_INVALID);
    EXPECT_EQ(quorvel_loglik(&P.Fd.op, &G, P.Y.data(), 1, 6, 0, nullptr, nullptr), QUORVEL_INVALID);
}

// Toeplitz (K = 1) and block Toeplitz (K = 2): dl/dT against the block-diagonal sums of
// W = X X^H - k R^-1 over the first block row, dl/dy = -2 mu x.
TEST(Loglik, StructuredGradientsAreTheDiagonalSums) {
    for (bool cx : {false, true})
        for (uint32_t K : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "complex " << cx << " K " << K);
            const uint32_t N = 9, n = N * K, k = 2;
            const std::size_t per = cx ? 2 : 1;
            const double mu = cx ? 1.0 : 0.5;
            qt::source src(17 + K);
            // T_j = 0.6^j B_j, T_0 = 3 I + small Hermitian part
            std::vector<cd> T(std::size_t{K} * n);
            for (uint32_t j = 0; j < N; ++j)
                for (uint32_t a = 0; a < K; ++a)
                    for (uint32_t b = 0; b < K; ++b)
                        T[a + std::size_t{j * K + b} * K] =
                            std::pow(0.6, j) * cd(src.value(), cx ? src.value() : 0.0);
            const std::vector<cd> T0(T.begin(), T.begin() + K * K);
            for (uint32_t a = 0; a < K; ++a)
                for (uint32_t b = 0; b < K; ++b)
                    T[a + b * K] = 0.5 * (T0[a + b * K] + std::conj(T0[b + a * K])) + (a == b ? 3.0 : 0.0);
            dense R(n, n);
            for (uint32_t i = 0; i < N; ++i)
                for (uint32_t j = 0; j < N; ++j)
                    for (uint32_t a = 0; a < K; ++a)
                        for (uint32_t b = 0; b < K; ++b)
                            R(i * K + a, j * K + b) = j >= i ? T[a + std::size_t{(j - i) * K + b} * K]
                                                             : std::conj(T[b + std::size_t{(i - j) * K + a} * K]);
            vec Tflat, Y = src.values(std::size_t{n} * k * per);
            for (const cd &z : T) {
                Tflat.push_back(z.real());
                if (cx) Tflat.push_back(z.imag());
            }
            // dense: X = R^-1 Y, W = sum_c x x^H - k R^-1
            std::vector<lapack_complex_double> C(R.a.begin(), R.a.end()), X(std::size_t{n} * k);
            for (std::size_t e = 0; e < X.size(); ++e) X[e] = cx ? cd(Y[2 * e], Y[2 * e + 1]) : cd(Y[e], 0.0);
            ASSERT_EQ(LAPACKE_zposv(LAPACK_COL_MAJOR, 'L', static_cast<int>(n), static_cast<int>(k),
                                    C.data(), static_cast<int>(n), X.data(), static_cast<int>(n)), 0);
            LAPACKE_zpotri(LAPACK_COL_MAJOR, 'L', static_cast<int>(n), C.data(), static_cast<int>(n));
            auto W = [&](uint32_t a, uint32_t b) {
                const cd inv = a >= b ? cd(C[a + std::size_t{b} * n]) : std::conj(cd(C[b + std::size_t{a} * n]));
                cd xx = 0.0;
                for (uint32_t c = 0; c < k; ++c) xx += cd(X[a + c * n]) * std::conj(cd(X[b + c * n]));
                return xx - double(k) * inv;
            };
            std::vector<cd> want(std::size_t{K} * n);
            for (uint32_t j = 0; j < N; ++j)
                for (uint32_t a = 0; a < K; ++a)
                    for (uint32_t b = 0; b < K; ++b) {
                        cd s = 0.0;
                        for (uint32_t i = 0; i + j < N; ++i) s += W(i * K + a, (i + j) * K + b);
                        want[a + std::size_t{j * K + b} * K] = (j == 0 ? mu : 2.0 * mu) * s;
                    }
            vec ll(k), dT(Tflat.size()), dY(Y.size());
            double logdet = 0.0;
            quorvel_status st{};
            quorvel_structured_loglik_out out{ll.data(), &logdet, dT.data(), dY.data(), nullptr, &st};
            int32_t code;
            if (K == 1) { // c = conj of the first row
                vec c = Tflat;
                if (cx)
                    for (uint32_t j = 0; j < n; ++j) c[2 * j + 1] = -c[2 * j + 1];
                code = quorvel_toeplitz_loglik(c.data(), n, cx, 1, n, Y.data(), k, n, 0, &out, nullptr);
                if (cx)
                    for (uint32_t j = 0; j < n; ++j) dT[2 * j + 1] = -dT[2 * j + 1];
                if (cx) want[0] = cd(want[0].real(), 0.0);
            } else {
                code = quorvel_block_toeplitz_loglik(Tflat.data(), K, N, K, cx, 1, 0, Y.data(), k, n, 0,
                                                     &out, nullptr);
            }
            ASSERT_EQ(code, QUORVEL_OK);
            EXPECT_LT(rel(want, dT, cx), 1e-11);
            if (K == 1) { // the reverse-mode route gives the same to rounding
                vec c = Tflat, d2(dT.size());
                if (cx)
                    for (uint32_t j = 0; j < n; ++j) c[2 * j + 1] = -c[2 * j + 1];
                quorvel_structured_loglik_out o2{nullptr, nullptr, d2.data(), nullptr, nullptr, &st};
                quorvel_options schur = QUORVEL_OPTIONS_INIT;
                schur.method = QUORVEL_METHOD_SCHUR;
                ASSERT_EQ(quorvel_toeplitz_loglik(c.data(), n, cx, 1, n, Y.data(), k, n, 0, &o2, &schur),
                          QUORVEL_OK);
                if (cx)
                    for (uint32_t j = 0; j < n; ++j) d2[2 * j + 1] = -d2[2 * j + 1];
                EXPECT_LT(rel(want, d2, cx), 1e-11);
            }
            std::vector<cd> wy;
            for (std::size_t e = 0; e < X.size(); ++e) wy.push_back(-2.0 * mu * cd(X[e]));
            EXPECT_LT(rel(wy, dY, cx), 1e-12);
        }
}

// c_0 not real, or a T_0 that is not positive definite
TEST(Loglik, StructuredRefusals) {
    const double c[] = {1.0, 0.5, 0.2, 0.0, 0.1, 0.0};
    const double y[] = {1.0, 0.0, 2.0, 0.0, 3.0, 0.0};
    quorvel_status st{};
    quorvel_structured_loglik_out out{};
    out.status = &st;
    EXPECT_EQ(quorvel_toeplitz_loglik(c, 3, 1, 1, 3, y, 1, 3, 0, &out, nullptr), QUORVEL_INVALID);
    const double negative[] = {-1.0, 0.5, 0.2};
    EXPECT_EQ(quorvel_toeplitz_loglik(negative, 3, 0, 1, 3, y, 1, 3, 0, &out, nullptr),
              QUORVEL_BREAKDOWN);
    EXPECT_EQ(st.step, 0u);
}

} // namespace

namespace {

// The smallest orders and widths (n = 1..3, p + q = 1 and a wide generator), k = 0 and 2, real
// and complex, F the shift as a descriptor: the value agrees with the forward pass and the
// gradient with central differences of it.
TEST(Loglik, SmallestOrdersAndWidths) {
    for (bool cx : {false, true})
        for (uint32_t n : {1u, 2u, 3u})
            for (uint32_t p : {1u, 5u})
                for (uint32_t k : {0u, 2u}) {
                    SCOPED_TRACE(testing::Message() << cx << " n " << n << " p " << p << " k " << k);
                    const uint32_t q = p > 1 ? 1 : 0, w = p + q;
                    const std::size_t per = cx ? 2 : 1;
                    qt::source src(n * 10 + p + k);
                    vec G = src.values(std::size_t{n} * w * per), Y = src.values(std::size_t{n} * k * per);
                    G[0] = 4.0;
                    for (std::size_t e = 0; e < std::size_t{n} * per; ++e)
                        if (q > 0) G[std::size_t{n} * p * per + e] *= 0.1;
                    const quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, 1, nullptr, nullptr, nullptr, nullptr};
                    auto value = [&](const vec &g, const vec &y) {
                        const quorvel_generator Gd = {n, p, q, cx ? 1u : 0u, g.data(), n, 1, 0};
                        vec ll(k);
                        double logdet = 0.0;
                        quorvel_loglik_out out{};
                        out.loglik = ll.data();
                        out.logdet = &logdet;
                        EXPECT_EQ(quorvel_loglik(&F, &Gd, y.data(), k, n, 0, &out, nullptr), QUORVEL_OK);
                        double sum = k == 0 ? -(cx ? 1.0 : 0.5) * logdet : 0.0;
                        for (double v : ll) sum += v;
                        return sum;
                    };
                    const quorvel_generator Gd = {n, p, q, cx ? 1u : 0u, G.data(), n, 1, 0};
                    vec dG(G.size()), dY(Y.size());
                    quorvel_loglik_out out{};
                    out.dG = dG.data();
                    out.dY = dY.data();
                    quorvel_status st{};
                    out.status = &st;
                    ASSERT_EQ(quorvel_loglik(&F, &Gd, Y.data(), k, n, 0, &out, nullptr), QUORVEL_OK);
                    const double h = 1e-6;
                    for (std::size_t e = 0; e < G.size(); ++e) {
                        vec gp = G, gm = G;
                        gp[e] += h;
                        gm[e] -= h;
                        EXPECT_NEAR((value(gp, Y) - value(gm, Y)) / (2 * h), dG[e], 1e-6 * (1 + std::fabs(dG[e])));
                    }
                    for (std::size_t e = 0; e < Y.size(); ++e) {
                        vec yp = Y, ym = Y;
                        yp[e] += h;
                        ym[e] -= h;
                        EXPECT_NEAR((value(G, yp) - value(G, ym)) / (2 * h), dY[e], 1e-6 * (1 + std::fabs(dY[e])));
                    }
                }
}

} // namespace

// Above the crossover, AUTO takes v = R^-1 e_1 and log det R from the superfast steps (trust
// method SUPERFAST); PIVOTED keeps the Levinson route.  Both are backward stable on these
// well-conditioned R (KMS 0.9 with a phase, Matern 3/2 with a nugget), so value, log det, dl/dc
// and dl/dy agree to about n eps: 1e-11 relative (seen: 5e-14 or less on this machine), far
// below any fault (a wrong v gives O(1)).  SUPERFAST forces the route below the crossover; an indefinite R falls back to
// the Levinson route, which reports its breakdown step.
TEST(Loglik, ToeplitzSuperfastRouteMatchesLevinson) {
    struct row {
        uint32_t n, cx, method;
        int kind; // 0 KMS 0.9 (complex: phase 0.3 per lag), 1 Matern 3/2 + 0.01, 2 indefinite
    };
    const row rows[] = {{4096, 0, QUORVEL_METHOD_AUTO, 0},      {4096, 1, QUORVEL_METHOD_AUTO, 0},
                        {6007, 0, QUORVEL_METHOD_AUTO, 1},      {5000, 1, QUORVEL_METHOD_AUTO, 1},
                        {700, 0, QUORVEL_METHOD_SUPERFAST, 0},  {513, 1, QUORVEL_METHOD_SUPERFAST, 1},
                        {4500, 0, QUORVEL_METHOD_AUTO, 2}};
    qt::source src(91);
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " complex " << r.cx << " kind " << r.kind);
        const uint32_t n = r.n, k = 2;
        const std::size_t per = r.cx ? 2 : 1;
        vec c(n * per), Y = src.values(std::size_t{n} * k * per);
        for (uint32_t j = 0; j < n; ++j) {
            const double t = std::sqrt(3.0) * j / 10.0;
            double a = r.kind == 1 ? (1.0 + t) * std::exp(-t) + (j == 0 ? 0.01 : 0.0)
                                   : std::pow(0.9, j);
            if (r.kind == 2) a = j == 0 ? 1.0 : (j == 1 ? 0.9 : 0.0) + (j == 2 ? -0.9 : 0.0);
            if (r.cx) {
                c[2 * j] = a * std::cos(0.3 * j);
                c[2 * j + 1] = a * std::sin(0.3 * j);
            } else {
                c[j] = a;
            }
        }
        struct result {
            vec ll = vec(2), dc, dY;
            double logdet = 0.0;
            quorvel_trust trust{};
            quorvel_status st{};
            int32_t code = 0;
        } got, ref;
        for (result *x : {&got, &ref}) {
            x->dc.resize(c.size());
            x->dY.resize(Y.size());
            quorvel_structured_loglik_out out{x->ll.data(), &x->logdet, x->dc.data(), x->dY.data(),
                                              &x->trust, &x->st};
            quorvel_options o = QUORVEL_OPTIONS_INIT;
            o.method = x == &got ? r.method : QUORVEL_METHOD_PIVOTED;
            x->code = quorvel_toeplitz_loglik(c.data(), n, r.cx, 1, n, Y.data(), k, n, 0, &out, &o);
        }
        if (r.kind == 2) {
            EXPECT_EQ(got.code, QUORVEL_BREAKDOWN);
            EXPECT_EQ(got.st.step, ref.st.step);
            EXPECT_EQ(got.trust.method, uint32_t{QUORVEL_METHOD_AUTO});
            continue;
        }
        ASSERT_EQ(got.code, QUORVEL_OK);
        ASSERT_EQ(ref.code, QUORVEL_OK);
        EXPECT_EQ(got.trust.method, uint32_t{QUORVEL_METHOD_SUPERFAST});
        EXPECT_EQ(got.trust.flags, 0u);
        EXPECT_EQ(ref.trust.method, uint32_t{QUORVEL_METHOD_AUTO});
        const auto as_cd = [&](const vec &v) {
            std::vector<cd> z(v.size() / per);
            for (std::size_t e = 0; e < z.size(); ++e) z[e] = r.cx ? cd(v[2 * e], v[2 * e + 1]) : cd(v[e], 0.0);
            return z;
        };
        EXPECT_LT(std::fabs(got.logdet - ref.logdet), 1e-11 * std::fabs(ref.logdet));
        for (uint32_t q = 0; q < k; ++q)
            EXPECT_LT(std::fabs(got.ll[q] - ref.ll[q]), 1e-11 * std::fabs(ref.ll[q]));
        EXPECT_LT(rel(as_cd(ref.dc), got.dc, r.cx), 1e-11);
        EXPECT_LT(rel(as_cd(ref.dY), got.dY, r.cx), 1e-11);
    }
}
