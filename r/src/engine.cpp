// The R package's calls into libquorvel: descriptors made from R's objects, statuses handed back.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <quorvel.h>

namespace {

// F as R hands it over: list(form, b, rowptr, col, re, im), 0-based row-compressed arrays
struct operator_arrays {
    std::vector<int64_t> rowptr;
    Rcpp::IntegerVector col;
    Rcpp::NumericVector re;
    Rcpp::NumericVector im;
    bool has_im = false;
    quorvel_operator op{};

    explicit operator_arrays(const Rcpp::List &F) {
        op.form = static_cast<uint32_t>(Rcpp::as<int>(F["form"]));
        op.b = static_cast<uint32_t>(Rcpp::as<int>(F["b"]));
        if (op.form == QUORVEL_OPERATOR_SHIFT) return;
        const Rcpp::NumericVector ptr = F["rowptr"];
        rowptr.assign(ptr.begin(), ptr.end());
        col = F["col"];
        re = F["re"];
        op.rowptr = rowptr.data();
        op.col = col.begin();
        op.re = re.begin();
        if (!Rf_isNull(F["im"])) {
            im = F["im"];
            has_im = true;
            op.im = im.begin();
        }
    }
};

// R_CheckUserInterrupt longjmps; run it where that cannot unwind through C++ frames
void check_interrupt(void *) { R_CheckUserInterrupt(); }
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// Runs `work` (which reads *cancel) on a thread of its own while this one watches for an
// interrupt, so that Ctrl-C stops a batch before its next slice.  Work too small to outlast an
// interrupt's notice runs here directly.
template <class Work>
int32_t run_watched(Work work, volatile int32_t *cancel, double size) {
    if (size < 5e7) return work();
    std::packaged_task<int32_t()> task(work);
    std::future<int32_t> done = task.get_future();
    std::thread worker(std::move(task));
    bool interrupted = false;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!interrupted && interrupt_pending()) {
            interrupted = true;
            *cancel = 1;
        }
    worker.join();
    const int32_t code = done.get();
    if (interrupted) throw Rcpp::internal::InterruptedException();
    return code;
}

quorvel_options options_of(double threads, bool nan_errors, uint32_t flags,
                           const volatile int32_t *cancel) {
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = static_cast<uint32_t>(threads);
    o.errors = nan_errors ? QUORVEL_ERRORS_NAN : QUORVEL_ERRORS_STOP;
    o.flags = flags;
    o.cancel = cancel;
    return o;
}

// the doubles of a real or complex R array, complex as interleaved (re, im) pairs
const double *doubles_of(SEXP x) {
    return TYPEOF(x) == CPLXSXP ? reinterpret_cast<const double *>(COMPLEX(x)) : REAL(x);
}
double *doubles_of_mut(SEXP x) {
    return TYPEOF(x) == CPLXSXP ? reinterpret_cast<double *>(COMPLEX(x)) : REAL(x);
}

// log |det R| = sum_i 2 log |L(i,i)| in index order, |l| = fabs (real) or hypot (complex, interleaved):
// the Python package's order of operations, so that both front ends give the same bits
double log_modulus_sum(const double *diag, uint32_t n, bool cx) {
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i)
        sum += 2.0 * std::log(cx ? std::hypot(diag[2 * i], diag[2 * i + 1]) : std::fabs(diag[i]));
    return sum;
}

// y^H y of one column of L^-1 B in row order, the quadratic form y^H R^-1 y where every d(i) is
// +1 (the log-likelihood's case; any -1 makes it NaN)
double squares_sum(const double *y, uint32_t n, bool cx) {
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i)
        sum += cx ? y[2 * i] * y[2 * i] + y[2 * i + 1] * y[2 * i + 1] : y[i] * y[i];
    return sum;
}

Rcpp::List statuses(const std::vector<quorvel_status> &st, int32_t code) {
    const std::size_t b = st.size();
    Rcpp::IntegerVector c(b), a(b), e(b);
    Rcpp::NumericVector s(b);
    for (std::size_t i = 0; i < b; ++i) {
        c[i] = st[i].code;
        a[i] = st[i].argument;
        s[i] = st[i].step;
        e[i] = static_cast<int>(st[i].detail);
    }
    return Rcpp::List::create(Rcpp::_["code"] = code, Rcpp::_["codes"] = c,
                              Rcpp::_["arguments"] = a, Rcpp::_["steps"] = s,
                              Rcpp::_["details"] = e);
}

// The batch G (n x (p+q) x b, real or complex) as the library's descriptor: slices one after
// the other, each column-major with leading dimension n.
quorvel_generator generator_of(SEXP G, int p, int q) {
    const Rcpp::IntegerVector gdim = Rf_getAttrib(G, R_DimSymbol);
    const uint32_t n = static_cast<uint32_t>(gdim[0]);
    const uint64_t w = static_cast<uint64_t>(gdim[1]), batch = static_cast<uint64_t>(gdim[2]);
    return quorvel_generator{n, static_cast<uint32_t>(p), static_cast<uint32_t>(q),
                             TYPEOF(G) == CPLXSXP ? 1u : 0u, doubles_of(G), n, batch, n * w};
}

} // namespace

