/*
 * Runs the bitmap loader, the screenshot writer and the WAV writer on real files in a temporary
 * directory. Bitmaps and directory entries are made by the tests, and the results are judged by
 * return code, by memory contents, or by reading the written file back. File names are relative,
 * so a TempDataDir has to exist before the calls and outlive them. The screenshot tests share a
 * fixture that fills the frame with a known pattern, and the number in a new screenshot's name
 * depends on what the directory already holds.
 */
#include "graphics/MediaFiles.h"

#include "base/String.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// One file to load: its name, its contents and the code LoadBitmap must return for it.
struct BitmapCase
{
    const char* name;
    std::string bytes;
    int result;
};

TEST(LoadBitmapTest, ResultsByFileKind)
{
    TempDataDir dir;
    // This file is 70 bytes long: 14 of file header, 40 of info header, 8 of palette, then two
    // rows padded to 4 bytes. The cuts below are chosen from these numbers.
    const std::string good = pictures::bmp(16, 2, {"\x81\x42", "\x24\x18"}, false);
    std::string farPixels = good;
    // Pixel data placed past 255: the whole offset field counts.
    pictures::put32(farPixels, 10, 0x100 + 62);
    farPixels.insert(62, std::string(0x100, '\0'));
    // Code 7 stands for a header that is cut short or has the wrong signature, 4 for a size or
    // depth that isn't accepted, and 5 for missing pixel rows or a missing file. The 320 x 101
    // picture is narrower than the refused 328 and lower than the refused 241, but is turned down
    // for its 40 * 101 = 4040 bytes of pixels.
    const BitmapCase cases[] = {
        {"good.bmp", good, 0},
        {"far.bmp", farPixels, 0},
        {"empty.bmp", "", 7},
        {"short.bmp", good.substr(0, 13), 7},
        {"noinfo.bmp", good.substr(0, 40), 7},
        {"notbm.bmp", "XY" + good.substr(2), 7},
        {"width12.bmp", pictures::bmp(12, 2, {"\xff", "\xff"}, false), 4},
        {"wide.bmp", pictures::bmp(328, 1, {std::string(41, '\0')}, false), 4},
        {"tall.bmp", pictures::bmp(8, 241, std::vector<std::string>(241, "\x01"), false), 4},
        {"area.bmp", pictures::bmp(320, 101, std::vector<std::string>(101, std::string(40, '\0')), false), 4},
        {"depth8.bmp", pictures::bmp(16, 2, {"ab", "cd"}, false, 8), 4},
        {"norows.bmp", good.substr(0, 62), 5},
        {"onerow.bmp", good.substr(0, 66), 5},
        {"missing.bmp", std::string(), 5},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Left unwritten, so that an absent file (5) is told apart from an empty one (7), though
        // both cases have the same empty bytes.
        if (std::strcmp(c.name, "missing.bmp") != 0)
            dir.write(c.name, c.bytes);
        Image* image = nullptr;
        EXPECT_EQ(c.result, LoadBitmap(c.name, &image));
        if (c.result != 0) {
            EXPECT_EQ(nullptr, image);
            continue;
        }
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(16, image->width);
        EXPECT_EQ(2, image->height);
        EXPECT_EQ(1, image->bpp);
        // Two meaningful bytes a row, top row first.
        EXPECT_EQ(0, std::memcmp(image->data, "\x81\x42\x24\x18", 4));
        // The caller owns the loaded picture and releases it with free, not delete.
        std::free(image);
    }
}

TEST(LoadBitmapTest, BlackFirstPaletteEntryInvertsEveryRow)
{
    TempDataDir dir;
    std::vector<std::string> rows;
    // Row r holds the byte r, so a row that is skipped, swapped or inverted twice shows up: row 5
    // must come out as 0xFA.
    for (int r = 0; r < 33; ++r)
        rows.push_back(std::string(1, static_cast<char>(r)));
    dir.write("inv.bmp", pictures::bmp(8, 33, rows, true));
    Image* image = nullptr;
    ASSERT_EQ(0, LoadBitmap("inv.bmp", &image));
    ASSERT_EQ(33, image->height);
    for (int r = 0; r < 33; ++r)
        EXPECT_EQ(static_cast<unsigned char>(~r), image->data[r]) << "row " << r;
    std::free(image);
}

class ScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = std::make_unique<Display>();
        unsigned char* frame = display->getFrameBuffer();
        // A row is 960 bytes, 320 pixels of 3. The product alone moves on by 64 from row to row
        // and would repeat every 4 rows; adding the row number makes that 65, so all 240 rows
        // start with a different byte and misplaced rows can't compare equal.
        for (int i = 0; i < Display::BUFFER_SIZE; ++i)
            frame[i] = static_cast<unsigned char>(i * 7 + i / 960);
    }

    TempDataDir dir;
    std::unique_ptr<Display> display;
};

TEST_F(ScreenshotTest, DecodesEqualToTheBackBuffer)
{
    DisplayAdapter view(display.get());
    String name;
    ASSERT_EQ(0, SaveBitmap(&view, &name));
    EXPECT_STREQ("Screen001.png", name.c_str());
    unsigned char* decoded = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    // Decoding to 24 bits gives red, green, blue from the top row down, so equality with the frame
    // also fixes its channel and row order.
    ASSERT_EQ(0u, lodepng_decode24_file(&decoded, &w, &h, "Screen001.png"));
    EXPECT_EQ(320u, w);
    EXPECT_EQ(240u, h);
    EXPECT_EQ(0, std::memcmp(decoded, display->getFrameBuffer(), Display::BUFFER_SIZE));
    std::free(decoded);
}

TEST_F(ScreenshotTest, NumberingFollowsTheHighestScreenshot)
{
    struct Case
    {
        std::vector<std::string> files;
        int result;
        // What is appended to the name given; empty when saving fails.
        const char* next;
    } cases[] = {
        {{}, 0, "Screen001.png"},
        {{"Screen007.png", "screen1200.png", "SCREEN003.PNG", "Screen050.jpg", ".Screen080.png"}, 0, "Screen008.png"},
        {{"Screen999.png", "Screen010.png"}, 5, ""},
        {{"screenshot.png", "Screen2.png"}, 0, "Screen003.png"},
    };
    // In the second case 7 is the highest number that counts: four digits, another extension and a
    // leading dot are passed over. With 999 taken there is no next number, and the gaps below it
    // are not filled. One digit is enough to count, so Screen2.png leads to 003.
    for (const Case& c : cases) {
        // A fresh directory for each case, as a screenshot saved by one would raise the number in
        // the next.
        TempDataDir folder;
        for (const std::string& f : c.files)
            folder.write(f, "x");
        // Writing inside it makes Screen020.png a folder. If folders counted, the first case would
        // give 021 in place of 001.
        folder.write("Screen020.png/inner", "a folder");
        DisplayAdapter view(display.get());
        // The text already in the string has to survive, since SaveBitmap appends the file name to
        // it.
        String name("Saved: ");
        EXPECT_EQ(c.result, SaveBitmap(&view, &name));
        EXPECT_EQ(std::string("Saved: ") + c.next, name.c_str());
        if (c.result == 0) {
            EXPECT_TRUE(folder.exists(c.next));
        }
    }
}

TEST_F(ScreenshotTest, AnEntryThatCannotBeQueriedStillCounts)
{
    // A link to a target that doesn't exist: its name is listed, but stat on it fails. Passing
    // over it would give 005, after Screen004.png.
    ASSERT_EQ(0, symlink("nowhere", "Screen500.png"));
    dir.write("Screen004.png", "x");
    DisplayAdapter view(display.get());
    String name;
    EXPECT_EQ(0, SaveBitmap(&view, &name));
    EXPECT_STREQ("Screen501.png", name.c_str());
}

TEST(SaveWavTest, HeaderAndSamples)
{
    TempDataDir dir;
    short samples[] = {1, -2, 300};
    ASSERT_EQ(0, SaveWav("tone.wav", samples, 3, 8000, 1));
    const std::string wav = dir.read("tone.wav");
    // 44 bytes of header and 3 samples of 2 bytes. Asserted first, so the comparison below stays
    // inside the string.
    ASSERT_EQ(50u, wav.size());
    // Numbers are little-endian. The RIFF size is 50 - 8 = 42, the rate 8000 is 0x1F40, the bytes
    // per second are 8000 * 2 = 0x3E80, and the samples -2 and 300 are stored as FE FF and 2C 01.
    const unsigned char expected[] = {'R', 'I', 'F', 'F', 42, 0,   0,   0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,
                                      0,   0,   0,   1,   0,  1,   0,   0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0,
                                      16,  0,   'd', 'a', 't', 'a', 6,   0,   0,   0, 1, 0, 0xFE, 0xFF, 0x2C, 0x01};
    EXPECT_EQ(0, std::memcmp(expected, wav.data(), sizeof expected));
    EXPECT_NE(0, SaveWav("no/such/folder/tone.wav", samples, 3, 8000, 1));
}

} // namespace
