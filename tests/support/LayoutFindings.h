#pragma once

// Small pages that passed the page limits and then crashed or hung inside the layout library
// before pages were rebuilt, with the style sheets they name. Each is written to its own file name;
// a name ending in ".txt" goes through the text-file route.

#include <string>
#include <vector>

namespace findings {

struct Finding
{
    const char* name;
    std::string text;
};

inline std::string nestedDivs(int n)
{
    std::string out = "<style>div{display:table-cell}</style>";
    for (int i = 0; i < n; ++i)
        out += "<div>";
    return out + "x";
}

// Selectors that fail only at the root, over the deepest nesting the limits allow.
inline std::string deepSelectors(int depth, int selectors)
{
    std::string out = "<style>";
    for (int s = 0; s < selectors; ++s)
        out += "p div div div div div div div div span.c" + std::to_string(s) + ",a b{color:red}";
    out += "</style>";
    for (int i = 0; i < depth; ++i)
        out += "<div>";
    for (int i = 0; i < 200; ++i)
        out += "<span>x</span>";
    return out;
}

// Style sheets the findings import; each is written beside the pages.
inline std::vector<Finding> sheets()
{
    return {
        {"self.css", "@import url(self.css); p{color:#c00}"},
        {"ping.css", "@import \"pong.css\"; p{color:#0c0}"},
        {"pong.css", "@import url('ping.css'); p{color:#00c}"},
        {"fan.css", "@import url(fan.css); @import url(fan.css); @import url(ping.css); *{display:table-cell}"},
    };
}

inline std::vector<Finding> pages()
{
    return {
        {"rowspan.htm", "<table><tr><td><tr><td><tr><td rowspan=2147483647>"},
        {"root-cell.htm", "<html style=\"display:table-cell\">"},
        {"root-row.htm", "<html style=\"display:table-row\">"},
        {"star-cell.htm", "<style>*{display:table-cell}</style><p>x</p>"},
        {"import-self.htm", "<style>@import url(self.css);</style><p>x</p>"},
        {"import-cycle.htm", "<link rel=stylesheet href=ping.css><p>x</p>"},
        {"import-page.htm", "<style>@import url(import-page.htm);</style><p>x</p>"},
        {"import-fan.htm", "<style>@import url(fan.css);@import url(fan.css);</style><p>x</p>"},
        {"colspan-max.htm", "<table><tr><td colspan=2147483647>x</td></tr></table>"},
        {"colspan-million.htm", "<table><tr><td colspan=1000000>x<td>y</td></tr></table>"},
        {"css-cells.htm", nestedDivs(20)},
        {"selectors.htm", deepSelectors(28, 60)},
        {"list-start.htm", "<ol start=-2147483648 style=list-style-type:lower-alpha><li>x"},
        {"root-cell.txt", "<html style=\"display:table-cell\">"},
        {"rowspan.txt", "<table><tr><td><tr><td><tr><td rowspan=2147483647>"},
        {"css-cells.txt", nestedDivs(20)},
    };
}

} // namespace findings
