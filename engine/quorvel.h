/*
 * quorvel: generalized Schur factorization of displacement-structured Hermitian matrices.
 *
 * A Hermitian (real: symmetric) matrix R of order n is given only by its displacement generator,
 *
 *     R - F * R * F^H = G * J * G^H,      J = diag(I_p, -I_q),
 *
 * with F an n-by-n sparse strictly lower triangular operator and G a dense n-by-(p+q) generator.
 * real_ldl_gs / complex_ldl_gs run m steps of the generalized Schur recursion on G and return
 *
 *     L (n-by-m, lower triangular, diagonal not normalised) and d (m entries, each +1.0 or -1.0)
 *
 * such that, for m = n, L * diag(d) * L^H = R up to rounding, in O(n^2 (p+q)) work and without
 * ever forming R.  For m < n the columns are exactly the first m columns of the full run.
 *
 * Usage guide
 * -----------
 *   int32_t counts[n], cols[nnz];  double vals[nnz];     F, row-compressed (see below)
 *   double G[n*(p+q)];                                     generator, column-major, overwritten
 *   double L[n*m], d[m];
 *   int32_t code = real_ldl_gs(counts, cols, vals, G, p, q, n, m, L, d);
 *   code 0: done; 1: out of memory (nothing touched); 2: zero leading minor at some step k
 *   (steps 0..k-1 stand complete in L, d and G).
 *
 * Layouts shared by every function
 * --------------------------------
 *   Sparse F (row-compressed, as the host hands it over): counts[j] = number of stored entries of
 *     row j (j = 0..n-1; a count <= 0 is an empty row); cols[] the 1-based column number of each
 *     stored entry, all of row 0 first, then row 1, ...; the values in the same order (complex:
 *     two separate arrays of real and imaginary parts).  No row offsets are stored; entries of a
 *     row may stand in any order, and entries with the same column add up.
 *   Generator G: element (r, c) at position r + c*n, column-major.  Columns 0..p-1 are the positive
 *     part, p..p+q-1 the negative part.  Complex: interleaved (re, im) pairs, element (r, c) is
 *     pair r + c*n.
 *   Factor L: n-by-m column-major, L(r, c) at r + c*n.  Complex: two separate arrays (re, im).
 *   Element positions are formed in 64-bit arithmetic; dimensions are 32-bit.
 *
 * Contracts
 * ---------
 *   The engine checks no argument.  The caller guarantees m <= n, the array lengths stated below,
 *   column numbers within 1..n, and that no two arrays overlap.  NaN and infinity are not guarded:
 *   a NaN or infinity that arises inside a step is written like any other value.  All functions
 *   are reentrant; nothing is kept between calls.  Every stated order of arithmetic is part of the
 *   contract, so results are reproducible bit for bit.
 *
 * Threads
 * -------
 *   The drivers and every other function above run on the caller's thread alone, read no
 *   environment variable and allocate nothing but the drivers' scratch vector.  A caller that
 *   wants threads calls quorvel_real_ldl_gs_threads / quorvel_complex_ldl_gs_threads (below),
 *   which give the same results, bit for bit, for every thread count (for every value but NaN
 *   payloads and signs, which no stated order fixes).
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stdint.h>

#if defined(QUORVEL_BUILDING) && defined(__GNUC__)
#define QUORVEL_API __attribute__((visibility("default")))
#else
#define QUORVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ============================================================================================== */
/* Drivers                                                                                        */
/* ============================================================================================== */

