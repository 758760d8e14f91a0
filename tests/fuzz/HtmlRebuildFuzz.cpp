// The page rebuild against itself: a page text it hands on must come back unchanged when parsed and
// rebuilt once more, so the layout's parser reads exactly the tree the rebuild chose; a rebuilt
// style sheet must come back unchanged when rebuilt again. An even first byte makes the rest a page
// (under the viewer's limits), an odd one a style sheet.
// Runs in a private folder made the working directory, beside a style sheet "a.css".

#include "viewers/HTMLViewer.h"
#include "viewers/HtmlPageRebuild.h"

#include <gumbo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

struct Folder
{
    std::string path;
    bool ready = false;

    Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vela-fuzz-rebuild-XXXXXX";
        if (!mkdtemp(&name[0]) || chdir(name.c_str()) != 0)
            return;
        path = name;
        FILE* out = std::fopen("a.css", "wb");
        if (!out)
            return;
        const char css[] = "@import url(a.css); ul li{margin:2px} td>p{border:1px solid #c00}";
        ready = std::fwrite(css, 1, sizeof css - 1, out) == sizeof css - 1;
        ready = std::fclose(out) == 0 && ready;
    }
    ~Folder()
    {
        if (path.empty())
            return;
        unlink((path + "/a.css").c_str());
        rmdir(path.c_str());
    }
};

std::string rebuildPage(const char* text, size_t size)
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, text, size);
    if (!output)
        return std::string();
    String2 out;
    const int result = HtmlRebuild::rebuildPage(output, "", &out);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return result == 0 ? std::string(out.c_str(), out.length()) : std::string();
}

std::string rebuildSheet(const char* text, size_t size)
{
    String2 out;
    return HtmlRebuild::rebuildStyleSheet(text, size, "", &out) == 0 ? std::string(out.c_str(), out.length())
                                                                     : std::string();
}

void expectSame(const std::string& once, const std::string& twice)
{
    if (once == twice)
        return;
    std::fprintf(stderr, "rebuilt again it changed:\n%s\n----\n%s\n", once.c_str(), twice.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Folder folder;
    if (!folder.ready || size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    if (data[0] % 2 == 0) {
        const HtmlPageLimits limits = {HTMLViewer::MAX_PAGE_DEPTH, HTMLViewer::MAX_PAGE_ELEMENTS,
                                       HTMLViewer::MAX_TABLE_NESTING};
        String2 page;
        if (HtmlRebuild::rebuildPageText(text, length, "", limits, HTMLViewer::MAX_PAGE_BYTES, &page) != 0)
            return 0;
        const std::string once(page.c_str(), page.length());
        expectSame(once, rebuildPage(once.data(), once.size()));
    } else {
        const std::string once = rebuildSheet(text, length);
        expectSame(once, rebuildSheet(once.data(), once.size()));
    }
    return 0;
}
