"""The factor put to work, against its peers, in one run: log-determinants, whitening, the Gaussian
log-likelihood and solves with many right-hand sides.

    PYTHONPATH=build/python /usr/bin/python3 bench/factor_peers.py [--reps R] [--big N]

(OPENBLAS_NUM_THREADS caps the threads of the BLAS peers; QUORVEL_BENCH_THREADS, when set, those of
the package, through quorvel.set_threads.)

Prints a Markdown table per group: minima over R interleaved repetitions (default 5), the ratio
to the peer, and the accuracy of each result.  Peers: numpy.linalg.slogdet and scipy.linalg
cho_factor/cho_solve on the dense matrix, quorvel.ldl_gs followed by the same use of L, and
scipy.linalg.solve_toeplitz (Levinson, one recursion per right-hand side, no log-determinant).
The one-pass run at n = N (default 100000, where L would take 8·N² bytes) goes to a child process
that reports its peak resident memory above what its inputs occupy.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import time

import numpy as np
import scipy.linalg

import quorvel

if os.environ.get("QUORVEL_BENCH_THREADS"):
    quorvel.set_threads(int(os.environ["QUORVEL_BENCH_THREADS"]))

EPS = np.finfo(np.float64).eps


def best(fn, reps):
    """(minimum seconds over reps calls, last result)"""
    t, out = math.inf, None
    for _ in range(reps):
        start = time.perf_counter()
        out = fn()
        t = min(t, time.perf_counter() - start)
    return t, out


def interleaved(fns, reps):
    """minimum seconds of each callable, the callables taking turns within each repetition"""
    times = {k: math.inf for k in fns}
    out = {}
    for _ in range(reps):
        for k, fn in fns.items():
            start = time.perf_counter()
            out[k] = fn()
            times[k] = min(times[k], time.perf_counter() - start)
    return times, out


def spd_toeplitz(n):
    return 1.0 / (1.0 + np.arange(n))


def hermitian_toeplitz(n, rng):
    """c(k) = 0.6 e^(iφₖ) / (k+1)²: Σ|c(k)| < 1 = c(0) over k ≥ 1, so diagonally dominant and definite"""
    c = (0.6 / (1.0 + np.arange(n)) ** 2) * np.exp(2j * np.pi * rng.random(n))
    c[0] = 1.0
    return c


def dense_of(c):
    return scipy.linalg.toeplitz(c)


def accuracy_table(reps, rng):
    """log|det| against numpy.linalg.slogdet, and the solve residual, on definite matrices"""
    rows = []
    problems = []
    for n in (1000, 4000):
        problems.append((f"SPD Toeplitz 1/(k+1), {n}", quorvel.toeplitz_generator(spd_toeplitz(n)),
                         dense_of(spd_toeplitz(n))))
        c = hermitian_toeplitz(n, rng)
        problems.append((f"Hermitian Toeplitz, {n}", quorvel.toeplitz_generator(c), dense_of(c)))
        T = np.zeros((2, n))
        T[:, :2] = [[2.0, 0.3], [0.3, 2.0]]
        T[:, 2:] = 0.4 / (1.0 + np.repeat(np.arange(1, n // 2), 2))
        F, G, p, q = quorvel.block_toeplitz_generator(T)
        problems.append((f"SPD block Toeplitz 2×2, {n}", (F, G, p, q), dense_R(T)))
    for name, gen, R in problems:
        n = R.shape[0]
        t_ours, (sign, logdet) = best(lambda: quorvel.slogdet(*gen), reps)
        t_np, (ref_sign, ref_logdet) = best(lambda: np.linalg.slogdet(R), reps)
        b = rng.standard_normal(n)
        x = quorvel.factor(*gen).solve(b)
        res = np.linalg.norm(R @ x - b) / (np.linalg.norm(R, 2) * np.linalg.norm(x) * n * EPS)
        rows.append([name, f"{abs(logdet - ref_logdet) / abs(ref_logdet):.1e}",
                     f"{bool(np.isclose(sign, ref_sign, rtol=0, atol=1e-12))}", f"{res:.2f}", ms(t_ours), ms(t_np)])
    return ("Accuracy (definite R): relative error of log|det| against numpy.linalg.slogdet on the "
            "dense R, the sign, and the solve residual ‖R·x − b‖₂ / (‖R‖₂·‖x‖₂·n·ε) of "
            "Factorization.solve",
            ["matrix, n", "log|det| rel. error", "sign agrees", "solve residual",
             "quorvel.slogdet", "numpy slogdet (dense)"], rows)


def dense_R(T):
    """the block Toeplitz matrix with first block row T (K × N·K): blocks Tⱼ₋ᵢ above, their transposes below"""
    K = T.shape[0]
    N = T.shape[1] // K
    blocks = np.empty((2 * N - 1, K, K))
    for k in range(N):
        blocks[N - 1 + k] = T[:, k * K:(k + 1) * K]
        blocks[N - 1 - k] = T[:, k * K:(k + 1) * K].T
    I, J = np.indices((N, N))
    return blocks[N - 1 + J - I].transpose(0, 2, 1, 3).reshape(N * K, N * K)


def one_pass_table(reps, rng):
    """slogdet and whiten with k = 1 against ldl_gs on the same problem"""
    rows = []
    for name, c in (("SPD Toeplitz 1/(k+1), 4000", spd_toeplitz(4000)),
                    ("SPD Toeplitz 1/(k+1), 8000", spd_toeplitz(8000)),
                    ("Hermitian Toeplitz, 4000", hermitian_toeplitz(4000, rng))):
        gen = quorvel.toeplitz_generator(c)
        b = rng.standard_normal(len(c))
        times, _ = interleaved({
            "slogdet": lambda: quorvel.slogdet(*gen),
            "whiten": lambda: quorvel.whiten(*gen, b),
            "ldl_gs": lambda: quorvel.ldl_gs(*gen),
            "ldl_gs, 1 thread": lambda: one_thread(lambda: quorvel.ldl_gs(*gen)),
            "ldl_gs + trsv": lambda: scipy.linalg.solve_triangular(quorvel.ldl_gs(*gen)[0], b,
                                                                   lower=True, check_finite=False),
        }, reps)
        rows.append([name, ms(times["slogdet"]), ms(times["whiten"]), ms(times["ldl_gs"]),
                     ms(times["ldl_gs, 1 thread"]), ms(times["ldl_gs + trsv"]),
                     f"{times['ldl_gs'] / times['slogdet']:.2f}×",
                     f"{times['ldl_gs + trsv'] / times['whiten']:.2f}×"])
    return ("One pass, no factor kept (ms): quorvel.slogdet and quorvel.whiten (k = 1) against "
            "quorvel.ldl_gs on the same problem, and ldl_gs followed by one triangular solve",
            ["matrix, n", "slogdet", "whiten", "ldl_gs", "ldl_gs, 1 thread", "ldl_gs + trsv",
             "ldl_gs / slogdet",
             "(ldl_gs + trsv) / whiten"], rows)


def one_thread(fn):
    """fn() with the package's threads capped at 1"""
    with quorvel.threadpool_limits(1):
        return fn()


