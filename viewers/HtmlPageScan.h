#pragma once

#include <cstddef>

struct HtmlPageLimits
{
    // Nesting of elements, html and body included.
    int depth;
    int elements;
    // Tables nested in one another.
    int tables;
};

// Sizes a page up from its text alone, before the HTML parser sees it: the parser's own work grows
// with the nesting, so a page is judged by an upper bound of the nesting it would build (elements
// closed implicitly, and formatting elements it would reopen, included) and of its element count.
// 0 within the limits, 6 beyond them.
int scanHtmlPage(const char* text, size_t size, const HtmlPageLimits& limits);
