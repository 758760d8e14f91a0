#include "viewers/HtmlPageScan.h"

#include <cctype>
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
// Opening one forgets the formatting elements to be reopened; closing it brings them back.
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

// Formatting elements closed by something else, by tag: the parser reopens them in the following
// content, where they stay open until their own end tag.
struct Reopened
{
    int count[kFormattingCount] = {};

    int total() const
    {
        int n = 0;
        for (int c : count)
            n += c;
        return n;
    }
};

struct Open
{
    char name[kNameLength];
    bool foreign;
    Reopened atMarker;
};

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
            p = lt + 1;
            if (p >= end)
                break;
            if (end - p >= 3 && std::memcmp(p, "!--", 3) == 0) {
                skipPast("-->");
            } else if (*p == '!' || *p == '?' || (*p == '/' && (p + 1 >= end || !std::isalpha(static_cast<unsigned char>(p[1]))))) {
                // A bogus comment, up to the next '>'.
                skipPast(">");
            } else if (*p == '/' && p + 1 < end && std::isalpha(static_cast<unsigned char>(p[1]))) {
                ++p;
                char name[kNameLength];
                readName(name);
                skipPast(">");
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

    // Lower-cased, cut to the buffer; the rest of a longer name is skipped.
    void readName(char* name)
    {
        size_t n = 0;
        for (; p < end && !std::isspace(static_cast<unsigned char>(*p)) && *p != '/' && *p != '>'; ++p)
            if (n + 1 < kNameLength)
                name[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        name[n] = '\0';
    }

    // Moves past the tag's '>'; selfClosing tells whether it ends with "/>".
    void skipAttributes(bool* selfClosing)
    {
        char last = '\0';
        while (p < end && *p != '>') {
            const char c = *p++;
            last = c;
            if (c == '"' || c == '\'') {
                const char* close = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)));
                p = close ? close + 1 : end;
            }
        }
        *selfClosing = last == '/';
        if (p < end)
            ++p;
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
            if (i == n) {
                p += 2 + n;
                skipPast(">");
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
        return static_cast<int>(stack.size()) + 2 + reopened.total() <= limits.depth && tables <= limits.tables;
    }

    // Closes the elements from index up; index itself is closed by its own end tag when named.
    bool popTo(size_t index, const char* closedByName)
    {
        while (stack.size() > index) {
            const Open& top = stack.back();
            if (isOneOf(top.name, kMarkers)) {
                reopened = top.atMarker;
            } else if (!(closedByName && stack.size() == index + 1)) {
                const int f = formattingIndex(top.name);
                if (f >= 0)
                    ++reopened.count[f];
            }
            if (!top.foreign && std::strcmp(top.name, "table") == 0)
                --tables;
            stack.pop_back();
        }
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
        const bool foreign = inForeign() || isForeign(name);
        if (!foreign && (isOneOf(name, kVoid) || isOneOf(name, kSingle)))
            return true;
        if (!foreign && isOneOf(name, kRawText)) {
            skipRawText(name);
            return true;
        }
        if (foreign)
            return push(name, true);
        // A select inside a select closes it.
        if (std::strcmp(name, "select") == 0) {
            for (size_t i = stack.size(); i-- > 0;)
                if (std::strcmp(stack[i].name, "select") == 0)
                    return popTo(i, nullptr);
        }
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
            // Outside a table the parser drops them.
            if (tables == 0)
                return true;
            long lowest = -1;
            for (size_t i = stack.size(); i-- > 0;) {
                const int openRank = tableRank(stack[i].name);
                if (std::strcmp(stack[i].name, "table") == 0 || (openRank > 0 && openRank < rank))
                    break;
                if (openRank >= rank)
                    lowest = static_cast<long>(i);
            }
            if (lowest >= 0 && !popTo(static_cast<size_t>(lowest), nullptr))
                return false;
        }
        if (std::strcmp(name, "option") == 0 || std::strcmp(name, "optgroup") == 0) {
            if (!stack.empty() && std::strcmp(stack.back().name, "option") == 0 && !popTo(stack.size() - 1, nullptr))
                return false;
            if (std::strcmp(name, "optgroup") == 0 && !stack.empty()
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
        open.atMarker = reopened;
        stack.push_back(open);
        if (!foreign && std::strcmp(name, "table") == 0)
            ++tables;
        return withinDepth();
    }

    bool endTag(const char* name)
    {
        if (isOneOf(name, kSingle))
            return true;
        if (std::strcmp(name, "br") == 0)
            return counted();
        // What a form holds stays open.
        if (std::strcmp(name, "form") == 0)
            return true;
        const int f = formattingIndex(name);
        if (f >= 0) {
            const long at = find(name, nullptr);
            if (at < 0) {
                // Closes one that was reopened.
                if (reopened.count[f] > 0)
                    --reopened.count[f];
                return true;
            }
            // Formatting closed out of order: the parser's rearranging is not followed, it stays counted.
            if (static_cast<size_t>(at) + 1 != stack.size())
                return true;
            return popTo(static_cast<size_t>(at), name);
        }
        if (!isOneOf(name, kSpecial) && !isForeign(name)) {
            // Any other element closes only up to the first special one.
            for (size_t i = stack.size(); i-- > 0;) {
                if (std::strcmp(stack[i].name, name) == 0)
                    return popTo(i, name);
                if (isOneOf(stack[i].name, kSpecial))
                    return true;
            }
            return true;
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
    int elements = 0;
    int tables = 0;
};

} // namespace

int scanHtmlPage(const char* text, size_t size, const HtmlPageLimits& limits)
{
    if (!text)
        return 6;
    Scan scan(text, size, limits);
    return scan.run() ? 0 : 6;
}
