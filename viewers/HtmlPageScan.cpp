#include "viewers/HtmlPageScan.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kNameLength = 16;

bool isOneOf(const char* name, const char* const* names)
{
    for (; *names; ++names)
        if (std::strcmp(name, *names) == 0)
            return true;
    return false;
}

const char* const kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta",
                             "param", "source", "track", "wbr", "basefont", "bgsound", "frame", "isindex",
                             "image", "menuitem", nullptr};
// Elements the parser keeps once whatever the page says.
const char* const kSingle[] = {"html", "head", "body", nullptr};
// Text up to their end tag is not markup.
const char* const kRawText[] = {"script", "style", "title", "textarea", "xmp", "iframe", "noembed",
                                "noframes", "plaintext", nullptr};
// Elements the parser reopens when they were closed by another element's end.
const char* const kFormatting[] = {"a", "b", "big", "code", "em", "font", "i", "nobr",
                                   "s", "small", "strike", "strong", "tt", "u", nullptr};
constexpr int kFormattingCount = 14;
// An end tag does not close an element beyond these.
const char* const kScope[] = {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
                              nullptr};
// Closing one brings back the formatting elements to be reopened as they were when it was opened.
const char* const kMarkers[] = {"applet", "caption", "td", "th", "marquee", "object", "template", nullptr};
// Starting one of these closes an open paragraph.
const char* const kClosesParagraph[] = {
    "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
    "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
    "hgroup", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "ul", "listing", "li", "dd",
    "dt", nullptr};
// Elements an unknown element's end tag does not close past.
const char* const kSpecial[] = {
    "address", "applet", "article", "aside", "blockquote", "button", "caption", "center", "colgroup", "dd",
    "details", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "frameset",
    "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "iframe", "li", "listing", "main", "marquee",
    "menu", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "plaintext", "pre", "search",
    "section", "select", "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead",
    "tr", "ul", "xmp", nullptr};

// Elements the parser looks for, by tag alone, to tell where in the page it is.
const char* const kModeNames[] = {"select", "td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup",
                                  "table", "template", "head", "body", "frameset", "html", nullptr};

bool isForeign(const char* name)
{
    return std::strcmp(name, "svg") == 0 || std::strcmp(name, "math") == 0;
}

// Inside SVG or MathML these hold HTML again.
const char* const kIntegrationPoints[] = {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext",
                                          "annotation-xml", nullptr};
// Inside SVG or MathML these start HTML again, closing the foreign elements.
const char* const kBreakout[] = {
    "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed", "h1",
    "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol",
    "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul",
    "var", nullptr};

bool isUnknown(const char* name)
{
    return gumbo_tag_enum(name) == GUMBO_TAG_UNKNOWN;
}

bool isHeading(const char* name)
{
    return name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0';
}

int formattingIndex(const char* name)
{
    for (int i = 0; i < kFormattingCount; ++i)
        if (std::strcmp(name, kFormatting[i]) == 0)
            return i;
    return -1;
}

// 1 table sections, 2 rows, 3 cells, 0 anything else.
int tableRank(const char* name)
{
    static const char* const sections[] = {"caption", "colgroup", "tbody", "thead", "tfoot", nullptr};
    if (isOneOf(name, sections))
        return 1;
    if (std::strcmp(name, "tr") == 0)
        return 2;
    if (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0)
        return 3;
    return 0;
}

// The parser keeps at most this many formatting elements of one tag and the same attributes to be
// reopened: a newer one pushes the oldest out. One it has already reopened stays open all the same.
constexpr int kSameReopened = 3;
constexpr size_t kNotReopened = static_cast<size_t>(-1);

// Start tags before which the parser does not reopen formatting elements; text and every other
// start tag may make it reopen them where the open stack stands.
const char* const kNoReopening[] = {
    "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
    "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
    "hgroup", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "ul", "listing", "li", "dd",
    "dt", "table", "hr", "html", "head", "body", nullptr};

// Formatting elements closed by something else: the parser reopens them in the following content,
// where they stay open until their own end tag. Each is kept with the stack size it may be reopened
// at; after a push its end tag may instead meet an element opened above it (the parser then keeps
// the depth), so only one no deeper than the open stack is taken as closed. Each also keeps the
// lowest stack size at which it may have been reopened since, until a pop below that closes it
// again.
struct Reopened
{
    struct Entry
    {
        int formatting;
        // The element's attributes, hashed.
        uint64_t attributes;
        size_t at;
        size_t reopenedAt;
    };
    std::vector<Entry> entries;

