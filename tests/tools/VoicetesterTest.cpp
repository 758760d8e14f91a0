/*
 * Operates the Voicetester form as a user would: a vocabulary is written to a temporary folder and
 * opened, the widgets are set, the button is clicked and the text box is read. That text holds the
 * formatted value, followed by the names of the sound files chosen to speak it. The last test
 * calls the static copyCut directly, which shortens texts to fit fixed-size fields.
 */
#include "tools/Voicetester.h"

#include "model/Telemetry.h"
#include "tests/support/TempDataDir.h"
#include "tests/voice/VoiceTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace voicetest;

namespace {

class VoicetesterTest : public ::testing::Test
{
protected:
    // Declared before the tester, so the folder exists when the form is built and is removed only
    // after the form is gone.
    TempDataDir data;
    Voicetester tester;

    // Returns the tester's message: an empty string after a successful load, otherwise the error
    // text.
    QString open(const std::string& name, const std::string& content)
    {
        data.write(name, content);
        return tester.openVocabulary(QString::fromStdString(data.path() + "/" + name));
    }

    // Finds a widget by object name; the result is null if the name or the type does not match.
    template <typename T>
    T* child(const char* name)
    {
        return tester.findChild<T*>(name);
    }

    QStringList parameters()
    {
        QStringList out;
        auto* list = child<QComboBox>("comboBox");
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }

    // The click comes last because it composes the output from the values set before it. The
    // number of decimals is used directly as the index into comboBox_2.
    QString process(const QString& parameter, double value, int decimals, const QString& unit = "")
    {
        child<QComboBox>("comboBox")->setCurrentText(parameter);
        child<QDoubleSpinBox>("doubleSpinBox")->setValue(value);
        child<QComboBox>("comboBox_2")->setCurrentIndex(decimals);
        child<QComboBox>("comboBox_3")->setCurrentText(unit);
        child<QPushButton>("pushButton")->click();
        return child<QTextEdit>("textEdit")->toPlainText();
    }
};

// Holds just the numbers the cases need. The degree sign is the single byte 0xB0 here, and its
// literal is split from "C" because C is a hex digit and would otherwise become part of the
// escape.
const std::vector<std::string> cVOCABULARY = {
    general("M321D1", member("Decimal-Mark", "point.wav") + member("Minus-Mark", "minus.wav")),
    number(0, 0, 0, "0.wav"),
    number(2, 2, 2, "2.wav"),
    number(5, 5, 5, "5.wav"),
    number(7, 7, 7, "7.wav"),
    number(12, 12, 12, "12.wav"),
    unit("hPa", 0, 1000, "hpa.wav"),
    unit("\xB0" "C", 0, 1000, "deg.wav"),
    unit("h", 0, 1000, "hour.wav"),
    label("tlak", "tlak.wav"),
    label("Teplota", "tepl.wav"),
};

} // namespace

TEST_F(VoicetesterTest, BuildsItsFormWithTheHiddenDriveButton)
{
    EXPECT_EQ(tester.windowTitle(), "Voice Tester");
    // isHidden asks about the button's own state. isVisible would be no help, as it is false for a
    // button whose form has not been shown.
    EXPECT_TRUE(child<QPushButton>("pushButton_3")->isHidden());
    EXPECT_TRUE(child<QPushButton>("pushButton")->isDefault());
    EXPECT_EQ(child<QComboBox>("comboBox_3")->count(), 14);
    EXPECT_EQ(child<QComboBox>("comboBox_3")->itemText(0), "");
    EXPECT_TRUE(parameters().isEmpty());
}

