"""What users call, end to end, with fresh output memory: the warm engine call, the Python ldl_gs
with a fresh result each call, and the command-line tool ldlgs in its parts; before and after in
one run.

    /usr/bin/python3 bench/end_to_end.py [--after build] [--before build-before] [--reps 7]
                                         [--sizes 4000 8000] [--skip-python] [--skip-tool]

The matrix is the SPD Toeplitz matrix t_k = 1/(k+1), p = q = 1.  Each build (a CMake build
folder with the engine, the Python package and the tool) gets a worker process of its own, and
the contestants take turns within every repetition: the builds' times come from the same minutes
of a machine shared with other jobs.  Times are minima over the repetitions, wall clock and
processor time (of the whole process, every thread).

Python rows: the engine's threaded export through ctypes into an L written before (warm); the
package's ldl_gs with every result kept alive until the size's repetitions are over (each call
gets memory no earlier result has given back: --reps factors of n x n at once), and with each
result dropped at once.

Tool rows, each a whole run of `ldlgs toeplitz C.mtx` from start to exit: with M = 1 (the start,
loading the plug-in, reading C, its check; a factor of one column); without result files (adds
the factor of n columns with its allocation and checks); with --L and --d .npy links to
/dev/null (adds the formatting of the results); with .npy files on disk (adds the file
system).  The tool's own figure for the engine's call is in brackets.
"""

import argparse
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import time

def worker(build):
    """Serves timing requests on stdin: '<case> <n>' -> 'wall cpu' of one run."""
    sys.path.insert(0, os.path.join(build, "python"))
    import numpy as np
    import quorvel
    lib = ctypes.CDLL(os.path.join(build, "engine", "libquorvel.so"))
    f = lib.quorvel_real_ldl_gs_threads
    f.restype = ctypes.c_int32
    # the count the package's single call hands the engine (0: the engine's choice), so that the
    # warm call runs on the same team; builds before that handed it every allowed processor
    from quorvel import _threads
    threads = _threads.engine_count(None) if hasattr(_threads, "engine_count") else quorvel.get_threads()
    problems, warm, kept = {}, {}, []

    def problem(n):
        if n not in problems:
            t = 1.0 / np.arange(1, n + 1)
            F, G, p, q = quorvel.toeplitz_generator(t)
            counts = np.ones(n, np.int32)
            counts[0] = 0
            cols = np.arange(1, n, dtype=np.int32)  # row j has its entry in column j - 1 (1-based j)
            vals = np.ones(n - 1)
            problems[n] = (F, np.asarray(G, np.float64), p, q, counts, cols, vals)
        return problems[n]

    def engine_warm(n):
        F, G, p, q, counts, cols, vals = problem(n)
        if n not in warm:
            warm[n] = (np.ones((n, n), order="F"), np.empty(n))
        L, d = warm[n]
        g = np.asfortranarray(G.copy())
        ptr = lambda a, t=ctypes.c_double: a.ctypes.data_as(ctypes.POINTER(t))
        code = f(ptr(counts, ctypes.c_int32), ptr(cols, ctypes.c_int32), ptr(vals), ptr(g),
                 ctypes.c_uint32(p), ctypes.c_uint32(q), ctypes.c_uint32(n), ctypes.c_uint32(n),
                 ptr(L), ptr(d), ctypes.c_uint32(threads))
        assert code == 0

    def python_kept(n):
        F, G, p, q = problem(n)[:4]
        kept.append(quorvel.ldl_gs(F, G, p, q))

    def python_dropped(n):
        F, G, p, q = problem(n)[:4]
        quorvel.ldl_gs(F, G, p, q)

    cases = {"warm": engine_warm, "kept": python_kept, "dropped": python_dropped}
    print(f"ready {threads}", flush=True)
    for line in sys.stdin:
        case, n = line.split()
        if case == "clear":
            kept.clear()
            print(0, 0, flush=True)
            continue
        run = cases[case]
        w, c = time.perf_counter(), time.process_time()
        run(int(n))
        print(time.perf_counter() - w, time.process_time() - c, flush=True)


