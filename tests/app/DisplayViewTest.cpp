#include "app/DisplayView.h"

#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

// The window shows the frame the firmware published, not the one it draws next (that a new frame
// is painted at the next tick: MainWindowTest).
TEST(DisplayView, PaintsThePublishedFrameOnly)
{
    SetColorProfile(0);
    DisplayView view;
    view.resize(Display::WIDTH, Display::HEIGHT);
    Display* display = view.display();
    display->setColor(0xFF000000);
    display->filledRectangle(0, 0, 10, 10);
    display->reDraw();
    // The back buffer moves on; the window keeps the published frame.
    display->clear();
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(shown.pixel(15, 15) & 0xFFFFFF, 0xFFFFFFu);

    display->filledRectangle(20, 20, 10, 10);
    EXPECT_EQ(view.grab().toImage().pixel(25, 25) & 0xFFFFFF, 0xFFFFFFu) << "drawn, not published";
    display->reDraw();
    EXPECT_EQ(view.grab().toImage().pixel(25, 25) & 0xFFFFFF, 0x000000u);
}
