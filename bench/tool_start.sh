#!/usr/bin/env bash
# Whole runs of the command-line tool, start to exit, for two or more builds taking turns:
# `ldlgs --version`, and `ldlgs toeplitz C.mtx` (no result files: the summary) for C the first
# column t_k = 1/(k+1) at each size, with the engine's call as the summary line reports it.
#
#   bench/tool_start.sh [-r turns] [-n "3 4000 8000"] build-a build-b ...
#
# hyperfine -N times each build in turn for a few runs per turn (it times one command's runs
# together), turn after turn, so that every build sees the same minutes of a shared machine;
# min and median are over all turns.  Fresh output pages cost more when the guest has handed
# freed memory back to its host (bench/first_touch.cpp --idle): the median shows that, the
# minimum mostly not.
set -euo pipefail
turns=8 sizes="3 4000 8000"
while getopts "r:n:" o; do
  case $o in
    r) turns=$OPTARG ;;
    n) sizes=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($# >= 1)) || { echo "usage: $0 [-r turns] [-n sizes] build..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in $sizes; do
  /usr/bin/python3 -c "import sys; n = int(sys.argv[1]); print('%%MatrixMarket matrix array real general'); print(n, 1)
for k in range(n): print(repr(1.0 / (k + 1)))" "$n" >"$work/C$n.mtx"
done
cases=("--version")
for n in $sizes; do cases+=("toeplitz $work/C$n.mtx"); done
per_turn=5
uptime
for ((r = 0; r < turns; ++r)); do
  for c in "${!cases[@]}"; do
    for b in "$@"; do
      tag=$(echo "$b" | tr '/' '_')
      hyperfine -N -w 1 -r $per_turn --export-json "$work/$c.$tag.$r.json" "$b/cli/ldlgs ${cases[$c]}" >/dev/null 2>&1
      if [[ ${cases[$c]} == toeplitz* ]]; then
        "$b/cli/ldlgs" ${cases[$c]} | sed -n 's/^ldl_gs *\([^ ]*\) s.*/\1/p' >>"$work/$c.$tag.engine"
      fi
    done
  done
done
uptime
/usr/bin/python3 - "$work" "$turns" "${cases[@]}" -- "$@" <<'EOF'
import json, os, statistics, sys
work, turns = sys.argv[1], int(sys.argv[2])
rest = sys.argv[3:]
split = rest.index("--")
cases, builds = rest[:split], rest[split + 1:]
print(f"| case | build | runs | min ms | median ms | engine line min ms | median ms |")
print("|---|---|---:|---:|---:|---:|---:|")
for c, case in enumerate(cases):
    shown = case.replace(work + "/", "")
    for b in builds:
        tag = b.replace("/", "_")
        times = []
        for r in range(turns):
            with open(f"{work}/{c}.{tag}.{r}.json") as f:
                times += json.load(f)["results"][0]["times"]
        ms = [t * 1e3 for t in times]
        line = f"| {shown} | {b} | {len(ms)} | {min(ms):.2f} | {statistics.median(ms):.2f} |"
        eng = f"{work}/{c}.{tag}.engine"
        if os.path.exists(eng):
            e = [float(x) * 1e3 for x in open(eng).read().split()]
            line += f" {min(e):.2f} | {statistics.median(e):.2f} |"
        else:
            line += " | |"
        print(line)
EOF
