// Sparse operator products y = F x in the host's row-compressed layout (counts, 1-based columns).
#include "layout.hpp"
#include "products.hpp"
#include "quorvel.h"

#include <algorithm>
#include <cstring>

using quorvel::cplx;

extern "C" {

/* y = F x, F row-compressed; each row one running sum in stored order */
void real_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
                            const double *vals, const double *x, double *y) {
    // x and y must not overlap: y[j] is written while later rows may still read any entry of x.
    if (n <= 0) return;
    std::size_t k = 0; // running position over the stored entries
    for (int32_t j = 0; j < n; ++j) {
        y[j] = 0.0;
        // A zero or negative count runs no iterations, so the row stays 0 and k does not move.
        for (int32_t e = 0; e < counts[j]; ++e, ++k) y[j] = y[j] + x[cols[k] - 1] * vals[k];
    }
}

/* y = F x for interleaved complex x, y; each term formed in full, then added, in stored order */
void complex_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
                               const double *vals_re, const double *vals_im, const double *xd,
                               double *yd) {
    if (n <= 0) return;
    const cplx *x = quorvel::as_cplx(xd);
    cplx *y = quorvel::as_cplx(yd);
    std::size_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
        // The sum builds up in y itself, so x has to be separate storage here too.
        y[j] = cplx{0.0, 0.0};
        for (int32_t e = 0; e < counts[j]; ++e, ++k) {
            const cplx z = x[cols[k] - 1];
            const double a = vals_re[k], b = vals_im[k];
            y[j].re = (z.re * a - z.im * b) + y[j].re;
            y[j].im = (z.re * b + z.im * a) + y[j].im;
        }
    }
}

}

