#!/bin/sh
# Clang's thread-safety analysis: the gate to the applications' Lua state (lua/state/LuaGate.h) and the
# program's locks (base/ThreadSafety.h). A syntax-only pass over every program translation unit
# the build compiles (its compile_commands.json: the page engine, the firmware, the host and the
# tools; not the tests), each with its own flags, the analysis' findings as errors. A use of the
# state outside an open Entry, or of guarded data without its lock, fails here.
#
#   lua-gate.sh SOURCE_DIR BUILD_DIR          the pass over the program's files
#   lua-gate.sh SOURCE_DIR BUILD_DIR --seeded the mistakes a newcomer makes, each applied to a copy
#                                             of its file: the pass (or the source scan of its rule:
#                                             threads.sh, layers.sh, circles.sh, escapes.sh) must fail
#                                             on every one
#                                             (LUA_GATE_ONLY=name,name: only those seeds)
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

# Each seeded mistake: its name, the file, a perl substitution that makes it, the unit compiled
# (the file itself, or for a header a file that includes it) and, where the compiler itself
# refuses it, what it says. Only the seeded unit is compiled, syntax only.
status=0
# Makes the seeded copy of $file in $scratch/$name (sets copy); false for a seed not chosen by
# LUA_GATE_ONLY or one whose edit no longer applies (said, and status set).
seeded() {
    case ",${LUA_GATE_ONLY:-$name}," in *",$name,"*) ;; *) return 1 ;; esac
    mkdir -p "$scratch/$name/$(dirname "$file")"
    copy="$scratch/$name/$file"
    cp "$src/$file" "$copy"
    perl -0pi -e "$edit" "$copy"
    if cmp -s "$src/$file" "$copy"; then
        echo "lua-gate: seed '$name' no longer applies to $file: update it" >&2
        status=1
        return 1
    fi
}

seed() {
    name=$1
    file=$2
    edit=$3
    unit=${4:-$2}
    refusal=${5:-}
    seeded || return 0
    compiled=$copy
    [ "$unit" = "$file" ] || compiled="$src/$unit"
    # The copy's own folder first, so that a seeded header is the one included.
    if out=$(check "$compiled" -I"$scratch/$name" $(flagsOf "$unit")); then
        echo "lua-gate: seed '$name' passed the analysis" >&2
        status=1
    elif printf '%s\n' "$out" | grep -q 'thread-safety'; then
        echo "lua-gate: seed '$name' caught by the analysis: $(printf '%s\n' "$out" | grep -m1 'error:' | sed 's/.*error: //')"
    elif [ -n "$refusal" ] && printf '%s\n' "$out" | grep -q "$refusal"; then
        echo "lua-gate: seed '$name' refused by the compiler: $(printf '%s\n' "$out" | grep -m1 'error:' | sed 's/.*error: //')"
    else
        echo "lua-gate: seed '$name' failed for another reason:" >&2
        printf '%s\n' "$out" >&2
        status=1
    fi
}

# A mistake that a source scan of tests/analysis refuses (SCAN: threads, layers, circles or
# escapes): the scan runs over the seeded copy alone (circles: over the sources with the seeded
# copy in place of its file) and must fail on it.
scanned() {
    name=$1
    file=$2
    edit=$3
    scan=$4
    seeded || return 0
    case $scan in
    threads) out=$("$src/tests/analysis/threads.sh" "$scratch/$name" 2>&1) ;;
    layers) out=$("$src/tests/analysis/layers.sh" "$scratch/$name" --partial 2>&1) ;;
    circles) out=$("$src/tests/analysis/circles.sh" "$src" "$scratch/$name" 2>&1) ;;
    escapes) out=$("$src/tests/analysis/escapes.sh" "$src" "$build" --seeded "$scratch/$name" "$file" 2>&1) ;;
    esac
    if [ $? -eq 0 ]; then
        echo "lua-gate: seed '$name' passed the $scan scan" >&2
        status=1
    elif printf '%s\n' "$out" | grep -q "^$scan: .*$file"; then
        echo "lua-gate: seed '$name' refused by the $scan scan: $(printf '%s\n' "$out" | grep -m1 "^$scan: .*$file" | sed "s/^$scan: //")"
    else
        echo "lua-gate: seed '$name' failed the $scan scan for another reason:" >&2
        printf '%s\n' "$out" >&2
        status=1
    fi
}

