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
 *                    4 from 2000, 8 from 4000, 10 from 8000); and whatever the tables, the
 *                    caller's thread alone, with no hand-off, where n^2 (p+q) (complex: twice
 *                    that) is below 8e6, at most about 3 ms on one thread;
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
 *   threads in              as for quorvel_real_ldl_gs_threads: the same calls use threads,
 *                           with the same bits for every value; 1 and k > 1 pick the same team,
 *                           but 0 takes the forward pass's own counts where F is a shift, the
 *                           pass writing no L (the rule as there, still at most 12): real with
 *                           p = q = 1 and F the down-shift by one row: 6 threads from n = 32000,
 *                           12 from 64000, none below; complex with p + q < 4: 2 from 512, 3
 *                           from 1000, 8 from 2000, 12 from 4000; p + q >= 4: real 3 from 1000,
 *                           5 from 2000, 10 from 4000, 12 from 8000; complex 2 from 500, 3 from
 *                           1000, 6 from 2000, 12 from 4000; other real calls with p + q < 4 and
 *                           F banded with p + q < 4 take the drivers' counts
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

/* ============================================================================================== */
/* The descriptor interface: batches, options and status                                          */
/* ============================================================================================== */

/*
 * Every front end calls the work through the functions below: one description of F, of G and of
 * what is wanted, a batch of generators under one F, and a status per slice.  The functions
 * above stay as they are; the results here are theirs bit for bit (a slice of quorvel_factor is
 * the quorvel_real_ldl_gs_peak / quorvel_complex_ldl_gs_peak call on that slice, with the same
 * `threads`).
 *
 *   quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, 1};           F = the down-shift by one row
 *   quorvel_generator G = {n, 1, 1, 0, g, n, 1, 0};             one real n x 2 generator
 *   quorvel_factor_out out = {0};  out.L = L;  out.d = d;  out.growth = &gamma;
 *   quorvel_options o = QUORVEL_OPTIONS_INIT;
 *   quorvel_status s;  out.status = &s;
 *   int32_t code = quorvel_factor(&F, &G, n, &out, &o);
 *
 * Options carry their own size, so that fields added later at their end leave callers built
 * against this header working: the library reads only the fields `size` covers, and takes the
 * defaults of QUORVEL_OPTIONS_INIT for the rest.
 */

/* F's form.  Every form is strictly lower triangular; the library checks it (code
 * QUORVEL_INVALID, argument 1) unless QUORVEL_TRUST_OPERATOR is set. */
#define QUORVEL_OPERATOR_CSR 0u    /* general: rowptr, col, re (and im) as below */
#define QUORVEL_OPERATOR_SHIFT 1u  /* the down-shift by b >= 1 rows: ones at (j, j-b); no arrays */
#define QUORVEL_OPERATOR_BANDED 2u /* CSR whose entries all lie within b >= 1 diagonals below the
                                      main one (declared: checked like the triangle) */

/* Checked always: the form, b >= 1 for a shift or banded F, rowptr[0] = 0 and nondecreasing
 * (each row at most INT32_MAX entries), every column within 0..n-1; and, unless
 * QUORVEL_TRUST_OPERATOR, every column below its row (within b of it for a banded F).  Values are
 * not checked: a NaN or inf in F shows in the slices' statuses.  A real G takes a real F only (im
 * null; a shift is real).  Each call converts F once into the drivers' layout: n + nnz 32-bit
 * integers, and nnz doubles for a shift's ones or a real F's zero imaginary parts under a
 * complex G. */
typedef struct quorvel_operator {
    uint32_t form;         /* QUORVEL_OPERATOR_CSR, _SHIFT or _BANDED */
    uint32_t b;            /* shift or band width; ignored for CSR */
    const int64_t *rowptr; /* n+1 offsets, 0-based, rowptr[0] = 0, nondecreasing (CSR, banded) */
    const int32_t *col;    /* rowptr[n] 0-based column numbers, row by row, any order within a
                              row; entries with the same column add up, in stored order */
    const double *re;      /* rowptr[n] values (real parts) */
    const double *im;      /* rowptr[n] imaginary parts, or null: F real (also under a complex G) */
} quorvel_operator;

/* A batch of generators of one size under one F: slice s, element (r, c) at
 * data[s*stride + r + c*ld] (real) or the pair at 2*(s*stride + r + c*ld) (complex, interleaved).
 * Read only: the library works on its own copy of each slice. */
typedef struct quorvel_generator {
    uint32_t n, p, q; /* order, widths of the positive and the negative part */
    uint32_t complex; /* 0: real doubles; 1: interleaved (re, im) pairs */
    const double *data;
    uint64_t ld;      /* >= n: elements between columns */
    uint64_t batch;   /* number of slices (0: nothing done, code 0) */
    uint64_t stride;  /* elements between slices (any value when batch <= 1) */
} quorvel_generator;

/* What a slice, or a whole call, came to. */
#define QUORVEL_OK 0          /* done */
#define QUORVEL_NO_MEMORY 1   /* an allocation failed: for a slice, nothing of it written */
#define QUORVEL_BREAKDOWN 2   /* zero or NaN J-norm at step `step`: steps before it stand */
#define QUORVEL_NOT_FINITE 3  /* done, but L holds inf or NaN, first in column `step` */
#define QUORVEL_INVALID 4     /* an argument refused before any work: `argument` names it
                                 (1 F, 2 G, 3 p, 4 q, 5 m, 6 the outputs, 7 the options) */
#define QUORVEL_CANCELLED 5   /* not run: the options' cancel flag was set */

typedef struct quorvel_status {
    int32_t code;      /* QUORVEL_OK ... QUORVEL_INVALID */
    int32_t argument;  /* QUORVEL_INVALID: which argument; else 0 */
    uint32_t step;     /* BREAKDOWN: the step that stopped; NOT_FINITE: the first column holding
                          inf or NaN; else the steps done */
    uint32_t detail;   /* BREAKDOWN: QUORVEL_DETAIL_ZERO_PIVOT or _NAN_PIVOT; else _NONE */
    uint64_t slice;    /* the slice this status is of (the call's status: the first that failed) */
} quorvel_status;

/* What stopped a slice at a breakdown: the J-norm of generator row `step` (as the completed
 * steps left the slice's copy of G) in the drivers' order of additions, +-0 or NaN.  NaN comes
 * from a NaN or inf in G or F reaching that row; a zero is a singular leading minor. */
#define QUORVEL_DETAIL_NONE 0u       /* not a breakdown */
#define QUORVEL_DETAIL_ZERO_PIVOT 1u /* the J-norm was +0 or -0 */
#define QUORVEL_DETAIL_NAN_PIVOT 2u  /* the J-norm was NaN */

#define QUORVEL_ERRORS_STOP 0u /* every slice before the lowest-numbered failed one runs; a
                                  slice after it may not start (its status QUORVEL_CANCELLED,
                                  step 0, outputs untouched); slices under way finish.  A failed
                                  slice's outputs stand as its steps left them */
#define QUORVEL_ERRORS_NAN 1u  /* every slice runs; every output of a failed slice (L, d, the
                                  growth, the peak, P and N) is all NaN */

#define QUORVEL_TRUST_OPERATOR 1u /* flags: skip the check that F is strictly lower triangular */
#define QUORVEL_CHOLESKY 2u       /* flags: where every d(i) = +1, scale each column of L so that
                                     L(i,i) is real and positive (L L^H = R, d untouched) */

