/*
 * Tests the Locale table in memory, without language files. A new table lends out the built-in
 * texts; setString copies a replacement into a buffer of fixed size, whose fill level is the field
 * used, and points that one entry at the copy. The tests follow this through out-of-range numbers,
 * a full buffer and two tables side by side, and then check language codes and the lookup by code.
 */
#include "settings/Locale.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(LocaleTest, GetBorrowsTheBuiltInTexts)
{
    auto table = std::make_unique<Locale>();
    ASSERT_EQ(table->texts.count(), 720u);
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i) {
        String* text = table->get(i);
        ASSERT_NE(text, nullptr);
        // Equal addresses prove that the entry refers to the built-in text and holds no copy.
        EXPECT_EQ(text->c_str(), Messages[i]) << "message " << i << " is a copy";
        EXPECT_TRUE(text->length() == 0 || text->isBorrowed()) << "message " << i;
    }
    EXPECT_EQ(*table->get(334), "Unable to open model file");
}

TEST(LocaleTest, NumbersOutsideTheTableGiveMessageZero)
{
    auto table = std::make_unique<Locale>();
    for (int id : {-1, 720, 1000, -32768}) {
        // The same String object is returned, not merely an equal text, and a caller never gets
        // null for a bad number.
        EXPECT_EQ(table->get(id), table->get(0)) << id;
        EXPECT_STREQ(table->getDefault(id), "English") << id;
    }
}

TEST(LocaleTest, BorrowedTextsCannotBeChangedByCallers)
{
    auto table = std::make_unique<Locale>();
    String* yes = table->get(8);
    // A borrowed text refuses changes with 1, and clear() leaves it as it is, so a caller holding
    // the pointer cannot alter the table.
    EXPECT_EQ(yes->append("!"), 1);
    EXPECT_EQ(yes->assign("No"), 1);
    yes->clear();
    EXPECT_STREQ(table->get(8)->c_str(), "Yes");
}

TEST(LocaleTest, NoYesOptionsFollowTheTable)
{
    auto table = std::make_unique<Locale>();
    // The options are pointers to the table's own entries, "No" at 0 and "Yes" at 1. That is why
    // the texts set below show up in them without a further call.
    EXPECT_EQ(table->noYesOptions[0], table->get(9));
    EXPECT_EQ(table->noYesOptions[1], table->get(8));
    String ne("Ne");
    String ano("Ano");
    ASSERT_EQ(table->setString(9, &ne), 0);
    ASSERT_EQ(table->setString(8, &ano), 0);
    EXPECT_STREQ(table->noYesOptions[0]->c_str(), "Ne");
    EXPECT_STREQ(table->noYesOptions[1]->c_str(), "Ano");
}

TEST(LocaleTest, SetStringOverlaysOneEntryOnly)
{
    auto table = std::make_unique<Locale>();
    String text("Hallo");
    EXPECT_EQ(table->setString(4, &text), 0);
    EXPECT_STREQ(table->get(4)->c_str(), "Hallo");
    EXPECT_STREQ(table->getDefault(4), "Charging");
    // Five bytes of "Hallo" and the terminator.
    EXPECT_EQ(table->used, 6);
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i) {
        if (i != 4) {
            EXPECT_EQ(table->get(i)->c_str(), Messages[i]) << "message " << i;
        }
    }
    // The table keeps its own copy.
    text.assign("Changed");
    EXPECT_STREQ(table->get(4)->c_str(), "Hallo");
}

TEST(LocaleTest, SetStringOutsideTheTableChangesNothing)
{
    auto table = std::make_unique<Locale>();
    String text("Hallo");
    // A bad number is ignored with result 0. Unlike get(), setString does not fall back to message
    // 0, which would overwrite "English".
    EXPECT_EQ(table->setString(-1, &text), 0);
    EXPECT_EQ(table->setString(720, &text), 0);
    EXPECT_EQ(table->used, 0);
    EXPECT_STREQ(table->get(0)->c_str(), "English");
}

