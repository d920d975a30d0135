/* Every export of quorvel bound to a pointer of its stated type: a parameter of another type or
 * order, or a missing declaration, fails to compile (warnings are errors here).  Shared by the C
 * and the C++ compile of the header. */
#ifndef QUORVEL_TEST_EXPORTS_H
#define QUORVEL_TEST_EXPORTS_H

#include <quorvel.h>

/* Binds the library's exports to typed pointers, then calls them through those pointers on a
   one-row problem, so both the declarations and the linked symbols are exercised. Being static, it
   gives the C and the C++ program their own copy, and each returns the result as its exit status:
   the number of failed checks, 0 for success. The calls share G, L, d, x, y, A and B, so their
   order matters, and G is refilled before the factorizations because they may overwrite it. */
static int call_every_export(void) {
    int32_t (*const real_driver)(const int32_t *, const int32_t *, const double *, double *,
                                 uint32_t, uint32_t, uint32_t, uint32_t, double *, double *) =
        real_ldl_gs;
    int32_t (*const complex_driver)(const int32_t *, const int32_t *, const double *,
                                    const double *, double *, uint32_t, uint32_t, uint32_t,
                                    uint32_t, double *, double *, double *) = complex_ldl_gs;
    /* The threaded form is the plain driver's list plus one trailing uint32_t, the thread count. */
    int32_t (*const real_threaded)(const int32_t *, const int32_t *, const double *, double *,
                                   uint32_t, uint32_t, uint32_t, uint32_t, double *, double *,
                                   uint32_t) = quorvel_real_ldl_gs_threads;
    int32_t (*const complex_threaded)(const int32_t *, const int32_t *, const double *,
                                      const double *, double *, uint32_t, uint32_t, uint32_t,
                                      uint32_t, double *, double *, double *, uint32_t) =
        quorvel_complex_ldl_gs_threads;
    void (*const real_product)(int32_t, const int32_t *, const int32_t *, const double *,
                               const double *, double *) = real_sparse_matvecmult;
    void (*const complex_product)(int32_t, const int32_t *, const int32_t *, const double *,
                                  const double *, const double *, double *) =
        complex_sparse_matvecmult;
    /* B and its two uint32_t arguments come between m and L, so the outputs sit further along than
       in the plain drivers. */
    int32_t (*const real_forward)(const int32_t *, const int32_t *, const double *, double *,
                                  uint32_t, uint32_t, uint32_t, uint32_t, double *, uint32_t,
                                  uint32_t, double *, double *, uint32_t) = quorvel_real_forward;
    int32_t (*const complex_forward)(const int32_t *, const int32_t *, const double *,
                                     const double *, double *, uint32_t, uint32_t, uint32_t,
                                     uint32_t, double *, uint32_t, uint32_t, double *, double *,
                                     uint32_t) = quorvel_complex_forward;
    int32_t (*const real_ex)(const int32_t *, const int32_t *, const double *, double *, uint32_t,
                             uint32_t, uint32_t, uint32_t, double *, double *,
                             const quorvel_ldl_options *) = quorvel_real_ldl_gs_ex;
    int32_t (*const complex_ex)(const int32_t *, const int32_t *, const double *, const double *,
                                double *, uint32_t, uint32_t, uint32_t, uint32_t, double *,
                                double *, double *, const quorvel_ldl_options *) =
        quorvel_complex_ldl_gs_ex;
    int32_t (*const real_peak)(const int32_t *, const int32_t *, const double *, double *,
                               uint32_t, uint32_t, uint32_t, uint32_t, double *, double *,
                               const quorvel_ldl_options *, double *) = quorvel_real_ldl_gs_peak;
    int32_t (*const complex_peak)(const int32_t *, const int32_t *, const double *,
                                  const double *, double *, uint32_t, uint32_t, uint32_t, uint32_t,
                                  double *, double *, double *, const quorvel_ldl_options *,
                                  double *) = quorvel_complex_ldl_gs_peak;
    void (*const placeholder)(void) = ldl_gs;
    /* Functions of one signature share an array, so one declaration checks all four. The calls
       below rely on the order: even indices are the pos forms, odd the neg forms. */
    void (*const reductions[4])(double *, uint32_t, uint32_t, uint32_t, uint32_t, double *) = {
        real_hyperbol_pos, real_hyperbol_neg, complex_hyperbol_pos, complex_hyperbol_neg};
    void (*const builders[4])(double *, uint32_t) = {real_householder_1, real_householder_2,
                                                     complex_householder_1, complex_householder_2};
    /* The real rotations take their two coefficients by value and the complex ones through
       pointers, hence two arrays. */
    void (*const real_rotations[2])(double *, double *, double, double, uint32_t) = {
        real_od_method_pos, real_od_method_neg};
    void (*const complex_rotations[2])(double *, double *, double *, double *, uint32_t) = {
        complex_od_method_pos, complex_od_method_neg};

    /* one 1x1 step each way: R = 4 from the generator (2) */
    const int32_t counts[1] = {0}, cols[1] = {1};
    /* A row count of 0 means that no entry of the operator is used, so the complex calls can pass
       this same array as real and imaginary parts. */
    const double vals[1] = {0.0};
    /* G has two doubles so that it can hold either one real entry or one complex entry with its
       parts interleaved. */
    double G[2] = {2.0, 0.0}, L[1] = {0.0}, L_im[1] = {0.0}, d[1] = {0.0};
    double x[2] = {3.0, 4.0}, y[2] = {1.0, 1.0}, A[2] = {3.0, 4.0}, B[2] = {0.0, 0.0};
    int failures = 0;
    int k;

    placeholder();
    /* L d L = (-2)(1)(-2) = 4 reproduces R, with the sign of L negative. The || chain yields 0 or
       1, so a statement adds at most one failure however many of its conditions fail. */
    failures += real_driver(counts, cols, vals, G, 1, 0, 1, 1, L, d) != 0 || L[0] != -2.0 || d[0] != 1.0;
    G[0] = 2.0;
    failures += complex_driver(counts, cols, vals, vals, G, 1, 0, 1, 1, L, L_im, d) != 0 || d[0] != 1.0;
    G[0] = 2.0;
    /* A thread count of 0 must be accepted here, and 4 threads for a single row in the complex
       call below. */
    failures += real_threaded(counts, cols, vals, G, 1, 0, 1, 1, L, d, 0) != 0 || L[0] != -2.0;
    G[0] = 2.0;
    G[1] = 0.0;
    failures += complex_threaded(counts, cols, vals, vals, G, 1, 0, 1, 1, L, L_im, d, 4) != 0;
    /* the step with its row sums: P(0) = L(0,0)^2 = 4, N(0) = 0 */
    G[0] = 2.0;
    {
        /* Both start at -1, a value the expected sums 4 and 0 cannot be confused with, so an array
           left unwritten is noticed. */
        double P[1] = {-1.0}, N[1] = {-1.0};
        quorvel_ldl_options o;
        o.threads = 1;
        o.stores = QUORVEL_STORES_STREAMED;
        o.P = P;
        o.N = N;
        failures += real_ex(counts, cols, vals, G, 1, 0, 1, 1, L, d, &o) != 0 || P[0] != 4.0 ||
                    N[0] != 0.0;
        G[0] = 2.0;
        G[1] = 0.0;
        o.stores = QUORVEL_STORES_BY_SIZE;
        /* o still points at P and N, and P holds 4 from the real call: adding to it instead of
           overwriting would give 8. */
        failures += complex_ex(counts, cols, vals, vals, G, 1, 0, 1, 1, L, L_im, d, &o) != 0 ||
                    P[0] != 4.0;
    }
    /* the step with its peak: |L(0,0)| = 2 */
    {
        double peak = -1.0;
        G[0] = 2.0;
        /* The options pointer is null here, which must still give a successful run and a peak. */
        failures += real_peak(counts, cols, vals, G, 1, 0, 1, 1, L, d, 0, &peak) != 0 ||
                    peak != 2.0;
        /* Set back to -1 so that the complex call cannot pass on the peak left by the real one. */
        peak = -1.0;
        G[0] = 2.0;
        G[1] = 0.0;
        failures += complex_peak(counts, cols, vals, vals, G, 1, 0, 1, 1, L, L_im, d, 0,
                                 &peak) != 0 || peak != 2.0;
    }
    /* the same step with the substitution of b = 6: y = 6 / L(0,0) */
    G[0] = 2.0;
    B[0] = 6.0;
    /* B is overwritten with the solution: 6 / -2 = -3. */
    failures += real_forward(counts, cols, vals, G, 1, 0, 1, 1, B, 1, 1, L, d, 1) != 0 ||
                L[0] != -2.0 || B[0] != -3.0;
    G[0] = 2.0;
    G[1] = 0.0;
    /* With a null B and a zero after it, only the factorization is asked for. L goes to a single
       array here, so A, with room for a real and imaginary pair, receives it. */
    failures += complex_forward(counts, cols, vals, vals, G, 1, 0, 1, 1, 0, 0, 1, A, d, 1) != 0 ||
                A[0] != -2.0;
    real_product(1, counts, cols, vals, x, y);
    complex_product(1, counts, cols, vals, vals, x, y);
    /* y started at 1, so reading 0 shows that an empty row stores a zero rather than leaving y
       alone. */
    failures += y[0] != 0.0;
    /* Results are not checked from here on; these calls show that the symbols link and run. Length
       1 fits x in both kinds, as a complex element takes its two doubles. */
    for (k = 0; k < 4; ++k) builders[k](x, 1);
    G[0] = 1.0;
    /* The pos forms get p = 1, q = 0 and the neg forms p = 0, q = 1, so G is a single column
       either way, and x is passed as the vector v. */
    reductions[0](G, 1, 0, 1, 0, x);
    reductions[1](G, 0, 1, 1, 0, x);
    reductions[2](G, 1, 0, 1, 0, x);
    reductions[3](G, 0, 1, 1, 0, x);
    /* Length 0 gives the rotations no elements to work on, so the values left in x, y, A and B do
       not matter. */
    for (k = 0; k < 2; ++k) real_rotations[k](x, y, 5.0, 0.0, 0);
    for (k = 0; k < 2; ++k) complex_rotations[k](x, y, A, B, 0);
    return failures;
}

#endif
