/*
 * These tests build glyph files in memory, write them to a temporary data folder and check what
 * FontFile loads, refuses and hands to the font and display. A file is made in two stages:
 * makeParts lays out header, index and data, and finish adds the CRC and enciphers the header.
 * Damage done between the stages carries a valid CRC and so reaches the content checks, while
 * damage after finish tests the CRC or the length. FontFile keeps its files, language and flags in
 * static members, so the fixture resets them before and after each test.
 */
#include "DisplayTestSupport.h"

#include "base/Btea.h"
#include "base/Crc16.h"
#include "base/FormatConstants.h"
#include "graphics/Font.h"
#include "tests/support/TempDataDir.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both arrays are indexed by face number. A file has to match its face's height, so faces 2 to 4
// need heights 22, 12 and 40.
const int kHeights[FONT_FACE_COUNT] = {18, 18, 22, 12, 40};
const char* const kFileNames[FONT_FACE_COUNT] = {"f18std.kft", "f18bold.kft", "f22bold.kft", "f12bold.kft",
                                                 "f40bold.kft"};

struct Glyph {
    // A list of glyphs must ascend by this code, since the loader refuses an index that is out of
    // order.
    unsigned code;
    int width;
    std::vector<unsigned char> pixels;
};

// The parts of a glyph file before the CRC and the cipher are applied.
struct KftParts {
    // Bytes 0 to 2 are "KF0", 3 the depth, 4 the largest glyph width, 5 the height, 6 and 7 the
    // glyph count, 8 to 11 the data size, 12 and 13 the language letters, 14 and 15 the CRC.
    // Numbers of several bytes are little-endian.
    unsigned char header[16];
    // Eight bytes a glyph: the code, then the offset of its width byte in data, both
    // little-endian.
    std::vector<unsigned char> index;
    std::vector<unsigned char> data;
};

