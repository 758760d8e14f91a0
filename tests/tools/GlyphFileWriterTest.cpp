/*
 * Checks the glyph file format from both sides: GlyphFileWriter's output is taken apart byte by
 * byte and also loaded with FontFile, the program's reader. A file is a 16-byte enciphered header,
 * 8 bytes of index per glyph, and then for each glyph a width byte with its packed pixels. The
 * reader compares the file's language with the static FontFile::m_lngCode, so a test sets that
 * before loading.
 */
#include "base/Btea.h"
#include "base/FormatConstants.h"
#include "graphics/Font.h"
#include "tests/tools/GlyphFileReset.h"
#include "tests/support/TempDataDir.h"
#include "tools/GlyphFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using GlyphFileWriter::FontValues;
using GlyphFileWriter::Glyph;

// The tests write under bare file names and read back through dir, which relies on its folder
// being the current one. The static reader entries are emptied on both sides of a test.
class GlyphFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { resetGlyphFiles(); }
    void TearDown() override { resetGlyphFiles(); }

    static void setLanguage(const char* code)
    {
        FontFile::m_lngCode[0] = code[0];
        FontFile::m_lngCode[1] = code[1];
    }

    // Needs at least 16 bytes of file. btea() works in place on 32-bit words, a negative count
    // meaning decipher, so the header is copied out and the file's bytes stay as they are.
    static std::vector<unsigned char> decipheredHeader(const std::string& file)
    {
        unsigned words[4];
        std::memcpy(words, file.data(), 16);
        btea(words, -4, FormatConstants::GLYPH_FILE_KEY);
        std::vector<unsigned char> header(16);
        std::memcpy(header.data(), words, 16);
        return header;
    }

    static FontValues values(int bpp, int maxWidth, int height, const char* lang)
    {
        FontValues font;
        font.bpp = bpp;
        font.maxWidth = maxWidth;
        font.height = height;
        font.lang = lang;
        return font;
    }

    // Makes a repeatable pattern within the range of the depth: seed 3 at 4 bits gives 3, 10, 1, 8
    // and so on. A width of 0 leaves the glyph without pixels.
    static Glyph glyph(unsigned short code, int width, int height, int bpp, unsigned char seed)
    {
        std::vector<unsigned char> ink(static_cast<size_t>(width * height));
        const unsigned mask = bpp == 1 ? 1 : (1u << bpp) - 1;
        for (size_t i = 0; i < ink.size(); ++i)
            ink[i] = static_cast<unsigned char>((seed + i * 7) & mask);
        Glyph g;
        g.code = code;
        g.width = width;
        g.pixels = GlyphFileWriter::packPixels(ink.data(), width, height, bpp);
        return g;
    }

    TempDataDir dir;
};

}

TEST_F(GlyphFileWriterTest, NoGlyphsGiveTheHeaderAlone)
{
    FontValues font;
    font.bpp = 4;
    font.height = 18;
    font.lang = "z";
    ASSERT_EQ(GlyphFileWriter::write("empty.kft", font, {}), 0);
    const std::string file = dir.read("empty.kft");
    ASSERT_EQ(file.size(), 16u);
    const std::vector<unsigned char> h = decipheredHeader(file);
    // The signature is followed by the depth in byte 3, the height in byte 5, the 16-bit glyph
    // count from byte 6, the 32-bit data size from byte 8 and the language from byte 12.
    EXPECT_EQ(std::string(h.begin(), h.begin() + 3), "KF0");
    EXPECT_EQ(h[3], 4);
    EXPECT_EQ(h[5], 18);
    EXPECT_EQ(h[6] | h[7] << 8, 0);
    EXPECT_EQ(h[8] | h[9] << 8 | h[10] << 16 | h[11] << 24, 0);
    EXPECT_EQ(h[12], 'z');
    EXPECT_EQ(h[13], 0);

    // A one-letter language is stored with a zero as its second byte, and the reader's code has to
    // show the same.
    setLanguage("z\0");
    EXPECT_TRUE(FontFile::m_fontFiles[0].loadFromFile("empty.kft"));
    EXPECT_EQ(FontFile::m_fontFiles[0].count, 0);
}

