// The .npy header and the data in large blocks.
#include "npy.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ldlgs {

namespace {

// Entries per block: 1 Mi doubles (8 MiB real, 16 MiB complex interleaved), large enough that
// the system call per block costs nothing beside the disk.
constexpr std::size_t block = std::size_t{1} << 20;

static_assert(sizeof(double) == 8, "float64");

bool little_endian() {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// magic, version 1.0, the header length, and the header dict padded with blanks to a multiple
// of 64 bytes, ending in a newline
std::string header(const MatrixView &M, bool vector) {
    const std::string shape = vector ? std::to_string(M.rows) + ","
                                     : std::to_string(M.rows) + ", " + std::to_string(M.cols);
    std::string dict = std::string("{'descr': '") + (M.complex ? "<c16" : "<f8") +
                       "', 'fortran_order': True, 'shape': (" + shape + "), }";
    const std::size_t preamble = 10; // magic (6), version (2), length (2)
    const std::size_t padded = (preamble + dict.size() + 1 + 63) / 64 * 64;
    dict.append(padded - preamble - dict.size() - 1, ' ');
    dict.push_back('\n');
    std::string out("\x93NUMPY\x01\x00", 8);
    out.push_back(static_cast<char>(dict.size() & 0xff));
    out.push_back(static_cast<char>(dict.size() >> 8));
    return out + dict;
}

} // namespace

bool write_npy(std::FILE *out, const MatrixView &M, bool vector,
               const std::function<void(std::size_t)> &written) {
    if (!little_endian()) return false; // the dtypes written are little-endian
    const std::string head = header(M, vector && M.cols == 1);
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
    const std::size_t count = M.size();
    if (!M.complex) {
        for (std::size_t k = 0; k < count; k += block) {
            const std::size_t len = std::min(block, count - k);
            if (std::fwrite(M.re + k, sizeof(double), len, out) != len) return false;
            if (written) written(k + len);
        }
        return true;
    }
    std::vector<double> pairs(2 * std::min(block, count));
    for (std::size_t k = 0; k < count; k += block) {
        const std::size_t len = std::min(block, count - k);
        for (std::size_t j = 0; j < len; ++j) {
            pairs[2 * j] = M.re[k + j];
            pairs[2 * j + 1] = M.im[k + j];
        }
        if (std::fwrite(pairs.data(), sizeof(double), 2 * len, out) != 2 * len) return false;
        if (written) written(k + len);
    }
    return true;
}

} // namespace ldlgs
