#!/usr/bin/env bash
# The kill table of the payment kinds' settings over its whole space (docs/DEVELOPING.md): builds
# kill9_space_tests and runs its table with LOVIRAZS_KILL9_SPACE=all, outside ctest's time bound.
# Its children work in a folder of this run, in memory where /dev/shm has room, as the suite's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh kill9_space_tests
build=${LOVIRAZS_BUILD_DIR:-build}
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
run_tmp=$(mktemp -d "$scratch/lovirazs-space.XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
mkdir "$run_tmp/fb"
export TMPDIR=$run_tmp FIREBIRD_LOCK=$run_tmp/fb FIREBIRD_TMP=$run_tmp/fb QT_QPA_PLATFORM=offscreen
export LOVIRAZS_TEST_LOCK_ROOT=$run_tmp/fb
export LOVIRAZS_KILL9_SPACE=${LOVIRAZS_KILL9_SPACE:-all}
"$build/tests/bin/kill9_space_tests" --gtest_filter=Kill9Space.EverySettingOfTheKindsPages
