#!/usr/bin/env python3
"""Writes and checks the translated help pages.

Usage: make_help_pages.py [--check | --catalogue] <resources folder>

The English pages below <resources folder>/help/en are the only place of the pages' structure.
Each text of a page (title, heading, paragraph, list item, or the text of a link that stands
alone in its item) is one segment. A language keeps its translations in
<resources folder>/helptext/<code>.txt: one line per segment, "<key> <text>", where the key
is the first 10 hex digits of the SHA-1 of the English segment; empty lines and lines
starting with "#" are ignored. --catalogue prints every key with its English segment.

A "{{n}}" in a page stands for message n of the language file; the pages keep it and it is
replaced with the pilot's language file when the pages are installed in the data folder, so
the page always shows the names that the screens show. A translation keeps the same
placeholders and the same tags as its English segment.

A segment without words of its own (a list of quoted names) is written as in English, with
its quotation marks in the language's own (QUOTES).

A key followed by "!" marks a translation that says something else on purpose, where the
screens of its language differ (Chinese has no help key and no help row): its placeholders
and tags may differ from the English ones.

A page names a screen in the screen's own words: where an English segment names a screen by
its title (a page's heading that is one message, or begins with one before a colon), or names
in running words a row or key of two words or more that its page quotes, the translation names
it by that message's text in its language, each word possibly inflected
(its stem: all but its last two letters); a one-word title counts where the English writes it
capitalised. --check fails on a translation that does not.

Beyond titles, the same holds for a name the English quotes literally ("Governor Settings")
that is a message's text; for the names of the model's functions and types (one word each:
"Governor", "Collective", "General") on a page that quotes them or heads with them; and for the
text of a link to another page, whose words name that page's heading as the language writes it.

The screens' own words: an English word that begins at least three of the screens' texts, whose
texts in a language all share one word, is a word of the screens (Gyro: "Gyro Settings",
"Gyro sens.", "Gyro suppression" ...). Where a page quotes a text with such a word and a segment
writes that word, the translation writes the language's word too (inflected, or within a
compound: "Gyro-Funktionen"). A one-word row or heading a page quotes counts where the English
writes it capitalised, as a one-word title does.

A link to a page headed by one screen title is that title ({{n}}); a link written as a message
names the heading of the page it opens, in English and in every language.

A translated page keeps a number and its per cent sign on one line (a no-break space).

A page is written for a language only when its table has every segment of the page; --check
compares the written pages with what would be written and exits with 1 on any difference,
faulty table or untranslated segment, so the build fails on a stale page.
"""
import hashlib
import json
import os
import re
import sys

sys.dont_write_bytecode = True
from make_lang_files import write_or_check  # noqa: E402

LANGUAGES = ["cz", "de", "es", "fr", "it", "pt", "se", "zh"]
# How each language quotes a name; a segment without words of its own is written from the
# English page, with its quotation marks put into the language's.
QUOTES = {
    "cz": ("\u201e", "\u201c"),
    "de": ("\u201e", "\u201c"),
    "fr": ("\u00ab\u00a0", "\u00a0\u00bb"),
    "se": ("\u201d", "\u201d"),
    "zh": ("\u201c", "\u201d"),
}
# The space between a number and its per cent sign: written no-break, so no line ends between.
NUMBER_UNIT = re.compile(r"(?<=\d) (?=%)")
STRAIGHT_QUOTED = re.compile(r'"([^"]*)"')
SEGMENT = re.compile(r"<(title|h1|h2|p|li)(\s[^>]*)?>(.*?)</\1>", re.S)
LONE_LINK = re.compile(r'^(<a href="[^"]*">)(.*?)(</a>)$', re.S)
PLACEHOLDER = re.compile(r"\{\{\d+\}\}")
TAG = re.compile(r"<[^>]*>")
ENTITY = re.compile(r"&\w+;")
LETTER = re.compile(r"[^\W\d_]")


def key(segment):
    return hashlib.sha1(segment.encode("utf-8")).hexdigest()[:10]


def translatable(segment):
    rest = ENTITY.sub("", TAG.sub("", PLACEHOLDER.sub("", segment)))
    return LETTER.search(rest) is not None


def pages(folder):
    root = os.path.join(folder, "help", "en")
    found = []
    for d, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            found.append(os.path.relpath(os.path.join(d, f), root))
    return root, found


def segments(text):
    """(start, end, segment) of every translatable segment of a page, in order."""
    out = []
    for m in SEGMENT.finditer(text):
        start, end = m.start(3), m.end(3)
        inner = m.group(3)
        link = LONE_LINK.match(inner)
        if link:
            start += len(link.group(1))
            end = start + len(link.group(2))
            inner = link.group(2)
        if translatable(inner):
            out.append((start, end, inner))
    return out