/*
 * real_ldl_gs: m steps of the generalized Schur recursion, R - F R F^T = G J G^T  ->  L, d.
 *
 * Step i: s = J-norm of row i (one running sum: + G(i,k)^2 for k < p, - G(i,k)^2 for k >= p, in
 * column order).  s > 0: real_hyperbol_pos, pivot column c = 0, d(i) = +1.  s < 0:
 * real_hyperbol_neg, c = p+q-1, d(i) = -1.  s == 0 or NaN: stop with code 2.  Then
 * L(0..i-1, i) = 0.0, L(i..n-1, i) = G(i..n-1, c), G(i..n-1, c) = (F * G(:, c))(i..n-1).
 *
 *   counts  in   n          row counts of F
 *   cols    in   nnz        1-based column numbers of F
 *   vals    in   nnz        values of F
 *   G       in/out n*(p+q)  generator; on return as the completed steps left it
 *   p, q    in              widths of the positive and the negative part
 *   n       in              order of F, rows of G and L
 *   m       in              number of steps, m <= n (0 is allowed: nothing is touched)
 *   L       out  n*m        columns 0..k-1 of the completed steps; others untouched
 *   d       out  m          +1.0 / -1.0 of the completed steps; others untouched
 *
 * Returns 0: all m steps done.  1: the scratch vector of max(p, q, n) doubles could not be
 * allocated; nothing read or written.  2: the J-norm of row k was +-0 or NaN at step k; steps
 * 0..k-1 complete, nothing of step k done.  p = q = 0 with m >= 1 gives 2 at step 0.
 * |L(i,i)|^2 = |J-norm of row i at step i| up to rounding; L(r, i) = 0.0 exactly for r < i.
 */
QUORVEL_API int32_t real_ldl_gs(const int32_t *counts, const int32_t *cols, const double *vals,
                                double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                double *L, double *d);

/*
 * complex_ldl_gs: the complex driver, R - F R F^H = G J G^H  ->  L, d.  As real_ldl_gs, with the
 * squared moduli (re*re + im*im) in the J-norm, complex_hyperbol_pos/neg as the reduction and
 * complex_sparse_matvecmult as the product.  No conjugation in the driver: the pivot column goes
 * to L as it stands.  d stays real.
 *
 *   counts, cols   in  n, nnz     F's pattern, as for real_ldl_gs
 *   vals_re, vals_im in nnz       real and imaginary parts of F's values
 *   G        in/out  2*n*(p+q)    interleaved complex generator
 *   L_re, L_im  out  n*m each     real and imaginary parts of L
 *   d           out  m            +1.0 / -1.0
 *
 * Returns 0, 1 (scratch of max(p, q, n) complex values not allocated) or 2, as real_ldl_gs.
 */
QUORVEL_API int32_t complex_ldl_gs(const int32_t *counts, const int32_t *cols,
                                   const double *vals_re, const double *vals_im, double *G,
                                   uint32_t p, uint32_t q, uint32_t n, uint32_t m, double *L_re,
                                   double *L_im, double *d);

