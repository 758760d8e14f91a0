#pragma once

// Small pages (names the file chooser lists: 13 characters at most) that passed the page limits and then crashed or hung inside the layout library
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

// Style sheets the findings import, in a folder beside the pages.
inline std::vector<Finding> sheets()
{
    return {
        {"css/self.css", "@import url(self.css); p{color:#c00}"},
        {"css/ping.css", "@import \"pong.css\"; p{color:#0c0}"},
        {"css/pong.css", "@import url('ping.css'); p{color:#00c}"},
        {"css/fan.css", "@import url(fan.css); @import url(fan.css); @import url(ping.css); *{display:table-cell}"},
    };
}

inline std::vector<Finding> pages()
{
    return {
        {"rowspan.htm", "<table><tr><td><tr><td><tr><td rowspan=2147483647>"},
        {"root-cell.htm", "<html style=\"display:table-cell\">"},
        {"root-row.htm", "<html style=\"display:table-row\">"},
        {"star-cell.htm", "<style>*{display:table-cell}</style><p>x</p>"},
        {"imp-self.htm", "<style>@import url(css/self.css);</style><p>x</p>"},
        {"imp-cycle.htm", "<link rel=stylesheet href=css/ping.css><p>x</p>"},
        {"imp-page.htm", "<style>@import url(imp-page.htm);</style><p>x</p>"},
        {"imp-fan.htm", "<style>@import url(css/fan.css);@import url(css/fan.css);</style><p>x</p>"},
        {"colspan.htm", "<table><tr><td colspan=2147483647>x</td></tr></table>"},
        {"colspan-m.htm", "<table><tr><td colspan=1000000>x<td>y</td></tr></table>"},
        {"css-cells.htm", nestedDivs(20)},
        {"selectors.htm", deepSelectors(28, 60)},
        {"ol-start.htm", "<ol start=-2147483648 style=list-style-type:lower-alpha><li>x"},
        {"root-cell.txt", "<html style=\"display:table-cell\">"},
        {"rowspan.txt", "<table><tr><td><tr><td><tr><td rowspan=2147483647>"},
        {"css-cells.txt", nestedDivs(20)},
    };
}

} // namespace findings
