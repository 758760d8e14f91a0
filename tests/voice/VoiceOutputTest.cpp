/*
 * Checks how a telemetry value becomes the list of sound files that speak it. The fixture loads a
 * vocabulary, and compose runs processVoiceOutput: the value is split into words kept in
 * voice.groupList, then the Groups template of the general entry decides in which order they are
 * spoken, between the label and the unit. groupList outlives the call, so tests can read it until
 * the next composition. Later tests call the steps behind it directly, such as findInNumbers,
 * findUnit and addGroupFile.
 */
#include "voice/Voice.h"

#include "settings/Config.h"
#include "tests/support/TempDataDir.h"
#include "tests/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace voicetest;

namespace {

using Files = std::vector<std::string>;
using Groups = std::vector<std::pair<int, std::string>>;

class VoiceOutput : public ::testing::Test
{
protected:
    TempDataDir data;
    Voice voice;

    // A failed ASSERT returns from load only; the calling test records the failure and goes on.
    void load(const std::vector<std::string>& entries)
    {
        data.write("Voice/xx/numbers.jsn", vocabulary(entries));
        ASSERT_EQ(voice.setLocale("xx"), 0);
    }

    Files compose(Telemetry item)
    {
        Vector<Filestr> files;
        EXPECT_EQ(voice.processVoiceOutput(&item, files), 0);
        return names(files);
    }
};

// The edge cases share one vocabulary; each row may add entries of its own.
const std::vector<std::string> cBASE = {
    general("M321D21", member("Decimal-Mark", "point.wav") + member("Minus-Mark", "minus.wav") +
                           member("H", "hundred.wav") + member("T", "thousand.wav")),
    number(0, 0, 0, "zero.wav"),
    number(1, 1, 1, "one.wav"),
    number(4, 4, 4, "four.wav"),
    number(5, 5, 5, "five.wav"),
};

} // namespace

