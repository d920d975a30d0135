// The engine against its peers on the same matrices, in one process, the peers interleaved over the
// repetitions: the Toeplitz Schur routine MB02CD (SLICOT), forming the matrix and factoring it with
// LAPACK through OpenBLAS at one thread and at all threads, the plain transcription of the engine,
// and the floor: the time to write the n*n doubles of the factor (2*n*n for complex).
//
//   peers [reps]          the comparison table
//   peers --growth        time against n, 1000..16000, p + q = 2, and the fitted exponent
//   peers --memory n      peak resident memory of one call against the bytes of L + G
//   peers --one-core      the engine on the caller's thread against MB02CD, n = 250 ... 8000
//   peers --threads       the engine on teams of threads, wall and processor time; --sizes,
//                         --teams and --kinds pick its rows, --blocks b,... block Toeplitz
//                         matrices with F the shift by b rows, --band F banded in three diagonals
//   ... --before lib      also another build of libquorvel, loaded beside this one
#include "problems.hpp"
#include "toeplitz_peer.hpp"
#include "quorvel.h"
#include "reference.hpp"
#include "scaling.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

#include <unistd.h>

#include <emmintrin.h>

extern "C" {
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, std::size_t);
void zpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info, std::size_t);
void dsytrf_(const char *uplo, const int *n, double *a, const int *lda, int *ipiv, double *work,
             const int *lwork, int *info, std::size_t);
void dsytrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, std::size_t);
void dsyrk_(const char *uplo, const char *trans, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *beta, double *c, const int *ldc,
            std::size_t, std::size_t);
void zherk_(const char *uplo, const char *trans, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *beta, double *c, const int *ldc,
            std::size_t, std::size_t);
char *openblas_get_corename(void);
char *openblas_get_config(void);
}

namespace {

using bench::problem;
using bench::vec;
using clock_type = std::chrono::steady_clock;

const int all_threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// --------------------------------------------------------------------------------------------
// The matrix itself, lower triangle, column-major (complex: interleaved)
// --------------------------------------------------------------------------------------------

double entry(const problem &P, std::size_t i, std::size_t j) { // real, i >= j
    if (P.K == 2) return P.first_column[(i - 2 * (j / 2)) + (j % 2) * P.n];
    return P.t_re[i - j];
}

void form_lower(const problem &P, double *A) {
    const std::size_t n = P.n;
    if (!P.complex) {
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = j; i < n; ++i) A[i + j * n] = entry(P, i, j);
    } else {
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = j; i < n; ++i) {
                A[2 * (i + j * n)] = P.t_re[i - j];
                A[2 * (i + j * n) + 1] = P.t_im[i - j];
            }
    }
}

// ||A||_1 of the Hermitian matrix from its lower triangle
double norm1_hermitian(const problem &P, const double *A) {
    const std::size_t n = P.n, w = P.complex ? 2 : 1;
    vec col(n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j; i < n; ++i) {
            const double a = w == 1 ? std::fabs(A[i + j * n])
                                    : std::hypot(A[2 * (i + j * n)], A[2 * (i + j * n) + 1]);
            col[j] += a;
            if (i != j) col[i] += a;
        }
    return *std::max_element(col.begin(), col.end());
}

// ||L diag(d) L^H - R||_1 / (n ||R||_1 eps); L interleaved when complex, R the formed lower triangle
double scaled_residual(const problem &P, const double *L, const double *d, const vec &R) {
    const int n = static_cast<int>(P.n);
    const std::size_t w = P.complex ? 2 : 1;
    vec E(R);
    bool negated = false; // E = -R + (the columns of the signs done so far)
    for (double sign : {1.0, -1.0}) {
        vec part;
        int k = 0;
        for (int j = 0; j < n; ++j)
            if (d[j] == sign) {
                part.insert(part.end(), L + w * j * std::size_t(n), L + w * (j + 1) * std::size_t(n));
                ++k;
            }
        if (k == 0) continue;
        const double beta = negated ? 1.0 : -1.0;
        negated = true;
        if (!P.complex)
            dsyrk_("L", "N", &n, &k, &sign, part.data(), &n, &beta, E.data(), &n, 1, 1);
        else
            zherk_("L", "N", &n, &k, &sign, part.data(), &n, &beta, E.data(), &n, 1, 1);
    }
    return norm1_hermitian(P, E.data()) / (n * norm1_hermitian(P, R.data()) * DBL_EPSILON);
}

