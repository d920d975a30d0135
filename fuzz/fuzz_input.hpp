// Reading a fuzz input as a stream of small numbers and doubles, and the check that ends a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fuzz {

// A property every run must keep; a broken one aborts, which the fuzzer reports with the input.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);           \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The awkward values: NaN, infinities, signed zeros, subnormals, the edges of 32 bits, values
// whose truncation matters, and magnitudes whose squares overflow or underflow.
constexpr double kSpecial[] = {
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 0.0, -0.0, 4.9e-324, -2.2250738585072014e-308,
    2147483648.0, 2147483647.0, -2147483648.0, -2147483649.0, 4294967296.0, -0.5, 2.9, -1.2,
    1e10, -1e10, 1e160, -1e200, 1e-170, 1.0, -1.0, 2.0, 3.0, 0.5, 1.5};

class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    // past the end of the input: a fixed cycle of tags of small values, so that a short input
    // can still describe a long generator that runs many steps
    std::uint8_t u8() {
        if (n_ == 0) return static_cast<std::uint8_t>(0x40 + (filler_++ * 37) % 0x60);
        --n_;
        return *p_++;
    }
    // a number in [0, bound)
    unsigned below(unsigned bound) { return bound == 0 ? 0 : u8() % bound; }
    // one double: a special value, a small multiple of 1/8, or eight raw bytes
    double f64() {
        const std::uint8_t tag = u8();
        if (tag < 0x40) return kSpecial[tag % (sizeof kSpecial / sizeof kSpecial[0])];
        if (tag < 0xa0) return (static_cast<int>(tag) - 0x70) / 8.0;
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 8 | u8();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    // a finite value in [-1, 1]
    double unit() { return (static_cast<int>(u8()) - 128) / 128.0; }

private:
    const std::uint8_t *p_;
    std::size_t n_;
    unsigned filler_ = 0;
};

// NaN-tolerant bitwise equality
inline bool same(double a, double b) {
    if (a != a && b != b) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace fuzz