/*
 * quorvel_real_ldl_gs_threads, quorvel_complex_ldl_gs_threads: real_ldl_gs and complex_ldl_gs on
 * up to `threads` threads.  The same arguments, results and return codes as those drivers, and
 * the same bits for every value of `threads` (NaN payloads and signs aside):
 *
 *   threads  in   0: the processors the calling thread may run on, up to the count where
 *                    the team stops paying for n rows of the kind: about where its processor
 *                    time would exceed about twice the one-thread time (real with p = q = 1
 *                    and F the down-shift by one row, whose steps take one sweep each: 2
 *                    threads from n = 12000, none below; other real calls
 *                    with p + q < 4: 2 threads from n = 3000, 3 from 4000, none below 3000;
 *                    complex: 2 from 512, 3 from 1000, 4 from 2000, 6 from 3000, 10 from 6000;
 *                    p + q >= 4, as block Toeplitz matrices have, F a shift or banded: real 3
 *                    from 1000, 4 from 2000, 6 from 6000, 8 from 8000; complex 2 from 500, 3
 *                    from 1000, 4 from 2000, 8 from 4000, 10 from 8000; F banded with p + q < 4: real 2
 *                    from 1000, 3 from 2000, 4 from 4000, 8 from 8000; complex 3 from 1000,
 *                    4 from 2000, 8 from 4000, 10 from 8000);
 *                    1: the caller's thread alone, exactly the driver; k > 1: at most min(k, 12)
 *
 * Which calls use threads: F a shift by 1..16 rows (row j holds one entry, in column j - k, from
 * row k on), p + q <= 32, m >= 32, and n >= 500 where p + q >= 4, else n >= 2048 real or
 * n >= 512 complex; or F banded (strictly lower triangular, every entry within 16 diagonals
 * below the main one, any number of entries a row), p + q <= 32, m >= 32 and n >= 500.  Every
 * other call runs on the caller's thread and makes no system call besides the driver's
 * allocation.
 *
 * A call that uses threads takes helpers from one team that the process keeps: created when a
 * call first needs them, at most 11 for the whole process (one fewer than the processors the
 * first such caller may run on, if that is less), and handed out to calls one by one, so that
 * calls running at the same time share the processors instead of starting threads of their own;
 * a call that finds fewer helpers free, or cannot create one, runs on those it has, down to its
 * own thread alone.  Between calls every helper sleeps on a futex.  Inside a call a member that
 * finds no work spins for up to 20 microseconds and then sleeps until another reports progress;
 * the caller waits for its helpers the same way.  A child process made by fork starts without
 * helpers and makes its own.
 *
 * Besides the scratch vector a threaded call allocates its shared state in one block: O(n)
 * bytes for the progress of each run of rows and what they hand down, each member's working
 * state and a staging area for columns of L (about 70 KiB real, 140 KiB complex, per thread),
 * and a copy of G with each column on whole cache lines (copied in before the steps and back
 * after them).  None of it lies on the caller's stack; the thread that plans a step keeps that
 * step's transform on its own (4 KiB real, 8 KiB complex), as the drivers do.  If the allocation
 * fails, the call runs on the caller's thread alone, with the same results.  Creating a helper
 * lets the C library allocate that thread's own records.
 */
QUORVEL_API int32_t quorvel_real_ldl_gs_threads(const int32_t *counts, const int32_t *cols,
                                                const double *vals, double *G, uint32_t p,
                                                uint32_t q, uint32_t n, uint32_t m, double *L,
                                                double *d, uint32_t threads);
QUORVEL_API int32_t quorvel_complex_ldl_gs_threads(const int32_t *counts, const int32_t *cols,
                                                   const double *re, const double *im, double *G,
                                                   uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                                   double *Lre, double *Lim, double *d,
                                                   uint32_t threads);

/*
 * quorvel_real_ldl_gs_ex, quorvel_complex_ldl_gs_ex: the threaded drivers with the row sums of
 * the factor's squared moduli made as its columns are produced, and a choice of how L is stored.
 * L, d, G and the return code are those of quorvel_real_ldl_gs_threads /
 * quorvel_complex_ldl_gs_threads for the same arguments and `threads`, bit for bit, whatever the
 * stores and sums asked for.  Besides those drivers' arguments:
 *
 *   options  in   null: threads 1, stores by size, no sums (exactly the driver)
 *     threads in  as for the threaded drivers
 *     stores  in  QUORVEL_STORES_BY_SIZE: L past the caches from a size where it is far larger
 *                 than they are, as the threaded drivers do; QUORVEL_STORES_STREAMED: past the
 *                 caches whatever its size (many small factors whose whole is far larger than
 *                 the caches, none of which the caller reads back soon)
 *     P, N    out n each, or null for none:
 *                   P(r) = sum over the completed positive steps j <= r of |L(r,j)|^2,
 *                   N(r) = the same over the completed negative steps,
 *                 each one running sum in step order from 0.0, P(r) = P(r) + |L(r,j)|^2 for
 *                 j = 0, 1, ..., with |L|^2 = L*L (real) or re*re + im*im (complex) formed
 *                 first; the same bits for every value of threads.  Then the row norms of L are
 *                 P + N and the diagonal of L diag(d) L^H is P - N (the growth
 *                 max_r (P+N) / max_r |P-N|); P + N is finite only where row r of L is (a
 *                 finite row whose squares overflow gives inf).  P and N overlap no other array.
 *
 * Returns as the threaded drivers.  1: nothing read or written, P and N included.  2 at step k:
 * P and N cover the completed columns 0..k-1 only.  p = q = 0: P and N all 0.0 with code 2.
 *
 * Every call adds each square as the step, or a team's task, holds the value it stores to L: no
 * pass over L, nothing allocated for the sums.  The reference engine (processors
 * other than x86) makes them in that pass after its driver, with the m doubles allocated first
 * (1 when they cannot be had), and stores L one way whatever is asked.
 */