TEST_F(VoiceOutput, TheWorkedExamples)
{
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        Telemetry item;
        Files files;
        Groups groups;
    };
    // A template digit n speaks the integer words of code n + 1, and after D the fraction words of
    // code n + 9. For 12.5, 12 has two digits, so 12.wav gets code 3 and is spoken by the 2; the
    // fraction 5 has one digit, so 5.wav gets code 10 and is spoken by the 1 after D. For 21 the
    // template "12" puts the ones before the tens, and the U of 20.wav places and.wav behind the
    // next word, 1.wav. For 250, Minus 200 leaves 50, and the H of 2.wav adds hundred.wav at once.
    const Case cases[] = {
        {"12.5 V",
         {general("M321D1", member("Decimal-Mark", "point.wav")), unit("V", 0, 100000, "volt.wav", "1"),
          number(12, 12, 12, "12.wav", "1"), number(5, 5, 5, "5.wav", "1")},
         value("Voltage", "V", 1, 125),
         {"Voltage.wav", "12.wav", "point.wav", "5.wav", "volt.wav"},
         {{3, "12.wav"}, {10, "5.wav"}}},
        {"21",
         {general("12", member("U", "and.wav")), number(1, 1, 1, "1.wav", "11"),
          number(20, 29, 20, "20.wav", "11", "U")},
         value("", "", 0, 21),
         {"1.wav", "and.wav", "20.wav"},
         {{3, "20.wav"}, {2, "1.wav"}, {16, "and.wav"}}},
        {"-250 W",
         {general("M321", member("H", "hundred.wav") + member("Minus-Mark", "minus.wav")),
          number(200, 299, 200, "2.wav", "1", "H"), number(50, 59, 50, "50.wav", "1"),
          unit("W", 0, 9999, "watt.wav", "1")},
         value("", "W", 0, -250),
         {"minus.wav", "2.wav", "hundred.wav", "50.wav", "watt.wav"},
         {{4, "2.wav"}, {15, "hundred.wav"}, {3, "50.wav"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.entries);
        EXPECT_EQ(compose(c.item), c.files);
        // Group entries stand in the order they were taken off the value, not in spoken order: for
        // 21, 20.wav comes first here and last in the files.
        EXPECT_EQ(groupEntries(voice), c.groups);
    }
}

TEST_F(VoiceOutput, EdgeCases)
{
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        Telemetry item;
        Files files;
    };
    // The third argument of value is the number of decimals. 1045 with three is 1.045: its first
    // two decimals, 04, give zero.wav and four.wav, and the 5 is not spoken. 9999 with one decimal
    // has the integer part 999, so T stays silent. 1000000000 has ten digits and thus code 11,
    // which a two-digit fraction also gets; the 2 after D must not pick it up when there is no
    // fraction.
    const Case cases[] = {
        {"1.045 keeps the leading zero of the fraction", {}, value("", "", 3, 1045),
         {"one.wav", "point.wav", "zero.wav", "four.wav"}},
        {"-5 with one decimal: integer 0, fraction 5", {}, value("", "", 1, -5),
         {"minus.wav", "zero.wav", "point.wav", "five.wav"}},
        {"H below 100", {general("HT", member("H", "hundred.wav") + member("T", "thousand.wav"))},
         value("", "", 0, 99), {}},
        {"H from 100", {general("HT", member("H", "hundred.wav") + member("T", "thousand.wav"))},
         value("", "", 1, 9999), {"hundred.wav"}},
        {"T from 1000", {general("HT", member("H", "hundred.wav") + member("T", "thousand.wav"))},
         value("", "", 0, 1000), {"hundred.wav", "thousand.wav"}},
        {"A, B and U always, even when empty", {general("ABU", member("A", "and.wav"))}, value("", "", 0, 0),
         {"and.wav", "", ""}},
        {"a template digit after D adds nothing without a fraction", {general("1D1", member("Decimal-Mark", "point.wav"))},
         value("", "", 1, 50), {"five.wav"}},
        {"... even where a 10-digit integer part shares its code", {general("D2"), number(1000000000, INT_MAX, 1000000000, "1bn.wav")},
         value("", "", 0, 1000000000), {}},
        {"the decimal mark of a unit entry", {general("1D1", member("Decimal-Mark", "point.wav")), unit("D", 0, 9, "comma.wav")},
         value("", "", 1, 15), {"one.wav", "comma.wav", "five.wav"}},
        {"an 8-byte label is its own file", {general("")}, value("Altitude", "", 0, 7), {"Altitude.wav"}},
        {"a 9-byte label is not spoken", {general("")}, value("Altitude2", "", 0, 7), {}},
        {"a label entry, found ignoring case", {general(""), label("Speed", "spd.wav")}, value("SPEED", "", 0, 7),
         {"spd.wav"}},
        {"no unit entry: gender 4 and Silence",
         {general("1", member("Silence", "pause.wav")), number(7, 7, 7, "seven2.wav", "1"), number(7, 7, 7, "seven4.wav", "10")},
         value("", "xyz", 0, 7), {"seven4.wav", "pause.wav"}},
        {"the unit's gender picks the word",
         {general("1", member("Silence", "pause.wav")), number(7, 7, 7, "seven2.wav", "1"), number(7, 7, 7, "seven4.wav", "10"),
          unit("xyz", 0, 10, "xyz.wav", "1")},
         value("", "XYZ", 0, 7), {"seven2.wav", "xyz.wav"}},
        {"a C unit entry is skipped with a fraction and used as fallback with V",
         {general(""), unit("m", 0, 100, "metreCV.wav", "1", "CV")}, value("", "m", 1, 15), {"metreCV.wav"}},
        {"a C unit entry without V is not used with a fraction",
         {general("", member("Silence", "pause.wav")), unit("m", 0, 100, "metreC.wav", "1", "C")}, value("", "m", 1, 15),
         {"pause.wav"}},
        {"a later entry that fits beats the fallback",
         {general(""), unit("m", 0, 100, "metreCV.wav", "1", "CV"), unit("m", 0, 100, "metreF.wav", "1", "F")},
         value("", "m", 1, 15), {"metreF.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> entries = cBASE;
        // Added after cBASE, so a general entry of the row replaces the template, while files it
        // does not name, such as point.wav, stay as cBASE set them.
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        load(entries);
        // Where no unit entry fits, words are looked up with gender 4 and the Silence file, if
        // there is one, takes the unit's place. C bars a unit entry from values with a fraction,
        // but with V it is kept as a fallback while the search goes on, so a later fitting entry
        // wins.
        EXPECT_EQ(compose(c.item), c.files);
    }

    // The integer part 0 has its word only where the zero entry fits a value with a fraction.
    load({general("M1D1", member("Decimal-Mark", "point.wav") + member("Minus-Mark", "minus.wav")),
          number(0, 0, 0, "zeroC.wav", "11", "C"), number(5, 5, 5, "five.wav")});
    // This is -0.5. The C on zeroC.wav keeps it from values with a fraction, so nothing is spoken
    // between the minus and the point.
    EXPECT_EQ(compose(value("", "", 1, -5)), (Files{"minus.wav", "point.wav", "five.wav"}));
    EXPECT_EQ(compose(value("", "", 0, 0)), (Files{"zeroC.wav"}));
}

TEST_F(VoiceOutput, TheSeventeenthGroupEntryIsDropped)
{
    // Each word takes one off: 20 would need 20 entries.
    load({general("21", member("Silence", "pause.wav")), number(1, 99, 1, "tick.wav")});
    const Files files = compose(value("", "", 0, 20));
    ASSERT_EQ(voice.groupList.count(), 16u);
    // 11 words of code 3 (20 … 10), 5 of code 2 (9 … 5); the unit still follows.
    EXPECT_EQ(voice.groupList[15].code, 2);
    // Template "21" speaks the 11 words of code 3, then the 5 of code 2. The Silence file takes no
    // place in the group list, so the full list does not push it out.
    Files expected(16, "tick.wav");
    expected.push_back("pause.wav");
    EXPECT_EQ(files, expected);
}

TEST_F(VoiceOutput, WithoutAVocabularyTheListIsEmpty)
{
    Vector<Filestr> files;
    // Stands for the result of an earlier composition. The list must be emptied even when the call
    // returns 2, or the old file would stay in the output.
    Filestr stale = {};
    std::strcpy(stale.name, "old.wav");
    files.append(stale);
    Telemetry item = value("Alt", "m", 0, 5);
    EXPECT_EQ(voice.processVoiceOutput(&item, files), 2);
    EXPECT_EQ(files.count(), 0u);

    // A failed load leaves none either.
    load({general("1"), number(5, 5, 5, "five.wav")});
    // A Type 0 entry without Groups is refused, which also drops the vocabulary loaded just
    // before.
    data.write("Voice/xx/numbers.jsn", "[{\"Type\": 0}]");
    EXPECT_EQ(voice.setLocale("xx"), 5);
    files.append(stale);
    EXPECT_EQ(voice.processVoiceOutput(&item, files), 2);
    EXPECT_EQ(files.count(), 0u);
}

TEST_F(VoiceOutput, TheValueIsConvertedOnACopy)
{
    load({general("1"), number(2, 2, 2, "two.wav"), unit("km", 0, 10, "km.wav"), unit("m", 0, 9999, "m.wav")});
    Telemetry item = value("", "m", 0, 1500);
    // Selects km for a value given in m. 1500 m is 1.5 km, and as the item has no decimals it is
    // spoken as 2.
    item.unitIndex = 1;
    EXPECT_EQ(compose(item), (Files{"two.wav", "km.wav"}));
    EXPECT_EQ(item.value, 1500);
    EXPECT_STREQ(item.unit, "m");
}

TEST_F(VoiceOutput, NoVocabularyCanHangAComposition)
{
    // Minus 0 never makes the rest smaller, so taking words until nothing is left would not end.
    // The composition has to stop after one such word.
    load({general("21"), number(1, 1000, 0, "many.wav"), number(-100, -1, -5, "neg.wav")});
    EXPECT_EQ(compose(value("", "", 0, 42)), (Files{"many.wav"}));
    EXPECT_EQ(compose(value("", "", 1, 425)), (Files{"many.wav"}));
    ASSERT_EQ(voice.groupList.count(), 2u);
    // 42.5 gives one word for 42 (code 3) and one for the fraction 5 (code 10). Template "21" has
    // no D, so only the first is spoken.
    EXPECT_EQ(voice.groupList[1].code, 10);

    // Minus -3 would raise 7 to 10, 13 and so on. Here too the first word must be the last.
    load({general("1"), number(1, 1000, -3, "grow.wav")});
    EXPECT_EQ(compose(value("", "", 0, 7)), (Files{"grow.wav"}));
}

TEST_F(VoiceOutput, TheLowestValueIsSpokenWhole)
{
    // The magnitude of INT_MIN, 2147483648, is one more than an int holds, so negating the value
    // as an int would overflow. It is also one above the unit's upper bound, and watt.wav is still
    // expected.
    load({general("M54321", member("Minus-Mark", "minus.wav")), number(2000000000, INT_MAX, 2000000000, "2bn.wav"),
          number(100000000, 999999999, 100000000, "100m.wav"), number(1, 99999999, 99999999, "rest.wav"),
          unit("W", 0, INT_MAX, "watt.wav")});
    // 2147483648: 2bn (code 11), then 147483648 (code 10), then the rest (code 9): no digit speaks those.
    EXPECT_EQ(compose(value("", "W", 0, INT_MIN)), (Files{"minus.wav", "watt.wav"}));
    EXPECT_EQ(groupEntries(voice), (Groups{{11, "2bn.wav"}, {10, "100m.wav"}, {9, "rest.wav"}}));
    // The upper end of a unit's range belongs to the range.
    EXPECT_EQ(voice.findUnit(INT_MAX, "W", false), 0);
}

TEST_F(VoiceOutput, TenDecimalsSpeakTheFirstTwo)
{
    // Ten decimals mean a divisor of 10000000000, more than a 32-bit int holds. 1234567890 is then
    // 0.123456789, spoken as 0 and 12. The template has no M, so the negative value sounds the
    // same.
    load({general("1D21", member("Decimal-Mark", "point.wav")), number(0, 0, 0, "zero.wav"),
          number(12, 12, 12, "twelve.wav"), number(1, 9, 9, "digit.wav")});
    EXPECT_EQ(compose(value("", "", 10, 1234567890)), (Files{"zero.wav", "point.wav", "twelve.wav"}));
    EXPECT_EQ(compose(value("", "", 10, -1234567890)), (Files{"zero.wav", "point.wav", "twelve.wav"}));
    // 0.05 with ten decimals: the leading zero, then the word for 5.
    EXPECT_EQ(compose(value("", "", 10, 500000000)), (Files{"zero.wav", "point.wav", "zero.wav", "digit.wav"}));
    // The first two decimals are 00, which counts as no fraction: neither the mark nor a digit
    // follows.
    EXPECT_EQ(compose(value("", "", 10, 5)), (Files{"zero.wav"}));
}

TEST_F(VoiceOutput, Lookups)
{
    load({general("1"), number(1, 1, 0, "first.wav", "1", "R"), number(1, 1, 0, "later.wav", "1", "N"),
          number(2, 2, 0, "frac.wav", "1", "Z"), number(2, 2, 0, "whole.wav", "1", "Y"),
          number(3, 3, 0, "withF.wav", "1", "F"), number(3, 3, 0, "withoutF.wav", "1", "C"),
          number(4, 4, 0, "connects.wav", "1", "ABHTU"), unit("V", 0, 10, "v.wav"), unit("V", 11, 20, "v2.wav")});
    struct NumberCase {
        int value;
        bool notFirst;
        bool hasFraction;
        bool inFraction;
        const char* file;
    };
    // Entries with the same range are told apart by their option letter. R wants the first word
    // and N a later one; Z wants the fraction and Y the integer part; F wants a value with a
    // fraction and C one without. A, B, H, T and U restrict nothing.
    const NumberCase numberCases[] = {
        {1, false, false, false, "first.wav"}, {1, true, false, false, "later.wav"},
        {2, true, true, true, "frac.wav"},     {2, false, true, false, "whole.wav"},
        {3, false, true, false, "withF.wav"},  {3, false, false, false, "withoutF.wav"},
        {4, true, true, true, "connects.wav"},
    };
    for (const NumberCase& c : numberCases) {
        const int found = voice.findInNumbers(c.value, 2, c.notFirst, c.hasFraction, c.inFraction);
        // An ASSERT, because found is used as an index next.
        ASSERT_GE(found, 0) << c.file;
        EXPECT_STREQ(voice.numbers[found].file, c.file);
    }
    // Number 1 is in the table, but only with gender 2. The next lookup fails because no range
    // covers 5.
    EXPECT_EQ(voice.findInNumbers(1, 4, false, false, false), -1);
    EXPECT_EQ(voice.findInNumbers(5, 2, false, false, false), -1);
    // Index 1 is the entry from 11 to 20; the unit text is matched ignoring case.
    EXPECT_EQ(voice.findUnit(15, "v", false), 1);
    EXPECT_EQ(voice.findUnit(21, "V", false), -1);
    EXPECT_EQ(voice.findUnit(5, "A", false), -1);

    struct GroupCase {
        int n;
        int digits;
    };
    // getGroup counts decimal digits. 0 has one, and the negative values count as one digit too,
    // even INT_MIN.
    for (const GroupCase& c : {GroupCase{0, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}, {INT_MAX, 10}, {-1, 1}, {INT_MIN, 1}})
        EXPECT_EQ(Voice::getGroup(c.n), c.digits) << c.n;
}

TEST_F(VoiceOutput, AddGroupFileSpeaksTheFirstRunAndItsConnectors)
{
    load({general("")});
    Vector<Filestr> files;
    // The null item adds no file: the names compared at the end come from the addGroupFile calls
    // alone.
    voice.processVoiceOutput(nullptr, files);
    const char* const texts[] = {"a", "b", "c", "d", "e", "f"};
    const GroupOptions codes[] = {3, 3, 12, 15, 3, 2};
    for (int i = 0; i < 6; ++i)
        voice.groupList.append(VoiceGroupItem{codes[i], texts[i]});
    EXPECT_EQ(voice.findGroup(3), 0);
    EXPECT_EQ(voice.findGroup(2), 5);
    EXPECT_EQ(voice.findGroup(4), -1);
    // Takes "a" and "b", the first run of code 3, and the connectors "c" and "d" (codes 12 and 15)
    // behind it. "e" has code 3 as well but stands after the connectors, so it is left out. Code 4
    // has no entry and adds nothing.
    voice.addGroupFile(3, files);
    voice.addGroupFile(4, files);
    voice.addGroupFile(2, files);
    EXPECT_EQ(names(files), (Files{"a", "b", "c", "d", "f"}));
}

TEST_F(VoiceOutput, OptionLettersAddConnectors)
{
    // The value below is 21.5. Minus 20 leaves 1 for the second word; Y ties 1.wav to the integer
    // part and Z ties 5.wav to the fraction.
    load({general("21D1", member("Decimal-Mark", "point.wav") + member("H", "h.wav") + member("T", "t.wav") +
                              member("U", "u.wav")),
          number(20, 29, 20, "20.wav", "11", "HTU"), number(1, 1, 1, "1.wav", "11", "Y"),
          number(5, 5, 5, "5.wav", "11", "ZUH")});
    // In the integer part "U" follows the next word; in the fraction it follows at once, and "H" adds nothing.
    EXPECT_EQ(compose(value("", "", 1, 215)),
              (Files{"20.wav", "h.wav", "t.wav", "1.wav", "u.wav", "point.wav", "5.wav", "u.wav"}));
    // point.wav is not among the group entries, because the D of the template adds it straight to
    // the files.
    EXPECT_EQ(groupEntries(voice), (Groups{{3, "20.wav"}, {15, "h.wav"}, {14, "t.wav"}, {2, "1.wav"}, {16, "u.wav"},
                                           {10, "5.wav"}, {16, "u.wav"}}));
}
