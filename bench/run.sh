#!/usr/bin/env bash
# Builds the benchmarks (Release) into build-h5-bench and runs them: the peer comparison, the
# one-core and the threaded tables, the growth run, the memory of one call, then the Google
# Benchmark cases.  OpenBLAS picks its own kernel here: OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are
# cleared for these commands only; the tables that time one core run OpenBLAS on one thread, so
# that no idle OpenBLAS thread adds to the processor time they report.
#   bench/run.sh [reps]                 everything
#   BENCH_FILTER=regex bench/run.sh     only the matching Google Benchmark cases
#   BENCH_BEFORE=<git ref> bench/run.sh  also the engine of that commit, built beside this one and
#                                       timed in the same runs of the one-core and threaded tables
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-h5-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF \
  -DQUORVEL_PYTHON=OFF >/dev/null
cmake --build "$build" -j 4 --target peers engine_bench forward_threads
before=()
if [[ -n "${BENCH_BEFORE:-}" ]]; then
  src="$build/before-src"
  rm -rf "$src" && mkdir -p "$src"
  git archive "$BENCH_BEFORE" | tar -x -C "$src"
  cmake -S "$src" -B "$build/before" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF \
    -DQUORVEL_PYTHON=OFF >/dev/null
  cmake --build "$build/before" -j 4 --target quorvel >/dev/null
  before=(--before "$(readlink -f "$build/before/engine/libquorvel.so")")
fi
run() { env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$@"; }
lscpu | grep -E 'Model name|^CPU\(s\)|L2|L3' || true
uptime
run "$build/bench/peers" "${1:-5}"
run env OPENBLAS_NUM_THREADS=1 "$build/bench/peers" "${1:-5}" --one-core "${before[@]}"
run env OPENBLAS_NUM_THREADS=1 "$build/bench/peers" "${1:-5}" --threads "${before[@]}"
run "$build/bench/peers" --growth
run "$build/bench/peers" --memory 8000
run "$build/bench/forward_threads" "${1:-5}"
run "$build/bench/engine_bench" --benchmark_filter="${BENCH_FILTER:-.}"