# A library function keeps the state Lua hands it, and the serial bytes' callback is later called
# through it, outside any guarded sequence (no bound: an endless callback holds the step).
seed serial-callback-through-kept-state lua/libs/LuaSerial.cpp \
    's/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/lua_State* serialState = nullptr;\n\n$1    serialState = L;\n/;
     s/    if \(SerialRef != kNoRef && arrived\)\n        runLuaCb\(SerialAppID, SerialRef, nullptr, &Lua::rxCb\);/    if (SerialRef != kNoRef && arrived) {\n        lua_rawgeti(serialState, LUA_REGISTRYINDEX, SerialRef);\n        Lua::rxCb(serialState);\n        lua_call(serialState, 1, 0);\n    }/'
# The Console keeps an Entry as a member and reads the heap through it for its status line.
seed console-keeps-an-entry lua/screens/FormLuaDebug.h \
    's/(#include "ui\/Form.h"\n)/$1#include "lua\/state\/LuaApi.h"\n/;
     s/(    bool reloaded;\n)/$1    LuaGate::Entry entry;\n    int heapKb()\n    {\n        if (!entry.open())\n            return 0;\n        return lua_gc(entry.state(), LUA_GCCOUNT, 0);\n    }\n/' \
    lua/screens/FormLuaDebug.cpp
# The heap size read through the state's identity.
seed heap-through-identity lua/state/LuaCollections.cpp \
    's/return heapInUse\(entry.state\(\)\);/return heapInUse(reinterpret_cast<lua_State*>(LuaGate::identity()));/' \
    lua/state/LuaCollections.cpp 'reinterpret_cast from .LuaGate::StateId. to .lua_State \*. is not allowed'
# The applications' table saved through the identity.
seed table-through-identity lua/libs/LuaParams.cpp \
    's/protect\(writeTable, &write\);/writeTable(reinterpret_cast<lua_State*>(LuaGate::identity()), &write);/' \
    lua/libs/LuaParams.cpp 'reinterpret_cast from .LuaGate::StateId. to .lua_State \*. is not allowed'
# The applications' table saved while the state is lent: the Entry is not asked.
seed table-saved-while-lent lua/libs/LuaParams.cpp \
    's/(TableWrite write\{&json, record.paramsRef\};\n)    protect\(writeTable, &write\);/$1    LuaGate::Entry entry;\n    writeTable(entry.state(), &write);/'
# A choice box's option read without asking whether the read opened.
seed option-unasked lua/screens/LuaWidgets.cpp \
    's/    OptionRead read;\n    if \(!read.open\(\)\) \{\n(?:.*\n)*?        return true;\n    \}\n/    OptionRead read;\n/'
# A worker of outside calls pushes a call's result onto the Lua stack itself.
seed worker-pushes-results lua/state/LuaOutside.cpp \
    's/(#include "lua\/state\/LuaLibs.h"\n)/$1#include "lua\/state\/LuaApi.h"\n/;
     s/(\n\}\s*\/\/ namespace\n)/\nlua_State* resultsFor = nullptr;\n$1/;
     s/(        call->run\(\);\n)/$1        lua_pushboolean(resultsFor, 1);\n/'
# The stack reset through the identity.
seed stack-through-identity lua/libs/LuaSystem.cpp \
    's/lua_settop\(entry.state\(\), 0\);/lua_settop(reinterpret_cast<lua_State*>(LuaGate::identity()), 0);/' \
    lua/libs/LuaSystem.cpp 'reinterpret_cast from .LuaGate::StateId. to .lua_State \*. is not allowed'
# A helper in a header takes the state without saying so, compiled through an includer that names
# neither the gate nor Lua's API.
seed helper-in-a-header lua/state/Lua.h \
    's/(\n\};\n)$/$1\n#include "lua\/state\/LuaApi.h"\n\ninline void dropResults(lua_State* L)\n{\n    lua_settop(L, 0);\n}\n/' \
    screens/system/FormUsb.cpp

