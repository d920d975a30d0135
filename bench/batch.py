"""Batches through the Python package: one call against a loop of single calls, thread scaling
against the floor of writing the same fresh memory, and a distributed LocalCluster against the
local batch on the same processors.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch.py [--reps 7] [--skip-cluster] [--skip-local]
                                                            [--skip-one-pass]

Prints Markdown tables.  Times are the best of --reps runs (wall clock), the contestants of a
table taking turns within each repetition, so that a change of the machine's load reaches them
alike; the load average is printed with each table.  The loop keeps its results in a list, as
the batch does; "loop, reused" drops each result at once, so that the allocator hands the same
memory back every time (the loop's best case).  The floor is the batch's result size of fresh
memory (NumPy's, on 2 MiB pages) written by as many threads, in contiguous parts.  The ceiling
is the machine's own scaling of arithmetic that touches no memory (bench/register_ceiling.c, built
here with the C compiler, $CC or cc): a fixed amount of vector work in registers shared among as
many threads, taking its turns with the batches; its efficiency is what the processors' clock and
the host allow, and the batch's efficiency against it is the code's own.
"""

import argparse
import ctypes
import functools
import os
import subprocess
import tempfile
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import quorvel

BATCH, N = 2000, 256  # the many-small-problems case
CEILING_ITERATIONS = 4_000_000  # iterations of the register-only work: about 50 ms on one thread
THREADS = (1, 2, 4, 8)
# the cluster case: 384 slices of n = 2048, 64 generator columns and 200 steps, 10 ms or more a
# slice on a quiet machine; 24 tasks of 16 slices, three for each worker thread
CLUSTER_SLICES, CLUSTER_N, CLUSTER_W, CLUSTER_M, CLUSTER_CHUNK = 384, 2048, 64, 200, 16
CLUSTER_PROCESSORS = 8


def best_of(reps, contestants, between=lambda: None):
    """{name: the best time of run()} over reps passes, each pass running every contestant once."""
    times = {name: [] for name, _ in contestants}
    for _ in range(reps):
        for name, run in contestants:
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
            between()
    return {name: min(t) for name, t in times.items()}


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def toeplitz_batch(rng):
    c = rng.uniform(-0.2, 0.2, (BATCH, N)) / np.arange(1, N + 1)
    c[:, 0] = 2.0  # diagonally dominant: every slice positive definite
    return quorvel.toeplitz_generator(c)


