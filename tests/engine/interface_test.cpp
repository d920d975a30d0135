// The descriptor interface: each slice of a batch bit for bit the _peak driver on that slice,
// the row sums of the _ex driver, the statuses of failing, non-finite and cancelled slices, the
// refused arguments, the Cholesky scaling and options of an older, smaller size.
#include "quorvel.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qt::vec;
// Being in the unnamed namespace, this name is found before the C library's function nan. In
// BreakdownDetailTellsZeroFromNan the row_case member of the same name is reached as c.nan, so the
// bare name there still means this value.
const double nan = std::numeric_limits<double>::quiet_NaN();

enum class form { shift, banded, csr };

// F twice: as the descriptor sees it (CSR arrays, 0-based) and in the drivers' layout
struct op {
    // Holds raw pointers into the vectors below, or null arrays for a shift. Moving an op keeps
    // the vectors' buffers, so the pointers stay good; a copy's desc would still point into the op
    // it was copied from.
    quorvel_operator desc{};
    std::vector<int64_t> rowptr;
    std::vector<int32_t> col;
    vec re, im;
    qt::sparse host;
};

// the CSR arrays of a host-layout F (rows of count <= 0 empty)
void to_csr(op &F, bool with_im) {
    // The host layout gives a count for each row and 1-based columns; the descriptor wants running
    // offsets and 0-based columns. Counts {0, 1, 2} become rowptr {0, 0, 1, 3}, and a negative
    // count adds nothing, so the offsets never go down.
    const qt::sparse &h = F.host;
    F.rowptr.assign(1, 0);
    for (std::uint32_t j = 0; j < h.n; ++j) F.rowptr.push_back(F.rowptr.back() + std::max(h.counts[j], 0));
    for (int32_t c : h.cols) F.col.push_back(c - 1);
    F.re = h.re;
    F.im = h.im;
    // The pointers are taken after the last push_back, since a vector that grows may move its
    // elements and leave an earlier pointer dangling.
    F.desc.rowptr = F.rowptr.data();
    F.desc.col = F.col.data();
    F.desc.re = F.re.data();
    // A null im is how the descriptor says the operator is real; both oracles test for it and put
    // zeros in its place.
    F.desc.im = with_im ? F.im.data() : nullptr;
}

// Builds the descriptor and the host layout from the same draws, so the interface and the drivers
// work on one and the same F. The draws come out of src before those of the batch, so changing how
// many are made here changes the generators a test sees.
op make_op(form f, std::uint32_t n, std::uint32_t b, bool complex_values, qt::source &src) {
    op F;
    F.host.n = n;
    F.host.counts.assign(n, 0);
    if (f == form::shift) {
        F.desc.form = QUORVEL_OPERATOR_SHIFT;
        F.desc.b = b;
        // Row j holds a single 1 in column j - b, which is j - b + 1 when counted from 1: with b =
        // 2, row 5 gets host column 4. Rows below b stay empty. The early return leaves the
        // descriptor's arrays null, as a shift is fully given by b.
        for (std::uint32_t j = b; j < n; ++j) F.host.add(j, static_cast<int32_t>(j - b + 1), 1.0);
        return F;
    }
    if (f == form::banded) {
        F.desc.form = QUORVEL_OPERATOR_BANDED;
        F.desc.b = b;
        // Row j gets min(j, b) entries, farthest from the diagonal first, so columns go up within
        // the row. With b = 2, row 5 gets the 0-based columns 3 and 4, while row 1 has column 0
        // alone. The entry next to the diagonal is about ten times larger than the others.
        for (std::uint32_t j = 1; j < n; ++j)
            for (std::uint32_t k = std::min(j, b); k >= 1; --k)
                F.host.add(j, static_cast<int32_t>(j - k + 1), (k == 1 ? 0.5 : 0.05) * (1.0 + 0.25 * src.value()),
                           complex_values ? 0.05 * src.value() : 0.0);
    } else {
        F.desc.form = QUORVEL_OPERATOR_CSR;
        // Here b stays 0 in the descriptor, as the arrays alone say where the entries are.
        F.host = qt::random_lower(n, src, complex_values);
    }
    to_csr(F, complex_values);
    return F;
}

// A batch of generators laid out with gaps: ld n + 3, slices apart by more than they need.
struct batch {
    // Its data pointer refers to the vector beside it, so tests that change data after make_batch
    // change what the call reads. A copied batch would still point at the first one's data.
    quorvel_generator desc{};
    vec data;
};

batch make_batch(std::uint32_t n, std::uint32_t p, std::uint32_t q, bool complex_kind,
                 std::uint64_t slices, qt::source &src) {
    batch B;
    // ld and stride count entries, not doubles; per turns them into doubles for complex data. With
    // n = 20 and p = q = 1, ld is 23 and stride is 2 * 23 + 5 = 51.
    const std::uint64_t ld = n + 3, stride = ld * (p + q) + 5, per = complex_kind ? 2 : 1;
    B.desc = quorvel_generator{n, p, q, complex_kind ? 1u : 0u, nullptr, ld, slices, stride};
    // The gaps hold random values like the rest, so code that steps by n where it should step by
    // ld picks up wrong numbers and fails the bit comparison.
    B.data = src.values(per * (stride * slices + ld * (p + q)));
    B.desc.data = B.data.data();
    return B;
}

// slice s of the batch, column-major with ld n, as the drivers take it
vec slice_of(const batch &B, std::uint64_t s) {
    const quorvel_generator &g = B.desc;
    const std::size_t per = g.complex ? 2 : 1;
    vec G;
    // Drops the gaps column by column. For real data with n = 20 and p = q = 1, slice 1 is read
    // from entries 51 to 70 and 74 to 93. The p columns come first, then the q columns, the order
    // the drivers are given them in.
    for (std::uint32_t c = 0; c < g.p + g.q; ++c)
        for (std::size_t e = 0; e < per * g.n; ++e)
            G.push_back(B.data[per * (s * g.stride + c * g.ld) + e]);
    return G;
}

// What the drivers give for one slice: L (complex interleaved), d, the peak, P and N of _ex.
struct oracle {
    std::int32_t code;
    vec L, d, P, N;
    double peak = 0.0;
};