/* Options refused (QUORVEL_INVALID, argument 7): a size of 0, and within the size an errors,
 * stores or flags value this header does not name. */
typedef struct quorvel_options {
    uint32_t size;    /* sizeof(quorvel_options) as the caller was built */
    uint32_t threads; /* 0: the library picks; 1: the caller's thread alone; k: at most k, over
                         the slices of a batch and the steps of one slice together */
    uint32_t errors;  /* QUORVEL_ERRORS_STOP or QUORVEL_ERRORS_NAN */
    uint32_t stores;  /* QUORVEL_STORES_BY_SIZE or QUORVEL_STORES_STREAMED */
    uint32_t flags;   /* QUORVEL_TRUST_OPERATOR | QUORVEL_CHOLESKY */
    uint32_t reserved;
    const volatile int32_t *cancel; /* null, or a flag another thread may set nonzero: no slice
                                       starts after the library sees it (their status
                                       QUORVEL_CANCELLED); slices under way finish */
    uint32_t method;  /* quorvel_solve and quorvel_loglik: QUORVEL_METHOD_AUTO (the default) ... */
    uint32_t reserved2;
} quorvel_options;

#define QUORVEL_OPTIONS_INIT {sizeof(quorvel_options), 0u, QUORVEL_ERRORS_STOP, \
                              QUORVEL_STORES_BY_SIZE, 0u, 0u, 0, QUORVEL_METHOD_AUTO, 0u}

/* Where a factorization's results go; every pointer may be null for "not wanted".  Strides are
 * in elements (doubles, or complex pairs for complex L), between consecutive slices. */
typedef struct quorvel_factor_out {
    double *L;           /* n*m per slice, column-major, ld n: real; complex interleaved, or the
                            real parts when L_im is given */
    double *L_im;        /* complex only: the imaginary parts, split as the host keeps them */
    uint64_t L_stride;
    double *d;           /* m per slice: +1.0 / -1.0; 0.0 for the steps not done */
    uint64_t d_stride;
    double *growth;      /* one per slice: quorvel_growth (row-wise) of the completed steps; NaN
                            where L is not finite; 1.0 exactly where d has one sign and the peak
                            allows */
    double *peak;        /* one per slice: as quorvel_real_ldl_gs_peak's */
    double *P, *N;       /* n per slice: the row sums of quorvel_real_ldl_gs_ex, whatever the
                            signs in d (peak, P and N are of L as the drivers make it, before
                            the scaling of QUORVEL_CHOLESKY) */
    uint64_t sums_stride;
    quorvel_status *status; /* one per slice */
    struct quorvel_trust *trust; /* one per slice: how far to trust it (see quorvel_trust) */
} quorvel_factor_out;

/*
 * quorvel_factor: m steps of the recursion on every slice of G under F, L diag(d) L^H = R_s.
 *
 *   F        in   the operator (n = G->n)
 *   G        in   the batch of generators, not written
 *   m        in   steps per slice, m <= n
 *   out      in   where the results go (see quorvel_factor_out)
 *   options  in   null: QUORVEL_OPTIONS_INIT
 *
 * Slice s is the quorvel_real_ldl_gs_peak / quorvel_complex_ldl_gs_peak call on a copy of it
 * (column-major, ld n), with options {threads of that slice, options->stores, P, N}: L, d and the
 * peak bit for bit that call's; its status BREAKDOWN (step: the steps done) for the drivers' code
 * 2, NOT_FINITE (step: the first column holding inf or NaN, found from the peak without a pass
 * where L is finite) where L is not finite, else OK with step m.  For a d of one sign, P and N
 * (where asked for, or where the growth needs them) are made after the call in one pass over L,
 * in the drivers' order of additions.  Complex L interleaved: the drivers write the real parts
 * at the head of the slice's room and the imaginary parts to a scratch array, interleaved in
 * place after.  Outputs (L, d, P, N) of different slices must not overlap: with batch > 1,
 * L_stride >= n*m, d_stride >= m and sums_stride >= n where given (else QUORVEL_INVALID,
 * argument 6, as for L_im with a real G or without L).
 *
 * QUORVEL_CHOLESKY, on a slice that is OK with every d(i) = +1 (any -1: L as it stands): real,
 * column j negated where L(j,j) < 0 (exact); complex, with t = max(|re|, |im|) of L(j,j),
 * u = re/t, v = im/t, h = sqrt(u*u + v*v) and the unit c = (u/h, -v/h), L(r,j) = L(r,j) * c for
 * r > j (re*c.re - im*c.im, re*c.im + im*c.re) and L(j,j) = (t*h, +0.0).  Then L L^H = R.
 *
 * Returns the code of the call: QUORVEL_OK when every slice is; QUORVEL_INVALID (nothing read
 * but the descriptors and F, nothing written but out->status[0] when given); QUORVEL_NO_MEMORY
 * (the call's own state not had: nothing written); else the code of the first slice (by index)
 * that failed, its status in out->status[slice].  A slice never reports a wrong factor as done:
 * L holding inf or NaN is QUORVEL_NOT_FINITE.  A slice whose scratch cannot be had is
 * QUORVEL_NO_MEMORY with nothing of it written.
 *
 * Threads: a single slice runs on the team of quorvel_real_ldl_gs_threads with options->threads;
 * a batch runs on the caller's thread and up to min(threads, batch) - 1 workers (threads 0: the
 * processors the caller may run on) of one pool the process keeps, each slice on one thread
 * alone (threads 1 to the drivers): the same bits, every slice's results being independent of
 * the thread count.  A participant claims runs of consecutive slices in index order, each run
 * at most 4 MiB of the slices' results (L, d, P, N here; B, diag, d for quorvel_forward) so that
 * fresh pages are first written by one thread, and at most a quarter of the slices left divided
 * among the participants (at least one slice), so that a late or preempted one holds back the
 * end by about a slice.  The pool's
 * workers are started when a batch first wants them, at most one fewer than the processors, and
 * sleep on a condition variable between batches; batches running at the same time share them
 * (a batch that finds them taken runs on those it gets, down to the caller's thread alone; one
 * whose worker cannot be started likewise).  A child made by fork starts a pool of its own.
 *
 * Under QUORVEL_ERRORS_STOP every slice before the lowest-numbered failing one runs (unless the
 * cancel flag is set), so the call's code and status name the first failing slice by index
 * whatever the threads.
 *
 * Memory: the converted F (see quorvel_operator) and 4 bytes per slice for the call; per
 * participant, a copy of one slice of G, m doubles for d, and where the caller's arrays do not
 * take them, n*m doubles for L (complex: n*m for the imaginary parts unless L_im is given) and
 * n each for P and N.  Cost: the drivers' O(n^2 (p+q)) per slice, plus O(n m) for P and N of a
 * one-signed d, the search for a column not finite, the Cholesky scaling and the interleaving,
 * each only where it applies.
 */
QUORVEL_API int32_t quorvel_factor(const quorvel_operator *F, const quorvel_generator *G,
                                   uint32_t m, const quorvel_factor_out *out,
                                   const quorvel_options *options);

