/* forward_warm: the warm time of the engine's one-pass Toeplitz log-likelihood call, in C. */
/*
 *   forward_warm n reps threads
 * Times quorvel_forward on the down-shift and the generator of the AR(1) autocovariance
 * 0.7^k / (1 - 0.49) with one right-hand side y_i = sin(i), asking for what the R package asks
 * (L^-1 y, d, the diagonal, sign and inertia, the statuses); one untimed call first, then reps
 * timed calls, each on a fresh copy of y (the copy outside the clock).  Prints "min median" in
 * seconds.
 */
#include <quorvel.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: forward_warm n reps threads\n");
        return 2;
    }
    const uint32_t n = (uint32_t)strtoul(argv[1], NULL, 10);
    const int reps = atoi(argv[2]);
    const uint32_t threads = (uint32_t)strtoul(argv[3], NULL, 10);
    double *c = malloc(sizeof(double) * n), *G = malloc(sizeof(double) * 2 * n);
    double *y = malloc(sizeof(double) * n), *Y = malloc(sizeof(double) * n);
    double *d = malloc(sizeof(double) * n), *diag = malloc(sizeof(double) * n);
    double *times = malloc(sizeof(double) * (size_t)(reps + 1));
    if (!c || !G || !y || !Y || !d || !diag || !times || reps < 1) return 1;
    for (uint32_t i = 0; i < n; ++i) {
        c[i] = pow(0.7, (double)i) / (1.0 - 0.49);
        y[i] = sin((double)i);
    }
    if (quorvel_toeplitz_generator(c, n, 0, G) != QUORVEL_OK) return 1;
    const quorvel_operator F = {QUORVEL_OPERATOR_SHIFT, 1};
    const quorvel_generator gen = {n, 1, 1, 0, G, n, 1, 0};
    double sign = 0.0;
    uint32_t inertia[2];
    quorvel_status status;
    quorvel_forward_out out;
    memset(&out, 0, sizeof out);
    out.B = Y;
    out.k = 1;
    out.ldb = n;
    out.B_stride = n;
    out.diag = diag;
    out.diag_stride = n;
    out.d = d;
    out.d_stride = n;
    out.sign = &sign;
    out.inertia = inertia;
    out.status = &status;
    quorvel_options o = QUORVEL_OPTIONS_INIT;
    o.threads = threads;
    o.errors = QUORVEL_ERRORS_NAN;
    for (int r = 0; r <= reps; ++r) {
        memcpy(Y, y, sizeof(double) * n);
        const double t0 = now();
        const int32_t code = quorvel_forward(&F, &gen, n, &out, &o);
        times[r] = now() - t0;
        if (code != QUORVEL_OK) return 1;
    }
    qsort(times + 1, (size_t)reps, sizeof(double), by_value);
    printf("%.9g %.9g\n", times[1], times[1 + reps / 2]);
    return 0;
}
