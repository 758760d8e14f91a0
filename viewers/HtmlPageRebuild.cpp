/*
 * Turns HTML pages and style sheets into a restricted form by writing them anew from recognised
 * parts instead of editing the input. rebuildPageText scans, parses with Gumbo, measures the tree
 * and lets PageWriter write it, repeating until a round changes nothing. PageWriter first collects
 * the title, the style sheets and the body, then walks the body with the element and attribute
 * tables. Style text goes through rebuildSheet, rebuildSelector and rebuildDeclarationList, and
 * one Sheets object carries the limits across a page's style elements, linked sheets and imports.
 */
#include "viewers/HtmlPageRebuild.h"

#include "base/FileHelpers.h"
#include "viewers/HTMLViewer.h"
#include "viewers/HtmlPageScan.h"

#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- text helpers

bool isIdentChar(char c)
{
    // Plain ASCII ranges, independent of the locale; bytes from 0x80 up fail whether char is
    // signed or not.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string s)
{
    // Changes ASCII letters alone, so the bytes of UTF-8 sequences pass through intact.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim(const std::string& s)
{
    size_t a = 0;
    size_t b = s.size();
    while (a < b && isSpace(s[a]))
        ++a;
    while (b > a && isSpace(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// The list ends with a null pointer. The comparison is exact, so style words and attribute values
// are lowered before they are looked up.
bool inList(const std::string& word, const char* const* list)
{
    for (; *list; ++list)
        if (word == *list)
            return true;
    return false;
}

// Splits at sep where no quote, bracket or parenthesis is open.
std::vector<std::string> splitTop(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    char quote = 0;
    int nesting = 0;
    // Quotes and parentheses are tracked but stay in the part, so "a:url(x;y);b:c" splits at the
    // second semicolon and not at the first. An unclosed quote keeps the whole rest in one part.
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            // Brackets count as well as parentheses, so that a comma in an attribute test does not
            // split a selector list.
            ++nesting;
        } else if ((c == ')' || c == ']') && nesting > 0) {
            --nesting;
        } else if (c == sep && nesting == 0) {
            parts.push_back(part);
            part.clear();
            continue;
        }
        part += c;
    }
    // The last part is added even when empty: empty text gives one empty part, and callers have to
    // skip or reject such parts.
    parts.push_back(part);
    return parts;
}

// Digits of a decimal integer after optional blanks and sign; false for none.
bool parseInteger(const char* text, long long* value)
{
    // Expects text ending in a null character. What follows the digits is ignored, so "50%" and
    // "50px" both give 50.
    while (isSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // On failure *value is left as it was; span relies on this to keep its default of 1.
    if (*text < '0' || *text > '9')
        return false;
    long long v = 0;
    // Capped after every digit, so v * 10 cannot overflow however long the digits run; callers
    // clamp to far smaller ranges afterwards.
    for (; *text >= '0' && *text <= '9'; ++text)
        v = std::min(v * 10 + (*text - '0'), 1000000000000LL);
    *value = negative ? -v : v;
    return true;
}

// A path a page may name: no scheme, printable without quotes, brackets or backslashes.
bool plainPath(const std::string& ref, size_t maxLength)
{
    if (ref.empty() || ref.size() > maxLength)
        return false;
    for (char c : ref) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Everything up to and including the blank fails, while bytes from 0x80 up pass, so file
        // names in UTF-8 can be used.
        if (u < 0x21 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '(' || c == ')')
            return false;
    }
    for (char c : ref) {
        if (c == '/')
            break;
        if (c == ':')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- style sheets

enum ValueKind : unsigned {
    // Bits, combined in Property::kinds. Keywords are looked up separately and before any of these
    // kinds is tried.
    V_LENGTH = 1,     // number with px, pt, em, ex or %, or 0
    V_NONNEG = 2,     // lengths below 0 become 0
    V_NUMBER = 4,     // a plain number
    V_COLOR = 8,
    V_URL = 16,
};

// One permitted property: the kinds of value it takes, its permitted keywords and the number of
// tokens it may have. A single token that fits none of them drops the whole declaration.
struct Property
{
    const char* name;
    unsigned kinds;
    const char* const* keywords;
    int maxTokens;
    // Largest plain number.
    double numberMax = 1000;
};

const char* const kNone[] = {nullptr};
const char* const kAuto[] = {"auto", nullptr};
const char* const kMaxSize[] = {"none", nullptr};
const char* const kTransparent[] = {"transparent", nullptr};
const char* const kImageNone[] = {"none", nullptr};
const char* const kBackground[] = {"none", "transparent", "repeat", "no-repeat", "repeat-x", "repeat-y",
                                   "left", "right", "top", "bottom", "center", nullptr};
const char* const kRepeat[] = {"repeat", "no-repeat", "repeat-x", "repeat-y", nullptr};
// No "larger": nested, it would grow without end.
const char* const kFontSize[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large",
                                 "smaller", nullptr};
const char* const kFontWeight[] = {"normal", "bold", "bolder", "lighter", nullptr};
const char* const kFontStyle[] = {"normal", "italic", "oblique", nullptr};
const char* const kTextAlign[] = {"left", "right", "center", "justify", nullptr};
const char* const kDecoration[] = {"none", "underline", "overline", "line-through", nullptr};
const char* const kTransform[] = {"none", "uppercase", "lowercase", "capitalize", nullptr};
const char* const kWhiteSpace[] = {"normal", "nowrap", "pre", "pre-wrap", "pre-line", nullptr};
const char* const kVerticalAlign[] = {"baseline", "top", "middle", "bottom", "sub", "super", "text-top",
                                      "text-bottom", nullptr};
const char* const kNormal[] = {"normal", nullptr};
const char* const kBorderStyle[] = {"none", "hidden", "dotted", "dashed", "solid", "double", "groove",
                                    "ridge", "inset", "outset", nullptr};
const char* const kBorderWidth[] = {"thin", "medium", "thick", nullptr};
const char* const kBorder[] = {"none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge",
                               "inset", "outset", "thin", "medium", "thick", nullptr};
const char* const kCollapse[] = {"collapse", "separate", nullptr};
const char* const kListType[] = {"none", "circle", "disc", "square", "decimal", "decimal-leading-zero",
                                 "lower-alpha", "lower-greek", "lower-latin", "lower-roman", "upper-alpha",
                                 "upper-latin", "upper-roman", nullptr};
const char* const kListStyle[] = {"none", "circle", "disc", "square", "decimal", "decimal-leading-zero",
                                  "lower-alpha", "lower-greek", "lower-latin", "lower-roman", "upper-alpha",
                                  "upper-latin", "upper-roman", "inside", "outside", nullptr};
const char* const kListPosition[] = {"inside", "outside", nullptr};
// No table display: only the table elements themselves are table parts.
const char* const kDisplay[] = {"none", "block", "inline", "inline-block", "list-item", nullptr};
const char* const kFloat[] = {"left", "right", "none", nullptr};
const char* const kClear[] = {"left", "right", "both", "none", nullptr};
const char* const kVisibility[] = {"visible", "hidden", nullptr};

// Short names that keep the table below readable.
constexpr unsigned L = V_LENGTH;
constexpr unsigned LN = V_LENGTH | V_NONNEG;

// The list of permitted properties. A name that is missing here, such as position, is dropped by
// rebuildDeclarationList, so supporting a new property starts with a row in this table. A new
// shorthand also needs its weight in weightOf.
const Property kProperties[] = {
    {"color", V_COLOR, kNone, 1},
    {"background-color", V_COLOR, kTransparent, 1},
    {"background-image", V_URL, kImageNone, 1},
    {"background", V_COLOR | V_URL, kBackground, 4},
    {"background-repeat", 0, kRepeat, 1},
    {"font-size", LN, kFontSize, 1},
    {"font-weight", V_NUMBER, kFontWeight, 1},
    {"font-style", 0, kFontStyle, 1},
    {"text-align", 0, kTextAlign, 1},
    {"text-decoration", 0, kDecoration, 3},
    {"text-transform", 0, kTransform, 1},
    {"text-indent", L, kNone, 1},
    {"white-space", 0, kWhiteSpace, 1},
    {"vertical-align", 0, kVerticalAlign, 1},
    {"line-height", LN | V_NUMBER, kNormal, 1, 10},
    {"margin", L, kAuto, 4},
    {"margin-top", L, kAuto, 1},
    {"margin-right", L, kAuto, 1},
    {"margin-bottom", L, kAuto, 1},
    {"margin-left", L, kAuto, 1},
    {"padding", LN, kNone, 4},
    {"padding-top", LN, kNone, 1},
    {"padding-right", LN, kNone, 1},
    {"padding-bottom", LN, kNone, 1},
    {"padding-left", LN, kNone, 1},
    {"border", LN | V_COLOR, kBorder, 3},
    {"border-top", LN | V_COLOR, kBorder, 3},
    {"border-right", LN | V_COLOR, kBorder, 3},
    {"border-bottom", LN | V_COLOR, kBorder, 3},
    {"border-left", LN | V_COLOR, kBorder, 3},
    {"border-width", LN, kBorderWidth, 4},
    {"border-style", 0, kBorderStyle, 4},
    {"border-color", V_COLOR, kTransparent, 4},
    {"border-top-width", LN, kBorderWidth, 1},
    {"border-right-width", LN, kBorderWidth, 1},
    {"border-bottom-width", LN, kBorderWidth, 1},
    {"border-left-width", LN, kBorderWidth, 1},
    {"border-top-style", 0, kBorderStyle, 1},
    {"border-right-style", 0, kBorderStyle, 1},
    {"border-bottom-style", 0, kBorderStyle, 1},
    {"border-left-style", 0, kBorderStyle, 1},
    {"border-top-color", V_COLOR, kTransparent, 1},
    {"border-right-color", V_COLOR, kTransparent, 1},
    {"border-bottom-color", V_COLOR, kTransparent, 1},
    {"border-left-color", V_COLOR, kTransparent, 1},
    {"border-collapse", 0, kCollapse, 1},
    {"border-spacing", LN, kNone, 2},
    {"width", LN, kAuto, 1},
    {"height", LN, kAuto, 1},
    {"min-width", LN, kNone, 1},
    {"min-height", LN, kNone, 1},
    {"max-width", LN, kMaxSize, 1},
    {"max-height", LN, kMaxSize, 1},
    {"list-style-type", 0, kListType, 1},
    {"list-style-position", 0, kListPosition, 1},
    {"list-style", 0, kListStyle, 2},
    {"display", 0, kDisplay, 1},
    {"float", 0, kFloat, 1},
    {"clear", 0, kClear, 1},
    {"visibility", 0, kVisibility, 1},
};

const Property* findProperty(const std::string& name)
{
    // The match is exact, so the name has to be lowered by the caller.
    for (const Property& p : kProperties)
        if (name == p.name)
            return &p;
    return nullptr;
}

// Formats a clamped number without exponent and without trailing zeros.
std::string number(double v)
{
    char text[32];
    // Three decimals are always written, so the zeros stripped below belong to the fraction:
    // "100.000" becomes "100." and then "100". A tiny negative such as -0.0001 prints as "-0.000",
    // shrinks to "-0" and is returned as "0".
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// A number with an optional unit; false when the token is not one.
bool splitNumber(const std::string& token, double* value, std::string* unit)
{
    // Scans sign, digits and at most one dot by hand, so that strtod sees no exponent, hexadecimal
    // or "inf". In "1e3" the number is 1 and the unit "e3", which the callers then reject.
    size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    const size_t digits = i;
    bool dot = false;
    while (i < token.size() && ((token[i] >= '0' && token[i] <= '9') || (token[i] == '.' && !dot))) {
        dot = dot || token[i] == '.';
        ++i;
    }
    // A sign or a dot without any digit is not a number.
    if (i == digits || (i == digits + 1 && dot))
        return false;
    *value = std::strtod(token.substr(0, i).c_str(), nullptr);
    // A long enough run of digits becomes infinity in a double.
    if (!std::isfinite(*value))
        return false;
    *unit = lower(token.substr(i));
    return true;
}

// Font sizes relative to the parent's never grow it: nested, they would multiply.
bool rebuildLength(const std::string& token, const Property& property, std::string* out)
{
    // Out-of-range values are clamped, not refused: font-size 2em becomes 1em and 150% becomes
    // 100%, padding -3px becomes 0px, line-height 25 becomes 10. Wrong units fail.
    const unsigned kinds = property.kinds;
    const bool fontSize = std::strcmp(property.name, "font-size") == 0;
    double v = 0;
    std::string unit;
    if (!splitNumber(token, &v, &unit))
        return false;
    // Both stay 0 for a length written as a bare 0, so the final clamp yields "0".
    double low = 0;
    double high = 0;
    if (unit.empty()) {
        // A plain number, or a length of 0.
        if (kinds & V_NUMBER)
            high = property.numberMax;
        else if (!(kinds & V_LENGTH) || v != 0)
            return false;
    } else {
        if (!(kinds & V_LENGTH))
            return false;
        // The em limit is the pixel limit divided by the largest font size, so a length in em
        // stays within MAX_LENGTH_PX even at that font size.
        if (unit == "px" || unit == "pt")
            high = fontSize ? HtmlRebuild::MAX_FONT_PX : HtmlRebuild::MAX_LENGTH_PX;
        else if (unit == "em" || unit == "ex")
            high = fontSize ? 1 : HtmlRebuild::MAX_LENGTH_PX / HtmlRebuild::MAX_FONT_PX;
        else if (unit == "%")
            high = fontSize ? 100 : 1000;
        else
            return false;
        // Properties that may go negative, such as margin, get a symmetric range.
        low = kinds & V_NONNEG ? 0 : -high;
    }
    *out = number(std::max(low, std::min(v, high))) + unit;
    return true;
}

bool rebuildColor(const std::string& token, std::string* out)
{
    // Lengths 4 and 7 stand for #abc and #aabbcc. A word of four or seven letters also comes in
    // here, fails the "#" test and goes on below.
    if (token.size() == 4 || token.size() == 7) {
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (token[0] == '#' && std::all_of(token.begin() + 1, token.end(), hex)) {
            *out = lower(token);
            return true;
        }
    }
    const std::string word = lower(token);
    auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    // Any short word of letters passes, without a check against the known colour names. Callers
    // therefore try the property's keywords first.
    if (!word.empty() && word.size() <= 20 && std::all_of(word.begin(), word.end(), letter)) {
        *out = word;
        return true;
    }
    // The prefix and the closing parenthesis together need at least five characters, so size() - 5
    // cannot wrap.
    if (word.compare(0, 4, "rgb(") == 0 && word.back() == ')') {
        const std::vector<std::string> parts = splitTop(word.substr(4, word.size() - 5), ',');
        if (parts.size() != 3)
            return false;
        std::string rebuilt = "rgb(";
        for (size_t i = 0; i < parts.size(); ++i) {
            double v = 0;
            std::string unit;
            if (!splitNumber(trim(parts[i]), &v, &unit) || (unit != "" && unit != "%"))
                return false;
            // Clamped and then rounded down: "rgb(300, 12.7, -4)" becomes "rgb(255,12,0)".
            // Percentages end at 100.
            v = std::max(0.0, std::min(v, unit.empty() ? 255.0 : 100.0));
            rebuilt += (i ? "," : "") + number(std::floor(v)) + unit;
        }
        *out = rebuilt + ")";
        return true;
    }
    return false;
}

// Splits a value into tokens at blanks; a parenthesis keeps its content in one token.
std::vector<std::string> valueTokens(const std::string& value)
{
    // "1px solid rgb(1, 2, 3)" gives three tokens, since blanks inside parentheses or quotes do
    // not split. Runs of blanks leave no empty tokens, and a blank value gives an empty list.
    std::vector<std::string> tokens;
    std::string token;
    int nesting = 0;
    char quote = 0;
    for (char c : value) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++nesting;
        } else if (c == ')' && nesting > 0) {
            --nesting;
        } else if (isSpace(c) && nesting == 0) {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
            continue;
        }
        token += c;
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

// What a page has used up of its style limits so far. The same object has to be passed for all of
// its sheets, otherwise each sheet would start with a full allowance.
struct Sheets
{
    std::string pageBase;
    // Resolved paths of the sheets asked for, including those that could not be read.
    std::vector<std::string> loaded;
    // Bytes of sheet files read so far; it stays at or below MAX_SHEET_BYTES, which the
    // subtraction in importSheet depends on.
    size_t bytes = 0;
    int selectors = 0;
    int weight = 0;
    // The sum of each rule's weight times its selectors.
    int work = 0;
    // The weight limit was reached: every later rule is dropped.
    bool full = false;
};

// A path written into a style sheet: letters, digits and a few marks, so that it can neither open
// a comment ("/*") nor end its string, declaration or rule.
bool sheetPath(const std::string& path)
{
    if (path.empty() || path.size() > 256)
        return false;
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!(isIdentChar(c) || c == '.' || c == '/' || c == '~' || c == '+' || u >= 0x80))
            return false;
    }
    return true;
}

// url(x) with x a path inside the data folder, written from the data folder's root so that it
// means the same wherever the rule ends up.
bool rebuildUrl(const std::string& token, const std::string& base, std::string* out)
{
    // token.back() is ")" and the prefix ends in "(", so the token has at least five characters
    // and size() - 5 is valid.
    if (lower(token.substr(0, 4)) != "url(" || token.back() != ')')
        return false;
    std::string ref = trim(token.substr(4, token.size() - 5));
    if (ref.size() >= 2 && (ref[0] == '"' || ref[0] == '\'') && ref.back() == ref[0])
        ref = ref.substr(1, ref.size() - 2);
    if (!plainPath(ref, 200))
        return false;
    // The resolved path is checked once more by sheetPath because it may contain parts of base,
    // which plainPath has not seen.
    String2 resolved;
    if (resolvePagePath(base.c_str(), ref.c_str(), &resolved) != 0 || !sheetPath(resolved.c_str()))
        return false;
    *out = std::string("url(\"/") + resolved.c_str() + "\")";
    return true;
}

// With fixedLayout, display and float are left out: the element's own come after.
// The properties a declaration sets once shorthands are taken apart.
int weightOf(const std::string& name)
{
    // Four sides with a width, a style and a colour each make 12; one side makes 3, and margin or
    // padding sets 4 sides. A shorthand thus costs what its longhands would cost.
    if (name == "border")
        return 12;
    if (name == "margin" || name == "padding" || name == "border-width" || name == "border-style"
        || name == "border-color" || name == "background")
        return 4;
    if (name == "border-top" || name == "border-right" || name == "border-bottom" || name == "border-left"
        || name == "list-style")
        return 3;
    return 1;
}

// With weight, adds the properties the kept declarations set; a declaration that would take it
// past budget ends the list there and sets *cut.
std::string rebuildDeclarationList(const std::string& text, const std::string& base, bool fixedLayout = false,
                                   int* weight = nullptr, int budget = 0, bool* cut = nullptr)
{
    // Writes name:value; for every declaration it understands in full and skips the others, so the
    // result is empty or ends in a semicolon and further declarations can be appended directly.
    std::string out;
    for (const std::string& item : splitTop(text, ';')) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lower(trim(item.substr(0, colon)));
        std::string value = trim(item.substr(colon + 1));
        // "red !important" is kept as "red": the mark is checked but not written. Otherwise a
        // page's declaration could win over the forced ones that PageWriter puts at the end of a
        // style. Any other word after "!" drops the declaration.
        const size_t bang = value.find('!');
        if (bang != std::string::npos) {
            if (lower(trim(value.substr(bang + 1))) != "important")
                continue;
            value = trim(value.substr(0, bang));
        }
        const Property* property = findProperty(name);
        if (!property || value.empty() || value.size() > 200 || (fixedLayout && (name == "display" || name == "float")))
            continue;
        const std::vector<std::string> tokens = valueTokens(value);
        if (tokens.empty() || static_cast<int>(tokens.size()) > property->maxTokens)
            continue;
        std::string rebuilt;
        bool ok = true;
        // The first reading that fits wins: keyword, length or number, colour, url. The rebuild
        // functions fill part on success alone, so a failed attempt leaves nothing behind for the
        // next one.
        for (const std::string& token : tokens) {
            std::string part;
            const std::string word = lower(token);
            if (inList(word, property->keywords))
                part = word;
            else if ((property->kinds & (V_LENGTH | V_NUMBER)) && rebuildLength(token, *property, &part)) {
            } else if ((property->kinds & V_COLOR) && rebuildColor(token, &part)) {
            } else if ((property->kinds & V_URL) && rebuildUrl(token, base, &part)) {
            } else {
                ok = false;
                break;
            }
            rebuilt += (rebuilt.empty() ? "" : " ") + part;
        }
        if (!ok)
            continue;
        if (weight) {
            // The list ends at the first declaration that does not fit, even if a later one would:
            // with a budget of 5, "color; border; width" keeps color (1), stops at border (1 + 12)
            // and never reaches width.
            if (*weight + weightOf(name) > budget) {
                if (cut)
                    *cut = true;
                break;
            }
            *weight += weightOf(name);
        }
        out += name + ":" + rebuilt + ";";
    }
    return out;
}

// One compound of a selector: a type or "*", then classes, ids, attribute tests and a few
// pseudo-classes; anything else fails.
bool rebuildCompound(const std::string& text, std::string* out)
{
    const char* const kPseudo[] = {"link", "visited", "first-child", nullptr};
    size_t i = 0;
    // Counts the classes, ids, pseudo-classes and attribute tests; a fifth one fails the compound.
    int simple = 0;
    std::string rebuilt;
    if (i < text.size() && text[i] == '*') {
        rebuilt = "*";
        ++i;
    } else {
        while (i < text.size() && isIdentChar(text[i]))
            rebuilt += text[i++];
        // Type names are lowered, while classes and ids keep their case because they are matched
        // against attribute values.
        rebuilt = lower(rebuilt);
    }
    while (i < text.size()) {
        if (++simple > 4)
            return false;
        const char c = text[i++];
        if (c == '.' || c == '#' || c == ':') {
            std::string name;
            while (i < text.size() && isIdentChar(text[i]))
                name += text[i++];
            // This also refuses "::before": the second colon is no identifier character, so the
            // name after the first is empty.
            if (name.empty())
                return false;
            if (c == ':' && !inList(lower(name), kPseudo))
                return false;
            rebuilt += c + (c == ':' ? lower(name) : name);
        } else if (c == '[') {
            const size_t close = text.find(']', i);
            if (close == std::string::npos)
                return false;
            const std::string test = text.substr(i, close - i);
            i = close + 1;
            std::string name;
            size_t j = 0;
            while (j < test.size() && isIdentChar(test[j]))
                name += test[j++];
            if (name.empty())
                return false;
            std::string op;
            // Two operators pass, "=" and "|=". A lone "|" fails here, and "~=" leaves the
            // operator empty with a value behind it, which fails in the next test.
            if (j < test.size() && test[j] == '|')
                op += test[j++];
            if (j < test.size() && test[j] == '=')
                op += test[j++];
            else if (!op.empty())
                return false;
            std::string value = test.substr(j);
            // An operator needs a value and a value needs an operator.
            if (op.empty() != value.empty())
                return false;
            // Matching quotes are taken off and then always written, so [align=left] comes out as
            // [align="left"].
            if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
                value = value.substr(1, value.size() - 2);
            if (!std::all_of(value.begin(), value.end(), [](char v) { return isIdentChar(v) || v == '.' || v == ' '; }))
                return false;
            rebuilt += "[" + lower(name) + (op.empty() ? "" : op + "\"" + value + "\"") + "]";
        } else {
            return false;
        }
    }
    if (rebuilt.empty())
        return false;
    *out = rebuilt;
    return true;
}

// A selector of at most MAX_COMPOUNDS compounds joined by descendant (at most
// MAX_DESCENDANT_COMBINATORS of them) or child combinators; sibling combinators fail.
bool rebuildSelector(const std::string& text, std::string* out)
{
    const std::string selector = trim(text);
    if (selector.empty() || selector.size() > HtmlRebuild::MAX_SELECTOR_LENGTH)
        return false;
    std::string rebuilt;
    std::string compound;
    int compounds = 0;
    int descendants = 0;
    char pending = 0;
    size_t i = 0;
    // Closes the compound gathered so far and writes the combinator in front of it. With nothing
    // gathered it succeeds without effect, which lets runs of blanks and blanks around ">" pass.
    auto flush = [&]() {
        if (compound.empty())
            return true;
        std::string part;
        if (!rebuildCompound(compound, &part))
            return false;
        if (compounds > 0) {
            if (pending == ' ')
                ++descendants;
            rebuilt += pending == '>' ? ">" : " ";
        }
        rebuilt += part;
        ++compounds;
        compound.clear();
        pending = 0;
        return true;
    };
    while (i < selector.size()) {
        const char c = selector[i];
        // An attribute test is copied whole, so a blank or ">" inside it is not taken for a
        // combinator.
        if (c == '[') {
            const size_t close = selector.find(']', i);
            if (close == std::string::npos)
                return false;
            compound += selector.substr(i, close - i + 1);
            i = close + 1;
            continue;
        }
        // For "div > p" the first blank writes "div" and sets pending to a blank, ">" replaces
        // that, and the next blank leaves it alone. The final flush then writes ">p", giving
        // "div>p".
        if (isSpace(c) || c == '>') {
            if (!flush())
                return false;
            if (c == '>') {
                // A selector cannot start with ">" or have two in a row.
                if (compounds == 0 || pending == '>')
                    return false;
                pending = '>';
            } else if (pending == 0) {
                pending = ' ';
            }
            ++i;
            continue;
        }
        // Refused here because these characters have no meaning in the supported subset; what else
        // is wrong in a compound is left to rebuildCompound.
        if (c == '+' || c == '~' || c == ',' || c == '(' || c == '{' || c == '}' || c == '\\' || c == '"')
            return false;
        compound += c;
        ++i;
    }
    // Written out, a selector may grow (quotes around attribute values): it is measured again.
    if (!flush() || pending == '>' || compounds == 0 || compounds > HtmlRebuild::MAX_COMPOUNDS
        || descendants > HtmlRebuild::MAX_DESCENDANT_COMBINATORS || rebuilt.size() > HtmlRebuild::MAX_SELECTOR_LENGTH)
        return false;
    *out = rebuilt;
    return true;
}

std::string removeComments(const char* text, size_t size)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '/' && i + 1 < size && text[i + 1] == '*') {
            const char* end = nullptr;
            for (size_t j = i + 2; j + 1 < size; ++j)
                if (text[j] == '*' && text[j + 1] == '/') {
                    end = text + j;
                    break;
                }
            // A comment that is never closed takes the rest of the sheet with it.
            if (!end)
                break;
            i = static_cast<size_t>(end - text) + 1;
            out += ' ';
            continue;
        }
        out += text[i] == '\0' ? ' ' : text[i];
    }
    return out;
}

