/*
 * Checks how a vocabulary file becomes the number, unit and label tables of a Voice, and what is
 * left when the file is refused. The fixture writes JSON text as the vocabulary of language "xx"
 * and loads it with setLocale, which gives 0 or 5; the tests then read the tables, loaded and
 * errorLine directly. One Voice is loaded repeatedly within a test, so a load also has to replace
 * whatever the one before it left. Later tests cover sort order, label translation in place, the
 * load that comes with a language switch, and loading from a given path.
 */
#include "voice/Voice.h"

#include "settings/Locale.h"
#include "tests/support/TempDataDir.h"
#include "tests/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace voicetest;

namespace {

// Calls entry with 0 to count - 1, so each entry can have a name and range of its own. many(129,
// numberFile) thus adds number 128 as the one past a full table.
std::vector<std::string> many(int count, const std::function<std::string(int)>& entry)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(entry(i));
    return out;
}

// Joins entry lists so that one vocabulary can fill several tables. The left list is taken by
// value: the caller's list stays as it was, and the temporaries in a chain of + are moved on, not
// copied.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string numberFile(int i)
{
    return number(i, i, 1, "n" + std::to_string(i) + ".wav");
}

std::string unitFile(int i)
{
    return unit("u", i, i, "u" + std::to_string(i) + ".wav");
}

// Alternates translations (even i) and labels (odd i), because both kinds share the labels table.
// 128 calls give 64 of each, and only their sum reaches the limit.
std::string labelFile(int i)
{
    return i % 2 ? label("L" + std::to_string(i), "l.wav") : translation("T" + std::to_string(i), "t");
}

// Relies on getLabel returning nullptr just past the last entry; without that the loop would not
// end. Translation entries are listed too.
std::vector<std::string> labelTexts(const Voice& voice)
{
    std::vector<std::string> out;
    for (int i = 0; voice.getLabel(i) != nullptr; ++i)
        out.push_back(voice.getLabel(i));
    return out;
}

class VoiceLoad : public ::testing::Test
{
protected:
    TempDataDir data;
    Voice voice;

    // Overwrites the one vocabulary file of "xx" and loads it anew. The code is returned
    // unchecked, since a refusal is what many callers expect.
    int load(const std::string& text)
    {
        data.write("Voice/xx/numbers.jsn", text);
        return voice.setLocale("xx");
    }
};

} // namespace

