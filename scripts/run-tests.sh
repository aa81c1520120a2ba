#!/usr/bin/env bash
# Runs every test through ctest, in parallel, under a private D-Bus session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LOVIRAZS_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
exec dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