// Two driver runs make one oracle: the peak driver gives L, d and the peak, the _ex driver the row
// sums P and N. The L and d of the second run go to scratch vectors and are dropped, and code is
// that of the first run.
oracle run_oracle(const op &F, const batch &B, std::uint64_t s, std::uint32_t m, std::uint32_t threads) {
    const quorvel_generator &g = B.desc;
    const std::uint32_t n = g.n;
    const bool cx = g.complex != 0;
    oracle o;
    // L starts from the sentinel that struct outputs uses too. An element that neither side writes
    // therefore compares equal, while one written by a single side shows up as a difference. G2 is
    // copied before either run, so the second starts from the slice's own data whatever the first
    // does to G.
    vec re(std::size_t{n} * m, qt::kSentinel), im(re), G = slice_of(B, s), G2 = G;
    o.d.assign(m, 0.0);
    o.P.assign(n, 0.0);
    o.N.assign(n, 0.0);
    vec d2 = o.d, L2re = re, L2im = im;
    const quorvel_ldl_options peak_o{threads, QUORVEL_STORES_BY_SIZE, nullptr, nullptr};
    const quorvel_ldl_options sums_o{threads, QUORVEL_STORES_BY_SIZE, o.P.data(), o.N.data()};
    const qt::sparse &h = F.host;
    // The complex drivers take an imaginary array in every case, so a shift or a real F gets
    // zeros, one for each stored real value.
    vec zeros(h.re.size(), 0.0);
    const double *fim = F.desc.form == QUORVEL_OPERATOR_SHIFT || F.desc.im == nullptr ? zeros.data() : h.im.data();
    if (cx) {
        o.code = quorvel_complex_ldl_gs_peak(h.counts.data(), h.cols.data(), h.re.data(), fim, G.data(),
                                             g.p, g.q, n, m, re.data(), im.data(), o.d.data(), &peak_o, &o.peak);
        quorvel_complex_ldl_gs_ex(h.counts.data(), h.cols.data(), h.re.data(), fim, G2.data(), g.p,
                                  g.q, n, m, L2re.data(), L2im.data(), d2.data(), &sums_o);
        // The drivers return the real and imaginary parts apart; they are interleaved here to
        // match what L_of gives.
        for (std::size_t e = 0; e < re.size(); ++e) o.L.push_back(re[e]), o.L.push_back(im[e]);
    } else {
        o.code = quorvel_real_ldl_gs_peak(h.counts.data(), h.cols.data(), h.re.data(), G.data(), g.p,
                                          g.q, n, m, re.data(), o.d.data(), &peak_o, &o.peak);
        quorvel_real_ldl_gs_ex(h.counts.data(), h.cols.data(), h.re.data(), G2.data(), g.p, g.q, n,
                               m, L2re.data(), d2.data(), &sums_o);
        o.L = re;
    }
    return o;
}

// Room for every output of a batch, slices apart by more than they need.
struct outputs {
    // Points into this object's own vectors. Tests may change fields of it before a call, but must
    // not resize the vectors or use the desc of a copy.
    quorvel_factor_out desc{};
    vec L, L_im, d, growth, peak, P, N;
    std::vector<quorvel_status> status;
    std::uint64_t nm;
    bool complex_kind;

    // The strides leave 7 spare entries after each L, 1 after each d and 2 after each P and N. A
    // split complex L has one double per entry in each of L and L_im; an interleaved one has two
    // per entry in L and leaves L_im empty, which is how L_of tells them apart.
    outputs(std::uint32_t n, std::uint32_t m, bool cx, std::uint64_t slices, bool split = false)
        : nm(std::uint64_t{n} * m), complex_kind(cx) {
        const std::uint64_t L_stride = nm + 7;
        L.assign((cx && !split ? 2 : 1) * L_stride * slices, qt::kSentinel);
        if (split) L_im.assign(L_stride * slices, qt::kSentinel);
        d.assign((m + 1) * slices, qt::kSentinel);
        growth.assign(slices, qt::kSentinel);
        peak.assign(slices, qt::kSentinel);
        P.assign((n + 2) * slices, qt::kSentinel);
        N.assign((n + 2) * slices, qt::kSentinel);
        // A code of -1 marks a status that the call has not written; InvalidArguments relies on it
        // for slice 1. The 99 makes sure that a slice number found later was put there by the
        // call.
        status.assign(slices, quorvel_status{-1, -1, 0, 0, 99});
        desc = quorvel_factor_out{L.data(), split ? L_im.data() : nullptr, L_stride, d.data(),
                                  m + 1, growth.data(), peak.data(), P.data(), N.data(), n + 2,
                                  status.data(), nullptr};
    }
    // slice s's L, interleaved when complex
    vec L_of(std::uint64_t s) const {
        // The stride is in entries, so interleaved data starts at twice the offset. With n = m =
        // 20 the stride is 407: slice 1 starts at double 407 when real or split, and at 814 when
        // interleaved.
        const std::uint64_t at = s * desc.L_stride;
        if (!complex_kind) return vec(L.begin() + at, L.begin() + at + nm);
        if (L_im.empty()) return vec(L.begin() + 2 * at, L.begin() + 2 * (at + nm));
        vec z;
        for (std::uint64_t e = 0; e < nm; ++e) z.push_back(L[at + e]), z.push_back(L_im[at + e]);
        return z;
    }
    vec part(const vec &v, std::uint64_t stride, std::uint64_t s, std::uint64_t len) const {
        return vec(v.begin() + s * stride, v.begin() + s * stride + len);
    }
};

struct factor_case {
    const char *name;
    bool complex_kind;
    form f;
    std::uint32_t b, n, m, p, q;
    std::uint64_t slices;
    std::uint32_t threads;
    bool split;
};

