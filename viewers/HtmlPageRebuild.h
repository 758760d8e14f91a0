#pragma once

#include "base/String2.h"
#include "viewers/HtmlPageScan.h"

#include <cstddef>

struct GumboInternalOutput;

// Pages are rebuilt from the HTML parser's tree before the layout sees them: only the elements,
// attributes, style properties and selectors listed in HtmlPageRebuild.cpp pass, numbers are
// clamped, and style sheets are read by our own loader, so the layout never meets a construct
// nobody chose for it. Whatever is unknown is dropped: a fault found later in the layout calls for
// a smaller list, not for another special case.
namespace HtmlRebuild {

// Columns of a table, counted with their spans.
constexpr int MAX_COLUMNS = 32;
// Style sheets a page may pull in (links and imports), their nesting and their bytes in all.
constexpr int MAX_SHEETS = 8;
constexpr int MAX_IMPORT_DEPTH = 3;
constexpr size_t MAX_SHEET_BYTES = 32 * 1024;
// Selectors kept for the whole page, and the properties their rules set (a rule counts its
// properties once, a shorthand those it stands for). The layout gives an element the properties
// of every selector of a list that matches it, so the properties times the selectors of their
// rule are bounded too. What passes a limit is cut from the end of the page's style.
constexpr int MAX_SELECTORS = 128;
constexpr int MAX_STYLE_WEIGHT = 128;
constexpr int MAX_STYLE_WORK = 4 * MAX_STYLE_WEIGHT;
// Compounds per selector, descendant steps among them, and characters.
constexpr int MAX_COMPOUNDS = 3;
constexpr int MAX_DESCENDANT_COMBINATORS = 1;
constexpr size_t MAX_SELECTOR_LENGTH = 64;
// Largest length in pixels or points, em and ex up to MAX_LENGTH_PX / MAX_FONT_PX, percent up to
// 1000; a font size up to MAX_FONT_PX, 1 em or 100 % of its parent's.
constexpr int MAX_LENGTH_PX = 2000;
constexpr int MAX_FONT_PX = 64;

// Rebuilds a parsed page for the page folder base into out; 0, or 1 when memory ran out.
int rebuildPage(const GumboInternalOutput* parsed, const char* base, String2* out);

// The page text as litehtml gets it: scanned (HtmlPageScan.h), parsed, its tree measured against
// limits, rebuilt, and parsed and rebuilt again until it comes back unchanged, so that the tree
// litehtml's own parse builds is the one the rebuild wrote (a parser's tree is not always what its
// text parses into: a table in a paragraph, elements moved out of a table). 0, 1 memory, 6 beyond
// the limits (maxBytes for the page; the rebuilt text may add styles) or never settling.
int rebuildPageText(const char* text, size_t size, const char* base, const HtmlPageLimits& limits, size_t maxBytes,
                    String2* out);

// Rebuilds a style sheet (a style element's text, a style attribute is declarations only) into
// out. Used on its own by tests and the fuzz target; imports are resolved against base.
int rebuildStyleSheet(const char* text, size_t size, const char* base, String2* out);
int rebuildDeclarations(const char* text, size_t size, const char* base, String2* out);

} // namespace HtmlRebuild
