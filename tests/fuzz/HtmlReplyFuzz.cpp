// Feeds arbitrary bytes to the HTML viewer as its page renderer's answers, in the stream of
// messages the viewer reads (a tag byte, a three-byte length, the payload), for a page in a private
// folder made the working directory; between answers the viewer scrolls, and paints when it has
// all it needs, and at the end follows its focused link (which loads, never starts a renderer).

#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/support/HeadlessDisplay.h"
#include "viewers/HtmlPageView.h"
#include "viewers/HtmlRenderProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

struct PageFolder
{
    std::string path;
    bool ready = false;

    PageFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vela-fuzz-reply-XXXXXX";
        if (!mkdtemp(&name[0]) || chdir(name.c_str()) != 0)
            return;
        path = name;
        FILE* out = std::fopen("page.htm", "wb");
        if (!out)
            return;
        const char page[] = "<html><body><a href=\"#a\">a</a><a href=\"page.htm#b\">b</a></body></html>";
        const bool written = std::fwrite(page, 1, sizeof page - 1, out) == sizeof page - 1;
        ready = std::fclose(out) == 0 && written;
    }
    ~PageFolder()
    {
        if (path.empty())
            return;
        unlink((path + "/page.htm").c_str());
        rmdir(path.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Display& display = headlessDisplay();
    static const PageFolder folder;
    if (!folder.ready)
        return 0;
    SetColorProfile(0);
    HtmlPageView viewer;
    if (!viewer.loadHtml("page.htm", size > 0 ? data[0] % 3 - 1 : -1, 0))
        return 0;
    viewer.assumeAskedFor(320, 185);
    DisplayAdapter root(&display);
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 185);
    size_t pos = size > 0 ? 1 : 0;
    while (pos + 4 <= size) {
        const uint32_t tag = data[pos] % 3 == 0   ? uint32_t{HtmlRenderProtocol::LAYOUT}
                             : data[pos] % 3 == 1 ? uint32_t{HtmlRenderProtocol::BAND}
                                                  : uint32_t{data[pos]};
        size_t length = static_cast<size_t>(data[pos + 1]) | static_cast<size_t>(data[pos + 2]) << 8
                        | static_cast<size_t>(data[pos + 3]) << 16;
        pos += 4;
        if (length > size - pos)
            length = size - pos;
        // Each answer as one the viewer asked for (one out of order ends the renderer at once).
        if (tag == HtmlRenderProtocol::BAND)
            viewer.assumeBandAsked();
        else if (tag == HtmlRenderProtocol::LAYOUT)
            viewer.assumeAskedFor(320, 185);
        if (!viewer.handleMessage(tag, data + pos, length))
            break;
        pos += length;
        viewer.scrollDown(2);
        // Painting asks for nothing only when the band it shows is there.
        if (viewer.isSettled())
            viewer.drawHtml(&view, 40);
        viewer.scrollToBottom();
        if (viewer.isSettled())
            viewer.drawHtml(&view, 40);
    }
    viewer.click();
    return 0;
}