TEST_F(VoiceLoad, EntriesAndRefusals)
{
    struct Case {
        const char* name;
        std::string text;
        int result;
        // Runs after the checks common to all rows; nullptr where those are enough.
        std::function<void(const Voice&)> check;
    };
    // A length limit does not act the same everywhere. A number's File of 14 bytes loads and one
    // of 15 refuses the whole vocabulary, while in a general entry a file of 15 bytes is only
    // passed over.
    const Case cases[] = {
        {"gender bits",
         vocabulary({general(""), number(1, 1, 1, "a", "1"), number(2, 2, 1, "b", "10"), number(3, 3, 1, "c", "11"),
                     number(4, 4, 1, "d", ""), number(5, 5, 1, "e", "001"), number(6, 6, 1, "f", "1x1"),
                     number(7, 7, 1, "g", "11111111"), "{\"Type\": 1, \"File\": \"h\", \"From\": 8}",
                     unit("V", 0, 1, "v", "100")}),
         0,
         [](const Voice& v) {
             // The rightmost Gender character stands for bit 1, the next for bit 2, and so on:
             // "10" gives 4 and "11" gives 6. Only a "1" sets its bit, so "1x1" gives 2 + 8 = 10.
             // Eight ones give 0xFE, as the leftmost would need bit 8. An empty or missing Gender
             // gives 0.
             const int expected[] = {2, 4, 6, 0, 2, 10, 0xFE, 0};
             // An ASSERT, because the loop indexes eight entries. It leaves only this lambda, not
             // the test.
             ASSERT_EQ(v.numbers.count(), 8u);
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(v.numbers[i].gender, expected[i]) << i;
             EXPECT_EQ(v.units[0].gender, 8);
         }},
        {"128 numbers, 100 units, 128 labels fill the tables",
         vocabulary(many(128, numberFile) + many(100, unitFile) + many(128, labelFile)), 0,
         [](const Voice& v) {
             EXPECT_EQ(v.numbers.count(), 128u);
             EXPECT_EQ(v.units.count(), 100u);
             EXPECT_EQ(v.labels.count(), 128u);
         }},
        {"the 129th number", vocabulary(many(129, numberFile)), 5, nullptr},
        {"the 101st unit", vocabulary(many(101, unitFile)), 5, nullptr},
        {"the 129th label or translation", vocabulary(many(129, labelFile)), 5, nullptr},
        {"Type 5", vocabulary({general(""), "{\"Type\": 5}"}), 5, nullptr},
        {"Type -1", vocabulary({general(""), "{\"Type\": -1}"}), 5, nullptr},
        {"objects without an integer Type are skipped, at any depth",
         "{\"entries\": [" + number(1, 1, 1, "one.wav") + ", {\"File\": \"x\"}, {\"Type\": \"1\"}, [[" +
             label("Alt", "alt.wav") + "]]], \"general\": " + general("21") + "}",
         0,
         [](const Voice& v) {
             // {"File": "x"} has no Type and {"Type": "1"} has a string. Neither makes the load
             // fail, unlike an integer that is no known type, such as 5 or -1.
             EXPECT_EQ(v.numbers.count(), 1u);
             EXPECT_EQ(v.labels.count(), 1u);
             EXPECT_STREQ(v.groups.c_str(), "21");
         }},
        {"a general file of 15 bytes is ignored; a later general entry overwrites",
         vocabulary({general("M1", member("Minus-Mark", "minus.wav") + member("T", "t.wav")),
                     general("1M", member("Minus-Mark", "fifteen-bytes.x") + member("H", "h.wav"))}),
         0,
         [](const Voice& v) {
             // The second general entry replaces Groups and adds H. T survives because the second
             // entry does not name it, and minus.wav because the new file is too long.
             EXPECT_STREQ(v.groups.c_str(), "1M");
             EXPECT_STREQ(v.generalFiles[Voice::GENERAL_MINUS_MARK], "minus.wav");
             EXPECT_STREQ(v.generalFiles[Voice::GENERAL_T], "t.wav");
             EXPECT_STREQ(v.generalFiles[Voice::GENERAL_H], "h.wav");
         }},
        {"option letters of 4 bytes are dropped, 3 kept",
         vocabulary({number(1, 1, 1, "a", "1", "RNCF"), number(2, 2, 1, "b", "1", "RNC"), unit("V", 0, 1, "v", "1", "CVFX")}),
         0,
         [](const Voice& v) {
             // Too many letters drop the whole option text; it is not cut to "RNC". The entry
             // itself stays.
             EXPECT_STREQ(v.numbers[0].opt, "");
             EXPECT_STREQ(v.numbers[1].opt, "RNC");
             EXPECT_STREQ(v.units[0].opt, "");
         }},
        {"numbers keep From, To, Minus and Group",
         vocabulary({"{\"Type\": 1, \"File\": \"f.wav\", \"From\": -3, \"To\": 7, \"Minus\": 2, \"Group\": 9}"}), 0,
         [](const Voice& v) {
             const VoiceNumberItem& n = v.numbers[0];
             EXPECT_EQ(n.from, -3);
             EXPECT_EQ(n.to, 7);
             EXPECT_EQ(n.minus, 2);
             EXPECT_EQ(n.group, 9);
             EXPECT_STREQ(n.file, "f.wav");
         }},
        {"a general entry without Groups", vocabulary({"{\"Type\": 0, \"T\": \"t.wav\"}"}), 5, nullptr},
        {"a number without File", vocabulary({"{\"Type\": 1, \"From\": 1}"}), 5, nullptr},
        {"a number file of 15 bytes", vocabulary({number(1, 1, 1, "fifteen-bytes.x")}), 5, nullptr},
        {"a file of 14 bytes", vocabulary({number(1, 1, 1, "fourteen-b.wav")}), 0, nullptr},
        {"a unit of 5 bytes", vocabulary({unit("abcde", 0, 1, "u.wav")}), 5, nullptr},
        {"a unit without File", vocabulary({"{\"Type\": 3, \"Unit\": \"V\"}"}), 5, nullptr},
        {"a label without File", vocabulary({"{\"Type\": 2, \"Label\": \"Alt\"}"}), 5, nullptr},
        {"a translation without Trans", vocabulary({"{\"Type\": 4, \"Label\": \"Alt\"}"}), 5, nullptr},
        {"a translation of 15 bytes", vocabulary({translation("Alt", "fifteen-bytes.x")}), 5, nullptr},
        {"a JSON error", "[" + general("1") + ",\n{\"Type\": 1,,}]", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.text), c.result);
        EXPECT_EQ(voice.loaded, c.result == 0);
        // A refusal must leave nothing behind, neither entries read before the bad one nor the
        // vocabulary of the row before.
        if (c.result != 0) {
            EXPECT_GT(voice.errorLine, 0);
            EXPECT_EQ(voice.numbers.count() + voice.units.count() + voice.labels.count(), 0u);
            EXPECT_STREQ(voice.groups.c_str(), "");
        } else {
            EXPECT_EQ(voice.errorLine, 0);
        }
        // Calling an empty std::function would throw std::bad_function_call.
        if (c.check)
            c.check(voice);
    }
}

