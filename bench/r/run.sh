#!/usr/bin/env bash
# Runs the R benchmark: the Toeplitz log-likelihood from R against the engine's warm C call.
#   bench/r/run.sh BUILD_DIR [sizes, default 4000,100000]
# Installs the library of BUILD_DIR (a configured release build) and the package in r/ into a
# temporary folder, compiles forward_warm.c against that library with the project's flags, and
# runs loglik.R; the markdown table goes to stdout (bench/r/README.md keeps the current one).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: bench/r/run.sh BUILD_DIR [sizes]}" && pwd)
sizes=${2:-4000,100000}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-r-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target quorvel -j "${QUORVEL_JOBS:-4}" >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 1; }
cmake --install "$build/engine" --prefix "$work/prefix" >"$work/install.log" 2>&1
pc=$(dirname "$(find "$work/prefix" -name quorvel.pc | head -1)")
export PKG_CONFIG_PATH="$pc"
libdir=$(pkg-config --variable=libdir quorvel)

cp -r "$root/r" "$work/src"
rm -f "$work/src/src/Makevars" "$work/src/src/"*.o "$work/src/src/"*.so
mkdir -p "$work/lib"
R CMD INSTALL -l "$work/lib" "$work/src" >"$work/r-install.log" 2>&1 ||
  { tail -30 "$work/r-install.log" >&2; exit 1; }

cc -O2 -ffp-contract=off -o "$work/forward_warm" "$root/bench/r/forward_warm.c" \
  $(pkg-config --cflags --libs quorvel) -Wl,-rpath,"$libdir" -lm

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) processors"
R_LIBS="$work/lib" Rscript "$root/bench/r/loglik.R" "$work/forward_warm" "$work/table.md" "$sizes"