#define QUORVEL_STORES_BY_SIZE 0u
#define QUORVEL_STORES_STREAMED 1u

typedef struct quorvel_ldl_options {
    uint32_t threads; /* as for quorvel_real_ldl_gs_threads */
    uint32_t stores;  /* QUORVEL_STORES_BY_SIZE or QUORVEL_STORES_STREAMED */
    double *P;        /* n doubles or null: sums over the positive steps */
    double *N;        /* n doubles or null: sums over the negative steps */
} quorvel_ldl_options;

QUORVEL_API int32_t quorvel_real_ldl_gs_ex(const int32_t *counts, const int32_t *cols,
                                           const double *vals, double *G, uint32_t p, uint32_t q,
                                           uint32_t n, uint32_t m, double *L, double *d,
                                           const quorvel_ldl_options *options);
QUORVEL_API int32_t quorvel_complex_ldl_gs_ex(const int32_t *counts, const int32_t *cols,
                                              const double *re, const double *im, double *G,
                                              uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                              double *Lre, double *Lim, double *d,
                                              const quorvel_ldl_options *options);

/*
 * quorvel_real_ldl_gs_peak, quorvel_complex_ldl_gs_peak: the _ex drivers with the peak of the
 * factor made beside it, and the row sums P and N made only where the signs in d call for them.
 * L, d, G and the return code are those of quorvel_real_ldl_gs_threads /
 * quorvel_complex_ldl_gs_threads for the same arguments and `threads`, bit for bit, as for the
 * _ex drivers; options as for them (null: threads 1, stores by size, no sums).  Besides:
 *
 *   peak     out  1 double, or null for none: the largest |x| over the values stored in the
 *                 completed columns of L (real and imaginary parts alike): the value whose bit
 *                 pattern with the sign bit cleared is the largest as an integer, the sign
 *                 cleared.  So max |L(r,j)| where every value is finite, +inf where some is
 *                 infinite and none NaN, and a NaN (the largest pattern among them) where some
 *                 is NaN; 0.0 with no completed column.  The same bits for every value of
 *                 threads and every processor (where L's own NaN payloads are).
 *   P, N     out  as for the _ex drivers where the completed steps' d holds both +1 and -1;
 *                 where it holds one sign only, P and N are unspecified (the call may leave
 *                 them as they were).  For such a factor N = 0 (or P = 0) and the growth
 *                 max_r (P+N) / max_r |P-N| is exactly 1 wherever the largest P + N is finite
 *                 and nonzero: where the peak x is finite, x*x > 0 and k*x*x (k the completed
 *                 columns) is well below DBL_MAX, since each row's running sum lies in
 *                 [x*x, k*x*x*(1 + eps)^k] for the row that holds x and below that bound for
 *                 the others.
 *
 * Returns as the _ex drivers.  1: nothing read or written, peak included.  2 at step k: the peak
 * covers the completed columns 0..k-1 only (as P and N do).  p = q = 0: peak 0.0 with code 2.
 *
 * The peak costs no memory: each step keeps the largest pattern of the values it stores in a
 * register and merges it at its end (a team's tasks merge theirs as they end); two vector
 * operations per vector of rows, a few per cent of the one-sweep real step.  On the caller's
 * thread the sums start at the first step whose sign differs from step 0's: the columns before
 * it are then summed in one pass over them, to the bits the fused steps would have made, and
 * the steps from it on add their squares as the _ex drivers do.  A call on threads makes them
 * from the start.  The reference engine makes the peak, and P and N whatever the signs, in its
 * pass after the driver.
 */