    int total() const { return static_cast<int>(entries.size()); }

    // An entry pushed out that may have been reopened stays open: its stack size goes to stillOpen.
    void add(const Entry& entry, std::vector<size_t>* stillOpen)
    {
        int same = 0;
        size_t oldest = entries.size();
        for (size_t i = entries.size(); i-- > 0;) {
            if (entries[i].formatting == entry.formatting && entries[i].attributes == entry.attributes) {
                ++same;
                oldest = i;
            }
        }
        if (same >= kSameReopened) {
            if (entries[oldest].reopenedAt != kNotReopened)
                stillOpen->push_back(entries[oldest].reopenedAt);
            entries.erase(entries.begin() + static_cast<long>(oldest));
        }
        entries.push_back(entry);
    }
};

struct Open
{
    char name[kNameLength];
    bool foreign;
    uint64_t attributes;
};

// FNV-1a over a piece of text, continuing from hash.
uint64_t hashText(uint64_t hash, const char* text, size_t n, bool lowerCase)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        hash = (hash ^ (lowerCase ? static_cast<unsigned char>(std::tolower(c)) : c)) * 1099511628211ull;
    }
    return hash;
}

class Scan
{
public:
    Scan(const char* text, size_t size, const HtmlPageLimits& limits) : p(text), end(text + size), limits(limits)
    {
        stack.reserve(static_cast<size_t>(limits.depth > 0 ? limits.depth : 0) + 1);
    }

    bool run()
    {
        while (p < end) {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
            if (!lt)
                break;
            if (lt > p)
                mayReopen();
            p = lt + 1;
            if (p >= end)
                break;
            if (end - p >= 3 && std::memcmp(p, "!--", 3) == 0) {
                skipComment();
            } else if (*p == '!' || *p == '?' || (*p == '/' && (p + 1 >= end || !std::isalpha(static_cast<unsigned char>(p[1]))))) {
                // A bogus comment, up to the next '>'.
                skipPast(">");
            } else if (*p == '/' && p + 1 < end && std::isalpha(static_cast<unsigned char>(p[1]))) {
                ++p;
                char name[kNameLength];
                readName(name);
                // An end tag's attributes are read (and dropped) as a start tag's are.
                bool selfClosing = false;
                skipAttributes(&selfClosing);
                if (!endTag(name))
                    return false;
            } else if (std::isalpha(static_cast<unsigned char>(*p))) {
                char name[kNameLength];
                readName(name);
                bool selfClosing = false;
                skipAttributes(&selfClosing);
                // Inside SVG and MathML "/>" closes the element.
                if (selfClosing && inForeign()) {
                    if (!counted())
                        return false;
                } else if (!startTag(name))
                    return false;
            }
        }
        return true;
    }

private:
    // From "!--": "<!-->" and "<!--->" are empty comments, and "--!>" ends one as "-->" does.
    void skipComment()
    {
        p += 3;
        if (p < end && *p == '>') {
            ++p;
            return;
        }
        if (end - p >= 2 && p[0] == '-' && p[1] == '>') {
            p += 2;
            return;
        }
        for (; p < end; ++p) {
            if (end - p >= 3 && std::memcmp(p, "-->", 3) == 0) {
                p += 3;
                return;
            }
            if (end - p >= 4 && std::memcmp(p, "--!>", 4) == 0) {
                p += 4;
                return;
            }
        }
    }

    void skipPast(const char* mark)
    {
        const size_t n = std::strlen(mark);
        for (; p < end; ++p) {
            if (static_cast<size_t>(end - p) >= n && std::memcmp(p, mark, n) == 0) {
                p += n;
                return;
            }
        }
    }

    // The tokenizer's white space: tab, line feed, form feed, carriage return and space.
    static bool isSpace(char c)
    {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    }

    // Lower-cased, cut to the buffer; the rest of a longer name is skipped. A NUL byte stands for a
    // replacement character in the parser's name, so it does not end the name here either.
    void readName(char* name)
    {
        size_t n = 0;
        for (; p < end && !isSpace(*p) && *p != '/' && *p != '>'; ++p)
            if (n + 1 < kNameLength)
                name[n++] = *p == '\0' ? '?' : static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        name[n] = '\0';
    }