def requote(text, code):
    """text with the straight quotation marks outside its tags in the marks of language code."""
    if code not in QUOTES:
        return text
    opening, closing = QUOTES[code]
    out = []
    last = 0
    for m in SEGMENT.finditer(text):
        inner = m.group(3)
        if translatable(inner) or '"' not in TAG.sub("", inner):
            continue
        parts = re.split(r"(<[^>]*>)", inner)
        words = "".join("\0" if part.startswith("<") else part for part in parts)
        words = STRAIGHT_QUOTED.sub(lambda q: opening + q.group(1) + closing, words)
        pieces = words.split("\0")
        tags = [part for part in parts if part.startswith("<")]
        inner = pieces[0] + "".join(tag + piece for tag, piece in zip(tags, pieces[1:]))
        out.append(text[last:m.start(3)])
        out.append(inner)
        last = m.end(3)
    out.append(text[last:])
    return "".join(out)


def read_table(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            k, space, text = line.partition(" ")
            text = text.strip()
            own = k.endswith("!")
            k = k.rstrip("!")
            if not space or not re.fullmatch(r"[0-9a-f]{10}", k) or not text:
                raise ValueError("%s:%d: expected <key> <text>" % (path, line_no))
            if k in texts:
                raise ValueError("%s:%d: key %s repeated" % (path, line_no, k))
            texts[k] = (text, line_no, own)
    return texts


HEADING = re.compile(r"<h1(?:\s[^>]*)?>(.*?)</h1>", re.S)
WHOLE_MESSAGE = re.compile(r"^\{\{(\d+)\}\}$")
CJK = re.compile(r"[\u3400-\u9fff]")


def messages(folder, code):
    """Message number -> text of a language file ({{n}} names message n, the file's id n + 1)."""
    path = os.path.join(folder, code + ".jsn")
    with open(path, encoding="utf-8") as f:
        return {entry["id"] - 1: entry["text"] for entry in json.load(f)}


def screen_titles(english_pages, english):
    """Message numbers of the screens' titles: the pages' headings."""
    by_text = {}
    for n, text in english.items():
        by_text.setdefault(text, []).append(n)
    titles = set()
    for text in english_pages.values():
        for m in HEADING.finditer(text):
            heading = TAG.sub("", m.group(1)).strip()
            whole = WHOLE_MESSAGE.match(heading)
            if whole:
                titles.add(int(whole.group(1)))
            else:
                titles.update(by_text.get(heading.split(":")[0].strip(), []))
    return {n for n in titles if n in english and LETTER.search(english[n])}


def page_terms(page, english):
    """Message numbers of what a page quotes (its screen's rows, headings and keys) that are
    names: where its text names one in running words, it uses the screen's."""
    quoted = {int(n) for n in re.findall(r"\{\{(\d+)\}\}", page)}
    return {n for n in quoted if n in english and re.fullmatch(r"[A-Za-z]+( [A-Za-z]+)+|[A-Za-z]{4,}", english[n])}


WORD = re.compile(r"[^\W\d_]+")
# A word of the screens begins at least this many of their texts.
SCREEN_WORD_TEXTS = 3


def tokens(text):
    return [w.lower() for w in WORD.findall(text)]


def screen_words(english, language):
    """English word -> the language's word, for every word of the screens: one that begins at
    least SCREEN_WORD_TEXTS texts, whose texts in the language all share exactly one word."""
    containing = {}
    beginning = {}
    for n, text in english.items():
        words = tokens(text)
        for w in set(words):
            containing.setdefault(w, set()).add(n)
        if words:
            beginning.setdefault(words[0], set()).add(n)
    out = {}
    for w, begun in beginning.items():
        if len(w) < 4 or len(begun) < SCREEN_WORD_TEXTS:
            continue
        common = None
        for n in containing[w]:
            own = {t for t in tokens(language.get(n, english[n])) if len(t) >= 3}
            common = own if common is None else common & own
        if common and len(common) == 1:
            out[w] = common.pop()
    return out


def check_screen_word_use(where, english_segment, text, page_words, words):
    """Words of the screens that the page's quoted texts hold and the English segment writes:
    the translation writes the language's word, its stem at least, alone or in a compound."""
    problems = []
    have = tokens(words_of(text))
    for w in sorted(set(tokens(words_of(english_segment))) & page_words):
        own = words.get(w)
        if not own:
            continue
        stem = own[:max(3, len(own) - 2)]
        if not any(stem in h or abbreviates(own, h) for h in have):
            problems.append("%s: \"%s\" is \"%s\" on the screens" % (where, w, own))
    return problems


def quoted_words(page, english):
    """The words of the texts a page quotes (its heading included)."""
    out = set()
    for n in re.findall(r"\{\{(\d+)\}\}", page):
        out.update(tokens(english.get(int(n), "")))
    return out


# The model types and the functions' default names: names a page writes in running words.
MODEL_NAMES = [80, 81, 82, 107, 108, 109, 110, 111, 112, 113, 122, 296, 297, 298, 341, 449, 668, 669, 670, 671]
QUOTED_NAME = re.compile(r'(?:"|&quot;)([^"&{}<>]+)(?:"|&quot;)')


def model_terms(page, english):
    """Message numbers of the model names that a page quotes or heads with."""
    quoted = {int(n) for n in re.findall(r"\{\{(\d+)\}\}", page)}
    heading = HEADING.search(page)
    head = words_of(heading.group(1)) if heading else ""
    return {n for n in MODEL_NAMES if n in english
            and (n in quoted or re.search(r"(?<!\w)" + re.escape(english[n]) + r"(?!\w)", head))}


def quoted_names(segment, english):
    """Message numbers whose English text the segment quotes literally."""
    out = set()
    for name in QUOTED_NAME.findall(segment):
        out.update(n for n, text in english.items() if text == name and LETTER.search(text))
    return out


def words_of(text):
    return ENTITY.sub(" ", TAG.sub(" ", PLACEHOLDER.sub(" ", text)))


def names_title(title, text):
    """Whether text names title: every word of it, or its stem, begins a word of text."""
    if CJK.search(title):
        return title.replace(" ", "") in text.replace(" ", "")
    have = re.findall(r"\w+", text.lower())
    for word in re.findall(r"\w+", title.lower()):
        stem = word[:max(3, len(word) - 2)]
        if not any(w.startswith(stem) or abbreviates(word, w) for w in have):
            return False
    return True


def abbreviates(short, word):
    """Whether short is word cut short the way a narrow screen writes it ("Cdes" for
    "commandes"): its first letter, then its other letters in order."""
    if len(short) >= len(word) or short[0] != word[0]:
        return False
    rest = iter(word[1:])
    return all(letter in rest for letter in short[1:])


def check_names(where, english_segment, text, names, english, language):
    """Names (message numbers) the English segment writes in running words: the translation
    names each by one of the language's texts of the messages with the same English text."""
    problems = []
    english_words = words_of(english_segment)
    seen = set()
    for n in sorted(names):
        title = english[n]
        if title in seen or not re.search(r"(?<!\w)" + re.escape(title) + r"(?!\w)", english_words, re.I):
            continue
        seen.add(title)
        owns = {language.get(m, title) for m, other in english.items() if other == title}
        if title not in owns and not any(names_title(own, words_of(text)) for own in owns):
            problems.append("%s: \"%s\" is \"%s\" on its screen" % (where, title, "\" or \"".join(sorted(owns))))
    return problems


LINK_BEFORE = re.compile(r'<a href="([^"#:]+\.htm)">$')


def page_heading(page, english, language, table):
    """A page's heading in English and in the language (from its table), or None each."""
    heading = HEADING.search(page or "")
    if not heading:
        return None, None
    inner = heading.group(1).strip()
    whole = WHOLE_MESSAGE.match(inner)
    if whole:
        n = int(whole.group(1))
        return english.get(n), language.get(n, english.get(n))
    if PLACEHOLDER.search(inner):
        return None, None
    translated = table.get(key(inner))
    return inner, translated[0] if translated else None


def check_link(where, english_link, text, english_heading, heading):
    """A link whose English words name the page it opens names it in the language's words."""
    if not english_heading or not heading or not names_title(english_link, english_heading):
        return []
    if names_title(words_of(text), words_of(heading)):
        return []
    return ["%s: the link \"%s\" opens \"%s\"" % (where, text, heading)]


LINK = re.compile(r'<a href="([^"#:]+\.htm)">(.*?)</a>', re.S)


def check_message_links(where, name, page, pages, english, language, table):
    """The links of an English page that a message names, or that open a page headed by one
    screen title: the title is the link, and a message link names the heading it opens."""
    problems = []
    for m in LINK.finditer(page):
        target = os.path.normpath(os.path.join(os.path.dirname(name), m.group(1)))
        heading = HEADING.search(pages.get(target) or "")
        if not heading:
            continue
        head = heading.group(1).strip()
        inner = m.group(2).strip()
        link_message = WHOLE_MESSAGE.match(inner)
        if WHOLE_MESSAGE.match(head):
            if inner != head and language is None:
                problems.append("%s: the link \"%s\" opens \"%s\": write it as the title" % (where, inner, head))
            continue
        if not link_message:
            continue
        n = int(link_message.group(1))
        if language is None:
            own, own_heading = english.get(n, ""), head
        else:
            translated = table.get(key(head))
            if not translated:
                continue
            own, own_heading = language.get(n, english.get(n, "")), translated[0]
        if not names_title(words_of(own), words_of(own_heading)):
            problems.append("%s: the link \"%s\" opens \"%s\"" % (where, own, own_heading))
    return problems


def check_screen_words(where, english_segment, text, titles, english, language):
    problems = []
    english_words = words_of(english_segment)
    for n in sorted(titles):
        title = english[n]
        one_word = re.fullmatch(r"\w+", title) is not None
        pattern = r"(?<!\w)" + re.escape(title) + r"(?!\w)"
        if not re.search(pattern, english_words, 0 if one_word else re.I):
            continue
        own = language.get(n, title)
        if own != title and not names_title(own, words_of(text)):
            problems.append("%s: the screen \"%s\" is \"%s\" on its screen" % (where, title, own))
    return problems


def check_segment(where, english, text):
    problems = []
    if sorted(PLACEHOLDER.findall(english)) != sorted(PLACEHOLDER.findall(text)):
        problems.append("%s: placeholders differ from English %r" % (where, english))
    if sorted(TAG.findall(english)) != sorted(TAG.findall(text)):
        problems.append("%s: tags differ from English %r" % (where, english))
    return problems


def main(argv):
    check = "--check" in argv
    catalogue = "--catalogue" in argv
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 1:
        sys.exit(__doc__)
    folder = args[0]
    root, names = pages(folder)
    english = {}
    for name in names:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            english[name] = f.read()
    if catalogue:
        seen = set()
        for name in names:
            if not name.endswith(".htm"):
                continue
            print("# " + name)
            for _, _, s in segments(english[name]):
                if key(s) not in seen:
                    seen.add(key(s))
                    print("%s %s" % (key(s), s))
        return 0
    problems = []
    files = {}
    english_messages = messages(folder, "en")
    html = {n: t for n, t in english.items() if n.endswith(".htm")}
    titles = screen_titles(html, english_messages)
    for name, text in sorted(html.items()):
        problems += check_message_links(os.path.join(root, name), name, text, html, english_messages, None, {})
    for code in LANGUAGES:
        language = messages(folder, code)
        words = screen_words(english_messages, language)
        table_path = os.path.join(folder, "helptext", code + ".txt")
        try:
            table = read_table(table_path) if os.path.exists(table_path) else {}
        except (OSError, ValueError) as e:
            problems.append(str(e))
            continue
        missing = []
        used = {key(s) for name in names if name.endswith(".htm") for _, _, s in segments(english[name])}
        for name in names:
            text = english[name]
            if not name.endswith(".htm"):
                files[os.path.join(code, name)] = text
                continue
            out = []
            last = 0
            complete = True
            page_words = quoted_words(text, english_messages)
            if table:
                problems += check_message_links("%s: %s" % (table_path, name), name, text, html, english_messages,
                                                language, table)
            for start, end, s in segments(text):
                k = key(s)
                if k not in table:
                    complete = False
                    missing.append("%s: %s has no translation of %s %r" % (table_path, name, k, s))
                    break
                translation, line_no, own = table[k]
                if not own:
                    where_ = "%s:%d" % (table_path, line_no)
                    problems += check_segment(where_, s, translation)
                    terms = titles | page_terms(text, english_messages)
                    problems += check_screen_words(where_, s, translation, terms, english_messages, language)
                    named = model_terms(text, english_messages) | quoted_names(s, english_messages)
                    problems += check_names(where_, s, translation, named, english_messages, language)
                    problems += check_screen_word_use(where_, s, translation, page_words, words)
                    link = LINK_BEFORE.search(text, 0, start)
                    if link:
                        target = os.path.normpath(os.path.join(os.path.dirname(name), link.group(1)))
                        english_heading, heading = page_heading(english.get(target), english_messages, language, table)
                        problems += check_link(where_, s, translation, english_heading, heading)
                out.append(text[last:start])
                out.append(translation)
                last = end
            if complete:
                out.append(text[last:])
                files[os.path.join(code, name)] = NUMBER_UNIT.sub("&nbsp;", requote("".join(out), code))
        if check:
            problems += missing
        for k, (_, line_no, _) in table.items():
            if k not in used:
                problems.append("%s:%d: key %s is no segment of the English pages" % (table_path, line_no, k))
    help_folder = os.path.join(folder, "help")
    if not problems:
        expected = set(files)
        for code in LANGUAGES:
            for d, _, fs in os.walk(os.path.join(help_folder, code)):
                for f in fs:
                    rel = os.path.relpath(os.path.join(d, f), help_folder)
                    if rel not in expected:
                        if check:
                            problems.append("%s is no page of the English pages" % rel)
                        else:
                            os.remove(os.path.join(help_folder, rel))
        for rel, content in sorted(files.items()):
            path = os.path.join(help_folder, rel)
            problems += write_or_check(path, content, check, "%s %s" % (sys.argv[0], folder))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