// Index just past the block that opens at text[open] ('{'), or the end of the text.
size_t skipBlock(const std::string& text, size_t open)
{
    int nesting = 0;
    char quote = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // Braces inside quotes do not count, so a string holding "}" does not end the block early.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '{') {
            ++nesting;
        } else if (c == '}' && --nesting == 0) {
            return i + 1;
        }
    }
    return text.size();
}

void rebuildSheet(const char* text, size_t size, const std::string& base, int depth, Sheets* sheets,
                  std::string* out);

// Reads a sheet named from a page or another sheet, once per page and within the page's budget.
void importSheet(const std::string& ref, const std::string& base, int depth, Sheets* sheets, std::string* out)
{
    // Failures of any kind add nothing and are not reported: the page is then shown without this
    // sheet.
    if (depth >= HtmlRebuild::MAX_IMPORT_DEPTH || static_cast<int>(sheets->loaded.size()) >= HtmlRebuild::MAX_SHEETS
        || !plainPath(ref, 200))
        return;
    String2 path;
    if (resolvePagePath(base.c_str(), ref.c_str(), &path) != 0)
        return;
    const std::string resolved = path.c_str();
    // A sheet named twice takes effect at its first mention.
    if (std::find(sheets->loaded.begin(), sheets->loaded.end(), resolved) != sheets->loaded.end())
        return;
    // Noted before the file is opened, so that sheets importing each other come to an end, and so
    // that missing files use up MAX_SHEETS too.
    sheets->loaded.push_back(resolved);
    FILE* file = nullptr;
    if (openFileRead(resolved.c_str(), &file) != 0)
        return;
    const unsigned size = fSize(&file);
    // Compared with what is left instead of adding first, so that a huge size cannot wrap the sum.
    if (size > HtmlRebuild::MAX_SHEET_BYTES - sheets->bytes) {
        closeFile(&file);
        return;
    }
    std::string data(size, '\0');
    int count = 0;
    const int result = size ? readFile(&data[0], static_cast<int>(size), &file, &count) : 0;
    closeFile(&file);
    // A short read drops the sheet instead of using half of it.
    if (result != 0 || count != static_cast<int>(size))
        return;
    // Charged before the recursion below, so that nested imports see the reduced allowance.
    sheets->bytes += size;
    // Paths in a sheet are relative to the sheet, not to the page: for "a/b/c.css" the base
    // becomes "a/b/".
    const size_t slash = resolved.find_last_of('/');
    const std::string sheetBase = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
    rebuildSheet(data.data(), data.size(), sheetBase, depth + 1, sheets, out);
}

