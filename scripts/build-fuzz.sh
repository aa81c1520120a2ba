#!/usr/bin/env bash
# Builds the fuzz targets alone (clang, libFuzzer, ASan, UBSan) into build-fuzz/.
# The main build makes the same targets in build/fuzz-build/; this is for long runs.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${LOVIRAZS_FUZZ_BUILD_DIR:-build-fuzz}
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$out/build.ninja" ]; then
  cmake -S tests/fuzz/targets -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$out" -j "${LOVIRAZS_JOBS:-$(nproc)}"
