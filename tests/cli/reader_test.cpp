// The Matrix Market reader and writer: what each symmetry expands to, every kind of malformed
// file refused with the file and the line named, and values that survive a write and a read
// bit for bit.
#include "dense_reference.hpp"
#include "matrix_market.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using reference::cplx;
using reference::Dense;

// A scratch directory per test, removed afterwards.
class Files : public ::testing::Test {
protected:
    // mkdtemp fills in the six X's in place, so the template must be a writable array and not a
    // pointer to a literal. If it fails, the ASSERT ends SetUp with a fatal failure and googletest
    // skips the test body, so no test writes outside a directory of its own.
    void SetUp() override {
        char name[] = "/tmp/ldlgs_reader_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the text as it stands and returns the full path, which the tests also use as the
    // expected start of error messages. Binary mode keeps CR, LF and byte-order marks untouched.
    // The stream is a temporary, closed and flushed at the end of its statement, so the bytes are
    // in the file before the reader opens it. A second call with the same name replaces the
    // earlier contents.
    std::string file(const std::string &name, const std::string &text) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path dir_;
};

// One valid file and what it must read as. The name becomes part of the generated test's name, so
// it must be unique in the table and made of letters, digits and underscores.
struct Expansion {
    const char *name;
    const char *text;
    bool sparse, complex;
    // Holds rows times cols values, zeros included. In the 2 x 3 pattern file, entry (1, 3) lands
    // at index 0 + 2 * 2 = 4 and entry (2, 1) at index 1, which gives {0, 1, 0, 0, 1, 0}.
    std::vector<cplx> full; // column-major
};

// sizes, array lengths, row counts and 1-based column numbers that agree with each other
bool consistent(const ldlgs::Variable &v) {
    if (const auto *M = std::get_if<ldlgs::Matrix>(&v)) {
        // The product is taken before the signs are checked. A negative dimension turns into a
        // huge unsigned number, which is harmless here because the return below tests both signs
        // first.
        const std::size_t size = static_cast<std::size_t>(M->rows) * static_cast<std::size_t>(M->cols);
        return M->rows >= 0 && M->cols >= 0 && M->re.size() == size &&
               M->im.size() == (M->complex ? size : 0);
    }
    const auto &S = std::get<ldlgs::Sparse>(v);
    std::size_t stored = 0;
    // A negative count adds more than the whole number of stored entries, so it cannot be
    // cancelled by a count that is too large. With 3 columns, counts of -1 and 4 would sum to a
    // matching 3; here they give 4 + 4 = 8 and the check fails.
    for (const int c : S.counts) stored += c >= 0 ? static_cast<std::size_t>(c) : S.columns.size() + 1;
    bool columns = true;
    for (const int c : S.columns) columns = columns && c >= 1 && c <= S.cols;
    // There is one count per row, empty rows included, and the imaginary array is empty for a real
    // matrix. The order of columns within a row is not looked at here; the sparse layout test
    // below pins it.
    return S.counts.size() == static_cast<std::size_t>(S.rows) && stored == S.columns.size() &&
           columns && S.re.size() == stored && S.im.size() == (S.complex ? stored : 0);
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// Expansion. Without it a failing case would be printed as raw bytes.
void PrintTo(const Expansion &e, std::ostream *os) { *os << e.name; }

// Joins the scratch directory to the parameter, so each table row runs as a separate test with its
// own directory.
class Expand : public Files, public ::testing::WithParamInterface<Expansion> {};

TEST_P(Expand, GivesTheFullMatrix) {
    const Expansion &e = GetParam();
    const ldlgs::Variable v = ldlgs::mm::read(file("a.mtx", e.text));
    // Fatal, because the remaining checks mean little once the file has been read as the wrong
    // kind.
    ASSERT_EQ(std::holds_alternative<ldlgs::Sparse>(v), e.sparse);
    EXPECT_EQ(std::visit([](const auto &x) { return x.complex; }, v), e.complex);
    EXPECT_TRUE(consistent(v));
    const Dense D = reference::dense(v);
    // Exact equality, with no tolerance: the expected values are small integers or literals such
    // as 1e-310 that the reader must convert to the same double.
    EXPECT_EQ(D.a, e.full);
}

// The factors beside it are written 2.0 and not 2, because the product of an int and a
// std::complex<double> does not compile.
const cplx i1(0, 1);

// Off-diagonal entries of a symmetry are mirrored and diagonal ones are stored once. In
// coordinate_symmetric, (3, 1) = -1 fills indices 2 and 6, while (1, 1) = 2 fills index 0 alone.
// The mirror is conjugated for hermitian and negated for skew-symmetric. Array files list the
// lower triangle column by column: six values for a symmetric 3 x 3, but three for a skew one,
// whose zero diagonal is left out. Repeated entries are summed, so 4 and -1 at (1, 2) give 3.
INSTANTIATE_TEST_SUITE_P(
    Symmetries, Expand,
    ::testing::Values(
        Expansion{"coordinate_symmetric",
                  "%%MatrixMarket matrix coordinate real symmetric\n3 3 3\n1 1 2\n3 1 -1\n3 2 4\n",
                  true, false, {2, 0, -1, 0, 0, 4, -1, 4, 0}},
        Expansion{"coordinate_hermitian",
                  "%%MatrixMarket matrix coordinate complex hermitian\n2 2 2\n1 1 3 0\n2 1 1 2\n",
                  true, true, {3, 1.0 + 2.0 * i1, 1.0 - 2.0 * i1, 0}},
        Expansion{"coordinate_skew",
                  "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n2 1 5\n",
                  true, false, {0, 5, -5, 0}},
        Expansion{"pattern_values_one",
                  "%%MatrixMarket matrix coordinate pattern general\n2 3 2\n1 3\n2 1\n",
                  true, false, {0, 1, 0, 0, 1, 0}},
        Expansion{"duplicates_add_up_letter_case_and_crlf",
                  "%%MatrixMarket Matrix Coordinate Integer General\r\n% c\r\n\r\n2 2 3\r\n"
                  "1 2 4\r\n1 2 -1\r\n2 1 +7\r\n",
                  true, false, {0, 7, 3, 0}},
        Expansion{"comments_inside_and_after_the_data",
                  "%%MatrixMarket matrix array real general\n% a\n2 1\n% b\n1\n  % c\n2\n% d\n", false,
                  false, {1, 2}},
        Expansion{"array_general_column_major",
                  "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n4\n", false, false,
                  {1, 2, 3, 4}},
        Expansion{"array_symmetric_lower_triangle",
                  "%%MatrixMarket matrix array real symmetric\n3 3\n1\n2\n3\n4\n5\n6\n", false,
                  false, {1, 2, 3, 2, 4, 5, 3, 5, 6}},
        Expansion{"array_hermitian",
                  "%%MatrixMarket matrix array complex hermitian\n2 2\n1 0\n2 -3\n4 0\n", false,
                  true, {1, 2.0 - 3.0 * i1, 2.0 + 3.0 * i1, 4}},
        Expansion{"array_skew_strict_lower_triangle",
                  "%%MatrixMarket matrix array real skew-symmetric\n3 3\n1\n2\n3\n", false, false,
                  {0, 1, 2, -1, 0, 3, -2, -3, 0}},
        Expansion{"array_complex_inf_subnormal_signed_zero",
                  "%%MatrixMarket matrix array complex general\n1 2\n-inf 0.5\n1e-310 -0\n",
                  false, true,
                  {cplx(-std::numeric_limits<double>::infinity(), 0.5), cplx(1e-310, -0.0)}}),
    [](const auto &info) { return std::string(info.param.name); });

// The entries are given out of order, and row 2 has none, so that both sorting and the zero count
// of an empty row are exercised.
TEST_F(Files, SparseLayoutListsRowsInOrderAndColumnsIncreasing) {
    const auto v = ldlgs::mm::read(file("a.mtx", "%%MatrixMarket matrix coordinate real general\n"
                                                 "3 3 4\n3 2 1\n1 3 2\n3 1 3\n1 1 4\n"));
    const auto &S = std::get<ldlgs::Sparse>(v);
    // Row 1 holds columns 1 and 3 with values 4 and 2, and row 3 holds columns 1 and 2 with values
    // 3 and 1. The counts are what splits the flat columns and values into rows.
    EXPECT_EQ(S.counts, (std::vector<int>{2, 0, 2}));
    EXPECT_EQ(S.columns, (std::vector<int>{1, 3, 1, 2}));
    EXPECT_EQ(S.re, (std::vector<double>{4, 2, 3, 1}));
}

// One file that must be refused. The message is matched as a prefix, so a table row may stop
// early, as long as it keeps the line number and enough words to tell the error from others.
struct Malformed {
    const char *name;
    const char *text;
    const char *message; // after "<path>"
};

void PrintTo(const Malformed &m, std::ostream *os) { *os << m.name; }

class Refuse : public Files, public ::testing::WithParamInterface<Malformed> {};

TEST_P(Refuse, NamesTheFileAndTheLine) {
    const std::string path = file("bad.mtx", GetParam().text);
    try {
        ldlgs::mm::read(path);
        // Reached when the reader accepts the file. An exception of another type is not caught
        // here and fails the test through googletest.
        FAIL() << "read";
    } catch (const ldlgs::FileError &e) {
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a test for a prefix without scanning the rest of the message.
        EXPECT_EQ(std::string(e.what()).rfind(path + GetParam().message, 0), 0u) << e.what();
    }
}

#define BANNER_C "%%MatrixMarket matrix coordinate real general\n"
#define BANNER_A "%%MatrixMarket matrix array real general\n"

INSTANTIATE_TEST_SUITE_P(
    Files, Refuse,
    ::testing::Values(
        Malformed{"empty", "", ": empty file"},
        Malformed{"no_header", "2 2 1\n1 1 1\n", ":1: not a Matrix Market file"},
        Malformed{"header_short", "%%MatrixMarket matrix coordinate real\n", ":1: malformed header"},
        Malformed{"object", "%%MatrixMarket vector coordinate real general\n", ":1: unsupported object 'vector'"},
        Malformed{"format", "%%MatrixMarket matrix dense real general\n", ":1: unknown format 'dense'"},
        Malformed{"field", "%%MatrixMarket matrix array double general\n", ":1: unknown field 'double'"},
        Malformed{"symmetry", "%%MatrixMarket matrix array real upper\n", ":1: unknown symmetry 'upper'"},
        Malformed{"pattern_array", "%%MatrixMarket matrix array pattern general\n", ":1: a 'pattern' file must"},
        Malformed{"hermitian_real", "%%MatrixMarket matrix array real hermitian\n", ":1: a 'hermitian' file must"},
        Malformed{"no_size_line", BANNER_C "% only a comment\n", ":3: file ends before the size line"},
        Malformed{"size_not_a_count", BANNER_C "2 -2 1\n", ":2: size line: '-2' is not a non-negative"},
        Malformed{"size_fields", BANNER_A "2 2 4\n", ":2: size line: 'rows columns' expected"},
        Malformed{"size_too_large", BANNER_A "2147483648 1\n", ":2: size line: more than"},
        Malformed{"symmetric_not_square", "%%MatrixMarket matrix array real symmetric\n2 3\n", ":2: size line: a symmetric"},
        Malformed{"truncated_coordinate", BANNER_C "3 3 2\n1 1 1\n", ":4: file ends after 1 of 2 entries"},
        Malformed{"truncated_array", BANNER_A "2 2\n1\n2\n\n3\n", ":7: file ends after 3 of 4 entries"},
        Malformed{"header_declares_far_more", BANNER_A "1000000000 2\n1\n2\n3\n", ":6: file ends after 3 of 2000000000"},
        Malformed{"row_zero", BANNER_C "3 3 1\n0 1 1\n", ":3: index (0, 1) outside the declared size 3 x 3"},
        Malformed{"column_outside", BANNER_C "3 3 1\n1 4 1\n", ":3: index (1, 4) outside"},
        Malformed{"index_not_a_number", BANNER_C "3 3 1\n1.0 1 1\n", ":3: '1.0' is not a row index"},
        Malformed{"value_not_a_number", BANNER_A "2 1\n1\n0x10\n", ":4: '0x10' is not a number"},
        Malformed{"value_fortran_exponent", BANNER_A "1 1\n1.0D+00\n", ":3: '1.0D+00' is not a number"},
        Malformed{"value_beyond_the_doubles", BANNER_A "1 1\n1e999\n", ":3: '1e999' is beyond the range of doubles"},
        Malformed{"value_below_the_doubles", BANNER_A "1 1\n-1e-400\n", ":3: '-1e-400' is nonzero but below the smallest double"},
        Malformed{"byte_order_mark", "\xef\xbb\xbf" BANNER_A "1 1\n1\n", ":1: the file starts with a UTF-8 byte-order mark"},
        Malformed{"cr_only_line_ends", "%%MatrixMarket matrix array real general\r1 1\r1\r", ":1: a line ends in CR alone"},
        Malformed{"cr_inside_a_line", BANNER_A "1\r1\n1\n", ":2: a line ends in CR alone"},
        Malformed{"integer_field_fraction", "%%MatrixMarket matrix array integer general\n1 1\n1.5\n", ":3: '1.5' is not an integer"},
        Malformed{"too_many_fields", BANNER_C "3 3 1\n1 1 1 0\n", ":3: entry: 3 fields expected, 4 found"},
        Malformed{"too_few_values", "%%MatrixMarket matrix array complex general\n1 1\n1\n", ":3: entry: 2 values expected, 1 found"},
        Malformed{"trailing_entry", BANNER_A "1 1\n1\n2\n", ":4: data after the last of the 1 declared entries"},
        Malformed{"trailing_text", BANNER_C "2 2 1\n1 1 1\ntext after the data\n", ":4: data after the last"},
        Malformed{"symmetric_upper_entry", "%%MatrixMarket matrix coordinate real symmetric\n2 2 1\n1 2 1\n", ":3: entry above the diagonal"},
        Malformed{"skew_diagonal_entry", "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n1 1 1\n", ":3: entry on or above the diagonal"},
        Malformed{"hermitian_complex_diagonal", "%%MatrixMarket matrix array complex hermitian\n2 2\n1 0\n2 1\n3 1\n", ":5: diagonal entry of a hermitian"}),
    [](const auto &info) { return std::string(info.param.name); });

// A line that never ends is refused once it passes the limit, without reading the rest of it.
TEST_F(Files, RefusesALineLongerThanTheLimit) {
    const std::string path = file("long.mtx", BANNER_A "1 1\n" + std::string(ldlgs::mm::max_line + 1, '1') + "\n");
    try {
        ldlgs::mm::read(path);
        FAIL() << "read";
    } catch (const ldlgs::FileError &e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ":3: line longer than 65536 bytes", 0), 0u) << e.what();
    }
}

