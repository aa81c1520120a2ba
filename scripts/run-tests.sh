#!/usr/bin/env bash
# Runs the tests through ctest, in parallel, under a private D-Bus session bus.
# Without arguments: every test binary whole, as one process each (every case runs, and a case
# that leaves state behind for the next one fails), and the tests that are not GoogleTest
# binaries. Running each case in a process of its own (the tests named Suite.Case) costs about
# three times as much; pick cases with "-R <pattern>", or run them all with "-E '\.whole$'"
# (any arguments go to ctest as given).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LOVIRAZS_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
if [ $# -eq 0 ]; then
  set -- -R '\.whole$|^[^.]+$'
fi
exec dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
