#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/TempDataDir.h"
#include "viewers/HTMLViewer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class HtmlViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        std::strcpy(config.language, "en");
        display = std::make_unique<Display>();
    }

    // One paint into a 320 x 185 view at the top of the screen.
    void paint(HTMLViewer& viewer, int elapsedMs = 40)
    {
        display->clear();
        DisplayAdapter root(display.get());
        DisplayAdapter view(&root);
        view.setDimensions(0, 0, 320, 185);
        viewer.drawHtml(&view, elapsedMs);
    }

    QImage frame() const
    {
        QImage image(Display::WIDTH, Display::HEIGHT, QImage::Format_RGB888);
        const unsigned char* buffer = display->getFrameBuffer();
        for (int y = 0; y < Display::HEIGHT; ++y)
            std::memcpy(image.scanLine(y), buffer + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
        return image;
    }

    TempDataDir data;
    std::unique_ptr<Display> display;
};

TEST_F(HtmlViewerTest, Probe)
{
    std::string body = "<html><head><title>T</title></head><body><h1>Heading</h1><ul><li>one</li><li>two <a href=\"b.htm\">link</a></li></ul>"
                       "<ol><li>first</li><li>second</li></ol><table border=1><tr><td>a</td><td>b</td></tr></table>"
                       "<img src=\"p.png\"><p>Text <b>bold</b> more text that is long enough to wrap around the line at least once or twice.</p>";
    for (int i = 0; i < 20; ++i) body += "<p>Para " + std::to_string(i) + "</p>";
    body += "</body></html>";
    data.write("Help/en/a.htm", body);
    data.write("Help/en/p.png", pictures::png(40, 30));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("./Help/en/a.htm", 0, 0));
    paint(viewer);
    paint(viewer);
    paint(viewer);
    frame().save("/tmp/probe1.png");
    viewer.scrollDown(2); viewer.scrollDown(2); viewer.scrollDown(2);
    for (int i = 0; i < 20; ++i) paint(viewer);
    frame().save("/tmp/probe2.png");
    printf("height %d links %d cur %d tgt %d caption %s\n", viewer.pageHeight(), viewer.linkCount(), viewer.getCurrentOffset(), viewer.getTargetOffset(), viewer.getCaption());
}

} // namespace