/* What a forward pass gives per slice; null for "not wanted". */
typedef struct quorvel_forward_out {
    double *B;           /* in/out: k right-hand sides per slice, column-major, ld ldb; complex
                            (interleaved) when G is.  B becomes L^-1 B, as quorvel_real_forward */
    uint32_t k;          /* right-hand sides per slice (0: none; B may be null) */
    uint32_t reserved;
    uint64_t ldb;        /* >= n */
    uint64_t B_stride;   /* elements between slices' B; 0: one B for every slice (batch 1 only) */
    double *diag;        /* m per slice: L(i,i) (complex: interleaved pairs) */
    uint64_t diag_stride;
    double *d;           /* m per slice */
    uint64_t d_stride;
    double *logdet;      /* one per slice: sum_i 2.0 * log(a_i) in step order = log |det R|,
                            a_i = |L(i,i)| = fabs(x) (real) or hypot(re, im) (complex), one
                            running sum from 0.0, by the C library's log: no square is formed,
                            so pivots of 1e160 or 3e-162 count in full */
    double *sign;        /* one per slice: prod_i d(i) (+1.0 / -1.0), the sign of det R */
    uint32_t *inertia;   /* two per slice: the count of +1 and of -1 in d */
    double *quad;        /* k per slice (slice s at quad + s*k): y^H diag(d) y of each column y
                            of L^-1 B, one running sum from 0.0 in row order i = 0..m-1 of
                            +-(y.re*y.re + y.im*y.im) by d(i): b^H R^-1 b */
    double *whitened;    /* reserved: null */
    quorvel_status *status; /* one per slice */
    struct quorvel_trust *trust; /* one per slice: how far to trust it (see quorvel_trust) */
} quorvel_forward_out;

/*
 * quorvel_forward: the steps of quorvel_factor with the forward substitution L Y = B in the
 * same pass (quorvel_real_forward / quorvel_complex_forward per slice, the same bits), and the
 * log-determinant's parts, the inertia and the quadratic forms made from it.  Arguments,
 * returns, threads and options as quorvel_factor (QUORVEL_CHOLESKY has no effect); no L is
 * stored.  logdet, sign, inertia and quad cover the completed steps.
 *
 * A slice is QUORVEL_NOT_FINITE where some L(i,i) is inf or NaN (step: the first such i), else
 * where some value of the k columns of L^-1 B is (step m; an inf or NaN in B on entry shows so
 * too); values of L off its diagonal are seen only through B.  Under QUORVEL_ERRORS_NAN a failed
 * slice's B columns, diag, d, logdet, sign and quad are NaN and its inertia 0, 0.  Refused
 * (argument 6): whitened not null; k > 0 with B null, ldb < n or ldb > UINT32_MAX; with
 * batch > 1, B_stride < ldb*k (k > 0), diag_stride or d_stride < m where given.
 *
 * Memory per participant: a copy of one slice of G, m doubles for d and, unless diag is given,
 * m (complex: 2m) for the diagonal, besides the forward exports' own.  Cost: the exports'
 * O(n^2 (p+q) + n m k) per slice, plus O(n k) for the search of B and the quadratic forms.
 */
QUORVEL_API int32_t quorvel_forward(const quorvel_operator *F, const quorvel_generator *G,
                                    uint32_t m, const quorvel_forward_out *out,
                                    const quorvel_options *options);

/* ============================================================================================== */
/* Shared checks and messages                                                                     */
/* ============================================================================================== */

/*
 * The checks every front end makes of ldl_gs's arguments, in the order the host's plug-in makes
 * them, and one table of messages.  A check returns what failed (a message number), which
 * argument, and the integers its message holds; QUORVEL_MSG_NONE when all is well.
 */
#define QUORVEL_MSG_NONE 0
#define QUORVEL_MSG_NOT_SPARSE 1      /* "%s: Wrong type for input argument #%d: Sparse matrix expected.\n" */
#define QUORVEL_MSG_NOT_MATRIX 2      /* "%s: Wrong type for input argument #%d: Matrix expected.\n" */
#define QUORVEL_MSG_NOT_SCALAR_TYPE 3 /* "%s: Wrong type for input argument #%d: Scalar expected.\n" */
#define QUORVEL_MSG_EMPTY 4           /* "%s: Wrong size for input argument #%d: Argument is [].\n" */
#define QUORVEL_MSG_NOT_SQUARE 5      /* "%s: Wrong size for input argument #%d: Argument is not square.\n" */
#define QUORVEL_MSG_INCOMPATIBLE 6    /* "%s: Sizes on the input argument #%d and #%d are incompatible.\n" */
#define QUORVEL_MSG_NOT_SCALAR 7      /* "%s: Wrong size for input argument #%d: A scalar expected.\n" */
#define QUORVEL_MSG_BELOW_ZERO 8      /* "%s: Wrong range for input argument #%d: Should be at least zero.\n" */
#define QUORVEL_MSG_WIDTH 9           /* "%s: The width of G and p+q do not match.\n" */
#define QUORVEL_MSG_RANGE 10          /* "%s: Wrong range for input argument #%d: Should be in the range [%d,%d].\n" */
#define QUORVEL_MSG_NO_MEMORY 11      /* "%s: Insufficient memory.\n" */
#define QUORVEL_MSG_ZERO_MINOR 12     /* "%s: Matrix has a zero leading minor.\n" */
#define QUORVEL_MSG_NOT_LOWER 13      /* "%s: Wrong value for input argument #%d: Strictly lower triangular matrix expected.\n" */
#define QUORVEL_MSG_NOT_FINITE 14     /* "%s: Wrong value for input argument #%d: Finite values expected.\n" */
#define QUORVEL_MSG_OVERFLOW 15       /* "%s: The factorization overflowed at step %d.\n" */
#define QUORVEL_MSG_COUNT 16

typedef struct quorvel_check {
    int32_t message;  /* QUORVEL_MSG_... */
    int32_t argument; /* 1-based argument the failure is of (0: none); the plug-in returns -argument */
    int32_t ints[3];  /* the integers of the message, in order */
    int32_t count;    /* how many of ints the message uses */
} quorvel_check;

/* The shapes and scalars of one call as the host holds them (kinds already tested). */
typedef struct quorvel_call_shape {
    int32_t inputs;             /* 4 or 5 */
    int32_t F_rows, F_cols, G_rows, G_cols;
    int32_t s_rows[3], s_cols[3]; /* p, q, m */
    double s[3];                /* their values */
} quorvel_call_shape;

/* quorvel_message_format: the printf format of message `message` (name first, then the ints);
 * null outside 1..QUORVEL_MSG_COUNT-1. */
QUORVEL_API const char *quorvel_message_format(int32_t message);

/* quorvel_format_message: the message of `c` with `name`, as snprintf writes it into
 * buf (size bytes); returns what snprintf returns. */
QUORVEL_API int quorvel_format_message(char *buf, unsigned long size, const char *name,
                                       const quorvel_check *c);

/* quorvel_to_int32: truncation toward zero into 32 bits; NaN and anything whose truncation
 * leaves that range give INT32_MIN, which every range test refuses. */
QUORVEL_API int32_t quorvel_to_int32(double x);

/* quorvel_check_shapes: steps 10-13 of the plug-in's checks (shape of F, of G, scalars, ranges);
 * on success n, p, q and m (n when inputs = 4) are written to the four out-pointers. */
QUORVEL_API quorvel_check quorvel_check_shapes(const quorvel_call_shape *shape, int32_t *n,
                                               int32_t *p, int32_t *q, int32_t *m);

/* quorvel_check_operator: F in the host's layout (counts, 1-based cols, values; im may be null)
 * strictly lower triangular with finite values: QUORVEL_MSG_NOT_LOWER or QUORVEL_MSG_NOT_FINITE
 * for argument 1, else none. */
QUORVEL_API quorvel_check quorvel_check_operator(int32_t n, const int32_t *counts,
                                                 const int32_t *cols, const double *re,
                                                 const double *im);

