// Strict Matrix Market reader and array writer.
#include "matrix_market.hpp"

#include "numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <limits>
#include <string_view>
#include <vector>

namespace ldlgs::mm {

namespace {

// Reads Matrix Market text into a full or sparse matrix and writes full matrices back. read()
// drives one Lines object through fixed stages: banner, kind check, size line, entries. Lines
// counts the lines it hands out, so a stage that meets bad input can throw a FileError naming path
// and line. Fields are views into the caller's line string and go stale when the next line is read
// into it. Coordinate entries are mirrored, sorted and merged into compressed rows; array values
// are collected in file order and, when the file stores one triangle, unfolded to the full square.
// write_array() produces the 'array general' form only.
enum class Format { coordinate, array };
// A pattern file lists positions without values; parse_values() gives each of them the value 1.
enum class Field { real, integer, complex, pattern };
// Anything but general means that the file stores one triangle and the reader fills in the other
// by mirror().
enum class Symmetry { general, symmetric, hermitian, skew };

// Comes from parse_banner(), which refuses the combinations that the later stages cannot handle,
// so they do not test for them again.
struct Header {
    Format format;
    Field field;
    Symmetry symmetry;
};

// Declared ahead because Lines::next_data() takes a reference to it; that method is defined
// further down, once tokens() exists.
struct Fields;

// The lines of one file, numbered from 1, and the messages that point at them.  A line ends in
// LF or CR LF; a CR followed by anything else (old line ends of CR alone), a line longer than
// max_line and a byte-order mark are refused where they stand.
class Lines {
public:
    // Neither the path nor the stream is copied or owned: both must outlive this object.
    Lines(const std::string &path, std::FILE *in) : path_(path), in_(in), buffer_(buffer_bytes) {}

    // The next line, without its LF or CR LF; false at the end of the file.  The line is taken
    // from the buffer in runs between line ends and CRs, not byte by byte: reading was most of a
    // command's time at n = 8000 outside the engine.
    bool next(std::string &line) {
        line.clear();
        // The end of the file is reported only when no byte is left before a line starts. An empty
        // line still has its LF, so it counts as a line.
        if (at_ == end_ && !refill()) return end_of_file();
        ++number_;
        // Only the first byte of the first line can begin a byte-order mark. No banner starts with
        // 0xEF, so the file is refused whichever bytes follow.
        if (number_ == 1 && static_cast<unsigned char>(*at_) == 0xEF) {
            ++at_;
            refuse_byte_order_mark();
        }
        // Each pass takes one run from the buffer, up to the nearest CR, LF or buffer end. A line
        // that spans two buffers is put together over several passes, with refill() between them.
        for (;;) {
            const char *const lf = static_cast<const char *>(std::memchr(at_, '\n', end_ - at_));
            const char *const upto = lf ? lf : end_;
            // The CR is sought only before the LF, so a CR in a later line is left for that line's
            // own call.
            const char *const cr = static_cast<const char *>(std::memchr(at_, '\r', upto - at_));
            const char *const run_end = cr ? cr : upto;
            // Tested before appending, so line never grows past max_line, even in a file without
            // line ends.
            if (line.size() + static_cast<std::size_t>(run_end - at_) > max_line)
                fail("line longer than " + std::to_string(max_line) +
                     " bytes: a Matrix Market line holds a few numbers");
            line.append(at_, run_end);
            at_ = run_end;
            if (cr) {
                ++at_;
                // get() refills if needed, so a CR LF pair split across two buffers is still
                // recognized. A CR as the very last byte of the file also ends its line.
                const int after = get();
                if (after == '\n' || after == EOF) break;
                fail("a line ends in CR alone: line ends must be LF or CR LF (convert the file, "
                     "e.g. with tr '\\r' '\\n')");
            }
            if (lf) {
                at_ = lf + 1;
                break;
            }
            // There was no LF and no CR, so the buffer is used up here and may be overwritten.
            if (!refill()) break; // the last line has no line end
        }
        // A read error stops the loop just as the end of the file does; without this test a line
        // cut short would pass for a complete last line.
        if (std::ferror(in_)) fail(std::string("read error: ") + std::strerror(errno));
        return true;
    }

