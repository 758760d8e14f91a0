#!/bin/sh
# What the thread-safety analysis cannot follow, refused by Clang's AST matchers (clang-query, the
# queries in escapes.query) over the program's translation units that can name the Lua state or
# hold guarded data:
#   - a lua_State* kept past the call that has it: in a static or global, a member, on the heap,
#     or made again by a cast (an identity kept to compare is a `const lua_State*`);
#   - a function or lambda that needs a capability (LUA_NEEDS_STATE, REQUIRES) taken as a pointer,
#     bound, stored or handed to a thread: it is called, or handed only to Lua or to a runner that
#     calls it where the capability is held;
#   - guarded data returned by reference or pointer.
# The few owners of a kept state are named below with their reasons. Only lua/ names the state's
# type (a file elsewhere that does is refused), so lua/'s units and those that open the gate or
# include Lua's API are the ones to look at, with those that hold guarded data.
#
#   escapes.sh SOURCE_DIR BUILD_DIR                         the program's units
#   escapes.sh SOURCE_DIR BUILD_DIR --seeded ROOT FILE     FILE's seeded copy under ROOT
set -u
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
mode=${3:-}
query=${ESCAPES_QUERY:-clang-query}
jobs=${LUA_GATE_JOBS:-$(nproc 2>/dev/null || echo 4)}
db="$build/compile_commands.json"
here=$(cd "$(dirname "$0")" && pwd)

for tool in "$query" jq; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "escapes: $tool not found (the Makefile's packages install it)" >&2
        exit 1
    fi
done
[ -f "$db" ] || { echo "escapes: $db missing (the build writes it)" >&2; exit 1; }

list=$(mktemp)
found=$(mktemp)
trap 'rm -f "$list" "$found"' EXIT

# One line per program unit: the file, then its include and definition flags.
jq -r --arg src "$src/" '.[] | select(.file | startswith($src)) |
    select(.file | ltrimstr($src) | test("^(tests|bench|generators)/") | not) |
    select(.file | test("_autogen/") | not) |
    [.command | splits(" +")] as $t |
    .file + " " + ([range(0; $t | length) as $i |
        if $t[$i] == "-isystem" then "-isystem=" + $t[$i + 1]
        elif ($t[$i] | test("^-(I|D|std=)")) then $t[$i]
        else empty end] | join(" "))' "$db" | sort -u -k1,1 >"$list"

export query here
if [ "$mode" = "--seeded" ]; then
    root=$(cd "$4" && pwd)
    file=$5
    flags=$(awk -v f="$src/$file" '$1 == f { $1 = ""; print; exit }' "$list" | sed 's/-isystem=/-isystem /g')
    # shellcheck disable=SC2086
    "$query" -f "$here/escapes.query" "$root/$file" -- -I"$root" $flags >"$found" 2>&1
    prefix="$root/"
