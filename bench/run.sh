#!/usr/bin/env bash
# Builds the benchmarks (Release) into build-h5-bench and runs them: the peer comparison, the growth
# run, the memory of one call, then the Google Benchmark cases.  OpenBLAS picks its own kernel here:
# OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE are cleared for these commands only.
#   bench/run.sh [reps]            everything
#   BENCH_FILTER=regex bench/run.sh  only the matching Google Benchmark cases
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-h5-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_TESTS=OFF \
  -DQUORVEL_PYTHON=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target peers engine_bench
run() { env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$@"; }
lscpu | grep -E 'Model name|^CPU\(s\)|L2|L3' || true
run "$build/bench/peers" "${1:-5}"
run "$build/bench/peers" --growth
run "$build/bench/peers" --memory 8000
run "$build/bench/engine_bench" --benchmark_filter="${BENCH_FILTER:-.}"
