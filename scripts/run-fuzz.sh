#!/usr/bin/env bash
# Runs the targets of a fuzz build (make fuzz), each for a given time, several at once.
#   run-fuzz.sh <build-dir> <seconds> <jobs> [target...]    (no target: all of them)
# A target starts from its seeds (fuzz/corpus/<target>) and kept regressions
# (fuzz/regressions/<target>) and grows a working corpus of its own under
# <build-dir>/fuzz-corpus/<target>, which is never committed. An input that fails
# is written to <build-dir>/fuzz-crashes/<target>/ and the target's log to
# <build-dir>/fuzz-logs/<target>.log; fix the reader, then keep the input as
# fuzz/regressions/<target>/<name> (fuzz/README.md). Scratch files (TMPDIR, for
# libFuzzer and the targets) go to a folder of this run in /dev/shm when there is
# one, so they cost no disk writes; it is removed at the end.
# A target's own libFuzzer flags (one per line, "#" starts a comment), e.g. a
# larger -max_len, are in fuzz/<target>.options and come after the common ones.
set -euo pipefail

build="${1:?usage: run-fuzz.sh <build-dir> <seconds> <jobs> [target...]}"
seconds="${2:-60}"
jobs="${3:-$(nproc)}"
shift $(($# < 3 ? $# : 3))
src="$(cd "$(dirname "$0")/.." && pwd)"

scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root="${TMPDIR:-/tmp}"
scratch="$(mktemp -d "$scratch_root/corvel-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < "$build/fuzz/targets.txt"
fi

run_one() {
  local t="$1"
  local exe="$build/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "run-fuzz: no target $t ($exe)" >&2; return 1; }
  local crashes="$build/fuzz-crashes/$t"
  rm -rf "$crashes"
  mkdir -p "$build/fuzz-corpus/$t" "$crashes" "$build/fuzz-logs"
  local inputs=("$build/fuzz-corpus/$t" "$src/fuzz/corpus/$t")
  [ -d "$src/fuzz/regressions/$t" ] && inputs+=("$src/fuzz/regressions/$t")
  local options=()
  [ -f "$src/fuzz/$t.options" ] && mapfile -t options < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$src/fuzz/$t.options")
  # -timeout: one input running longer is a hang. -malloc_limit_mb: one
  # allocation of 128 MB from an input of a few KB is a fault too (the largest
  # a reader may take on trust is a 64 MB decompressed table block).
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=128 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "${options[@]}" "${inputs[@]}" > "$build/fuzz-logs/$t.log" 2>&1; then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "ok    $t ($runs inputs in ${seconds}s)"
  else
    echo "FAIL  $t: $(ls "$crashes" | tr '\n' ' ')(log: $build/fuzz-logs/$t.log)"
    return 1
  fi
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