// Values go by position: name, kind, form, b, n, m, p, q, slices, threads, split. The second case
// is thus b = 2, n = 50, m = 30 steps, p = 2, q = 1, with 5 slices on 3 threads. Between them the
// cases cover m < n, p = 0, q = 0, and large single slices where the threads work inside one
// factorization.
const factor_case cases[] = {
    {"real_shift_single", false, form::shift, 1, 40, 40, 1, 1, 1, 1, false},
    {"real_shift2_batch_threads3", false, form::shift, 2, 50, 30, 2, 1, 5, 3, false},
    {"real_banded_team", false, form::banded, 3, 600, 600, 2, 2, 1, 3, false},
    {"real_csr_batch_threads0", false, form::csr, 0, 35, 35, 1, 2, 4, 0, false},
    {"real_one_sign_batch", false, form::shift, 1, 30, 30, 3, 0, 3, 3, false},
    {"complex_shift_team", true, form::shift, 1, 600, 600, 1, 1, 1, 0, false},
    {"complex_banded_batch_split", true, form::banded, 2, 40, 40, 2, 1, 3, 3, true},
    {"complex_csr_batch_threads1", true, form::csr, 0, 30, 20, 2, 2, 6, 1, false},
    {"complex_one_sign_batch", true, form::banded, 4, 33, 33, 0, 2, 4, 0, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// factor_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const factor_case &c, std::ostream *os) { *os << c.name; }

// Both TEST_P bodies below share this fixture, so a new row in cases runs through the factor and
// the forward test.
class Interface : public ::testing::TestWithParam<factor_case> {};

// every slice bit for bit the drivers' result; status OK with m steps; the growth from _ex's sums
TEST_P(Interface, BatchSameBitsAsTheDrivers) {
    const factor_case &c = GetParam();
    // The seed depends on n and the slice count, which keeps a case repeatable by itself, whatever
    // other tests ran before it.
    qt::source src(1234 + c.n * 7 + c.slices);
    op F = make_op(c.f, c.n, c.b, c.complex_kind, src);
    batch B = make_batch(c.n, c.p, c.q, c.complex_kind, c.slices, src);
    outputs out(c.n, c.m, c.complex_kind, c.slices, c.split);
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = c.threads;
    ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, c.m, &out.desc, &o), QUORVEL_OK);
    for (std::uint64_t s = 0; s < c.slices; ++s) {
        SCOPED_TRACE("slice " + std::to_string(s));
        // A batch of one slice is compared with a driver run on the case's own thread count; in a
        // larger batch each slice is compared with a driver run on one thread.
        const oracle want = run_oracle(F, B, s, c.m, B.desc.batch == 1 ? c.threads : 1);
        ASSERT_EQ(want.code, 0);
        EXPECT_EQ(out.status[s].code, QUORVEL_OK);
        EXPECT_EQ(out.status[s].step, c.m);
        EXPECT_EQ(out.status[s].slice, s);
        EXPECT_TRUE(qt::same_bits(want.L, out.L_of(s)));
        EXPECT_TRUE(qt::same_bits(want.d, out.part(out.d, c.m + 1, s, c.m)));
        EXPECT_TRUE(qt::same_bits(want.P, out.part(out.P, c.n + 2, s, c.n)));
        EXPECT_TRUE(qt::same_bits(want.N, out.part(out.N, c.n + 2, s, c.n)));
        EXPECT_TRUE(qt::same(want.peak, out.peak[s]));
        // The growth has no driver output of its own to compare with, so it is worked out from the
        // oracle's sums, d and peak.
        EXPECT_TRUE(qt::same(quorvel_growth(want.P.data(), want.N.data(), c.n, want.d.data(), c.m, want.peak),
                             out.growth[s]));
    }
    // the gaps between slices untouched
    EXPECT_EQ(out.d[c.m], qt::kSentinel);
    // P takes n entries of the n + 2 set aside for slice 0, so entry n is the first one past its
    // data; in the same way d's entry m is its single spare one.
    EXPECT_EQ(out.P[c.n], qt::kSentinel);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new row in cases needs such a name.
INSTANTIATE_TEST_SUITE_P(Slices, Interface, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<factor_case> &i) { return std::string(i.param.name); });

// Right-hand sides of a batch, slices apart by more than they need (ld n + 2).
struct rhs {
    quorvel_forward_out desc{};
    vec B, diag, d, logdet, sign, quad;
    std::vector<std::uint32_t> inertia;
    std::vector<quorvel_status> status;
    // With n = 20 and k = 2, ldb is 22 and B_stride is 2 * 22 + 3 = 47. For k = 0, as
    // BreakdownDetailTellsZeroFromNan uses it, quad is empty and B holds nothing but gap entries.
    // B is input and output at once, so it gets random values rather than the sentinel.
    rhs(std::uint32_t n, std::uint32_t m, std::uint32_t k, bool cx, std::uint64_t slices, qt::source &src) {
        const std::size_t per = cx ? 2 : 1;
        const std::uint64_t ldb = n + 2, B_stride = ldb * k + 3;
        B = src.values(per * B_stride * slices);
        diag.assign(per * (m + 1) * slices, qt::kSentinel);
        d.assign((m + 1) * slices, qt::kSentinel);
        logdet.assign(slices, qt::kSentinel);
        sign.assign(slices, qt::kSentinel);
        quad.assign(k * slices, qt::kSentinel);
        inertia.assign(2 * slices, 99);
        status.assign(slices, quorvel_status{-1, -1, 0, 0, 99});
        desc = quorvel_forward_out{B.data(), k, 0, ldb, B_stride, diag.data(), m + 1, d.data(), m + 1,
                                   logdet.data(), sign.data(), inertia.data(), quad.data(), nullptr,
                                   status.data(), nullptr};
    }
};

// slice s through the one-pass export on its own copies: B (ld ldb), diag, d
struct forward_oracle {
    std::int32_t code;
    vec B, diag, d;
};

