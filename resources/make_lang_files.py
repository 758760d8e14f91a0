#!/usr/bin/env python3
"""Writes the nine built-in language files from the built-in English message table.

Usage: make_lang_files.py <settings/LocaleMessages.cpp> <output folder>

Until translations exist every file carries the English texts; only message 0, the
language's own name shown in the language list, is given in the language itself.
"""
import json
import re
import sys

NAMES = {
    "cz": "Čeština",
    "en": "English",
    "de": "Deutsch",
    "fr": "Français",
    "it": "Italiano",
    "es": "Español",
    "pt": "Português",
    "se": "Svenska",
    "zh": "中文",
}

LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
ENTRY = re.compile(r'/\*\s*(\d+)\s*\*/\s*((?:"(?:[^"\\]|\\.)*"\s*)+),')
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t", "r": "\r"}


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1]
            if nxt not in ESCAPES:
                raise ValueError("unsupported escape \\" + nxt)
            out.append(ESCAPES[nxt])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def main():
    source, folder = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        entries = ENTRY.findall(f.read())
    texts = ["".join(unescape(p) for p in LITERAL.findall(lit)) for _, lit in entries]
    if [int(n) for n, _ in entries] != list(range(720)):
        sys.exit("expected messages 0 ... 719 in order")
    for code, name in NAMES.items():
        table = [{"id": n + 1, "text": name if n == 0 else t} for n, t in enumerate(texts)]
        with open(f"{folder}/{code}.jsn", "w", encoding="utf-8", newline="\n") as f:
            f.write(json.dumps(table, ensure_ascii=False, indent="\t"))
            f.write("\n")


if __name__ == "__main__":
    main()