    // Moves past the tag's '>' as the tokenizer reads attributes (a quote starts a value only after
    // '='); selfClosing tells whether the tag ends with "/>". tagAttributes gets a hash of the
    // attributes that does not depend on their order (the same attributes written apart, by
    // entities or repeated names, may hash apart: such elements are counted apart, never fewer).
    void skipAttributes(bool* selfClosing)
    {
        *selfClosing = false;
        tagAttributes = 0;
        while (p < end) {
            if (*p == '>') {
                ++p;
                return;
            }
            if (*p == '/') {
                ++p;
                if (p < end && *p == '>') {
                    *selfClosing = true;
                    ++p;
                    return;
                }
                continue;
            }
            if (isSpace(*p)) {
                ++p;
                continue;
            }
            // A name (its first character may be '='), then an optional value.
            const char* name = p;
            for (++p; p < end && !isSpace(*p) && *p != '/' && *p != '>' && *p != '='; ++p) {
            }
            uint64_t hash = hashText(1469598103934665603ull, name, static_cast<size_t>(p - name), true);
            while (p < end && isSpace(*p))
                ++p;
            if (p < end && *p == '=') {
                ++p;
                while (p < end && isSpace(*p))
                    ++p;
                const char* value = p;
                size_t length = 0;
                if (p < end && (*p == '"' || *p == '\'')) {
                    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
                    value = p + 1;
                    length = static_cast<size_t>((close ? close : end) - value);
                    p = close ? close + 1 : end;
                } else {
                    while (p < end && !isSpace(*p) && *p != '>')
                        ++p;
                    length = static_cast<size_t>(p - value);
                }
                hash = hashText(hashText(hash, "=", 1, false), value, length, false);
            }
            // Mixed before adding, so that no two attributes cancel out.
            hash ^= hash >> 29;
            hash *= 0xbf58476d1ce4e5b9ull;
            hash ^= hash >> 32;
            tagAttributes += hash;
        }
    }

    // Past the end tag of a raw-text element, or to the end of the page.
    void skipRawText(const char* name)
    {
        const size_t n = std::strlen(name);
        if (std::strcmp(name, "plaintext") == 0) {
            p = end;
            return;
        }
        for (; p < end; ++p) {
            if (*p != '<' || end - p < static_cast<long>(n + 2) || p[1] != '/')
                continue;
            size_t i = 0;
            while (i < n && std::tolower(static_cast<unsigned char>(p[2 + i])) == name[i])
                ++i;
            // Only the name itself, ended as a tag name ends, closes the text.
            const char* after = p + 2 + n;
            if (i == n && (after == end || isSpace(*after) || *after == '/' || *after == '>')) {
                p = after;
                bool selfClosing = false;
                skipAttributes(&selfClosing);
                return;
            }
        }
    }

    bool counted()
    {
        return ++elements <= limits.elements;
    }

    bool withinDepth() const
    {
        // html and body come first.
        return static_cast<int>(stack.size() + pushedOut.size()) + 2 + reopened.total() <= limits.depth
               && tables <= limits.tables;
    }

    // Text or a start tag: the parser may reopen every formatting element not open now, here.
    void mayReopen()
    {
        for (Reopened::Entry& entry : reopened.entries)
            if (entry.reopenedAt == kNotReopened)
                entry.reopenedAt = stack.size();
    }

    // Closes the elements from index up; index itself is closed by its own end tag when named.
    bool popTo(size_t index, const char* closedByName)
    {
        while (stack.size() > index) {
            const Open& top = stack.back();
            if (!top.foreign && isOneOf(top.name, kMarkers)) {
                if (!atMarkers.empty()) {
                    reopened = std::move(atMarkers.back());
                    atMarkers.pop_back();
                }
            } else if (!(closedByName && stack.size() == index + 1)) {
                const int f = formattingIndex(top.name);
                if (f >= 0)
                    reopened.add({f, top.attributes, index, kNotReopened}, &pushedOut);
            }
            if (!top.foreign && std::strcmp(top.name, "table") == 0)
                --tables;
            stack.pop_back();
        }
        // What was reopened above the stack's new top is closed again.
        for (Reopened::Entry& entry : reopened.entries) {
            entry.at = std::min(entry.at, stack.size());
            if (entry.reopenedAt != kNotReopened && entry.reopenedAt > index)
                entry.reopenedAt = kNotReopened;
        }
        pushedOut.erase(std::remove_if(pushedOut.begin(), pushedOut.end(), [index](size_t at) { return at > index; }),
                        pushedOut.end());
        // Each reopened element may be built again in what follows.
        elements += reopened.total();
        return elements <= limits.elements && withinDepth();
    }

