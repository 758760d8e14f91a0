#!/usr/bin/env bash
# What the idle emulator costs beside a bare loop that only sleeps to the next 20 ms.
#
# Starts the program under Xvfb in a temporary data folder holding one model, with a fast start
# so it goes straight to the main page, and two bare sleepers beside it; waits until the program
# has settled, then reads the processes' CPU time (every thread's time on a CPU, user and kernel,
# from /proc/<pid>/task/*/schedstat) over the same seconds and prints them and the ratio of the
# program to the sleepers' mean. The ratio of the two sleepers shows how far two identical
# processes differ in that round: on a virtual machine one process's wake-ups can cost up to
# twice another's for as long as it runs.
#
# Usage: bench/idle-cost.sh [BUILD_DIR] [SECONDS] [ROUNDS]     (defaults: build, 20, 1)
# Each round starts the program and the sleepers afresh, so rounds are independent; with several
# rounds each is printed in turn, then the medians of their ratios.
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
program, first, second = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
program_switches, sleeper_switches = int(sys.argv[5]), int(sys.argv[6])
sleeper = (first + second) / 2
def share(ns):
    return 100.0 * ns / (seconds * 1e9)
print(f"over {seconds:g} s, load {sys.argv[7]} .. {sys.argv[8]}")
print(f"program: {program / 1e6:9.1f} ms CPU  {share(program):6.3f} % of a core  {program_switches / seconds:6.1f} switches/s")
print(f"sleepers:{first / 1e6:9.1f} and {second / 1e6:.1f} ms CPU, mean {share(sleeper):6.3f} % of a core  {sleeper_switches / seconds:6.1f} switches/s")
print(f"ratio:   {program / sleeper:.2f}" if sleeper > 0 else "ratio:   (the sleepers took no measurable time)")
print(f"sleepers differ: {max(first, second) / min(first, second):.2f}" if min(first, second) > 0 else "sleepers differ: (unmeasurable)")
PY
}

# One round: the program in a fresh copy of the data folder and two fresh sleepers, measured
# together after the program settled, then stopped.
run_round() {
    local folder="$work/round$1" program_pid first_pid second_pid
    rm -rf "$folder"
    cp -r "$work/config" "$folder"
    DISPLAY=$display XDG_CONFIG_HOME="$folder" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    "$work/idle_sleeper" &
    first_pid=$!
    pids+=($first_pid)
    "$work/idle_sleeper" &
    second_pid=$!
    pids+=($second_pid)

    # Start-up, model load and the first frames are not idle time.
    sleep "$settle"
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/program.log" >&2; exit 1; }

    local program_start first_start second_start program_switches sleeper_switches load_start
    program_start=$(cpu_ns "$program_pid")
    first_start=$(cpu_ns "$first_pid")
    second_start=$(cpu_ns "$second_pid")
    program_switches=$(wakeups "$program_pid")
    sleeper_switches=$(wakeups "$first_pid")
    load_start=$(cut -d' ' -f1 /proc/loadavg)
    sleep "$seconds"
    local program_end first_end second_end
    program_end=$(cpu_ns "$program_pid")
    first_end=$(cpu_ns "$first_pid")
    second_end=$(cpu_ns "$second_pid")
    program_switches=$(($(wakeups "$program_pid") - program_switches))
    sleeper_switches=$(($(wakeups "$first_pid") - sleeper_switches))
    kill -0 "$program_pid" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }
    report "$seconds" "$((program_end - program_start))" "$((first_end - first_start))" \
        "$((second_end - second_start))" "$program_switches" "$sleeper_switches" "$load_start" \
        "$(cut -d' ' -f1 /proc/loadavg)"
    kill "$program_pid" "$first_pid" "$second_pid" 2>/dev/null || true
    wait "$program_pid" "$first_pid" "$second_pid" 2>/dev/null || true
    pids=("${pids[@]:0:1}")
}

median() {
    sort -n | awk 'NF {v[n++] = $1} END {if (n) printf "%.2f", (n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2)}'
}

ratios=()
differences=()
for round in $(seq "$rounds"); do
    # Not in a subshell: the round's processes must stay in pids for the clean-up on exit.
    run_round "$round" >"$work/round.txt"
    result=$(cat "$work/round.txt")
    echo "$result"
    ratios+=("$(echo "$result" | awk '/^ratio:/ && $2 ~ /^[0-9.]+$/ {print $2}')")
    differences+=("$(echo "$result" | awk '/^sleepers differ:/ && $3 ~ /^[0-9.]+$/ {print $3}')")
done
# One round's figures move with whatever else the machine does: the median of several is steadier.
if [ "$rounds" -gt 1 ]; then
    echo "median ratio of $rounds rounds: $(printf '%s\n' "${ratios[@]}" | median)" \
        "(two sleepers differ by $(printf '%s\n' "${differences[@]}" | median))"
fi
