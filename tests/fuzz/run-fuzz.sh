#!/usr/bin/env bash
# run-fuzz.sh <target> <seed corpus> <runs> <seconds>: replays the seeds whole (every kept crash
# among them, and the documents nested hundreds of thousands deep, longer than the mutations' cap
# of 8192 bytes), then mutates them for a bounded count of inputs in a scratch corpus, so the
# committed seeds stay as they are. Prints inputs tried and the time taken; fails on any crash, leak or
# sanitizer report.
# The seed is fixed (LOVIR_FUZZ_SEED changes it) so that a run fails or passes alike each time;
# the long runs of scripts/fuzz-long.sh are the ones that look for new crashes.
set -euo pipefail
target=$1 seeds=$2 runs=$3 seconds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
"$target" -runs=0 "$seeds"
start=$SECONDS
"$target" -seed="${LOVIR_FUZZ_SEED:-1}" -runs="$runs" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" > "$work/log" 2>&1 && rc=0 || rc=$?
tail -n 12 "$work/log"
if [ "$rc" != 0 ] || compgen -G "$work/artifacts/*" > /dev/null; then
  grep -v -E '^#[0-9]+' "$work/log" | tail -n 60
  echo "crash inputs (base64, to keep under the seed corpus):"
  for f in "$work/artifacts"/*; do echo "$(basename "$f"):"; base64 -w0 "$f"; echo; done
  exit 1
fi
grep -E '^stat::number_of_executed_units' "$work/log" || true
echo "seconds: $((SECONDS - start)) (cap $seconds)"