// L_s diag(d_s) L_s^H = R_s by m steps of the recursion on each generator of the batch G
// (n x (p+q) x b): L (n x m x b), d (m x b), the growths and the call's status.
// [[Rcpp::export(.engine_factor)]]
Rcpp::List engine_factor(Rcpp::List F, SEXP G, int p, int q, int m, double threads,
                         bool cholesky) {
    const operator_arrays ops(F);
    const quorvel_generator gen = generator_of(G, p, q);
    const bool cx = gen.complex != 0;
    const uint32_t n = gen.n;
    const uint64_t batch = gen.batch;
    SEXP L = PROTECT(Rf_alloc3DArray(cx ? CPLXSXP : REALSXP, static_cast<int>(n), m,
                                     static_cast<int>(batch)));
    Rcpp::NumericMatrix d(m, static_cast<int>(batch));
    Rcpp::NumericVector growth(batch, NA_REAL);
    std::vector<quorvel_status> st(batch);
    quorvel_factor_out out{};
    out.L = doubles_of_mut(L);
    out.L_stride = uint64_t{n} * static_cast<uint64_t>(m);
    out.d = d.begin();
    out.d_stride = static_cast<uint64_t>(m);
    out.growth = growth.begin();
    out.status = st.data();
    volatile int32_t cancel = 0;
    const quorvel_options o = options_of(threads, false, cholesky ? QUORVEL_CHOLESKY : 0u, &cancel);
    const int32_t code = run_watched(
        [&] { return quorvel_factor(&ops.op, &gen, static_cast<uint32_t>(m), &out, &o); },
        &cancel, double(batch) * n * n * (p + q));
    Rcpp::List result = Rcpp::List::create(Rcpp::_["L"] = L, Rcpp::_["d"] = d,
                                           Rcpp::_["growth"] = growth,
                                           Rcpp::_["status"] = statuses(st, code));
    UNPROTECT(1);
    return result;
}

// The forward pass over a batch of generators G (n x (p+q) x b) with right-hand sides B
// (n x k x b, or NULL): L^-1 B, the log-determinant, its sign, d and y^H diag(d) y per column.
// [[Rcpp::export(.engine_forward)]]
Rcpp::List engine_forward(Rcpp::List F, SEXP G, int p, int q, SEXP B, double threads,
                          bool nan_errors) {
    const operator_arrays ops(F);
    const quorvel_generator gen = generator_of(G, p, q);
    const bool cx = gen.complex != 0;
    const uint32_t n = gen.n;
    const uint64_t batch = gen.batch;
    uint32_t k = 0;
    SEXP Y = R_NilValue;
    if (!Rf_isNull(B)) {
        k = static_cast<uint32_t>(INTEGER(Rf_getAttrib(B, R_DimSymbol))[1]);
        Y = Rf_duplicate(B);
    }
    PROTECT(Y);
    Rcpp::NumericVector logdet(batch), sign(batch), d(batch * n), quad(batch * k);
    std::vector<double> diag(batch * n * (cx ? 2u : 1u));
    std::vector<uint32_t> inertia(2 * batch);
    std::vector<quorvel_status> st(batch);
    quorvel_forward_out out{};
    if (k > 0) {
        out.B = doubles_of_mut(Y);
        out.k = k;
        out.ldb = n;
        out.B_stride = uint64_t{n} * k;
    }
    out.diag = diag.data();
    out.diag_stride = n;
    out.d = d.begin();
    out.d_stride = n;
    out.sign = sign.begin();
    out.inertia = inertia.data();
    out.status = st.data();
    volatile int32_t cancel = 0;
    const quorvel_options o = options_of(threads, nan_errors, 0u, &cancel);
    const int32_t code = run_watched(
        [&] { return quorvel_forward(&ops.op, &gen, n, &out, &o); }, &cancel,
        double(batch) * n * n * (double(p + q) + k));
    if (code != QUORVEL_INVALID && code != QUORVEL_NO_MEMORY)
        for (uint64_t s = 0; s < batch; ++s) {
            const uint64_t stride = uint64_t{n} * (cx ? 2u : 1u);
            logdet[s] = log_modulus_sum(diag.data() + s * stride, n, cx);
            for (uint32_t c = 0; c < k; ++c)
                quad[s * k + c] = squares_sum(doubles_of(Y) + (s * k + c) * stride, n, cx);
        }
    Rcpp::List result = Rcpp::List::create(
        Rcpp::_["B"] = Y, Rcpp::_["logdet"] = logdet, Rcpp::_["sign"] = sign,
        Rcpp::_["d"] = d, Rcpp::_["quad"] = quad, Rcpp::_["status"] = statuses(st, code));
    UNPROTECT(1);
    return result;
}