TEST_F(GlyphFileWriterTest, OneGlyphFileHasTheDocumentedLayout)
{
    FontValues font = values(8, 5, 3, "cz");
    const Glyph g = glyph(0x0410, 5, 3, 8, 1);
    ASSERT_EQ(g.pixels.size(), 15u);
    ASSERT_EQ(GlyphFileWriter::write("one.kft", font, {g}), 0);
    const std::string file = dir.read("one.kft");
    // 16 header bytes, 8 of index, 1 for the width and 15 pixels. The data size in the header
    // covers just the last two parts, 16 bytes.
    ASSERT_EQ(file.size(), 40u);
    const std::vector<unsigned char> h = decipheredHeader(file);
    EXPECT_EQ(h[6] | h[7] << 8, 1);
    EXPECT_EQ(h[8], 16);
    EXPECT_EQ(h[12], 'c');
    EXPECT_EQ(h[13], 'z');
    const auto* index = reinterpret_cast<const unsigned char*>(file.data() + 16);
    EXPECT_EQ(index[0] | index[1] << 8 | index[2] << 16 | index[3] << 24, 0x0410);
    // Offsets count from the start of the glyph data, not of the file, so the first glyph is at 0.
    EXPECT_EQ(index[4] | index[5] << 8 | index[6] << 16 | index[7] << 24, 0);
    EXPECT_EQ(static_cast<unsigned char>(file[24]), 5);
    EXPECT_EQ(std::memcmp(file.data() + 25, g.pixels.data(), 15), 0);
}

TEST_F(GlyphFileWriterTest, PackingKeepsEveryPixel)
{
    // At 4 bits the pixels run on across rows: 15 of them take 8 bytes, where padded rows would
    // take 9. At 1 bit each row starts a new byte, so 3 rows of 5 pixels take 3.
    EXPECT_EQ(GlyphFileWriter::packedSize(5, 3, 4), 8);
    EXPECT_EQ(GlyphFileWriter::packedSize(5, 3, 8), 15);
    EXPECT_EQ(GlyphFileWriter::packedSize(5, 3, 1), 3);
    EXPECT_EQ(GlyphFileWriter::packedSize(0, 3, 8), 0);
    const unsigned char four[3] = {0x1, 0x2, 0xF};
    // At 4 bits the first pixel goes into the low half of the byte, at 1 bit into the highest bit.
    EXPECT_EQ(GlyphFileWriter::packPixels(four, 3, 1, 4), (std::vector<unsigned char>{0x21, 0x0F}));
    const unsigned char mono[10] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(GlyphFileWriter::packPixels(mono, 10, 1, 1), (std::vector<unsigned char>{0x80, 0xC0}));
}

TEST_F(GlyphFileWriterTest, WrittenFilesLoadInTheReaderWithTheirPixels)
{
    const int heights[FONT_FACE_COUNT] = {18, 18, 22, 12, 40};
    for (int bpp : {1, 4, 8}) {
        for (int face = 0; face < FONT_FACE_COUNT; ++face) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " face " + std::to_string(face));
            FontValues font;
            font.bpp = bpp;
            font.maxWidth = 7;
            font.height = heights[face];
            font.lang = "zh";
            // The third glyph has neither width nor pixels, so its record is a lone width byte.
            const std::vector<Glyph> glyphs = {glyph(0x4E2D, 5, heights[face], bpp, 3),
                                               glyph(0x6587, 7, heights[face], bpp, 9), glyph(0x7A7A, 0, 0, bpp, 0)};
            ASSERT_EQ(GlyphFileWriter::write("f.kft", font, glyphs), 0);
            // Set again in each round, because the round ends with another language.
            setLanguage("zh");
            ASSERT_TRUE(FontFile::m_fontFiles[face].loadFromFile("f.kft"));
            const FontFile::FontFileData& entry = FontFile::m_fontFiles[face];
            ASSERT_EQ(entry.count, 3);
            EXPECT_EQ(entry.bpp, bpp);
            for (size_t i = 0; i < glyphs.size(); ++i) {
                EXPECT_EQ(entry.index[i * 2], glyphs[i].code);
                const unsigned char* record = entry.data + entry.index[i * 2 + 1];
                EXPECT_EQ(record[0], glyphs[i].width);
                EXPECT_EQ(std::vector<unsigned char>(record + 1, record + 1 + glyphs[i].pixels.size()),
                          glyphs[i].pixels);
            }
            // The same file, just accepted, must now be refused for its language alone.
            setLanguage("cz");
            EXPECT_FALSE(FontFile::m_fontFiles[face].loadFromFile("f.kft"));
        }
    }
}