    // Skips blank lines and comments; false at the end of the file.  `fields` view the line.
    bool next_data(std::string &line, Fields &fields);

    // Points at the line last handed out by next(), so it must be called before another line is
    // read. It never returns, which is why callers go on without an else.
    [[noreturn]] void fail(const std::string &what) const {
        throw FileError(path_ + ":" + std::to_string(number_) + ": " + what);
    }
    // For the end of the file: the line after the last one.
    [[noreturn]] void fail_at_end(const std::string &what) const {
        throw FileError(path_ + ":" + std::to_string(number_ + 1) + ": " + what);
    }

    long number() const { return number_; }

private:
    // fread() gives 0 both at the end and on an error, and ferror() tells them apart. No line was
    // begun, so the message carries no line number.
    bool end_of_file() const {
        if (std::ferror(in_)) throw FileError(path_ + ": read error: " + std::strerror(errno));
        return false;
    }
    // The caller has taken 0xEF already; the next two bytes decide only which message is given, as
    // both paths throw.
    [[noreturn]] void refuse_byte_order_mark() {
        const int b = get();
        const int c = get();
        if (b == 0xBB && c == 0xBF)
            fail("the file starts with a UTF-8 byte-order mark: a Matrix Market file starts with "
                 "'%%MatrixMarket' (save it without the mark)");
        fail("not a Matrix Market file: it must start with '%%MatrixMarket'");
    }

    // the next byte, or EOF
    int get() {
        if (at_ == end_ && !refill()) return EOF;
        return static_cast<unsigned char>(*at_++);
    }
    // the buffer filled anew from the file; false when nothing more is had
    bool refill() {
        // Overwrites the whole buffer, so it may be called only when at_ has reached end_; bytes
        // not yet taken would be lost.
        const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), in_);
        at_ = buffer_.data();
        end_ = at_ + got;
        return got > 0;
    }

    static constexpr std::size_t buffer_bytes = std::size_t{1} << 16;
    const std::string &path_;
    std::FILE *in_;
    std::vector<char> buffer_;
    const char *at_ = nullptr, *end_ = nullptr; // the bytes of buffer_ not yet taken
    long number_ = 0;
};

// ' ', '\t', '\v', '\f' and '\r' (a line holds no '\n'), as one test of a bit
bool is_space(char c) {
    // Bit u is set for each space character u. The largest is ' ' (32), so the set fits in 64
    // bits.
    constexpr std::uint64_t spaces = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                     (std::uint64_t{1} << '\v') | (std::uint64_t{1} << '\f') |
                                     (std::uint64_t{1} << '\r');
    const auto u = static_cast<unsigned char>(c);
    // The comparison comes first to keep the shift below 64, the width of the mask, beyond which a
    // shift is undefined.
    return u <= ' ' && ((spaces >> u) & 1) != 0;
}

// The fields of a line: how many there are, and the first few of them.  No line of the format has
// more than five, so a line of millions of fields is counted, never split into millions of views.
struct Fields {
    // Only this many views are kept while count goes on rising, so an index is valid below both
    // count and kept. Callers compare size() with the exact number they expect before they index.
    static constexpr std::size_t kept = 8;
    std::string_view first[kept];
    std::size_t count = 0;
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const std::string_view &operator[](std::size_t k) const { return first[k]; }
    const std::string_view *data() const { return first; }
};

// Splits at runs of spaces, so leading, trailing and repeated spaces make no empty fields. The
// views point into the memory behind line, which must stay unchanged while they are used.
Fields tokens(std::string_view line) {
    Fields out;
    const char *at = line.data(), *const end = at + line.size();
    for (;;) {
        while (at != end && is_space(*at)) ++at;
        if (at == end) return out;
        const char *const start = at;
        while (at != end && !is_space(*at)) ++at;
        // Fields past the kept ones are counted but not stored: a line of 12 fields gives count 12
        // and 8 views.
        if (out.count < Fields::kept) out.first[out.count] = std::string_view(start, static_cast<std::size_t>(at - start));
        ++out.count;
    }
}

