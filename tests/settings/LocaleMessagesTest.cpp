/*
 * Checks the built-in English message table as plain data: its size, its encoding and the texts at
 * fixed numbers. The number is the only key to a message, so an entry inserted or removed in the
 * middle shifts all later ones, and the spot checks, the curve names, the result texts and the
 * alarm sound files would show it. No Locale is involved.
 */
#include "settings/LocaleMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* text)
{
    // Plain char may be signed, and bytes from 0x80 up would then be negative and fail the range
    // tests below.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more;
        unsigned long cp;
        unsigned long min;
        // The lead byte tells how many continuation bytes follow, and min is the smallest code
        // point that needs that length. C2 B0 gives (2 << 6) | 0x30 = 0xB0, which is at least
        // 0x80; C0 80 gives 0 and is refused as overlong.
        if ((c & 0xE0) == 0xC0) {
            more = 1; cp = c & 0x1F; min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2; cp = c & 0x0F; min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3; cp = c & 0x07; min = 0x10000;
        } else {
            // Reached by a continuation byte without a lead byte and by bytes from 0xF8 up.
            return false;
        }
        for (int i = 0; i < more; ++i) {
            // The terminating zero is no continuation byte either, so a sequence cut off at the
            // end of the text fails here before the pointer runs past it.
            if ((*p & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

// An expected text and its message number, counted from 0.
struct MessageCase {
    int number;
    const char* text;
};

// Leading and trailing spaces belong to the texts and are compared too. Unused-looking numbers
// such as 440 hold an empty string, not a null pointer.
const MessageCase cSpotChecks[] = {
    {0, "English"},
    {8, "Yes"},
    {9, "No"},
    {10, "Ok"},
    {24, "Esc"},
    {32, "\xC2\xB0" "C"},
    {95, "V-Tail   2H  "},
    {144, " Dual-Rate"},
    {160, "\xC2\xB1 symmetric"},
    {227, "Product "},
    {264, "T: "},
    {313, "Check Pre-Flight position of controls"},
    {348, "\xC2\xAB  Up Directory"},
    {349, "Autorot."},
    {389, " - Source +"},
    {402, "Morse Code Alarms...          >>"},
    {405, "Altitude.wav"},
    {425, "Low_U.wav"},
    {430, "LowUCell.wav"},
    {436, "\xC2\xBB Pair primary module"},
    {440, ""},
    {463, "Advanced                        >>"},
    {587, ""},
    {601, ""},
    {602, "Trim.Ctrl."},
    {609, ""},
    {718, "Telemetry Loss"},
    {719, ""},
};

// Curve types, in the order of the curve-type select box.
const MessageCase cCurveTypes[] = {
    {153, "Curve type"},
    {154, "Standard"},
    {155, "x>0"},
    {156, "x<0"},
    {157, "|x|"},
    {158, "+ positive"},
    {159, "- negative"},
    {160, "\xC2\xB1 symmetric"},
    {161, "3-point"},
    {162, "5-point"},
    {163, "7-point"},
    {164, "9-point"},
};

// Text of result code n is message 313 + n.
const char* const cResultTexts[] = {
    nullptr,
    "Low on memory",
    "Device failure",
    "Timeout has been reached",
    "Index out of range",
    "Error opening file",
    "File corrupted",
    "Method unsupported",
    "Audio: Invalid RIFF ID",
    "Audio: Invalid Wave format",
    "Audio: Invalid Format chunk",
    "Audio: Unsupported Format tag",
    "Audio: Unsupported number of channel",
    "Audio: Unsupported sample rate",
    "Audio: Unsupported bits per sample",
    "Audio: Invalid datachunk ID",
    "Audio: Unsupported extra format bytes",
    "Audio: Invalid FACTCHUNK ID",
    "Unable to save configuration",
    "Unable to open configuration",
    "Unable to save model file",
    "Unable to open model file",
    "Memory locked",
};

} // namespace

TEST(LocaleMessagesTest, TableHas720NonNullEntries)
{
    EXPECT_EQ(cLOCALE_MESSAGE_COUNT, 720);
    // The constant and the array are checked separately, since loops trust the constant and would
    // read past an array that is shorter.
    EXPECT_EQ(sizeof(Messages) / sizeof(Messages[0]), 720u);
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i)
        EXPECT_NE(Messages[i], nullptr) << "message " << i;
}

TEST(LocaleMessagesTest, EveryEntryIsValidUtf8AndFitsAString)
{
    for (int i = 0; i < cLOCALE_MESSAGE_COUNT; ++i) {
        // An assertion that ends the test, because both checks below would read through a null
        // pointer.
        ASSERT_NE(Messages[i], nullptr);
        EXPECT_TRUE(isValidUtf8(Messages[i])) << "message " << i;
        // The limit counts bytes, not characters, so a two-byte sign uses two of the 254.
        EXPECT_LE(std::strlen(Messages[i]), 254u) << "message " << i;
    }
}

TEST(LocaleMessagesTest, SpotChecks)
{
    for (const MessageCase& c : cSpotChecks)
        EXPECT_STREQ(Messages[c.number], c.text) << "message " << c.number;
}

TEST(LocaleMessagesTest, CurveTypeNames)
{
    for (const MessageCase& c : cCurveTypes)
        EXPECT_STREQ(Messages[c.number], c.text) << "message " << c.number;
}

TEST(LocaleMessagesTest, ResultCodeTexts)
{
    EXPECT_EQ(cRESULT_MESSAGE_BASE, 313);
    // Starts at 1 because entry 0 of the expected texts is null: message 313 itself is an
    // unrelated text, not that of code 0.
    for (int code = 1; code <= 22; ++code)
        EXPECT_STREQ(Messages[cRESULT_MESSAGE_BASE + code], cResultTexts[code]) << "result code " << code;
    EXPECT_STREQ(Messages[314], "Low on memory");
    EXPECT_STREQ(Messages[334], "Unable to open model file");
    EXPECT_STREQ(Messages[335], "Memory locked");
}

TEST(LocaleMessagesTest, MorseAlarmSoundFiles)
{
    // 405 ... 430 are the letters A ... Z; each is a sound file name.
    for (int i = 405; i <= 430; ++i) {
        std::string text = Messages[i];
        // With fewer than four characters, size() - 4 would wrap round to a huge offset and substr
        // would throw.
        ASSERT_GE(text.size(), 4u) << "message " << i;
        EXPECT_EQ(text.substr(text.size() - 4), ".wav") << "message " << i;
        EXPECT_LE(text.size(), 14u) << "message " << i;
    }
    // The letter follows from the distance to 405: E is 4 further on and M is 12.
    EXPECT_STREQ(Messages[409], "E.wav");
    EXPECT_STREQ(Messages[417], "M.wav");
}