# The state as the gate hands it out: copied, pointed to, kept past its Entry.
seed state-copied lua/state/LuaCollections.cpp \
    's/return heapInUse\(entry.state\(\)\);/const LuaGate::State copy = entry.state();\n    return heapInUse(copy);/' \
    lua/state/LuaCollections.cpp 'call to deleted constructor of .const LuaGate::State.'
seed state-pointed-to lua/state/LuaCollections.cpp \
    's/return heapInUse\(entry.state\(\)\);/static const LuaGate::State* kept = &entry.state();\n    return heapInUse(\*kept);/' \
    lua/state/LuaCollections.cpp "overload resolution selected deleted operator '&'"
seed state-kept-past-its-entry lua/libs/LuaSystem.cpp \
    's/(void Lua::clearStack\(\)\n\{\n)((?:.*\n)*?)    lua_settop\(entry.state\(\), 0\);/lua_State* keptState = nullptr;\n\n$1$2    keptState = entry.state();\n    lua_settop(entry.state(), 0);\n}\n\nvoid clearKept()\n{\n    lua_settop(keptState, 0);/'
# A read at the top of the step, before the gate is asked.
seed step-reads-first lua/state/Lua.cpp \
    's/(int Lua::runStep\(AppFunctions which, int value\)\n\{\n)/$1    LuaGate::Entry first;\n    lua_getglobal(first.state(), "x");\n/'
# The heap asked without "is it lent?".
seed memory-unasked lua/state/LuaCollections.cpp \
    's/(int Lua::getMemUsed\(\)\n\{\n(?:.*\n)*?    LuaGate::Entry entry;\n)    if \(!entry.open\(\)\)\n        return LuaGate::usedWhenLent\(\);\n/$1/'
# A telemetry window's paint reads its registry slot through a sequence that was not asked.
seed window-reads-first lua/state/LuaHooks.cpp \
    's/(int Lua::runPrintTelemetry\(unsigned int id, unsigned char index, DisplayAdapter\* view\)\n\{\n)/$1    LuaGate::Entry paint;\n    lua_rawgeti(paint.state(), LUA_REGISTRYINDEX, 1);\n/'
# Two locks of one object taken the other way round from their declared order.
seed lock-order-reversed app/FolderLock.cpp \
    's/(FolderLockNote FolderLock::takeWarning\(\)\n\{\n    MutexLock guard\(warningMutex_\);\n)/$1    MutexLock held(mutex_);\n/'

# Threads started outside base/Threads.h: a plain std::thread for an outside call, a POSIX thread
# for a picture, a QThread made from a function at the start.
scanned plain-std-thread lua/state/LuaOutside.cpp \
    's/(\n\}\s*\/\/ namespace\n)/\nvoid runDetached(void (*work)())\n{\n    std::thread(work).detach();\n}\n$1/' threads
scanned posix-thread graphics/PictureLoader.cpp \
    's/(\n\}\s*\/\/ namespace\n)/\nvoid startLoad(void* (*load)(void*), void* job)\n{\n    pthread_t thread;\n    pthread_create(&thread, nullptr, load, job);\n}\n$1/' threads
scanned qthread-create app/FolderStart.cpp \
    's/(\n\}\s*\/\/ namespace\n)/\nvoid lookLater(void (*look)())\n{\n    QThread::create(look)->start();\n}\n$1/' threads

# A coroutine kept in a global, used by a later call inside an Entry: a reload between them leaves
# it pointing into the closed state's memory.
scanned coroutine-kept lua/state/LuaLibs.cpp \
    's/(LUA_NEEDS_STATE int handleInCoroutine\(lua_State\* L\)\n\{\n    const int n = lua_gettop\(L\);\n    lua_State\* co = lua_newthread\(L\);\n)/lua_State* lastHandler = nullptr;\n\n$1    if (lastHandler)\n        lua_settop(lastHandler, 0);\n    lastHandler = co;\n/' escapes
