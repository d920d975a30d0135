// The expected outcome of every case from the library alone: its checks in their stated order,
// quorvel_factor and the message table; and the library's Toeplitz generators for generate.py.
//
//   agree_reference generate DIR toeplitz|block K N COMPLEX   G from DIR/T.f64 into DIR/G_*.f64
//   agree_reference factor WORK                              WORK/reference/NAME.* for every case
#include "case_files.hpp"

#include <quorvel.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// G of the Toeplitz (K = 1, T the first column) or block Toeplitz (T the first block row) matrix
int generate(const std::string &dir, const std::string &what, uint32_t K, uint32_t N, bool complex) {
    // N is the order of the whole matrix here, not the number of blocks: K = 2 and N = 6 give a 6
    // x 4 generator of 24 values, a T of 2 x 6 = 12 values and N / K = 3 blocks. Complex data
    // doubles both counts, as each value is a (re, im) pair.
    const uint32_t width = 2 * K;
    const std::size_t values = static_cast<std::size_t>(N) * width;
    const std::size_t T_count = (what == "toeplitz" ? N : static_cast<std::size_t>(K) * N) * (complex ? 2 : 1);
    const std::vector<double> T = agree::read_raw<double>(dir + "/T.f64", T_count);
    std::vector<double> G(values * (complex ? 2 : 1));
    const int32_t code = what == "toeplitz"
                             ? quorvel_toeplitz_generator(T.data(), N, complex, G.data())
                             : quorvel_block_toeplitz_generator(T.data(), K, N / K, K, complex, G.data());
    // Returning before any write leaves no G files from a refused call; the 1 becomes the exit
    // status.
    if (code != 0) {
        std::fprintf(stderr, "agree_reference: the %s generator refused (%d)\n", what.c_str(), code);
        return 1;
    }
    if (!complex) {
        agree::write_raw(dir + "/G_re.f64", G.data(), values);
        return 0;
    }
    // The library hands back interleaved pairs while read_case wants separate files, so the value
    // at k is split from G[2k] and G[2k + 1].
    std::vector<double> re(values), im(values);
    for (std::size_t k = 0; k < values; ++k) {
        re[k] = G[2 * k];
        im[k] = G[2 * k + 1];
    }
    agree::write_raw(dir + "/G_re.f64", re.data(), values);
    agree::write_raw(dir + "/G_im.f64", im.data(), values);
    return 0;
}

// The text carries the name ldl_gs in place of this program's, for comparison with the front ends'
// messages.
std::string text_of(const quorvel_check &c) {
    char buf[512];
    quorvel_format_message(buf, sizeof buf, "ldl_gs", &c);
    return buf;
}