class Worker:
    def __init__(self, build):
        self.proc = subprocess.Popen([sys.executable, __file__, "--worker", build],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.threads = self.proc.stdout.readline().split()[1]

    def time(self, case, n):
        self.proc.stdin.write(f"{case} {n}\n")
        self.proc.stdin.flush()
        wall, cpu = self.proc.stdout.readline().split()
        return float(wall), float(cpu)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def tool_run(build, args):
    """(wall, cpu, the tool's engine seconds or None) of one run of ldlgs"""
    start = time.perf_counter()
    proc = subprocess.Popen([os.path.join(build, "cli", "ldlgs")] + args,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = proc.communicate()
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"ldlgs {' '.join(args)}: status {proc.returncode}: {err}")
    cpu = resource_cpu(proc)
    found = re.search(r"ldl_gs\s+([0-9.e+-]+) s", out)
    return wall, cpu, float(found.group(1)) if found else None


_children_cpu = [0.0]


def resource_cpu(proc):
    """processor time of the child just reaped, from the children's running total"""
    import resource
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = r.ru_utime + r.ru_stime
    cpu, _children_cpu[0] = total - _children_cpu[0], total
    return cpu


def write_column(path, n):
    with open(path, "w") as f:
        f.write(f"%%MatrixMarket matrix array real general\n{n} 1\n")
        f.write("".join(f"{1.0 / (k + 1)!r}\n" for k in range(n)))


def minima(samples):
    return tuple(min(s[i] for s in samples) for i in range(2))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--worker")
    ap.add_argument("--after", default="build")
    ap.add_argument("--before")
    ap.add_argument("--reps", type=int, default=7)
    ap.add_argument("--sizes", type=int, nargs="+", default=[4000, 8000])
    ap.add_argument("--skip-python", action="store_true")
    ap.add_argument("--skip-tool", action="store_true")
    a = ap.parse_args()
    if a.worker:
        return worker(a.worker)
    builds = [("before", a.before)] if a.before else []
    builds.append(("after", a.after))
    print(f"load average {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} at the start")

    if not a.skip_python:
        workers = {name: Worker(path) for name, path in builds}
        print(f"threads: {', '.join(f'{k} {w.threads}' for k, w in workers.items())}")
        print("| n | case | " + " | ".join(f"{b} wall | cpu" for b, _ in builds) + " |")
        print("|---:|---|" + "---:|---:|" * len(builds))
        for n in a.sizes:
            samples = {(c, b): [] for c in ("warm", "kept", "dropped") for b, _ in builds}
            for b, w in workers.items():  # unmeasured: the problem made, the team started
                w.time("warm", n)
            # kept first, and on its own: no result freed in between whose memory it could reuse
            for group in (("kept",), ("warm", "dropped")):
                for _ in range(a.reps):
                    for (c, b) in samples:
                        if c in group:
                            samples[(c, b)].append(workers[b].time(c, n))
                for w in workers.values():
                    w.time("clear", n)
            for c in ("warm", "kept", "dropped"):
                cells = [minima(samples[(c, b)]) for b, _ in builds]
                print(f"| {n} | {c} | " + " | ".join(f"{w * 1e3:.1f} ms | {u * 1e3:.1f}"
                                                    for w, u in cells) + " |")
        for w in workers.values():
            w.close()
        print(f"load average {os.getloadavg()[0]:.1f} after the Python rows")

    if not a.skip_tool:
        with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(a.after))) as tmp:
            null_L, null_d = os.path.join(tmp, "null_L.npy"), os.path.join(tmp, "null_d.npy")
            os.symlink("/dev/null", null_L)
            os.symlink("/dev/null", null_d)
            file_L, file_d = os.path.join(tmp, "L.npy"), os.path.join(tmp, "d.npy")
            print("\n| n | ldlgs toeplitz C | " + " | ".join(f"{b} wall | cpu" for b, _ in builds) + " |")
            print("|---:|---|" + "---:|---:|" * len(builds))
            for n in a.sizes:
                C = os.path.join(tmp, f"C{n}.mtx")
                write_column(C, n)
                cases = {"M = 1": [C, "1"], "no result files": [C],
                         "--L, --d .npy to /dev/null": [C, "--L", null_L, "--d", null_d],
                         "--L, --d .npy files": [C, "--L", file_L, "--d", file_d]}
                samples = {(c, b): [] for c in cases for b, _ in builds}
                for _ in range(a.reps):
                    for (c, b) in samples:
                        samples[(c, b)].append(tool_run(dict(builds)[b], ["toeplitz"] + cases[c]))
                for c in cases:
                    cells = []
                    for b, _ in builds:
                        wall, cpu = minima(samples[(c, b)])
                        engine = [s[2] for s in samples[(c, b)] if s[2] is not None]
                        inner = f" ({min(engine) * 1e3:.1f})" if engine else ""
                        cells.append(f"{wall * 1e3:.1f} ms{inner} | {cpu * 1e3:.1f}")
                    print(f"| {n} | {c} | " + " | ".join(cells) + " |")
        print(f"load average {os.getloadavg()[0]:.1f} after the tool rows")


if __name__ == "__main__":
    main()
