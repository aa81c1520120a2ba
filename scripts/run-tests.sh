#!/usr/bin/env bash
# Runs the tests through ctest, in parallel, under a private D-Bus session bus.
#   scripts/run-tests.sh [ctest args]          the normal build (build/)
#   scripts/run-tests.sh asan [ctest args]     the sanitizer build (build-asan/)
# In the normal build every case runs twice: in a process of its own (Suite.Case: a case that
# passes only after another fails here) and with its whole binary as one process
# (<binary>.whole: a case that leaves state behind for the next one fails there); a binary of
# one or two long cases (WHOLE_ONLY in tests/CMakeLists.txt) runs once, whole. Under the
# sanitizers each binary of scripts/sanitizers/tests.list runs whole once (every case still
# runs), unless ctest arguments pick the tests. Arguments go to ctest as given: pick cases with "-R <pattern>", only the whole
# binaries with "-R '\.whole$|^[^.]+$'". LOVIRAZS_TEST_JOBS sets the parallel tests (default:
# LOVIRAZS_JOBS, else all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
build=${LOVIRAZS_BUILD_DIR:-build}
select=()
if [ "${1:-}" = asan ]; then
  shift
  build=build-asan
  names=$(grep -v '^#' scripts/sanitizers/tests.list | grep . | paste -sd'|')
  [ $# -eq 0 ] && select=(-R "^($names)\.whole\$")
  sup=$here/scripts/sanitizers
  # Any finding ends the process with an error, so its test fails. Leaks are checked;
  # the suppression files hold only findings inside Debian's libraries, each with its reason.
  # intercept_tls_get_addr=0: the leak checker of GCC 12 misreads the dynamic TLS blocks of
  # libraries loaded and unloaded at run time under Debian 12's C library and dies at exit.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0:suppressions=$sup/asan.supp}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$sup/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$sup/ubsan.supp}
fi
export QT_QPA_PLATFORM=offscreen
jobs=${LOVIRAZS_TEST_JOBS:-${LOVIRAZS_JOBS:-$(nproc)}}
# Every case works in a folder of this run (TMPDIR), in memory where the machine has /dev/shm
# with room for the run (a container's is often 64 MB): each case copies and writes a database
# of its own, and on a disk the engine's synced writes keep the cases waiting for it.
# LOVIRAZS_TEST_TMP names another place. The embedded engine's lock and shared-memory files go
# to the run's folder too, so that a process killed elsewhere on the machine, or by an earlier
# run, cannot hold a lock this run needs.
free_kb() {
  local kb
  kb=$(df -Pk "$1" 2>/dev/null | awk 'NR == 2 { print $4 }')
  echo "${kb:-0}"
}
scratch=${LOVIRAZS_TEST_TMP:-}
if [ -z "$scratch" ]; then
  scratch=${TMPDIR:-/tmp}
  if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(free_kb /dev/shm)" -ge 1048576 ]; then
    scratch=/dev/shm
  fi
fi
run_tmp=$(mktemp -d "$scratch/lovirazs-run.XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
# Open to every user, as the system temp folder is: some cases run a step as another user.
chmod 1777 "$run_tmp"
mkdir "$run_tmp/fb"
export TMPDIR=$run_tmp FIREBIRD_LOCK=$run_tmp/fb FIREBIRD_TMP=$run_tmp/fb
# Each test binary moves to a lock folder of its own under this one (tests/support/TestMain.cpp).
export LOVIRAZS_TEST_LOCK_ROOT=$run_tmp/fb
status=0
dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$jobs" "${select[@]}" "$@" || status=$?
# A failed case's output scrolls by among hundreds of others, and a log kept only by its end
# loses it: the lines that say why each test failed come again, last.
if [ "$status" -ne 0 ]; then
  scripts/test-failures.sh "$build" || true
fi
exit "$status"