def child_big(n):
    """run in a child process: the one-pass slogdet and whiten at order n, time and peak memory"""
    c = spd_toeplitz(n)
    gen = quorvel.toeplitz_generator(c)
    b = np.ones(n)
    np.asarray(gen[1]).sum()
    base = reset_peak()
    start = time.perf_counter()
    sign, logdet = quorvel.slogdet(*gen)
    t_slogdet = time.perf_counter() - start
    extra_slogdet = peak_kib() - base
    base = reset_peak()
    start = time.perf_counter()
    y = quorvel.whiten(*gen, b)
    t_whiten = time.perf_counter() - start
    extra_whiten = peak_kib() - base
    print(json.dumps({"n": n, "slogdet": t_slogdet, "whiten": t_whiten, "sign": sign,
                      "logdet": logdet, "finite": bool(np.isfinite(y).all()),
                      "extra_mib": max(extra_slogdet, extra_whiten) / 1024.0}))


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def reset_peak():
    """resets the peak resident size (VmHWM) to the current one, which it returns, in KiB"""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return status_kib("VmRSS")


def peak_kib():
    return status_kib("VmHWM")


def big_table(n):
    out = subprocess.run([sys.executable, __file__, "--child", str(n)], check=True,
                         capture_output=True, text=True).stdout
    r = json.loads(out.strip().splitlines()[-1])
    rows = [[f"SPD Toeplitz 1/(k+1), {n}", f"{r['slogdet']:.2f} s", f"{r['whiten']:.2f} s",
             f"{r['extra_mib']:.1f} MiB", f"{8 * n * n / 2**30:.0f} GiB", f"{r['logdet']:.6f}"]]
    return ("Large n, one pass (in a child process): time, peak resident memory above what the "
            "process held before the call (VmHWM after clear_refs), against the size L would have",
            ["matrix, n", "slogdet", "whiten (k = 1)", "peak memory above inputs", "L would take",
             "log|det|"], rows)


