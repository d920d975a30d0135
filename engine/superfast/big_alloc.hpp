// The superfast path's buffers: large ones mapped from the system and given back whole on free.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace quorvel::superfast {

// From 1 MiB a buffer is its own mapping, unmapped when freed: the recursion frees and makes
// buffers of halving and doubling sizes, which the C library's heap would otherwise keep
// resident (n = 10^6: 227 MB at peak through the heap against 187 MB so).
template <typename T> struct big_alloc {
    using value_type = T;
    static constexpr std::size_t mapped_from = std::size_t{1} << 20;
    big_alloc() = default;
    template <typename U> big_alloc(const big_alloc<U> &) {}
    T *allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        void *p;
        if (bytes >= mapped_from) {
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
        } else {
            p = std::malloc(bytes == 0 ? 1 : bytes);
            if (p == nullptr)
                throw std::bad_alloc();
        }
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= mapped_from)
            munmap(p, bytes);
        else
            std::free(p);
    }
    template <typename U> bool operator==(const big_alloc<U> &) const { return true; }
    template <typename U> bool operator!=(const big_alloc<U> &) const { return false; }
};

using cvec = std::vector<std::complex<double>, big_alloc<std::complex<double>>>;

} // namespace quorvel::superfast
