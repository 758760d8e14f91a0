/*
 * Checks that each built-in language file loads completely and that its texts fit the code that
 * formats them. A test writes one language into a temporary data folder, loads it through Locale
 * and compares each message with the JSON it came from. formatMarks reduces a text to its printf
 * conversions and line breaks, so a translation can be held against the English message without
 * comparing words.
 */
#include "app/DataFolder.h"
#include "settings/Locale.h"

#include "tests/support/BuiltInLanguageFile.h"
#include "tests/support/TempDataDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The printf conversions and line breaks of a text, in order.
std::vector<std::string> formatMarks(const char* text)
{
    std::vector<std::string> marks;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            marks.emplace_back("\n");
        } else if (*p == '%') {
            const char* q = p + 1;
            while (*q && std::strchr("-+ #0123456789.*hlz", *q))
                ++q;
            // strchr also matches the terminating zero, so *q is tested first. A lone percent sign
            // at the end, as in "50 %", therefore adds no mark.
            if (*q && std::strchr("diouxXeEfgGcsp%", *q)) {
                marks.emplace_back(p, static_cast<size_t>(q - p + 1));
                // Skips past the conversion, or the second sign of "%%" would be read as the start
                // of another one.
                p = q;
            }
        }
    }
    return marks;
}

class BuiltInLanguagesTest : public ::testing::TestWithParam<const char*>
{
protected:
    TempDataDir data;
    std::unique_ptr<Locale> table = std::make_unique<Locale>();
};

} // namespace

TEST(FormatMarks, FindsConversionsAndLineBreaks)
{
    EXPECT_EQ(formatMarks("%d of %-5.2fV\n100%% %s"),
              (std::vector<std::string>{"%d", "%-5.2f", "\n", "%%", "%s"}));
    EXPECT_TRUE(formatMarks("50 %").empty());
}

TEST_P(BuiltInLanguagesTest, LoadsEveryTextWithTheEnglishFormatMarks)
{
    const std::string code = GetParam();
    const std::string content = builtInLanguageFile(code);
    ASSERT_FALSE(content.empty()) << code;
    data.write("Lang/" + code + "/lang.jsn", content);
    data.write("Voice/" + code + "/numbers.jsn", "[{\"Type\": 0, \"Groups\": \"1\"}]");

    ASSERT_EQ(table->setLocaleFromFile(code.c_str()), 0) << "the whole file must fit the buffer";
    EXPECT_LE(table->used, cLOCALE_BUFFER_SIZE);

    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(content)).array();
    ASSERT_EQ(entries.size(), cLOCALE_MESSAGE_COUNT);
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        // Ids in the file count from 1 and messages from 0, so id 1 is message 0.
        const int n = entry.value("id").toInt() - 1;
        ASSERT_TRUE(n >= 0 && n < cLOCALE_MESSAGE_COUNT);
        const std::string text = entry.value("text").toString().toStdString();
        // A text over the reader's limit would be skipped and stay English.
        EXPECT_EQ(table->get(n)->c_str(), text) << code << " message " << n;
        // Conversions must match in kind and order, because printf reads its arguments by them.
        EXPECT_EQ(formatMarks(text.c_str()), formatMarks(Messages[n])) << code << " message " << n;
    }

    Vector<String*>& names = table->getLanguages();
    ASSERT_EQ(names.count(), 1u);
    EXPECT_STREQ(names[0]->c_str(), table->get(0)->c_str()) << "listed under its own name, not the folder's";
}

// The language code becomes the test's name suffix, so codes must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllCodes, BuiltInLanguagesTest, ::testing::ValuesIn(DataFolder::cLANGUAGE_CODES),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