// Line ends wherever they fall in the file's bytes: a CR LF whose CR is the last byte the reader
// had taken in and whose LF comes after it is a line end, not a CR alone.  The comment's length
// moves its CR LF, and the values after it, across the first 64 KiB of the file.
TEST_F(Files, LineEndsAcrossTheFirst64KiBReadAsTheyStand) {
    const std::string banner = "%%MatrixMarket matrix array real general\r\n";
    // The CR's offset is the banner's length plus 1 for '%' plus k. The banner has 42 bytes, so
    // this is 65492 and puts the CR at offset 42 + 1 + 65492 = 65535, the last byte of the first
    // 64 KiB.
    const std::size_t cr_at_end = (std::size_t{1} << 16) - 1 - banner.size() - 1; // '%' + x's
    // Moves the CR from offset 65532 to 65538, so the boundary falls in turn inside the size line,
    // between CR and LF, and inside the comment. The longest comment has 65496 bytes, which keeps
    // it under the line limit tested above.
    for (std::size_t k = cr_at_end - 3; k <= cr_at_end + 3; ++k) {
        const std::string path = file("cross.mtx", banner + "%" + std::string(k, 'x') + "\r\n3 1\r\n1.5\r\n-2\r\n3\r\n");
        const auto v = ldlgs::mm::read(path);
        const auto &M = std::get<ldlgs::Matrix>(v);
        EXPECT_EQ(M.rows, 3) << "comment of " << k + 1 << " bytes";
        EXPECT_EQ(M.re, (std::vector<double>{1.5, -2.0, 3.0})) << "comment of " << k + 1 << " bytes";
    }
}