/* quorvel_check_finite: `count` doubles all finite, else QUORVEL_MSG_NOT_FINITE for `argument`. */
QUORVEL_API quorvel_check quorvel_check_finite(const double *x, uint64_t count, int32_t argument);

/* ============================================================================================== */
/* Generators, growth and the storage of L                                                        */
/* ============================================================================================== */

/*
 * quorvel_toeplitz_generator: G (n x 2, column-major; complex: interleaved) of the Hermitian
 * Toeplitz matrix T with first column c (n values; complex: n interleaved pairs; T(i,j) = c(i-j),
 * i >= j), F the down-shift by one, p = q = 1.  With s = sqrt|c0|: a = c/s, b = (0, c1, ...,
 * c_{n-1})/s, each part of each entry divided by s on its own (a's first imaginary part +0),
 * G = [a b] for c0 > 0 and [b a] otherwise: scale-free, the first J-norm c0 to rounding.
 * c0 = 0 (either zero): a = (1/2, c1, ...), b = (-1/2, c1, ...), unscaled.  Returns 0, or
 * QUORVEL_INVALID (nothing written) when c0 is not real (complex: its imaginary part nonzero or
 * NaN), n = 0, or c or G is null.
 */
QUORVEL_API int32_t quorvel_toeplitz_generator(const double *c, uint32_t n, uint32_t complex,
                                               double *G);

/*
 * quorvel_block_toeplitz_generator: the generator of the block Toeplitz matrix R with first block
 * row T = [T_0 ... T_{N-1}] (K x N*K, column-major with leading dimension ldt >= K in elements;
 * complex: element (i, c) the pair at 2*(i + c*ldt)), R_ij = T_{j-i} for j >= i, T_{i-j}^H
 * below; F the down-shift by K.  T_0 must be Hermitian (|T_0 - T_0^H| <= QUORVEL_HERMITIAN_SLACK
 * * K * eps * max|T_0| entrywise, moduli) and nonsingular (every eigenvalue above 16 K eps times
 * the largest in size), definite or not.  Its Hermitian part is decomposed by cyclic Jacobi,
 * T_0 = V diag(lambda) V^H, and X = |Lambda|^-1/2 V^H T, Y = X with its first block zeroed; the
 * rows of X and Y are split by the sign of their eigenvalue into X_+, X_-, Y_+, Y_-, each in the
 * order of the eigenvalues as the decomposition leaves them.  The decomposition is made on T_0
 * and the product on T each scaled by a power of two near its own largest entry, so that every
 * representable scale works alike: 4^j T gives 2^j G exactly where no entry is subnormal.
 *
 *   G  out  N*K x 2K, column-major, ld N*K; p = q = K whatever T_0's inertia: with
 *           S = sign(lambda), X^H S X - Y^H S Y = R - F R F^H, so the positive part is
 *           [X_+^H Y_-^H] and the negative part [Y_+^H X_-^H]
 * Returns 0; QUORVEL_NO_MEMORY (scratch of about 2 K^2 complex values; nothing written);
 * QUORVEL_INVALID when K = 0, N = 0, ldt < K, T or G is null, T holds inf or NaN, T_0 is not
 * Hermitian or singular, or its decomposition has not converged in 64 sweeps (nothing written),
 * or an entry of G overflows (G then partly written).
 */
#define QUORVEL_HERMITIAN_SLACK 64.0
QUORVEL_API int32_t quorvel_block_toeplitz_generator(const double *T, uint32_t K, uint32_t N,
                                                     uint64_t ldt, uint32_t complex, double *G);

/*
 * quorvel_growth: the row-wise growth gamma = max_r (P+N)(r) / |P-N|(r) from the row sums of n
 * rows (rows with P + N = 0, which no step reached, left out; 1.0 where every row is), or from
 * the peak where d (k entries) has one sign and 0 < peak^2 <= DBL_MAX / (2k) (then exactly 1.0).
 * Row-wise, a row of R far smaller than the others whose factor rows are large is seen.  P, N
 * may be null when d has one sign.  NaN where some P + N is not finite; inf where a row's P - N
 * is 0 and its P + N is not.  Cost O(n), no memory.
 */
QUORVEL_API double quorvel_growth(const double *P, const double *N, uint32_t n, const double *d,
                                  uint32_t k, double peak);

/*
 * quorvel_alloc_factor / quorvel_free_factor: room for `doubles` doubles of L, on huge pages
 * where the system gives them and the size is large, its pages first touched on up to
 * `threads` threads (0: the library's pick) so that the engine's first writes do not fault.
 * Null when it cannot be had.  Free with quorvel_free_factor and the same size.
 *
 * Below 4 MiB: malloc.  From 4 MiB: whole 2 MiB pages on a 2 MiB boundary (posix_memalign) with
 * the hint MADV_HUGEPAGE, and one write of zero to each 4 KiB page, shared among
 * min(threads, size / 8 MiB) threads of the batch pool where that is 2 or more (on one thread
 * the engine's own first writes cost as much: nothing is touched).  The contents are
 * unspecified.
 *
 * Freed blocks of 4 MiB to 1 GiB are kept, their pages resident, for the next request of the
 * same size rounded up to 2 MiB (a loop that drops each result before its next call then writes
 * memory already faulted in): one cache for the process, thread-safe, of at most 8 blocks and
 * 1 GiB, the most recent block of a size handed out first, the oldest given back to make room;
 * an allocation the system refuses is tried again once the cache is given back.  Given back:
 * pages of 256 MiB or more are returned to the system on min(8, size / 64 MiB) threads of the
 * pool (MADV_DONTNEED) before free().  quorvel_free_factor(NULL, any) gives every kept block
 * back.  A child made by fork keeps its copy of the cache.
 */
QUORVEL_API double *quorvel_alloc_factor(uint64_t doubles, uint32_t threads);
QUORVEL_API void quorvel_free_factor(double *L, uint64_t doubles);

/* ============================================================================================== */
/* Trust, methods and solves                                                                      */
/* ============================================================================================== */

/*
 * Every function that factors says how far to trust what it gives, per slice, in one form.
 *
 * The recursion (QUORVEL_METHOD_SCHUR): over the steps it completed, with P and N the row sums
 * of the consumed columns of L (engine/common/row_sums.hpp: P(r) = sum over positive steps of
 * |L(r,j)|^2, N(r) over negative ones, in step order),
 *     growth = max_r (P+N)(r) / |P-N|(r)           (row-wise: a badly scaled R is seen)
 * and exactly 1.0 where d has one sign (then (P+N)(r) = |P-N|(r)).  bound = n * eps * growth.
 * The pivoted path: growth is the growth of its generators, as its function documents.
 *
 * pivots: with pi(i) = |L(i,i)|^2 and top(i) = max_{j<i} pi(j), the relative pivot of step
 * i >= 1 is pi(i) / top(i); weak_step is the step with the smallest (first of equals), weak_pivot
 * its value (1.0 and step 0 where m <= 1).  singular_step is the first step i >= 1 over which d
 * has one sign (d(0..i) all equal) and pi(i) < n * eps * top(i): R is singular to working
 * precision there, and the signs of d beyond it are not reliable.
 */
#define QUORVEL_METHOD_AUTO 0u      /* the recursion; the pivoted path where it warns (any flag)
                                       or breaks */
#define QUORVEL_METHOD_SCHUR 1u     /* the generalized Schur recursion alone */
#define QUORVEL_METHOD_PIVOTED 2u   /* elimination with pivoting on the Cauchy-like form */
#define QUORVEL_METHOD_SUPERFAST 3u /* the recursion by divide and conquer, products by FFT */

