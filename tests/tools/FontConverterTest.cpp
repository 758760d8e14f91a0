/*
 * Sets up a FontConverter through its widgets and checks the glyph pictures and the files it
 * saves. Pictures are compared with FreeType's own rendering, the saved header file line by line,
 * and the glyph file by loading it with FontFile, the program's reader. Settings go in first, then
 * updateArea(), then analyzeFile() for extra characters and saveFont(). FontFile's entries are
 * static, so they are emptied after each test.
 */
#include "graphics/Font.h"
#include "tests/tools/GlyphFileReset.h"
#include "tests/support/TempDataDir.h"
#include "tools/FontConverter.h"
#include "tools/GlyphFileWriter.h"

#include <QCheckBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegExp>
#include <QSpinBox>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>

namespace {

// Has to be the same font as the family chosen in useMonoFont(), or the two renderings cannot
// agree.
const char* const kMonoFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class FontConverterTest : public ::testing::Test
{
protected:
    void TearDown() override { resetGlyphFiles(); }

    // An unknown name is reported together with the name, and null is returned.
    template <typename T>
    T* child(const char* name)
    {
        T* widget = converter.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // updateArea() comes last so that it works with all three new settings.
    void useMonoFont(int pixels, bool monochrome)
    {
        child<QFontComboBox>("fontComboBox")->setCurrentFont(QFont("DejaVu Sans Mono"));
        child<QSpinBox>("fontHeightSpin")->setValue(pixels);
        child<QCheckBox>("boxMonochrom")->setChecked(monochrome);
        converter.updateArea();
    }

    // Gives the character cell a size of its own, apart from the font height: the save test puts a
    // 16 pixel font into a 14 x 18 cell.
    void useAdvanced(int width, int height)
    {
        child<QGroupBox>("groupAdvanced")->setChecked(true);
        child<QSpinBox>("widthSpin")->setValue(width);
        child<QSpinBox>("heightSpin")->setValue(height);
        converter.updateArea();
    }

    QString path(const std::string& name) const { return QString::fromStdString(dir.path() + "/" + name); }

    size_t glyphCount() { return converter.characterWidget()->glyphs().size(); }

    TempDataDir dir;
    FontConverter converter;
    // Receives the message of a failed saveFont(), for the test output.
    QString warning;
};

}

// Draws each character a second time with FreeType alone, at 13 sizes, and expects the converter's
// picture to be equal pixel for pixel.
TEST_F(FontConverterTest, MonochromePicturesEqualFreeTypeRendering)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kMonoFontFile, 0, &face), 0);
    for (int pixels = 12; pixels <= 24; ++pixels) {
        useMonoFont(pixels, true);
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)), 0);
        // FreeType metrics count 64 units to the pixel. Adding 63 before the shift rounds up: 705
        // units become 768 >> 6 = 12 pixels.
        const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        for (BitmapChar2& glyph : converter.characterWidget()->glyphs()) {
            // Control characters are left out of the comparison.
            const unsigned code = glyph.code();
            if (code < 32 || code == 127)
                continue;
            SCOPED_TRACE("size " + std::to_string(pixels) + " code " + std::to_string(code));
            // Both images use one format, so that the comparison is about pixels alone.
            const QImage picture = glyph.getBitmap().convertToFormat(QImage::Format_RGB32);
            // The face has a single glyph slot that the next load overwrites, so it is used up
            // within this round.
            ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
            const FT_GlyphSlot slot = face->glyph;
            // The advance is rounded to the nearest pixel: 610 units give 642 >> 6 = 10.
            ASSERT_EQ(picture.width(), static_cast<int>((slot->advance.x + 32) >> 6));
            QImage expected(picture.size(), QImage::Format_RGB32);
            expected.fill(Qt::white);
            for (unsigned row = 0; row < slot->bitmap.rows; ++row)
                for (unsigned col = 0; col < slot->bitmap.width; ++col) {
                    const int x = slot->bitmap_left + static_cast<int>(col);
                    // bitmap_top counts upwards from the baseline while image rows count
                    // downwards. With an ascent of 12 and a top of 9, the first bitmap row lands
                    // on y = 3.
                    const int y = ascent - slot->bitmap_top + static_cast<int>(row);
                    // Rows are pitch bytes apart, which may be more than the width needs.
                    const unsigned char* line = slot->bitmap.buffer + static_cast<long>(row) * slot->bitmap.pitch;
                    // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1. Ink
                    // beyond the advance width or the image height is cut off, as it has no place
                    // in the picture.
                    if ((line[col / 8] & (0x80 >> (col % 8))) && expected.rect().contains(x, y))
                        expected.setPixel(x, y, qRgb(0, 0, 0));
                }
            ASSERT_EQ(picture, expected);
        }
    }
    // The face goes first, because closing the library also frees the faces opened from it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(FontConverterTest, AnalysingAddsOnlyNewCharacters)
{
    // The base set has 243 characters. Of the three in lang.jsn only U+00BF and U+4E2D are new,
    // U+017E being in the base set already, which makes 245.
    EXPECT_EQ(glyphCount(), 243u);
    dir.write("ascii.jsn", "[{\"id\":1,\"text\":\"Plain text\"}]");
    ASSERT_TRUE(converter.analyzeFile(path("ascii.jsn")));
    EXPECT_EQ(glyphCount(), 243u);
    dir.write("lang.jsn", "[{\"id\":1,\"text\":\"\xC2\xBF\xE4\xB8\xAD\xC5\xBE\"}]");   // U+00BF U+4E2D U+017E
    ASSERT_TRUE(converter.analyzeFile(path("lang.jsn")));
    EXPECT_EQ(glyphCount(), 245u);
    ASSERT_TRUE(converter.analyzeFile(path("lang.jsn")));
    EXPECT_EQ(glyphCount(), 245u);
    EXPECT_FALSE(converter.analyzeFile(path("missing.jsn")));
    const auto& glyphs = converter.characterWidget()->glyphs();
    // Strictly rising codes show both the order and the absence of duplicates.
    for (size_t i = 1; i < glyphs.size(); ++i)
        EXPECT_LT(const_cast<BitmapChar2&>(glyphs[i - 1]).code(), const_cast<BitmapChar2&>(glyphs[i]).code());
}