std::string importTarget(const std::string& prelude)
{
    // Accepts url(x), a quoted string and a bare word. Whatever follows is ignored, so '"a.css"
    // print' gives a.css. An unclosed quote or parenthesis gives an empty string, which the caller
    // skips.
    std::string rest = trim(prelude);
    if (lower(rest.substr(0, 4)) == "url(") {
        const size_t close = rest.find(')');
        if (close == std::string::npos)
            return std::string();
        rest = trim(rest.substr(4, close - 4));
    }
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
        const size_t close = rest.find(rest[0], 1);
        if (close == std::string::npos)
            return std::string();
        return rest.substr(1, close - 1);
    }
    size_t n = 0;
    while (n < rest.size() && !isSpace(rest[n]))
        ++n;
    return rest.substr(0, n);
}

void rebuildSheet(const char* text, size_t size, const std::string& base, int depth, Sheets* sheets,
                  std::string* out)
{
    const std::string css = removeComments(text, size);
    size_t i = 0;
    // Imports count only before the first rule, as CSS demands. A malformed rule ends that stretch
    // too, whereas other at-rules do not.
    bool rulesSeen = false;
    // Imported sheets write straight to *out while this sheet's rules wait here, so the imported
    // ones come first and lose against equally specific rules of this sheet.
    std::string own;
    while (i < css.size()) {
        // Stray semicolons and closing braces are passed over, so that leftovers of a broken rule
        // do not become part of the next selector.
        while (i < css.size() && (isSpace(css[i]) || css[i] == ';' || css[i] == '}'))
            ++i;
        if (i >= css.size())
            break;
        // The prelude runs to the first "{" or ";" outside quotes.
        size_t j = i;
        char quote = 0;
        while (j < css.size()) {
            const char c = css[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '{' || c == ';') {
                break;
            }
            ++j;
        }
        const std::string prelude = css.substr(i, j - i);
        if (css[i] == '@') {
            size_t k = 1;
            while (k < prelude.size() && isIdentChar(prelude[k]))
                ++k;
            // The import keyword must also end in a semicolon. A block such as @media is skipped
            // with all the rules in it.
            const std::string keyword = lower(prelude.substr(1, k - 1));
            if (keyword == "import" && !rulesSeen && j < css.size() && css[j] == ';') {
                const std::string target = importTarget(prelude.substr(k));
                if (!target.empty())
                    importSheet(target, base, depth, sheets, out);
            }
            // Every other at-rule is dropped with its block.
            i = j < css.size() && css[j] == '{' ? skipBlock(css, j) : j + 1;
            continue;
        }
        rulesSeen = true;
        // Text up to a semicolon or the end of the sheet without a block is no rule.
        if (j >= css.size() || css[j] != '{') {
            i = j + 1;
            continue;
        }
        const size_t end = skipBlock(css, j);
        // An unclosed block runs to the end of the sheet.
        const bool closed = end > j + 1 && css[end - 1] == '}';
        // The closing brace is cut off when there is one: in "a{b}" j is 1 and end is 4, so the
        // body is one character long.
        const std::string body = css.substr(j + 1, end - j - 1 - (closed ? 1 : 0));
        i = end;
        // Nested rules are not supported, and the outer rule goes with them.
        if (body.find('{') != std::string::npos)
            continue;
        if (sheets->full)
            continue;
        std::string selectors;
        int count = 0;
        for (const std::string& selector : splitTop(prelude, ',')) {
            // At the limit the rest of the list is cut, while the selectors before it still get
            // their rule.
            if (sheets->selectors + count >= HtmlRebuild::MAX_SELECTORS)
                break;
            std::string rebuilt;
            // A selector that fails is left out by itself: "a, b+c, d" becomes "a,d".
            if (!rebuildSelector(selector, &rebuilt))
                continue;
            ++count;
            selectors += (selectors.empty() ? "" : ",") + rebuilt;
        }
        // Past this point count is at least 1, which the division for the budget needs.
        if (selectors.empty())
            continue;
        // A rule's weight counts once, whatever its selector list; what passes a limit is cut from
        // the end of the style: the rest of the rule that reaches it and every later rule.
        const int budget = std::min(HtmlRebuild::MAX_STYLE_WEIGHT - sheets->weight,
                                    (HtmlRebuild::MAX_STYLE_WORK - sheets->work) / count);
        // Weight counts once per rule and work once per selector, so a long list shrinks the
        // budget: with 100 of weight and 90 of work left, four selectors allow min(100, 90 / 4) =
        // 22, which then adds 88 to work.
        int weight = 0;
        const std::string declarations = rebuildDeclarationList(body, base, false, &weight, budget, &sheets->full);
        // A rule left without declarations is not written and not charged.
        if (declarations.empty())
            continue;
        sheets->selectors += count;
        sheets->weight += weight;
        sheets->work += weight * count;
        own += selectors + "{" + declarations + "}\n";
    }
    *out += own;
}