#define QUORVEL_TRUST_LEVEL 1e-8    /* bound above this: the result may be inaccurate */
#define QUORVEL_TRUST_INACCURATE 1u /* flags: bound > QUORVEL_TRUST_LEVEL (or NaN) */
#define QUORVEL_TRUST_SINGULAR 2u   /* flags: singular_step names a step */
#define QUORVEL_TRUST_WEAK_PIVOT 4u /* flags: n * eps / weak_pivot > QUORVEL_TRUST_LEVEL: that
                                       pivot's own relative error may exceed the level however
                                       small the growth (R numerically singular with d of both
                                       signs, whose pivots rounding has lifted off zero) */
#define QUORVEL_NO_STEP 0xFFFFFFFFu

typedef struct quorvel_trust {
    double growth;          /* the path's growth figure (NaN where not finite) */
    double bound;           /* n * eps * growth: the relative error the results may carry */
    double weak_pivot;      /* the smallest relative pivot */
    uint32_t weak_step;     /* its step */
    uint32_t singular_step; /* QUORVEL_NO_STEP: none */
    uint32_t method;        /* the path that produced the results: QUORVEL_METHOD_SCHUR, ... */
    uint32_t flags;         /* QUORVEL_TRUST_INACCURATE | QUORVEL_TRUST_SINGULAR */
} quorvel_trust;

/*
 * The trust of quorvel_factor and quorvel_forward (out->trust, one per slice, written for every
 * slice that ran, a breakdown included: its figures cover the completed steps; under
 * QUORVEL_ERRORS_NAN a failed slice's trust is all NaN, flags QUORVEL_TRUST_INACCURATE, no
 * step named).  method QUORVEL_METHOD_SCHUR; growth NaN where L is not finite (quorvel_forward:
 * where a pivot is not), else 1.0 where d has one sign (whatever the peak), else the row-wise
 * figure of quorvel_growth from the P and N of the drivers.  |L(i,i)| is fabs or hypot, and the
 * relative pivots are formed as (|L(i,i)| / max_{j<i} |L(j,j)|)^2, which neither overflow nor
 * underflow.  quorvel_factor: the drivers' P and N (2n doubles where the caller gives none),
 * which they make only from the first step of the second sign on; O(m) besides.  quorvel_forward, which keeps no
 * L: where d has both signs, the slice's steps are run a second time on a fresh copy of its G,
 * adding the squares of each column as it is made (the drivers' P and N bit for bit, so
 * quorvel_factor's growth): by quorvel_real_ldl_gs_ex / quorvel_complex_ldl_gs_ex with the
 * slice's threads into a scratch L where that takes at most 64 MiB and can be had, else by the
 * plain step loop on the caller's thread.  2n + m + max(p, q, n) (complex: 2 max(p, q, n))
 * doubles are had before the slice's pass (not had: QUORVEL_NO_MEMORY, nothing written), so
 * nothing fails after it.  A d of one sign costs O(m).
 *
 * The front ends warn where flags is nonzero: QUORVEL_TRUST_WEAK_PIVOT covers a numerically
 * singular R whose d has both signs (rounding lifts its pivots off zero with either sign),
 * which keeps a small growth and shows only in its weak pivot (bench/README.md, "Trust").
 */

/* Where a solve's results go, per slice; null for "not wanted". */
typedef struct quorvel_solve_out {
    double *B;          /* in/out: k right-hand sides per slice, column-major, ld ldb (complex
                           interleaved when G is); becomes X = R^-1 B */
    uint32_t k;         /* right-hand sides per slice (0: none; B may be null) */
    uint32_t reserved;
    uint64_t ldb;       /* >= n */
    uint64_t B_stride;  /* elements between slices' B; 0: one B for every slice (batch 1 only) */
    double *logdet;     /* one per slice: log |det R| */
    double *sign;       /* one per slice: the sign of det R, +1.0 / -1.0 (a general complex R:
                           two per slice, the unit det R / |det R| as an interleaved pair) */
    uint32_t *inertia;  /* two per slice, Hermitian R only: the counts of positive and negative
                           eigenvalues */
    double *quad;       /* k per slice, Hermitian R only: b^H R^-1 b of each column */
    quorvel_trust *trust;   /* one per slice */
    quorvel_status *status; /* one per slice */
} quorvel_solve_out;

/*
 * quorvel_solve: X = R^-1 B, log |det R|, its sign and (Hermitian R) the inertia and b^H R^-1 b,
 * per slice, by the path options->method names.
 *
 *   H null:  R Hermitian, R - F R F^H = G J G^H, J = diag(I_p, -I_q)
 *   H given: R general, R - F R F^H = G H^H (real: H^T), G and H both n x (G->p + G->q), H of
 *            G's kind and batch; inertia and quad refused (argument 6)
 *
 * Methods: QUORVEL_METHOD_SCHUR, Hermitian R only: the recursion (F a shift: without storing L,
 * O(n (p+q+k)) memory); QUORVEL_METHOD_PIVOTED, F a shift: the Cauchy-like form with pivoting;
 * QUORVEL_METHOD_SUPERFAST, F the shift by one and p = q = 1 (Toeplitz); QUORVEL_METHOD_AUTO: the
 * recursion, then the pivoted path for a slice where the recursion's trust flags
 * QUORVEL_TRUST_INACCURATE or QUORVEL_TRUST_SINGULAR or it breaks down (H given: pivoted).
 * trust->method says which path gave the slice's results.  Arguments, batches, threads and the
 * errors option as quorvel_forward.
 */
QUORVEL_API int32_t quorvel_solve(const quorvel_operator *F, const quorvel_generator *G,
                                  const quorvel_generator *H, const quorvel_solve_out *out,
                                  const quorvel_options *options);

