#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (`make fuzz`), starting from the committed
# seeds in fuzz/corpus; new inputs go to BUILD/fuzz/corpus, faults to
# BUILD/fuzz/artifacts. Prints each target's executions per second and coverage and
# fails when any target finds a fault.
# Usage: fuzz/run.sh BUILD SECONDS [TARGET...]
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(settings dib jpeg spec graph picture)

source "$here/../tests/sanitize/env.sh"

mkdir -p "$build/fuzz/artifacts"
failed=()
printf '%-10s %10s %8s %8s %s\n' target "exec/s" cov ft runs
for t in "${targets[@]}"; do
  work="$build/fuzz/corpus/$t"
  log="$build/fuzz/$t.log"
  mkdir -p "$work"
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 \
    -rss_limit_mb=2048 -artifact_prefix="$build/fuzz/artifacts/$t-" \
    "$work" "$here/corpus/$t" >"$log" 2>&1
  rc=$?
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  printf '%-10s %10s %8s %8s %s\n' "$t" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${runs:-?}"
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    echo "== $t failed (exit $rc); the end of $log:"
    tail -60 "$log"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: faults found by: ${failed[*]} (inputs in $build/fuzz/artifacts)"
  exit 1
fi
