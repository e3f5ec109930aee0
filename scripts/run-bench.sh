#!/usr/bin/env bash
# Runs every benchmark binary of a build folder (make bench).
set -euo pipefail
build="${1:-build/bench}"
shopt -s nullglob
for b in $(find "$build" -maxdepth 3 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $b"
  "$b" --benchmark_counters_tabular=true
done
# pelmora end to end: pipelined read_file calls beside raw reads of the same file,
# and each tool on paths of 100 KB and 1 MB
# (it builds its own vault; lorvex_bench.py needs a notes folder and is run by hand).
pelmora="$build/filesystem-server/pelmora"
if [[ -x "$pelmora" ]]; then
  echo "== bench/filesystem-server/pelmora_bench.py $pelmora"
  python3 "$(dirname "$0")/../bench/filesystem-server/pelmora_bench.py" "$pelmora"
fi