/*
 * quorvel_solve, the dispatch and the recursion's path.
 *
 * Refused (QUORVEL_INVALID, out->status[0]): F and G as quorvel_forward (arguments 1, 2, 4, 7);
 * H not of G's order, width, kind and batch, or ld < n (3); out null, k > 0 with B null,
 * ldb < n or ldb > UINT32_MAX, with batch > 1 B_stride < ldb*k, inertia or quad with H given
 * (6); a method the slice cannot take (7): SCHUR with H, PIVOTED with F not a shift, SUPERFAST
 * unless F is the shift by one, p = q = 1 and H null, AUTO with H and F not a shift.  Each
 * slice works on its own copy of G (and H); X overwrites B where the slice is OK or NOT_FINITE
 * and B stands as it came otherwise (QUORVEL_ERRORS_NAN: NaN).
 *
 * QUORVEL_METHOD_AUTO per slice: F the shift by one, p = q = 1, H null and n at least the
 * superfast crossover (superfast_crossover of engine/optimised/tuning.hpp): the superfast path, kept where it is OK and its trust raises no flag;
 * otherwise (and below the crossover) the recursion; then, F a shift, the pivoted path on the
 * right-hand sides as they came where the recursion broke down, was not finite or its trust
 * flags QUORVEL_TRUST_INACCURATE or QUORVEL_TRUST_SINGULAR.  The pivoted results are kept
 * where that path is OK, or where both failed; else the recursion's stand.  trust->method names
 * the path kept.  Per participant besides the paths: copies of G (and H), and under AUTO with
 * F a shift 2 n k values for B as it came and the recursion's X.
 *
 * QUORVEL_METHOD_SCHUR, F the shift by b: with E the first b columns of I, the recursion runs on
 * M = [R I; I X] of order 2n under F (+) F, whose displacement has the off-diagonal block
 * I - F F^H = E E^T: the generator [G_+ E | G_- E] over [0 E | 0 0] (p + q + 2b columns, X = I),
 * or, where G's columns pair up as (block) Toeplitz generators make them (two columns equal from
 * row b on, their differences spanning the first b rows), G over the b rows E Omega with
 * G J Omega^H = E (p + q columns).  The first n steps give [L; K] with K D L^H = I, and
 * quorvel_real_forward / quorvel_complex_forward on [B; 0] (m = n, 2n rows) leave L^-1 B above
 * and -R^-1 B below.  Memory O(n (p + q + 2b + k)) (2n rows of the generator and of B, n for
 * the pivots, and a copy of the rows a phase reaches); cost O(n^2 (p+q+k)).  At step i the
 * lower half's rows from (i + 2) b on are still zero, so the run goes in phases of max(512, n/8)
 * steps, each over the upper rows left and the lower rows it can reach (copied out and back):
 * about n^2 (1 + 1/16) generator rows for b = 1, against 0.5 n^2 for the forward pass on G.
 * k = 0: the forward pass on G itself, the bits of quorvel_forward's logdet and sign.  The trust
 * is the recursion's: growth 1.0 where d has one sign, else the row sums of a second run of the
 * recursion in panels of 8 to 64 columns (about 16 MiB of L at a time; the shift's trailing
 * block is again a shift), each row's sums in step order as the _ex drivers add them.  Any other F: L stored (n^2 values, and
 * n^2 more for a complex L), P and N beside it, then L z = b, w = D z, L^H x = w per column:
 * O(n^2) memory, O(n^2 (p+q) + n^2 k) work.  quad = z^H D z in row order, logdet = the sum of
 * 2 log |L(i,i)| in step order, sign = prod d(i), inertia the counts of d.
 */

/*
 * The pivoted path (QUORVEL_METHOD_PIVOTED), F the down-shift by b.  The shift splits the
 * indices into the b classes {c, c+b, ...}; in that order it is the direct sum of down-shifts Z,
 * and each class's Z is replaced by Z_phi = Z + phi e_0 e_{m-1}^T, which a scaled DFT
 * diagonalises (the difference, of rank 2 per class, joins the generator; it needs the last b
 * columns of R, made from G in O(n^2 (p+q)) work).  Then
 *   every R: C = W^H P R P^T Q_phi (the circulant on the left; on the right, for the u-th
 *            nonempty class, phi_u = e^{2 pi i (u + 1/2)/classes}, or
 *            e^{2 pi i (u + 1/2)/(classes (m+1))} where the classes are of sizes m and m+1,
 *            so that the right nodes lie apart from the left ones and from each other; b = 1:
 *            phi = -1) is Cauchy-like with all
 *            its entries set by its generators of rank p+q+2b (H null: H = G J), compressed to
 *            the displacement's rank (Gram-Schmidt twice; what is dropped is below
 *            16 eps sqrt(n) of the product's norm: a Toeplitz R keeps rank 2); Gaussian
 *            elimination with partial pivoting runs on them, O(n^2 (p+q+2b)): x, log |det R|,
 *            the sign (real; complex Hermitian) or the unit phase (complex general, as a pair)
 *            and, R Hermitian, b^H R^-1 b of the x returned.  The right-hand sides are
 *            solved in the elimination's sweep (it runs on [C Y; I 0], whose Schur complement
 *            is -C^-1 Y: the rows of the border join one per step, no factor is kept), and
 *            each x gets one step of refinement: x += R^-1 (b - R x), the residual made from
 *            G (and H) in O(n^2 (p+q)/b), the correction solved by the same elimination
 *            repeated on the generators as they entered, in the pivot order kept (the border's
 *            rows have the right nodes, hence their choice above).  With B the elimination
 *            thus runs twice, each sweep about 1.5 times the work of one without B.
 *   inertia, H null, every class of one size: C = Q^H P R P^T Q, one DFT on both sides with the
 *            nodes of the classes apart (a congruence: C keeps R's inertia), whose diagonal the
 *            generator leaves free: it is made apart (from the form above with phi shifted by
 *            1/(2b) of a turn, O(n^2 (p+q+2b)/b)) and updated at every step in O(n).  Symmetric
 *            elimination with 1x1 and 2x2 pivots (the Bunch-Kaufman choice, alpha =
 *            (1 + sqrt 17)/8) gives the inertia by Sylvester's law from the block diagonal, in
 *            a second elimination of the same order; where its count of negative eigenvalues
 *            disagrees with the sign of det R (or it breaks down) the trust is flagged
 *            QUORVEL_TRUST_INACCURATE.  Classes of two sizes (b does not divide n): an inertia
 *            asked for is refused (QUORVEL_INVALID, argument 6), as it is for H given.
 * trust (of the general elimination): growth = sqrt(gamma_G gamma_H), gamma_X = max over the
 * steps k and rows i >= k of |x_i^(k)|^2 / max_i |x_i^(0)|^2 (the squared Euclidean norms of
 * the rows of the Cauchy-like generators as the elimination leaves them, against those it
 * starts from); bound = n * eps * growth; pi(i) is |u_ii|, the modulus of step i's pivot;
 * weak_pivot, weak_step as above, and singular_step the first i >= 1 with
 * pi(i) < n * eps * max_{j<i} pi(j), whatever the signs.  A pivot column that is exactly zero
 * (R singular) or NaN stops the slice with QUORVEL_BREAKDOWN at that step, the trust flagged
 * QUORVEL_TRUST_SINGULAR, log |det R| -inf (NaN for a NaN) and the sign 0; an inf or NaN in G
 * or H does so at step 0 (detail QUORVEL_DETAIL_NAN_PIVOT) before any work, and a solution
 * holding inf or NaN (one in B, an overflow) is QUORVEL_NOT_FINITE, step n, its outputs
 * written.  An allocation refused is QUORVEL_NO_MEMORY, nothing written.  Memory O(n (p+q+2b+k))
 * besides the outputs: the generators (2 n (p+q+2b) complex values, kept once more as they
 * entered where B is given for the repeat, twice more with the inertia), those of the border
 * (n (p+q+2b)), and 3 n k complex values for the right-hand sides, x and the residuals; the
 * slice runs on one thread.
 */

/*
 * quorvel_toeplitz_pair_generator: G, H (n x 2 each, column-major; complex: interleaved) of the
 * Toeplitz matrix T with first column c and first row r (n values each; complex: interleaved
 * pairs; T(i,j) = c(i-j) for i >= j, r(j-i) above; r(0) is not read), F the down-shift by one:
 *     T - Z T Z^H = G H^H,   G = [c e_1],  H = [e_1 conj(y)],  y = (0, r_1, ..., r_{n-1}),
 * exactly (no arithmetic but the conjugation).  For quorvel_solve with H given (p = 2, q = 0).
 * Returns 0, or QUORVEL_INVALID (nothing written) when n = 0 or a pointer is null.  O(n).
 */
QUORVEL_API int32_t quorvel_toeplitz_pair_generator(const double *c, const double *r, uint32_t n,
                                                    uint32_t complex, double *G, double *H);