// the library's own account of one case: its checks, then the factor or the step that failed
void factor_case(const agree::Case &c, const std::string &base) {
    quorvel_call_shape shape{};
    shape.inputs = c.inputs;
    shape.F_rows = shape.F_cols = shape.G_rows = c.n;
    shape.G_cols = c.w;
    // All three scalars are described as 1 x 1, even when the case has four inputs; shape.inputs
    // carries the count.
    for (int k = 0; k < 3; ++k) shape.s_rows[k] = shape.s_cols[k] = 1;
    shape.s[0] = c.p;
    shape.s[1] = c.q;
    shape.s[2] = c.m;
    int32_t n = 0, p = 0, q = 0, m = 0;
    // Each later check runs only while no message is set, so the first failure is the one
    // reported. The call also fills the integers n, p, q and m, which the code after the checks
    // uses in place of the doubles in c.
    quorvel_check why = quorvel_check_shapes(&shape, &n, &p, &q, &m);
    if (why.message == QUORVEL_MSG_NONE)
        why = quorvel_check_operator(c.n, c.counts.data(), c.cols.data(), c.F_re.data(),
                                     c.F_complex ? c.F_im.data() : nullptr);
    // One complex input is enough to make the whole factorization complex, including L.
    const bool complex = c.F_complex || c.G_complex;
    if (why.message == QUORVEL_MSG_NONE) {
        why = quorvel_check_finite(c.G_re.data(), c.G_re.size(), 2);
        if (why.message == QUORVEL_MSG_NONE && c.G_complex)
            why = quorvel_check_finite(c.G_im.data(), c.G_im.size(), 2);
    }
    if (why.message != QUORVEL_MSG_NONE) return agree::write_error(base, text_of(why));

    // Running sums of the row counts: counts 0, 1, 1 give rowptr 0, 0, 1, 2, hence the n + 1
    // entries. Columns drop from 1-based to the 0-based form the library takes.
    std::vector<int64_t> rowptr(n + 1, 0);
    std::vector<int32_t> col0(c.cols.size());
    for (int32_t j = 0; j < n; ++j) rowptr[j + 1] = rowptr[j] + c.counts[j];
    for (std::size_t k = 0; k < col0.size(); ++k) col0[k] = c.cols[k] - 1;
    const quorvel_operator F{QUORVEL_OPERATOR_CSR, 0, rowptr.data(), col0.data(), c.F_re.data(),
                             c.F_complex ? c.F_im.data() : nullptr};
    std::vector<double> g;
    // A real G beside a complex F still has to be interleaved, with zero imaginary parts, because
    // the descriptor's complex flag covers both cases.
    if (complex) {
        g.resize(2 * c.G_re.size());
        for (std::size_t k = 0; k < c.G_re.size(); ++k) {
            g[2 * k] = c.G_re[k];
            g[2 * k + 1] = c.G_complex ? c.G_im[k] : 0.0;
        }
    } else {
        g = c.G_re;
    }
    // A batch of one slice with leading dimension n; the last field, the distance between slices,
    // can stay 0 as there is no second slice.
    const quorvel_generator G{static_cast<uint32_t>(n), static_cast<uint32_t>(p),
                              static_cast<uint32_t>(q), complex ? 1u : 0u, g.data(),
                              static_cast<uint64_t>(n), 1, 0};
    const std::size_t cells = static_cast<std::size_t>(n) * m;
    std::vector<double> L_re(cells), L_im(complex ? cells : 0), d(m);
    quorvel_status status{};
    quorvel_factor_out out{};
    // With L_im set, the real and imaginary parts of L arrive in separate arrays, which is how
    // write_factor stores them.
    out.L = L_re.data();
    out.L_im = complex ? L_im.data() : nullptr;
    out.d = d.data();
    out.status = &status;
    const int32_t code = quorvel_factor(&F, &G, static_cast<uint32_t>(m), &out, nullptr);
    if (code == QUORVEL_OK)
        return agree::write_factor(base, L_re.data(), complex ? L_im.data() : nullptr, d.data(), n, m);
    // The out-of-memory message stands unless the code is a breakdown or a non-finite result.
    quorvel_check failed{QUORVEL_MSG_NO_MEMORY, 0, {0, 0, 0}, 0};
    if (code == QUORVEL_BREAKDOWN) failed.message = QUORVEL_MSG_ZERO_MINOR;
    // The message counts steps from 1 and status.step from 0: a failure at step 4 puts 5 in the
    // text, while the step line written below says 4.
    if (code == QUORVEL_NOT_FINITE)
        failed = quorvel_check{QUORVEL_MSG_OVERFLOW, 0, {static_cast<int32_t>(status.step) + 1, 0, 0}, 1};
    agree::write_error(base, text_of(failed), status.step);
}

} // namespace

// Exits with 0 on success, 1 when a generator is refused or an exception ends the run, and 2 for a
// wrong mode or argument count. A case the library rejects is a recorded outcome and does not
// change the exit status.
int main(int argc, char **argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "generate" && argc == 7)
            return generate(argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])),
                            static_cast<uint32_t>(std::atoi(argv[5])), std::atoi(argv[6]) != 0);
        if (mode == "factor" && argc == 3) {
            const std::string work = argv[2];
            std::filesystem::create_directories(work + "/reference");
            for (const std::string &name : agree::read_names(work))
                factor_case(agree::read_case(work + "/inputs/" + name), work + "/reference/" + name);
            return 0;
        }
        std::fprintf(stderr, "usage: agree_reference generate DIR toeplitz|block K N COMPLEX\n"
                             "       agree_reference factor WORK\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "agree_reference: %s\n", e.what());
        return 1;
    }
}
