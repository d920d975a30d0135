// The phases' stores of L from their stages, as put and put_zeros store them.
#if !defined(__x86_64__)
#include "line_streams.hpp"

namespace quorvel {

void put_lines(double *dst, const double *src, std::size_t len, store_mode how) {
    if (src != nullptr) put(dst, src, len, how);
    else put_zeros(dst, len, how);
}

} // namespace quorvel
#endif
