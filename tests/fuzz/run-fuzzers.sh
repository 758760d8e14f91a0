#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for a while, several at once.
# Usage: run-fuzzers.sh BUILD_DIR SECONDS JOBS [TARGET...]
# Each target grows its corpus in BUILD_DIR/fuzz-corpus/<Name>/ (the committed seeds are read too),
# logs to BUILD_DIR/fuzz-logs/<Name>.log and leaves a crashing input as
# BUILD_DIR/fuzz-crashes/<Name>-crash-<hash>. The status is 1 when any target failed.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
jobs=$3
shift 3
source_dir=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/fuzz-corpus" "$build/fuzz-logs" "$build/fuzz-crashes"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/*Fuzz; do
    [ -x "$binary" ] && targets+=("$(basename "$binary" Fuzz)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz"
  exit 1
fi

# Seconds one input may take. The HTML viewer's target holds its pages to the viewer's bound on
# load and first layout (100 ms) with room for the sanitizers: libFuzzer counts whole seconds.
timeout_of() {
  case $1 in
    Html) echo 1 ;;
    *) echo 10 ;;
  esac
}
export -f timeout_of

run_one() {
  local name=$1 build=$2 seconds=$3 source_dir=$4
  local corpus="$build/fuzz-corpus/$name" log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$source_dir/corpus/$name" ] && seeds=("$source_dir/corpus/$name")
  # A memory file system where there is one: the loaders sync every file they save.
  local tmp=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm
  # Without debug lines: the loaders trace every file they open.
  TMPDIR=$tmp QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false" ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    LSAN_OPTIONS=suppressions=$source_dir/../sanitizers/leaks.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/${name}Fuzz" -max_total_time="$seconds" -timeout="$(timeout_of "$name")" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1
  local status=$?
  local stats
  stats=$(grep -E '^#[0-9]+\s+(DONE|INITED)' "$log" | tail -1 | sed -E 's/^#([0-9]+)\s+\w+\s+/execs \1 /')
  if [ $status -eq 0 ]; then
    echo "$name: ok, $stats"
  else
    echo "$name: FAILED (status $status), $stats; input: $(ls -t "$build/fuzz-crashes/$name-"* 2>/dev/null | head -1); log: $log"
  fi
  return $status
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" "$source_dir"
