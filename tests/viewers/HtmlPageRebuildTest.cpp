#include "tests/support/TempDataDir.h"
#include "viewers/HtmlPageRebuild.h"
#include "viewers/HtmlPageScan.h"

#include <gumbo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string sheet(const std::string& css, const char* base = "")
{
    String2 out;
    EXPECT_EQ(HtmlRebuild::rebuildStyleSheet(css.data(), css.size(), base, &out), 0);
    return out.c_str();
}

std::string declarations(const std::string& css)
{
    String2 out;
    EXPECT_EQ(HtmlRebuild::rebuildDeclarations(css.data(), css.size(), "", &out), 0);
    return out.c_str();
}

std::string rebuild(const std::string& html, const char* base = "")
{
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    String2 out;
    EXPECT_EQ(HtmlRebuild::rebuildPage(parsed, base, &out), 0);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return out.c_str();
}

// The body of a rebuilt page, without the frame every page gets.
std::string body(const std::string& html)
{
    const std::string page = rebuild(html);
    const std::string open = "<body style=\"display:block;float:none;\">";
    const size_t start = page.find(open);
    const size_t end = page.rfind("</body>");
    if (start == std::string::npos || end == std::string::npos)
        return "?" + page;
    return page.substr(start + open.size(), end - start - open.size());
}

std::string heavyNesting(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<div>";
    return out;
}

const std::string kCell = " style=\"display:table-cell;float:none;\"";
const std::string kRow = " style=\"display:table-row;float:none;\"";
const std::string kGroup = " style=\"display:table-row-group;float:none;\"";
const std::string kTable = " style=\"display:table;float:none;\"";

TEST(HtmlPageRebuild, DeclarationsKeepListedPropertiesWithCheckedAndClampedValues)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"font-size: 22px; margin: 0 0 6px 0", "font-size:22px;margin:0 0 6px 0;"},
        {"color:#C00;background:#eee url(p.png) no-repeat", "color:#c00;background:#eee url(\"/p.png\") no-repeat;"},
        {"display:table-cell", ""},
        {"display:table-row;display:inline-table;display:none", "display:none;"},
        {"position:absolute;top:-5000px;float:left", "float:left;"},
        {"width:1e9px;width:30000px;height:-40px;margin-left:-99999em", "width:2000px;height:0px;margin-left:-31em;"},
        // Nested, a growing relative font size would multiply.
        {"font-size:1000%;font-size:3em;font-size:larger;font-size:90px;font-size:.8em",
         "font-size:100%;font-size:1em;font-size:64px;font-size:0.8em;"},
        {"line-height:1000;line-height:1.5;font-weight:950", "line-height:10;line-height:1.5;font-weight:950;"},
        {"font-weight:bold!important;font-weight:950", "font-weight:bold;font-weight:950;"},
        {"text-indent:3;padding:1px 2px 3px 4px 5px", ""},
        {"background-image:url(javascript:x);background-image:url(../../x.png);background:url(*/p.png)", ""},
        {"border:3px solid rgb(300,-2,50%);list-style-type:lower-alpha", "border:3px solid rgb(255,0,50%);list-style-type:lower-alpha;"},
        {"content:'x';font-family:serif;width:calc(1px+2px);color:expression(x)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(declarations(c.in), c.out) << c.in;
}