def toeplitz_table(reps, rng):
    """the Gaussian log-likelihood and solves with many right-hand sides, against Levinson"""
    n = 4000
    c = spd_toeplitz(n)
    y = rng.standard_normal(n)
    times, out = interleaved({
        "quorvel.toeplitz_loglik": lambda: quorvel.toeplitz_loglik(c, y),
        "solve_toeplitz (no log|det|)": lambda: scipy.linalg.solve_toeplitz(c, y),
        "cho_factor + cho_solve (dense)": lambda: dense_loglik(c, y),
    }, reps)
    ours = times["quorvel.toeplitz_loglik"]
    rows = [[f"Gaussian log-likelihood, SPD Toeplitz, {n}", ms(ours),
             ms(times["solve_toeplitz (no log|det|)"]),
             f"{times['solve_toeplitz (no log|det|)'] / ours:.1f}×",
             ms(times["cho_factor + cho_solve (dense)"]),
             f"{abs(out['quorvel.toeplitz_loglik'] - out['cho_factor + cho_solve (dense)']) / abs(out['cho_factor + cho_solve (dense)']):.1e}"]]
    k, probe = 1000, 20
    B = rng.standard_normal((n, k))
    t_fact, f = best(lambda: quorvel.factor(*quorvel.toeplitz_generator(c)), reps)
    t_solve, X = best(lambda: f.solve(B), max(2, reps // 2))
    t_lev, _ = best(lambda: scipy.linalg.solve_toeplitz(c, B[:, :probe]), max(2, reps // 2))
    per_ours, per_lev = (t_fact + t_solve) / k, t_lev / probe
    R = dense_of(c)
    res = np.max(np.linalg.norm(R @ X - B, axis=0)
                 / (np.linalg.norm(R, 2) * np.linalg.norm(X, axis=0) * n * EPS))
    rows.append([f"solve, k = {k} right-hand sides, SPD Toeplitz, {n}",
                 f"{1e3 * per_ours:.3f} per column ({ms(t_fact)} factor + {ms(t_solve)} solves)",
                 f"{1e3 * per_lev:.3f} per column", f"{per_lev / per_ours:.0f}×", "—",
                 f"residual {res:.2f}"])
    return ("Toeplitz against Levinson (ms): the Gaussian log-likelihood −½(yᵀR⁻¹y + log det R + "
            "n log 2π) and solves with many right-hand sides",
            ["task", "quorvel", "scipy solve_toeplitz", "ratio", "dense Cholesky", "accuracy"], rows)


def dense_loglik(c, y):
    R = dense_of(c)
    C, low = scipy.linalg.cho_factor(R, lower=True)
    x = scipy.linalg.cho_solve((C, low), y)
    logdet = 2.0 * np.sum(np.log(np.diag(C)))
    return -0.5 * (y @ x + logdet + len(y) * math.log(2 * math.pi))


def ms(t):
    return f"{1e3 * t:.1f}"


def markdown(title, header, rows):
    lines = [f"**{title}**", "", "| " + " | ".join(header) + " |",
             "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--big", type=int, default=100000)
    ap.add_argument("--child", type=int)
    a = ap.parse_args()
    if a.child:
        child_big(a.child)
        return
    rng = np.random.default_rng(20261224)
    for table in (accuracy_table(a.reps, rng), one_pass_table(a.reps, rng),
                  toeplitz_table(a.reps, rng), big_table(a.big)):
        print(markdown(*table), flush=True)


if __name__ == "__main__":
    main()
