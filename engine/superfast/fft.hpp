// The discrete Fourier transforms of the superfast path: one plan per length, kept for one call.
#pragma once

#include "big_alloc.hpp"

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace quorvel::superfast {

using cpx = std::complex<double>;

// The smallest even length 2^a 3^b 5^c >= len (a >= 1): the radices the transform takes without
// its generic butterfly, even so that a real sequence's spectrum is half of it.
std::size_t fft_length(std::size_t len);

// Forward (unscaled, e^{-2 pi i jk/N}) and inverse (unscaled, e^{+2 pi i jk/N}) transforms of
// any length, each plan made on first use and kept for the life of the object: a call's
// recursion meets about 2 log2 n lengths.  Not shared between threads (each slice has its own).
class fft_plans {
public:
    fft_plans();
    ~fft_plans();
    fft_plans(const fft_plans &) = delete;
    fft_plans &operator=(const fft_plans &) = delete;
    // out = DFT(in), N values each; in and out distinct.  The inverse may overwrite in.
    void forward(const cpx *in, cpx *out, std::size_t N);
    void inverse(cpx *in, cpx *out, std::size_t N);
    // Every sequence of the call real (imaginary parts zero): two sequences then share one
    // transform, split by the spectra's conjugate symmetry.
    bool real = false;
    // Two buffers of N values the products borrow between their transforms (grown, never
    // shrunk, within the call): no allocation, and no page faulted in, per product.
    cpx *scratch(int which, std::size_t N);
    // Gives back the plans and the buffers (between phases of a call).
    void release();

private:
    struct plan;
    plan &get(std::size_t N, bool inverse);
    std::vector<std::unique_ptr<plan>> plans_;
    cvec scratch_[2];
};

} // namespace quorvel::superfast