    // The open element name up to the scope's edge; -1 when there is none.
    long find(const char* name, const char* const* stops) const
    {
        for (size_t i = stack.size(); i-- > 0;) {
            if (std::strcmp(stack[i].name, name) == 0)
                return static_cast<long>(i);
            if (isOneOf(stack[i].name, kScope) || (stops && isOneOf(stack[i].name, stops)))
                return -1;
        }
        return -1;
    }

    bool closeParagraph()
    {
        static const char* const button[] = {"button", nullptr};
        const long at = find("p", button);
        return at < 0 || popTo(static_cast<size_t>(at), nullptr);
    }

    // The nearest open HTML element below index named one of names; -1 when there is none.
    long nearest(const char* const* names, size_t below) const
    {
        for (size_t i = below; i-- > 0;)
            if (!stack[i].foreign && isOneOf(stack[i].name, names))
                return static_cast<long>(i);
        return -1;
    }

    long nearest(const char* const* names) const
    {
        return nearest(names, stack.size());
    }

    bool isNamed(long index, const char* name) const
    {
        return index >= 0 && std::strcmp(stack[static_cast<size_t>(index)].name, name) == 0;
    }

    // The innermost open select, outside templates (what one holds is parsed apart from what is
    // around it): inside one the parser builds only options and ignores most tags.
    long openSelect() const
    {
        static const char* const names[] = {"select", "template", nullptr};
        const long at = nearest(names);
        return isNamed(at, "select") ? at : -1;
    }

    // Whether the element at index was opened in a table, a part of one or a cell (in a template
    // too), rather than in a template's other content.
    bool inTable(size_t index) const
    {
        static const char* const names[] = {"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr",
                                            "td", "th", "template", nullptr};
        const long at = nearest(names, index);
        return at >= 0 && !isNamed(at, "template");
    }

    // Whether the parser is among a table's rows rather than in a cell: what it meets there goes
    // before the table, but the elements it opens stay in the table's part of the stack.
    bool inTableMode() const
    {
        static const char* const rows[] = {"table", "tbody", "thead", "tfoot", "tr", nullptr};
        // In a template the table parts seen may not have been opened.
        static const char* const both[] = {"td", "th", "caption", "template", "table", "tbody", "thead",
                                           "tfoot", "tr", nullptr};
        if (!isNamed(tableContext(), "table"))
            return false;
        const long at = nearest(both);
        return at >= 0 && isOneOf(stack[static_cast<size_t>(at)].name, rows);
    }

    // The open table or template nearer the top; -1 when neither is open.
    long tableContext() const
    {
        static const char* const names[] = {"table", "template", nullptr};
        return nearest(names);
    }

    static bool isTablePart(const char* name)
    {
        return tableRank(name) > 0 || std::strcmp(name, "table") == 0;
    }

    // Content goes into an SVG or MathML element.
    bool inForeign() const
    {
        return !stack.empty() && stack.back().foreign && !isOneOf(stack.back().name, kIntegrationPoints);
    }