// The n x 2 generator of the Hermitian Toeplitz matrix with first column c (F the down-shift);
// NULL when the library refuses c.
// [[Rcpp::export(.engine_toeplitz_generator)]]
SEXP engine_toeplitz_generator(SEXP c) {
    const bool cx = TYPEOF(c) == CPLXSXP;
    const R_xlen_t n = Rf_xlength(c);
    SEXP G = PROTECT(Rf_allocMatrix(cx ? CPLXSXP : REALSXP, static_cast<int>(n), 2));
    const int32_t code = quorvel_toeplitz_generator(doubles_of(c), static_cast<uint32_t>(n),
                                                    cx ? 1u : 0u, doubles_of_mut(G));
    UNPROTECT(1);
    return code == QUORVEL_OK ? G : R_NilValue;
}

// The NK x 2K generator of the block Toeplitz matrix with first block row T (K x NK); an
// integer status (QUORVEL_NO_MEMORY or QUORVEL_INVALID) when the library refuses it.
// [[Rcpp::export(.engine_block_toeplitz_generator)]]
SEXP engine_block_toeplitz_generator(SEXP T, int K, int N) {
    const bool cx = TYPEOF(T) == CPLXSXP;
    SEXP G = PROTECT(Rf_allocMatrix(cx ? CPLXSXP : REALSXP, N * K, 2 * K));
    const int32_t code = quorvel_block_toeplitz_generator(
        doubles_of(T), static_cast<uint32_t>(K), static_cast<uint32_t>(N),
        static_cast<uint64_t>(K), cx ? 1u : 0u, doubles_of_mut(G));
    UNPROTECT(1);
    return code == QUORVEL_OK ? G : Rf_ScalarInteger(code);
}

// The library's message `message` with `name` and the integers `ints`, its newline dropped.
// [[Rcpp::export(.engine_message)]]
std::string engine_message(int message, std::string name, Rcpp::IntegerVector ints) {
    quorvel_check c{message, 0, {0, 0, 0}, static_cast<int32_t>(ints.size())};
    for (R_xlen_t i = 0; i < ints.size() && i < 3; ++i) c.ints[i] = ints[i];
    char buf[256];
    const int length = quorvel_format_message(buf, sizeof buf, name.c_str(), &c);
    std::string s(buf, length > 0 ? std::min<std::size_t>(length, sizeof buf - 1) : 0);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// l, dl/dc and dl/dy of the columns of Y (n x k) under the Hermitian Toeplitz matrix with first
// column c, by one quorvel_toeplitz_loglik call; c and Y of one kind.  The status and trust come
// back beside the values for the R side to raise or warn from.
// [[Rcpp::export(.engine_toeplitz_loglik)]]
Rcpp::List engine_toeplitz_loglik(SEXP c, SEXP Y) {
    const bool cx = TYPEOF(c) == CPLXSXP;
    const uint32_t n = static_cast<uint32_t>(Rf_nrows(Y)), k = static_cast<uint32_t>(Rf_ncols(Y));
    Rcpp::NumericVector loglik(k);
    SEXP dc = PROTECT(Rf_allocVector(cx ? CPLXSXP : REALSXP, n));
    SEXP dy = PROTECT(Rf_allocMatrix(cx ? CPLXSXP : REALSXP, static_cast<int>(n),
                                     static_cast<int>(k)));
    double logdet = 0.0;
    quorvel_trust trust{};
    quorvel_status status{};
    quorvel_structured_loglik_out out{};
    out.loglik = loglik.begin();
    out.logdet = &logdet;
    out.dT = doubles_of_mut(dc);
    out.dY = doubles_of_mut(dy);
    out.trust = &trust;
    out.status = &status;
    const int32_t code = quorvel_toeplitz_loglik(doubles_of(c), n, cx ? 1u : 0u, 1, 0,
                                                 doubles_of(Y), k, n, 0, &out, nullptr);
    Rcpp::List result = Rcpp::List::create(
        Rcpp::_["loglik"] = loglik, Rcpp::_["dc"] = dc, Rcpp::_["dy"] = dy,
        Rcpp::_["code"] = code, Rcpp::_["argument"] = status.argument,
        Rcpp::_["step"] = static_cast<double>(status.step),
        Rcpp::_["detail"] = static_cast<int>(status.detail), Rcpp::_["bound"] = trust.bound,
        Rcpp::_["weak_pivot"] = trust.weak_pivot,
        Rcpp::_["weak_step"] = static_cast<double>(trust.weak_step),
        Rcpp::_["flags"] = static_cast<int>(trust.flags));
    UNPROTECT(2);
    return result;
}
