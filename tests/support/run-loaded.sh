#!/usr/bin/env bash
# Runs the whole suite (ctest) beside CPU burners: LOAD_FACTOR busy loops per processor (2), for
# LOAD_RUNS runs in a row (1; stops at the first that fails), each run ending after LOAD_SECONDS
# (1800). The burners end with the script on every path, and by their own timeout if it is killed.
# Usage: run-loaded.sh BUILD_DIR [ctest arguments...]
set -uo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [ctest arguments...]}" && pwd) || exit 2
shift
cpus=$(nproc 2>/dev/null || echo 2)
factor=${LOAD_FACTOR:-2}
runs=${LOAD_RUNS:-1}
seconds=${LOAD_SECONDS:-1800}
burners=$((cpus * factor))
command -v stress-ng >/dev/null || { echo "stress-ng is missing (make deps installs it)"; exit 2; }

# In the suite's own session: the kernel shares the processors out between sessions first
# (autogroups), so loops started in a session of their own would take only that session's share
# and leave the suite nearly the whole machine. stress-ng ends the workers it started when it is
# stopped, and by its own timeout if this script is killed.
stress-ng --cpu "$burners" --timeout $((seconds * runs + 60)) --quiet &
burner=$!
stop() {
  kill -TERM "$burner" 2>/dev/null
  wait "$burner" 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
sleep 2
status=0
for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs beside $burners busy loops on $cpus processors; load average $(loadavg)"
  start=$(date +%s)
  (cd "$build" && QT_QPA_PLATFORM=offscreen timeout -k 30 "$seconds" \
    ctest --output-on-failure --parallel "$cpus" "$@")
  status=$?
  echo "== run $run: exit status $status after $(($(date +%s) - start)) s; load average $(loadavg)"
  [ "$status" = 0 ] || break
done
exit "$status"