/* Where a log-likelihood and its gradient go, per slice; null for "not wanted". */
typedef struct quorvel_loglik_out {
    double *loglik;      /* k per slice (slice s at loglik + s*k): l of each column y of Y */
    double *dG;          /* n x (p+q) per slice, column-major, ld n: dl/dG summed over the k
                            columns (complex: dl/dRe G + i dl/dIm G, interleaved) */
    uint64_t dG_stride;  /* elements (complex: pairs) between slices' dG; >= n (p+q) for batch > 1 */
    double *dY;          /* like Y (ld ldy): dl/dy of each column (complex: dl/dRe y + i dl/dIm y,
                            interleaved); -R^-1 y real, -2 R^-1 y complex */
    uint64_t dY_stride;  /* elements between slices' dY; >= ldy k for batch > 1 */
    quorvel_trust *trust;   /* one per slice */
    quorvel_status *status; /* one per slice */
    double *logdet;      /* one per slice: log det R (what a k = 0 call is for) */
} quorvel_loglik_out;

/* What stopped a slice of quorvel_loglik besides the drivers' breakdowns: a negative pivot
 * (R Hermitian but not positive definite). */
#define QUORVEL_DETAIL_INDEFINITE 3u

/*
 * quorvel_loglik: the Gaussian log-likelihood of each column y of Y (n x k per slice, ld ldy,
 * slices Y_stride elements (complex: pairs) apart; 0: one Y for every slice) under covariance R,
 *     real:    l = -1/2 (y^T R^-1 y + log det R + n log 2 pi)
 *     complex: l = -(y^H R^-1 y + log det R + n log pi)      (circular complex Gaussian)
 * R Hermitian positive definite with R - F R F^H = G J G^H, and where dG or dY is wanted the
 * gradient of sum_c l(y_c) with respect to G and every y, exact to rounding.  k = 0: dG is that
 * of -1/2 log det R (complex: -log det R) alone, and logdet the value a slogdet needs.
 *
 * Gradient convention: for a real function of complex values, dl/dRe + i dl/dIm (twice the
 * derivative with respect to the conjugate).  So dl/dy = -R^-1 y (real) or -2 R^-1 y (complex);
 * with W = x x^H - R^-1, x = R^-1 y, the G part is 2 S G J for the S with S - F^H S F = mu W
 * (mu = 1/2 real, 1 complex), summed over the columns.
 *
 * Paths.  dG and dY null: the value alone, by quorvel_real_forward / quorvel_complex_forward on
 * each slice (their threads and bits; logdet = sum 2 log |L(i,i)| in step order, y^H R^-1 y the
 * running sum of the squares of L^-1 y in row order), O(n (p+q+k)) memory.  Otherwise: a
 * recursion of its own, on the caller's thread for each slice (a batch's slices spread over the
 * pool): each step the hyperbolic Householder reflection H = I - 2 v v^H J / (v^H J v),
 * v = e_0 + alpha J g^H / sqrt(g J g^H) (g the row, alpha = g_0 / |g_0|), which gives the same
 * R and the Cholesky factor of R to rounding, but not the drivers' bits (l then differs from the
 * value-only path by rounding).  Reverse mode through it: the first pass runs the steps, the
 * forward substitution and stores the generator before every S-th step, S = floor(sqrt(n/2));
 * the backward sweep takes the segments last to first, recomputes each segment's states from its
 * checkpoint, and runs the adjoint of its steps in reverse, making x = R^-1 y by back
 * substitution as the columns of L reappear.  Cost: about three times the plain recursion's
 * O(n^2 (p+q) + n nnz(F)) for the first pass, the recomputation and the adjoint, plus O(n^2 k).
 * Memory per slice: the checkpoints (sum over j of (n - jS)(p+q), about n^2 (p+q) / (2S)) and
 * one segment's states (S n (p+q)), each a value of G's kind: about 1.4 n^1.5 (p+q) values,
 * 0.72 GB real at n = 1e5 with p + q = 2; and O(n (p+q+k)) besides.
 *
 * Status per slice: QUORVEL_BREAKDOWN at the first step whose J-norm is not positive (detail
 * QUORVEL_DETAIL_INDEFINITE for a negative one, else _ZERO_PIVOT or _NAN_PIVOT): R is not
 * positive definite, nothing but trust written; QUORVEL_NOT_FINITE where a value or gradient
 * written is inf or NaN; QUORVEL_NO_MEMORY.  Trust: growth exactly 1.0 (every d(i) = +1), the
 * pivots' figures from |L(i,i)|, method QUORVEL_METHOD_SCHUR.  Refused (argument 6): k > 0 with
 * Y null or ldy < n; with batch > 1, Y_stride neither 0 nor >= ldy k, dG_stride < n (p+q), or
 * dY_stride < ldy k.  F, G, batches, threads, options->errors and the cancel flag as
 * quorvel_forward (options->method is not read; QUORVEL_CHOLESKY has no effect).
 */
QUORVEL_API int32_t quorvel_loglik(const quorvel_operator *F, const quorvel_generator *G,
                                   const double *Y, uint32_t k, uint64_t ldy, uint64_t Y_stride,
                                   const quorvel_loglik_out *out, const quorvel_options *options);

/* ============================================================================================== */
/* Toeplitz and block Toeplitz log-likelihoods                                                   */
/* ============================================================================================== */

/* Where a structured log-likelihood goes, per slice; null for "not wanted". */
typedef struct quorvel_structured_loglik_out {
    double *loglik;  /* k per slice (slice s at loglik + s*k) */
    double *logdet;  /* one per slice: log det R */
    double *dT;      /* per slice, dense: Toeplitz n values (complex: n pairs), dl/dc; block
                        Toeplitz K x N K, column-major, ld K, dl/dT */
    double *dY;      /* n x k per slice, ld ldy, slices ldy k apart: dl/dy */
    quorvel_trust *trust;   /* one per slice */
    quorvel_status *status; /* one per slice */
} quorvel_structured_loglik_out;

