#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with; only what is missing.
#   scripts/install-deps.sh [GROUP...]
#     build     compiler, CMake, CLI11, the FFT template: the library, ldlgs and the plug-in
#     dense     OpenBLAS and LAPACKE: ldlgs's dense comparison and checks
#     python    the interpreter's headers, pybind11, NumPy, SciPy, pytest, pip: the Python package
#     test      GoogleTest: the test programs
#     octave    Octave and its headers: the MEX front end
#     dask      dask and distributed: quorvel.dask and its tests
#     torch     PyTorch: quorvel.torch and its tests (the core package does not need it)
#     precise   mpmath: the extended-precision references of the tests and studies
#     valgrind  memcheck: the valgrind stage of scripts/test
#     fuzz      clang and its runtimes: libFuzzer (scripts/fuzz)
#     cross     the aarch64 cross compiler and qemu-user
#     bench     Google Benchmark, SLICOT, hyperfine: bench/run.sh
#     r         R, Rcpp, testthat, Matrix: the optional R package in r/ (scripts/r-check)
# With no group, all of them.  When another package manager holds apt's lock, waits for it (up to
# QUORVEL_APT_LOCK_WAIT seconds, default 600) and says so, instead of failing at once.
set -euo pipefail

declare -A group=(
  [build]="cmake make g++ pkg-config libcli11-dev libkissfft-dev"
  [dense]="libopenblas-dev liblapacke-dev"
  [python]="python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-scipy python3-pytest python3-setuptools python3-pip"
  [test]="libgtest-dev libgmock-dev"
  [valgrind]="valgrind"
  [fuzz]="clang libclang-rt-14-dev"
  [octave]="octave liboctave-dev"
  [dask]="python3-dask python3-distributed"
  [torch]="python3-torch"
  [precise]="python3-mpmath"
  [cross]="g++-aarch64-linux-gnu qemu-user-static"
  [bench]="libbenchmark-dev libslicot-dev hyperfine"
  [r]="r-base-dev r-cran-rcpp r-cran-testthat r-cran-matrix"
)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(build dense python test octave dask torch precise valgrind fuzz cross bench r)

missing=()
declare -A seen=()
for g in "${wanted[@]}"; do
  [ -n "${group[$g]+x}" ] || { echo "install-deps: unknown group '$g'" >&2; exit 2; }
  for p in ${group[$g]}; do
    [ -z "${seen[$p]+x}" ] || continue
    seen[$p]=1
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

wait_s=${QUORVEL_APT_LOCK_WAIT:-600}
echo "installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if command -v fuser >/dev/null && fuser /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock >/dev/null 2>&1; then
  echo "install-deps: another package manager holds apt's lock; waiting up to ${wait_s} s for it" >&2
fi
lock=(-o "DPkg::Lock::Timeout=${wait_s}")
$SUDO apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