// ---------------------------------------------------------------- pages

enum Action { KEEP, UNWRAP, DROP };

// One element that is written out again. Tags found neither here nor in kDropped lose their tags
// but keep their content.
struct ElementRule
{
    GumboTag tag;
    // The attributes it keeps besides id, class and style.
    const char* const* attributes;
};

// Null-terminated, as inList expects. An attribute named in one of these lists also needs a branch
// in checkAttribute, which refuses names it does not know.
const char* const kNoAttributes[] = {nullptr};
const char* const kAlign[] = {"align", nullptr};
const char* const kAnchor[] = {"href", "data-i", "name", nullptr};
const char* const kImage[] = {"src", "width", "height", "align", "border", nullptr};
const char* const kTable[] = {"border", "cellpadding", "cellspacing", "width", "align", nullptr};
// The spans are listed for completeness of the cell's set, but attributes writes them from Cell
// before this list is consulted.
const char* const kCell[] = {"colspan", "rowspan", "width", "height", "nowrap", "align", "valign", nullptr};
const char* const kRow[] = {"align", "valign", nullptr};
const char* const kRule[] = {"width", "size", "align", nullptr};
const char* const kBreak[] = {"clear", nullptr};
const char* const kList[] = {"start", nullptr};
const char* const kInput[] = {"type", nullptr};