// What the caller expects of the file: the kind, a strictly lower triangle (with the line of
// the first entry that is not in it), and a bound on the rows checked at the size line.
TEST_F(Files, RefusesWhatTheCallerDoesNotExpect) {
    using ldlgs::mm::Expect;
    using ldlgs::mm::Kind;
    using ldlgs::mm::Triangle;
    // UINT64_MAX leaves the number of rows unbounded, and the empty last field goes with that: it
    // is the reason quoted when the bound is exceeded.
    const Expect operator_F{"F", Kind::sparse, Triangle::strictly_lower, UINT64_MAX, ""};
    const struct {
        const char *name, *text;
        Expect expect;
        const char *message;
    } cases[] = {
        {"array_for_sparse", BANNER_A "1 1\n1\n", operator_F, ":1: F must be a 'coordinate' file"},
        {"coordinate_for_full", BANNER_C "1 1 0\n", Expect{"G", Kind::full, Triangle::any, UINT64_MAX, ""},
         ":1: G must be an 'array' file"},
        {"diagonal", BANNER_C "3 3 2\n2 1 1\n% x\n3 3 1\n", operator_F, ":5: entry (3, 3) on the diagonal"},
        {"upper", BANNER_C "3 3 1\n1 3 1\n", operator_F, ":3: entry (1, 3) above the diagonal"},
        {"symmetric_mirror", "%%MatrixMarket matrix coordinate real symmetric\n3 3 1\n3 1 1\n", operator_F,
         ":3: entry (3, 1) of a 'symmetric' file stands for (1, 3) too"},
        {"skew_mirror", "%%MatrixMarket matrix coordinate real skew-symmetric\n3 3 1\n2 1 1\n", operator_F,
         ":3: entry (2, 1) of a 'skew-symmetric' file stands for (1, 2) too"},
        {"rows_beyond_the_bound", BANNER_C "2147483647 2147483647 1\n2 1 1\n",
         Expect{"F", Kind::sparse, Triangle::any, 100, "the reason"},
         ":2: size line: 2147483647 rows, more than 100: the reason"},
    };
    for (const auto &c : cases) {
        const std::string path = file(std::string(c.name) + ".mtx", c.text);
        try {
            ldlgs::mm::read(path, c.expect);
            // Non-fatal, unlike FAIL, so the remaining cases still run; hence the case name in
            // each message.
            ADD_FAILURE() << c.name << ": read";
        } catch (const ldlgs::FileError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(path + c.message, 0), 0u) << c.name << ": " << e.what();
        }
    }
    // a strictly lower F, and a symmetric file without entries, are what they should be
    EXPECT_NO_THROW(ldlgs::mm::read(file("ok.mtx", BANNER_C "3 3 2\n2 1 1\n3 1 2\n"), operator_F));
    // The word 'symmetric' in the header is not refused by itself. It takes an entry with a mirror
    // above the diagonal, and here there are none.
    EXPECT_NO_THROW(ldlgs::mm::read(
        file("none.mtx", "%%MatrixMarket matrix coordinate real symmetric\n3 3 0\n"), operator_F));
}