    bool startTag(const char* name)
    {
        if (!counted())
            return false;
        if (inForeign() && isOneOf(name, kBreakout)) {
            size_t at = stack.size();
            while (at > 0 && stack[at - 1].foreign && !isOneOf(stack[at - 1].name, kIntegrationPoints))
                --at;
            if (!popTo(at, nullptr))
                return false;
        }
        // In a select the parser builds options, groups, scripts and templates only: a select closes
        // it, and so do a field and, in a table, a table part before they start; the rest is ignored.
        if (!inForeign()) {
            if (const long select = openSelect(); select >= 0) {
                static const char* const fields[] = {"input", "keygen", "textarea", nullptr};
                static const char* const kept[] = {"option", "optgroup", "script", "template", nullptr};
                if (std::strcmp(name, "select") == 0)
                    return popTo(static_cast<size_t>(select), nullptr);
                if (isOneOf(name, fields) || (isTablePart(name) && inTable(static_cast<size_t>(select)))) {
                    if (!popTo(static_cast<size_t>(select), nullptr))
                        return false;
                } else if (!isOneOf(name, kept)) {
                    return true;
                }
            }
        }
        const bool foreign = inForeign() || isForeign(name);
        if (!foreign && (isOneOf(name, kVoid) || isOneOf(name, kSingle))) {
            if (!isOneOf(name, kNoReopening))
                mayReopen();
            return true;
        }
        if (!foreign && isOneOf(name, kRawText)) {
            mayReopen();
            skipRawText(name);
            return true;
        }
        // The parser takes an SVG or MathML element named like a table part or a select for the
        // HTML one when it works out where it is, and then stops on an assertion of its own (a page
        // of 39 bytes ends the process): such a page is refused. No SVG or MathML element has these
        // names.
        if (foreign && isOneOf(name, kModeNames))
            return false;
        if (foreign)
            return push(name, true);
        // A form started in a table (outside its cells) is left empty and closes nothing.
        if (std::strcmp(name, "form") == 0 && inTableMode())
            return true;
        if (isOneOf(name, kClosesParagraph) && !closeParagraph())
            return false;
        if (std::strcmp(name, "li") == 0 || std::strcmp(name, "dd") == 0 || std::strcmp(name, "dt") == 0) {
            const bool item = name[0] == 'l';
            for (size_t i = stack.size(); i-- > 0;) {
                const char* open = stack[i].name;
                if (item ? std::strcmp(open, "li") == 0 : (std::strcmp(open, "dd") == 0 || std::strcmp(open, "dt") == 0)) {
                    if (!popTo(i, nullptr))
                        return false;
                    break;
                }
                // An item's start looks for an open item up to a special element.
                if (isOneOf(open, kSpecial) && std::strcmp(open, "address") != 0 && std::strcmp(open, "div") != 0
                    && std::strcmp(open, "p") != 0)
                    break;
            }
        }
        if (const int rank = tableRank(name)) {
            // Outside a table the parser drops them; in a template they may start its content, so
            // they are only added.
            const long context = tableContext();
            if (context < 0)
                return true;
            if (isNamed(context, "template"))
                return push(name, false);
            long lowest = -1;
            for (size_t i = stack.size(); i-- > 0;) {
                const int openRank = tableRank(stack[i].name);
                if (std::strcmp(stack[i].name, "table") == 0 || std::strcmp(stack[i].name, "template") == 0
                    || (openRank > 0 && openRank < rank))
                    break;
                if (openRank >= rank)
                    lowest = static_cast<long>(i);
            }
            if (lowest >= 0 && !popTo(static_cast<size_t>(lowest), nullptr))
                return false;
        }
        // A table started in a table (not in one of its cells) closes that table first.
        if (std::strcmp(name, "table") == 0) {
            static const char* const cells[] = {"td", "th", "caption", "template", nullptr};
            for (size_t i = stack.size(); i-- > 0;) {
                if (stack[i].foreign || isOneOf(stack[i].name, cells))
                    break;
                if (std::strcmp(stack[i].name, "table") == 0) {
                    if (!popTo(i, nullptr))
                        return false;
                    break;
                }
            }
        }
        if (std::strcmp(name, "option") == 0 || std::strcmp(name, "optgroup") == 0) {
            if (!stack.empty() && std::strcmp(stack.back().name, "option") == 0 && !popTo(stack.size() - 1, nullptr))
                return false;
            // Only inside a select does a group close the one before it.
            if (std::strcmp(name, "optgroup") == 0 && !stack.empty() && openSelect() >= 0
                && std::strcmp(stack.back().name, "optgroup") == 0 && !popTo(stack.size() - 1, nullptr))
                return false;
        }
        return push(name, false);
    }

    bool push(const char* name, bool foreign)
    {
        Open open;
        std::strcpy(open.name, name);
        open.foreign = foreign;
        open.attributes = tagAttributes;
        if (foreign || !isOneOf(name, kNoReopening))
            mayReopen();
        if (!foreign && isOneOf(name, kMarkers))
            atMarkers.push_back(reopened);
        stack.push_back(open);
        if (!foreign && std::strcmp(name, "table") == 0)
            ++tables;
        return withinDepth();
    }