// Searched from the start by keptRule, one row per tag.
const ElementRule kKept[] = {
    {GUMBO_TAG_P, kAlign}, {GUMBO_TAG_DIV, kAlign}, {GUMBO_TAG_SPAN, kNoAttributes},
    {GUMBO_TAG_CENTER, kNoAttributes}, {GUMBO_TAG_H1, kAlign}, {GUMBO_TAG_H2, kAlign}, {GUMBO_TAG_H3, kAlign},
    {GUMBO_TAG_H4, kAlign}, {GUMBO_TAG_H5, kAlign}, {GUMBO_TAG_H6, kAlign}, {GUMBO_TAG_HR, kRule},
    {GUMBO_TAG_BR, kBreak}, {GUMBO_TAG_PRE, kNoAttributes}, {GUMBO_TAG_UL, kNoAttributes},
    {GUMBO_TAG_OL, kList}, {GUMBO_TAG_LI, kNoAttributes}, {GUMBO_TAG_DL, kNoAttributes},
    {GUMBO_TAG_DT, kNoAttributes}, {GUMBO_TAG_DD, kNoAttributes}, {GUMBO_TAG_MENU, kNoAttributes},
    {GUMBO_TAG_DIR, kNoAttributes}, {GUMBO_TAG_BLOCKQUOTE, kNoAttributes}, {GUMBO_TAG_A, kAnchor},
    {GUMBO_TAG_B, kNoAttributes}, {GUMBO_TAG_STRONG, kNoAttributes}, {GUMBO_TAG_I, kNoAttributes},
    {GUMBO_TAG_EM, kNoAttributes}, {GUMBO_TAG_U, kNoAttributes}, {GUMBO_TAG_S, kNoAttributes},
    {GUMBO_TAG_STRIKE, kNoAttributes}, {GUMBO_TAG_SMALL, kNoAttributes}, {GUMBO_TAG_BIG, kNoAttributes},
    {GUMBO_TAG_SUB, kNoAttributes}, {GUMBO_TAG_SUP, kNoAttributes}, {GUMBO_TAG_CODE, kNoAttributes},
    {GUMBO_TAG_TT, kNoAttributes}, {GUMBO_TAG_KBD, kNoAttributes}, {GUMBO_TAG_SAMP, kNoAttributes},
    {GUMBO_TAG_VAR, kNoAttributes}, {GUMBO_TAG_CITE, kNoAttributes}, {GUMBO_TAG_DFN, kNoAttributes},
    {GUMBO_TAG_ABBR, kNoAttributes}, {GUMBO_TAG_IMG, kImage}, {GUMBO_TAG_TABLE, kTable},
    {GUMBO_TAG_CAPTION, kAlign}, {GUMBO_TAG_THEAD, kRow}, {GUMBO_TAG_TBODY, kRow}, {GUMBO_TAG_TFOOT, kRow},
    {GUMBO_TAG_TR, kRow}, {GUMBO_TAG_TD, kCell}, {GUMBO_TAG_TH, kCell}, {GUMBO_TAG_ARTICLE, kNoAttributes},
    {GUMBO_TAG_ASIDE, kNoAttributes}, {GUMBO_TAG_FOOTER, kNoAttributes}, {GUMBO_TAG_HEADER, kNoAttributes},
    {GUMBO_TAG_HGROUP, kNoAttributes}, {GUMBO_TAG_NAV, kNoAttributes}, {GUMBO_TAG_SECTION, kNoAttributes},
    {GUMBO_TAG_ADDRESS, kNoAttributes}, {GUMBO_TAG_FORM, kNoAttributes}, {GUMBO_TAG_SELECT, kNoAttributes},
    {GUMBO_TAG_OPTGROUP, kNoAttributes}, {GUMBO_TAG_OPTION, kNoAttributes}, {GUMBO_TAG_INPUT, kInput},
    {GUMBO_TAG_BUTTON, kNoAttributes},
    // Written as pre: their text is not markup, so it could not be escaped under their own names.
    {GUMBO_TAG_XMP, kNoAttributes}, {GUMBO_TAG_PLAINTEXT, kNoAttributes}, {GUMBO_TAG_LISTING, kNoAttributes},
};