def fresh_memory(nbytes, pool, threads):
    """nbytes of fresh memory, written by `threads` threads of the pool in contiguous parts."""
    def run():
        buffer = np.empty(nbytes // 8)
        list(pool.map(lambda part: part.fill(1.0), np.array_split(buffer, threads)))
    return run


@functools.cache
def register_ceiling():
    """run(threads): the register-only work of register_ceiling.c shared among threads (the
    caller times the call), or None without a compiler."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "register_ceiling.c")
    compiler = os.environ.get("CC", "cc")
    with tempfile.TemporaryDirectory(prefix="quorvel-ceiling-") as folder:
        built = os.path.join(folder, "libceiling.so")
        try:
            subprocess.run([compiler, "-O2", "-ffp-contract=off", "-shared", "-fPIC", "-pthread",
                            source, "-o", built], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"(no ceiling rows: {compiler} could not build {source}: {e})")
            return None
        lib = ctypes.CDLL(built)  # loaded: the file may go with its folder
    lib.register_ceiling.restype = ctypes.c_double
    lib.register_ceiling.argtypes = [ctypes.c_uint64, ctypes.c_uint]
    return lambda threads: lib.register_ceiling(CEILING_ITERATIONS, threads)


def scaling_rows(reps, loops, call, floor_bytes=None):
    """Rows of a scaling table: the loops, then one batch call per thread count, the floor of
    writing floor_bytes of fresh memory on as many threads (when given), and the ceiling."""
    ceiling = register_ceiling()
    counts = THREADS + (quorvel.get_threads(),)
    with ThreadPoolExecutor(max(counts)) as pool:
        contestants = [(f"batch {t}", lambda t=t: call(t)) for t in counts]
        if floor_bytes:
            contestants += [(f"floor {t}", fresh_memory(floor_bytes, pool, t)) for t in counts]
        if ceiling:
            contestants += [(f"ceiling {t}", lambda t=t: ceiling(t)) for t in counts]
        with quorvel.threadpool_limits(1):
            times = best_of(reps, loops + contestants)
    rows = [(name, times[name], None) for name, _ in loops]
    for kind, label in (("batch", "one batch call"), ("floor", "floor: the results' fresh memory written"),
                        ("ceiling", "ceiling: register-only vector work")):
        if f"{kind} 1" not in times:
            continue
        one = times[f"{kind} 1"]
        for t in counts:
            rows.append((f"{label}, {t} thread{'s' if t > 1 else ''}", times[f"{kind} {t}"],
                         one / times[f"{kind} {t}"] / t))
    return times[loops[0][0]], rows


def local_rows(reps, rng):
    F, G, p, q = toeplitz_batch(rng)
    loops = [("loop of single calls, 1 thread", lambda: [quorvel.ldl_gs(F, G[k], p, q) for k in range(BATCH)]),
             ("loop, reused memory, 1 thread",
              lambda: [quorvel.ldl_gs(F, G[k], p, q) and None for k in range(BATCH)])]
    return scaling_rows(reps, loops, lambda t: quorvel.ldl_gs(F, G, p, q, threads=t), BATCH * N * N * 8)


def one_pass_rows(reps, rng):
    """The likelihood over a grid: gaussian_loglik of one y under each of BATCH covariances."""
    F, G, p, q = toeplitz_batch(rng)
    y = rng.standard_normal(N)
    loops = [("loop of single calls, 1 thread",
              lambda: [quorvel.gaussian_loglik(F, G[k], p, q, y) for k in range(BATCH)])]
    return scaling_rows(reps, loops, lambda t: quorvel.gaussian_loglik(F, G, p, q, y, threads=t))


def print_local(title, loop, rows):
    print(title)
    print("| run | time | vs the loop | scaling efficiency |\n|---|---:|---:|---:|")
    for name, t, eff in rows:
        print(f"| {name} | {t * 1e3:.1f} ms | {loop / t:.1f}x | "
              f"{'' if eff is None else f'{eff:.2f}'} |")
    print(f"\n({load()})")


def logdet(L):
    """log det of L diag(d) L^H for positive d, per slice of L (..., n, m)."""
    return 2 * np.log(np.abs(np.diagonal(L, axis1=-2, axis2=-1))).sum(axis=-1)


def logdet_kept_axes(L):
    """logdet with L's axes kept (length 1): map_blocks then needs no drop_axis, for which dask
    would first concatenate each block of L, that is copy it."""
    return logdet(L)[..., None, None]


def cluster_rows(reps, rng):
    import dask.array as da
    import distributed

    import quorvel.dask

    everything = sorted(os.sched_getaffinity(0))
    if len(everything) < CLUSTER_PROCESSORS:
        return []
    os.sched_setaffinity(0, everything[:CLUSTER_PROCESSORS])  # the workers inherit it
    F = quorvel.shift(CLUSTER_N)
    G = rng.standard_normal((CLUSTER_SLICES, CLUSTER_N, CLUSTER_W))
    p = CLUSTER_W  # q = 0: positive definite


    def local():
        return logdet(quorvel.ldl_gs(F, G, p, 0, m=CLUSTER_M, threads=CLUSTER_PROCESSORS)[0])

    single = best_of(5, [("slice", lambda: quorvel.ldl_gs(F, G[0], p, 0, m=CLUSTER_M, threads=1))])
    # every listener on the loopback address, the HTTP servers included
    with distributed.LocalCluster(n_workers=4, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        G_d = client.persist(da.from_array(G, chunks=(CLUSTER_CHUNK, -1, -1)))
        distributed.wait(G_d)
        L_d, _ = quorvel.dask.ldl_gs(F, G_d, p, 0, m=CLUSTER_M)
        result = L_d.map_blocks(logdet, drop_axis=[L_d.ndim - 2, L_d.ndim - 1], dtype=float)
        kept = L_d.map_blocks(logdet_kept_axes, chunks=(L_d.chunks[0], (1,), (1,)),
                              dtype=float)[:, 0, 0]
        # their first blocks; the scheduler's names of tasks are the keys' text in this version
        # of distributed and the keys themselves in later ones, and str() gives the text of both
        names = {str(r.__dask_keys__()[0]) for r in (result, kept)}

        def held(dask_scheduler):
            return any(str(key) in names for key in dask_scheduler.tasks)

        def released():
            # the next run must compute again, not find the last run's results still held
            while client.run_on_scheduler(held):
                time.sleep(0.05)

        client.compute(result).result()  # the workers' first task: imports and first memory
        released()
        times = best_of(reps, [("local", local), ("cluster", lambda: client.compute(result).result()),
                               ("kept", lambda: client.compute(kept).result())], released)
    os.sched_setaffinity(0, everything)
    return [(f"local batch, {CLUSTER_PROCESSORS} threads ({single['slice'] * 1e3:.1f} ms a slice)",
             times["local"], None),
            ("LocalCluster 4 processes x 2 threads", times["cluster"], times["cluster"] / times["local"]),
            ("the same, the log-determinants keeping L's axes (no copy of L's blocks)", times["kept"],
             times["kept"] / times["local"])]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--skip-cluster", action="store_true")
    parser.add_argument("--skip-local", action="store_true")
    parser.add_argument("--skip-one-pass", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    warnings.simplefilter("ignore", quorvel.AccuracyWarning)
    print(f"{len(os.sched_getaffinity(0))} processors allowed; best of {args.reps}\n")
    if not args.skip_local:
        print_local(f"{BATCH} Toeplitz problems, n = {N}:\n", *local_rows(args.reps, rng))
    if not args.skip_one_pass:
        print_local(f"\ngaussian_loglik of one y under {BATCH} Toeplitz covariances, n = {N} (one "
                    "pass, no factor kept):\n", *one_pass_rows(args.reps, rng))
    if not args.skip_cluster:
        rows = cluster_rows(args.reps, rng)
        print(f"\n{CLUSTER_SLICES} problems n = {CLUSTER_N}, p + q = {CLUSTER_W}, m = {CLUSTER_M}, "
              f"log-determinants gathered, on {CLUSTER_PROCESSORS} processors:\n")
        print("| run | time | cluster / local |\n|---|---:|---:|")
        for name, t, ratio in rows:
            print(f"| {name} | {t * 1e3:.0f} ms | {'' if ratio is None else f'{ratio:.2f}'} |")
        print(f"\n({load()})")


if __name__ == "__main__":
    main()