TEST_F(VoicetesterTest, ShowsTheValueAndTheComposedFiles)
{
    ASSERT_EQ(open("numbers.jsn", vocabulary(cVOCABULARY)), "");
    // "Test" is added by the tester and stands first. The labels follow in sorted order, not in
    // that of the file, where "tlak" comes first.
    EXPECT_EQ(parameters(), QStringList({"Test", "Teplota", "tlak"}));

    struct Case {
        const char* parameter;
        double value;
        int decimals;
        const char* unit;
        const char* text;
    };
    // The sound files follow the displayed digits: -2.25 with one decimal is shown as -2,2 and
    // spoken as minus, 2, point, 2. The label's own file comes first and the unit's file last.
    const Case cases[] = {
        {"Test", 12.5, 1, "", "< 12,5 >[Test.wav][12.wav][point.wav][5.wav]"},
        {"Test", -2.25, 1, "", "< -2,2 >[Test.wav][minus.wav][2.wav][point.wav][2.wav]"},
        {"Test", 0.5, 1, "", "< 0,5 >[Test.wav][0.wav][point.wav][5.wav]"},
        {"Test", 7, 0, "", "< 7 >[Test.wav][7.wav]"},
        // The unit list's entry goes with a label the tester knows no unit for.
        {"Test", 7, 0, "h", "< 7 >[Test.wav][7.wav][hour.wav]"},
        // The label decides the unit, whatever the unit list shows.
        {"tlak", 7, 0, "h", "< 7 >[tlak.wav][7.wav][hpa.wav]"},
        {"Teplota", 7, 0, "", "< 7 >[tepl.wav][7.wav][deg.wav]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(process(c.parameter, c.value, c.decimals, c.unit), c.text);
    }
}

TEST_F(VoicetesterTest, ABrokenFileNamesItsLineAndEmptiesTheList)
{
    ASSERT_EQ(open("numbers.jsn", vocabulary(cVOCABULARY)), "");
    // Puts text into the output box, so that finding it empty after the failed load means it was
    // cleared.
    process("Test", 7, 0);
    EXPECT_EQ(open("broken.jsn", "[\n{\"Type\": 0, \"Groups\": \"1\"},\n{\"Type\": \n,,]\n"),
              "Error loading voice file. Line:4");
    EXPECT_TRUE(parameters().isEmpty());
    EXPECT_EQ(child<QTextEdit>("textEdit")->toPlainText(), "");
    // Nothing of the first vocabulary is left to speak with.
    EXPECT_EQ(process("", 7, 0), "< 7 >");
}

TEST_F(VoicetesterTest, ASecondFileReplacesTheLabels)
{
    ASSERT_EQ(open("numbers.jsn", vocabulary(cVOCABULARY)), "");
    ASSERT_EQ(open("other.jsn", vocabulary({general(""), label("Proud", "proud.wav")})), "");
    // Labels of the first file must be gone, not merged with the new one.
    EXPECT_EQ(parameters(), QStringList({"Test", "Proud"}));
}

TEST_F(VoicetesterTest, WithoutAVocabularyOnlyTheValueIsShown)
{
    EXPECT_EQ(process("", 12.5, 1), "< 12,5 >");
}

TEST_F(VoicetesterTest, LongTextsAreCutAtWholeCharacters)
{
    struct Case {
        const char* text;
        int size;
        const char* kept;
    };
    // The size includes the terminating zero, so 15 leaves room for 14 bytes. The first text keeps
    // only 13 of them, since its next character would take two more. With size 5 the degree sign
    // uses two of four bytes and the euro sign needs three; the "C" after it is not moved up.
    const Case cases[] = {
        // 20 bytes: byte 14 would split the seventh two-byte character.
        {"a\xC4\x8D\xC3\xA1p\xC4\x8D\xC3\xA1p\xC4\x8D\xC3\xA1pxxxx", 15, "a\xC4\x8D\xC3\xA1p\xC4\x8D\xC3\xA1p\xC4\x8D"},
        {"abcdefghijklmnopqrst", 15, "abcdefghijklmn"},
        // A 6-byte unit: the degree sign stays whole, the euro sign does not fit.
        {"\xC2\xB0\xE2\x82\xAC" "C", 5, "\xC2\xB0"},
        {"kPa", 5, "kPa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        char field[16];
        // Filled with a visible letter so that the comparison fails unless copyCut writes the
        // terminating zero itself.
        std::memset(field, 'Z', sizeof field);
        Voicetester::copyCut(field, c.size, QByteArray(c.text));
        EXPECT_STREQ(field, c.kept);
    }
}