// The inner try checks the text and rethrows, so that EXPECT_THROW still sees the exception. If
// nothing is thrown the inner check is skipped, and the outer macro reports the failure.
TEST_F(Files, RefusesADirectoryAndAMissingFile) {
    EXPECT_THROW(
        {
            try {
                ldlgs::mm::read(dir_.string());
            } catch (const ldlgs::FileError &e) {
                // The whole message is compared here, not a prefix, so it must carry no line
                // number. On Linux a directory can be opened for reading and fails at the first
                // read, which makes it a different case from a missing file.
                EXPECT_EQ(std::string(e.what()), dir_.string() + ": is a directory");
                throw;
            }
        },
        ldlgs::FileError);
    const std::string missing = (dir_ / "missing.mtx").string();
    EXPECT_THROW(
        {
            try {
                ldlgs::mm::read(missing);
            } catch (const ldlgs::FileError &e) {
                // The wording is the system's own text for ENOENT.
                EXPECT_EQ(std::string(e.what()), missing + ": No such file or directory");
                throw;
            }
        },
        ldlgs::FileError);
}

// Written values read back to the same bits: shortest round-trip decimal, signed zero,
// subnormals, the extremes, infinities; NaN stays NaN.
TEST_F(Files, WrittenValuesReadBackBitForBit) {
    const double inf = std::numeric_limits<double>::infinity();
    // 4.9e-324 is the smallest subnormal and 2.2250738585072009e-308 the largest, just under the
    // smallest normal double. 0.1 and 1/3 have no exact binary form, so they come back unchanged
    // only if enough digits are written.
    const std::vector<double> values = {0.1, 1.0 / 3.0, -0.0, 4.9e-324, 2.2250738585072009e-308,
                                        std::numeric_limits<double>::max(), -inf, inf,
                                        std::nan(""), 1e22, -123456789.125};
    for (bool complex : {false, true}) {
        ldlgs::Matrix M;
        M.rows = static_cast<int>(values.size());
        M.cols = 1;
        M.complex = complex;
        M.re = values;
        // The imaginary parts are the same values in reverse, so that swapping the two parts would
        // show: the first entry pairs 0.1 with -123456789.125. In the real case the array stays
        // empty.
        if (complex) M.im.assign(values.rbegin(), values.rend());
        const std::string path = (dir_ / "w.mtx").string();
        std::FILE *out = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(ldlgs::mm::write_array(out, M));
        // Closing flushes the buffered output, so it must come before the file is read back.
        std::fclose(out);
        const auto back = std::get<ldlgs::Matrix>(ldlgs::mm::read(path));
        ASSERT_EQ(back.rows, M.rows);
        ASSERT_EQ(back.complex, complex);
        // memcmp tells -0.0 from 0.0, which == would not. NaN is tested by kind instead, because
        // its text form does not carry the payload bits.
        const auto same = [](const std::vector<double> &a, const std::vector<double> &b) {
            for (std::size_t k = 0; k < a.size(); ++k)
                if (std::isnan(a[k]) ? !std::isnan(b[k]) : std::memcmp(&a[k], &b[k], sizeof(double)) != 0)
                    return false;
            return a.size() == b.size();
        };
        EXPECT_TRUE(same(back.re, M.re));
        // For a real matrix both arrays are empty, which counts as the same; an imaginary array
        // that appeared in the reading would fail here.
        EXPECT_TRUE(same(back.im, M.im));
    }
}

} // namespace