QUORVEL_API int32_t quorvel_real_ldl_gs_peak(const int32_t *counts, const int32_t *cols,
                                             const double *vals, double *G, uint32_t p,
                                             uint32_t q, uint32_t n, uint32_t m, double *L,
                                             double *d, const quorvel_ldl_options *options,
                                             double *peak);
QUORVEL_API int32_t quorvel_complex_ldl_gs_peak(const int32_t *counts, const int32_t *cols,
                                                const double *re, const double *im, double *G,
                                                uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                                double *Lre, double *Lim, double *d,
                                                const quorvel_ldl_options *options,
                                                double *peak);

/*
 * quorvel_real_forward: the m steps of real_ldl_gs with the forward substitution L Y = B made in
 * the same pass, column i of L used at step i and never stored.  Only the diagonal of L is kept:
 *   diag(i) = L(i,i), and for i = 0..m-1 in this order, for every column b of B:
 *   y = b(i) / L(i,i), b(i) = y, then b(r) = b(r) - L(r,i) * y for r = i+1..n-1.
 * With m = n, B becomes L^-1 B; with m < n, rows m..n-1 of B keep b(r) - sum_{j<m} L(r,j) y(j).
 * The bits are those of that loop run on the L that real_ldl_gs returns for the same arguments,
 * for every value of threads.  From diag and d: det R = prod d(i) diag(i)^2; the inertia is the
 * count of +1 and -1 in d; B^T R^-1 B = Y^T diag(d) Y.
 *
 *   counts, cols, vals, G, p, q, n, m   as for real_ldl_gs (G overwritten the same way)
 *   B       in/out  ldb*k   right-hand sides, column-major; may be null when k = 0
 *   k       in              number of right-hand sides (0: the pivots alone)
 *   ldb     in              leading dimension of B, ldb >= n
 *   diag    out  m          L(i,i) of the completed steps; others untouched
 *   d       out  m          +1.0 / -1.0 of the completed steps, as for real_ldl_gs
 *   threads in              as for quorvel_real_ldl_gs_threads: the same calls use the same team,
 *                           with the same bits for every value
 *
 * On threads, each run of rows takes the phase's columns of L for its own rows of B in step
 * order, y(i) read from row i of B once the steps that make it final are done; so every row of B
 * still undergoes the operations above in their order.
 *
 * Memory: one allocation of max(p, q, n, 1) + n doubles; a call on threads also the shared state
 * and the copy of G of quorvel_real_ldl_gs_threads (it runs on the caller's thread alone if that
 * fails, with the same results).  Returns 0, 1 (the first allocation failed: nothing read or
 * written) or 2 (zero or NaN J-norm at step s: steps 0..s-1 complete in G, diag, d and B, nothing
 * of step s done), as real_ldl_gs.
 */
QUORVEL_API int32_t quorvel_real_forward(const int32_t *counts, const int32_t *cols,
                                         const double *vals, double *G, uint32_t p, uint32_t q,
                                         uint32_t n, uint32_t m, double *B, uint32_t k,
                                         uint32_t ldb, double *diag, double *d, uint32_t threads);

/*
 * quorvel_complex_forward: the same on the steps of complex_ldl_gs, B (ldb*k interleaved complex
 * values) and diag (m interleaved complex values) complex.  With l = L(i,i) and
 * s = l.re*l.re + l.im*l.im:
 *   y.re = (b.re*l.re + b.im*l.im) / s,  y.im = (b.im*l.re - b.re*l.im) / s,
 *   b(r).re = b(r).re - (L.re*y.re - L.im*y.im),  b(r).im = b(r).im - (L.re*y.im + L.im*y.re).
 * det R = prod d(i) |diag(i)|^2.  Memory: max(p, q, n, 1) + n complex values in one allocation,
 * and on threads what the real case takes besides.
 */
