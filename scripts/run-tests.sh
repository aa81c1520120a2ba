#!/usr/bin/env bash
# Runs the tests through ctest, in parallel, under a private D-Bus session bus.
# Every case runs twice: in a process of its own (Suite.Case: a case that passes only after
# another fails here) and with its whole binary as one process (<binary>.whole: a case that
# leaves state behind for the next one fails there). Arguments go to ctest as given: pick cases
# with "-R <pattern>", only the whole binaries with "-R '\.whole$|^[^.]+$'".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LOVIRAZS_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
exec dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