void putLe32(unsigned char* p, unsigned v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned getLe32(const unsigned char* p)
{
    // The top byte is made unsigned before the shift, because as a promoted int a value of 0x80 or
    // more would be shifted into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

// Full ink glyph of the given size packed for the depth.
Glyph solidGlyph(unsigned code, int width, int height, int bpp)
{
    // One-bit rows are padded to whole bytes, while the other depths run on across row ends. Three
    // columns by 12 rows take 12 bytes at 1 bit and 3 * 12 * 4 / 8 = 18 bytes at 4 bits.
    size_t bytes = bpp == 1 ? static_cast<size_t>((width + 7) / 8) * height
                            : static_cast<size_t>(width) * height * bpp / 8;
    Glyph g{code, width, std::vector<unsigned char>(bytes, 0xFF)};
    if (bpp == 1)
        for (int row = 0; row < height; ++row)
            for (int b = 0; b < (width + 7) / 8; ++b) {
                // The last byte of a row sets only the bits the width reaches, from the top. Width
                // 3 leaves 3 bits, and 0xFF << 5 cut to a byte is 0xE0.
                const int bits = std::min(8, width - b * 8);
                g.pixels[static_cast<size_t>(row) * ((width + 7) / 8) + b] = static_cast<unsigned char>(0xFF << (8 - bits));
            }
    return g;
}

KftParts makeParts(const std::string& lang, int bpp, int height, const std::vector<Glyph>& glyphs)
{
    // The braces zero the header, which the running maximum of the widths relies on.
    KftParts parts{};
    std::memcpy(parts.header, "KF0", 3);
    parts.header[3] = static_cast<unsigned char>(bpp);
    for (const Glyph& g : glyphs) {
        parts.header[4] = static_cast<unsigned char>(std::max<int>(parts.header[4], g.width));
        unsigned char entry[8];
        putLe32(entry, g.code);
        // The offset is taken before the glyph is appended, so it points at the width byte. After
        // a first glyph of 2 x 18 pixels at 8 bits, the second starts at 1 + 36 = 37.
        putLe32(entry + 4, static_cast<unsigned>(parts.data.size()));
        parts.index.insert(parts.index.end(), entry, entry + 8);
        parts.data.push_back(static_cast<unsigned char>(g.width));
        parts.data.insert(parts.data.end(), g.pixels.begin(), g.pixels.end());
    }
    parts.header[5] = static_cast<unsigned char>(height);
    parts.header[6] = static_cast<unsigned char>(glyphs.size());
    parts.header[7] = static_cast<unsigned char>(glyphs.size() >> 8);
    putLe32(parts.header + 8, static_cast<unsigned>(parts.data.size()));
    parts.header[12] = lang.size() > 0 ? static_cast<unsigned char>(lang[0]) : 0;
    parts.header[13] = lang.size() > 1 ? static_cast<unsigned char>(lang[1]) : 0;
    return parts;
}

// CRC with 0x55AA in its field, then the header enciphered, as the font converter writes.
std::string finish(KftParts parts, const unsigned* key = FormatConstants::GLYPH_FILE_KEY)
{
    // The placeholder must be in place before the CRC runs, since the CRC covers its own field.
    parts.header[14] = 0xAA;
    parts.header[15] = 0x55;
    unsigned short crc = getCrc16Init(parts.header, 16, 0xFFFF);
    // Each result seeds the next call, so the three pieces are summed as one continuous run of
    // bytes in file order.
    crc = getCrc16Init(parts.index.data(), static_cast<unsigned>(parts.index.size()), crc);
    crc = getCrc16Init(parts.data.data(), static_cast<unsigned>(parts.data.size()), crc);
    parts.header[14] = static_cast<unsigned char>(crc);
    parts.header[15] = static_cast<unsigned char>(crc >> 8);
    // The cipher works on 32-bit words, so the 16 header bytes become four. It runs last, over a
    // header that already holds the CRC; index and data stay in the clear.
    unsigned words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = getLe32(parts.header + i * 4);
    btea(words, 4, key);
    for (int i = 0; i < 4; ++i)
        putLe32(parts.header + i * 4, words[i]);
    std::string file(reinterpret_cast<const char*>(parts.header), 16);
    file.append(parts.index.begin(), parts.index.end());
    file.append(parts.data.begin(), parts.data.end());
    return file;
}

std::string goodFile(int face, const std::string& lang, int bpp = 8)
{
    const int h = kHeights[face];
    // The two glyphs are 2 and 3 columns wide, so the tests can tell them apart by width, and
    // their codes ascend.
    return finish(makeParts(lang, bpp, h, {solidGlyph(0x4E00, 2, h, bpp), solidGlyph(0x4E2D, 3, h, bpp)}));
}

class GlyphFileTest : public DisplayFixture
{
protected:
    void SetUp() override
    {
        DisplayFixture::SetUp();
        resetFonts();
        // loadFromFile compares the language in the header with this code, so tests that load a
        // single file need it set beforehand.
        FontFile::m_lngCode[0] = 'z';
        FontFile::m_lngCode[1] = 'h';
    }
    void TearDown() override { resetFonts(); }

    static void resetFonts()
    {
        // The members are static and would carry one test's glyphs into the next. Clearing the
        // loaded flag and the language makes the next request count as new.
        FontFile::freeAll();
        FontFile::m_fontsLoaded = false;
        FontFile::m_loadError = false;
        FontFile::m_lngCode[0] = FontFile::m_lngCode[1] = 0;
    }

    bool load(int face, const std::string& content)
    {
        dir.write("test.kft", content);
        return FontFile::m_fontFiles[face].loadFromFile("test.kft");
    }

    void writeLanguage(const std::string& lang)
    {
        for (int face = 0; face < FONT_FACE_COUNT; ++face)
            dir.write("Lang/" + lang + "/" + kFileNames[face], goodFile(face, lang));
    }

    TempDataDir dir;
};

}

TEST_F(GlyphFileTest, GoodFileLoadsAndItsGlyphsAreDrawn)
{
    // The rest of the test needs the loaded glyphs, so a refusal ends it here.
    ASSERT_TRUE(load(0, goodFile(0, "zh")));
    const FontFile::FontFileData& entry = FontFile::m_fontFiles[0];
    EXPECT_EQ(entry.count, 2);
    EXPECT_EQ(entry.height, 18);
    EXPECT_EQ(entry.maxWidth, 3);
    EXPECT_EQ(entry.bpp, 8);

    Font font(FONT_NORMAL);
    const Image glyph = font.getUtfChar(0x4E2D);
    EXPECT_EQ(glyph.width, 3);
    EXPECT_EQ(glyph.height, 18);
    EXPECT_EQ(glyph.bpp, 8);
    // 3 columns for the first character and 2 for the second.
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "\xE4\xB8\xAD\xE4\xB8\x80", -1), 5);  // U+4E2D U+4E00
    // Built-in glyphs come first; beyond the first plane nothing matches the file.
    EXPECT_EQ(font.getUtfChar('A').bpp, 8);
    // U+14E2D shares its low 16 bits with U+4E2D, so a lookup that cut the code to 16 bits would
    // wrongly find the file's glyph.
    EXPECT_EQ(font.getUtfChar(0x14E2D).data, font.getUtfChar('?').data);
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "\xF0\x94\xB8\xAD", -1), Font::getFontWidth(FONT_NORMAL, '?'));
    // Another face does not see face 0's file.
    EXPECT_EQ(Font(FONT_BOLD).getUtfChar(0x4E2D).data, Font(FONT_BOLD).getUtfChar('?').data);

    display->string(10, 20, "\xE4\xB8\xAD");
    std::set<std::pair<int, int>> expected;
    // The glyph is solid, 3 wide and 18 high, so text drawn at (10, 20) fills columns 10 to 12 and
    // rows 20 to 37.
    for (int y = 20; y < 38; ++y)
        for (int x = 10; x < 13; ++x)
            expected.insert({x, y});
    EXPECT_EQ(inked(), expected);
}

