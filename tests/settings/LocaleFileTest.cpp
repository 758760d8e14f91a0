/*
 * Writes language files into a temporary data folder, loads them into a Locale and checks the
 * texts, the result code and the language list that come of it. The fixture's writeLanguage builds
 * the JSON, after which the tests switch the table by code, read single texts or list the folders.
 * Ids in the files count from 1 while get() counts from 0, so id 9 is message 8. Some paths are
 * relative, so the data folder has to be the working directory while a test runs.
 */
#include "settings/Locale.h"

#include "base/Json.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The text goes in unescaped, so a quote or a backslash in it would break the JSON.
// BrokenFileKeepsWhatWasReadBeforeTheError cuts the result at a byte count and depends on this
// exact layout.
std::string entry(int id, const std::string& text)
{
    return "  {\n    \"id\": " + std::to_string(id) + ",\n    \"text\": \"" + text + "\"\n  }";
}

std::string languageFile(const std::vector<std::pair<int, std::string>>& entries)
{
    std::string out = "[\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += entry(entries[i].first, entries[i].second);
        // JSON allows no comma after the last object, so that one gets a bare line end.
        out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    return out + "]\n";
}

class LocaleFileTest : public ::testing::Test
{
protected:
    TempDataDir data;
    std::unique_ptr<Locale> table = std::make_unique<Locale>();

    void writeLanguage(const std::string& folder, const std::vector<std::pair<int, std::string>>& entries)
    {
        data.write("Lang/" + folder + "/lang.jsn", languageFile(entries));
        // The vocabulary's result becomes the result of the switch.
        data.write("Voice/" + folder + "/numbers.jsn", "[{\"Type\": 0, \"Groups\": \"1\"}]");
    }

    std::vector<std::string> listed()
    {
        std::vector<std::string> out;
        // Names and codes are parallel lists: position i in both means the same language, hence
        // the count check before they are paired.
        Vector<String*>& names = table->getLanguages();
        EXPECT_EQ(names.count(), table->codes.count());
        for (unsigned int i = 0; i < names.count(); ++i)
            out.push_back(std::string(table->getCodeByIndex(i)) + "=" + names[i]->c_str());
        return out;
    }
};

} // namespace

TEST_F(LocaleFileTest, OneObjectChangesOneMessage)
{
    writeLanguage("de", {{5, "Laden"}});
    EXPECT_EQ(table->setLocaleFromFile("de"), 0);
    EXPECT_STREQ(table->get(4)->c_str(), "Laden");
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i) {
        if (i != 4) {
            // Compares addresses, not characters: an entry the file does not set must still point
            // at the built-in text.
            EXPECT_EQ(table->get(i)->c_str(), Messages[i]) << "message " << i;
        }
    }
}

TEST_F(LocaleFileTest, EntriesOutsideTheLimitsAreSkippedOneByOne)
{
    const std::string fifty(50, 'a');
    const std::string fiftyOne(51, 'b');
    // 25 two-byte characters count as 25.
    std::string accented;
    for (int i = 0; i < 25; ++i)
        accented += "\xC3\xA9";
    // Ids 0, -3 and 721 lie outside 1 to 720, and the text of id 2 is one character too long. Good
    // entries stand among them, such as id 3 for message 2 and id 720 for message 719, so a reader
    // that stopped at the first bad object would fail.
    writeLanguage("de", {{0, "Zero"}, {-3, "Negative"}, {2, fiftyOne}, {3, fifty}, {721, "Past"},
                         {720, "Last"}, {9, "Nein"}, {4, accented}});
    // Offset 2 is just behind the opening bracket and its line end, so an object without an id and
    // one without a text come first. Message 5 must then keep its built-in "Voltage".
    data.write("Lang/de/lang.jsn", data.read("Lang/de/lang.jsn").insert(2, "  {\"text\": \"NoId\"},\n  {\"id\": 6},\n"));
    EXPECT_EQ(table->setLocaleFromFile("de"), 0);
    EXPECT_STREQ(table->get(0)->c_str(), "English");
    EXPECT_STREQ(table->get(1)->c_str(), "A2");
    EXPECT_EQ(*table->get(2), fifty.c_str());
    EXPECT_EQ(*table->get(3), accented.c_str());
    EXPECT_STREQ(table->get(5)->c_str(), "Voltage");
    EXPECT_STREQ(table->get(719)->c_str(), "Last");
    EXPECT_STREQ(table->get(8)->c_str(), "Nein");
    EXPECT_STREQ(table->noYesOptions[1]->c_str(), "Nein");
}

TEST_F(LocaleFileTest, MissingFileLeavesEnglish)
{
    writeLanguage("de", {{9, "Ja"}});
    ASSERT_EQ(table->setLocaleFromFile("de"), 0);
    // A load that fails still drops the language loaded before: message 8 goes from "Ja" back to
    // "Yes" and no byte of the buffer stays in use.
    EXPECT_EQ(table->setLocaleFromFile("fr"), 5);
    EXPECT_STREQ(table->get(8)->c_str(), "Yes");
    EXPECT_EQ(table->used, 0);
}

