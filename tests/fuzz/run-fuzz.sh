#!/usr/bin/env bash
# run-fuzz.sh <target> <seed corpus> <runs> <seconds>: replays the seeds (every kept crash among
# them), then mutates them for a bounded count of inputs in a scratch corpus, so the committed
# seeds stay as they are. Prints inputs tried; fails on any crash or sanitizer report. Leak checks
# are off: the Qt caches filled by the first inputs make each one cost a scan of the heap.
set -euo pipefail
target=$1 seeds=$2 runs=$3 seconds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
"$target" -runs=0 "$seeds"
"$target" -runs="$runs" -max_total_time="$seconds" -max_len=8192 -detect_leaks=0 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" 2>&1 | tee "$work/log" | tail -n 12
if compgen -G "$work/artifacts/*" > /dev/null; then
  echo "crash inputs:"; ls "$work/artifacts"; exit 1
fi
grep -E '^stat::number_of_executed_units' "$work/log" || true