TEST_F(GlyphFileTest, FourAndOneBitFilesDrawAtTheirDepth)
{
    for (int bpp : {4, 1}) {
        ASSERT_TRUE(load(3, goodFile(3, "zh", bpp))) << bpp;
        EXPECT_EQ(FontFile::m_fontFiles[3].bpp, bpp);
        display->clear();
        display->font().setFont(FONT_MINI);
        display->string(0, 0, "\xE4\xB8\x80\xE4\xB8\xAD");
        std::set<std::pair<int, int>> expected;
        // The glyphs are 2 and 3 wide and stand side by side without a gap, so five columns fill
        // over the 12 rows of this face.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 5; ++x)
                expected.insert({x, y});
        EXPECT_EQ(inked(), expected) << bpp;
    }
    display->font().setFont(FONT_NORMAL);
}

TEST_F(GlyphFileTest, BadFilesAreRefused)
{
    const int h = 18;
    const std::vector<Glyph> glyphs = {solidGlyph(0x4E00, 2, h, 8), solidGlyph(0x4E2D, 3, h, 8)};
    // Deciphering with a key other than the one used to write turns the header into noise.
    const unsigned otherKey[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        std::function<std::string()> make;
    };
    const Case cases[] = {
        {"foreign language", [&] { return finish(makeParts("ja", 8, h, glyphs)); }},
        {"one byte too many", [&] { return finish(makeParts("zh", 8, h, glyphs)) + '\0'; }},
        {"one byte short",
         [&] {
             std::string f = finish(makeParts("zh", 8, h, glyphs));
             f.pop_back();
             return f;
         }},
        {"header only", [&] { return finish(makeParts("zh", 8, h, glyphs)).substr(0, 16); }},
        {"short header", [&] { return std::string("KF0"); }},
        {"empty", [&] { return std::string(); }},
        {"other key", [&] { return finish(makeParts("zh", 8, h, glyphs), otherKey); }},
        {"corrupted data",
         [&] {
             std::string f = finish(makeParts("zh", 8, h, glyphs));
             // The last byte was 0xFF and the length is unchanged, so only the CRC can notice the
             // difference.
             f[f.size() - 1] = 0x7F;
             return f;
         }},
        {"corrupted index",
         [&] {
             std::string f = finish(makeParts("zh", 8, h, glyphs));
             // Byte 16 is the first after the header, the low byte of the first code. 0x4E00
             // becomes 0x4E01, still in order before 0x4E2D, so again the CRC must catch it.
             f[16] ^= 1;
             return f;
         }},
        {"height of another face", [&] { return finish(makeParts("zh", 8, 22, {solidGlyph(0x4E00, 2, 22, 8)})); }},
        {"depth 24", [&] { return finish(makeParts("zh", 24, h, {solidGlyph(0x4E00, 1, h, 24)})); }},
        {"offset past the data",
         [&] {
             KftParts p = makeParts("zh", 8, h, glyphs);
             // Byte 12 of the index is the offset in the second entry. An offset equal to the data
             // size is the first one out of range, and because finish runs afterwards the CRC is
             // correct and the range check has to refuse it.
             putLe32(p.index.data() + 12, static_cast<unsigned>(p.data.size()));
             return finish(p);
         }},
        {"glyph running past the data",
         [&] {
             KftParts p = makeParts("zh", 8, h, glyphs);
             // The second offset is 37, where the width byte changes from 3 to 4. The glyph then
             // needs 4 * 18 = 72 bytes, but only 54 follow.
             p.data[getLe32(p.index.data() + 12)] = 4;  // the last glyph claims 4 columns, holds 3
             return finish(p);
         }},
        {"index out of order",
         [&] { return finish(makeParts("zh", 8, h, {solidGlyph(0x4E2D, 3, h, 8), solidGlyph(0x4E00, 2, h, 8)})); }},
        {"code beyond the first plane", [&] { return finish(makeParts("zh", 8, h, {solidGlyph(0x14E2D, 3, h, 8)})); }},
    };
    for (const Case& c : cases) {
        // A valid file goes in first, so the refusal must also drop the glyphs that were there
        // before; the checks below look for an empty entry, not an unchanged one.
        ASSERT_TRUE(load(0, goodFile(0, "zh"))) << c.what;
        EXPECT_FALSE(load(0, c.make())) << c.what;
        const FontFile::FontFileData& entry = FontFile::m_fontFiles[0];
        EXPECT_EQ(entry.count, 0) << c.what;
        EXPECT_EQ(entry.index, nullptr) << c.what;
        EXPECT_EQ(entry.data, nullptr) << c.what;
        EXPECT_EQ(Font(FONT_NORMAL).getUtfChar(0x4E2D).data, Font(FONT_NORMAL).getUtfChar('?').data) << c.what;
    }
    EXPECT_FALSE(FontFile::m_fontFiles[0].loadFromFile("missing.kft"));
}