// The driver overwrites B in place, so it runs on a copy. R must be a copy of the right-hand sides
// made before the interface call: by the time this runs, the original already holds results.
forward_oracle run_forward_oracle(const op &F, const batch &Bt, const rhs &R, std::uint64_t s,
                                  std::uint32_t m, std::uint32_t threads) {
    const quorvel_generator &g = Bt.desc;
    const bool cx = g.complex != 0;
    const std::size_t per = cx ? 2 : 1, ldb = R.desc.ldb, k = R.desc.k;
    forward_oracle o;
    vec G = slice_of(Bt, s);
    // Takes ldb * k entries, so the gaps between columns come along but the 3 spare entries behind
    // the slice do not.
    o.B = vec(R.B.begin() + per * s * R.desc.B_stride, R.B.begin() + per * (s * R.desc.B_stride + ldb * k));
    o.diag.assign(per * m, 0.0);
    o.d.assign(m, 0.0);
    const qt::sparse &h = F.host;
    vec zeros(h.re.size(), 0.0);
    const double *fim = F.desc.form == QUORVEL_OPERATOR_SHIFT || F.desc.im == nullptr ? zeros.data() : h.im.data();
    o.code = cx ? quorvel_complex_forward(h.counts.data(), h.cols.data(), h.re.data(), fim, G.data(), g.p, g.q,
                                          g.n, m, o.B.data(), static_cast<std::uint32_t>(k),
                                          static_cast<std::uint32_t>(ldb), o.diag.data(), o.d.data(), threads)
                : quorvel_real_forward(h.counts.data(), h.cols.data(), h.re.data(), G.data(), g.p, g.q, g.n,
                                       m, o.B.data(), static_cast<std::uint32_t>(k),
                                       static_cast<std::uint32_t>(ldb), o.diag.data(), o.d.data(), threads);
    return o;
}

// every slice's B, diag and d bit for bit the export's; logdet, sign, inertia and the quadratic
// forms as their plain loops make them from those
TEST_P(Interface, ForwardSameBitsAsTheDrivers) {
    const factor_case &c = GetParam();
    const std::uint32_t k = 3;
    qt::source src(4321 + c.n * 7 + c.slices);
    op F = make_op(c.f, c.n, c.b, c.complex_kind, src);
    batch B = make_batch(c.n, c.p, c.q, c.complex_kind, c.slices, src);
    rhs R(c.n, c.m, k, c.complex_kind, c.slices, src);
    // The copy's desc still points into R's vectors. That does no harm, because the oracle reads
    // the vector B of the copy and uses desc just for k, ldb and B_stride.
    const rhs before = R; // its B as it was: the oracle's input
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = c.threads;
    ASSERT_EQ(quorvel_forward(&F.desc, &B.desc, c.m, &R.desc, &o), QUORVEL_OK);
    const std::size_t per = c.complex_kind ? 2 : 1;
    for (std::uint64_t s = 0; s < c.slices; ++s) {
        SCOPED_TRACE("slice " + std::to_string(s));
        const forward_oracle want = run_forward_oracle(F, B, before, s, c.m, c.slices == 1 ? c.threads : 1);
        ASSERT_EQ(want.code, 0);
        EXPECT_EQ(R.status[s].code, QUORVEL_OK);
        EXPECT_EQ(R.status[s].step, c.m);
        const std::size_t at = per * s * R.desc.B_stride;
        // want.B includes the rows between n and ldb, so this also checks that the call leaves the
        // gaps between columns as they were.
        EXPECT_TRUE(qt::same_bits(want.B, vec(R.B.begin() + at, R.B.begin() + at + want.B.size())));
        EXPECT_TRUE(qt::same_bits(want.diag, vec(R.diag.begin() + per * s * (c.m + 1),
                                                 R.diag.begin() + per * (s * (c.m + 1) + c.m))));
        EXPECT_TRUE(qt::same_bits(want.d, vec(R.d.begin() + s * (c.m + 1), R.d.begin() + s * (c.m + 1) + c.m)));
        double logdet = 0.0, sign = 1.0;
        std::uint32_t plus = 0;
        for (std::uint32_t i = 0; i < c.m; ++i) {
            const double x = want.diag[per * i], y = c.complex_kind ? want.diag[2 * i + 1] : 0.0;
            // The determinant takes the squared modulus of each diagonal entry, hence the factor 2
            // on its logarithm. The signs held in d are multiplied up apart from it.
            logdet += 2.0 * std::log(c.complex_kind ? std::hypot(x, y) : std::fabs(x));
            sign *= want.d[i];
            plus += want.d[i] > 0;
        }
        EXPECT_TRUE(qt::same(logdet, R.logdet[s]));
        EXPECT_EQ(sign, R.sign[s]);
        EXPECT_EQ(R.inertia[2 * s], plus);
        EXPECT_EQ(R.inertia[2 * s + 1], c.m - plus);
        for (std::uint32_t col = 0; col < k; ++col) {
            // Sums d[i] times the squared modulus of B[i] over the first m rows. With m = 2, d =
            // (1, -1) and B = (3, 2) it is 9 - 4 = 5, so it can be negative when q is not 0.
            double quad = 0.0;
            for (std::uint32_t i = 0; i < c.m; ++i) {
                const std::size_t e = per * (col * R.desc.ldb + i);
                const double t = c.complex_kind ? want.B[e] * want.B[e] + want.B[e + 1] * want.B[e + 1]
                                                : want.B[e] * want.B[e];
                quad += want.d[i] * t;
            }
            EXPECT_TRUE(qt::same(quad, R.quad[s * k + col]));
        }
    }
}

// Three slices, the middle one breaking down at step 0 (row 0 of J-norm 0)
struct failing_batch {
    // Members are initialized in the order they are declared: src has to come first because F and
    // then B draw from it.
    qt::source src{77};
    op F = make_op(form::shift, 20, 1, false, src);
    batch B = make_batch(20, 1, 1, false, 3, src);
    failing_batch() {
        const quorvel_generator &g = B.desc;
        // Entry stride is row 0 of slice 1 in the first column, and ld further on is the same row
        // in the second: entries 51 and 74. With p = q = 1 the row's J-norm is 0.5 * 0.5 - 0.5 *
        // 0.5, which is exactly 0 in doubles, so rounding cannot let the step through.
        B.data[g.stride] = 0.5;
        B.data[g.stride + g.ld] = -0.5;
    }
};

