// Feeds arbitrary bytes to the HTML viewer as a page (as a plain-text file when the first byte is
// 1): load, first layout and paints at 320 x 185, scrolling, following the focused link and going
// back. The page lives in a private folder made the working directory, beside a style sheet
// "style.css", two that import each other and themselves ("a.css", "b.css") and the pictures
// "pic.png" and "pic.jpg" that pages may name. The campaign's -timeout (1 s, run-fuzzers.sh)
// holds every input to the viewer's time bound with room for the sanitizers.

#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/support/HeadlessDisplay.h"
#include "viewers/HTMLViewer.h"

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const char* const kFiles[] = {"page.htm", "page.txt", "style.css", "a.css", "b.css", "pic.png", "pic.jpg"};

bool writeFile(const char* name, const void* data, size_t size)
{
    FILE* out = std::fopen(name, "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

// The folder, made once in $TMPDIR (or /tmp) and removed at exit.
struct PageFolder
{
    std::string path;
    bool ready = false;

    PageFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vela-fuzz-html-XXXXXX";
        if (!mkdtemp(&name[0]) || chdir(name.c_str()) != 0)
            return;
        path = name;
        const char css[] = "h1{color:#c00;border-bottom:2px solid}ul li{margin-left:4px}"
                           "td{padding:1px}.note{background-color:#eef}";
        QImage picture(12, 8, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const char a[] = "@import url(b.css); p{color:#c00}";
        const char b[] = "@import url(a.css); @import url(b.css); *{display:table-cell}";
        ready = writeFile("style.css", css, sizeof css - 1) && writeFile("a.css", a, sizeof a - 1)
                && writeFile("b.css", b, sizeof b - 1) && picture.save("pic.png", "PNG")
                && picture.save("pic.jpg", "JPEG");
    }
    ~PageFolder()
    {
        if (path.empty())
            return;
        for (const char* file : kFiles)
            unlink((path + "/" + file).c_str());
        rmdir(path.c_str());
    }
};

void paint(HTMLViewer& viewer, DisplayAdapter* view)
{
    viewer.drawHtml(view, 40);
    viewer.drawHtml(view, 40);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Display& display = headlessDisplay();
    static const PageFolder folder;
    if (!folder.ready)
        return 0;
    const bool text = size > 0 && data[0] == 1;
    const char* name = text ? "page.txt" : "page.htm";
    if (!writeFile(name, text ? data + 1 : data, text ? size - 1 : size))
        return 0;
    SetColorProfile(0);
    HTMLViewer viewer;
    if (!viewer.loadHtml(name, 0, 0))
        return 0;
    DisplayAdapter root(&display);
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 185);
    paint(viewer, &view);
    viewer.scrollDown(2);
    viewer.scrollDown(2);
    paint(viewer, &view);
    viewer.scrollDown(-2);
    viewer.scrollToBottom();
    paint(viewer, &view);
    if (viewer.click() == 1 && viewer.hasDocument()) {
        paint(viewer, &view);
        viewer.back();
        paint(viewer, &view);
    }
    return 0;
}
