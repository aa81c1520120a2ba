#!/usr/bin/env bash
# Prints, for each test the last ctest run in BUILD failed, the lines of its output that say
# why: assertion failures with the lines that follow them, sanitizer reports, crashes.
#   scripts/test-failures.sh BUILD
set -euo pipefail
build=$1
dir=$build/Testing/Temporary
[ -s "$dir/LastTestsFailed.log" ] && [ -f "$dir/LastTest.log" ] || exit 0
echo
echo "Why the failed tests failed:"
cut -d: -f2- "$dir/LastTestsFailed.log" | while IFS= read -r name; do
  echo "== $name"
  awk -v name="$name" '
    BEGIN { head = " Testing: " name }
    length($0) > length(head) && substr($0, length($0) - length(head) + 1) == head { inside = 1; next }
    inside && index($0, "\"" name "\" end time:") == 1 { inside = 0; exit }
    !inside { next }
    /Failure$|: Failure|\[  FAILED  \]|ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: |Segmentation|Aborted|terminate called|Timeout|showed:|Test Failed|did not start/ {
      after = 9
    }
    after > 0 { print; --after; if (++printed == 80) exit }
  ' "$dir/LastTest.log"
done