/*
 * quorvel_toeplitz_loglik: l of each column of Y (as quorvel_loglik) under the Hermitian
 * Toeplitz R with first column c (R(i,j) = c(i-j), i >= j; c_0 real), and dl/dc, dl/dy.
 *
 *   c        in  batch slices of n values (complex: interleaved pairs), c_stride apart
 *   Y        in  n x k per slice, ld ldy, Y_stride apart (0: one Y for every slice)
 *   out      in  where the results go; dT receives dl/dc: real, dl/dc_0 = 1/2 (|x|^2 - tr R^-1)
 *                and dl/dc_j = sum_i x_i x_{i+j} - sum_i (R^-1)_{i+j,i} (j >= 1), summed over the
 *                columns; complex, dl/dRe c_j + i dl/dIm c_j = 2 sum_i (x x^H - R^-1)_{i+j,i}
 *                (j >= 1), dl/dc_0 = |x|^2 - tr R^-1 with imaginary part 0
 *
 * Routes, by options->method:
 *   QUORVEL_METHOD_AUTO (the default) for n >= 4096 (the superfast crossover), and
 *   QUORVEL_METHOD_SUPERFAST at any n: v = R^-1 e_1 and log det R from the superfast steps
 *     (quorvel_solve's QUORVEL_METHOD_SUPERFAST path, on the generator [c, Z c'] / sqrt(c_0),
 *     c' = c with c_0 zeroed), then the Gohberg-Semencul products and diagonal sums below.
 *     Cost: O(n log^2 n) for the steps, O(n log n) per column and for dl/dc: the value with
 *     the gradient in c takes 1.05 to 1.2 times the value alone (n = 10^4 to 10^6, one core,
 *     bench/README.md "Toeplitz log-likelihood by the superfast steps").  Memory O(n): the
 *     steps' 10 n complex values, freed before the products, whose transforms of length
 *     >= 2n hold the peak (measured about 500 bytes per n with one column, 570 with dl/dc).
 *     Trust: the
 *     steps' figure (as quorvel_solve's superfast path), method QUORVEL_METHOD_SUPERFAST.
 *     Under AUTO a slice whose steps raise a trust flag, break down or find R indefinite takes
 *     the Levinson route below instead; under SUPERFAST a flagged answer is kept (its flags
 *     say so) and only a breakdown or an indefinite R goes to the Levinson route, which
 *     reports the step.  Where the Levinson route gave the answer, trust.method is AUTO.
 *   QUORVEL_METHOD_AUTO for n < 4096 (also PIVOTED at any n): the Levinson recursion for the
 *     predictor a (R_{m+1} a = E_m e_1, its pivots E_m those of R's Cholesky factor, log det R
 *     = sum log E_m), v = R^-1 e_1 = a / E_{n-1}, and the Gohberg-Semencul form
 *     R^-1 = (L(v) L(v)^H - L(w) L(w)^H) / v_0, w = Z conj(reverse(v)): x = R^-1 y by four
 *     triangular Toeplitz products and the diagonal sums of R^-1 as
 *     sum_t (n-j-t) a_{t+j} conj(a_t) for a = v, w, each by FFT (mixed radix 2, 3, 5, size
 *     >= 2n).  Cost: 2 n^2 (real; complex 8 n^2) flops for the recursion, O(n log n) per column
 *     and for the sums; memory O(n) (about 20 n complex values).  The slices run in order on
 *     the caller's thread (options->threads not read).  Trust: growth 1.0, the pivots'
 *     figures from sqrt(E_m), method QUORVEL_METHOD_AUTO (no method of the list names this
 *     route); a pivot E_m not positive: QUORVEL_BREAKDOWN at step m, detail
 *     QUORVEL_DETAIL_INDEFINITE (ZERO_PIVOT / NAN_PIVOT for c_0 = 0 / NaN).
 *   QUORVEL_METHOD_SCHUR: the first row of R as a 1 x n block Toeplitz row (T_j = conj(c_j))
 *     through quorvel_block_toeplitz_loglik, whose cost and memory it has with K = 1 (reverse
 *     mode through the recursion, O(n^1.5) memory).
 * Refused: n = 0 or > INT32_MAX, c null, c_0 not real (argument 1); out null, k > 0 with Y
 * null or ldy < n (argument 6); options of size 0 or naming an unknown method or errors value
 * (argument 7).  dY and loglik as quorvel_block_toeplitz_loglik's.
 */
QUORVEL_API int32_t quorvel_toeplitz_loglik(const double *c, uint32_t n, uint32_t complex,
                                            uint64_t batch, uint64_t c_stride, const double *Y,
                                            uint32_t k, uint64_t ldy, uint64_t Y_stride,
                                            const quorvel_structured_loglik_out *out,
                                            const quorvel_options *options);

/*
 * quorvel_block_toeplitz_loglik: l of each column of Y under the Hermitian block Toeplitz R
 * with first block row T = [T_0 ... T_{N-1}] (K x N K per slice, column-major, ld ldt, slices
 * T_stride apart; R as quorvel_block_toeplitz_generator's, its T_0 taken as its Hermitian part
 * (T_0 + T_0^H)/2), and dl/dT, dl/dy.  With W = x x^H - R^-1 summed over the columns and blocks
 * W_ij: real, dl/dT_0 = 1/2 sum_i W_ii and dl/dT_j = sum_i W_{i,i+j} (j >= 1); complex,
 * dl/dT_0 = sum_i W_ii, dl/dT_j = 2 sum_i W_{i,i+j} (dl/dRe + i dl/dIm).
 *
 * The generator: T_0's Hermitian part H_0 = C C^H by Cholesky (not positive definite: R is
 * not, the slice is QUORVEL_BREAKDOWN at step 0), X = C^-1 [H_0 T_1 ... T_{N-1}], Y = X with
 * its first block zeroed, G = [X^H | Y^H], p = q = K, F the shift by K; then quorvel_loglik
 * on the batch.  Where dT is wanted, quorvel_loglik's dG gives W_D G J = dG J / 2 for the
 * gradient W_D of l in the displacement R - F R F^H, whose first block row is T, so the first
 * block column of W_D is (dG_+ + dG_-) C^-1 / 2 and dl/dT_j = 2 (block j of it)^H (j >= 1),
 * dl/dT_0 its Hermitian first block: O(N K^3) per slice.  Cost and memory: quorvel_loglik's
 * for n = N K, p + q = 2K, plus the batch's generators and dG (2 n 2K values per slice).
 * Returns as quorvel_loglik; QUORVEL_INVALID (argument 1) for K, N or n = N K out of range
 * (n > INT32_MAX) or T null, (argument 6) for out null or k > 0 with Y null or ldy < n;
 * QUORVEL_NO_MEMORY where the generators cannot be had.
 */
QUORVEL_API int32_t quorvel_block_toeplitz_loglik(const double *T, uint32_t K, uint32_t N,
                                                  uint64_t ldt, uint32_t complex, uint64_t batch,
                                                  uint64_t T_stride, const double *Y, uint32_t k,
                                                  uint64_t ldy, uint64_t Y_stride,
                                                  const quorvel_structured_loglik_out *out,
                                                  const quorvel_options *options);

/* ============================================================================================== */
/* The superfast path                                                                             */
/* ============================================================================================== */

/*
 * QUORVEL_METHOD_SUPERFAST, per slice (F the shift by one, p = q = 1, H null; else refused,
 * QUORVEL_INVALID naming F, p, q or G): the Schur recursion by divide and conquer, the
 * transformation of the first h steps a 2x2 matrix of polynomials of degree h, that of m steps
 * the product of its halves', each applied to the generator by a middle product; products by
 * FFT above degree 96, leaves of 256 steps by the plain recursion.  Cost O(n log^2 n) for
 * log |det R|, sign and inertia (the signs of the steps' J-norms); R^-1 B and b^H R^-1 b then
 * O(n log n) per column from the first column x = R^-1 e_1 by the Gohberg-Semencul form
 * R^-1 = (1/x_0)(L(x) L(x)^H - L(y) L(y)^H), y = Z conj(reverse(x)), which takes R Toeplitz:
 * rows 1..n-1 of G on one J-isotropic line (to 1e-10 relative), else B is refused (argument 2)
 * while log |det R| is given for any such R.  b^H R^-1 b = Re sum conj(b_i) x_i in row order.
 * log |det R| is the sum of the logarithms of the steps' |J-norm| in step order, compensated.
 * Breakdown as the recursion: a J-norm of zero or NaN at step k stops it, status step k, the
 * determinant's parts covering steps 0..k-1, B untouched.  Memory O(n): about 160 MB at
 * n = 10^6 real for log |det R| (210 MB with one right-hand side).  No result depends on the
 * thread count (one thread).
 *
 * Trust: growth = max_k (|a_k|^2 + |b_k|^2) / |J-norm_k| over the steps' pivot rows (a_k, b_k)
 * (the worst hyperbolic rotation's condition) times max(1, n / |log |det R||), capped at n (a
 * sum of n logarithms small beside n is relatively less accurate); bound = n eps growth as
 * everywhere.  Measured on the study set of bench/README.md ("Superfast path") the relative
 * errors of log |det R| and b^H R^-1 b lay below bound in every case; it is no proof.  weak_pivot,
 * weak_step and singular_step as for the recursion.
 */

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
