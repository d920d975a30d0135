// NumPy's .npy files as inputs: the header parsed strictly, the data read as the file holds it.
#include "npy.hpp"

#include "file_error.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Values read per block: memory grows with what the file holds, never with its header.
constexpr std::size_t block = std::size_t{1} << 16;
constexpr std::size_t max_header = std::size_t{1} << 16;

struct Layout {
    bool complex = false, fortran = false;
    std::uint64_t rows = 0, cols = 0;
};

// The header dict: 'descr' '<f8' or '<c16', 'fortran_order', and a shape of one or two sizes.
Layout parse_header(const std::string &path, const std::string &dict) {
    static const std::regex descr(R"('descr'\s*:\s*'([<|=]?)(f8|c16)')"),
        order(R"('fortran_order'\s*:\s*(True|False))"),
        shape(R"('shape'\s*:\s*\(\s*([0-9]+)\s*(,\s*([0-9]+)?\s*)?,?\s*\))");
    std::smatch d, o, s;
    if (!std::regex_search(dict, d, descr))
        throw FileError(path + ": a .npy file of float64 ('<f8') or complex128 ('<c16') expected");
    if (!std::regex_search(dict, o, order) || !std::regex_search(dict, s, shape))
        throw FileError(path + ": the .npy header has no 'fortran_order' or no shape of one or two sizes");
    Layout l;
    l.complex = d[2] == "c16";
    l.fortran = o[1] == "True";
    try {
        l.rows = std::stoull(s[1]);
        l.cols = s[3].matched ? std::stoull(s[3]) : 1;
    } catch (const std::exception &) {
        throw FileError(path + ": a size of the .npy shape is beyond 64 bits");
    }
    return l;
}

// Reads `count` doubles, in blocks; false when the file ends before.
bool read_doubles(std::FILE *in, std::uint64_t count, std::vector<double> &out) {
    while (out.size() < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block, count - out.size()));
        const std::size_t at = out.size();
        out.resize(at + want);
        if (std::fread(out.data() + at, sizeof(double), want, in) != want) return false;
    }
    return true;
}

} // namespace

Matrix read_npy(const std::string &path, std::uint64_t max_rows, const std::string &why_limit) {
    const std::unique_ptr<std::FILE, Closer> in(std::fopen(path.c_str(), "rb"));
    if (!in) throw FileError(path + ": " + std::strerror(errno));
    unsigned char pre[10];
    if (std::fread(pre, 1, sizeof pre, in.get()) != sizeof pre || std::memcmp(pre, "\x93NUMPY", 6) != 0)
        throw FileError(path + ": not a .npy file: it must start with \\x93NUMPY");
    std::size_t length = pre[8] | (std::size_t{pre[9]} << 8);
    if (pre[6] >= 2) { // versions 2 and 3: a 4-byte length
        unsigned char more[2];
        if (std::fread(more, 1, 2, in.get()) != 2) throw FileError(path + ": the .npy header is cut short");
        length |= (std::size_t{more[0]} << 16) | (std::size_t{more[1]} << 24);
    }
    if (pre[6] < 1 || pre[6] > 3 || length > max_header)
        throw FileError(path + ": a .npy header of version 1, 2 or 3 and at most 64 KiB expected");
    std::string dict(length, '\0');
    if (std::fread(dict.data(), 1, length, in.get()) != length) throw FileError(path + ": the .npy header is cut short");
    const Layout l = parse_header(path, dict);
    if (l.rows > max_rows)
        throw FileError(path + ": " + std::to_string(l.rows) + " rows, more than " +
                        std::to_string(max_rows) + ": " + why_limit);
    if (l.cols > INT32_MAX || l.rows > INT32_MAX)
        throw FileError(path + ": more than 2147483647 rows or columns");
    const std::uint64_t count = l.rows * l.cols * (l.complex ? 2 : 1);
    std::vector<double> raw;
    if (!read_doubles(in.get(), count, raw))
        throw FileError(path + ": the file ends before the " + std::to_string(l.rows) + " x " +
                        std::to_string(l.cols) + " values its header declares");
    if (std::fgetc(in.get()) != EOF) throw FileError(path + ": data after the values its header declares");
    Matrix M;
    M.rows = static_cast<int>(l.rows);
    M.cols = static_cast<int>(l.cols);
    M.complex = l.complex;
    const std::size_t r = l.rows, c = l.cols;
    M.re.resize(r * c);
    if (l.complex) M.im.resize(r * c);
    for (std::size_t j = 0; j < c; ++j)
        for (std::size_t i = 0; i < r; ++i) {
            const std::size_t from = l.fortran ? i + j * r : j + i * c; // C order: row by row
            M.re[i + j * r] = raw[l.complex ? 2 * from : from];
            if (l.complex) M.im[i + j * r] = raw[2 * from + 1];
        }
    return M;
}

} // namespace ldlgs