// Dropped with everything inside; any other element not kept is replaced by its content.
const GumboTag kDropped[] = {
    GUMBO_TAG_HEAD, GUMBO_TAG_TITLE, GUMBO_TAG_STYLE, GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_BASE,
    GUMBO_TAG_SCRIPT, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_TEMPLATE, GUMBO_TAG_IFRAME, GUMBO_TAG_OBJECT,
    GUMBO_TAG_EMBED, GUMBO_TAG_APPLET, GUMBO_TAG_FRAMESET, GUMBO_TAG_FRAME, GUMBO_TAG_NOFRAMES,
    GUMBO_TAG_NOEMBED, GUMBO_TAG_CANVAS, GUMBO_TAG_AUDIO, GUMBO_TAG_VIDEO, GUMBO_TAG_MAP, GUMBO_TAG_AREA,
    GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_COL,
    GUMBO_TAG_COLGROUP, GUMBO_TAG_WBR, GUMBO_TAG_TEXTAREA, GUMBO_TAG_KEYGEN, GUMBO_TAG_ISINDEX,
    GUMBO_TAG_SVG, GUMBO_TAG_MATH,
};

const ElementRule* keptRule(GumboTag tag)
{
    for (const ElementRule& rule : kKept)
        if (rule.tag == tag)
            return &rule;
    return nullptr;
}

bool dropped(GumboTag tag)
{
    // element asks this before it looks at kKept, so a tag in both tables would be dropped.
    return std::find(std::begin(kDropped), std::end(kDropped), tag) != std::end(kDropped);
}

bool isVoid(GumboTag tag)
{
    // The void elements among those kept; they get neither children nor an end tag.
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_INPUT;
}

const char* tagName(GumboTag tag)
{
    if (tag == GUMBO_TAG_XMP || tag == GUMBO_TAG_PLAINTEXT || tag == GUMBO_TAG_LISTING)
        return "pre";
    return gumbo_normalized_tagname(tag);
}

// Where an element stands among the table parts.
enum Context { FLOW, TABLE, ROW_GROUP, ROW };

// Table parts keep their own display whatever a style sheet says.
const char* forcedStyle(GumboTag tag)
{
    // A non-null result also makes attributes leave the page's own display and float out of the
    // style. Null means that the element may choose its display itself.
    switch (tag) {
    case GUMBO_TAG_TABLE:
        return "display:table;float:none;";
    case GUMBO_TAG_CAPTION:
        return "display:table-caption;float:none;";
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
        return "display:table-row-group;float:none;";
    case GUMBO_TAG_TR:
        return "display:table-row;float:none;";
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return "display:table-cell;float:none;";
    default:
        return nullptr;
    }
}

// Bounds the recursion of collect and element; what lies deeper is left out.
constexpr int kMaxWalkDepth = 64;

// The cells of one row group as the layout will place them: a cell takes the next column not held
// by a cell above spanning down, spans only free columns up to MAX_COLUMNS and no further down
// than the group's last row, so the layout's grid stays within rows x MAX_COLUMNS.
struct Grid
{
    // For each column, the number of rows it is still taken, counting the current one; 0 means
    // free.
    int held[HtmlRebuild::MAX_COLUMNS] = {};
    // Rows from the current one to the end of the group. children counts them before the first
    // cell is placed, since rowspan is cut to this number.
    int rowsLeft = 0;
    int column = 0;

    // Places a cell; false when the row has no column left for it.
    bool place(long long colspan, long long rowspan, int* span, int* down)
    {
        // Steps over columns held from above. With columns 0 and 1 held, the first cell of the row
        // goes into column 2.
        while (column < HtmlRebuild::MAX_COLUMNS && held[column] > 0)
            ++column;
        if (column >= HtmlRebuild::MAX_COLUMNS)
            return false;
        int free = 0;
        // Counts the free columns from here to the next held one: a colspan of 5 with 2 free
        // columns is cut to 2. The current column is free, so the result is at least 1.
        while (column + free < HtmlRebuild::MAX_COLUMNS && held[column + free] == 0)
            ++free;
        *span = static_cast<int>(std::max(1LL, std::min<long long>(colspan, free)));
        *down = static_cast<int>(std::max(1LL, std::min<long long>(rowspan, std::max(rowsLeft, 1))));
        // The current row is included: a rowspan of 3 sets 3 here, endRow makes it 2, and the next
        // two rows find the column held.
        for (int c = column; c < column + *span; ++c)
            held[c] = *down;
        column += *span;
        return true;
    }

    void endRow()
    {
        // Subtracts 1 from held columns and 0 from free ones, so no count goes below 0.
        for (int& rows : held)
            rows -= rows > 0;
        column = 0;
        --rowsLeft;
    }
};

// The spans Grid::place settled on, handed to attributes to replace what the page wrote.
struct Cell
{
    int colspan;
    int rowspan;
};

// Writes one page into a String2 that belongs to the caller and must outlive the writer. The style
// limits gather in sheets, so an object serves for a single page.
class PageWriter
{
public:
    PageWriter(const char* base, String2* out) : out(out) { sheets.pageBase = base ? base : ""; }

    void write(const GumboOutput* parsed)
    {
        const GumboNode* root = parsed->root;
        if (!root || root->type != GUMBO_NODE_ELEMENT)
            return;
        const GumboNode* body = nullptr;
        std::string title;
        // Runs before anything is written because sheets may also stand in the body, while their
        // rules go into the head.
        collect(root, 0, &title, &body);

        emit("<html style=\"display:block;float:none;\"><head>");
        if (!title.empty()) {
            emit("<title>");
            text(title.c_str(), title.size());
            emit("</title>");
        }
        if (!css.empty()) {
            emit("<style>");
            // Not escaped, since a style element's text is not markup. What rebuildSheet writes
            // contains no "<", so the text cannot end the element.
            emit(css.c_str(), css.size());
            emit("</style>");
        }
        emit("</head><body");
        if (body)
            attributes(body, kNoAttributes, "display:block;float:none;");
        else
            emit(" style=\"display:block;float:none;\"");
        emit(">");
        // The body's own tags are written here, so the walk starts with its children.
        if (body)
            children(body, FLOW, 1, false, nullptr);
        emit("</body></html>");
    }

private:
    void emit(const char* s, size_t n) { out->append(s, n); }
    void emit(const char* s) { out->append(s); }
    void emit(const std::string& s) { out->append(s.c_str(), s.size()); }

    void text(const char* s, size_t n)
    {
        // Copies the stretches between special characters in one piece: "a<b" is written as "a",
        // "&lt;" and "b".
        size_t start = 0;
        for (size_t i = 0; i < n; ++i) {
            const char* entity = s[i] == '&' ? "&amp;" : s[i] == '<' ? "&lt;" : s[i] == '>' ? "&gt;" : nullptr;
            if (!entity)
                continue;
            emit(s + start, i - start);
            emit(entity);
            start = i + 1;
        }
        emit(s + start, n - start);
    }

