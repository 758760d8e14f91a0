// The page scan against the parser it stands in for: a page the scan lets through never makes the
// parser build many more elements than the limit (the parser's time grows with their square), nor,
// without SVG or MathML in it, nest deeper than the limit (allowing for the sections and rows it adds
// to each table). Inside foreign content the parser's end tags follow rules of its own (an unknown
// end tag closes the nearest unknown element); there the viewer's check of the parsed tree, before
// layout, is what holds the depth. Small limits, so that short inputs reach them.

#include "viewers/HtmlPageScan.h"

#include <gumbo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HtmlPageLimits limits = {24, 300, 3};
    const char* text = reinterpret_cast<const char*>(data);
    if (scanHtmlPage(text, size, limits) != 0)
        return 0;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text, size);
    if (!output)
        return 0;
    struct Open
    {
        const GumboNode* node;
        int depth;
    };
    std::vector<Open> stack = {{output->root, 1}};
    int depth = 0;
    int elements = 0;
    bool foreign = false;
    while (!stack.empty()) {
        const Open open = stack.back();
        stack.pop_back();
        ++elements;
        if (open.depth > depth)
            depth = open.depth;
        if (open.node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            foreign = true;
        const GumboVector& children = open.node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
                stack.push_back({child, open.depth + 1});
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    if ((!foreign && depth > limits.depth + 2 * limits.tables + 2) || elements > 4 * limits.elements + 16) {
        std::fprintf(stderr, "the scan let through a page of depth %d with %d elements\n", depth, elements);
        std::abort();
    }
    return 0;
}
