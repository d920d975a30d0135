// The inputs of a command, read and checked in the order that lets nothing large be allocated
// for an input that is refused.
#include "command_inputs.hpp"

#include "file_error.hpp"
#include "matrix_market.hpp"
#include "npy.hpp"
#include "numbers.hpp"
#include "status.hpp"
#include "structure.hpp"

#include "quorvel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace ldlgs {

namespace {

// The tool holds at most 2^30 doubles in one factor (8 GiB), so that a mistyped order is refused at
// the size line instead of after minutes of paging: L, n x m, must fit.
constexpr std::uint64_t factor_limit = std::uint64_t{1} << 30;
constexpr std::uint64_t full_factor_order = std::uint64_t{1} << 15; // n*n <= 2^30

// A number from the command line, handed to ldl_gs as typed (its checks convert it).
double number(const std::string &name, const std::string &typed) {
    // Parsing problems surface here as a UsageError that quotes the text as typed, so width and
    // steps only have to judge the value's range.
    double v = 0.0;
    const Number why = parse_number(typed, v);
    if (why != Number::ok) throw UsageError(name + ": " + number_problem(why, "'" + typed + "'"));
    return v;
}

Matrix scalar(double v) { return Matrix{1, 1, false, {v}, {}}; }

// P and Q are widths the checks truncate to 32-bit integers; NaN, inf and values beyond that
// range all reach the checks as -2^31 and would be refused as "at least zero", which is not what is wrong.
Matrix width(const std::string &name, const std::string &typed, const char *meaning) {
    const double v = number(name, typed);
    const double most = std::numeric_limits<std::int32_t>::max();
    if (!(std::fabs(v) <= most))
        throw UsageError(name + ": '" + typed + "' is not a width: " + meaning +
                         ", a whole number from 0 to the width of G");
    return scalar(v);
}

// What a path names: the file (device and inode) where it exists, else the absolute name it
// will be created under ("-": standard output).  Links, dangling ones too, are followed first.
struct Place {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    fs::path name;
};

Place place_of(const std::string &path) {
    Place p;
    struct stat st;
    if (path == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(path.c_str(), &st) == 0) {
        p.exists = true;
        p.dev = st.st_dev;
        p.ino = st.st_ino;
        return p;
    }
    std::error_code ec;
    p.name = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p.name = path;
    return p;
}

bool same_place(const Place &a, const Place &b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.dev == b.dev && a.ino == b.ino : a.name == b.name;
}

// A matrix file: NumPy's .npy by its first bytes, else Matrix Market.  A .npy F is a full array:
// its nonzeros become the sparse F, strictly lower triangular.
Variable read_input(const std::string &path, const mm::Expect &e) {
    char magic[6] = {};
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        const std::size_t got = std::fread(magic, 1, sizeof magic, f);
        std::fclose(f);
        if (got != sizeof magic || std::memcmp(magic, "\x93NUMPY", 6) != 0) return mm::read(path, e);
    } else {
        return mm::read(path, e); // which says why it cannot be opened
    }
    Matrix M = read_npy(path, e.max_rows, e.why_limit);
    if (e.kind != mm::Kind::sparse) return M;
    Sparse S;
    S.rows = M.rows;
    S.cols = M.cols;
    S.complex = M.complex;
    S.counts.assign(static_cast<std::size_t>(M.rows), 0);
    const std::size_t r = static_cast<std::size_t>(M.rows);
    for (std::size_t i = 0; i < r; ++i)
        for (std::size_t j = 0; j < static_cast<std::size_t>(M.cols); ++j) {
            const double a = M.re[i + j * r], b = M.complex ? M.im[i + j * r] : 0.0;
            if (a == 0.0 && b == 0.0) continue;
            if (j >= i)
                throw FileError(path + ": entry (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) +
                                ") " + (i == j ? "on" : "above") + " the diagonal: " + e.role +
                                " must be strictly lower triangular (entries (i, j) with i > j only)");
            ++S.counts[i];
            S.columns.push_back(static_cast<int>(j + 1));
            S.re.push_back(a);
            if (M.complex) S.im.push_back(b);
        }
    return S;
}

// An 'array' file of at most s.max_n rows, not empty.
Matrix read_first(const std::string &path, const char *role, const Steps &s) {
    Variable v = read_input(path, mm::Expect{role, mm::Kind::full, mm::Triangle::any, s.max_n, s.why});
    Matrix c = std::get<Matrix>(std::move(v));
    if (c.rows == 0 || c.cols == 0)
        throw FileError(path + ": " + role + " is empty (" + std::to_string(c.rows) + " x " +
                        std::to_string(c.cols) + "): at least one entry expected");
    return c;
}

} // namespace

Steps all_steps() {
    Steps s;
    s.max_n = full_factor_order;
    s.why = "L would be n x n doubles, and the tool holds at most 2^30 of them (8 GiB), "
            "so a full factor needs n <= 32768";
    return s;
}

