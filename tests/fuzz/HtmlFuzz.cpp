// Feeds arbitrary bytes to the HTML viewer as a page: load, first layout and one paint at 320 x 185.

#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/fuzz/FuzzFile.h"
#include "tests/support/HeadlessDisplay.h"
#include "viewers/HTMLViewer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzFile(data, size, "htm");
    if (!path)
        return 0;
    // Pages are opened relative to the data folder: the fuzz file's folder here.
    static const bool inFolder = chdir("/tmp") == 0;
    if (!inFolder)
        return 0;
    Display& display = headlessDisplay();
    SetColorProfile(0);
    HTMLViewer viewer;
    if (!viewer.loadHtml(std::strrchr(path, '/') + 1, 0, 0))
        return 0;
    DisplayAdapter root(&display);
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 185);
    viewer.drawHtml(&view, 40);
    viewer.scrollDown(2);
    viewer.drawHtml(&view, 40);
    return 0;
}
