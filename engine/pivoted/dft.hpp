// The unitary DFTs of the Cauchy-like form, on the FFT template, one plan per length.
#pragma once

#include <kissfft.hh>

#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace quorvel::pivoted {

using cx = std::complex<double>;

// x <- (1/sqrt m) sum_j x_j e^{sign 2 pi i j k / m}: the plans of each length kept for a slice.
class dft_plans {
  public:
    void apply(cx *x, std::size_t m, bool positive) {
        if (m <= 1) return;
        auto &slot = positive ? pos_[m] : neg_[m];
        if (!slot) slot = std::make_unique<kissfft<double>>(m, positive);
        buf_.resize(m);
        slot->transform(x, buf_.data());
        const double s = 1.0 / std::sqrt(static_cast<double>(m));
        for (std::size_t k = 0; k < m; ++k) x[k] = buf_[k] * s;
    }

  private:
    std::map<std::size_t, std::unique_ptr<kissfft<double>>> pos_, neg_;
    std::vector<cx> buf_;
};

} // namespace quorvel::pivoted