TEST_F(GlyphFileTest, SizeLimitIsJustUnderOneMebibyte)
{
    // One glyph, then unused data filling the file to the size wanted.
    auto fileOfSize = [](unsigned size) {
        KftParts p = makeParts("zh", 8, 18, {solidGlyph(0x4E2D, 3, 18, 8)});
        // 16 bytes of header and 8 for the single index entry leave the rest of the wanted size to
        // data. The size field was written for the shorter data, so it has to be renewed before
        // the CRC is taken.
        p.data.resize(size - 16 - 8, 0);
        putLe32(p.header + 8, static_cast<unsigned>(p.data.size()));
        return finish(p);
    };
    // 1048575 bytes is the largest size accepted; one byte more is refused.
    EXPECT_TRUE(load(0, fileOfSize(1048575)));
    EXPECT_EQ(FontFile::m_fontFiles[0].count, 1);
    EXPECT_FALSE(load(0, fileOfSize(1048576)));
    // A file without glyphs is valid, so a count of 0 alone does not mean that loading failed.
    EXPECT_TRUE(load(0, finish(makeParts("zh", 8, 18, {}))));  // no glyphs at all
    EXPECT_EQ(FontFile::m_fontFiles[0].count, 0);
}

TEST_F(GlyphFileTest, LanguageRequests)
{
    // The fixture presets "zh"; it is cleared here so that checkAndLoad has to take the language
    // from its argument.
    FontFile::m_lngCode[0] = FontFile::m_lngCode[1] = 0;
    writeLanguage("zh");
    FontFile::checkAndLoad("zh");
    EXPECT_FALSE(FontFile::m_loadError);
    for (int face = 0; face < FONT_FACE_COUNT; ++face)
        EXPECT_EQ(FontFile::m_fontFiles[face].count, 2) << face;
    EXPECT_EQ(Font::getFontWidth(FONT_MAXI, "\xE4\xB8\xAD", -1), 3);

    // The same language again reads nothing.
    FontFile::m_fontFiles[4].clear();
    FontFile::checkAndLoad("zh-TW");
    EXPECT_EQ(FontFile::m_fontFiles[4].count, 0);

    // A failure empties only its own face, and is reported: the faces before and after it hold
    // the new language's glyphs (here one more than the old language's).
    FontFile::m_fontFiles[4].loadFromFile("Lang/zh/f40bold.kft");
    for (int face = 0; face < FONT_FACE_COUNT; ++face) {
        const int h = kHeights[face];
        dir.write(std::string("Lang/ja/") + kFileNames[face],
                  finish(makeParts("ja", 8, h, {solidGlyph(0x3042, 5, h, 8), solidGlyph(0x4E00, 2, h, 8),
                                                solidGlyph(0x4E2D, 3, h, 8)})));
    }
    // Face 2 sits in the middle, so the test sees both that the faces before it keep their new
    // glyphs and that loading goes on to those after it.
    dir.write("Lang/ja/f22bold.kft", "broken");
    FontFile::checkAndLoad("ja");
    EXPECT_TRUE(FontFile::m_loadError);
    for (int face = 0; face < FONT_FACE_COUNT; ++face)
        EXPECT_EQ(FontFile::m_fontFiles[face].count, face == 2 ? 0 : 3) << face;
    EXPECT_EQ(Font::getFontWidth(FONT_MAXI, "\xE3\x81\x82", -1), 5);
    // Face 2 has no file glyphs left, so the character takes the width of the question mark.
    EXPECT_EQ(Font::getFontWidth(FONT_BIG, "\xE3\x81\x82", -1), Font::getFontWidth(FONT_BIG, "?", -1));

    // Asking again after a failure changes nothing, even once the file is mended.
    dir.write("Lang/ja/f22bold.kft", goodFile(2, "ja"));
    // The failed attempt still counts as loaded for "ja", so this call returns without touching
    // the files.
    FontFile::checkAndLoad("ja");
    EXPECT_TRUE(FontFile::m_loadError);
    EXPECT_EQ(FontFile::m_fontFiles[2].count, 0);
    // After the data folder may have changed the flags are cleared and it reloads.
    FontFile::m_fontsLoaded = false;
    FontFile::checkAndLoad("ja");
    EXPECT_FALSE(FontFile::m_loadError);
    // The mended file comes from goodFile and holds two glyphs, while the other faces still have
    // three.
    EXPECT_EQ(FontFile::m_fontFiles[2].count, 2);
    EXPECT_EQ(FontFile::m_fontFiles[4].count, 3);
}

TEST_F(GlyphFileTest, LanguageCodeThatIsNotTwoLettersReadsNoFile)
{
    // This file is valid for the language ".." and lies where that code would lead, in the data
    // folder itself. Code that built the path unchecked would find and load it, so a count of 0
    // shows that the code was refused.
    dir.write("Lang/../f18std.kft", goodFile(0, ".."));
    for (const char* code : {"..", "./", "z", "", "z/"}) {
        // Cleared on every round, so that each code is treated as a new request and not skipped as
        // already loaded.
        FontFile::m_fontsLoaded = false;
        FontFile::checkAndLoad(code);
        EXPECT_TRUE(FontFile::m_loadError) << code;
        EXPECT_EQ(FontFile::m_fontFiles[0].count, 0) << code;
    }
}