TEST_F(FontConverterTest, GlyphFileNameFollowsTheHeaderFileName)
{
    // Only the last suffix of the file name is replaced. A dot in a folder name does not count as
    // one, and a name without a suffix simply gets ".bin".
    EXPECT_EQ(FontConverter::glyphFilePath("/tmp/x/f18std.h"), "/tmp/x/f18std.bin");
    EXPECT_EQ(FontConverter::glyphFilePath("fonts.old/latin"), "fonts.old/latin.bin");
    EXPECT_EQ(FontConverter::glyphFilePath("a.b.h"), "a.b.bin");
    EXPECT_EQ(FontConverter::glyphFilePath("plain"), "plain.bin");
}

TEST_F(FontConverterTest, SaveWritesTheHeaderAndAGlyphFileTheReaderLoads)
{
    useMonoFont(16, false);
    useAdvanced(14, 18);
    child<QLineEdit>("lnLangCode")->setText("zh");
    dir.write("lang.jsn", "\xC2\xBF\xC4\x9E");   // U+00BF and U+011E, both beyond the base set
    ASSERT_TRUE(converter.analyzeFile(path("lang.jsn")));
    ASSERT_TRUE(converter.saveFont(path("f18std.h"), &warning)) << warning.toStdString();

    const QStringList lines = QString::fromUtf8(QByteArray::fromStdString(dir.read("f18std.h"))).split('\n');
    const QString name = "font_14x18_std";
    const QStringList head = {"/* File " + path("f18std.h"),
                              " * This is an automatically generated header file.",
                              " * Width of an image has been automatically aligned to 8-bits multiplication.",
                              " * Image properties:",
                              " * Width : 14 px",
                              " * Height: 18 px",
                              " ",
                              " * Offset X,Y : 0, 0 px"};
    for (int i = 0; i < head.size(); ++i)
        EXPECT_EQ(lines[i], head[i]);
    // Only the start of the font description is compared.
    EXPECT_TRUE(lines[8].startsWith(" * Font : DejaVu Sans Mono,"));
    const QStringList consts = {" * Font height : 16 px",
                                "*/",
                                "const unsigned char " + name + "_bpp = 8;",
                                "const unsigned char " + name + "_proportional = 1;",
                                "const short " + name + "_mult = 0;",
                                "const short " + name + "_width = 14;",
                                "const short " + name + "_height = 18;",
                                "const short " + name + "_count = 245;",
                                "const unsigned char " + name + "[] = {"};
    for (int i = 0; i < consts.size(); ++i)
        EXPECT_EQ(lines[9 + i], consts[i]);
    EXPECT_TRUE(lines[18].startsWith("/* ASCII   0=  */   0x00, ")) << lines[18].toStdString();
    EXPECT_TRUE(lines[18 + 65].startsWith("/* ASCII  65=A */   0x")) << lines[18 + 65].toStdString();
    EXPECT_TRUE(lines[18 + 65].endsWith(", "));
    const QString last = lines[18 + 244];
    EXPECT_TRUE(last.startsWith("/* Unicode  382 (\xC5\xBE ) */   0x")) << last.toStdString();
    // The last row ends without the separating comma.
    EXPECT_FALSE(last.endsWith(", "));
    EXPECT_EQ(lines[18 + 245], "};");
    // Two numbers per character, its code and the offset of its data: 2 * 245 = 490.
    EXPECT_EQ(lines[18 + 247], "const unsigned int " + name + "_indexes[490] = {");
    EXPECT_TRUE(lines[18 + 248].startsWith("0x0000, 0x000000, 0x0001, 0x"));

    // The glyph file holds the two extension characters, in code order, and loads as face 0.
    FontFile::m_lngCode[0] = 'z';
    // The reader refuses a file of another language, so both letters must equal the code typed
    // into lnLangCode.
    FontFile::m_lngCode[1] = 'h';
    const QByteArray binPath = path("f18std.bin").toLocal8Bit();
    ASSERT_TRUE(FontFile::m_fontFiles[0].loadFromFile(binPath.constData()));
    const FontFile::FontFileData& entry = FontFile::m_fontFiles[0];
    // The 243 base characters stay out of the glyph file. Index entries are pairs of code and
    // offset, so codes sit at even positions, and the offset leads to the glyph's width byte.
    ASSERT_EQ(entry.count, 2);
    EXPECT_EQ(entry.index[0], 0x00BFu);
    EXPECT_EQ(entry.index[2], 0x011Eu);
    EXPECT_EQ(entry.bpp, 8);
    EXPECT_GT(entry.data[entry.index[1]], 0);
}

