/*
 * Checks when a picture box loads and releases its picture, and compares a rendered row of a
 * number box and a date box with a stored image. A name starting with a colon selects a built-in
 * image, present from construction; other names are files in the harness data directory, read at
 * the first paint after the screen starts.
 */
#include "graphics/Images.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/Row.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Intbox.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A failed ASSERT returns from this helper only; the calling test goes on.
void writePng(const FirmwareHarness& harness, const std::string& name)
{
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    ASSERT_TRUE(image.save(QString::fromStdString(harness.dataDir().path() + "/" + name), "PNG"));
}

TEST(BitmapboxLoading, BuiltInAtOnceFilesAtTheFirstPaintAndNoRetry)
{
    WidgetHarness ui;
    writePng(ui.harness, "pic.png");
    auto* builtIn = ui.add(new Bitmapbox(":ok", false, FONT_NORMAL));
    auto* png = ui.add(new Bitmapbox("pic.png", true, FONT_NORMAL));
    auto* missing = ui.add(new Bitmapbox("later.png", true, FONT_NORMAL));
    auto* missingBmp = ui.add(new Bitmapbox("later.bmp", false, FONT_NORMAL));
    auto* gif = ui.add(new Bitmapbox("pic.gif", true, FONT_NORMAL));
    EXPECT_TRUE(builtIn->builtIn);
    EXPECT_EQ(builtIn->image, &Images::ConfirmSmall);
    EXPECT_EQ(png->media.pixels, nullptr);

    ui.start();
    ui.harness.step(3);
    EXPECT_EQ(png->loadResult, 0);
    ASSERT_NE(png->media.pixels, nullptr);
    EXPECT_EQ(png->media.width, 8u);
    // The later files do not exist yet and give 5. The gif is missing too but gives 7, so its name
    // is turned down without regard to the file.
    EXPECT_EQ(missing->loadResult, 5);
    EXPECT_EQ(missingBmp->loadResult, 5);
    EXPECT_EQ(gif->loadResult, 7);

    // The files now exist, yet further steps keep the old results: a failed load is not tried
    // again.
    writePng(ui.harness, "later.png");
    writePng(ui.harness, "pic.gif");
    ui.harness.step(3);
    EXPECT_EQ(missing->media.pixels, nullptr);
    EXPECT_EQ(missing->loadResult, 5);
    EXPECT_EQ(gif->loadResult, 7);
    EXPECT_EQ(builtIn->image, &Images::ConfirmSmall);
}

TEST(BitmapboxLoading, APaintWhileHiddenReleasesTheLoadedPicture)
{
    WidgetHarness ui;
    writePng(ui.harness, "pic.png");
    auto* png = ui.add(new Bitmapbox("pic.png", true, FONT_NORMAL));
    auto* builtIn = ui.add(new Bitmapbox(":cross", false, FONT_NORMAL));
    ui.start();
    ui.harness.step(3);
    ASSERT_NE(png->media.pixels, nullptr);
    // The boxes are painted by hand while hidden. Pixels read from a file are released, while the
    // built-in image is a shared object and stays set.
    ui.harness.runOnFirmware([&] {
        DisplayAdapter view(&ui.manager()->adapter);
        png->setVisible(false);
        builtIn->setVisible(false);
        png->printComponent(&view, false);
        builtIn->printComponent(&view, false);
    });
    EXPECT_EQ(png->media.pixels, nullptr);
    EXPECT_EQ(builtIn->image, &Images::RejectSmall);
    // Unlike a failed load, a released picture is read again once the box is visible and painted.
    ui.harness.runOnFirmware([&] { png->setVisible(true); });
    ui.harness.step(3);
    EXPECT_NE(png->media.pixels, nullptr);
}

// A centred-bar number box under edit beside a date box editing its month.
TEST(WidgetGolden, CentredBarInEditBesideDateMonth)
{
    WidgetHarness ui;
    auto* row = new Row(2);
    auto* number = new Intbox(-100, 100, -40, 5, 3, nullptr, FONT_NORMAL);
    number->showBar = 1;
    number->centeredBar = 1;
    auto* date = new Datebox(2024, 3, 31, FONT_NORMAL);
    row->addComponent(number);
    row->addComponent(date);
    ui.add(row);
    ui.start();
    // Edit state is set directly, so both boxes show as edited at once without key presses.
    ui.harness.runOnFirmware([&] {
        number->editing = 1;
        date->field = Datebox::FIELD_MONTH;
    });
    ui.harness.step(3);
    expectGolden(ui.harness.frame(), "CentredBarBesideDate.png");
}

} // namespace
