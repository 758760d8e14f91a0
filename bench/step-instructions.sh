#!/usr/bin/env bash
# Instructions of one firmware step of an application against one run of the same body in stock
# Lua 5.3's C build, bare and with a count hook every 200 instructions: the step rows of
# bench/LuaStepStockBench.cpp run under callgrind; and the shared-places rows of
# bench/LuaStockSharedBench.cpp (ten applications beside many globals) against their stock row,
# the same ten loops in a plain state of the firmware's own Lua build.
#
# What it counts: the instructions executed in user space, on every thread of the program (the
# firmware thread and the collection thread of the application rows), over a row's steps after
# its first 10, divided by the steps. Instructions, not time: what a memory stall, a cache miss, a
# wait for a processor or a system call's kernel time costs is not in it, so keep the wall and CPU
# rows of the same benchmark (run without callgrind) beside it. The count does not depend on the
# machine's load, so two runs of one build agree within a fraction of a percent.
#
# Usage: bench/step-instructions.sh [BUILD_DIR] [ROW...]
#   ROW: a step row's name without "BM_Step" (Tables, Concat, ...), or a shared-places row's
#        without "BM_" and its column (SharedTenCountersBesideGlobals/10000); when none is given,
#        the rows of ordinary code, Fixed and the four shared-places rows. The garbage rows (HandlerGarbage ...) cannot be counted: under
#        callgrind's slowdown their waits for several collections pass the step's time bound and
#        the application is stopped ("stopped" in the table); their figure is the allCpu column.
#   STEPS=N     the steps each row runs (default 110: 10 to warm up, 100 counted)
#   JOBS=N      valgrind runs at once (default 3)
#   KEEP=DIR    keep each run's callgrind dump there as <Row>-<column>.callgrind, for
#               callgrind_annotate (per function: `callgrind_annotate --inclusive=no FILE`); the
#               calls still open when the count started are taken out of it, as they confuse
#               callgrind_annotate (their costs began before the count)
# Prints one line a row: instructions a step of /app, /stockC and /stockCHook, and the ratios.
# "Fixed" (the step's own cost, no stock beside it) gives the application's columns only; a
# shared-places row gives /app and /stock (no hook) in a table of its own.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build
if [ $# -gt 0 ] && [ -d "$1" ]; then
    build=$(cd "$1" && pwd)
    shift
fi
steps=${STEPS:-110}
jobs=${JOBS:-3}
program="$build/vela_bench"
[ -x "$program" ] || { echo "$program is not built (cmake --build $build --target vela_bench)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (make deps)" >&2; exit 2; }

rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
    rows=(Tables Format Concat Closures LibraryCalls PlainLoop Calls Fixed
          SharedTenCountersBesideGlobals/0 SharedTenCountersBesideGlobals/10000
          SharedTenCountersBesideGlobals/30000 SharedTenAddersBesideGlobals/10000)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${KEEP:-}
[ -z "$keep" ] || mkdir -p "$keep"

# One row's column under callgrind: writes "<instructions a step>" to $work/<row>-<column>.
# Under callgrind's slowdown on a busy machine an application's step can pass its time bound and
# the application is stopped: such a run is made again, up to three times in all.
count() {
    local row=$1 column=$2
    local name="BM_Step$row/$column"
    case $row in
    Shared*) name="BM_${row%/*}/$column/${row##*/}" ;;
    esac
    local out="$work/${row//\//_}-$column"
    local attempt
    for attempt in 1 2 3; do
        rm -f "$out".*
        if ! VELA_STEP_COUNT=$steps QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind \
                --callgrind-out-file="$out.%p" "$program" --benchmark_filter="^$name(/|\$)" \
                >"$out.log" 2>&1; then
            { echo "$name:"; tail -n 5 "$out.log"; } >&2
            echo "failed" >"$out"
            return
        fi
        grep -q 'ERROR OCCURRED' "$out.log" || break
    done
    if grep -q 'ERROR OCCURRED' "$out.log"; then
        echo "stopped" >"$out"
        return
    fi
    # The dump the row made at its end (the second, at exit, is the rest of the run).
    local dump
    dump=$(grep -l "^desc: Trigger: Client Request: row $name steps" "$out".*.1 2>/dev/null | head -n 1 || true)
    if [ -z "$dump" ]; then
        echo "failed" >"$out"
        return
    fi
    local counted total
    counted=$(sed -n "s/^desc: Trigger: Client Request: row .* steps \([0-9]*\)$/\1/p" "$dump")
    total=$(sed -n 's/^totals: \([0-9]*\)$/\1/p' "$dump")
    [ -z "$keep" ] || awk '/^calls=0 /{skip=1; next} skip{skip=0; next} {print}' "$dump" >"$keep/${row//\//_}-$column.callgrind"
    echo $((total / counted)) >"$out"
}
export -f count
export work steps program keep

for row in "${rows[@]}"; do
    if [ "$row" = Fixed ]; then
        printf '%s\n' "Fixed nothing" "Fixed oneTable"
    elif [[ $row == Shared* ]]; then
        printf '%s\n' "$row app" "$row stock"
    else
        printf '%s\n' "$row app" "$row stockC" "$row stockCHook"
    fi
done | xargs -P "$jobs" -L 1 bash -c 'count "$0" "$1"'

echo "Instructions a step (all threads), $((steps - 10)) steps counted after 10; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %12s %12s %12s %10s %10s\n' row app stockC stockCHook app/stockC app/hook
ratio() {
    if [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ && "$2" -gt 0 ]]; then
        awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
    else
        printf '%s' -
    fi
}
shared=()
for row in "${rows[@]}"; do
    if [ "$row" = Fixed ]; then
        printf '%-16s %12s\n' Fixed/nothing "$(cat "$work/Fixed-nothing")"
        printf '%-16s %12s\n' Fixed/oneTable "$(cat "$work/Fixed-oneTable")"
        continue
    fi
    if [[ $row == Shared* ]]; then
        shared+=("$row")
        continue
    fi
    app=$(cat "$work/$row-app")
    c=$(cat "$work/$row-stockC")
    hook=$(cat "$work/$row-stockCHook")
    printf '%-16s %12s %12s %12s %10s %10s\n' "$row" "$app" "$c" "$hook" "$(ratio "$app" "$c")" "$(ratio "$app" "$hook")"
done
if [ ${#shared[@]} -gt 0 ]; then
    printf '\n%-38s %12s %12s %10s\n' "shared row (ten loops a step)" app stock app/stock
    for row in "${shared[@]}"; do
        app=$(cat "$work/${row//\//_}-app")
        stock=$(cat "$work/${row//\//_}-stock")
        printf '%-38s %12s %12s %10s\n' "$row" "$app" "$stock" "$(ratio "$app" "$stock")"
    done
fi