TEST_F(GlyphFileWriterTest, AFlippedByteIsRefusedByTheReader)
{
    FontValues font = values(8, 5, 18, "zh");
    ASSERT_EQ(GlyphFileWriter::write("good.kft", font, {glyph(0x4E2D, 5, 18, 8, 1)}), 0);
    const std::string good = dir.read("good.kft");
    setLanguage("zh");
    // One position in each part after the header: the glyph's code, its offset, its width, a pixel
    // and the last byte.
    for (size_t at : {size_t(16), size_t(20), size_t(24), size_t(30), good.size() - 1}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x01);
        dir.write("bad.kft", bad);
        EXPECT_FALSE(FontFile::m_fontFiles[0].loadFromFile("bad.kft")) << "byte " << at;
    }
    // The unchanged file still loads, so the refusals were due to the flipped bit.
    EXPECT_TRUE(FontFile::m_fontFiles[0].loadFromFile("good.kft"));
}

TEST_F(GlyphFileWriterTest, AShorterFileLeavesNoTail)
{
    FontValues font = values(8, 9, 18, "zh");
    std::vector<Glyph> many;
    for (unsigned short c = 0x4E00; c < 0x4E10; ++c)
        many.push_back(glyph(c, 9, 18, 8, 2));
    ASSERT_EQ(GlyphFileWriter::write("f.kft", font, many), 0);
    // 16 glyphs of 8 + 1 + 162 bytes and the header make 2752 bytes; the single glyph written next
    // makes 187.
    const size_t longSize = dir.read("f.kft").size();
    ASSERT_EQ(GlyphFileWriter::write("f.kft", font, {many[0]}), 0);
    EXPECT_LT(dir.read("f.kft").size(), longSize);
    setLanguage("zh");
    EXPECT_TRUE(FontFile::m_fontFiles[0].loadFromFile("f.kft"));
}

TEST_F(GlyphFileWriterTest, UnstorableGlyphsAreRefusedAndTheOldFileStays)
{
    FontValues font = values(8, 5, 18, "zh");
    ASSERT_EQ(GlyphFileWriter::write("f.kft", font, {glyph(0x4E2D, 5, 18, 8, 1)}), 0);
    const std::string old = dir.read("f.kft");

    // The width is stored in one byte, so 256 does not fit.
    Glyph wide = glyph(0x4E2E, 256, 1, 8, 1);
    font.maxWidth = 256;
    EXPECT_EQ(GlyphFileWriter::write("f.kft", font, {wide}), GlyphFileWriter::Refused);
    font.maxWidth = 255;
    // These widths do fit their byte, but 30 glyphs of 1 + 255 * 150 bytes add up to 1,147,530
    // bytes of data.
    std::vector<Glyph> huge;
    for (unsigned short c = 0x4E00; c < 0x4E00 + 30; ++c)
        huge.push_back(glyph(c, 255, 150, 8, 1));
    EXPECT_EQ(GlyphFileWriter::write("f.kft", font, huge), GlyphFileWriter::Refused);
    EXPECT_EQ(GlyphFileWriter::write("missing/f.kft", font, {}), GlyphFileWriter::CannotCreate);
    // Neither refusal has touched the file that was there before.
    EXPECT_EQ(dir.read("f.kft"), old);
}