// max |L1(:,j) s_j - L2(:,j)| / max |L2|, with s_j the sign (phase) that aligns L1(j,j) with L2(j,j)
double agreement(const problem &P, const double *L1, const double *L2) {
    const std::size_t n = P.n;
    double diff = 0.0, big = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        if (!P.complex) {
            const double s = (L1[j + j * n] < 0) == (L2[j + j * n] < 0) ? 1.0 : -1.0;
            for (std::size_t i = j; i < n; ++i) {
                diff = std::max(diff, std::fabs(s * L1[i + j * n] - L2[i + j * n]));
                big = std::max(big, std::fabs(L2[i + j * n]));
            }
        } else {
            const bench::cplx a(L1[2 * (j + j * n)], L1[2 * (j + j * n) + 1]);
            const bench::cplx b(L2[2 * (j + j * n)], L2[2 * (j + j * n) + 1]);
            const bench::cplx s = (b / std::abs(b)) / (a / std::abs(a));
            for (std::size_t i = j; i < n; ++i) {
                const bench::cplx x(L1[2 * (i + j * n)], L1[2 * (i + j * n) + 1]);
                const bench::cplx y(L2[2 * (i + j * n)], L2[2 * (i + j * n) + 1]);
                diff = std::max(diff, std::abs(s * x - y));
                big = std::max(big, std::abs(y));
            }
        }
    }
    return diff / big;
}

// --------------------------------------------------------------------------------------------
// The contestants
// --------------------------------------------------------------------------------------------

struct engine_run {
    vec G, L, Li, d;
};

// one call on a fresh copy of the generator, on the threads the engine chooses; the copy is not
// timed
std::int32_t call_engine(const problem &P, engine_run &E, bool plain_engine, double *seconds) {
    const auto &F = P.F;
    std::memcpy(E.G.data(), P.G.data(), P.G.size() * sizeof(double));
    const auto t0 = clock_type::now();
    std::int32_t code;
    if (plain_engine)
        code = !P.complex
                   ? quorvel::reference::real_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(),
                                                     E.G.data(), P.p, P.q, P.n, P.n, E.L.data(),
                                                     E.d.data())
                   : quorvel::reference::complex_ldl_gs(F.counts.data(), F.cols.data(),
                                                        F.re.data(), F.im.data(), E.G.data(), P.p,
                                                        P.q, P.n, P.n, E.L.data(), E.Li.data(),
                                                        E.d.data());
    else
        code = !P.complex
                   ? quorvel_real_ldl_gs_threads(F.counts.data(), F.cols.data(), F.re.data(),
                                                 E.G.data(), P.p, P.q, P.n, P.n, E.L.data(),
                                                 E.d.data(), 0)
                   : quorvel_complex_ldl_gs_threads(F.counts.data(), F.cols.data(), F.re.data(),
                                                    F.im.data(), E.G.data(), P.p, P.q, P.n, P.n,
                                                    E.L.data(), E.Li.data(), E.d.data(), 0);
    if (seconds) *seconds = bench::seconds_since(t0);
    return code;
}

// the same on the caller's thread alone: the drivers themselves
std::int32_t call_engine_alone(const problem &P, engine_run &E, double *seconds) {
    const auto &F = P.F;
    std::memcpy(E.G.data(), P.G.data(), P.G.size() * sizeof(double));
    const auto t0 = clock_type::now();
    const std::int32_t code =
        !P.complex ? real_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), E.G.data(), P.p,
                                 P.q, P.n, P.n, E.L.data(), E.d.data())
                   : complex_ldl_gs(F.counts.data(), F.cols.data(), F.re.data(), F.im.data(),
                                    E.G.data(), P.p, P.q, P.n, P.n, E.L.data(), E.Li.data(),
                                    E.d.data());
    if (seconds) *seconds = bench::seconds_since(t0);
    return code;
}