TEST(InterfaceErrors, StopLeavesTheFailureAndSkipsTheRest) {
    failing_batch fb;
    outputs out(20, 20, false, 3);
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 1; // the slices in order: the third comes after the failure
    EXPECT_EQ(quorvel_factor(&fb.F.desc, &fb.B.desc, 20, &out.desc, &o), QUORVEL_BREAKDOWN);
    EXPECT_EQ(out.status[0].code, QUORVEL_OK);
    EXPECT_EQ(out.status[1].code, QUORVEL_BREAKDOWN);
    EXPECT_EQ(out.status[1].step, 0u);
    EXPECT_EQ(out.status[1].slice, 1u);
    EXPECT_EQ(out.status[2].code, QUORVEL_CANCELLED);
    // The 400 entries are the full 20 by 20 L, so a skipped slice must keep even its upper
    // triangle as it was.
    EXPECT_EQ(out.L_of(2), vec(400, qt::kSentinel));
    const oracle want = run_oracle(fb.F, fb.B, 0, 20, 1);
    EXPECT_TRUE(qt::same_bits(want.L, out.L_of(0)));
}

TEST(InterfaceErrors, NanFillsTheFailedSliceAndRunsTheRest) {
    failing_batch fb;
    for (std::uint32_t threads : {1u, 3u}) {
        outputs out(20, 20, false, 3);
        quorvel_options o = QUORVEL_OPTIONS_INIT;
        o.threads = threads;
        o.errors = QUORVEL_ERRORS_NAN;
        EXPECT_EQ(quorvel_factor(&fb.F.desc, &fb.B.desc, 20, &out.desc, &o), QUORVEL_BREAKDOWN);
        EXPECT_EQ(out.status[1].code, QUORVEL_BREAKDOWN);
        for (double x : out.L_of(1)) EXPECT_TRUE(std::isnan(x));
        // Each d takes 21 doubles, 20 values and a gap, so slice 1 begins at index 21.
        for (std::uint32_t i = 0; i < 20; ++i) EXPECT_TRUE(std::isnan(out.d[21 + i]));
        EXPECT_TRUE(std::isnan(out.growth[1]));
        for (std::uint64_t s : {0u, 2u}) {
            EXPECT_EQ(out.status[s].code, QUORVEL_OK);
            EXPECT_TRUE(qt::same_bits(run_oracle(fb.F, fb.B, s, 20, 1).L, out.L_of(s)));
        }
    }
}

// Under STOP every slice before the lowest-numbered failed one runs, on any number of threads:
// 64 slices, 37 and 50 failing at row 0, claims of four slices down to one on four threads
TEST(InterfaceErrors, StopRunsEverySliceBeforeTheFirstFailure) {
    qt::source src{78};
    op F = make_op(form::shift, 20, 1, false, src);
    batch B = make_batch(20, 1, 1, false, 64, src);
    for (std::uint64_t s : {37u, 50u}) {
        B.data[s * B.desc.stride] = 0.5;
        B.data[s * B.desc.stride + B.desc.ld] = -0.5;
    }
    // Which thread claims which slice changes from run to run, so the rounds give a wrong order of
    // claims more chances to show.
    for (int round = 0; round < 20; ++round) {
        for (std::uint32_t threads : {2u, 4u, 0u}) {
            outputs out(20, 20, false, 64);
            quorvel_options o = QUORVEL_OPTIONS_INIT;
            o.threads = threads;
            ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, 20, &out.desc, &o), QUORVEL_BREAKDOWN);
            for (std::uint64_t s = 0; s < 37; ++s) ASSERT_EQ(out.status[s].code, QUORVEL_OK) << s;
            EXPECT_EQ(out.status[37].code, QUORVEL_BREAKDOWN);
            for (std::uint64_t s = 38; s < 64; ++s) {
                const std::int32_t c = out.status[s].code;
                // A slice after 37 may have been started before the failure was known, so it may
                // have finished. Slice 50 may also have run into its own breakdown, and a
                // cancelled slice must show no writes.
                EXPECT_TRUE(c == QUORVEL_OK || c == QUORVEL_CANCELLED || (s == 50 && c == QUORVEL_BREAKDOWN));
                if (c == QUORVEL_CANCELLED) {
                    EXPECT_EQ(out.L_of(s), vec(400, qt::kSentinel));
                }
            }
            rhs R(20, 20, 1, false, 64, src);
            ASSERT_EQ(quorvel_forward(&F.desc, &B.desc, 20, &R.desc, &o), QUORVEL_BREAKDOWN);
            for (std::uint64_t s = 0; s < 37; ++s) ASSERT_EQ(R.status[s].code, QUORVEL_OK) << s;
            EXPECT_EQ(R.status[37].code, QUORVEL_BREAKDOWN);
        }
    }
}

// A breakdown says whether row `step`'s J-norm was zero or NaN, real and complex, in both calls:
// a zero row 0 stops step 0; a NaN in row 2 stands through steps 0 and 1 and stops step 2
TEST(InterfaceErrors, BreakdownDetailTellsZeroFromNan) {
    struct row_case {
        const char *what;
        bool complex_kind, nan;
    };
    for (const row_case c : {row_case{"real zero", false, false}, row_case{"real NaN", false, true},
                             row_case{"complex zero", true, false}, row_case{"complex NaN", true, true}}) {
        SCOPED_TRACE(c.what);
        qt::source src{79};
        op F = make_op(form::shift, 6, 1, false, src);
        batch B = make_batch(6, 2, 0, c.complex_kind, 1, src); // positive definite: all steps go
        const std::size_t per = c.complex_kind ? 2 : 1;
        // Entry ld + 2 is row 2 of the second column; for complex data per doubles the index,
        // which hits the real part. With p = 2 and q = 0 no row norm is a difference, so the
        // earlier steps cannot break down by cancellation.
        if (c.nan) B.data[per * (B.desc.ld + 2)] = nan;
        else
            for (std::uint32_t col = 0; col < 2; ++col)
                for (std::size_t e = 0; e < per; ++e) B.data[per * col * B.desc.ld + e] = 0.0;
        outputs out(6, 6, c.complex_kind, 1);
        rhs R(6, 6, 0, c.complex_kind, 1, src);
        // Null options stand for the defaults, and both calls read the same F and B, so their
        // statuses can be compared with one expected value.
        ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, 6, &out.desc, nullptr), QUORVEL_BREAKDOWN);
        ASSERT_EQ(quorvel_forward(&F.desc, &B.desc, 6, &R.desc, nullptr), QUORVEL_BREAKDOWN);
        const std::uint32_t want = c.nan ? QUORVEL_DETAIL_NAN_PIVOT : QUORVEL_DETAIL_ZERO_PIVOT;
        EXPECT_EQ(out.status[0].detail, want);
        EXPECT_EQ(R.status[0].detail, want);
        EXPECT_EQ(out.status[0].step, c.nan ? 2u : 0u);
        EXPECT_EQ(R.status[0].step, c.nan ? 2u : 0u);
    }
    failing_batch fb; // every other status says no detail
    outputs out(20, 20, false, 3);
    EXPECT_EQ(quorvel_factor(&fb.F.desc, &fb.B.desc, 20, &out.desc, nullptr), QUORVEL_BREAKDOWN);
    EXPECT_EQ(out.status[0].detail, QUORVEL_DETAIL_NONE);
    EXPECT_EQ(out.status[1].detail, QUORVEL_DETAIL_ZERO_PIVOT);
}

