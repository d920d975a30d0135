// Fresh memory for a factor from the library, and factors held with their storage.
#include "factor_memory.hpp"

#include "quorvel.h"

#include <new>
#include <utility>

namespace ldlgs {

namespace {

// Obtains and releases a factor's memory through the library's allocator, and turns a null result
// into std::bad_alloc. FactorMemory holds the parts until factor() moves them into shared storage
// behind a view.
double *fresh_doubles(std::size_t count, unsigned threads) {
    double *p = quorvel_alloc_factor(count, threads);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void FactorMemory::release::operator()(double *p) const { quorvel_free_factor(p, doubles); }

FactorMemory::FactorMemory(int n, int m, bool complex, unsigned threads)
    : n_(n), m_(m), complex_(complex) {
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    const release part{count};
    // re_ owns its block before im_ asks for one, so a failed second allocation still frees the
    // first.
    re_ = std::unique_ptr<double[], release>(fresh_doubles(count, threads), part);
    if (complex) im_ = std::unique_ptr<double[], release>(fresh_doubles(count, threads), part);
}

Factor FactorMemory::factor() && {
    auto held = std::make_shared<FactorMemory>(std::move(*this));
    Factor f;
    static_cast<MatrixView &>(f) = MatrixView(n_, m_, complex_, held->re(), held->im());
    f.storage = std::move(held);
    return f;
}

} // namespace ldlgs
