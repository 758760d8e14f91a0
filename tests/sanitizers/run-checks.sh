#!/usr/bin/env bash
# Runs the window and firmware-thread tests of a sanitizer build.
# Usage: run-checks.sh BUILD_DIR memory|threads
set -uo pipefail
build=$(cd "$1" && pwd)
kind=$2
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=offscreen
case $kind in
  memory)
    export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$here/leaks.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  threads)
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/threads.supp
    ;;
  *)
    echo "usage: $0 BUILD_DIR memory|threads"
    exit 2
    ;;
esac
status=0
for binary in app_tests ui_tests; do
  log="$build/$binary-$kind.log"
  if "$build/$binary" >"$log" 2>&1; then
    echo "$binary: clean ($(grep -E '^\[  PASSED  \]' "$log"))"
  else
    echo "$binary: FAILED, see $log"
    grep -E 'ERROR: |WARNING: ThreadSanitizer|runtime error|FAILED  \]' "$log" | head -20
    status=1
  fi
done
exit $status
