#!/usr/bin/env bash
# The long fuzz run: every target for ten million inputs (FUZZ_RUNS) from its seed corpus, in a
# scratch corpus, FUZZ_JOBS targets at a time (1 by default: the machine may be shared), niced.
# FUZZ_SECONDS caps each target's time when set; FUZZ_TARGETS picks targets, a target written
# name:N runs in N worker processes (libFuzzer's fork mode, one run whose count is the workers'
# sum), for the slow targets on a machine with cores to spare; FUZZ_OUT is where
# the logs, corpora and crash inputs go (build-fuzz/long by default). Prints per target inputs
# tried, the rate, crashes found and the peak memory; a crash input is kept under
# <FUZZ_OUT>/<target>/crashes/, to be fixed and added to the seeds under a telling name.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/build-fuzz.sh > /dev/null || exit 1
bin=${LOVIRAZS_FUZZ_BUILD_DIR:-build-fuzz}
out=${FUZZ_OUT:-$bin/long}
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-1}
cap=()
[ -n "${FUZZ_SECONDS:-}" ] && cap=(-max_total_time="$FUZZ_SECONDS")
specs=(${FUZZ_TARGETS:-office_packet remit_reply remit_store content_import instance_xml payment_modes datapacket ini})
targets=("${specs[@]%%:*}")

one() {
  local t=${1%%:*} dir="$out/${1%%:*}" fork=()
  [[ $1 == *:* ]] && fork=(-fork="${1#*:}")
  rm -rf "$dir"; mkdir -p "$dir/corpus" "$dir/crashes"
  local start=$SECONDS
  # The seeds whole first: the deep ones are longer than the mutations' cap.
  nice -n 19 "$bin/fuzz_$t" -runs=0 -artifact_prefix="$dir/crashes/" "tests/fuzz/corpus/$t" > "$dir/seeds.log" 2>&1
  nice -n 19 "$bin/fuzz_$t" -runs="$runs" "${cap[@]}" "${fork[@]}" -max_len=8192 -print_final_stats=1 -artifact_prefix="$dir/crashes/" \
    "$dir/corpus" "tests/fuzz/corpus/$t" > "$dir/log" 2>&1
  echo $((SECONDS - start)) > "$dir/seconds"
}

running=0
for t in "${specs[@]}"; do
  one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

printf '%-16s %10s %8s %8s %8s %6s %8s\n' target inputs seconds inputs/s crashes slow rss_mb
for t in "${targets[@]}"; do
  dir="$out/$t"
  inputs=$(grep -oP '^stat::number_of_executed_units:\s*\K\d+' "$dir/log" || grep -oP '^#\K\d+' "$dir/log" | tail -1)
  rss=$(grep -oP '^stat::peak_rss_mb:\s*\K\d+' "$dir/log" || grep -oP 'rss: \K\d+' "$dir/log" | tail -1)
  secs=$(cat "$dir/seconds" 2> /dev/null || echo 0)
  rate=$([ "${secs:-0}" -gt 0 ] && echo $(( ${inputs:-0} / secs )) || echo -)
  # A slow unit is an input that took long once, on a loaded machine often only the scheduler's
  # doing: counted apart from crashes, leaks, time-outs and memory blow-ups.
  crashes=$(find "$dir/crashes" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/crashes" -type f -name 'slow-unit-*' | wc -l)
  printf '%-16s %10s %8s %8s %8s %6s %8s\n' "$t" "${inputs:-?}" "$secs" "$rate" "$crashes" "$slow" "${rss:-?}"
done