Steps steps(const std::optional<std::string> &M) {
    Steps s = all_steps();
    s.why += "; for a larger n give M, the number of steps, with n*M <= 1073741824";
    if (!M) return s;
    const double v = number("M", *M);
    s.M = scalar(v);
    if (v >= 1.0 && v <= static_cast<double>(factor_limit)) {
        const std::uint64_t m = static_cast<std::uint64_t>(v);
        if (factor_limit / m > s.max_n) s.max_n = factor_limit / m;
        s.why = "L would be n x M = n x " + std::to_string(m) +
                " doubles, and the tool holds at most 2^30 of them (8 GiB): n*M <= 1073741824";
    }
    return s;
}

Steps no_factor() {
    Steps s;
    s.max_n = factor_limit;
    s.why = "the one pass keeps O(n (p+q)) numbers and takes n <= 1073741824";
    return s;
}

std::vector<Target> plan_results(const std::vector<std::pair<const char *, std::string>> &named,
                                 const std::vector<std::string> &inputs) {
    std::vector<Target> targets;
    std::vector<Place> places;
    for (const auto &[option, path] : named) {
        if (path.empty()) continue;
        Target t = plan_target(option, path);
        const Place at = place_of(t.final_path);
        for (const std::string &in : inputs)
            if (same_place(at, place_of(in))) throw UsageError(std::string(option) + " names the input file " + in);
        for (std::size_t k = 0; k < targets.size(); ++k)
            if (same_place(at, places[k]))
                throw UsageError(targets[k].option + " and " + option + " name the same file");
        targets.push_back(std::move(t));
        places.push_back(at);
    }
    return targets;
}

std::vector<Variable> general_inputs(const std::string &F_path, const std::string &G_path,
                                              const std::string &P, const std::string &Q,
                                              const Steps &s) {
    Matrix p = width("P", P, "p is the width of the positive part of G");
    Matrix q = width("Q", Q, "q is the width of the negative part of G");
    // G first: its rows are read, not declared, and F may declare no more of them
    mm::Expect g_expect{"G", mm::Kind::full, mm::Triangle::any, s.max_n, s.why};
    Variable G = read_input(G_path, g_expect);
    const int n = std::get<Matrix>(G).rows;
    mm::Expect f_expect{"F", mm::Kind::sparse, mm::Triangle::strictly_lower,
                        static_cast<std::uint64_t>(n),
                        "F must be n x n for the n = " + std::to_string(n) + " rows of G (" + G_path + ")"};
    Variable F = read_input(F_path, f_expect);
    return with_M({std::move(F), std::move(G), std::move(p), std::move(q)}, s);
}

Matrix toeplitz_column(const std::string &C_path, const Steps &s) {
    Matrix c = read_first(C_path, "C", s);
    if (c.cols != 1)
        throw FileError(C_path + ": C must be the first column of the Toeplitz matrix, n x 1; this is " +
                        std::to_string(c.rows) + " x " + std::to_string(c.cols));
    if (c.complex && c.im[0] != 0.0)
        throw FileError(C_path + ": c(0) is not real: the Toeplitz matrix would not be Hermitian");
    return c;
}

std::vector<Variable> toeplitz_inputs(const std::string &C_path, const Steps &s) {
    const Matrix c = toeplitz_column(C_path, s);
    return with_M({down_shift(c.rows), toeplitz_generator(c), scalar(1.0), scalar(1.0)}, s);
}

Matrix first_block(const std::string &T_path, const Steps &s) { return read_first(T_path, "T", s); }

std::vector<Variable> with_M(std::vector<Variable> inputs, const Steps &s) {
    if (s.M) inputs.push_back(*s.M);
    return inputs;
}

Matrix right_hand_sides(const std::string &B_path, int n) {
    const std::string why = "B must have the n = " + std::to_string(n) + " rows of R";
    Variable v = read_input(B_path, mm::Expect{"B", mm::Kind::full, mm::Triangle::any,
                                                      static_cast<std::uint64_t>(n), why});
    Matrix B = std::get<Matrix>(std::move(v));
    if (B.rows != n || B.cols < 1)
        throw FileError(B_path + ": the right-hand sides expected: an 'array' file of " +
                        std::to_string(n) + " rows (the order of R) and one or more columns; this is " +
                        std::to_string(B.rows) + " x " + std::to_string(B.cols));
    // an inf or NaN in B would make x inf or NaN through every entry it reaches
    for (const std::vector<double> *part : {&B.re, &B.im})
        if (quorvel_check_finite(part->data(), part->size(), 0).message != QUORVEL_MSG_NONE) {
            std::size_t k = 0;
            while (std::isfinite((*part)[k])) ++k;
            throw FileError(B_path + ": B(" + std::to_string(k % B.rows + 1) + ", " +
                            std::to_string(k / B.rows + 1) + ") is " + ((*part)[k] != (*part)[k] ? "NaN" : "inf") +
                            ": the right-hand sides must be finite");
        }
    return B;
}

int converted(const Variable &number) {
    return static_cast<int>(std::trunc(std::get<Matrix>(number).re[0]));
}

} // namespace ldlgs
