#!/usr/bin/env bash
# The long fuzz run: every target for a million inputs (FUZZ_RUNS) from its seed corpus, one
# target after another, in a scratch corpus (FUZZ_SECONDS caps each target's time when set). Prints per target inputs tried and crashes found;
# crash inputs are kept under build-fuzz/long/<target>/ to be fixed and added to the seeds.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/build-fuzz.sh > /dev/null
out=${LOVIRAZS_FUZZ_BUILD_DIR:-build-fuzz}
runs=${FUZZ_RUNS:-1000000}
cap=()
[ -n "${FUZZ_SECONDS:-}" ] && cap=(-max_total_time="$FUZZ_SECONDS")
targets=(${FUZZ_TARGETS:-office_packet remit_store content_import instance_xml payment_modes datapacket ini})
printf '%-16s %12s %8s\n' target inputs crashes
for t in "${targets[@]}"; do
  dir="$out/long/$t"
  rm -rf "$dir"; mkdir -p "$dir/corpus" "$dir/crashes"
  "$out/fuzz_$t" -runs="$runs" "${cap[@]}" -max_len=8192 -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$dir/crashes/" \
    "$dir/corpus" "tests/fuzz/corpus/$t" > "$dir/log" 2>&1
  inputs=$(grep -oP '^stat::number_of_executed_units:\s*\K\d+' "$dir/log" || grep -oP '^#\K\d+' "$dir/log" | tail -1)
  crashes=$(find "$dir/crashes" -type f | wc -l)
  printf '%-16s %12s %8s\n' "$t" "${inputs:-?}" "$crashes"
done
