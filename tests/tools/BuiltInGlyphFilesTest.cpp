#include "app/DataFolder.h"
#include "app/HelpPageText.h"
#include "base/FileStamp.h"
#include "base/String.h"
#include "graphics/Font.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/tools/GlyphFileReset.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QFile>

#include <set>
#include <string>

#include <unistd.h>

namespace {

class BuiltInGlyphFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { resetGlyphFiles(); }
    void TearDown() override { resetGlyphFiles(); }

    TempDataDir dir;
};

}

TEST_F(BuiltInGlyphFilesTest, ChineseGlyphFilesAreSetUpAndLoad)
{
    ASSERT_TRUE(DataFolder::setUp(QString::fromStdString(dir.path())));
    for (const char* name : {"f18std.kft", "f18bold.kft", "f22bold.kft", "f12bold.kft", "f40bold.kft"})
        EXPECT_TRUE(dir.exists(std::string("Lang/zh/") + name)) << name;

    FontFile::checkAndLoad("zh");
    EXPECT_FALSE(FontFile::m_loadError);
    for (Font_Enum face : {FONT_NORMAL, FONT_BOLD, FONT_BIG, FONT_MINI, FONT_MAXI}) {
        Font font(face);
        // The first two characters of the Chinese language file's own name.
        for (unsigned code : {0x4E2Du, 0x6587u, 0x3002u}) {
            const Image glyph = font.getUtfChar(code);
            EXPECT_EQ(glyph.bpp, 1);
            EXPECT_GT(glyph.width, 0);
            EXPECT_EQ(glyph.height, static_cast<unsigned>(Font::getFontHeight(face)));
        }
    }
    EXPECT_NE(Font(FONT_NORMAL).getUtfChar(0x4E2D).width, 0);
}

// A glyph file of an earlier build is renewed at the next start, by content; one that matches
// is not written again, and a link is left alone.
TEST_F(BuiltInGlyphFilesTest, AnOutdatedGlyphFileIsRenewed)
{
    const QString folder = QString::fromStdString(dir.path());
    QFile builtIn(":/Glyphs/Lang/zh/f18std.kft");
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    const QByteArray bytes = builtIn.readAll();
    dir.write("Config.jsn", std::string("{\"version\": \"") + DataFolder::cVERSION + "\"}");
    dir.write("Lang/zh/f18std.kft", bytes.left(bytes.size() - 1).toStdString());
    dir.write("elsewhere.kft", "linked");
    ASSERT_EQ(symlink("../../elsewhere.kft", "Lang/zh/f18bold.kft"), 0);
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_EQ(QByteArray::fromStdString(dir.read("Lang/zh/f18std.kft")), bytes);
    EXPECT_EQ(dir.read("elsewhere.kft"), "linked");
    EXPECT_TRUE(QFileInfo("Lang/zh/f18bold.kft").isSymLink());

    const FileStamp before = FileStamp::of("Lang/zh/f18std.kft");
    DataFolder::copyGlyphFiles(folder);
    const FileStamp after = FileStamp::of("Lang/zh/f18std.kft");
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modifiedNs, before.modifiedNs);
}

// The language list shows each language by its own name: the glyphs a name needs come with its
// language's glyph files, whichever language is current.
TEST_F(BuiltInGlyphFilesTest, EveryLanguageNameHasItsGlyphsFromTheFirstStart)
{
    ASSERT_TRUE(DataFolder::setUp(QString::fromStdString(dir.path())));
    String english("en");
    config.setLanguage(english);
    ASSERT_STREQ(config.getLanguage(), "en");
    EXPECT_EQ(FontFile::m_fontFiles[0].count, 0) << "the Chinese glyph files are not loaded as a whole";

    Vector<String*>& names = locale.getLanguages();
    ASSERT_EQ(names.count(), 9u);
    bool sawChinese = false;
    for (Font_Enum face : {FONT_NORMAL, FONT_BOLD, FONT_BIG, FONT_MINI, FONT_MAXI}) {
        const Font font(face);
        const unsigned char* fallback = font.getUtfChar('?').data;
        for (unsigned i = 0; i < names.count(); ++i) {
            const char* p = names[i]->c_str();
            int code = 0;
            while ((p = String::utf8_decode(p, &code)) != nullptr) {
                sawChinese = sawChinese || code == 0x4E2D;
                EXPECT_NE(font.getUtfChar(static_cast<unsigned>(code)).data, fallback)
                    << names[i]->c_str() << " U+" << std::hex << code << " face " << face;
            }
        }
    }
    EXPECT_TRUE(sawChinese);
}

