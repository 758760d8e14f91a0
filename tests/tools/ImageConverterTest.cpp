/*
 * Paints tiny QImages, stores them as PNG files in a temporary folder and lets one ImageConverter
 * open them and write C headers, whose text is then compared with exact expected strings.
 * Black-and-white mode is reached through setSmooth(false), the other formats by checking radio
 * buttons found by object name. The fixture builds a new folder and converter for each test, so a
 * test starts with no picture loaded.
 */
#include "tests/support/TempDataDir.h"
#include "tools/ImageConverter.h"

#include <QImage>
#include <QRadioButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

class ImageConverterTest : public ::testing::Test
{
protected:
    QString path(const std::string& name) const { return QString::fromStdString(dir.path() + "/" + name); }

    QString savePicture(const QImage& image, const std::string& name)
    {
        image.save(path(name), "PNG");
        return path(name);
    }

    // The saved file after its comment block.
    std::string items(const std::string& name) const
    {
        const std::string text = dir.read(name);
        // The marker is four characters long, so end + 4 is the first character after the comment
        // block. A file without the marker gives an empty string.
        const size_t end = text.find(" */\n");
        return end == std::string::npos ? std::string() : text.substr(end + 4);
    }

    TempDataDir dir;
    ImageConverter converter;
    QString warning;
};

}

TEST_F(ImageConverterTest, BlackPictureInOneBitMode)
{
    QImage image(10, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    converter.setSmooth(false);
    ASSERT_TRUE(converter.openImage(savePicture(image, "black.png"), &warning));
    ASSERT_TRUE(converter.saveHeader(path("black.h"), &warning));
    // A black pixel is a set bit. Ten pixels need two bytes per row: eight ones give 0xFF, the
    // other two give 0xC0 with six clear padding bits. The header still reports the real width, 10
    // px.
    EXPECT_EQ(items("black.h"), "0xFF, 0xC0, \n0xFF, 0xC0\n");
    const std::string text = dir.read("black.h");
    const std::string start = "/* File " + path("black.h").toStdString()
        + "\n * This is an automatically generated header file.\n * Width of an image has been automatically "
          "aligned to 8-bits multiplication.\n * Image properties: \n * Width : 10 px\n * Height: 2 px\n * "
          "Format: 1-bit B/W.\n */\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
}

TEST_F(ImageConverterTest, LightnessAbove128TurnsWhite)
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(128, 128, 128));
    image.setPixel(1, 0, qRgb(129, 129, 129));
    const QImage bw = ImageConverter::toBlackAndWhite(image);
    // The mask drops the alpha byte, so only the colour is compared.
    EXPECT_EQ(bw.pixel(0, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(bw.pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ImageConverterTest, EachOptionWritesItsFormat)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 255, 0x80));
    ASSERT_TRUE(converter.openImage(savePicture(image, "c.png"), &warning));
    struct Case {
        const char* option;
        const char* format;
        const char* items;
    };
    // The grey option ignores alpha and writes 255 minus the grey value: with Qt's weights red is
    // 255 * 11 / 32 = 87, giving 168 = 0xA8, and blue is 39, giving 0xD8. The colour options write
    // blue first, then green and red, with alpha last.
    const Case cases[] = {
        {"alphaRadio", " * Format: 8-bit Alpha.\n", "0xFF, 0x80\n"},
        {"gray2Alpha", " * Format: 8-bit Alpha.\n", "0xA8, 0xD8\n"},
        {"rgbRadio", " * Format: 24-bit RGB.\n", "0x00,0x00,0xff, 0xff,0x00,0x00\n"},
        {"rgbaRadio", " * Format: 32-bit ARGB.\n", "0x00,0x00,0xff,0xff, 0xff,0x00,0x00,0x80\n"},
    };
    for (const Case& c : cases) {
        converter.findChild<QRadioButton*>(c.option)->setChecked(true);
        ASSERT_TRUE(converter.saveHeader(path("c.h"), &warning));
        EXPECT_NE(dir.read("c.h").find(c.format), std::string::npos) << c.option;
        EXPECT_EQ(items("c.h"), c.items) << c.option;
    }
}

TEST_F(ImageConverterTest, SmoothToggleDisablesOptionsAndRestoresColours)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(200, 10, 10));
    ASSERT_TRUE(converter.openImage(savePicture(image, "r.png"), &warning));
    auto* rgb = converter.findChild<QRadioButton*>("rgbRadio");
    // The lightness of this red is (200 + 10) / 2 = 105, below the threshold, so it turns black.
    // Switching back must bring the exact colour again, so the reduction may not overwrite the
    // only copy.
    converter.setSmooth(false);
    EXPECT_FALSE(rgb->isEnabled());
    EXPECT_EQ(converter.workingImage().pixel(0, 0) & 0xFFFFFF, 0x000000u);
    converter.setSmooth(true);
    EXPECT_TRUE(rgb->isEnabled());
    EXPECT_EQ(converter.workingImage().pixel(0, 0) & 0xFFFFFF, 0xC80A0Au);
}

TEST_F(ImageConverterTest, SaveBeforeAnyPictureAndFailures)
{
    auto* preview = converter.findChild<QWidget*>("pictureWidget");
    // Saving without a picture succeeds: the width comes from the preview widget and no items
    // follow the comment block.
    ASSERT_TRUE(converter.saveHeader(path("empty.h"), &warning));
    const std::string text = dir.read("empty.h");
    EXPECT_NE(text.find(" * Width : " + std::to_string(preview->width()) + " px\n"), std::string::npos);
    EXPECT_EQ(items("empty.h"), "");

    dir.write("broken.png", "not a picture");
    EXPECT_FALSE(converter.openImage(path("broken.png"), &warning));
    EXPECT_EQ(warning, "Error loading picture");
    // The parent folders do not exist, and saving reports that instead of creating them.
    EXPECT_FALSE(converter.saveHeader(path("no/such/file.h"), &warning));
    EXPECT_EQ(warning, "Error saving picture: Unable to open file.");
}