TEST(HtmlPageRebuild, SelectorsAreShortAndSimple)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"p.nav , ul>li{color:red}", "p.nav,ul>li{color:red;}\n"},
        {"table[border|=0] td,a:link,TD[NOWRAP]{color:red}", "table[border|=\"0\"] td,a:link,td[nowrap]{color:red;}\n"},
        // Two descendant steps, four compounds, sibling steps, functions and pseudo-elements go.
        {"ol ol ul,a>b>c>d,h1+p,h1~p,p:not(.a),p::before,p:after,p:hover{color:red}", ""},
        {"div div,div>p>span{color:red}", "div div,div>p>span{color:red;}\n"},
        // 64 characters as written, 66 with the quotes the attribute value gets.
        {"table[border|=0] " + std::string(47, 't') + ",a{color:red}", "a{color:red;}\n"},
        {"@media screen{p{color:red}}@font-face{src:url(x)}p{color:blue}", "p{color:blue;}\n"},
        {"/* note */p{color:red}/* unterminated", "p{color:red;}\n"},
        {"p{color:red;{nested}}q{color:blue", "q{color:blue;}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sheet(c.in), c.out) << c.in;

    std::string many;
    for (int i = 0; i < HtmlRebuild::MAX_SELECTORS + 10; ++i)
        many += "p.c" + std::to_string(i) + "{color:red}";
    const std::string kept = sheet(many);
    EXPECT_NE(kept.find("p.c" + std::to_string(HtmlRebuild::MAX_SELECTORS - 1) + "{"), std::string::npos);
    EXPECT_EQ(kept.find("p.c" + std::to_string(HtmlRebuild::MAX_SELECTORS) + "{"), std::string::npos);
}

TEST(HtmlPageRebuild, StyleWeightCountsEachRuleOnceAndCutsFromTheEnd)
{
    // The common reset rule weighs 20 (a border stands for twelve properties), once for its list.
    const std::string reset = "h1,h2,h3,h4,h5,h6{margin:0;padding:0;border:0}";
    const std::string later = "table{border:1px solid}td{border:1px solid}.warn{color:#c00}";
    EXPECT_EQ(sheet(reset + later),
              "h1,h2,h3,h4,h5,h6{margin:0;padding:0;border:0;}\ntable{border:1px solid;}\ntd{border:1px solid;}\n"
              ".warn{color:#c00;}\n");

    // Ten bordered rules weigh 120: the next rule keeps what fits (margin 4, color 1 make 125), its
    // border and every later rule, however light, are cut.
    std::string borders;
    for (int i = 0; i < 10; ++i)
        borders += "p.b" + std::to_string(i) + ",q.b" + std::to_string(i) + "{border:1px solid}";
    const std::string cut = sheet(borders + "em{margin:0;color:red;border:0;font-style:italic}i{color:red}");
    EXPECT_NE(cut.find("p.b9,q.b9{border:1px solid;}"), std::string::npos) << cut;
    EXPECT_NE(cut.find("em{margin:0;color:red;}\n"), std::string::npos) << cut;
    EXPECT_EQ(cut.find("italic"), std::string::npos) << cut;
    EXPECT_EQ(cut.find("i{"), std::string::npos) << cut;

    // The layout applies a rule once per matching selector of its list: a long list carries at most
    // MAX_STYLE_WORK / its selectors of weight.
    std::string list;
    for (int i = 0; i < 100; ++i)
        list += std::string(i ? "," : "") + "p.l" + std::to_string(i);
    const std::string wide = sheet(list + "{color:red;margin:0;font-weight:bold;font-style:italic;padding:0}");
    const int allowed = HtmlRebuild::MAX_STYLE_WORK / 100;
    EXPECT_NE(wide.find("{color:red;margin:0;}"), std::string::npos) << allowed << wide;
    EXPECT_EQ(wide.find("bold"), std::string::npos) << wide;
}

// The depth of the tree the parser builds, html included.
int parsedDepth(const std::string& html)
{
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    int deepest = 0;
    std::vector<std::pair<const GumboNode*, int>> open = {{parsed->root, 1}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT)
                open.push_back({child, depth + 1});
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return deepest;
}

// The least depth limit the scan lets the page through with.
int scannedDepth(const std::string& html)
{
    int depth = 1;
    while (depth < 200 && scanHtmlPage(html.data(), html.size(), HtmlPageLimits{depth, 100000, 100}) != 0)
        ++depth;
    return depth;
}

std::string items(const std::string& item, int n)
{
    std::string out = "<ul>";
    for (int i = 0; i < n; ++i)
        out += item;
    return out + "</ul>";
}

