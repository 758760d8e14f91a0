#!/bin/sh
# Clang's thread-safety analysis of the gate to the applications' Lua state (lua/LuaGate.h): a
# syntax-only pass over every firmware and host file that can reach the state, with the analysis'
# findings as errors. A use of the state outside an open Entry fails here.
#
#   lua-gate.sh SOURCE_DIR BUILD_DIR          the pass over the project's files
#   lua-gate.sh SOURCE_DIR BUILD_DIR --seeded the mistakes a newcomer makes, each applied to a copy
#                                             of its file: the pass must fail on every one
set -u
src=$1
build=$2
mode=${3:-}
cxx=${LUA_GATE_CXX:-clang++}
jobs=${LUA_GATE_JOBS:-4}

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "lua-gate: $cxx not found (the Makefile's packages install clang)" >&2
    exit 1
fi
qt=$(pkg-config --cflags Qt5Widgets Qt5Network Qt5SerialPort) || exit 1
flags="-std=c++17 -fsyntax-only -fPIC $(pkg-config --cflags libagg) -Wno-everything -Wthread-safety -Werror=thread-safety -I$src -I$build/generated $qt"

# The files that can reach the state: those that include a header of lua/ or call Lua's API.
files() {
    cd "$src" && grep -rlE '#include "lua/|LuaGate::|\blua_[a-z]+\(|\bluaL_[a-z]+\(' --include=*.cpp \
        settings model devices voice ui screens lua viewers games voicerec app tools 2>/dev/null | sort
}

check() {
    # $1: the file as given to the compiler; the rest: include folders searched first.
    file=$1
    shift
    # shellcheck disable=SC2086
    "$cxx" $flags "$@" "$file" 2>&1
}

if [ "$mode" != "--seeded" ]; then
    export cxx flags src
    failed=$(files | xargs -P "$jobs" -I{} sh -c 'out=$("$cxx" $flags "$src/{}" 2>&1) || { printf "%s\n" "$out" >&2; echo "{}"; }')
    if [ -n "$failed" ]; then
        echo "lua-gate: the analysis failed in:" >&2
        echo "$failed" >&2
        exit 1
    fi
    echo "lua-gate: $(files | wc -l) files pass"
    exit 0
fi

# Each seeded mistake: its name, the file, a perl substitution that makes it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
seed() {
    name=$1
    file=$2
    edit=$3
    mkdir -p "$scratch/$name/$(dirname "$file")"
    copy="$scratch/$name/$file"
    cp "$src/$file" "$copy"
    perl -0pi -e "$edit" "$copy"
    if cmp -s "$src/$file" "$copy"; then
        echo "lua-gate: seed '$name' no longer applies to $file: update it" >&2
        status=1
        return
    fi
    if out=$(check "$copy"); then
        echo "lua-gate: seed '$name' passed the analysis" >&2
        status=1
    elif printf '%s\n' "$out" | grep -q 'Wthread-safety'; then
        echo "lua-gate: seed '$name' caught: $(printf '%s\n' "$out" | grep -m1 'error:' | sed 's/.*error: //')"
    else
        echo "lua-gate: seed '$name' failed for another reason:" >&2
        printf '%s\n' "$out" >&2
        status=1
    fi
}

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
exit $status