engine_run make_run(const problem &P) {
    const std::size_t nn = std::size_t(P.n) * P.n;
    engine_run E{vec(P.G.size()), vec(nn, 0.0), vec(P.complex ? nn : 1, 0.0), vec(P.n)};
    return E;
}

// the floor: one write of the factor's doubles, the better of memset and streaming stores
double floor_time(double *buf, std::size_t len) {
    auto t0 = clock_type::now();
    std::memset(buf, 0, len * sizeof(double));
    const double a = bench::seconds_since(t0);
    t0 = clock_type::now();
    const __m128d one = _mm_set1_pd(1.0);
    for (std::size_t k = 0; k + 1 < len; k += 2) _mm_stream_pd(buf + k, one);
    _mm_sfence();
    const double b = bench::seconds_since(t0);
    return std::min(a, b);
}

// what a producer of one column at a time can reach: each column of n doubles streamed on its own
double column_floor_time(double *buf, std::size_t n, std::size_t columns) {
    const auto t0 = clock_type::now();
    const __m128d one = _mm_set1_pd(1.0);
    for (std::size_t j = 0; j < columns; ++j) {
        double *col = buf + j * n;
        std::size_t k = (reinterpret_cast<std::uintptr_t>(col) & 15) ? 1 : 0;
        if (k) col[0] = 1.0;
        for (; k + 1 < n; k += 2) _mm_stream_pd(col + k, one);
        if (k < n) col[k] = 1.0;
    }
    _mm_sfence();
    return bench::seconds_since(t0);
}

