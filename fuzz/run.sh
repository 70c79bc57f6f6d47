#!/usr/bin/env bash
# Runs each libFuzzer target for the given time (seconds, default 60) from its
# seed corpus and prints the executions and findings of each. Exits non-zero
# when any target found a crash, a leak or a failed check. With RUNS set, a
# target also stops after that many executions.
#
#   fuzz/run.sh [seconds] [target...]      targets: file_name content_disposition login_answer settings_load form_body
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(file_name content_disposition login_answer settings_load form_body)

scripts/setup
scripts/build fuzz >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
found=0
printf '%-20s %14s %10s %s\n' "target" "executions" "exec/s" "findings"
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$work/$target.crashes"
  cp "fuzz/corpus/$target"/* "$work/$target/"
  # The subjects print debug lines; stderr is closed for them (-close_fd_mask=2),
  # libFuzzer keeps its own for reports.
  status=0
  ASAN_OPTIONS=detect_leaks=1 \
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="${RUNS:--1}" -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$work/$target.crashes/" "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || echo 0)
  crashes=$(find "$work/$target.crashes" -type f | wc -l)
  if [ "$status" != 0 ] || [ "$crashes" != 0 ]; then
    found=1
    printf '%-20s %14s %10s %s\n' "$target" "$runs" "$rate" "FOUND $crashes (status $status)"
    tail -40 "$work/$target.log"
    { mkdir -p fuzz/findings && cp "$work/$target.crashes"/* fuzz/findings/ 2>/dev/null; } || true
  else
    printf '%-20s %14s %10s %s\n' "$target" "$runs" "$rate" "none"
  fi
done
exit $found