TEST(HtmlPageScan, CountsTheFormattingElementsTheParserReopens)
{
    const struct
    {
        std::string html;
        int depth;
    } cases[] = {
        // An unclosed b in each item: the parser reopens the last three alike in the next item.
        {items("<li><b>Item</li>", 29), 8},
        // Text between the items reopens them under the list, where they stay: each item nests deeper.
        {items("<li><b>Item</li>\n", 29), 33},
        // Alike whatever the order of their attributes; told apart by them, three of each kind.
        {items("<li><b class=\"x\" id=\"y\">A</li><li><b id=y class=x>B</li>", 10), 8},
        {items("<li><b class=\"x1\">A</li><li><b class=\"x2\">B</li><li><b class=x3>C</li><li><b class=x4>D</li>", 6), 17},
        // Reopened under the body, then pushed out by newer ones: they stay open all the same.
        {"<li><b><b><b></li>><li><b><li><b><b><li><l><b>", 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsedDepth(c.html), c.depth) << c.html;
        EXPECT_EQ(scannedDepth(c.html), c.depth) << c.html;
    }
}

TEST(HtmlPageRebuild, ImportsAreReadOnceFromInsideTheDataFolderWithinTheLimits)
{
    TempDataDir data;
    data.write("css/a.css", "@import url(a.css); @import \"b.css\"; p{color:#a00}");
    data.write("css/b.css", "@import url('a.css'); @import url(../img/c.css); q{color:#b00}");
    data.write("img/c.css", "@import url(d.css); s{background:url(pic.png)}");
    data.write("img/d.css", "u{color:#d00}");
    data.write("big.css", std::string(HtmlRebuild::MAX_SHEET_BYTES + 1, ' ') + "p{color:red}");
    // Each sheet once, imports before the sheet's own rules, urls from the data folder's root;
    // d.css is a fourth level and is not read.
    EXPECT_EQ(sheet("@import url(css/a.css); i{color:#000}"),
              "s{background:url(\"/img/pic.png\");}\nq{color:#b00;}\np{color:#a00;}\ni{color:#000;}\n");
    EXPECT_EQ(sheet("@import url(../css/a.css);", "x/"), sheet("@import url(css/a.css);"));
    EXPECT_EQ(sheet("@import url(../../css/a.css); @import url(/etc/passwd); @import url(big.css);", "x/"), "");
    EXPECT_EQ(sheet("p{color:red} @import url(css/b.css);"), "p{color:red;}\n") << "imports after rules are dropped";
}