TEST_F(LocaleFileTest, BrokenFileKeepsWhatWasReadBeforeTheError)
{
    // The first 80 bytes end right before the closing brace of the second object. Id 9 is complete
    // and is kept; id 10 has its text but never closes, so message 9 stays "No".
    data.write("Lang/de/lang.jsn", languageFile({{9, "Ja"}, {10, "Nein"}}).substr(0, 80) + "\n{ oops }\n");
    EXPECT_EQ(table->setLocaleFromFile("de"), 5);
    EXPECT_STREQ(table->get(8)->c_str(), "Ja");
    EXPECT_STREQ(table->get(9)->c_str(), "No");
}

TEST_F(LocaleFileTest, SecondLanguageLeavesNothingOfTheFirst)
{
    writeLanguage("de", {{1, "Deutsch"}, {9, "Ja"}, {10, "Nein"}});
    // The literal is split because a hex escape takes every hex digit that follows, and the "a" of
    // "ais" would become part of it.
    writeLanguage("fr", {{1, "Fran\xC3\xA7" "ais"}, {10, "Non"}});
    ASSERT_EQ(table->setLocaleFromFile("de"), 0);
    ASSERT_EQ(table->setLocale("fr", false), 0);
    EXPECT_STREQ(table->get(0)->c_str(), "Fran\xC3\xA7" "ais");
    // The French file has no id 9, so this shows the built-in text coming back instead of the
    // German "Ja".
    EXPECT_STREQ(table->get(8)->c_str(), "Yes");
    EXPECT_STREQ(table->get(9)->c_str(), "Non");
}

TEST_F(LocaleFileTest, FullBufferEndsTheReadingWithFive)
{
    // 49 bytes and the terminator: 288 texts fill 14400 bytes exactly.
    std::vector<std::pair<int, std::string>> entries;
    for (int id = 1; id <= 290; ++id)
        entries.push_back({id, std::string(49, static_cast<char>('a' + id % 26))});
    writeLanguage("de", entries);
    EXPECT_EQ(table->setLocaleFromFile("de"), 5);
    EXPECT_EQ(table->used, cLOCALE_BUFFER_SIZE);
    // Neighbouring ids repeat different letters, so a text stored one place off would be noticed.
    // Position 287 holds id 288, the last one that fits.
    EXPECT_EQ(*table->get(287), entries[287].second.c_str());
    EXPECT_EQ(table->get(288)->c_str(), Messages[288]);
    EXPECT_EQ(table->get(289)->c_str(), Messages[289]);
}

TEST_F(LocaleFileTest, CodesThatAreNotTwoOrThreeLettersLoadEnglish)
{
    writeLanguage("en", {{1, "English file"}});
    writeLanguage("de", {{1, "Deutsch"}});
    // "../secret" put between "Lang/" and "/lang.jsn" leads to this file. It exists so that a code
    // used unchecked would show "Outside" rather than just fail to open.
    data.write("secret/lang.jsn", languageFile({{1, "Outside"}}));
    for (const char* code : {"de/../../secret", "../secret", "", "d", "deut", "d1", "/de"}) {
        EXPECT_EQ(table->setLocaleFromFile(code), 0) << code;
        EXPECT_STREQ(table->get(0)->c_str(), "English file") << code;
    }
    EXPECT_EQ(table->setLocaleFromFile(nullptr), 0);
    EXPECT_STREQ(table->get(0)->c_str(), "English file");
    EXPECT_EQ(table->setLocaleFromFile("de"), 0);
    EXPECT_STREQ(table->get(0)->c_str(), "Deutsch");
}

TEST_F(LocaleFileTest, FilterWithoutContextFillsTheGlobalTable)
{
    writeLanguage("de", {{9, "Ja"}});
    Json json;
    // With a null context the callback writes to the global locale, not to the fixture's table.
    EXPECT_EQ(json.Parse(ReadChunk, parseJsonCallback, "./Lang/de/lang.jsn", nullptr), 0);
    EXPECT_STREQ(locale.get(8)->c_str(), "Ja");
    // There is no folder "xx", so this load fails and puts the global table back to English for
    // whatever uses it next.
    EXPECT_EQ(locale.setLocaleFromFile("xx"), 5);
    EXPECT_STREQ(locale.get(8)->c_str(), "Yes");
}