# The C function's state kept as an address and made a state again in a later call.
scanned state-kept-as-address lua/libs/LuaSerial.cpp \
    's/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/void* serialState = nullptr;\n\n$1    if (serialState)\n        lua_settop(static_cast<lua_State*>(serialState), 0);\n    serialState = L;\n/' escapes
# Lua's API and the state's functions through a pointer, where the analysis cannot follow: an
# address kept, a bound collection, a lambda in a std::function, a function handed to the file
# worker.
scanned api-address-kept lua/libs/LuaSerial.cpp \
    's/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/$1    auto fetch = &lua_rawgeti;\n    fetch(L, LUA_REGISTRYINDEX, 1);\n    lua_pop(L, 1);\n/' escapes
scanned collection-bound lua/libs/LuaSerial.cpp \
    's/(#include <cstring>\n)/$1#include <functional>\n/;
     s/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/$1    std::function<int()> collect = std::bind(lua_gc, L, LUA_GCCOLLECT, 0);\n    collect();\n/' escapes
scanned needs-state-lambda-stored lua/libs/LuaSerial.cpp \
    's/(#include <cstring>\n)/$1#include <functional>\n/;
     s/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/$1    std::function<void()> clear = [L]() LUA_NEEDS_STATE { lua_settop(L, 0); };\n    clear();\n/' escapes
scanned callback-posted lua/libs/LuaSerial.cpp \
    's/(#include <cstring>\n)/$1#include "base\/FileWork.h"\n/;
     s/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/$1    FileWork::post("serial", [L]() LUA_NEEDS_STATE { return Lua::rxCb(L); });\n/' escapes
scanned callback-on-a-thread lua/libs/LuaSerial.cpp \
    's/(#include <cstring>\n)/$1#include "base\/Threads.h"\n#include <functional>\n/;
     s/(LUA_NEEDS_STATE int serialOnRead\(lua_State\* L\)\n\{\n)/$1    startThread(ThreadKind::FileWork, std::bind(&Lua::rxCb, L)).detach();\n/' escapes
# The state kept in a member of a long-lived object.
scanned state-kept-in-member lua/state/LuaOutside.cpp \
    's/(    std::vector<Call\*> calls GUARDED_BY\(mutex\);\n)/$1    lua_State* caller = nullptr;\n/' escapes
# Guarded data read through a getter that hands out a reference.
scanned guarded-by-reference lua/state/LuaOutside.cpp \
    's/(    std::vector<Call\*> calls GUARDED_BY\(mutex\);\n)/$1    const std::vector<Call*>& waiting() const { return calls; }\n/' escapes

# Includes that cross the folder order in the forms a plain "folder/..." scan does not read.
scanned include-angled base/Clock.cpp 's/(#include "base\/Clock.h"\n)/$1#include <lua\/state\/Lua.h>\n/' layers
scanned include-relative base/Clock.cpp 's/(#include "base\/Clock.h"\n)/$1#include "..\/lua\/state\/Lua.h"\n/' layers
scanned include-macro base/Clock.cpp 's/(#include "base\/Clock.h"\n)/$1#define LUA_HEADER "lua\/state\/Lua.h"\n#include LUA_HEADER\n/' layers
# Inside lua/: the state's machinery including a library, a library including a screen.
scanned state-includes-a-library lua/state/LuaGate.cpp 's/(#include "lua\/state\/LuaGate.h"\n)/$1#include "lua\/libs\/LuaSystem.h"\n/' layers
scanned library-includes-a-screen lua/libs/LuaSystem.cpp 's/(#include "lua\/libs\/LuaSystem.h"\n)/$1#include "lua\/screens\/FormLuaApp.h"\n/' layers
# Two screens of one folder that include each other: the mix curve screen takes a name from the
# mix settings screen, which opens it.
scanned include-circle screens/tuning/FormMixerEdit.cpp \
    's/(#include "screens\/tuning\/FormMixerEdit.h"\n)/$1#include "screens\/tuning\/FormMixerSetting.h"\n/' circles

exit $status
