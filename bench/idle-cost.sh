#!/usr/bin/env bash
# What the idle emulator costs beside a bare loop that only sleeps to the next 20 ms.
#
# Starts the program under Xvfb in a temporary data folder holding one model, with a fast start
# so it goes straight to the main page, and the bare sleeper beside it; waits until the program
# has settled, then reads both processes' CPU time (every thread's time on a CPU, user and
# kernel, from /proc/<pid>/task/*/schedstat) over the same seconds and prints both and their ratio.
#
# Usage: bench/idle-cost.sh [BUILD_DIR] [SECONDS] [ROUNDS]     (defaults: build, 20, 1)
# With several rounds each is measured and printed in turn, then the median of their ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-20}
rounds=${3:-1}
settle=${SETTLE_SECONDS:-8}
program="$build/vela-emulator"
[ -x "$program" ] || { echo "$program is not built (cmake --build $build --target vela-emulator)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/idle_sleeper" "$here/idle_sleeper.c"

# The data folder: the built-in settings with the fast start on, and one model under the name
# they load. Without a version the program's set-up copies the rest of its files in first.
folder="$work/config/VELA-Atelon/Emulator"
mkdir -p "$folder/Model"
python3 - "$root/resources/Config.jsn" "$folder/Config.jsn" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["fast-Start"] = 1
settings.pop("version", None)
json.dump(settings, open(sys.argv[2], "w"))
PY
# The model leaves out the types of its controls, so it matches whatever controls the window has
# and opens no warning over the main page.
python3 - "$root/resources/Config.jsn" "$root/tests/fuzz/corpus/Model/type1.jsn" "$folder/Model" <<'PY'
import json, os, sys
name = json.load(open(sys.argv[1]))["model-File"]
model = json.load(open(sys.argv[2]))
model["Global"]["Name"] = "Idle"
model["Global"]["Filename"] = name
for control in model["Controls"]["Data"]:
    control.pop("Con-Type", None)
json.dump(model, open(os.path.join(sys.argv[3], name), "w"))
PY

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

DISPLAY=$display XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
"$work/idle_sleeper" &
sleeper_pid=$!
pids+=($sleeper_pid)

# Start-up, model load and the first frames are not idle time.
sleep "$settle"
kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/program.log" >&2; exit 1; }

# Nanoseconds every thread of a process has spent on a CPU (threads that end meanwhile drop out;
# an idle program starts or ends none).
cpu_ns() {
    local total=0 run
    for stat in /proc/"$1"/task/*/schedstat; do
        read -r run _ <"$stat" 2>/dev/null || continue
        total=$((total + run))
    done
    echo "$total"
}
wakeups() {
    local total=0 voluntary involuntary
    for status in /proc/"$1"/task/*/status; do
        voluntary=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
        involuntary=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
        total=$((total + ${voluntary:-0} + ${involuntary:-0}))
    done
    echo "$total"
}

# One round's figures from its nanoseconds and switches.
report() {
    python3 - "$@" <<'PY'
import sys
seconds = float(sys.argv[1])
program, sleeper = int(sys.argv[2]), int(sys.argv[3])
program_switches, sleeper_switches = int(sys.argv[4]), int(sys.argv[5])
def share(ns):
    return 100.0 * ns / (seconds * 1e9)
print(f"over {seconds:g} s, load {sys.argv[6]} .. {sys.argv[7]}")
print(f"program: {program / 1e6:9.1f} ms CPU  {share(program):6.3f} % of a core  {program_switches / seconds:6.1f} switches/s")
print(f"sleeper: {sleeper / 1e6:9.1f} ms CPU  {share(sleeper):6.3f} % of a core  {sleeper_switches / seconds:6.1f} switches/s")
print(f"ratio:   {program / sleeper:.2f}" if sleeper > 0 else "ratio:   (the sleeper took no measurable time)")
PY
}

ratios=()
for _ in $(seq "$rounds"); do
    program_start=$(cpu_ns "$program_pid")
    sleeper_start=$(cpu_ns "$sleeper_pid")
    program_switches=$(wakeups "$program_pid")
    sleeper_switches=$(wakeups "$sleeper_pid")
    load_start=$(cut -d' ' -f1 /proc/loadavg)
    sleep "$seconds"
    program_end=$(cpu_ns "$program_pid")
    sleeper_end=$(cpu_ns "$sleeper_pid")
    program_switches=$(($(wakeups "$program_pid") - program_switches))
    sleeper_switches=$(($(wakeups "$sleeper_pid") - sleeper_switches))
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }
    result=$(report "$seconds" "$((program_end - program_start))" "$((sleeper_end - sleeper_start))" \
        "$program_switches" "$sleeper_switches" "$load_start" "$(cut -d' ' -f1 /proc/loadavg)")
    echo "$result"
    ratios+=("$(echo "$result" | awk '/^ratio:/ && $2 ~ /^[0-9.]+$/ {print $2}')")
done
# One round's figures move with whatever else the machine does: the median of several is steadier.
if [ "$rounds" -gt 1 ]; then
    printf '%s\n' "${ratios[@]}" | sort -n |
        awk 'NF {v[n++] = $1} END {if (n) printf "median ratio of %d rounds: %.2f\n", n, (n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2)}'
fi