    bool endTag(const char* name)
    {
        if (isOneOf(name, kSingle))
            return true;
        if (std::strcmp(name, "br") == 0) {
            mayReopen();
            return counted();
        }
        // What a form holds stays open.
        if (std::strcmp(name, "form") == 0)
            return true;
        // Inside a select only its own end, an option's and a table part's open around it count: the
        // last closes the select first.
        if (const long select = openSelect(); select >= 0) {
            if (std::strcmp(name, "select") == 0)
                return popTo(static_cast<size_t>(select), name);
            if (isTablePart(name)) {
                if (find(name, nullptr) < 0)
                    return true;
                if (!popTo(static_cast<size_t>(select), nullptr))
                    return false;
            } else if (std::strcmp(name, "option") != 0 && std::strcmp(name, "optgroup") != 0) {
                return true;
            }
        }
        const int f = formattingIndex(name);
        if (f >= 0) {
            const long at = find(name, nullptr);
            if (at < 0) {
                // Closes one that was reopened, when nothing was opened above where it was.
                for (size_t i = reopened.entries.size(); i-- > 0;) {
                    if (reopened.entries[i].formatting == f && reopened.entries[i].at >= stack.size()) {
                        reopened.entries.erase(reopened.entries.begin() + static_cast<long>(i));
                        break;
                    }
                }
                return true;
            }
            // Formatting closed out of order: the parser's rearranging is not followed, it stays counted.
            if (static_cast<size_t>(at) + 1 != stack.size())
                return true;
            return popTo(static_cast<size_t>(at), name);
        }
        if (!isOneOf(name, kSpecial) && !isForeign(name)) {
            // Any other element closes only up to the first special one. The parser knows elements
            // by tag, and all it does not know share one: their end tags close the nearest of them.
            const bool unknown = isUnknown(name);
            for (size_t i = stack.size(); i-- > 0;) {
                const Open& open = stack[i];
                if (unknown ? !open.foreign && isUnknown(open.name) : std::strcmp(open.name, name) == 0)
                    return popTo(i, name);
                if (isOneOf(open.name, kSpecial))
                    return true;
            }
            return true;
        }
        // In a template a table part may not have been opened: its end is taken to close nothing.
        if (isTablePart(name) && isNamed(tableContext(), "template"))
            return true;
        // A template's end closes whatever it holds; a table or a part of one closes the cells and
        // whatever they hold, up to its table.
        static const char* const tableParts[] = {"table", "tbody", "thead", "tfoot", "tr", nullptr};
        if (std::strcmp(name, "template") == 0 || isOneOf(name, tableParts)) {
            const char* const names[] = {name, "table", "template", nullptr};
            const long at = std::strcmp(name, "template") == 0 ? nearest(names + 2) : nearest(names);
            return isNamed(at, name) ? popTo(static_cast<size_t>(at), name) : true;
        }
        static const char* const list[] = {"ol", "ul", nullptr};
        static const char* const button[] = {"button", nullptr};
        const char* const* stops = std::strcmp(name, "li") == 0 ? list : (std::strcmp(name, "p") == 0 ? button : nullptr);
        long at = -1;
        if (isHeading(name)) {
            for (size_t i = stack.size(); i-- > 0 && !isOneOf(stack[i].name, kScope);)
                if (isHeading(stack[i].name)) {
                    at = static_cast<long>(i);
                    break;
                }
        } else {
            at = find(name, stops);
        }
        if (at < 0)
            // A stray paragraph end makes an empty paragraph.
            return std::strcmp(name, "p") != 0 || counted();
        return popTo(static_cast<size_t>(at), name);
    }

    const char* p;
    const char* const end;
    const HtmlPageLimits& limits;
    std::vector<Open> stack;
    Reopened reopened;
    // Stack sizes of reopened formatting elements the parser no longer keeps to be reopened, open
    // until a pop below them.
    std::vector<size_t> pushedOut;
    // What was to be reopened when each open marker was opened; closing the marker brings it back.
    std::vector<Reopened> atMarkers;
    int elements = 0;
    int tables = 0;
    // The attributes of the tag read last.
    uint64_t tagAttributes = 0;
};

} // namespace

int scanHtmlPage(const char* text, size_t size, const HtmlPageLimits& limits)
{
    if (!text)
        return 6;
    Scan scan(text, size, limits);
    return scan.run() ? 0 : 6;
}