    void attribute(const char* name, const std::string& value)
    {
        emit(" ");
        emit(name);
        emit("=\"");
        size_t start = 0;
        for (size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            // Besides the characters escaped in text, the double quote is replaced because it
            // would end the value.
            const char* entity =
                c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
            if (!entity)
                continue;
            emit(value.c_str() + start, i - start);
            emit(entity);
            start = i + 1;
        }
        emit(value.c_str() + start, value.size() - start);
        emit("\"");
    }

    // Title text, style sheets (style elements and linked sheets, in document order) and the body.
    void collect(const GumboNode* node, int depth, std::string* title, const GumboNode** body)
    {
        if (depth > kMaxWalkDepth || node->type != GUMBO_NODE_ELEMENT)
            return;
        const GumboElement& element = node->v.element;
        // Skips SVG and MathML, whose style and title elements are not the page's.
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return;
        switch (element.tag) {
        case GUMBO_TAG_TITLE:
            // The first title with text wins, cut to 256 bytes.
            if (title->empty())
                *title = textOf(node).substr(0, 256);
            return;
        case GUMBO_TAG_STYLE: {
            const std::string sheet = textOf(node);
            rebuildSheet(sheet.c_str(), sheet.size(), sheets.pageBase, 0, &sheets, &css);
            return;
        }
        case GUMBO_TAG_LINK: {
            const GumboAttribute* rel = gumbo_get_attribute(&element.attributes, "rel");
            const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
            // The whole value has to match, so "alternate stylesheet" is not loaded.
            if (rel && href && lower(trim(rel->value)) == "stylesheet")
                importSheet(trim(href->value), sheets.pageBase, 0, &sheets, &css);
            return;
        }
        case GUMBO_TAG_BODY:
            // Goes on into the body's children, as sheets and titles are looked for there too.
            if (!*body)
                *body = node;
            break;
        case GUMBO_TAG_TEMPLATE:
            return;
        default:
            break;
        }
        for (unsigned i = 0; i < element.children.length; ++i)
            collect(static_cast<const GumboNode*>(element.children.data[i]), depth + 1, title, body);
    }

    static std::string textOf(const GumboNode* node)
    {
        std::string s;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
            // Takes direct text children alone, which is where the parser puts the text of a title
            // or style element.
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                s += child->v.text.text;
        }
        return s;
    }

    // The attributes an element keeps, checked and clamped; forced declarations go last in its
    // style, where they win over the page's own.
    void attributes(const GumboNode* node, const char* const* allowed, const char* forced, const Cell* cell = nullptr)
    {
        const GumboElement& element = node->v.element;
        std::string style;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const GumboAttribute* a = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string name = a->name;
            const std::string value = a->value;
            if (name == "style") {
                // These declarations are not charged to the page's style weight. With a forced
                // style, the page's display and float are left out.
                style = rebuildDeclarationList(value, sheets.pageBase, forced != nullptr);
            } else if (name == "id" || name == "class") {
                // A value with any other character is dropped as a whole, so that no name changes
                // into a different one.
                if (value.size() <= 64
                    && std::all_of(value.begin(), value.end(), [](char c) { return isIdentChar(c) || c == ' '; }))
                    attribute(a->name, value);
            } else if (cell && (name == "colspan" || name == "rowspan")) {
                // Written where the page had the attribute. A cell without it needs none, because
                // span then gives 1 and place returns 1 unchanged.
                attribute(a->name, std::to_string(name == "colspan" ? cell->colspan : cell->rowspan));
            } else if (inList(name, allowed)) {
                std::string checked;
                if (checkAttribute(name, value, &checked))
                    attribute(a->name, checked);
            }
        }
        // Joins without a separator because a rebuilt list ends in a semicolon.
        if (forced)
            style += forced;
        if (!style.empty())
            attribute("style", style);
    }

    static bool clampNumber(const std::string& value, long long low, long long high, bool percent, std::string* out)
    {
        // With percent allowed, "150%" becomes "100%", while "150" stays a pixel count. Text
        // without leading digits drops the attribute.
        long long v = 0;
        if (!parseInteger(value.c_str(), &v))
            return false;
        v = std::max(low, std::min(v, high));
        const bool isPercent = percent && value.find('%') != std::string::npos;
        if (isPercent)
            v = std::min(v, 100LL);
        *out = std::to_string(v) + (isPercent ? "%" : "");
        return true;
    }

    static bool checkAttribute(const std::string& name, const std::string& value, std::string* out)
    {
        const char* const kAligns[] = {"left", "right", "center", "justify", "top", "middle", "bottom", nullptr};
        const char* const kValigns[] = {"top", "middle", "bottom", "baseline", nullptr};
        const char* const kClears[] = {"all", "left", "right", "both", "none", nullptr};
        // Used for the word-like attributes; paths, link targets and names are checked on the
        // original value because their case matters.
        const std::string word = lower(trim(value));
        // The comma operator stores the result and yields true, so out is set exactly when the
        // check succeeds.
        if (name == "align")
            return inList(word, kAligns) && (*out = word, true);
        if (name == "valign")
            return inList(word, kValigns) && (*out = word, true);
        if (name == "clear")
            return inList(word, kClears) && (*out = word, true);
        // Its presence is what counts, so the value is emptied.
        if (name == "nowrap")
            return (*out = "", true);
        if (name == "type")
            return word.size() <= 16 && std::all_of(word.begin(), word.end(), isIdentChar) && (*out = word, true);
        // A link that leads outside is kept: following it shows the viewer's "not loaded" page.
        auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20; };
        // The length is measured before trimming, and a tab or line break anywhere in the value
        // drops the link target.
        if (name == "href")
            return value.size() <= 256 && std::none_of(value.begin(), value.end(), control)
                   && (*out = trim(value), true);
        // Stricter than href: a scheme, a blank or a quote inside drops the source.
        if (name == "src")
            return plainPath(trim(value), 256) && (*out = trim(value), true);
        // The lowest value, -1, stands for no link to focus on the target page.
        if (name == "data-i")
            return clampNumber(value, -1, 9999, false, out);
        if (name == "name")
            return value.size() <= 64 && std::none_of(value.begin(), value.end(), control) && (*out = value, true);
        if (name == "width" || name == "height")
            return clampNumber(value, 0, HtmlRebuild::MAX_LENGTH_PX, true, out);
        if (name == "border" || name == "size")
            return clampNumber(value, 0, 20, false, out);
        if (name == "cellpadding" || name == "cellspacing")
            return clampNumber(value, 0, 50, false, out);
        if (name == "start")
            return clampNumber(value, -9999, 99999, false, out);
        return false;
    }

    void children(const GumboNode* node, Context context, int depth, bool inAnchor, Grid* grid)
    {
        const GumboVector& list = node->v.element.children;
        Grid rows;
        // A row group starts a grid of its own, so a rowspan cannot reach into the next group. The
        // rows are counted in advance because place needs to know how many follow.
        if (context == ROW_GROUP) {
            grid = &rows;
            for (unsigned i = 0; i < list.length; ++i) {
                const GumboNode* child = static_cast<const GumboNode*>(list.data[i]);
                rows.rowsLeft += child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TR
                                 && child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
            }
        }
        for (unsigned i = 0; i < list.length; ++i) {
            const GumboNode* child = static_cast<const GumboNode*>(list.data[i]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
                // Text in a table's structure would be moved out by the parser; it is left out.
                if (context == FLOW)
                    text(child->v.text.text, std::strlen(child->v.text.text));
                break;
            case GUMBO_NODE_ELEMENT:
                element(child, context, depth + 1, inAnchor, context == ROW_GROUP || context == ROW ? grid : nullptr);
                // The test is the same as in the count above, so rowsLeft falls by one for each
                // row counted, even if element left that row out.
                if (context == ROW_GROUP && child->v.element.tag == GUMBO_TAG_TR
                    && child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
                    rows.endRow();
                break;
            default:
                break;
            }
        }
    }

    static long long span(const GumboElement& e, const char* name)
    {
        const GumboAttribute* a = gumbo_get_attribute(&e.attributes, name);
        // Kept for a missing or unreadable attribute. Zero and negative numbers are returned as
        // they are and raised to 1 by Grid::place.
        long long v = 1;
        if (a)
            parseInteger(a->value, &v);
        return v;
    }

    void element(const GumboNode* node, Context context, int depth, bool inAnchor, Grid* grid)
    {
        const GumboElement& e = node->v.element;
        if (depth > kMaxWalkDepth || e.tag_namespace != GUMBO_NAMESPACE_HTML || dropped(e.tag))
            return;
        const ElementRule* rule = keptRule(e.tag);
        // Table parts stand only where a table part belongs; anything else inside a table's
        // structure is left out, as the parser would move it out.
        Context inner = FLOW;
        // In ordinary flow anything but a table part fits; inside a table's structure nothing does
        // unless a case below says so.
        bool fits = context == FLOW;
        Cell cell = {1, 1};
        switch (e.tag) {
        case GUMBO_TAG_TABLE:
            inner = TABLE;
            break;
        case GUMBO_TAG_CAPTION:
            fits = context == TABLE;
            break;
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
            fits = context == TABLE;
            inner = ROW_GROUP;
            break;
        case GUMBO_TAG_TR:
            fits = context == ROW_GROUP;
            inner = ROW;
            break;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            // place changes the grid, so it comes last, after the context has been found right.
            // When the row has no free column the cell does not fit and is left out.
            fits = context == ROW && grid
                   && grid->place(span(e, "colspan"), span(e, "rowspan"), &cell.colspan, &cell.rowspan);
            break;
        default:
            break;
        }
        // Inside a table's structure a misfit is dropped with its content. In flow, by contrast, a
        // stray td or tr goes on and is replaced by its content below.
        if (context != FLOW && !fits)
            return;
        // An anchor within an anchor is unwrapped as well, because the parser would close the
        // outer one at the inner start tag and the next round would see a different page.
        if (!rule || !fits || (e.tag == GUMBO_TAG_A && inAnchor)) {
            children(node, FLOW, depth, inAnchor, nullptr);
            return;
        }
        const char* name = tagName(e.tag);
        emit("<");
        emit(name);
        const bool isCell = e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH;
        attributes(node, rule->attributes, forcedStyle(e.tag), isCell ? &cell : nullptr);
        emit(">");
        if (isVoid(e.tag))
            return;
        // Remembers where the content begins, since its first character is known only after the
        // children have been written.
        const unsigned long start = out->length();
        // The row's cells share the grid of their group. A row group gets null here because
        // children makes a new one.
        children(node, inner, depth, inAnchor || e.tag == GUMBO_TAG_A, inner == ROW ? grid : nullptr);
        // The parser drops a newline right after a pre's start tag: one that begins its text,
        // whichever element of the page held it, is written twice.
        if (std::strcmp(name, "pre") == 0 && (*out)[start] == '\n')
            out->insert(start, "\n", 1);
        emit("</");
        emit(name);
        emit(">");
    }

    String2* out;
    Sheets sheets;
    // The rules of all the page's sheets in document order, filled by collect and written into the
    // head.
    std::string css;
};

} // namespace

