#!/bin/sh
# The folder order of the project's layers as a check of the build: a file includes only from its
# own folder's layer or the layers before it, lowest first:
#   base/  settings/  graphics/  model/  model/file/  model/runtime/  model/telemetry/  devices/
#   voice/  ui/  screens/  lua/ viewers/ games/ voicerec/ (one layer)  app/  tools/
# An include that crosses the order fails unless tests/analysis/layers.knots names it (a knot of the
# design, with its reason). A knot that no longer exists fails too, so the list stays true.
#
#   layers.sh SOURCE_DIR
set -u
src=$1
knots="$src/tests/analysis/layers.knots"
cd "$src" || exit 1

grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z]+/' --include=*.cpp --include=*.h \
    base settings graphics model devices voice ui screens lua viewers games voicerec app tools |
awk -v knots="$knots" '
function rank(path) {
    if (path ~ /^base\//) return 0
    if (path ~ /^settings\//) return 1
    if (path ~ /^graphics\//) return 2
    if (path ~ /^model\/file\//) return 4
    if (path ~ /^model\/runtime\//) return 5
    if (path ~ /^model\/telemetry\//) return 6
    if (path ~ /^model\//) return 3
    if (path ~ /^devices\//) return 7
    if (path ~ /^voice\//) return 8
    if (path ~ /^ui\//) return 9
    if (path ~ /^screens\//) return 10
    if (path ~ /^(lua|viewers|games|voicerec)\//) return 11
    if (path ~ /^app\//) return 12
    if (path ~ /^tools\//) return 13
    return -1
}
# A knot: "FROM-PATTERN TO-PATTERN  reason"; the patterns are anchored regular expressions.
BEGIN {
    while ((getline line < knots) > 0) {
        if (line ~ /^[[:space:]]*(#|$)/) continue
        split(line, f, /[[:space:]]+/)
        n++; from[n] = "^" f[1] "$"; to[n] = "^" f[2] "$"; used[n] = 0; text[n] = f[1] " " f[2]
    }
}
{
    file = $0; sub(/:.*/, "", file)
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    a = rank(file); b = rank(inc)
    if (b < 0 || b <= a) next
    for (k = 1; k <= n; k++)
        if (file ~ from[k] && inc ~ to[k]) { used[k]++; next }
    print "layers: " file " includes " inc ", which comes after it in the folder order" > "/dev/stderr"
    bad++
}
END {
    for (k = 1; k <= n; k++)
        if (!used[k]) { print "layers: the knot \"" text[k] "\" matches no include: remove it" > "/dev/stderr"; bad++ }
    if (bad) { print "layers: " bad " problem(s)" > "/dev/stderr"; exit 1 }
    print "layers: the folder order holds (" n " knots)"
}'