TEST_F(FontConverterTest, FourBitGlyphsKeepTheirLastPixel)
{
    useMonoFont(16, false);
    useAdvanced(5, 5);
    child<QCheckBox>("box4bpp")->setChecked(true);
    // Needed again, as the earlier call inside useAdvanced() ran before the depth was changed.
    converter.updateArea();
    child<QLineEdit>("lnLangCode")->setText("");
    dir.write("lang.jsn", "\xC2\xBF");
    ASSERT_TRUE(converter.analyzeFile(path("lang.jsn")));
    ASSERT_TRUE(converter.saveFont(path("four.h"), &warning)) << warning.toStdString();
    const std::string binary = dir.read("four.bin");
    // Header, one index record, the width byte and ceil(5 * 5 / 2) pixel bytes.
    EXPECT_EQ(binary.size(), 16u + 8u + 1u + 13u);
    // The header file packs the same way: the width and 13 bytes.
    const QStringList lines = QString::fromStdString(dir.read("four.h")).split('\n');
    // QRegExp has to match the whole line here, hence the trailing ".*".
    const int at = lines.indexOf(QRegExp("/\\* Unicode  191 .*"));
    ASSERT_GE(at, 0);
    // 25 pixels at two per byte fill 12 bytes and leave one pixel that needs a 13th; the width
    // makes 14.
    EXPECT_EQ(lines[at].count("0x"), 14);
}

TEST_F(FontConverterTest, OnlyBaseCharactersGiveAnEmptyGlyphFile)
{
    useMonoFont(14, true);
    ASSERT_TRUE(converter.saveFont(path("base.h"), &warning));
    // Just the 16-byte header, since no character lies beyond the base set.
    EXPECT_EQ(dir.read("base.bin").size(), 16u);
    EXPECT_FALSE(converter.saveFont(path("no/such/base.h"), &warning));
    EXPECT_EQ(warning, "Error font header: Unable to open file");
}
