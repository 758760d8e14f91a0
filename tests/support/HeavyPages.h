#pragma once

// Pages that are expensive to lay out, for the HTML viewer's tests and benchmarks.

#include <string>
#include <utility>
#include <vector>

namespace heavy {

inline std::string page(const std::string& body)
{
    return "<html><body>" + body + "</body></html>";
}

// n nested elements of tag around a line of text.
inline std::string nested(int n, const std::string& tag, const std::string& text = "text")
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<" + tag + ">";
    out += text;
    for (int i = 0; i < n; ++i)
        out += "</" + tag + ">";
    return page(out);
}

// n tables nested cell in cell; every table has cells cells in its row.
inline std::string nestedTables(int n, int cells = 1)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "<table border=\"1\"><tr>";
        for (int c = 1; c < cells; ++c)
            out += "<td>cell " + std::to_string(c) + "</td>";
        out += "<td>";
    }
    out += "innermost";
    for (int i = 0; i < n; ++i)
        out += "</td></tr></table>";
    return page(out);
}

// n elements of tag opened and never closed.
inline std::string opened(int n, const std::string& tag)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<" + tag + ">";
    return page(out + "x");
}

// Nested tables written without their closing tags: the parser nests them all the same.
inline std::string unclosedTables(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<table><tr><td>";
    return page(out + "x");
}

inline std::string table(int rows, int columns)
{
    std::string out = "<table border=\"1\">";
    for (int r = 0; r < rows; ++r) {
        out += "<tr>";
        for (int c = 0; c < columns; ++c)
            out += "<td>" + std::to_string(r * columns + c) + "</td>";
        out += "</tr>";
    }
    return page(out + "</table>");
}

// Formatting elements closed out of order: the parser reopens them, one level deeper each time.
inline std::string misnested(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<b><i>x</b>";
    return page(out);
}

inline std::string floats(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += i % 2 ? "<img src=\"p.png\" align=\"left\">word " : "<img src=\"p.png\" align=\"right\">word ";
    return page(out);
}

// Nested lists: depth levels, each holding items items before the next level.
inline std::string lists(int depth, int items)
{
    std::string out;
    for (int d = 0; d < depth; ++d) {
        out += d % 2 ? "<ol>" : "<ul>";
        for (int i = 0; i < items; ++i)
            out += "<li>item " + std::to_string(i) + "</li>";
        out += "<li>";
    }
    for (int d = depth - 1; d >= 0; --d)
        out += d % 2 ? "</li></ol>" : "</li></ul>";
    return page(out);
}

// Words and paragraphs of about bytes in all.
inline std::string words(size_t bytes, bool markup)
{
    std::string out;
    const std::string word = "trim ";
    size_t n = 0;
    while (out.size() + 40 < bytes) {
        if (markup && n % 60 == 0)
            out += n ? "</p><p>" : "<p>";
        out += word;
        if (!markup && ++n % 12 == 0)
            out += "\n";
        else if (markup)
            ++n;
    }
    return markup ? page(out + "</p>") : out;
}

// A settings table as people write it by hand: rows of choice boxes, bold labels left open across
// cells, paragraphs left open, a stray end tag of an element that is not open and a row template.
inline std::string sloppyForm(int rows)
{
    std::string out = "<h1>Settings<table><template><tr><td>row</template>";
    for (int r = 0; r < rows; ++r) {
        out += "<tr><td><b>Item " + std::to_string(r) + "<td><select><option>Off<option>On"
               "<optgroup label=\"More\"><option>Auto</select></span><td><p><i>note<p>more";
    }
    return page(out + "</table>");
}

// A table at the column limit: rows alternate between a cell per column, the first spanning two
// rows, and one cell spanning the rest of the row.
inline std::string spannedTable(int rows, int columns)
{
    std::string out = "<table border=\"1\">";
    for (int r = 0; r < rows; ++r) {
        out += "<tr>";
        if (r % 2)
            out += "<td colspan=\"2147483647\">" + std::to_string(r) + "</td>";
        else
            for (int c = 0; c < columns; ++c)
                out += (c ? "<td>" : "<td rowspan=\"2\">") + std::to_string(c) + "</td>";
        out += "</tr>";
    }
    return page(out + "</table>");
}

// Cells that span down, each row's one pushed a column further right.
inline std::string staircase(int rows)
{
    std::string out = "<table border=\"1\">";
    for (int r = 0; r < rows; ++r)
        out += "<tr><td rowspan=\"999\">" + std::to_string(r) + "</td><td>x</td></tr>";
    return page(out + "</table>");
}

