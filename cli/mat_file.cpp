// A level-5 MAT-file: the 128-byte header, then one miMATRIX element with its sub-elements.
#include "mat_file.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace ldlgs {

namespace {

// data types and the one array class of the format that are used here
enum : std::uint32_t {
    mi_int8 = 1,
    mi_int32 = 5,
    mi_uint32 = 6,
    mi_double = 9,
    mi_matrix = 14,
    mx_double_class = 6,
    complex_flag = 0x0800,
};

constexpr std::size_t block = std::size_t{1} << 20; // doubles per write

void put32(std::string &s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

// the tag of an element: its type and the number of bytes of data that follow (little-endian)
void tag(std::string &s, std::uint32_t type, std::uint32_t bytes) {
    put32(s, type);
    put32(s, bytes);
}

std::size_t padded(std::size_t bytes) { return (bytes + 7) / 8 * 8; }

bool write_part(std::FILE *out, const double *part, std::size_t before, std::size_t count,
                const std::function<void(std::size_t)> &written) {
    for (std::size_t k = 0; k < count; k += block) {
        const std::size_t len = std::min(block, count - k);
        if (std::fwrite(part + k, sizeof(double), len, out) != len) return false;
        if (written) written(before + k + len);
    }
    return true;
}

} // namespace

bool write_mat(std::FILE *out, const MatrixView &M, const std::string &name,
               const std::function<void(std::size_t)> &written) {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first != 1) return false; // the parts are written as they lie in memory, little-endian
    const std::size_t count = M.size(), data = 8 * count;

    std::string head = "MATLAB 5.0 MAT-file, written by ldlgs";
    head.resize(116, ' ');
    head.append(8, '\0');               // no subsystem data
    head += std::string("\x00\x01", 2); // version 0x0100
    head += "IM";                       // little-endian: 'MI' read as 16 bits
    const std::size_t name_bytes = padded(name.size());
    const std::size_t body = 16 + 16 + 8 + name_bytes + (M.complex ? 2 : 1) * (8 + data);
    tag(head, mi_matrix, static_cast<std::uint32_t>(body));
    tag(head, mi_uint32, 8); // array flags
    put32(head, mx_double_class | (M.complex ? std::uint32_t{complex_flag} : 0u));
    put32(head, 0);
    tag(head, mi_int32, 8); // dimensions
    put32(head, static_cast<std::uint32_t>(M.rows));
    put32(head, static_cast<std::uint32_t>(M.cols));
    tag(head, mi_int8, static_cast<std::uint32_t>(name.size()));
    head += name;
    head.append(name_bytes - name.size(), '\0');
    tag(head, mi_double, static_cast<std::uint32_t>(data)); // the real parts
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
    if (!write_part(out, M.re, 0, count, written)) return false;
    if (!M.complex) return true;
    std::string im;
    tag(im, mi_double, static_cast<std::uint32_t>(data));
    if (std::fwrite(im.data(), 1, im.size(), out) != im.size()) return false;
    return write_part(out, M.im, 0, count, written);
}

} // namespace ldlgs
