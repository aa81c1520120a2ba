#!/usr/bin/env bash
# Configures and builds one build folder (Ninja).
#   scripts/build.sh          the program, its tests and benchmarks into build/
#   scripts/build.sh program  only what the program needs to run (the two programs, the demo
#                             database, the runtime files) into build/: what ./run builds
#   scripts/build.sh asan     the program and tests with AddressSanitizer and UBSan into build-asan/
#   scripts/build.sh [asan] TARGET...   only these targets (and the two programs)
# LOVIRAZS_JOBS sets the number of compile jobs (default: all cores); LOVIRAZS_BUILD_DIR moves
# the normal build folder. ccache, when installed, compiles only what changed, also for a fresh
# clone in another folder. Sources are compiled in unity batches (LOVIRAZS_UNITY in
# cmake/BuildSpeed.cmake); LOVIRAZS_CMAKE_ARGS configures the folder again with these options,
# e.g. "-DLOVIRAZS_UNITY=OFF" for a plain build, where every source is compiled on its own (the
# folder keeps the choice until "-DLOVIRAZS_UNITY=ON").
set -euo pipefail
cd "$(dirname "$0")/.."
kind=default
case "${1:-}" in default|asan|program) kind=$1; shift ;; esac
case "$kind" in
  default|program) build=${LOVIRAZS_BUILD_DIR:-build}; extra=() ;;
  asan) build=build-asan; extra=(-DLOVIRAZS_SANITIZE=ON -DLOVIRAZS_BENCH=OFF) ;;
esac
jobs=${LOVIRAZS_JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths below the checkout count relative to it, and the build folder's own path is left out
  # of the key, so that a clone elsewhere hits the same cache entries.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi

if [ ! -f "$build/build.ninja" ] || [ -n "${LOVIRAZS_CMAKE_ARGS:-}" ] ||
   { [ ${#launcher[@]} -gt 0 ] && ! grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:.*ccache' "$build/CMakeCache.txt"; }; then
  # shellcheck disable=SC2206
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" "${launcher[@]}" ${LOVIRAZS_CMAKE_ARGS:-}
fi
targets=()
if [ "$kind" = program ]; then
  # The programs bring the runtime tree and the demo database with them; the back office's
  # print templates are laid apart.
  targets=(--target LovirAZS LovirRemitSender lovir_backoffice_templates)
elif [ $# -gt 0 ]; then
  targets=(--target LovirAZS LovirRemitSender "$@")
elif [ "$kind" = asan ]; then
  # Only the test binaries that run under the sanitizers, and the programs they start.
  targets=(--target LovirAZS LovirRemitSender)
  while read -r t; do targets+=("$t"); done < <(grep -v '^#' scripts/sanitizers/tests.list | grep .)
fi
cmake --build "$build" -j "$jobs" "${targets[@]}"