// the forward pass's statuses: a failed slice NaN under QUORVEL_ERRORS_NAN, the others as the
// export makes them; the pivot that is not finite; the refused outputs
TEST(InterfaceErrors, ForwardStatuses) {
    failing_batch fb;
    qt::source src(8);
    rhs R(20, 20, 2, false, 3, src);
    const rhs before = R;
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 3;
    o.errors = QUORVEL_ERRORS_NAN;
    EXPECT_EQ(quorvel_forward(&fb.F.desc, &fb.B.desc, 20, &R.desc, &o), QUORVEL_BREAKDOWN);
    EXPECT_EQ(R.status[1].code, QUORVEL_BREAKDOWN);
    for (std::size_t e = 0; e < 22 * 2; ++e) {
        if (e % 22 >= 20) continue; // between the columns: not the slice's
        EXPECT_TRUE(std::isnan(R.B[R.desc.B_stride + e]));
    }
    EXPECT_TRUE(std::isnan(R.logdet[1]));
    // quad holds k = 2 values for each slice, so index 2 is slice 1, column 0.
    EXPECT_TRUE(std::isnan(R.quad[2]));
    for (std::uint64_t s : {0u, 2u}) {
        EXPECT_EQ(R.status[s].code, QUORVEL_OK);
        const forward_oracle want = run_forward_oracle(fb.F, fb.B, before, s, 20, 1);
        EXPECT_TRUE(qt::same_bits(want.B, vec(R.B.begin() + s * R.desc.B_stride,
                                              R.B.begin() + s * R.desc.B_stride + want.B.size())));
    }

    op F = make_op(form::shift, 4, 1, false, src);
    batch B = make_batch(4, 2, 0, false, 1, src);
    // Two columns of four rows, stored one after the other. Squaring 1e200 in row 3 would give
    // 1e400, past the largest double of about 1.8e308, while the rows above it are ordinary
    // numbers.
    const double g[8] = {2, .5, .25, 1e200, 1, .5, .25, .125};
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r) B.data[r + c * B.desc.ld] = g[r + 4 * c];
    rhs one(4, 4, 1, false, 1, src);
    one.desc.B_stride = 0; // one slice: any stride
    EXPECT_EQ(quorvel_forward(&F.desc, &B.desc, 4, &one.desc, nullptr), QUORVEL_NOT_FINITE);
    EXPECT_EQ(one.status[0].step, 3u);

    rhs two(20, 20, 1, false, 2, src);
    two.desc.B_stride = 0; // two slices on one B
    EXPECT_EQ(quorvel_forward(&fb.F.desc, &fb.B.desc, 20, &two.desc, nullptr), QUORVEL_INVALID);
    EXPECT_EQ(two.status[0].argument, 6);
    // 22 is ldb * k, the least that keeps the two slices apart. With the stride put right, the
    // second refusal comes from the whitened output and not from B.
    two.desc.B_stride = 22;
    vec w(40);
    two.desc.whitened = w.data();
    EXPECT_EQ(quorvel_forward(&fb.F.desc, &fb.B.desc, 20, &two.desc, nullptr), QUORVEL_INVALID);
    EXPECT_EQ(two.status[0].argument, 6);
}

// The steps all go through, but row 3's huge entry overflows: L(3,3) is NaN
TEST(InterfaceErrors, NotFiniteNamesTheFirstColumn) {
    qt::source src(5);
    op F = make_op(form::shift, 4, 1, false, src);
    batch B = make_batch(4, 2, 0, false, 1, src);
    const double g[8] = {2, .5, .25, 1e200, 1, .5, .25, .125};
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r) B.data[r + c * B.desc.ld] = g[r + 4 * c];
    // Both error modes must give the same code and step; they differ in what is left in L.
    for (std::uint32_t errors : {QUORVEL_ERRORS_STOP, QUORVEL_ERRORS_NAN}) {
        outputs out(4, 4, false, 1);
        quorvel_options o = QUORVEL_OPTIONS_INIT;
        o.errors = errors;
        EXPECT_EQ(quorvel_factor(&F.desc, &B.desc, 4, &out.desc, &o), QUORVEL_NOT_FINITE);
        EXPECT_EQ(out.status[0].code, QUORVEL_NOT_FINITE);
        EXPECT_EQ(out.status[0].step, 3u);
        EXPECT_TRUE(std::isnan(out.growth[0]));
        if (errors == QUORVEL_ERRORS_STOP) {
            // In a column-major 4 by 4 L, index 15 is (3,3) and index 10 is (2,2). Under STOP the
            // columns before the failing one keep their finite values, whereas the other mode
            // fills the whole slice with NaN.
            EXPECT_TRUE(std::isnan(out.L[15]));
            EXPECT_TRUE(std::isfinite(out.L[10]));
        } else {
            for (double x : out.L_of(0)) EXPECT_TRUE(std::isnan(x));
        }
    }
}

