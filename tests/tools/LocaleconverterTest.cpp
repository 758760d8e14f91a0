/*
 * Checks the translation table of Localeconverter through its JSON, CSV and C header files and
 * through its language switch. Rows count from 0 while ids in the files count from 1, so row 4 is
 * id 5 and the 720 rows have the ids 1 to 720. A cell that no file or edit has changed is expected
 * to show the English text. A switch also changes the global locale and passes through
 * FirmwareTasks and FileWork, so tests finish the file work before they read the result.
 */
#include "app/DataFolder.h"
#include "base/FileWork.h"
#include "base/FirmwareTasks.h"
#include "base/JsonFileLock.h"
#include "graphics/Font.h"
#include "settings/Locale.h"
#include "tests/support/TempDataDir.h"
#include "tests/tools/GlyphFileReset.h"
#include "tools/Localeconverter.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Gives the expected text of an untouched cell; the row is the zero-based table row, not the id.
QString english(int row)
{
    return QString::fromUtf8(locale.getDefault(static_cast<LocaleMessages>(row)));
}

// Builds the expected JSON independently of the converter. It works on UTF-8 bytes: the bytes of a
// multi-byte character are all 0x80 or higher, so they match none of the cases and pass through
// unchanged.
std::string jsonEscaped(const QString& text)
{
    std::string out;
    for (char c : text.toUtf8().toStdString()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// The locale and the loop flag are global and outlive a test, so both are put back; otherwise a
// German table or a waiting switch would reach the next test.
class LocaleconverterTest : public ::testing::Test
{
protected:
    void SetUp() override { locale.setLocale("en", false); }
    void TearDown() override
    {
        FirmwareTasks::setLoopRunning(false);
        locale.setLocale("en", false);
    }

    QString path(const char* name) const { return QString::fromStdString(dir.path() + "/" + name); }

    TempDataDir dir;
};

}

TEST_F(LocaleconverterTest, SavedJsonOfAnUnchangedTableIsByteForByteAndOpensAgain)
{
    Localeconverter converter;
    QString warning;
    ASSERT_TRUE(converter.saveJson(path("lang.jsn"), &warning));
    std::string expected = "[\n";
    // The layout is compared byte for byte: two spaces before a brace, four before a key, and a
    // comma after each element but the last.
    for (int r = 0; r < cLOCALE_MESSAGE_COUNT; ++r) {
        expected += "  {\n    \"id\":" + std::to_string(r + 1) + ",\n    \"text\":\"" + jsonEscaped(english(r))
            + "\"\n  }" + (r + 1 < cLOCALE_MESSAGE_COUNT ? ",\n" : "\n");
    }
    expected += "]\n";
    EXPECT_EQ(dir.read("lang.jsn"), expected);

    converter.setCellText(3, "Verbunden");
    ASSERT_TRUE(converter.saveJson(path("lang.jsn"), &warning));
    // The file lock has to be free after both saving and loading, or the next user of a JSON file
    // would find it busy.
    EXPECT_FALSE(JsonFileLock::isBusy());
    Localeconverter other;
    ASSERT_TRUE(other.openJson(path("lang.jsn")));
    EXPECT_FALSE(JsonFileLock::isBusy());
    EXPECT_EQ(other.cellText(3), "Verbunden");
    EXPECT_EQ(other.cellText(4), english(4));
}

TEST_F(LocaleconverterTest, OpenSkipsBadElementsAndTheLaterDuplicateWins)
{
    Localeconverter converter;
    dir.write("a.jsn", "[{\"id\":0,\"text\":\"zero\"},{\"id\":-1,\"text\":\"minus\"},{\"id\":721,\"text\":\"big\"},"
                       "{\"ID\":2,\"Text\":\"first\"},{\"id\":2,\"text\":\"second\"},{\"id\":720,\"text\":\"last\"},"
                       "{\"id\":3},7,{\"text\":\"no id\"}]");
    // Ids 0, -1 and 721 lie outside 1 to 720 and are dropped without failing the load. Id 2 occurs
    // twice, so row 1 ends as "second". Id 3 has no text and leaves row 2 in English; the bare
    // number and the element without an id are passed over too.
    ASSERT_TRUE(converter.openJson(path("a.jsn")));
    EXPECT_EQ(converter.cellText(1), "second");
    EXPECT_EQ(converter.cellText(719), "last");
    EXPECT_EQ(converter.cellText(0), english(0));
    EXPECT_EQ(converter.cellText(2), english(2));

    // An object instead of an array, an array without elements and a cut-off array are all
    // refused. In the cut-off one the element for id 1 is complete, yet row 0 must stay English: a
    // file that fails to parse changes nothing.
    for (const char* content : {"{\"id\":1,\"text\":\"x\"}", "[]", "[{\"id\":1,\"text\":\"x\"", ""}) {
        dir.write("b.jsn", content);
        EXPECT_FALSE(converter.openJson(path("b.jsn"))) << content;
        EXPECT_EQ(converter.cellText(0), english(0));
    }
    EXPECT_FALSE(converter.openJson(path("missing.jsn")));
    EXPECT_FALSE(JsonFileLock::isBusy());
}

TEST_F(LocaleconverterTest, ATextLongerThan63BytesRefusesTheSave)
{
    Localeconverter converter;
    dir.write("lang.jsn", "old");
    // The limit counts UTF-8 bytes, not characters: 32 characters of two bytes each are refused
    // just like 64 letters, while 63 bytes pass.
    converter.setCellText(11, QString(64, 'a'));
    converter.setCellText(40, QString(32, QChar(0x00E9)));   // 64 bytes in UTF-8
    converter.setCellText(50, QString(63, 'b'));
    QString warning;
    EXPECT_FALSE(converter.saveJson(path("lang.jsn"), &warning));
    // The warning names ids, so rows 11 and 40 appear as 12 and 41.
    EXPECT_TRUE(warning.contains("12, 41")) << warning.toStdString();
    // The refusal must come before the existing file is touched.
    EXPECT_EQ(dir.read("lang.jsn"), "old");

    converter.setCellText(11, "short");
    converter.setCellText(40, "short");
    EXPECT_TRUE(converter.saveJson(path("lang.jsn"), &warning));
    Localeconverter other;
    ASSERT_TRUE(other.openJson(path("lang.jsn")));
    EXPECT_EQ(other.cellText(50), QString(63, 'b'));

    // Cleared so that the text found below must come from this failing save.
    warning.clear();
    EXPECT_FALSE(converter.saveJson(path("no/such/lang.jsn"), &warning));
    EXPECT_FALSE(warning.isEmpty());
    EXPECT_FALSE(JsonFileLock::isBusy());
}

TEST_F(LocaleconverterTest, CsvExportWritesTheHeaderAndOneLinePerRow)
{
    Localeconverter converter;
    converter.setCellText(0, "Eins");
    // The CSV export does not apply the 63-byte limit of the JSON save; all 300 characters are
    // written.
    converter.setCellText(1, QString(300, 'x'));
    converter.setCellText(2, "a;b");
    converter.setCellText(3, "say \"hi\"\nthere");
    ASSERT_TRUE(converter.exportCsv(path("out.csv")));
    const QStringList lines = QString::fromStdString(dir.read("out.csv")).split('\n');
    EXPECT_EQ(lines[0], "ID;Original;Translation");
    EXPECT_EQ(lines[1], "1;" + english(0) + ";Eins");
    EXPECT_EQ(lines[2], "2;" + english(1) + ";" + QString(300, 'x'));
    EXPECT_EQ(lines[3], "3;" + english(2) + ";\"a;b\"");
    EXPECT_EQ(lines[4], "4;" + english(3) + ";\"say \"\"hi\"\"");
    EXPECT_EQ(lines[5], "there\"");
    // The sum 723 also relies on no built-in text holding a line feed.
    EXPECT_EQ(lines.size(), 1 + 720 + 1 + 1);   // header, rows, the extra line, the empty end

    EXPECT_FALSE(converter.exportCsv(path("no/such/folder.csv")));
}

TEST_F(LocaleconverterTest, CsvImportTakesTheLastFieldOfGoodLines)
{
    Localeconverter converter;
    const std::string forty(40, 'k');
    const std::string fortyOne(41, 'm');
    dir.write("in.csv", "ID;Original;Translation\n12;a;b;c\n7\n20;x;" + forty + "\n21;x;" + fortyOne
                            + "\n0;x;zero\n721;x;big\nabc;x;word\n5;x;  padded  \n");
    // The first field is the id and the last one the text, so "12;a;b;c" puts "c" into row 11, and
    // the single field "7" serves as both. A text of 40 characters is taken, one of 41 is skipped.
    // Spaces around a text are trimmed.
    ASSERT_TRUE(converter.importCsv(path("in.csv")));
    EXPECT_EQ(converter.cellText(11), "c");
    EXPECT_EQ(converter.cellText(6), "7");
    EXPECT_EQ(converter.cellText(19), QString::fromStdString(forty));
    EXPECT_EQ(converter.cellText(20), english(20));
    EXPECT_EQ(converter.cellText(4), "padded");
    // Ids 0 and 721 must be dropped, not clamped to the first or last row.
    EXPECT_EQ(converter.cellText(0), english(0));
    EXPECT_EQ(converter.cellText(719), english(719));
    EXPECT_FALSE(converter.importCsv(path("missing.csv")));

    // A NUL ends its own line's text; the lines after it are still read.
    dir.write("nul.csv", std::string("30;x;ab\0cd\n31;x;next\n", 21));
    // The explicit length 21 (11 bytes for the first line, 10 for the second) keeps the NUL in the
    // test data; without it the std::string would end at "ab".
    ASSERT_TRUE(converter.importCsv(path("nul.csv")));
    EXPECT_EQ(converter.cellText(29), "ab");
    EXPECT_EQ(converter.cellText(30), "next");
}

TEST_F(LocaleconverterTest, SemicolonsQuotesAndLineFeedsSurviveExportAndImport)
{
    Localeconverter converter;
    const QString tricky = "a;b \"c\"\nd";
    converter.setCellText(8, tricky);
    converter.setCellText(9, "plain");
    ASSERT_TRUE(converter.exportCsv(path("round.csv")));
    Localeconverter other;
    // Both cells get other values first, so the import has to write them for the checks to hold.
    other.setCellText(8, "x");
    other.setCellText(9, "y");
    ASSERT_TRUE(other.importCsv(path("round.csv")));
    EXPECT_EQ(other.cellText(8), tricky);
    EXPECT_EQ(other.cellText(9), "plain");
    EXPECT_EQ(other.cellText(10), english(10));
}

TEST_F(LocaleconverterTest, HeaderHasTheTemplateAndEscapedTexts)
{
    Localeconverter converter;
    converter.setCellText(0, "say \"hi\" \\ now\nnext");
    QString warning;
    // Quotes, backslashes and line feeds become C escapes. The language marker in the array name
    // is written out unchanged.
    ASSERT_TRUE(converter.saveHeader(path("lang.h"), &warning));
    const std::string text = dir.read("lang.h");
    const std::string start = "static const char*  const  Messages_<LNG>[MESSAGES_SIZE]= \n{\n    \"say \\\"hi\\\" \\\\ now\\nnext\",\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    const std::string end = "  \"" + english(719).toStdString() + "\",\n\n};";
    // Needed before the subtraction below: with a shorter file the unsigned difference would wrap
    // round and substr would throw.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_FALSE(converter.saveHeader(path("no/such/lang.h"), &warning));
    EXPECT_FALSE(warning.isEmpty());
}

TEST_F(LocaleconverterTest, AMissingLanguageFileGivesEnglish)
{
    dir.write("Lang/de/lang.jsn", "[{\"id\":1,\"text\":\"Deutsch\"},{\"id\":5,\"text\":\"Laden\"}]");
    Localeconverter converter;
    converter.switchLanguage("de");
    FileWork::finishAll();
    EXPECT_EQ(converter.cellText(4), "Laden");
    EXPECT_EQ(QString::fromUtf8(locale.get(static_cast<LocaleMessages>(4))->c_str()), "Laden");
    // This edit is not saved; the next switch must discard it, together with the German texts,
    // even though there is no French file.
    converter.setCellText(7, "edited");
    converter.switchLanguage("fr");
    FileWork::finishAll();
    EXPECT_EQ(converter.cellText(4), english(4));
    EXPECT_EQ(converter.cellText(7), english(7));
    converter.switchLanguage("");
    FileWork::finishAll();
    EXPECT_EQ(converter.cellText(0), english(0));
}

TEST_F(LocaleconverterTest, ASwitchLandsBetweenTwoFirmwareSteps)
{
    dir.write("Lang/de/lang.jsn", "[{\"id\":5,\"text\":\"Laden\"}]");
    Localeconverter converter;
    // With the loop marked as running, the switch waits for a firmware step, so both the locale
    // and the table still show English right after the call.
    FirmwareTasks::setLoopRunning(true);
    converter.switchLanguage("de");
    EXPECT_EQ(QString::fromUtf8(locale.get(static_cast<LocaleMessages>(4))->c_str()), english(4));
    EXPECT_EQ(converter.cellText(4), english(4));

    // The firmware's step only asks: the file is read on the file worker, and the texts switch as
    // the firmware takes its answer.
    std::thread firmware([] {
        FirmwareTasks::runPending();
        EXPECT_EQ(QString::fromUtf8(locale.get(static_cast<LocaleMessages>(4))->c_str()), english(4));
        FileWork::finishAll();
    });
    // The join makes sure the other thread has finished with the locale before this one reads it.
    firmware.join();
    EXPECT_EQ(QString::fromUtf8(locale.get(static_cast<LocaleMessages>(4))->c_str()), "Laden");
    // The answer was taken on the firmware thread, so the table is checked only after this thread
    // has run its event queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(converter.cellText(4), "Laden");
}

TEST_F(LocaleconverterTest, TheListIsFilledWithoutSwitching)
{
    dir.write("Lang/cz/lang.jsn", "[{\"id\":5,\"text\":\"Nabijeni\"}]");
    Localeconverter converter;
    auto* list = converter.findChild<QObject*>("comboBox");
    ASSERT_NE(list, nullptr);
    // Filling a list can itself signal a change of selection. That must not load the Czech file
    // that is lying ready.
    EXPECT_EQ(QString::fromUtf8(locale.get(static_cast<LocaleMessages>(4))->c_str()), english(4));
    EXPECT_EQ(converter.windowTitle(), "Frame");
}

// Texts of a language come with the glyphs they need, or not at all.
TEST_F(LocaleconverterTest, ChineseIsChosenWithItsGlyphFiles)
{
    // The font state is static and may hold glyphs from an earlier test. The first half needs it
    // empty, to show that without glyph files both the locale and the table keep their English
    // texts.
    resetGlyphFiles();
    dir.write("Lang/zh/lang.jsn", "[{\"id\":5,\"text\":\"\xE4\xB8\xAD\xE6\x96\x87\"}]");
    Localeconverter converter;
    converter.switchLanguage("zh");
    FileWork::finishAll();
    EXPECT_TRUE(FontFile::m_loadError) << "no glyph files in the data folder";
    EXPECT_EQ(QString::fromUtf8(locale.get(static_cast<LocaleMessages>(4))->c_str()), english(4))
        << "the texts stay as they were";
    EXPECT_EQ(converter.cellText(4), english(4));

    // The failed attempt left m_loadError set; the reset lets the second attempt start afresh, now
    // with the files in place.
    resetGlyphFiles();
    DataFolder::copyGlyphFiles(QString::fromStdString(dir.path()));
    converter.switchLanguage("zh");
    FileWork::finishAll();
    EXPECT_FALSE(FontFile::m_loadError);
    EXPECT_GT(FontFile::m_fontFiles[0].count, 0);
    EXPECT_EQ(converter.cellText(4), QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"));
    const Font font(FONT_NORMAL);
    // U+4E2D is the first character of the loaded text. Its glyph data must differ from that of
    // the question mark, which shows it has a picture of its own.
    EXPECT_NE(font.getUtfChar(0x4E2D).data, font.getUtfChar('?').data);
    resetGlyphFiles();
}