QUORVEL_API int32_t quorvel_complex_forward(const int32_t *counts, const int32_t *cols,
                                            const double *re, const double *im, double *G,
                                            uint32_t p, uint32_t q, uint32_t n, uint32_t m,
                                            double *B, uint32_t k, uint32_t ldb, double *diag,
                                            double *d, uint32_t threads);

/*
 * real_sparse_matvecmult: y = F * x.  Row j: y(j) = 0.0, then y(j) = y(j) + x(col(k)-1) * val(k)
 * over its stored entries in stored order.  n <= 0 writes nothing.  x (at least as long as the
 * largest column number) and y (n) must not overlap.
 */
QUORVEL_API void real_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
                                        const double *vals, const double *x, double *y);

/*
 * complex_sparse_matvecmult: y = F * x, interleaved complex x and y.  Row j: y(j) = 0, then per
 * stored entry, z = x(col(k)-1), a + bi its value:
 *   y.re = (z.re*a - z.im*b) + y.re;   y.im = (z.re*b + z.im*a) + y.im.
 * n <= 0 writes nothing.  x and y must not overlap.
 */
QUORVEL_API void complex_sparse_matvecmult(int32_t n, const int32_t *counts, const int32_t *cols,
                                           const double *vals_re, const double *vals_im,
                                           const double *x, double *y);

/* ldl_gs: no parameters, no result, no effect. */
QUORVEL_API void ldl_gs(void);

/* ============================================================================================== */
/* Proper-form reduction of one generator row                                                     */
/* ============================================================================================== */

/*
 * real_hyperbol_pos / real_hyperbol_neg: G(i..n-1, :) <- G(i..n-1, :) * Theta, Theta J Theta^T = J,
 * such that row i ends in proper form: its only nonzero (to rounding) in column 0 (pos, positive
 * J-norm) or column p+q-1 (neg, negative J-norm).
 *
 * Theta = reflection of the positive part onto its first coordinate (real_householder_1), then of
 * the negative part onto its last (real_householder_2), then one OD rotation of columns 0 and
 * p+q-1 (real_od_method_pos / _neg).  Per part of width w starting at column c0, row r:
 *   t = sum_k ((G(r,c0+k) * 2.0) * v(k)) / s   (each term divided by s = v^T v on its own),
 *   G(r,c0+k) = G(r,c0+k) - t * v(k).
 * With p + q = 1 the reflection already leaves row i in proper form and no rotation is made.
 *
 *   G   in/out n*(p+q)  rows 0..i-1 are neither read nor written
 *   i   in              the row to reduce, i < n; p + q >= 1
 *   v   work  max(p, q, 1) doubles, not overlapping G; content ignored on entry.  On return it
 *             holds what the two builders left there in turn: the negative part's Householder
 *             vector in v(0..q-1) over the positive part's in v(0..p-1); v(0) = 1.0 for q = 0
 */
QUORVEL_API void real_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i,
                                   double *v);
QUORVEL_API void real_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i,
                                   double *v);

/*
 * complex_hyperbol_pos / complex_hyperbol_neg: the complex reduction, Theta J Theta^H = J.  The
 * Householder vector of a part is built from conj(row i); per row r of the part:
 *   t.re = t.re + ((g.re*v.re - g.im*v.im) * 2.0) / s,  t.im = t.im + ((g.re*v.im + g.im*v.re) * 2.0) / s,
 *   G = G - t * conj(v(k)).
 * The rotation gets copies of G(i, 0) and G(i, p+q-1) as its pivot cells.  p + q = 1: no rotation.
 *
 *   G   in/out 2*n*(p+q) doubles (interleaved)
 *   v   work   max(p, q, 1) complex values; on return as in the real reduction (the real part
 *              of v(0) = 1.0 for q = 0)
 */
QUORVEL_API void complex_hyperbol_pos(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i,
                                      double *v);
QUORVEL_API void complex_hyperbol_neg(double *G, uint32_t p, uint32_t q, uint32_t n, uint32_t i,
                                      double *v);

/* ============================================================================================== */
/* Elementary transforms                                                                          */
/* ============================================================================================== */