// each refused argument: the code, its number in status[0], nothing else written
TEST(InterfaceErrors, InvalidArguments) {
    qt::source src(9);
    const std::uint32_t n = 12;
    struct refusal {
        const char *what;
        // These are not positions in the parameter list: m is the third parameter of
        // quorvel_factor but is reported as 5, the outputs as 6 and the options as 7.
        int32_t argument;
    };
    for (const refusal r : {refusal{"diagonal entry", 1}, refusal{"beyond the band", 1},
                            refusal{"column out of range", 1}, refusal{"shift by 0", 1},
                            refusal{"ld < n", 2}, refusal{"m > n", 5}, refusal{"split real L", 6},
                            refusal{"overlapping slices", 6}, refusal{"options size 0", 7},
                            refusal{"unknown errors", 7}}) {
        SCOPED_TRACE(r.what);
        const std::string what = r.what;
        op F = make_op(what == "beyond the band" ? form::banded : form::csr, n, 2, false, src);
        if (what == "diagonal entry") F.col[F.rowptr[5]] = 5;
        // With b = 2, row 9 may use columns 7 and 8. Column 1 is still below the diagonal and
        // inside the matrix, so the band is the one rule it breaks.
        if (what == "beyond the band") F.col[F.rowptr[9]] = 1;
        // Columns count from 0, so n itself is the first value out of range.
        if (what == "column out of range") F.col[F.rowptr[5]] = static_cast<int32_t>(n);
        if (what == "shift by 0") F.desc = quorvel_operator{QUORVEL_OPERATOR_SHIFT, 0, nullptr, nullptr, nullptr, nullptr};
        batch B = make_batch(n, 1, 1, false, 2, src);
        if (what == "ld < n") B.desc.ld = n - 1;
        outputs out(n, n, false, 2);
        vec L_im(out.L.size());
        if (what == "split real L") out.desc.L_im = L_im.data();
        // A slice needs n * n = 144 entries; with a stride of 143 the last entry of one would be
        // the first of the next.
        if (what == "overlapping slices") out.desc.L_stride = n * n - 1;
        quorvel_options o = QUORVEL_OPTIONS_INIT;
        if (what == "options size 0") o.size = 0;
        if (what == "unknown errors") o.errors = 2;
        // The outputs are sized for n steps, so m = n + 1 has to be refused before anything is
        // written.
        const std::uint32_t m = what == "m > n" ? n + 1 : n;
        EXPECT_EQ(quorvel_factor(&F.desc, &B.desc, m, &out.desc, &o), QUORVEL_INVALID);
        EXPECT_EQ(out.status[0].code, QUORVEL_INVALID);
        EXPECT_EQ(out.status[0].argument, r.argument);
        EXPECT_EQ(out.status[1].code, -1);
        EXPECT_EQ(out.L, vec(out.L.size(), qt::kSentinel));
        if (what == "diagonal entry") { // trusted, the steps run on it
            o.flags = QUORVEL_TRUST_OPERATOR;
            EXPECT_NE(quorvel_factor(&F.desc, &B.desc, m, &out.desc, &o), QUORVEL_INVALID);
        }
    }
    // There is no status array to report into here, so the return code has to be enough.
    EXPECT_EQ(quorvel_factor(nullptr, nullptr, 0, nullptr, nullptr), QUORVEL_INVALID);
}

TEST(InterfaceErrors, CancelledBeforeAnySlice) {
    qt::source src(3);
    op F = make_op(form::shift, 16, 1, true, src);
    batch B = make_batch(16, 1, 1, true, 4, src);
    outputs out(16, 16, true, 4);
    // The flag is set before the call, so the result does not depend on timing: no slice may
    // start, on either thread.
    const volatile int32_t flag = 1;
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 2;
    o.cancel = &flag;
    EXPECT_EQ(quorvel_factor(&F.desc, &B.desc, 16, &out.desc, &o), QUORVEL_CANCELLED);
    for (const quorvel_status &s : out.status) EXPECT_EQ(s.code, QUORVEL_CANCELLED);
    EXPECT_EQ(out.L, vec(out.L.size(), qt::kSentinel));
}

// Positive definite data (q = 0): each column turned by the unit that makes L(j,j) real and
// positive, otherwise the drivers' factor
TEST(InterfaceCholesky, DiagonalRealPositiveColumnsTurnedByAUnit) {
    for (bool cx : {false, true}) {
        SCOPED_TRACE(cx ? "complex" : "real");
        const std::uint32_t n = 24;
        qt::source src(cx ? 11 : 12);
        op F = make_op(form::banded, n, 2, cx, src);
        batch B = make_batch(n, 3, 0, cx, 2, src);
        outputs out(n, n, cx, 2);
        quorvel_options o = QUORVEL_OPTIONS_INIT;
        o.flags = QUORVEL_CHOLESKY;
        ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, n, &out.desc, &o), QUORVEL_OK);
        for (std::uint64_t s = 0; s < 2; ++s) {
            const oracle want = run_oracle(F, B, s, n, 1);
            const vec got = out.L_of(s);
            // Guards against a test that passes without checking anything: if each diagonal entry
            // were already real and positive, the turned and unturned factors would be the same.
            bool turned = false;
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::size_t jj = std::size_t{j} * n + j;
                using cd = std::complex<double>;
                const auto at = [&](const vec &v, std::size_t e) {
                    return cx ? cd(v[2 * e], v[2 * e + 1]) : cd(v[e], 0.0);
                };
                EXPECT_GT(at(got, jj).real(), 0.0);
                EXPECT_TRUE(qt::is_plus_zero(at(got, jj).imag()) || !cx);
                // Multiplying by conj(l) / |l| makes the diagonal entry its own modulus. For l = 3
                // + 4i the unit is 0.6 - 0.8i and the product is 5. For real data the unit is 1 or
                // -1.
                const cd l = at(want.L, jj), unit = std::conj(l) / std::abs(l);
                turned = turned || unit != cd(1.0, 0.0);
                for (std::uint32_t r = j; r < n; ++r) {
                    const std::size_t e = std::size_t{j} * n + r;
                    // A complex turn rounds, so the bound is relative to the entry's size, a
                    // little under two machine epsilons. An entry that is 0 must stay exactly 0.
                    // Rows start at j, as the part above the diagonal is not compared.
                    EXPECT_LE(std::abs(at(got, e) - at(want.L, e) * unit), 4e-16 * std::abs(at(want.L, e)));
                }
                if (!cx) { // a sign flip: exact
                    for (std::uint32_t r = j; r < n; ++r)
                        EXPECT_EQ(got[std::size_t{j} * n + r], (l.real() < 0 ? -1 : 1) * want.L[std::size_t{j} * n + r]);
                }
            }
            EXPECT_TRUE(turned); // the data has columns to turn
            // The turn leaves d alone: a unit of modulus 1 cancels in the product of a column with
            // its own conjugate.
            EXPECT_TRUE(qt::same_bits(want.d, out.part(out.d, n + 1, s, n)));
        }
    }
}

