#!/usr/bin/env bash
# Runs every benchmark binary of a build folder (make bench).
set -euo pipefail
build="${1:-build/bench}"
shopt -s nullglob
for b in $(find "$build" -maxdepth 3 -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== $b"
  "$b" --benchmark_counters_tabular=true
done