TEST_F(VoiceLoad, ErrorLineAndLoadedAfterAFailure)
{
    ASSERT_EQ(load(vocabulary({general("1"), label("Alt", "alt.wav")})), 0);
    EXPECT_TRUE(voice.loaded);

    EXPECT_EQ(voice.setLocale("yy"), 5);
    EXPECT_EQ(voice.errorLine, 1);
    EXPECT_FALSE(voice.loaded);
    EXPECT_EQ(voice.getLabel(0), nullptr);

    // The error line is where the refused object ends.
    EXPECT_EQ(load("[\n" + general("1") + ",\n{\"Type\": 0,\n \"T\": \"t.wav\"\n},\n" + label("Alt", "alt.wav") + "\n]"), 5);
    EXPECT_EQ(voice.errorLine, 5);

    EXPECT_EQ(load(vocabulary({general("1")})), 0);
    EXPECT_EQ(voice.errorLine, 0);
    EXPECT_TRUE(voice.loaded);
}

TEST_F(VoiceLoad, TablesAreSorted)
{
    // The entries go in out of order. The two "m" units show the second sort key: with equal unit
    // text the lower From comes first.
    ASSERT_EQ(load(vocabulary({number(30, 30, 1, "c"), number(-5, 5, 1, "a"), number(10, 10, 1, "b"),
                                unit("m", 5, 9, "m5"), unit("V", 0, 9, "V0"), unit("m", 0, 4, "m0"), unit("Ab", 0, 1, "Ab"),
                                translation("beta", "B"), label("Zulu", "z"), translation("Alpha", "A"),
                                label("alpha", "a"), label("BRAVO", "b")})),
              0);
    std::vector<int> froms;
    for (const VoiceNumberItem& n : voice.numbers)
        froms.push_back(n.from);
    EXPECT_EQ(froms, (std::vector<int>{-5, 10, 30}));
    std::vector<std::string> units;
    for (const VoiceUnitItem& u : voice.units)
        units.push_back(u.file);
    // Byte order: upper case before lower case.
    EXPECT_EQ(units, (std::vector<std::string>{"Ab", "V0", "m0", "m5"}));
    // Labels come first and translations after them. Labels are sorted ignoring case; in byte
    // order "BRAVO" and "Zulu" would precede "alpha". "Alpha" is a translation, so it stands at
    // index 3 and not beside "alpha".
    EXPECT_EQ(labelTexts(voice), (std::vector<std::string>{"alpha", "BRAVO", "Zulu", "Alpha", "beta"}));
    EXPECT_EQ(voice.getLabel(-1), nullptr);
    EXPECT_EQ(voice.getLabel(5), nullptr);

    // The result is an index into the sorted table, the same one getLabel takes, and not the
    // position in the file.
    EXPECT_EQ(voice.findLabel("ZULU"), 2);
    EXPECT_EQ(voice.findLabel("bravo"), 1);
    // A translation entry is no label entry.
    EXPECT_EQ(voice.findLabel("beta"), -1);
    EXPECT_EQ(voice.findLabel(nullptr), -1);
}