/*
 * real_householder_1 / real_householder_2: x <- v = x/||x|| + sign(x_c) e_c, with c = 0 (_1) or
 * c = n-1 (_2), so that (I - 2 v v^T / v^T v) x = -sign(x_c) ||x|| e_c.
 *
 *   x  in/out  room for max(n, 1) doubles
 *
 * ||x|| = sqrt of one running sum of squares (no scaling); entries divided by ||x||; the chosen
 * entry w becomes w/sqrt(w*w) + w, or exactly 1.0 when sqrt(w*w) is not > 0.  A norm not > 0
 * (zero, underflow, NaN) gives the first unit vector under both builders; n = 0 writes x[0] = 1.0.
 */
QUORVEL_API void real_householder_1(double *x, uint32_t n);
QUORVEL_API void real_householder_2(double *x, uint32_t n);

/*
 * real_od_method_pos: hyperbolic rotation of (x, y) annihilating y's pivot b against x's pivot a,
 * |a| > |b|.  d = sqrt((a+b)/(a-b)); per k: g = ((x-y)*0.5)*d, f = ((x+y)*0.5)/d, x = g+f, y = f-g.
 * Preserves x_k^2 - y_k^2.  b == 0.0 (either sign): returns at once, nothing written.
 *
 * real_od_method_neg: annihilates x's pivot a against y's pivot b, |b| > |a|;
 * d = sqrt((a+b)/(b-a)), the same update; a == 0.0: nothing written.  Bit for bit
 * real_od_method_pos(y, x, b, a, n).
 *
 *   x, y  in/out  n doubles each, not overlapping;  a, b  the current x[0], y[0]
 */
QUORVEL_API void real_od_method_pos(double *x, double *y, double a, double b, uint32_t n);
QUORVEL_API void real_od_method_neg(double *x, double *y, double a, double b, uint32_t n);

/*
 * complex_householder_1 / complex_householder_2: z <- v = z/||z|| + phase(z_c) e_c (c = 0 or n-1),
 * so that (I - 2 v v^H / v^H v) z = -phase(z_c) ||z|| e_c.  ||z||^2 is one running sum of
 * (re*re + im*im); the chosen entry w becomes w/|w| + w, or exactly 1 + 0i when |w| is not > 0.
 * A norm not > 0 gives the first unit vector (1 + 0i in entry 0) under both builders; n = 0
 * writes only the real part of entry 0.
 *
 *   z  in/out  interleaved, room for max(n, 1) complex values
 */
QUORVEL_API void complex_householder_1(double *z, uint32_t n);
QUORVEL_API void complex_householder_2(double *z, uint32_t n);

/*
 * complex_od_method_pos: hyperbolic rotation of the complex columns (X, Y) annihilating Y's pivot.
 * A, B are caller-owned pivot cells holding copies of X[0] and Y[0] (not pointing into X or Y).
 * With alpha = conj(A/|A|), beta = conj(B/|B|), c = alpha*conj(beta), d = sqrt((|B|+|A|)/(|A|-|B|)):
 *   u = c*X;  g = ((u - Y)*0.5)*d;  f = ((-u - Y)*0.5)/d;  X = (g - f)*conj(c);  Y = -g - f.
 * The cells are the working storage: on return they hold alpha, beta (n = 0) or g, f of the last
 * pair.  B.re*B.re + B.im*B.im == 0.0 (B zero, or so small that its square underflows, where
 * B/|B| would be 0/0): returns at once, nothing written (cells included).
 *
 * complex_od_method_neg: annihilates X's pivot; bit for bit complex_od_method_pos(Y, X, B, A, n)
 * (so it returns at once when A.re*A.re + A.im*A.im == 0.0).
 *
 *   X, Y  in/out  n interleaved complex values each;  A, B  in/out  one complex value each
 */
QUORVEL_API void complex_od_method_pos(double *X, double *Y, double *A, double *B, uint32_t n);
QUORVEL_API void complex_od_method_neg(double *X, double *Y, double *A, double *B, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