// A Chinese help page, names quoted from the language file included, draws every character it
// holds in every face, none as "?".
TEST_F(BuiltInGlyphFilesTest, EveryCharacterOfTheChineseHelpPagesIsDrawable)
{
    const QString folder = QString::fromStdString(dir.path());
    ASSERT_TRUE(DataFolder::setUp(folder));
    FontFile::checkAndLoad("zh");
    ASSERT_FALSE(FontFile::m_loadError);
    const QVector<QString> texts = HelpPageText::messageTexts(folder, "zh");
    std::set<int> codes;
    QDirIterator it(":/Help/zh", {"*.htm"}, QDir::Files, QDirIterator::Subdirectories);
    int pages = 0;
    while (it.hasNext()) {
        QFile page(it.next());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QByteArray text = HelpPageText::resolve(page.readAll(), texts);
        const char* p = text.constData();
        int code = 0;
        while ((p = String::utf8_decode(p, &code)) != nullptr) {
            if (code >= 0x20)
                codes.insert(code);
        }
        ++pages;
    }
    ASSERT_GT(pages, 50);
    ASSERT_GT(codes.size(), 500u);
    for (Font_Enum face : {FONT_NORMAL, FONT_BOLD, FONT_BIG, FONT_MINI, FONT_MAXI}) {
        const Font font(face);
        const unsigned char* fallback = font.getUtfChar('?').data;
        for (int code : codes) {
            if (code != '?') {
                EXPECT_NE(font.getUtfChar(static_cast<unsigned>(code)).data, fallback)
                    << "U+" << std::hex << code << " face " << face;
            }
        }
    }
}

// One stroke weight per face: the vertical strokes of characters made of them are as wide in
// every character of a face (one pixel in the regular and the small face, two in the bold
// ones), so that no character of a word looks bolder than its neighbours.
TEST_F(BuiltInGlyphFilesTest, EveryChineseCharacterOfAFaceHasItsStrokeWeight)
{
    ASSERT_TRUE(DataFolder::setUp(QString::fromStdString(dir.path())));
    FontFile::checkAndLoad("zh");
    ASSERT_FALSE(FontFile::m_loadError);
    // 川 口 中 目 日 山 门 田
    const unsigned codes[] = {0x5DDD, 0x53E3, 0x4E2D, 0x76EE, 0x65E5, 0x5C71, 0x95E8, 0x7530};
    const struct
    {
        Font_Enum face;
        int stroke;
    } faces[] = {{FONT_NORMAL, 1}, {FONT_BOLD, 2}, {FONT_BIG, 2}, {FONT_MINI, 1}};
    for (const auto& f : faces) {
        Font font(f.face);
        int strokes = 0;
        int others = 0;
        for (unsigned code : codes) {
            const Image glyph = font.getUtfChar(code);
            ASSERT_EQ(glyph.bpp, 1);
            const int rowBytes = (glyph.width + 7) / 8;
            for (int y = 0; y < glyph.height; ++y) {
                int run = 0;
                for (int x = 0; x <= glyph.width; ++x) {
                    const bool ink = x < glyph.width && (glyph.data[y * rowBytes + x / 8] & (0x80 >> (x % 8)));
                    if (ink) {
                        ++run;
                        continue;
                    }
                    // Runs longer than a stem are horizontal strokes.
                    if (run > 0 && run <= 4)
                        ++(run == f.stroke ? strokes : others);
                    run = 0;
                }
            }
        }
        EXPECT_GT(strokes, 100) << "face " << f.face;
        EXPECT_LT(others * 10, strokes) << "face " << f.face << ": " << others << " strokes of another width";
    }
}
