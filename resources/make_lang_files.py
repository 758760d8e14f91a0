#!/usr/bin/env python3
"""Writes and checks the nine built-in language files.

Usage: make_lang_files.py [--check] <settings/LocaleMessages.cpp> <resources folder>

The English texts come from the built-in message table. A translated language keeps its
table in <resources folder>/lang/<code>.txt: one line per message, "<number><TAB><text>",
with \\n, \\t and \\\\ as escapes; empty lines and lines starting with "#" are ignored.
A language without a table gets the English texts under its own name (message 0).

Every text is checked against its English original and the limits of the firmware's
reader; --check also compares the files in the folder with what would be written and
exits with 1 on any difference, so the build fails on a stale or faulty file.
"""
import json
import os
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

MESSAGE_COUNT = 720
MAX_CHARS = 50
MAX_BYTES = 63
MAX_NAME_BYTES = 15
BUFFER_BYTES = 14400

LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
ENTRY = re.compile(r'/\*\s*(\d+)\s*\*/\s*((?:"(?:[^"\\]|\\.)*"\s*)+),')
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t", "r": "\r"}
# printf conversions and line breaks: each translation keeps the same ones in the same order.
FONT_RANGE = re.compile(r"range\((0x[0-9A-Fa-f]+|\d+),\s*(0x[0-9A-Fa-f]+|\d+)\)")
# Chinese texts are drawn from the glyph files generated from the Chinese language file.
CJK_FIRST = 0x2E80
# Texts whose characters are picked one by one by position (the hemispheres N, E, S, W).
BY_POSITION = {376}
MARK = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.\d+)?(?:hh|h|ll|l|z)?[diouxXeEfgGcsp%]|\n")


def unescape(text, escapes=ESCAPES):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in escapes:
                raise ValueError("unsupported escape in " + repr(text))
            out.append(escapes[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def english_texts(source):
    with open(source, encoding="utf-8") as f:
        entries = ENTRY.findall(f.read())
    if [int(n) for n, _ in entries] != list(range(MESSAGE_COUNT)):
        raise ValueError("expected messages 0 ... %d in order" % (MESSAGE_COUNT - 1))
    return ["".join(unescape(p) for p in LITERAL.findall(lit)) for _, lit in entries]


def read_table(path):
    """The texts of a translation table by message number; raises ValueError on a bad line."""
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            number, tab, text = line.partition("\t")
            if not tab or not number.isdigit():
                raise ValueError("%s:%d: expected <number><TAB><text>" % (path, line_no))
            n = int(number)
            if n >= MESSAGE_COUNT or n in texts:
                raise ValueError("%s:%d: message %d out of range or repeated" % (path, line_no, n))
            texts[n] = unescape(text, {"n": "\n", "t": "\t", "\\": "\\"})
    missing = [n for n in range(MESSAGE_COUNT) if n not in texts]
    if missing:
        raise ValueError("%s: %d messages missing, first %d" % (path, len(missing), missing[0]))
    return [texts[n] for n in range(MESSAGE_COUNT)]


def font_characters():
    """The code points of the built-in glyph tables, as listed by their generator."""
    generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generators", "fontgen", "FontGen.cpp")
    with open(generator, encoding="utf-8") as f:
        ranges = FONT_RANGE.findall(f.read())
    if not ranges:
        raise ValueError(generator + ": no character ranges found")
    return {c for a, b in ranges for c in range(int(a, 0), int(b, 0) + 1)}


def check_texts(code, texts, english, drawable):
    """Problems of one language's texts, one line each."""
    problems = []
    for n, (text, original) in enumerate(zip(texts, english)):
        where = "%s message %d %r" % (code, n, text)
        missing = {ch for ch in text if ord(ch) not in drawable and (code != "zh" or ord(ch) < CJK_FIRST)}
        if missing and text != original:
            problems.append("%s: no built-in glyph for %r" % (where, "".join(sorted(missing))))
        if len(text) > MAX_CHARS or len(text.encode("utf-8")) > MAX_BYTES:
            problems.append("%s: over %d characters or %d bytes" % (where, MAX_CHARS, MAX_BYTES))
        if MARK.findall(text) != MARK.findall(original):
            problems.append("%s: format marks %r differ from English %r"
                            % (where, MARK.findall(text), MARK.findall(original)))
        if n in BY_POSITION and len(text) != len(original):
            problems.append("%s: needs %d characters, one per position" % (where, len(original)))
        if original.endswith(".wav") and text != original:
            problems.append("%s: sound file name must stay %r" % (where, original))
        if original.startswith(" ") != text.startswith(" ") or original.endswith(" ") != text.endswith(" "):
            problems.append("%s: leading/trailing space differs from English %r" % (where, original))
        if (original == "") != (text == ""):
            problems.append("%s: empty in one language only" % where)
    if len(texts[0].encode("utf-8")) > MAX_NAME_BYTES:
        problems.append("%s: language name %r has %d bytes or more"
                        % (code, texts[0], MAX_NAME_BYTES + 1))
    used = sum(len(t.encode("utf-8")) + 1 for t in texts)
    if used > BUFFER_BYTES:
        problems.append("%s: texts take %d bytes, the buffer holds %d" % (code, used, BUFFER_BYTES))
    return problems


def language_texts(code, english, folder):
    table = os.path.join(folder, "lang", code + ".txt")
    if os.path.exists(table):
        return read_table(table)
    return [NAMES[code]] + english[1:]


def render(texts):
    table = [{"id": n + 1, "text": t} for n, t in enumerate(texts)]
    return json.dumps(table, ensure_ascii=False, indent="\t") + "\n"



def write_or_check(path, content, check, command):
    """Writes content to path through a temporary, or with check only compares: the problems found."""
    if check:
        try:
            with open(path, encoding="utf-8", newline="") as f:
                current = f.read()
        except OSError:
            current = None
        return [] if current == content else ["%s differs from its table: run %s" % (path, command)]
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write(content)
    os.replace(path + ".tmp", path)
    return []

def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != 2:
        sys.exit(__doc__)
    source, folder = args
    problems = []
    try:
        english = english_texts(source)
        drawable = font_characters()
        files = {}
        for code in NAMES:
            texts = language_texts(code, english, folder)
            problems += check_texts(code, texts, english, drawable)
            files[code] = render(texts)
    except (OSError, ValueError) as e:
        problems.append(str(e))
    if not problems:
        for code, content in files.items():
            path = os.path.join(folder, code + ".jsn")
            problems += write_or_check(path, content, check, "%s %s %s" % (sys.argv[0], source, folder))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