TEST_F(VoiceLoad, TranslateLabel)
{
    // translateLabel rewrites this buffer in place. 15 bytes hold the longest translation used
    // here, "Fourteen bytes", with its terminating zero. Before any load the call finds nothing
    // and returns 0.
    char label[15] = "Alt";
    EXPECT_EQ(voice.translateLabel(label), 0);

    // The local array hides the helper of the same name, which is why the call below is spelled
    // voicetest::label.
    ASSERT_EQ(load(vocabulary({translation("Altitude", "Hoehe"), translation("Speed", "Fourteen bytes"),
                                voicetest::label("Voltage", "volt.wav")})),
              0);
    struct Case {
        const char* label;
        int result;
        const char* after;
    };
    // A result of 1 means the text was replaced. Case is ignored but the whole text has to match,
    // so "Altitude2" stays. "Voltage" stays because it has a label entry and no translation.
    const Case cases[] = {
        {"ALTITUDE", 1, "Hoehe"},        {"speed", 1, "Fourteen bytes"}, {"Voltage", 0, "Voltage"},
        {"Altitude2", 0, "Altitude2"},   {"", 0, ""},
    };
    for (const Case& c : cases) {
        std::strcpy(label, c.label);
        EXPECT_EQ(voice.translateLabel(label), c.result) << c.label;
        EXPECT_STREQ(label, c.after);
    }
    EXPECT_EQ(voice.translateLabel(nullptr), 0);

    // Half a vocabulary renames nothing.
    EXPECT_EQ(load(vocabulary({translation("Altitude", "Hoehe"), "{\"Type\": 9}"})), 5);
    // The translation itself was valid, but the Type 9 entry after it refused the file, so it must
    // be gone again.
    std::strcpy(label, "Altitude");
    EXPECT_EQ(voice.translateLabel(label), 0);
    EXPECT_STREQ(label, "Altitude");
}

TEST_F(VoiceLoad, TheLanguageSwitchTakesTheVocabularyResult)
{
    auto table = std::make_unique<Locale>();
    // "de" gets a language file and a vocabulary, "fr" only a language file, and "it" neither.
    data.write("Lang/de/lang.jsn", "[{\"id\": 9, \"text\": \"Ja\"}]");
    data.write("Lang/fr/lang.jsn", "[{\"id\": 9, \"text\": \"Oui\"}]");
    data.write("Voice/de/numbers.jsn", vocabulary({general("1")}));

    EXPECT_EQ(table->setLocale("de", false), 0);
    EXPECT_TRUE(table->voice.loaded);
    // The 5 comes from the missing vocabulary. The texts have switched all the same, and the
    // German vocabulary does not stay behind. The text with id 9 is read at index 8.
    EXPECT_EQ(table->setLocale("fr", true), 5);
    EXPECT_STREQ(table->get(8)->c_str(), "Oui");
    EXPECT_FALSE(table->voice.loaded);

    // A language file that cannot be read leaves the vocabulary alone.
    EXPECT_EQ(table->setLocale("de", true), 0);
    EXPECT_EQ(table->setLocale("it", true), 5);
    // Had the vocabulary of "it" been tried, its missing file would have cleared loaded.
    EXPECT_TRUE(table->voice.loaded);

    // Codes that could leave the folder load "en".
    data.write("Voice/en/numbers.jsn", vocabulary({general("EN")}));
    Voice voice;
    // Voice/de holds Groups "1" and Voice/en holds "EN", so groups tells which file was read.
    EXPECT_EQ(voice.setLocale("../de"), 0);
    EXPECT_STREQ(voice.groups.c_str(), "EN");
}

TEST_F(VoiceLoad, SetLocaleFileTakesAnyPath)
{
    // The path lies outside the Voice folder and contains a blank.
    data.write("elsewhere/my numbers.jsn", vocabulary({general("1"), label("Alt", "alt.wav")}));
    EXPECT_EQ(voice.setLocaleFile((data.path() + "/elsewhere/my numbers.jsn").c_str()), 0);
    EXPECT_EQ(labelTexts(voice), (std::vector<std::string>{"Alt"}));
    EXPECT_EQ(voice.setLocaleFile(nullptr), 5);
    EXPECT_EQ(voice.errorLine, 1);
}
