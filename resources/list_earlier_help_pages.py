#!/usr/bin/env python3
"""Writes resources/earlier_help_pages.txt: the SHA-256 of every earlier built-in version of a
help page that data folders were given as it was (pages before "{{n}}" names were quoted), one
"<path below Help/> <digest>" a line. A page in a data folder that still holds one of them was
never edited by its pilot, so the data-folder set-up may renew it. Run it from the repository
after the pages change; versions already listed stay listed.

usage: list_earlier_help_pages.py [repository]
"""
import hashlib
import os
import subprocess
import sys


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], check=True, capture_output=True).stdout


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "resources", "earlier_help_pages.txt")
    lines = set()
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            lines = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    revisions = git(root, "log", "--format=%H", "--", "resources/help").decode().split()
    for rev in revisions:
        names = git(root, "ls-tree", "-r", "--name-only", rev, "resources/help").decode().splitlines()
        blobs = {name: git(root, "show", f"{rev}:{name}") for name in names}
        # Pages with quoted names were given resolved, never as they are stored.
        if any(b"{{" in data for name, data in blobs.items() if name.endswith(".htm")):
            continue
        for name, data in blobs.items():
            relative = name[len("resources/help/"):]
            lines.add(f"{relative} {hashlib.sha256(data).hexdigest()}")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Earlier built-in help pages: <path below Help/> <SHA-256>, by list_earlier_help_pages.py\n")
        for line in sorted(lines):
            f.write(line + "\n")


if __name__ == "__main__":
    main()
