// The streamed stores of whole lines in AVX-512 or AVX, chosen at run time.
#if defined(__x86_64__)
#include "line_streams.hpp"

#include "processor.hpp"
#include "tuning.hpp"

#include <immintrin.h>

namespace quorvel {

namespace {

constexpr std::size_t per_line = line_bytes / sizeof(double);

// the whole lines of dst[0..len) by `lines`, the doubles before the first and after the last
// one at a time
template <class Lines>
void put_edges(double *dst, const double *src, std::size_t len, Lines lines) {
    std::size_t k = 0;
    for (; k < len && !aligned(dst + k, line_bytes); ++k) stream_one(dst + k, src ? src[k] : 0.0);
    const std::size_t whole = (len - k) / per_line * per_line;
    lines(dst + k, src ? src + k : nullptr, whole);
    for (k += whole; k < len; ++k) stream_one(dst + k, src ? src[k] : 0.0);
}

// whole lines at a line boundary, in stores of one line, or of half a line
__attribute__((target("avx512f"))) void lines512(double *dst, const double *src, std::size_t len) {
    const __m512d zero = _mm512_setzero_pd();
    for (std::size_t k = 0; k < len; k += 8)
        _mm512_stream_pd(dst + k, src ? _mm512_loadu_pd(src + k) : zero);
}

__attribute__((target("avx"))) void lines256(double *dst, const double *src, std::size_t len) {
    const __m256d zero = _mm256_setzero_pd();
    for (std::size_t k = 0; k < len; k += 4)
        _mm256_stream_pd(dst + k, src ? _mm256_loadu_pd(src + k) : zero);
}

} // namespace

void put_lines(double *dst, const double *src, std::size_t len, store_mode how) {
    const vector_unit unit = the_vector_unit();
    if (how != store_mode::streamed || !aligned(dst, sizeof(double)) || unit == vector_unit::none) {
        if (src != nullptr) put(dst, src, len, how);
        else put_zeros(dst, len, how);
        return;
    }
    prefetch_pages(dst, len * sizeof(double)); // the walks at once, not one as each page begins
    if (unit == vector_unit::eight) put_edges(dst, src, len, lines512);
    else put_edges(dst, src, len, lines256);
}

} // namespace quorvel
#endif
