"""toeplitz_solve against the stored-factor solve and scipy.linalg.solve_toeplitz: time and the
peak memory a call adds beyond its inputs, each contestant in a process of its own.

    PYTHONPATH=build/python /usr/bin/python3 bench/solve.py [--sizes 20000,100000] [--reps 2]
    PYTHONPATH=build/python /usr/bin/python3 bench/solve.py --rhs 4000   # k right-hand sides

The matrix is the SPD Toeplitz t_0 = 2, t_k = 0.5^k + 0.1/k^2 (k >= 1); b standard normal.
Memory: the growth of the process's peak resident set over the call (ru_maxrss after the
inputs were made, against after the call), so the inputs and the interpreter are not counted.
"""

import argparse
import json
import subprocess
import sys
import time

CONTESTANTS = ["auto", "schur", "stored", "scipy"]


def _column(n):
    import numpy as np

    k = np.arange(n, dtype=np.float64)
    c = 0.5 ** k + np.where(k > 0, 0.1 / np.maximum(k, 1.0) ** 2, 0.0)
    c[0] = 2.0
    return c


def run_one(name, n, k, reps):
    """Time (min over reps) and peak growth in MB of one contestant, in this process."""
    import resource

    import numpy as np
    import scipy.linalg

    import quorvel

    c = _column(n)
    b = np.random.default_rng(1).standard_normal((n, k) if k > 1 else n)
    calls = {
        "auto": lambda: quorvel.toeplitz_solve(c, b),
        "schur": lambda: quorvel.toeplitz_solve(c, b, method="schur"),
        "stored": lambda: quorvel.factor(*quorvel.toeplitz_generator(c)).solve(b),
        "scipy": lambda: scipy.linalg.solve_toeplitz(c, b),
    }
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    best, x = float("inf"), None
    for _ in range(reps):
        t = time.perf_counter()
        x = calls[name]()
        best = min(best, time.perf_counter() - t)
        del x
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return {"time": best, "peak_mb": (after - before) / 1024.0}


def spawn(name, n, k, reps):
    out = subprocess.run([sys.executable, __file__, "--one", name, str(n), str(k), str(reps)],
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        return {"time": float("nan"), "peak_mb": float("nan"), "error": out.stderr.strip()[-200:]}
    return json.loads(out.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="20000,100000")
    ap.add_argument("--reps", type=int, default=2)
    ap.add_argument("--rhs", type=int, default=0, help="n for the sweep over k right-hand sides")
    ap.add_argument("--one", nargs=4)
    args = ap.parse_args()
    if args.one:
        name, n, k, reps = args.one
        print(json.dumps(run_one(name, int(n), int(k), int(reps))))
        return
    if args.rhs:
        n = args.rhs
        print(f"| k | toeplitz_solve (s) | factor + solve (s) | solve_toeplitz (s) |")
        print("| ---: | ---: | ---: | ---: |")
        for k in (1, 4, 16, 64, 256):
            r = {name: spawn(name, n, k, args.reps) for name in ("auto", "stored", "scipy")}
            print(f"| {k} | {r['auto']['time']:.3f} | {r['stored']['time']:.3f} | "
                  f"{r['scipy']['time']:.3f} |", flush=True)
        return
    print("| n | contestant | time (s) | peak beyond inputs (MB) |")
    print("| ---: | --- | ---: | ---: |")
    for n in map(int, args.sizes.split(",")):
        for name in CONTESTANTS:
            if name == "stored" and n * n * 8 > 8e9:
                print(f"| {n} | {name} | not run: L alone is {n * n * 8 / 1e9:.0f} GB | |")
                continue
            r = spawn(name, n, 1, args.reps)
            print(f"| {n} | {name} | {r['time']:.3f} | {r['peak_mb']:.1f} |", flush=True)


if __name__ == "__main__":
    main()