namespace quorvel {

namespace {

// Rows per pass of the shift form, and so the size of its stack buffers.
constexpr std::uint32_t chunk = 64;

// Treats a negative count as an empty row, just as the loops running e up to counts[j] do, so
// positions derived from either agree.
inline std::size_t used(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

} // namespace

// Classifies F in one pass over its structure; the values play no part. The result decides whether
// the advance functions may overwrite their input in place.
product_plan plan_product(std::uint32_t n, const std::int32_t *counts, const std::int32_t *cols) {
    product_plan plan;
    bool lower = true, shift = true;
    // Negative until the first row holding a single entry sets it.
    std::int64_t delta = -1;
    std::size_t k = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::size_t c = used(counts[j]);
        // Lower here means strictly lower: the 1-based column must lie in 1..j, so a diagonal
        // entry, or any entry in row 0, rules it out.
        for (std::size_t e = 0; e < c; ++e)
            if (cols[k + e] < 1 || static_cast<std::int64_t>(cols[k + e]) > j) lower = false;
        if (c > 1) shift = false;
        if (c == 1) {
            // With counts 0,0,1,1 and columns 1,2, row 2 gives 2 - 0 = 2 at k = 0 and row 3 gives
            // 3 - 1 = 2 at k = 1, so the form is shift with delta 2.
            const std::int64_t dj = static_cast<std::int64_t>(j) - (cols[k] - 1);
            if (delta < 0) delta = dj;
            // one entry a row from row delta on: the running position of row j is j - delta
            if (dj != delta || k != j - static_cast<std::size_t>(delta)) shift = false;
        } else if (delta >= 0 && j >= delta) {
            // An empty row after the entries have begun would break the fixed link between row and
            // stored position.
            shift = false;
        }
        k += c;
    }
    plan.nnz = k;
    if (!lower) plan.how = product_plan::form::general;
    else if (shift && delta >= 1) {
        plan.how = product_plan::form::shift;
        plan.delta = static_cast<std::uint32_t>(delta);
    } else plan.how = product_plan::form::lower;
    return plan;
}

// Replaces rows i..n-1 of x by those rows of F x. Rows above i may be read but are not written.
// The plan must come from the same n, counts and cols; y and first matter only to the general
// form.
void real_advance(const product_plan &plan, std::uint32_t n, const std::int32_t *counts,
                  const std::int32_t *cols, const double *vals, std::uint32_t i,
                  std::size_t first, double *x, double *y) {
    switch (plan.how) {
    case product_plan::form::shift: {
        // x(j) = 0 + x(j - delta) v(j - delta); descending chunks read only rows not yet written
        const std::uint32_t delta = plan.delta, from = std::max(i, std::min(delta, n));
        double t[chunk];
        for (std::uint32_t e = n; e > from;) {
            // For n = 200, delta = 2 and i = 0 the chunks are 136..199, 72..135, 8..71 and 2..7.
            const std::uint32_t b = e - from > chunk ? e - chunk : from;
            const double *xs = x + (b - delta);
            const double *vs = vals + (b - delta);
            // Adding to 0.0 matches a running sum started at zero: a product of -0 becomes +0. The
            // buffer is needed because source and target rows overlap within a chunk when delta is
            // smaller than its length.
            for (std::uint32_t r = 0; r < e - b; ++r) t[r] = 0.0 + xs[r] * vs[r];
            std::memcpy(x + b, t, (e - b) * sizeof(double));
            e = b;
        }
        // This must follow the chunks, which read these rows as input.
        for (std::uint32_t j = i; j < from; ++j) x[j] = 0.0; // the empty rows above delta
        break;
    }
    case product_plan::form::lower: {
        // row j reads only rows above it, which are still the input: go from the last row up
        std::size_t end = plan.nnz;
        // The test precedes the decrement, so the unsigned j stops correctly even at i = 0.
        for (std::uint32_t j = n; j-- > i;) {
            // Row starts are recovered backwards from nnz, so first is not needed; entries within
            // a row are still added in stored order.
            const std::size_t begin = end - used(counts[j]);
            double s = 0.0;
            for (std::size_t k = begin; k < end; ++k) s = s + x[cols[k] - 1] * vals[k];
            x[j] = s;
            end = begin;
        }
        break;
    }
    case product_plan::form::general: {
        // first must be the number of stored entries in rows 0..i-1.
        std::size_t k = first;
        for (std::uint32_t j = i; j < n; ++j) {
            double s = 0.0;
            for (std::int32_t e = 0; e < counts[j]; ++e, ++k) s = s + x[cols[k] - 1] * vals[k];
            y[j] = s;
        }
        // A row may refer to itself or to rows below it, so x has to stay intact until all the
        // sums are done.
        std::copy(y + i, y + n, x + i);
        break;
    }
    }
}

// Complex counterpart of real_advance, with the same three forms and the same conditions on plan,
// first and y; x and y are interleaved, while the values of F come as separate real and imaginary
// arrays.
void complex_advance(const product_plan &plan, std::uint32_t n, const std::int32_t *counts,
                     const std::int32_t *cols, const double *re, const double *im, std::uint32_t i,
                     std::size_t first, double *xd, double *yd) {
    cplx *x = as_cplx(xd), *y = as_cplx(yd);
    switch (plan.how) {
    case product_plan::form::shift: {
        const std::uint32_t delta = plan.delta, from = std::max(i, std::min(delta, n));
        double tr[chunk], ti[chunk];
        for (std::uint32_t e = n; e > from;) {
            const std::uint32_t b = e - from > chunk ? e - chunk : from;
            const cplx *xs = x + (b - delta);
            const double *as = re + (b - delta), *bs = im + (b - delta);
            for (std::uint32_t r = 0; r < e - b; ++r) {
                const cplx z = xs[r];
                // Adding 0.0 plays the same part as in the real shift: it reproduces the first
                // addition to a zero sum, signed zeros included.
                tr[r] = (z.re * as[r] - z.im * bs[r]) + 0.0;
                ti[r] = (z.re * bs[r] + z.im * as[r]) + 0.0;
            }
            cplx *xb = x + b;
            for (std::uint32_t r = 0; r < e - b; ++r) xb[r] = cplx{tr[r], ti[r]};
            e = b;
        }
        // Cleared last, since the chunks above still read these rows.
        for (std::uint32_t j = i; j < from; ++j) x[j] = cplx{0.0, 0.0};
        break;
    }
    case product_plan::form::lower: {
        std::size_t end = plan.nnz;
        for (std::uint32_t j = n; j-- > i;) {
            const std::size_t begin = end - used(counts[j]);
            cplx s{0.0, 0.0};
            for (std::size_t k = begin; k < end; ++k) {
                // z is copied once because both parts of the product need both parts of the entry.
                const cplx z = x[cols[k] - 1];
                s.re = (z.re * re[k] - z.im * im[k]) + s.re;
                s.im = (z.re * im[k] + z.im * re[k]) + s.im;
            }
            x[j] = s;
            end = begin;
        }
        break;
    }
    case product_plan::form::general: {
        std::size_t k = first;
        for (std::uint32_t j = i; j < n; ++j) {
            cplx s{0.0, 0.0};
            for (std::int32_t e = 0; e < counts[j]; ++e, ++k) {
                const cplx z = x[cols[k] - 1];
                s.re = (z.re * re[k] - z.im * im[k]) + s.re;
                s.im = (z.re * im[k] + z.im * re[k]) + s.im;
            }
            y[j] = s;
        }
        // Only rows i..n-1 of y were filled, so only those are copied back.
        std::copy(y + i, y + n, x + i);
        break;
    }
    }
}

} // namespace quorvel