namespace HtmlRebuild {

// The tree stays the caller's to destroy. Its depth and size are not measured here;
// rebuildPageText does that beforehand.
int rebuildPage(const GumboOutput* parsed, const char* base, String2* out)
{
    if (!parsed || !out)
        return 1;
    out->clear();
    PageWriter writer(base, out);
    writer.write(parsed);
    // The appends are not checked one by one; the string's error state is read once at the end.
    return out->error() == String2::ERROR_NONE ? 0 : 1;
}

namespace {

// The parser's work grows with the nesting, so the tree is measured before anything walks it.
bool treeWithinLimits(const GumboOutput* output, const HtmlPageLimits& limits)
{
    // An explicit stack takes the place of recursion, so a deeply nested page cannot exhaust the
    // call stack before its depth is found out.
    struct Open
    {
        const GumboNode* node;
        int depth;
        int tables;
    };
    std::vector<Open> stack;
    stack.push_back({output->root, 1, 0});
    int elements = 0;
    while (!stack.empty()) {
        const Open open = stack.back();
        stack.pop_back();
        const GumboElement& element = open.node->v.element;
        // Counts the tables around this element, itself included, not those of the page: two
        // tables side by side give 1 each, one inside the other gives 2.
        const int tables = open.tables + (element.tag == GUMBO_TAG_TABLE ? 1 : 0);
        if (++elements > limits.elements || open.depth > limits.depth || tables > limits.tables)
            return false;
        for (unsigned i = 0; i < element.children.length; ++i) {
            const GumboNode* child = static_cast<const GumboNode*>(element.children.data[i]);
            // Template contents are counted too, although PageWriter leaves them out; text nodes
            // are not.
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
                stack.push_back({child, open.depth + 1, tables});
        }
    }
    return true;
}

} // namespace

int rebuildPageText(const char* text, size_t size, const char* base, const HtmlPageLimits& limits, size_t maxBytes,
                    String2* out)
{
    if (!text || !out)
        return 1;
    String2 current(text, size);
    if (current.error() != String2::ERROR_NONE)
        return 1;
    // Every table part gets a style of its own and the style sheets come in whole.
    const size_t rebuiltBytes = 4 * maxBytes + MAX_SHEET_BYTES;
    // A result is accepted once rebuilding it gives the same text, so the page parses back into
    // what was written. A page changed in the first round needs a second to confirm it; one still
    // changing in the third is refused with 6.
    for (int round = 0; round < 3; ++round) {
        const size_t length = current.length();
        // Size and scan are checked before the parser runs, in every round. The input may have
        // maxBytes, a rebuilt page the larger limit.
        if (length > (round == 0 ? maxBytes : rebuiltBytes) || scanHtmlPage(current.c_str(), length, limits) != 0)
            return 6;
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, current.c_str(), length);
        if (!output)
            return 1;
        String2 next;
        const int result = treeWithinLimits(output, limits) ? rebuildPage(output, base, &next) : 6;
        // Gumbo's tree points into the text of current, so it is destroyed before current is
        // replaced, and before any of the returns below.
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        if (result != 0)
            return result;
        if (next == current) {
            *out = static_cast<String2&&>(next);
            return out->error() == String2::ERROR_NONE ? 0 : 1;
        }
        current = static_cast<String2&&>(next);
    }
    return 6;
}

int rebuildStyleSheet(const char* text, size_t size, const char* base, String2* out)
{
    // A fresh Sheets gives this sheet the whole allowance of a page, which it shares with the
    // sheets it imports.
    Sheets sheets;
    sheets.pageBase = base ? base : "";
    std::string css;
    rebuildSheet(text, size, sheets.pageBase, 0, &sheets, &css);
    out->clear();
    out->append(css.c_str(), css.size());
    return out->error() == String2::ERROR_NONE ? 0 : 1;
}

int rebuildDeclarations(const char* text, size_t size, const char* base, String2* out)
{
    // Without a weight no budget applies, and display and float are kept because fixedLayout is
    // off. A result of 0 does not mean that anything was kept: rejected input leaves out empty.
    const std::string declarations = rebuildDeclarationList(std::string(text, size), base ? base : "");
    out->clear();
    out->append(declarations.c_str(), declarations.size());
    return out->error() == String2::ERROR_NONE ? 0 : 1;
}

} // namespace HtmlRebuild