TEST_F(LocaleFileTest, LanguagesAreListedSortedIgnoringCase)
{
    // The name is id 1 wherever it stands in the file, here behind another entry.
    writeLanguage("en", {{5, "Charging"}, {1, "English"}});
    writeLanguage("De", {{1, "Deutsch"}});
    writeLanguage("cz", {{1, "\xC4\x8C" "esky"}});
    writeLanguage("fr", {{2, "A2"}});                       // no name: the folder's
    writeLanguage("it", {{1, std::string(16, 'i')}});       // name too long
    writeLanguage("es", {{1, std::string(15, 'e')}});
    data.write("Lang/pt/readme.txt", "no language file");
    writeLanguage(".hidden", {{1, "Hidden"}});
    writeLanguage("english", {{1, "Long code"}});
    writeLanguage("e1", {{1, "Digit"}});
    data.write("Lang/zh", "a file, not a folder");

    // A folder with a valid code is listed even without a usable name: 15 characters are kept,
    // while 16, no id 1 or no language file give the code itself. Hidden folders, codes with
    // digits or more than three letters, and plain files are left out.
    const std::vector<std::string> expected = {
        "cz=\xC4\x8C" "esky", "De=Deutsch", "en=English", "es=" + std::string(15, 'e'),
        "fr=fr", "it=it", "pt=pt",
    };
    EXPECT_EQ(listed(), expected);
    // A second listing starts afresh.
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(table->getIndexByCode("De"), 1);
    // Sorting ignores case, but the lookup does not: the folder is "De", so "de" finds nothing.
    EXPECT_EQ(table->getIndexByCode("de"), -1);
    EXPECT_EQ(table->getIndexByCode("en"), 2);
    EXPECT_EQ(table->getIndexByCode("EN"), -1);
}

TEST_F(LocaleFileTest, AtMostTenLanguages)
{
    const char* const folders[] = {"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii", "jj", "kk"};
    for (const char* folder : folders)
        writeLanguage(folder, {{1, std::string("Name ") + folder}});
    const std::vector<std::string> names = listed();
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "aa=Name aa");
    EXPECT_EQ(names.back(), "jj=Name jj");
    // The eleventh folder in sorted order is the one dropped, from the codes as well as from the
    // names.
    EXPECT_EQ(table->getIndexByCode("kk"), -1);
}

TEST_F(LocaleFileTest, EntriesThatCannotBeQueriedDoNotEndTheListing)
{
    writeLanguage("de", {{1, "Deutsch"}});
    writeLanguage("fr", {{1, "Francais"}});
    writeLanguage("it", {{1, "Italiano"}});
    // Links to a target that does not exist cannot be queried. One sorts before the real folders
    // and one after them, so neither end of the list may be cut short.
    ASSERT_EQ(symlink("nowhere", "Lang/aa"), 0);
    ASSERT_EQ(symlink("nowhere", "Lang/zz"), 0);
    const std::vector<std::string> expected = {"de=Deutsch", "fr=Francais", "it=Italiano"};
    EXPECT_EQ(listed(), expected);
}

TEST_F(LocaleFileTest, NoLanguageFolderGivesAnEmptyList)
{
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(table->getIndexByCode("en"), -1);
}

// A few texts of another language are read beside the table in use, skipped as the table skips
// them; what the file lacks or cannot give keeps what the caller put there.
TEST_F(LocaleFileTest, ReadTextsTakesOnlyTheAskedTextsAndLeavesTheTableAlone)
{
    writeLanguage("de", {{9, "Ja"}, {23, "Standard"}, {350, std::string(51, 'x')}, {720, "Letzte"}});
    ASSERT_EQ(table->setLocaleFromFile("de"), 0);
    // These are message numbers, one below the ids in the file: 8 asks for id 9. Of the others,
    // 349 has a text that is too long, 10 is not in the file, and 720 and -1 are outside the
    // table.
    const short ids[] = {8, 22, 349, 10, 719, 720, -1};
    String texts[7];
    for (String& text : texts)
        text.assign("kept");
    EXPECT_EQ(Locale::readTexts("fr", ids, 7, texts), 5) << "no such file";
    for (const String& text : texts)
        EXPECT_STREQ(text.c_str(), "kept");

    writeLanguage("fr", {{9, "Oui"}, {23, "D\xc3\xa9" "faut"}, {350, std::string(51, 'x')}, {720, "Dernier"}});
    EXPECT_EQ(Locale::readTexts("fr", ids, 7, texts), 0);
    const char* expected[] = {"Oui", "D\xc3\xa9" "faut", "kept", "kept", "Dernier", "kept", "kept"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(texts[i].c_str(), expected[i]) << "message " << ids[i];
    EXPECT_STREQ(table->get(8)->c_str(), "Ja") << "the table in use stays";
    EXPECT_STREQ(table->get(22)->c_str(), "Standard");

    // The broken object stands between two good ones, so the text of id 9 is delivered although
    // the call returns 5.
    data.write("Lang/fr/lang.jsn", "[{\"id\": 9, \"text\": \"Non\"}, { oops }, {\"id\": 23, \"text\": \"Base\"}]");
    EXPECT_EQ(Locale::readTexts("fr", ids, 7, texts), 5);
    EXPECT_STREQ(texts[0].c_str(), "Non") << "what was read before the error";
}
