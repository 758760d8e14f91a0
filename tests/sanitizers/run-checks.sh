#!/usr/bin/env bash
# Runs the window, firmware-thread and Lua tests of a sanitizer build; the thread check also runs
# a seeded soak of the whole firmware (SOAK_STEPS steps).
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
jobs=${CHECK_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Each test runs in a process of its own, as ctest runs them: tests share process-wide state
# (the settings, the key words, the toolkit's timers) that one test may leave behind.
binaries="app_tests ui_tests"
[ "$kind" = threads ] && binaries="$binaries lua_tests"
for binary in $binaries; do
  log="$build/$binary-$kind.log"
  dir="$build/$binary-$kind.d"
  rm -rf "$dir"
  mkdir -p "$dir"
  "$build/$binary" --gtest_list_tests | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}' >"$dir/list"
  xargs -P "$jobs" -I{} sh -c 'f=$(printf %s "$2" | tr / _); "$1" --gtest_filter="$2" >"$3/$f.log" 2>&1 || echo "$2" >>"$3/failed"' _ \
    "$build/$binary" {} "$dir" <"$dir/list"
  # A test that failed beside the others is run again alone: the sanitizer slows every test, and
  # tests of time bounds meet a loaded machine; a sanitizer report is never taken back.
  if [ -s "$dir/failed" ]; then
    mv "$dir/failed" "$dir/failed-beside-others"
    while read -r name; do
      f=$(printf %s "$name" | tr / _)
      if grep -qE 'WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error' "$dir/$f.log" ||
        ! "$build/$binary" --gtest_filter="$name" >"$dir/$f.alone.log" 2>&1; then
        echo "$name" >>"$dir/failed"
      else
        echo "$binary: $name failed beside the others only (passed alone, no sanitizer report)"
      fi
    done <"$dir/failed-beside-others"
  fi
  cat "$dir"/*.log >"$log"
  total=$(wc -l <"$dir/list")
  if [ ! -s "$dir/failed" ]; then
    echo "$binary: clean ($total tests, each in its own process)"
  else
    echo "$binary: FAILED $(wc -l <"$dir/failed") of $total, see $dir"
    while read -r name; do
      grep -E 'ERROR: |WARNING: ThreadSanitizer|runtime error|Failure' "$dir/$(printf %s "$name" | tr / _).log" | head -3 |
        sed "s|^|$name: |"
    done <"$dir/failed"
    status=1
  fi
done
if [ "$kind" = threads ]; then
  log="$build/soak-$kind.log"
  if "$build/vela_soak" --steps "${SOAK_STEPS:-20000}" --seed 1 >"$log" 2>&1; then
    echo "vela_soak: clean (${SOAK_STEPS:-20000} steps)"
  else
    echo "vela_soak: FAILED, see $log"
    grep -E 'ERROR: |WARNING: ThreadSanitizer|runtime error' "$log" | head -3
    status=1
  fi
fi
exit $status