bool Lines::next_data(std::string &line, Fields &fields) {
    while (next(line)) {
        fields = tokens(line);
        // The test for emptiness must come first: a blank line has no first field to look at. A
        // token is never empty, so its first character exists.
        if (!fields.empty() && fields[0][0] != '%') return true;
    }
    return false;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A token as a message shows it: at most 40 characters, anything unprintable as '?'.
std::string quoted(std::string_view s) {
    const std::size_t shown = 40;
    std::string out(s.substr(0, shown));
    // Keeps control characters from the file out of the terminal or log that shows the message.
    for (char &c : out)
        if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
    return "'" + out + (s.size() > shown ? "...'" : "'");
}

// An unsigned decimal integer, the whole token.
bool parse_count(std::string_view t, std::uint64_t &out) {
    // A sign is refused even where the value would be harmless, as in "+3" or "-0".
    if (t.empty() || t[0] == '+' || t[0] == '-') return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // Both tests are needed: ec catches a missing number and one beyond 64 bits, end catches
    // trailing text such as the ".0" of "3.0".
    return ec == std::errc() && end == t.data() + t.size();
}

bool parse_integer(std::string_view t, double &out) {
    // from_chars() does not accept a leading '+', so it is removed. It stays in front of a '-',
    // since "+-5" would otherwise be read as -5.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    std::int64_t v = 0;
    // Read as a 64-bit integer first, so "1.5" and "1e3" are refused in an integer file although
    // they are valid numbers.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    // Magnitudes above 2^53 may be rounded to a neighbouring double here.
    out = static_cast<double>(v);
    return true;
}

// Keywords are compared in lower case, so their spelling in the file may mix cases. The function
// returns only a header whose three qualifiers fit together.
Header parse_banner(Lines &lines, const std::string &path) {
    std::string line;
    // next() and not next_data(): the banner itself starts with '%' and would be skipped as a
    // comment. A blank line ahead of it is therefore refused too.
    if (!lines.next(line)) throw FileError(path + ": empty file");
    const auto t = tokens(line);
    const char *const expected =
        "'%%MatrixMarket matrix coordinate|array real|integer|complex|pattern "
        "general|symmetric|hermitian|skew-symmetric' expected";
    if (t.empty() || lower(t[0]) != "%%matrixmarket")
        lines.fail(std::string("not a Matrix Market file: ") + expected);
    if (t.size() != 5) lines.fail(std::string("malformed header: ") + expected);
    if (lower(t[1]) != "matrix") lines.fail("unsupported object " + quoted(t[1]) + ": 'matrix' expected");

    Header h{};
    const std::string format = lower(t[2]), field = lower(t[3]), symmetry = lower(t[4]);
    if (format == "coordinate") h.format = Format::coordinate;
    else if (format == "array") h.format = Format::array;
    else lines.fail("unknown format " + quoted(t[2]) + ": 'coordinate' or 'array' expected");
    if (field == "real") h.field = Field::real;
    else if (field == "integer") h.field = Field::integer;
    else if (field == "complex") h.field = Field::complex;
    else if (field == "pattern") h.field = Field::pattern;
    else lines.fail("unknown field " + quoted(t[3]) + ": 'real', 'integer', 'complex' or 'pattern' expected");
    if (symmetry == "general") h.symmetry = Symmetry::general;
    else if (symmetry == "symmetric") h.symmetry = Symmetry::symmetric;
    else if (symmetry == "hermitian") h.symmetry = Symmetry::hermitian;
    else if (symmetry == "skew-symmetric") h.symmetry = Symmetry::skew;
    else lines.fail("unknown symmetry " + quoted(t[4]) +
                    ": 'general', 'symmetric', 'hermitian' or 'skew-symmetric' expected");

    // An array file gives its positions by order alone, so without values its entries would have
    // no fields at all.
    if (h.field == Field::pattern && h.format == Format::array)
        lines.fail("a 'pattern' file must be in 'coordinate' format");
    if (h.symmetry == Symmetry::hermitian && h.field != Field::complex)
        lines.fail("a 'hermitian' file must have the 'complex' field");
    if (h.symmetry == Symmetry::skew && h.field == Field::pattern)
        lines.fail("a 'pattern' file cannot be 'skew-symmetric'");
    return h;
}

// The size line after the comments: rows, columns and, for a coordinate file, the entry count.
void parse_size(Lines &lines, const Header &h, const Expect &expect, std::int32_t &rows,
                std::int32_t &cols, std::uint64_t &entries) {
    std::string line;
    for (;;) {
        if (!lines.next(line)) lines.fail_at_end("file ends before the size line");
        const auto t = tokens(line);
        // Blank lines and comments may stand between the banner and the size line.
        if (t.empty() || t[0][0] == '%') continue;
        const bool coord = h.format == Format::coordinate;
        const std::size_t want = coord ? 3 : 2;
        const char *const form = coord ? "'rows columns entries'" : "'rows columns'";
        std::uint64_t v[3] = {0, 0, 0};
        if (t.size() != want) lines.fail(std::string("size line: ") + form + " expected");
        for (std::size_t k = 0; k < want; ++k)
            if (!parse_count(t[k], v[k]))
                lines.fail("size line: " + quoted(t[k]) + " is not a non-negative integer");
        const std::uint64_t most = std::numeric_limits<std::int32_t>::max();
        // Rows and columns are kept as 32-bit signed integers, so this must come before the casts
        // below. It also keeps the product for a full array under 2^62, within 64 bits.
        if (v[0] > most || v[1] > most) lines.fail("size line: more than 2147483647 rows or columns");
        if (v[0] > expect.max_rows)
            lines.fail("size line: " + std::to_string(v[0]) + " rows, more than " +
                       std::to_string(expect.max_rows) + ": " + expect.why_limit);
        rows = static_cast<std::int32_t>(v[0]);
        cols = static_cast<std::int32_t>(v[1]);
        // Needed by the mirroring, which swaps row and column indices and relies on both having
        // the same range.
        if (h.symmetry != Symmetry::general && rows != cols)
            lines.fail("size line: a symmetric, hermitian or skew-symmetric matrix must be square");
        const std::uint64_t n = v[0];
        // A coordinate file declares its count; for an array it follows from the shape. With n = 3
        // a general array stores 9 values, a symmetric or hermitian one 6, and a skew-symmetric
        // one 3, its diagonal being left out.
        if (coord) entries = v[2];
        else if (h.symmetry == Symmetry::general) entries = v[0] * v[1];
        else if (h.symmetry == Symmetry::skew) entries = n == 0 ? 0 : n * (n - 1) / 2;
        else entries = n * (n + 1) / 2;
        return;
    }
}

unsigned values_per_entry(Field f) { return f == Field::complex ? 2 : f == Field::pattern ? 0 : 1; }

// The value tokens of one entry, checked against the field.
void parse_values(Lines &lines, const Header &h, const std::string_view *t, double &re, double &im) {
    // These defaults are the result where the field supplies no token: 1 for a pattern entry, and
    // an imaginary part of 0 for all but complex files.
    re = 1.0;
    im = 0.0;
    const unsigned k = values_per_entry(h.field);
    for (unsigned i = 0; i < k; ++i) {
        double &v = i == 0 ? re : im;
        if (h.field == Field::integer) {
            if (!parse_integer(t[i], v)) lines.fail(quoted(t[i]) + " is not an integer");
            continue;
        }
        const Number why = parse_number(t[i], v);
        if (why != Number::ok) lines.fail(number_problem(why, quoted(t[i])));
    }
}

// The file counts from 1 and Sparse stores columns from 1; in between, positions count from 0.
struct Entry {
    std::int32_t row, col; // 0-based
    double re, im;
};

std::string size_text(std::int32_t rows, std::int32_t cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

// Symmetric storage: which triangle an entry may lie in, and the mirror of an entry.
void check_triangle(Lines &lines, const Header &h, std::int64_t i, std::int64_t j, double im) {
    if (h.symmetry == Symmetry::general) return;
    // Only the order of i and j matters, so indices from 0 or from 1 both work as long as they
    // agree. A skew-symmetric file may not store the diagonal either.
    if (h.symmetry == Symmetry::skew ? i <= j : i < j)
        lines.fail(h.symmetry == Symmetry::skew
                       ? "entry on or above the diagonal of a skew-symmetric matrix"
                       : "entry above the diagonal of a symmetric or hermitian matrix");
    // A hermitian matrix equals its conjugate transpose, so its diagonal must be real.
    if (h.symmetry == Symmetry::hermitian && i == j && im != 0.0)
        lines.fail("diagonal entry of a hermitian matrix with a nonzero imaginary part");
}

// Turns the value at (i, j) into the one at (j, i): 2+3i becomes 2-3i when hermitian and -2-3i
// when skew-symmetric, and stays as it is when symmetric.
void mirror(Symmetry s, double &re, double &im) {
    if (s == Symmetry::hermitian) im = -im;
    else if (s == Symmetry::skew) re = -re, im = -im;
}

// An operator F of the recursion must be strictly lower triangular; a file whose symmetry
// qualifier mirrors its entries stands for entries above the diagonal too.
void check_strictly_lower(Lines &lines, const Header &h, std::uint64_t i, std::uint64_t j,
                          const char *role) {
    const std::string what = std::string(role) + " must be strictly lower triangular (entries (i, j) with i > j only)";
    const std::string at = "(" + std::to_string(i) + ", " + std::to_string(j) + ")";
    if (i <= j) lines.fail("entry " + at + (i == j ? " on" : " above") + " the diagonal: " + what);
    // Here i > j, so the entry itself is allowed, but its mirror image would lie above the
    // diagonal. General is thus the only symmetry that passes with any entry.
    if (h.symmetry != Symmetry::general)
        lines.fail("entry " + at + " of a '" +
                   (h.symmetry == Symmetry::symmetric   ? std::string("symmetric")
                    : h.symmetry == Symmetry::hermitian ? std::string("hermitian")
                                                        : std::string("skew-symmetric")) +
                   "' file stands for (" + std::to_string(j) + ", " + std::to_string(i) +
                   ") too, above the diagonal: " + what + "; write it as a 'general' file");
}

// The fields of entry k (from 0) of the `declared` ones, read into `line`, which they view.
Fields entry_fields(Lines &lines, std::string &line, std::uint64_t k, std::uint64_t declared) {
    // Running out of lines is reported one past the last line, where the missing entry would have
    // stood.
    Fields fields;
    if (!lines.next_data(line, fields))
        lines.fail_at_end("file ends after " + std::to_string(k) + " of " +
                          std::to_string(declared) + " entries");
    return fields;
}

Variable read_coordinate(Lines &lines, const Header &h, const Expect &expect,
                                  std::int32_t rows, std::int32_t cols, std::uint64_t declared) {
    // Two indices and the values: 2 fields for pattern, 3 for real or integer, 4 for complex.
    const std::size_t width = 2 + values_per_entry(h.field);
    // Grows with the lines actually read; nothing is reserved from the declared count, so a huge
    // count in a short file costs no memory.
    std::vector<Entry> entries;
    std::string line;
    for (std::uint64_t k = 0; k < declared; ++k) {
        const auto t = entry_fields(lines, line, k, declared);
        if (t.size() != width)
            lines.fail("entry: " + std::to_string(width) + " fields expected, " +
                       std::to_string(t.size()) + " found");
        std::uint64_t i = 0, j = 0;
        if (!parse_count(t[0], i)) lines.fail(quoted(t[0]) + " is not a row index");
        if (!parse_count(t[1], j)) lines.fail(quoted(t[1]) + " is not a column index");
        // Checked while i and j are still 64-bit and before the subtraction: afterwards i - 1 and
        // j - 1 fit 32 bits and are valid positions.
        if (i < 1 || j < 1 || i > static_cast<std::uint64_t>(rows) || j > static_cast<std::uint64_t>(cols))
            lines.fail("index (" + std::string(t[0]) + ", " + std::string(t[1]) +
                       ") outside the declared size " + size_text(rows, cols));
        if (expect.triangle == Triangle::strictly_lower)
            check_strictly_lower(lines, h, i, j, expect.role ? expect.role : "the matrix");
        Entry e{static_cast<std::int32_t>(i - 1), static_cast<std::int32_t>(j - 1), 0.0, 0.0};
        parse_values(lines, h, t.data() + 2, e.re, e.im);
        check_triangle(lines, h, e.row, e.col, e.im);
        entries.push_back(e);
        // A diagonal entry is its own mirror image; adding it again would double it, since equal
        // positions are summed below.
        if (h.symmetry != Symmetry::general && e.row != e.col) {
            Entry m{e.col, e.row, e.re, e.im};
            mirror(h.symmetry, m.re, m.im);
            entries.push_back(m);
        }
    }
    // Blank lines and comments may follow the last entry, but a further data line means that the
    // declared count is wrong.
    if (Fields after; lines.next_data(line, after))
        lines.fail("data after the last of the " + std::to_string(declared) + " declared entries");

    // rows in order, columns increasing within a row; equal positions add up in file order
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    Sparse S;
    S.rows = rows;
    S.cols = cols;
    S.complex = h.field == Field::complex;
    // Starts at zero for every row, so a row without entries keeps its place with a count of 0.
    S.counts.assign(static_cast<std::size_t>(rows), 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry &e = entries[k];
        // After the sort equal positions are neighbours, and the first of them has already pushed
        // its value, so back() is the right one to add to. Entries (1,1)=2, (3,1)=1 and (3,1)=4 of
        // a 3 x 1 file give counts 1, 0, 1, columns 1, 1 and values 2, 5. A sum of zero stays
        // stored.
        if (k > 0 && e.row == entries[k - 1].row && e.col == entries[k - 1].col) {
            S.re.back() += e.re;
            if (S.complex) S.im.back() += e.im;
            continue;
        }
        ++S.counts[static_cast<std::size_t>(e.row)];
        S.columns.push_back(e.col + 1);
        S.re.push_back(e.re);
        if (S.complex) S.im.push_back(e.im);
    }
    return S;
}

Variable read_array(Lines &lines, const Header &h, std::int32_t rows, std::int32_t cols,
                             std::uint64_t declared) {
    const bool complex = h.field == Field::complex;
    const std::size_t width = values_per_entry(h.field);
    std::vector<double> re, im; // as stored: column-major, the lower triangle when symmetric
    std::string line;
    std::int64_t at_i = 0, at_j = 0; // position of the next stored entry of a hermitian file
    for (std::uint64_t k = 0; k < declared; ++k) {
        const auto t = entry_fields(lines, line, k, declared);
        if (t.size() != width)
            lines.fail("entry: " + std::to_string(width) + (width == 1 ? " value" : " values") +
                       " expected, " + std::to_string(t.size()) + " found");
        double a = 0.0, b = 0.0;
        parse_values(lines, h, t.data(), a, b);
        // Only hermitian files need the position while reading, for the test of a real diagonal.
        // It could be made later, but the message would then no longer point at the offending
        // line.
        if (h.symmetry == Symmetry::hermitian) {
            check_triangle(lines, h, at_i, at_j, b);
            // For 3 rows the positions run (0,0), (1,0), (2,0), (1,1), (2,1), (2,2): at the bottom
            // of a column, the next one starts on its diagonal.
            if (++at_i == rows) at_i = ++at_j; // down the lower triangle, column by column
        }
        re.push_back(a);
        if (complex) im.push_back(b);
    }
    if (Fields after; lines.next_data(line, after))
        lines.fail("data after the last of the " + std::to_string(declared) + " declared entries");

    Matrix M;
    M.rows = rows;
    M.cols = cols;
    M.complex = complex;
    // A general file is already in the column-major order that Matrix uses, so the values are
    // moved over without a copy.
    if (h.symmetry == Symmetry::general) {
        M.re = std::move(re);
        M.im = std::move(im);
        return M;
    }
    const std::size_t n = static_cast<std::size_t>(rows);
    // The zeros matter for skew-symmetric files, whose diagonal is never stored and never assigned
    // below. The square is allocated only after the triangle has been read, so its size is backed
    // by real data.
    M.re.assign(n * n, 0.0);
    if (complex) M.im.assign(n * n, 0.0);
    std::size_t k = 0;
    for (std::size_t j = 0; j < n; ++j) {
        // k follows the file order: down each column from the diagonal, or from just below it when
        // skew-symmetric. A 2 x 2 skew-symmetric file with the single value 5 gives re = 0, 5, -5,
        // 0.
        for (std::size_t i = h.symmetry == Symmetry::skew ? j + 1 : j; i < n; ++i, ++k) {
            double a = re[k], b = complex ? im[k] : 0.0;
            M.re[i + j * n] = a;
            if (complex) M.im[i + j * n] = b;
            // The stored value must be in place before this call, which changes a and b into those
            // of the mirrored position.
            mirror(h.symmetry, a, b);
            M.re[j + i * n] = a;
            if (complex) M.im[j + i * n] = b;
        }
    }
    return M;
}

} // namespace

namespace {

const char *kind_name(Kind k) {
    return k == Kind::sparse ? "a 'coordinate' file (a sparse matrix)" : "an 'array' file (a full matrix)";
}

void check_kind(Lines &lines, const Header &h, const Expect &expect) {
    if (expect.kind == Kind::any) return;
    // The banner's format alone decides the kind, so a file of the wrong kind is refused before
    // its size and entries are read.
    const Kind is = h.format == Format::coordinate ? Kind::sparse : Kind::full;
    if (is != expect.kind)
        lines.fail(std::string(expect.role ? expect.role : "the matrix") + " must be " +
                   kind_name(expect.kind) + ", not " + kind_name(is));
}

// Lets unique_ptr close the file on every way out of read(), including the exceptions thrown by
// the parsing stages.
struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

Variable read(const std::string &path, const Expect &expect) {
    std::error_code ec;
    // On POSIX systems fopen() can open a directory for reading and fail only at the first read,
    // so it is caught here for a clear message. With ec the test itself does not throw.
    if (std::filesystem::is_directory(path, ec)) throw FileError(path + ": is a directory");
    // Binary mode keeps the C library from translating line ends, which Lines judges itself.
    const std::unique_ptr<std::FILE, Closer> in(std::fopen(path.c_str(), "rb"));
    if (!in) throw FileError(path + ": " + std::strerror(errno));
    Lines lines(path, in.get());
    const Header h = parse_banner(lines, path);
    check_kind(lines, h, expect);
    std::int32_t rows = 0, cols = 0;
    std::uint64_t entries = 0;
    parse_size(lines, h, expect, rows, cols, entries);
    // rows and cols are known by now, so running out of memory can be reported with the size that
    // was asked for.
    try {
        return h.format == Format::coordinate ? read_coordinate(lines, h, expect, rows, cols, entries)
                                              : read_array(lines, h, rows, cols, entries);
    } catch (const std::bad_alloc &) {
        throw FileError(path + ": not enough memory for a " + size_text(rows, cols) + " matrix");
    }
}

namespace {

// Appends x in its shortest round-trip form.
void put(std::string &buf, double x) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough.
    char s[32];
    const auto [end, ec] = std::to_chars(s, s + sizeof s, x);
    buf.append(s, ec == std::errc() ? end : s);
}

} // namespace

// Returns false at the first short write, with the file left incomplete for the caller to deal
// with. True means that the stream took all the bytes; its own buffer may still have to be
// flushed.
bool write_array(std::FILE *out, const MatrixView &M,
                 const std::function<void(std::size_t)> &written) {
    std::string buf = M.complex ? "%%MatrixMarket matrix array complex general\n"
                                : "%%MatrixMarket matrix array real general\n";
    buf += std::to_string(M.rows) + " " + std::to_string(M.cols) + "\n";
    const std::size_t count = M.size(), chunk = std::size_t(1) << 16;
    for (std::size_t k = 0; k < count; ++k) {
        put(buf, M.re[k]);
        if (M.complex) {
            buf += ' ';
            put(buf, M.im[k]);
        }
        buf += '\n';
        // Text is collected to about 64 KiB per write, and written gets the number of entries
        // passed on so far, so it is called once per chunk and not per entry.
        if (buf.size() >= chunk) {
            if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) return false;
            buf.clear();
            if (written) written(k + 1);
        }
    }
    // Writes what is left below a full chunk, and for an empty matrix the two header lines.
    // written is not called for this part, so its last count may be less than the total.
    return std::fwrite(buf.data(), 1, buf.size(), out) == buf.size();
}

} // namespace ldlgs::mm
