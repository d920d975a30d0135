/* Factors the symmetric positive definite Toeplitz matrix t_k = 1/(k+1) of order n from its
 * two-column generator, F the down-shift, and checks L*diag(d)*L' against T entry by entry. */
#include <quorvel.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static double t(uint32_t k) { return 1.0 / (k + 1.0); }

int main(int argc, char **argv) {
    const uint32_t n = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 8;
    if (n < 1 || n > 2000) {
        fprintf(stderr, "usage: toeplitz_example [n], 1 <= n <= 2000\n");
        return 2;
    }
    int32_t *counts = calloc(n, sizeof *counts), *cols = calloc(n, sizeof *cols);
    double *vals = calloc(n, sizeof *vals), *G = calloc(2 * (size_t)n, sizeof *G);
    double *L = calloc((size_t)n * n, sizeof *L), *d = calloc(n, sizeof *d);
    if (!counts || !cols || !vals || !G || !L || !d) return 1;

    /* F = down-shift: row j >= 1 holds one entry 1.0 in (1-based) column j */
    for (uint32_t j = 1; j < n; ++j) counts[j] = 1, cols[j - 1] = (int32_t)j, vals[j - 1] = 1.0;
    /* T - Z T Z' = g0 g0' - g1 g1' with g0 = t / sqrt(t0), g1 = (0, t1, t2, ...) / sqrt(t0);
     * t0 = 1 here */
    for (uint32_t r = 0; r < n; ++r) {
        G[r] = t(r);
        G[n + r] = r == 0 ? 0.0 : t(r);
    }

    const int32_t code = real_ldl_gs(counts, cols, vals, G, 1, 1, n, n, L, d);
    printf("real_ldl_gs: code %d, n = %u\n", code, n);
    if (code != 0) return code;
    for (uint32_t i = 0; i < n && i < 8; ++i)
        printf("  L(%u,%u) = % .15f   d(%u) = %+.0f\n", i, i, L[i + (size_t)i * n], i, d[i]);

    /* the largest |(L diag(d) L')(i,j) - t(i-j)| over i >= j, in units of n*eps */
    double worst = 0.0;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = j; i < n; ++i) {
            double s = 0.0;
            for (uint32_t k = 0; k <= j; ++k) s += L[i + (size_t)k * n] * d[k] * L[j + (size_t)k * n];
            worst = fmax(worst, fabs(s - t(i - j)));
        }
    const double scaled = worst / (n * 2.220446049250313e-16);
    printf("max |L*diag(d)*L' - T| = %.3g n*eps\n", scaled);
    free(counts), free(cols), free(vals), free(G), free(L), free(d);
    return scaled < 100.0 ? 0 : 3;
}