TEST(LocaleTest, LanguageBufferFillsExactly)
{
    auto table = std::make_unique<Locale>();
    // 99 bytes plus the terminator: 144 texts make exactly 14400 bytes.
    String text(std::string(99, 'x').c_str());
    for (int i = 0; i < 144; ++i)
        ASSERT_EQ(table->setString(i, &text), 0) << i;
    EXPECT_EQ(table->used, cLOCALE_BUFFER_SIZE);

    String one("y");
    String empty("");
    EXPECT_EQ(table->setString(144, &one), 1);
    // Even an empty text needs one byte for its terminator, so the full buffer refuses it as well
    // and the entry keeps the built-in text.
    EXPECT_EQ(table->setString(144, &empty), 1);
    EXPECT_EQ(table->used, cLOCALE_BUFFER_SIZE);
    EXPECT_EQ(table->get(144)->c_str(), Messages[144]);
    EXPECT_EQ(*table->get(143), text.c_str());
}

TEST(LocaleTest, TextThatWouldOverflowTheBufferIsRefusedWhole)
{
    auto table = std::make_unique<Locale>();
    String big(std::string(254, 'z').c_str());
    int stored = 0;
    // Each text takes 255 bytes. After 56 of them 14280 of the 14400 bytes are used; the 120 left
    // are too few, and the 57th is refused without storing a part of it.
    while (table->setString(stored, &big) == 0)
        ++stored;
    EXPECT_EQ(stored, cLOCALE_BUFFER_SIZE / 255);
    EXPECT_EQ(table->used, stored * 255);
    EXPECT_EQ(table->get(stored)->c_str(), Messages[stored]);
}

TEST(LocaleTest, TwoTablesKeepTheirOwnTexts)
{
    auto first = std::make_unique<Locale>();
    auto second = std::make_unique<Locale>();
    String ja("Ja");
    String oui("Oui");
    ASSERT_EQ(first->setString(8, &ja), 0);
    ASSERT_EQ(second->setString(8, &oui), 0);
    EXPECT_STREQ(first->get(8)->c_str(), "Ja");
    EXPECT_STREQ(second->get(8)->c_str(), "Oui");
}

TEST(LocaleTest, LanguageCodesInPaths)
{
    struct Case {
        const char* code;
        bool valid;
    };
    // Two or three ASCII letters in either case are valid. The accented entry is three bytes long
    // and still fails, because its first two are not ASCII letters.
    const Case cases[] = {
        {"en", true},   {"zh", true},    {"cz", true},   {"EN", true},    {"deu", true},
        {nullptr, false}, {"", false},   {"e", false},   {"engl", false}, {"..", false},
        {"../x", false}, {"/", false},   {"e1", false},  {"e n", false},  {"en/", false},
        {"\xC3\xA9s", false}, {"C:", false}, {"-e", false},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer.
        const std::string name = c.code ? c.code : "(null)";
        EXPECT_EQ(Locale::isValidCode(c.code), c.valid) << name;
        EXPECT_STREQ(Locale::pathCode(c.code), c.valid ? c.code : "en") << name;
    }
}

TEST(LocaleTest, LanguageLookupByCode)
{
    auto table = std::make_unique<Locale>();
    EXPECT_EQ(table->getIndexByCode("en"), -1);
    EXPECT_EQ(table->getCodeByIndex(0), nullptr);

    const LocaleCode en = {"en"};
    const LocaleCode de = {"de"};
    ASSERT_EQ(table->codes.append(en), 0);
    ASSERT_EQ(table->codes.append(de), 0);
    // Positions follow the order of appending, not the alphabet: "en" went in first and stays at
    // 0.
    EXPECT_EQ(table->getIndexByCode("de"), 1);
    EXPECT_EQ(table->getIndexByCode("en"), 0);
    EXPECT_EQ(table->getIndexByCode("EN"), -1);
    EXPECT_EQ(table->getIndexByCode(""), -1);
    EXPECT_EQ(table->getIndexByCode(nullptr), -1);
    EXPECT_STREQ(table->getCodeByIndex(1), "de");
    // One past the last code gives null, as any index does in an empty list.
    EXPECT_EQ(table->getCodeByIndex(2), nullptr);
    EXPECT_EQ(table->getCodeByIndex(-1), nullptr);
}

TEST(LocaleTest, GlobalTableStartsInEnglish)
{
    EXPECT_STREQ(locale.get(0)->c_str(), "English");
    EXPECT_EQ(locale.noYesOptions[0], locale.get(9));
}