// The fields of options past its size are not read: garbage there changes nothing
TEST(InterfaceOptions, SmallerSizeReadsOnlyItsFields) {
    qt::source src(21);
    op F = make_op(form::shift, 20, 1, false, src);
    batch B = make_batch(20, 2, 1, false, 2, src);
    struct larger {
        quorvel_options o;
        double later[4];
    } big{QUORVEL_OPTIONS_INIT, {1, 2, 3, 4}};
    // The call must accept a size beyond the fields it knows and pass over what lies behind them.
    big.o.size = sizeof big; // a caller built against a larger header
    outputs want(20, 20, false, 2);
    ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, 20, &want.desc, &big.o), QUORVEL_OK);
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    // The size ends just before errors, so threads counts and the rest does not. Were they read,
    // errors = 77 would be refused as an unknown mode and the Cholesky flag would change the signs
    // of columns in L.
    o.size = offsetof(quorvel_options, errors); // threads only
    o.threads = 2;
    o.errors = 77;
    o.flags = QUORVEL_CHOLESKY | 64u;
    outputs out(20, 20, false, 2);
    ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, 20, &out.desc, &o), QUORVEL_OK);
    EXPECT_TRUE(qt::same_bits(want.L, out.L));
    o.size = 2; // covers no field: every default
    ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, 20, &out.desc, &o), QUORVEL_OK);
    EXPECT_TRUE(qt::same_bits(want.L, out.L));
}

// A child made by fork, after the parent's batch started the pool, runs a batch of its own to
// the parent's bits
TEST(ForkedPool, BatchInAChildAfterFork) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a child of a process with threads";
#endif
    qt::source src(31);
    op F = make_op(form::shift, 30, 1, false, src);
    batch B = make_batch(30, 2, 1, false, 6, src);
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = 3;
    outputs parent(30, 30, false, 6);
    // The parent has to run first: fork copies just the calling thread, so the child inherits the
    // memory of a started pool but none of its worker threads.
    ASSERT_EQ(quorvel_factor(&F.desc, &B.desc, 30, &parent.desc, &o), QUORVEL_OK);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        outputs mine(30, 30, false, 6);
        // A failed expectation in the child would be recorded in the child's memory alone, so the
        // outcome is passed back as the exit status.
        const bool same = quorvel_factor(&F.desc, &B.desc, 30, &mine.desc, &o) == QUORVEL_OK &&
                          qt::same_bits(parent.L, mine.L);
        // _exit ends the child at once. A plain return would let it go on through the remaining
        // tests, and exit would run the parent's exit handlers and flush copied output buffers a
        // second time.
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED comes first because a child ended by a signal has no exit status to read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InterfaceStorage, FactorRoomLargeAndSmall) {
    // The sizes are 80 bytes, 24 MiB and 40 MiB.
    for (std::uint64_t doubles : {std::uint64_t{10}, std::uint64_t{3} << 20, std::uint64_t{5} << 20}) {
        double *L = quorvel_alloc_factor(doubles, 3);
        ASSERT_NE(L, nullptr);
        // A step of 511 doubles is 4088 bytes, just under a 4 KiB page, so every such page of the
        // block is written at least once. The last double is written separately, since the step
        // may miss it.
        for (std::uint64_t e = 0; e < doubles; e += 511) L[e] = 1.0;
        L[doubles - 1] = 2.0;
        quorvel_free_factor(L, doubles);
    }
    quorvel_free_factor(nullptr, 0);
}

// A large block freed comes back to the next request of its rounded size, once; other sizes and
// a second request get blocks of their own; blocks go and come on several threads at once
TEST(InterfaceStorage, FreedLargeRoomComesBackForItsSize) {
    quorvel_free_factor(nullptr, 0); // nothing kept from before
    const std::uint64_t doubles = std::uint64_t{5} << 20; // 40 MiB
    double *L = quorvel_alloc_factor(doubles, 1);
    ASSERT_NE(L, nullptr);
    L[0] = L[doubles - 1] = 1.0;
    quorvel_free_factor(L, doubles);
    // 40 MiB less 56 bytes rounds up to the same twenty 2 MiB pages, so the block just freed must
    // be the one handed out.
    double *again = quorvel_alloc_factor(doubles - 7, 1); // the same 2 MiB pages
    EXPECT_EQ(again, L);
    // again is still held, so the same size asked for a second time has to be given a different
    // block.
    double *second = quorvel_alloc_factor(doubles - 7, 1);
    double *other = quorvel_alloc_factor(doubles + (std::uint64_t{1} << 20), 1);
    EXPECT_NE(second, again);
    EXPECT_NE(other, again);
    // Each block is freed with the count it was asked for, because the call is told the size
    // rather than finding it out.
    quorvel_free_factor(other, doubles + (std::uint64_t{1} << 20));
    quorvel_free_factor(second, doubles - 7);
    quorvel_free_factor(again, doubles - 7);
    std::vector<std::thread> team;
    for (int t = 0; t < 4; ++t)
        team.emplace_back([t] {
            for (int round = 0; round < 20; ++round) {
                // The counts cycle through 8, 16 and 24 MiB. Threads 0 and 3 ask for the same size
                // in the same round, so they compete for the same freed blocks while the others
                // ask for different sizes.
                const std::uint64_t count = (std::uint64_t{1} << 20) * (1 + (t + round) % 3);
                double *p = quorvel_alloc_factor(count, 1);
                ASSERT_NE(p, nullptr);
                p[0] = p[count - 1] = t;
                quorvel_free_factor(p, count);
            }
        });
    for (std::thread &th : team) th.join();
    quorvel_free_factor(nullptr, 0);
}

} // namespace
