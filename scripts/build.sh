#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LOVIRAZS_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$(nproc)"