struct contestant {
    std::string name;
    std::function<double()> time; // one timed run, in seconds
    std::vector<double> samples;
    std::string accuracy;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// --------------------------------------------------------------------------------------------
// One comparison: every contestant `reps` times, interleaved
// --------------------------------------------------------------------------------------------

struct summary {
    double engine = 0, plain = 0, mb02cd = 0, dense1 = 0, denseN = 0, floor = 0, column_floor = 0;
};

summary compare(const problem &P, int reps) {
    const std::size_t n = P.n, nn = n * n, w = P.complex ? 2 : 1;
    const int ni = static_cast<int>(n);
    std::printf("\n%s, n = %zu, p = %u, q = %u\n", P.name.c_str(), n, P.p, P.q);

    engine_run fast = make_run(P), single = make_run(P), slow = make_run(P);
    vec dense(w * nn, 0.0), dense_work(w * nn, 0.0), floor_buf(w * nn, 0.0);
    std::vector<int> ipiv(n);
    vec sy_work;
    form_lower(P, dense.data());

    const bool toeplitz_peer = !P.complex && P.K > 0 && P.name.rfind("SPD", 0) == 0;
    std::unique_ptr<bench::toeplitz_peer> mb;
    if (toeplitz_peer) mb = std::make_unique<bench::toeplitz_peer>(P);
    int info = 0;

    std::vector<contestant> all;
    all.push_back({"engine", [&] {
                       double t = 0;
                       const std::int32_t code = call_engine(P, fast, false, &t);
                       if (code != 0) std::printf("  engine: code %d\n", code);
                       return t;
                   }, {}, ""});
    all.push_back({"engine, 1 thread", [&] {
                       double t = 0;
                       const std::int32_t code = call_engine_alone(P, single, &t);
                       if (code != 0) std::printf("  engine, 1 thread: code %d\n", code);
                       return t;
                   }, {}, ""});
    all.push_back({"plain engine", [&] {
                       double t = 0;
                       const std::int32_t code = call_engine(P, slow, true, &t);
                       if (code != 0) std::printf("  plain engine: code %d\n", code);
                       return t;
                   }, {}, ""});
    if (toeplitz_peer)
        all.push_back({"MB02CD (JOB=O, TYPET=C)", [&] { return mb->run(); }, {}, ""});
    const bool pd = P.name.find("indefinite") == std::string::npos;
    const char *lapack = P.complex ? "zpotrf" : pd ? "dpotrf" : "dsytrf";
    for (int threads : {1, all_threads}) {
        all.push_back({std::string("form + ") + lapack + ", " + std::to_string(threads) +
                           (threads == 1 ? " thread" : " threads"),
                       [&, threads] {
                           openblas_set_num_threads(threads);
                           auto t0 = clock_type::now();
                           form_lower(P, dense_work.data());
                           if (P.complex)
                               zpotrf_("L", &ni, dense_work.data(), &ni, &info, 1);
                           else if (pd)
                               dpotrf_("L", &ni, dense_work.data(), &ni, &info, 1);
                           else {
                               if (sy_work.empty()) {
                                   double q = 0;
                                   const int query = -1;
                                   dsytrf_("L", &ni, dense_work.data(), &ni, ipiv.data(), &q,
                                           &query, &info, 1);
                                   sy_work.assign(static_cast<std::size_t>(q) + 1, 0.0);
                               }
                               const int lw = static_cast<int>(sy_work.size());
                               dsytrf_("L", &ni, dense_work.data(), &ni, ipiv.data(),
                                       sy_work.data(), &lw, &info, 1);
                           }
                           const double t = bench::seconds_since(t0);
                           if (info != 0) std::printf("  %s: info %d\n", lapack, info);
                           // OpenBLAS's threads spin for a while after a call before they sleep;
                           // the next contestant should start on a quiet machine
                           if (threads > 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                           return t;
                       }, {}, ""});
    }
    all.push_back({std::string("floor: write ") + (P.complex ? "2*" : "") + "n*n doubles",
                   [&] { return floor_time(floor_buf.data(), floor_buf.size()); }, {}, ""});
    all.push_back({"  the same, column by column",
                   [&] { return column_floor_time(floor_buf.data(), n, w * n); }, {}, ""});

    for (int r = 0; r < reps; ++r)
        for (auto &c : all) c.samples.push_back(c.time());

    // accuracy, after the timing
    vec Lfast(w * nn), Lslow(w * nn);
    for (std::size_t k = 0; k < nn; ++k) {
        if (!P.complex) {
            Lfast[k] = fast.L[k];
            Lslow[k] = slow.L[k];
        } else {
            Lfast[2 * k] = fast.L[k];
            Lfast[2 * k + 1] = fast.Li[k];
            Lslow[2 * k] = slow.L[k];
            Lslow[2 * k + 1] = slow.Li[k];
        }
    }
    openblas_set_num_threads(all_threads);
    const bool same = std::memcmp(Lfast.data(), Lslow.data(), w * nn * sizeof(double)) == 0 &&
                      fast.d == slow.d;
    char buf[200];
    std::snprintf(buf, sizeof buf, "residual %.2f, %d negative steps", scaled_residual(P, Lfast.data(), fast.d.data(), dense),
                  static_cast<int>(std::count(fast.d.begin(), fast.d.end(), -1.0)));
    all[0].accuracy = buf;
    const bool same1 = std::memcmp(single.L.data(), fast.L.data(), nn * sizeof(double)) == 0 &&
                       (!P.complex || std::memcmp(single.Li.data(), fast.Li.data(), nn * sizeof(double)) == 0) &&
                       single.d == fast.d;
    all[1].accuracy = same1 ? "same bits as the engine" : "BITS DIFFER from the engine";
    all[2].accuracy = same ? "same bits as the engine" : "BITS DIFFER from the engine";
    std::size_t next = 3;
    vec ones(n, 1.0);
    if (toeplitz_peer) {
        std::snprintf(buf, sizeof buf, "residual %.2f, vs engine %.1e",
                      scaled_residual(P, mb->factor().data(), ones.data(), dense),
                      agreement(P, Lfast.data(), mb->factor().data()));
        all[next++].accuracy = buf;
    }
    // the dense factor of the last run (all threads)
    if (pd) {
        for (std::size_t j = 0; j < n; ++j) // zero the strict upper triangle LAPACK leaves alone
            for (std::size_t i = 0; i < j; ++i)
                for (std::size_t c = 0; c < w; ++c) dense_work[w * (i + j * n) + c] = 0.0;
        std::snprintf(buf, sizeof buf, "residual %.2f, vs engine %.1e",
                      scaled_residual(P, dense_work.data(), ones.data(), dense),
                      agreement(P, Lfast.data(), dense_work.data()));
    } else { // solve R x = b with the LDL^T factor: ||R x - b|| / (n ||R|| ||x|| eps), inf-norms
        vec b(n), x;
        for (std::size_t i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
        x = b;
        const int one = 1;
        dsytrs_("L", &ni, &one, dense_work.data(), &ni, ipiv.data(), x.data(), &ni, &info, 1);
        double res = 0, xn = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double s = -b[i];
            for (std::size_t j = 0; j < n; ++j) s += (i >= j ? entry(P, i, j) : entry(P, j, i)) * x[j];
            res = std::max(res, std::fabs(s));
            xn = std::max(xn, std::fabs(x[i]));
        }
        std::snprintf(buf, sizeof buf, "solve residual %.2f",
                      res / (n * norm1_hermitian(P, dense.data()) * xn * DBL_EPSILON));
    }
    all[next].accuracy = buf;
    all[next + 1].accuracy = "(same factor)";
    all[next + 2].accuracy = "memset or streamed stores, the faster";
    all[next + 3].accuracy = "streamed stores, one column at a time";

    const double engine_min = *std::min_element(all[0].samples.begin(), all[0].samples.end());
    std::printf("  %-32s %10s %10s %12s  %s\n", "", "min [ms]", "median", "time/engine",
                "accuracy");
    summary s;
    for (const auto &c : all) {
        const double mn = *std::min_element(c.samples.begin(), c.samples.end());
        std::printf("  %-32s %10.2f %10.2f %12.2f  %s\n", c.name.c_str(), 1e3 * mn,
                    1e3 * median(c.samples), mn / engine_min, c.accuracy.c_str());
        if (c.name == "engine") s.engine = mn;
        else if (c.name.rfind("engine,", 0) == 0) continue; // shown, not summed up
        else if (c.name == "plain engine") s.plain = mn;
        else if (c.name.rfind("MB02CD", 0) == 0) s.mb02cd = mn;
        else if (c.name.find(", 1 thread") != std::string::npos) s.dense1 = mn;
        else if (c.name.rfind("form", 0) == 0) s.denseN = mn;
        else if (c.name.rfind("floor", 0) == 0) s.floor = mn;
        else s.column_floor = mn;
    }
    return s;
}

void targets(int reps) {
    std::printf("\nTargets (minimum times)\n");
    summary real[2];
    int k = 0;
    for (std::uint32_t n : {4000u, 8000u}) {
        real[k] = compare(bench::spd_toeplitz(n), reps);
        const summary &s = real[k++];
        std::printf("  -> n = %u: engine/MB02CD %.3f (<= 0.5), engine/floor %.2f (<= 1.5; %.2f "
                    "against the column-by-column floor), dpotrf(%d threads)/engine %.1f (>= %d)\n",
                    n, s.engine / s.mb02cd, s.engine / s.floor, s.engine / s.column_floor,
                    all_threads, s.denseN / s.engine, n == 4000 ? 10 : 20);
    }
    const summary c = compare(bench::hermitian_toeplitz(4000), reps);
    std::printf("  -> complex n = 4000: zpotrf(%d threads)/engine %.1f (>= 8), complex/real engine "
                "%.2f (<= 2.5), complex engine/floor %.2f\n",
                all_threads, c.denseN / c.engine, c.engine / real[0].engine, c.engine / c.floor);
    compare(bench::indefinite_toeplitz(4000), reps);
    compare(bench::block_toeplitz(4000), reps);
}

// --------------------------------------------------------------------------------------------
// Growth and memory
// --------------------------------------------------------------------------------------------

void growth() {
    std::printf("\nGrowth: SPD Toeplitz, p + q = 2, minimum of 5 runs\n");
    std::printf("  %8s %12s %12s %12s %12s\n", "n", "engine [ms]", "1 thread", "plain [ms]",
                "floor [ms]");
    std::vector<double> ln, le, l1, lp, lf;
    for (std::uint32_t n : {1000u, 2000u, 4000u, 8000u, 11314u, 16000u}) {
        const problem P = bench::spd_toeplitz(n);
        engine_run E = make_run(P);
        vec buf(std::size_t(n) * n, 0.0);
        double te = 1e30, t1 = 1e30, tp = 1e30, tf = 1e30;
        for (int r = 0; r < 5; ++r) {
            double t = 0;
            call_engine(P, E, false, &t);
            te = std::min(te, t);
            call_engine_alone(P, E, &t);
            t1 = std::min(t1, t);
            call_engine(P, E, true, &t);
            tp = std::min(tp, t);
            tf = std::min(tf, floor_time(buf.data(), buf.size()));
        }
        std::printf("  %8u %12.2f %12.2f %12.2f %12.2f\n", n, 1e3 * te, 1e3 * t1, 1e3 * tp, 1e3 * tf);
        ln.push_back(std::log(double(n)));
        le.push_back(std::log(te));
        l1.push_back(std::log(t1));
        lp.push_back(std::log(tp));
        lf.push_back(std::log(tf));
    }
    // least squares in log-log over the points from `from` on
    auto slope = [&](const std::vector<double> &y, std::size_t from) {
        const std::size_t m = ln.size() - from;
        const double mx = std::accumulate(ln.begin() + from, ln.end(), 0.0) / m;
        const double my = std::accumulate(y.begin() + from, y.end(), 0.0) / m;
        double sxy = 0, sxx = 0;
        for (std::size_t k = from; k < ln.size(); ++k) {
            sxy += (ln[k] - mx) * (y[k] - my);
            sxx += (ln[k] - mx) * (ln[k] - mx);
        }
        return sxy / sxx;
    };
    std::printf("  fitted exponent, n = 1000..16000: engine %.2f, 1 thread %.2f, plain %.2f, "
                "floor %.2f\n", slope(le, 0), slope(l1, 0), slope(lp, 0), slope(lf, 0));
    std::printf("  fitted exponent, n = 4000..16000 (L far larger than the caches): engine %.2f, "
                "1 thread %.2f, plain %.2f, floor %.2f\n",
                slope(le, 2), slope(l1, 2), slope(lp, 2), slope(lf, 2));
}

long status_kb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

void memory(std::uint32_t n) {
    const problem P = bench::spd_toeplitz(n);
    const long before = status_kb("VmRSS:");
    engine_run E = make_run(P); // G, L and d, every page touched
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the high-water mark
    const long resident = status_kb("VmRSS:");
    call_engine(P, E, false, nullptr);
    const long peak = status_kb("VmHWM:");
    const double lg = (double(n) * n + double(n) * (P.p + P.q)) * 8 / 1024;
    std::printf("\nMemory of one call, SPD Toeplitz n = %u, p + q = 2\n", n);
    std::printf("  L + G = %.0f KiB; resident before the call %ld KiB (%ld KiB above the process "
                "start); peak during the call %ld KiB: %ld KiB beyond what was resident (scratch "
                "of n doubles = %.0f KiB)\n",
                lg, resident, resident - before, peak, peak - resident, n * 8.0 / 1024);
}

} // namespace

// The one-core table times contestants on one thread each, and OpenBLAS's idle threads, started
// with the library, spin beside them for a while after every call: measured here, 15 threads of
// processor time during the engine's 0.1 ms calls at n = 500, and MB02CD 1.5 x slower than in a
// process without them.  Only the environment at the library's start keeps them from being made,
// so --one-core starts the program again with OPENBLAS_NUM_THREADS=1 if it is not set so.
namespace {
void one_openblas_thread_for_one_core(int argc, char **argv) {
    bool one_core = false;
    for (int a = 1; a < argc; ++a) one_core = one_core || std::strcmp(argv[a], "--one-core") == 0;
    const char *set = std::getenv("OPENBLAS_NUM_THREADS");
    if (!one_core || (set != nullptr && std::strcmp(set, "1") == 0)) return;
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("peers: starting again with OPENBLAS_NUM_THREADS=1"); // goes on as it is
}
} // namespace

// a comma-separated list of numbers
std::vector<std::uint32_t> numbers(const char *list) {
    std::vector<std::uint32_t> out;
    for (const char *c = list; *c != '\0';) {
        char *end = nullptr;
        const unsigned long value = std::strtoul(c, &end, 10);
        if (end == c) break;
        out.push_back(static_cast<std::uint32_t>(value));
        c = *end == ',' ? end + 1 : end;
    }
    return out;
}

// peers [reps] [--growth | --memory n | --one-core | --threads] [--before libquorvel.so]
//   --threads takes [--blocks b,..] [--sizes n,..] [--teams t,..] [--kinds real|complex] [--band]:
//   block 1 is the scalar Toeplitz case; the teams should start with 1; --band: F banded in three
//   diagonals in place of the shift
int main(int argc, char **argv) {
    one_openblas_thread_for_one_core(argc, argv);
    std::printf("OpenBLAS: core %s; config %s; %d threads available\n", openblas_get_corename(),
                openblas_get_config(), all_threads);
    const char *cor = std::getenv("OPENBLAS_CORETYPE"), *l2 = std::getenv("OPENBLAS_L2_SIZE");
    std::printf("OPENBLAS_CORETYPE %s, OPENBLAS_L2_SIZE %s\n", cor ? cor : "unset", l2 ? l2 : "unset");
    std::string mode, before;
    int reps = 5;
    std::uint32_t memory_n = 8000;
    bench::threaded_rows rows;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--before" && a + 1 < argc) before = argv[++a];
        else if (arg == "--blocks" && a + 1 < argc) rows.blocks = numbers(argv[++a]);
        else if (arg == "--sizes" && a + 1 < argc) rows.sizes = numbers(argv[++a]);
        else if (arg == "--band") rows.banded = true;
        else if (arg == "--teams" && a + 1 < argc) {
            rows.teams.clear();
            for (std::uint32_t t : numbers(argv[++a])) rows.teams.push_back(t);
        } else if (arg == "--kinds" && a + 1 < argc) {
            const std::string kind = argv[++a];
            rows.kinds.clear();
            if (kind != "complex") rows.kinds.push_back(false);
            if (kind != "real") rows.kinds.push_back(true);
        } else if (arg == "--memory" && a + 1 < argc) {
            mode = arg;
            memory_n = static_cast<std::uint32_t>(std::atoi(argv[++a]));
        } else if (arg.rfind("--", 0) == 0) mode = arg;
        else reps = std::atoi(argv[a]);
    }
    std::vector<bench::engine> engines;
    if (!before.empty()) engines.push_back(bench::earlier_build(before));
    engines.push_back(bench::this_build_with_peak());
    engines.push_back(bench::this_build_with_sums()); // beside the plain call, which stays last
    engines.push_back(bench::this_build());
    if (mode == "--growth") growth();
    else if (mode == "--memory") memory(memory_n);
    else if (mode == "--one-core") bench::one_core_table(reps, engines);
    else if (mode == "--threads") {
        // OpenBLAS's threads, started with the library, spin for a while before they sleep, and
        // the table reports the processor time of the whole process
        openblas_set_num_threads(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        bench::threaded_table(reps, engines, rows);
    }
    else targets(reps);
    return 0;
}