else
    # The units that can reach the state: lua/'s, and any other that includes Lua's API or opens
    # the gate (no program file outside lua/ names the state's type: refused below); and the units
    # that say what a lock guards, or include a header that does.
    units=$(mktemp)
    guarded=$(cd "$src" && grep -rlE 'GUARDED_BY' --include=*.h base settings graphics model devices voice ui \
        screens viewers games voicerec app tools | sed 's/[.]/[.]/g' | paste -sd '|' -)
    while read -r f rest; do
        case $f in
        "$src"/lua/*) echo "$f $rest" ;;
        *) if grep -qsE 'lua5\.3/|lua/state/LuaApi|LuaGate::|Lua::protect|Lua::runGuardedBody|GUARDED_BY' "$f" ||
            { [ -n "$guarded" ] && grep -qsE "#[[:space:]]*include[[:space:]]*\"($guarded)\"" "$f"; }; then
            echo "$f $rest"
        fi ;;
        esac
    done <"$list" >"$units"
    count=$(wc -l <"$units")
    xargs <"$units" -P "$jobs" -L 1 sh -c 'f=$1; shift; flags=$(echo "$@" | sed "s/-isystem=/-isystem /g"); out=$("$query" -f "$here/escapes.query" "$f" -- $flags 2>&1); printf "%s\n" "$out"' sh >"$found"
    rm -f "$units"
    prefix="$src/"
    # The state's type is named only in lua/ (its own folder): a unit elsewhere that names it would
    # not be chosen above.
    named=$(cd "$src" && grep -rnE '\blua_State\b|\bLUA_NEEDS_STATE\b' --include=*.h --include=*.cpp \
        base settings graphics model devices voice ui screens viewers games voicerec app tools)
    if [ -n "$named" ]; then
        printf '%s\n' "$named" | sed 's/^/escapes: the Lua state named outside lua\/: /' >&2
        exit 1
    fi
fi

failed='^[^ ]+:[0-9]+:[0-9]+: (fatal )?error: |^Error while processing'
if grep -qE "$failed" "$found"; then
    echo "escapes: clang-query failed:" >&2
    grep -E "$failed" "$found" | head -20 >&2
    exit 1
fi

PREFIX="$prefix" perl -e '
use strict;
use warnings;
my %why = (
    "kept-static"   => "a lua_State* kept in a static or global outlives the Entry that handed it out",
    "kept-member"   => "a lua_State* kept in a member outlives the Entry that handed it out",
    "kept-new"      => "a lua_State* kept on the heap outlives the Entry that handed it out",
    "cast-to-state" => "a cast makes a lua_State* again from something kept",
    "alias"         => "an alias of lua_State names the state where the scans do not look",
    "fn-ref"        => "a function that needs a capability taken as a pointer: the analysis cannot follow it",
    "fn-lambda"     => "a lambda that needs a capability stored or handed on: the analysis cannot follow it",
    "fn-closure"    => "a lambda that needs a capability handed on: the analysis cannot follow it",
    "guarded-ref"   => "guarded data handed out by reference or pointer is read later without its lock: return a copy",
);
# The owners of a kept state: FILE TAG TEXT (a pattern of the line), and why.
my @owners = (
    ["lua/state/LuaGate.h",       "kept-member", qr/lua_State\* L\b/],          # the state an open Entry hands out
    ["lua/state/LuaGate.cpp",     "kept-member", qr/lua_State\* (current|retired)\b/], # the gate: the current and retired states
    ["lua/state/LuaCollector.h",  "kept-member", qr/lua_State\* state\b/],      # the state a collection had, handed back
    ["lua/state/LuaGate.cpp",     "kept-static", qr/^Gate gate;/],             # the gate itself
    ["lua/state/LuaCollector.cpp","kept-static", qr/lua_State\* (atCollector|pending)\b|Result last\b/], # the lent state, under the mutex
    ["lua/libs/LuaPattern.cpp",  "kept-member", qr/lua_State\* L;/],           # WorkCharge: one search, on its stack
    ["lua/libs/LuaSerial.cpp",   "kept-member", qr/lua_State\* L;/],           # PortList: one listing, on its stack
    ["lua/state/LuaCallThreads.cpp", "kept-static", qr/^lua_State\* callThreads\[/], # the call threads in progress: each popped before its call returns
    ["lua/state/LuaCallThreads.cpp", "kept-member", qr/^    lua_State\* co;/],      # Resumed: a coroutine in its resume, popped as the resume ends
);
my $prefix = $ENV{PREFIX};
my (%tags, %line);
my $last;
while (my $l = <STDIN>) {
    if ($l =~ /^(\S+?):(\d+):(\d+): note: "([a-z-]+)" binds here/) {
        my ($file, $n, $c, $tag) = ($1, $2, $3, $4);
        $last = undef;
        next unless index($file, $prefix) == 0;
        $file = substr($file, length $prefix);
        next if $file =~ m{^(tests|bench|generators|build)/};
        my $at = "$file:$n:$c";
        $tags{$at}{$tag} = 1;
        $last = $at;
    } elsif (defined $last && !defined $line{$last}) {
        chomp $l;
        $line{$last} = $l;
    }
}
my $bad = 0;
for my $at (sort keys %tags) {
    next if $tags{$at}{ok};
    my ($file) = $at =~ /^(.*?):/;
    for my $tag (sort keys %{$tags{$at}}) {
        my $text = $line{$at} // "";
        next if grep { $_->[0] eq $file && $_->[1] eq $tag && $text =~ $_->[2] } @owners;
        $text =~ s/^\s+//;
        print STDERR "escapes: $at: $why{$tag}: $text\n";
        $bad++;
    }
}
if ($bad) { print STDERR "escapes: $bad problem(s)\n"; exit 1; }
' <"$found" || exit 1
[ "$mode" = "--seeded" ] || echo "escapes: nothing kept or handed past the analysis in $count units"