TEST(HtmlPageRebuild, PagesKeepListedElementsAndClampedAttributes)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"<p align=CENTER onclick=x>a <b>b</b><font color=red>c</font><script>x</script></p>",
         "<p align=\"center\">a <b>b</b>c</p>"},
        // A link's name is kept: in-page links scroll to it.
        {"<a href=\"x.htm\" data-i=\"99999999\" name=n><a href=y.htm>z</a></a>", "<a href=\"x.htm\" data-i=\"9999\" name=\"n\"></a><a href=\"y.htm\">z</a>"},
        {"<img src=\"pic.png\" width=100000 height=50% alt=x><img src=\"http://x/p.png\">",
         "<img src=\"pic.png\" width=\"2000\" height=\"50%\"><img>"},
        {"<ol start=-2147483648><li>x</ol>", "<ol start=\"-9999\"><li>x</li></ol>"},
        {"<xmp><b>&amp;</xmp><pre>\n\nx</pre>", "<pre>&lt;b&gt;&amp;amp;</pre><pre>\n\nx</pre>"},
        {"<svg><td>x</td></svg><template><p>t</p></template><div>d</div>", "<div>d</div>"},
        {"<table><tr><td colspan=2147483647>a<td colspan=3>b</table>",
         "<table" + kTable + "><tbody" + kGroup + "><tr" + kRow + "><td colspan=\"32\"" + kCell + ">a</td></tr></tbody></table>"},
        {"<table><tr><td>a<tr><td rowspan=2147483647>b<tr><td rowspan=0>c</table>",
         "<table" + kTable + "><tbody" + kGroup + "><tr" + kRow + "><td" + kCell + ">a</td></tr><tr" + kRow
             + "><td rowspan=\"2\"" + kCell + ">b</td></tr><tr" + kRow + "><td rowspan=\"1\"" + kCell
             + ">c</td></tr></tbody></table>"},
        {"<td style=\"display:block\" class=\"a b\" id=\"x y\">c</td>", "c"},
        {"<div style=\"display:table-cell;color:red\" class=\"a&quot;\">x</div>", "<div style=\"color:red;\">x</div>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(body(c.in), c.out) << c.in;

    // Cells spanning down push the cells below to the right, but never past the last column.
    std::string staircase = "<table>";
    for (int r = 0; r < HtmlRebuild::MAX_COLUMNS + 8; ++r)
        staircase += "<tr><td rowspan=999 colspan=2>x";
    const std::string stairs = body(staircase + "</table>");
    size_t cells = 0;
    for (size_t at = stairs.find("<td"); at != std::string::npos; at = stairs.find("<td", at + 1))
        ++cells;
    EXPECT_EQ(cells, static_cast<size_t>(HtmlRebuild::MAX_COLUMNS / 2));
    EXPECT_NE(stairs.find("<td rowspan=\"40\" colspan=\"2\""), std::string::npos) << stairs.substr(0, 300);
    EXPECT_NE(stairs.find("<td rowspan=\"25\" colspan=\"2\""), std::string::npos);

    // The root takes nothing from the page; title and styles go to the head.
    EXPECT_EQ(rebuild("<html style=\"display:table-cell\"><title>T&lt;</title><body style=\"display:table-row\">"
                      "<style>p{display:table-cell;color:red}</style>"),
              "<html style=\"display:block;float:none;\"><head><title>T&lt;</title><style>p{color:red;}\n</style>"
              "</head><body style=\"display:block;float:none;\"></body></html>");
}

TEST(HtmlPageRebuild, PagesSettleIntoTextThatParsesIntoWhatWasWritten)
{
    const HtmlPageLimits limits = {32, 1200, 4};
    const struct
    {
        std::string in;
        int result;
    } cases[] = {
        {"<h1>T</h1><p>x", 0},
        // Without a document type a table does not close a paragraph; rebuilt, the paragraph
        // would hold the paragraph the parser moved out of the table.
        {"<p>a<table bord/><p>b</p><tr><td>c</table>d", 0},
        {"<p><font>a<pre>\n\nfixed</pre>", 0},
        {std::string(40000, 'x'), 6},
        {heavyNesting(40), 6},
    };
    for (const auto& c : cases) {
        String2 out;
        ASSERT_EQ(HtmlRebuild::rebuildPageText(c.in.data(), c.in.size(), "", limits, 32 * 1024, &out), c.result)
            << c.in.substr(0, 80);
        if (c.result == 0) {
            EXPECT_EQ(rebuild(out.c_str()), out.c_str()) << c.in;
        }
    }
}

TEST(HtmlPageRebuild, RebuildingARebuiltPageChangesNothing)
{
    for (const std::string page :
         {"<h1>T</h1><ul><li>a<li>b<ul><li>c</ul></ul><table border=1><caption>c</caption><thead><tr><th>h"
          "<tbody><tr><td nowrap>x<td><table><tr><td>in</table></table><pre>\n\nq</pre>",
          "<p>a<p>b<div>c</div><b><i>x</b>y</i><select><option>o<optgroup><option>p</select>",
          "<table><tr><td><tr><td><tr><td rowspan=2147483647>",
          // The font is opened again inside the pre, around the text's leading newline.
          "<p><font>a<pre>\n\nfixed</pre>"}) {
        const std::string once = rebuild(page);
        EXPECT_EQ(rebuild(once), once) << page;
    }
}

} // namespace
