#!/bin/sh
# The page renderer and the firmware are built without Qt Widgets: the renderer's program loads no
# widget library and uses no widget symbol, and no firmware or page file includes a widget header
# (in any spelling: the Qt folder's own headers of QtWidgets by name, with or without the folder).
#
#   no-widgets.sh SOURCE_DIR RENDERER_PROGRAM
set -u
src=$1
renderer=$2
failed=0

if [ ! -x "$renderer" ]; then
    echo "no renderer program at $renderer"
    exit 1
fi
if ldd "$renderer" | grep -i 'Qt5Widgets'; then
    echo "the page renderer loads Qt Widgets"
    failed=1
fi
if nm -DC --undefined-only "$renderer" | grep -E 'QWidget|QApplication[^a-zA-Z]|QApplication$'; then
    echo "the page renderer uses widget symbols"
    failed=1
fi

headers=$(pkg-config --variable=includedir Qt5Widgets 2>/dev/null)
[ -n "$headers" ] || headers=$(pkg-config --variable=includedir Qt5Core 2>/dev/null)
names=""
if [ -d "$headers/QtWidgets" ]; then
    names=$(ls "$headers/QtWidgets" | grep -v '^qtwidgets' | sed 's/\.h$//' | sort -u | tr '\n' '|' | sed 's/|$//')
fi
if [ -z "$names" ]; then
    echo "the QtWidgets headers were not found"
    exit 1
fi
cd "$src" || exit 1
if grep -rniE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](QtWidgets/)?(${names}|QtWidgets)(\.h)?[>\"]" \
        --include=*.cpp --include=*.h --include=*.c \
        base settings graphics model devices voice ui screens lua viewers games voicerec; then
    echo "a firmware or page file includes a widget header"
    failed=1
fi
exit $failed
