#!/usr/bin/env bash
# Runs the fuzz targets built in FUZZ_BUILD, each for SECONDS, and prints
# each one's executions and coverage (libFuzzer's cov: edges and ft:
# features). A target's corpus grows in FUZZ_BUILD/corpus/<target>, starting
# from the seeds in tests/fuzz/corpus/<target>; an input that breaks a
# property is kept in FUZZ_BUILD/crashes/<target>/, the whole output in
# FUZZ_BUILD/logs/<target>.log. Fails when any target found a crash.
#
# Usage: tools/run-fuzz.sh FUZZ_BUILD SECONDS [TARGET...]
set -uo pipefail
build=$(cd "$1" && pwd) || exit 1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets in $build (make fuzz-build)" >&2
  exit 1
fi

failed=0
for name in "${targets[@]}"; do
  exe="$build/fuzz_$name"
  if [ ! -x "$exe" ]; then
    echo "$name: not built in $build (make fuzz-build)"
    failed=1
    continue
  fi
  corpus="$build/corpus/$name"
  crashes="$build/crashes/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$crashes" "$build/logs"
  seeds=()
  [ -d "$root/tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
  # A single input that takes seconds is a hang.
  "$exe" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last")
  ft=$(grep -o 'ft: [0-9]*' <<<"$last")
  inputs=$(find "$corpus" -type f | wc -l)
  echo "$name: ${runs:-?} executions in $seconds s, ${cov:-cov: ?} ${ft:-ft: ?}, corpus $inputs inputs"
  if [ $status -ne 0 ]; then
    failed=1
    echo "$name: FAILED (exit $status), log $log"
    # What broke, as the target or the sanitizer says it, and where the
    # input is kept. A broken property says all in its own lines.
    if grep -q 'property broken' "$log"; then
      sed -n '/property broken/,/ERROR: libFuzzer/p' "$log" | grep -v 'ERROR: libFuzzer' | cut -c1-400
    else
      sed -n '/ERROR: \|runtime error/,$p' "$log" | cut -c1-400 | head -n 60
    fi
    grep -o 'Test unit written to .*' "$log"
  fi
done
exit $failed
