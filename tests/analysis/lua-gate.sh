#!/bin/sh
# Clang's thread-safety analysis: the gate to the applications' Lua state (lua/LuaGate.h) and the
# program's locks (base/ThreadSafety.h). A syntax-only pass over every program translation unit
# the build compiles (its compile_commands.json: the page engine, the firmware, the host and the
# tools; not the tests), each with its own flags, the analysis' findings as errors. A use of the
# state outside an open Entry, or of guarded data without its lock, fails here.
#
#   lua-gate.sh SOURCE_DIR BUILD_DIR          the pass over the program's files
#   lua-gate.sh SOURCE_DIR BUILD_DIR --seeded the mistakes a newcomer makes, each applied to a copy
#                                             of its file: the pass must fail on every one
set -u
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
mode=${3:-}
cxx=${LUA_GATE_CXX:-clang++}
jobs=${LUA_GATE_JOBS:-$(nproc 2>/dev/null || echo 4)}
db="$build/compile_commands.json"

for tool in "$cxx" jq; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "lua-gate: $tool not found (the Makefile's packages install it)" >&2
        exit 1
    fi
done
if [ ! -f "$db" ]; then
    echo "lua-gate: $db missing (the build writes it)" >&2
    exit 1
fi
analysis="-fsyntax-only -Wno-everything -Wthread-safety -Wthread-safety-beta -Werror=thread-safety -Werror=thread-safety-beta"

# One line per program translation unit: the file, then its include and definition flags.
units() {
    jq -r --arg src "$src/" '.[] | select(.file | startswith($src)) |
        select(.file | ltrimstr($src) | test("^(tests|bench|generators)/") | not) |
        select(.file | test("_autogen/") | not) |
        [.command | splits(" +")] as $t |
        .file + " " + ([range(0; $t | length) as $i |
            if $t[$i] == "-isystem" then "-isystem=" + $t[$i + 1]
            elif ($t[$i] | test("^-(I|D|std=)")) then $t[$i]
            else empty end] | join(" "))' "$db"
}

# $1: the file as given to the compiler; the rest: flags (the unit's own, and include folders
# searched first).
check() {
    file=$1
    shift
    # shellcheck disable=SC2068
    "$cxx" $analysis $@ "$file" 2>&1
}

list=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$list" "$scratch"' EXIT
units >"$list"

# The flags of the unit of a project file (relative to the source folder).
flagsOf() {
    awk -v f="$src/$1" '$1 == f { $1 = ""; print; exit }' "$list" | sed 's/-isystem=/-isystem /g'
}

if [ "$mode" != "--seeded" ]; then
    export cxx analysis
    count=$(wc -l <"$list")
    failed=$(xargs <"$list" -P "$jobs" -L 1 sh -c 'f=$1; shift; flags=$(echo "$@" | sed "s/-isystem=/-isystem /g"); out=$("$cxx" $analysis $flags "$f" 2>&1) || { printf "%s\n" "$out" >&2; echo "$f"; }' sh)
    if [ -n "$failed" ]; then
        echo "lua-gate: the analysis failed in:" >&2
        echo "$failed" >&2
        exit 1
    fi
    echo "lua-gate: $count translation units pass"
    exit 0
fi

# Each seeded mistake: its name, the file, a perl substitution that makes it.
status=0
seed() {
    name=$1
    file=$2
    edit=$3
    # The unit compiled: the file itself, or (for a header) a file that includes it.
    unit=${4:-$2}
    mkdir -p "$scratch/$name/$(dirname "$file")"
    copy="$scratch/$name/$file"
    cp "$src/$file" "$copy"
    perl -0pi -e "$edit" "$copy"
    if cmp -s "$src/$file" "$copy"; then
        echo "lua-gate: seed '$name' no longer applies to $file: update it" >&2
        status=1
        return
    fi
    compiled=$copy
    [ "$unit" = "$file" ] || compiled="$src/$unit"
    # The copy's own folder first, so that a seeded header is the one included.
    if out=$(check "$compiled" -I"$scratch/$name" $(flagsOf "$unit")); then
        echo "lua-gate: seed '$name' passed the analysis" >&2
        status=1
    elif printf '%s\n' "$out" | grep -q 'thread-safety'; then
        echo "lua-gate: seed '$name' caught by the analysis: $(printf '%s\n' "$out" | grep -m1 'error:' | sed 's/.*error: //')"
    elif printf '%s\n' "$out" | grep -q "$expectType"; then
        echo "lua-gate: seed '$name' refused by the compiler: $(printf '%s\n' "$out" | grep -m1 'error:' | sed 's/.*error: //')"
    else
        echo "lua-gate: seed '$name' failed for another reason:" >&2
        printf '%s\n' "$out" >&2
        status=1
    fi
}
# What the compiler says where a seed needs the state as a pointer that the gate no longer gives.
expectType='const_cast from .unsigned int. to .lua_State \*. is not allowed'

# A read at the top of the step, before the gate is asked.
seed step-reads-first lua/Lua.cpp \
    's/(int Lua::runStep\(AppFunctions which, int value\)\n\{\n)/$1    lua_getglobal(LuaGate::state(), "x");\n    lua_pop(LuaGate::state(), 1);\n/'
# The model save reads an application's table without the gate.
seed save-reads-table lua/LuaParams.cpp \
    's/(TableWrite write\{&json, record.paramsRef\};\n)    protect\(writeTable, &write\);/$1    writeTable(LuaGate::state(), &write);/'
# The heap asked without "is it lent?".
seed memory-unasked lua/Lua.cpp \
    's/(int Lua::getMemUsed\(\)\n\{\n(?:.*\n)*?    LuaGate::Entry entry;\n)    if \(!entry.open\(\)\)\n        return LuaGate::usedWhenLent\(\);\n/$1/'
# A telemetry window's paint reads its registry slot before asking.
seed window-reads-first lua/LuaHooks.cpp \
    's/(int Lua::runPrintTelemetry\(unsigned int id, unsigned char index, DisplayAdapter\* view\)\n\{\n)/$1    lua_rawgeti(LuaGate::state(), LUA_REGISTRYINDEX, 1);\n    lua_pop(LuaGate::state(), 1);\n/'
# The heap read through the state's identity, around the gate.
seed heap-through-identity lua/Lua.cpp \
    's/return heapInUse\(entry.state\(\)\);/return heapInUse(const_cast<lua_State*>(LuaGate::identity()));/'
# The applications' table saved through the identity, lent or not.
seed table-through-identity lua/LuaParams.cpp \
    's/protect\(writeTable, &write\);/writeTable(const_cast<lua_State*>(LuaGate::identity()), &write);/'
# The stack reset through the identity.
seed stack-through-identity lua/LuaSystem.cpp \
    's/lua_settop\(entry.state\(\), 0\);/lua_settop(const_cast<lua_State*>(LuaGate::identity()), 0);/'
# A choice box's option read without asking whether the read opened.
seed option-unasked lua/LuaWidgets.cpp \
    's/    OptionRead read;\n    if \(!read.open\(\)\) \{\n(?:.*\n)*?        return true;\n    \}\n/    OptionRead read;\n/'
# A helper in a header, compiled through an includer that names neither the gate nor Lua's API.
seed helper-in-a-header lua/Lua.h \
    's/(\n\};\n)$/$1\ninline lua_State* keptState()\n{\n    return LuaGate::state();\n}\n/' \
    screens/system/FormUsb.cpp
exit $status