// Style rules whose selectors fail only at the root, over elements depth levels deep; the
// style sheet is split over imports sheets, written by the caller from importedSheet().
inline std::string importedSheet(int index, int imports, int rules)
{
    std::string out;
    if (index + 1 < imports)
        out += "@import url(heavy" + std::to_string(index + 1) + ".css);\n";
    for (int r = 0; r < rules; ++r)
        out += "html div span.c" + std::to_string(r) + ",body>div>div>p,div span{color:#123;border:1px solid #456;"
               "padding:2px;margin:1px;font-size:18px;text-decoration:underline}\n";
    return out;
}

inline std::string selectors(int depth, int spans)
{
    std::string out = "<html><head><link rel=\"stylesheet\" href=\"heavy0.css\"><style>";
    for (int r = 0; r < 60; ++r)
        out += "ul li.x" + std::to_string(r) + ",p>a>b,div.k" + std::to_string(r) + "{color:red}";
    out += "</style></head><body>";
    for (int i = 0; i < depth; ++i)
        out += "<div class=\"a b c\">";
    for (int i = 0; i < spans; ++i)
        out += "<span class=\"s\">x</span> ";
    return out + "</body></html>";
}

// Floats in tables nested levels deep: the innermost cell holds floats pictures floated left by
// their align attribute, with a word after each.
inline std::string floatTables(int levels, int floats)
{
    std::string out;
    for (int l = 0; l < levels; ++l)
        out += "<table><tr><td>";
    for (int f = 0; f < floats; ++f)
        out += "<img align=left>w ";
    for (int l = 0; l < levels; ++l)
        out += "</td></tr></table>";
    return page(out);
}

// One rule whose selector list each matches every span, its declarations as heavy as the style
// limits allow for that many selectors, over spans.
inline std::string styleWork(int selectors, int spans)
{
    std::string list;
    const char* const prefixes[] = {"", "body ", "div ", "html ", "p ", "body>", "div>", "p>"};
    for (int i = 0; i < selectors; ++i)
        list += std::string(i ? "," : "") + prefixes[i % 8] + "span" + (i >= 8 ? ".s" + std::to_string(i / 8) : "");
    std::string declarations;
    for (int i = 0; i < 10; ++i)
        declarations += "border:1px solid;";
    declarations += "margin:0;padding:0;";
    std::string out = "<html><head><style>" + list + "{" + declarations + "}</style></head><body><div><p>";
    for (int i = 0; i < spans; ++i)
        out += "<span class=\"s1 s2 s3\">x</span> ";
    return out + "</p></div></body></html>";
}

// Spans nested depth deep, each level holding words one-letter words.
inline std::string nestedWordSpans(int depth, int words)
{
    std::string out;
    for (int d = 0; d < depth; ++d) {
        out += "<span>";
        for (int w = 0; w < words; ++w)
            out += static_cast<char>('a' + (d + w) % 26), out += ' ';
    }
    for (int d = 0; d < depth; ++d)
        out += "</span>";
    return page(out);
}

// n bold elements with a style attribute of their own each.
inline std::string styledSpans(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<b style=color:#" + std::to_string(100 + i % 900) + ">x</b> ";
    return page(out);
}

// rules rules of the universal selector twice over n small elements.
inline std::string starRules(int rules, int n)
{
    std::string out = "<html><head><style>";
    for (int r = 0; r < rules; ++r)
        out += "* *{color:#" + std::to_string(100 + r) + "}";
    out += "</style></head><body>";
    for (int i = 0; i < n; ++i)
        out += "<i>w</i> ";
    return out + "</body></html>";
}

// n pictures, pictureN.png (N = 0 ... n - 1), the caller writes them.
inline std::string pictures(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<p>picture " + std::to_string(i) + "<img src=\"picture" + std::to_string(i) + ".png\"></p>";
    return page(out);
}

// The pages a pilot or a hostile writer makes that held the step when laid out in the firmware's
// own process, by name; pictures.htm needs its pictures written beside it.
inline std::vector<std::pair<std::string, std::string>> pagesThatHeldTheStep()
{
    return {
        {"float-tables.htm", floatTables(4, 1150)},
        {"word-spans.htm", nestedWordSpans(29, 500)},
        {"styled-spans.htm", styledSpans(1150)},
        {"star-rules.htm", starRules(128, 1150)},
        {"pictures.htm", pictures(40)},
    };
}

} // namespace heavy
