/*
 * These tests check the built-in font tables, the glyph lookup on top of them, text widths, and
 * the btea block cipher. The first test walks the tables entry by entry and establishes the layout
 * that later ones use directly: code and offset pairs in ascending order, with ASCII codes equal
 * to their entry numbers. Lookups are then judged mostly by comparing data pointers, since a code
 * point that is not found returns the very glyph of the question mark.
 */
#include "base/Btea.h"
#include "graphics/Font.h"
#include "graphics/FontTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The index is flat: entry i has its code point at i * 2 and its offset into data at i * 2 + 1.
struct Table {
    const unsigned* index;
    const unsigned char* data;
    int height;
    int spaceWidth;
};

// The order must follow the face numbers, because the loops cast their counter to Font_Enum.
const Table kTables[FONT_FACE_COUNT] = {
    {font_14x18_std_index, font_14x18_std, 18, 4},   {font_14x18_bold_index, font_14x18_bold, 18, 4},
    {font_19x22_bold_index, font_19x22_bold, 22, 5}, {font_10x12_bold_index, font_10x12_bold, 12, 3},
    {font_30x40_bold_index, font_30x40_bold, 40, 8},
};

std::vector<unsigned> expectedCodePoints()
{
    std::vector<unsigned> cps;
    // Both ends of a range are included. The ranges ascend, as bisection needs, and the first puts
    // codes 0 to 127 at entries 0 to 127, which is why index['A' * 2 + 1] finds the offset of A
    // without a search.
    const unsigned ranges[][2] = {
        {0, 127},         {0xA0, 0xFF},     {0x104, 0x107},   {0x10C, 0x111},   {0x118, 0x11B},
        {0x139, 0x139},   {0x13D, 0x13E},   {0x141, 0x144},   {0x147, 0x148},   {0x150, 0x151},
        {0x154, 0x155},   {0x158, 0x15B},   {0x15E, 0x165},   {0x16E, 0x171},   {0x179, 0x17E},
        {0x394, 0x394},   {0x3A9, 0x3A9},   {0x3BC, 0x3BC},   {0x3C0, 0x3C0},   {0x2009, 0x2009},
        {0x2011, 0x2011}, {0x2013, 0x2014}, {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2022},
        {0x2026, 0x2026}, {0x202F, 0x2030}, {0x2032, 0x2033}, {0x2039, 0x203A}, {0x20AC, 0x20AC},
        {0x2122, 0x2122}, {0x2190, 0x2193}, {0x2212, 0x2212}, {0x221E, 0x221E}, {0x2248, 0x2248},
        {0x2260, 0x2260}, {0x2264, 0x2265}, {0x26AA, 0x26AB},
    };
    for (const auto& r : ranges)
        for (unsigned c = r[0]; c <= r[1]; ++c)
            cps.push_back(c);
    return cps;
}

}

TEST(FontTables, CoverTheSameCodePointsInOrder)
{
    const std::vector<unsigned> cps = expectedCodePoints();
    // This has to stop the test on failure, since the loop below reads cps up to FONT_GLYPH_COUNT.
    ASSERT_EQ(cps.size(), static_cast<size_t>(FONT_GLYPH_COUNT));
    for (int face = 0; face < FONT_FACE_COUNT; ++face) {
        const Table& t = kTables[face];
        unsigned end = 0;
        for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
            EXPECT_EQ(t.index[i * 2], cps[i]) << "face " << face << " entry " << i;
            // Glyphs follow one another: width byte, then width x height coverage bytes.
            EXPECT_EQ(t.index[i * 2 + 1], end) << "face " << face << " entry " << i;
            // The next glyph must start right here, without gap or overlap. A glyph at offset 0
            // that is 7 wide and 18 high would put the next at 0 + 1 + 7 * 18 = 127.
            end = t.index[i * 2 + 1] + 1 + t.data[t.index[i * 2 + 1]] * t.height;
        }
        EXPECT_EQ(t.data[t.index[' ' * 2 + 1]], t.spaceWidth) << face;
        // A W wider than an i shows that widths are proportional and not one fixed cell.
        EXPECT_GT(t.data[t.index['W' * 2 + 1]], t.data[t.index['i' * 2 + 1]]) << face;
        EXPECT_EQ(Font::getFontHeight(static_cast<Font_Enum>(face)), t.height);
    }
    // A number beyond the last face falls back to the normal face's height, and flag bits such as
    // FONT_GRAYED do not disturb the choice of face.
    EXPECT_EQ(Font::getFontHeight(static_cast<Font_Enum>(5)), 18);
    EXPECT_EQ(Font::getFontHeight(FONT_MAXI | FONT_GRAYED), 40);
}

TEST(Font, AsciiGlyphComesStraightFromItsEntry)
{
    Font font;
    const Image a = font.getUtfChar('A');
    const unsigned offset = font_14x18_std_index['A' * 2 + 1];
    // The image points straight into the table, one past the width byte, so no pixels are copied.
    EXPECT_EQ(a.data, font_14x18_std + offset + 1);
    EXPECT_EQ(a.width, font_14x18_std[offset]);
    EXPECT_EQ(a.height, 18);
    EXPECT_EQ(a.bpp, 8);

    font.setFont(FONT_BIG | FONT_REVERSED);
    EXPECT_EQ(font.getFont(), FONT_BIG | FONT_REVERSED);
    EXPECT_EQ(font.getUtfChar(0x0160).height, 22);  // Š by bisection
    // The height alone would also match the fallback glyph of this face, so the pointer must
    // differ too.
    EXPECT_NE(font.getUtfChar(0x0160).data, font.getUtfChar('?').data);
    font.setFont(static_cast<Font_Enum>(7));  // counts as the normal face
    EXPECT_EQ(font.getUtfChar('A').data, a.data);
}

TEST(Font, MissingAndOutOfPlaneCodePointsDrawQuestionMark)
{
    Font font(FONT_BOLD);
    const Image question = font.getUtfChar('?');
    // U+10041 and U+100B0 share their low 16 bits with "A" and the degree sign.
    for (unsigned code : {0x4E2Du, 0x10041u, 0x100B0u, 0x1F600u, 0xFFFFFFFFu})
        EXPECT_EQ(font.getUtfChar(code).data, question.data) << std::hex << code;
    const int q = Font::getFontWidth(FONT_BOLD, '?');
    // The same fallback is reached by way of UTF-8 decoding, with a three-byte and a four-byte
    // sequence.
    EXPECT_EQ(Font::getFontWidth(FONT_BOLD, "\xE4\xB8\xAD", -1), q);          // U+4E2D
    EXPECT_EQ(Font::getFontWidth(FONT_BOLD, "\xF0\x90\x81\x81", -1), q);      // U+10041
    EXPECT_EQ(Font::getFontWidth(FONT_BOLD, 0x10041), q);
    // Guards the comparisons above against a width function that returns 0 for everything.
    EXPECT_NE(Font::getFontWidth(FONT_BOLD, 'A'), 0);
}

TEST(Font, EveryFaceDrawsTheCommonTypographicAndUnitSigns)
{
    // Adds up the coverage bytes, so a glyph that is present but blank gives 0.
    auto ink = [](const Image& glyph) {
        long sum = 0;
        for (int i = 0; i < glyph.width * glyph.height; ++i)
            sum += glyph.data[i];
        return sum;
    };
    // micro, ohm, copyright, registered, trade mark, dashes, ellipsis, quotes, euro, arrows, plus-minus,
    // times, degree, and the Greek mu and Omega often typed for the unit signs.
    const unsigned signs[] = {0xB5, 0x3A9, 0xA9, 0xAE, 0x2122, 0x2013, 0x2014, 0x2026, 0x2018,
                              0x2019, 0x201C, 0x201D, 0x20AC, 0x2192, 0x2190, 0x2191, 0x2193, 0xB1, 0xD7,
                              0xB0, 0x3BC, 0x2264, 0x2265};
    for (int face = 0; face < FONT_FACE_COUNT; ++face) {
        const Font font(static_cast<Font_Enum>(face));
        const Image question = font.getUtfChar('?');
        for (unsigned code : signs) {
            const Image glyph = font.getUtfChar(code);
            // Both checks are needed: the pointer rules out a missing sign, the ink rules out an
            // entry that exists but draws nothing.
            EXPECT_NE(glyph.data, question.data) << "face " << face << " U+" << std::hex << code;
            EXPECT_GT(ink(glyph), 0) << "face " << face << " U+" << std::hex << code;
        }
        // A no-break space is a space; a soft hyphen takes no room.
        const Image nbsp = font.getUtfChar(0xA0);
        EXPECT_EQ(nbsp.width, font.getUtfChar(' ').width) << face;
        EXPECT_EQ(ink(nbsp), 0) << face;
        EXPECT_EQ(font.getUtfChar(0xAD).width, 0) << face;
    }
    // C2 A0 is the UTF-8 form of U+00A0, so text with a no-break space must measure the same as
    // text with a plain one.
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "7.4\xC2\xA0V", -1), Font::getFontWidth(FONT_NORMAL, "7.4 V", -1));
}

TEST(Font, TextWidth)
{
    const int a = Font::getFontWidth(FONT_NORMAL, 'A');
    const int b = Font::getFontWidth(FONT_NORMAL, 'b');
    const int e = Font::getFontWidth(FONT_NORMAL, 0xE9);
    // The last argument counts characters and not bytes: é takes two bytes but one count. Zero
    // measures nothing, -1 measures the whole string, and a count beyond the end stops at the
    // terminator.
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "Abé", 0), 0);
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "Abé", 2), a + b);
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "Abé", -1), a + b + e);
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "Abé", 50), a + b + e);
    // The literal is split because \x80b would be read as one longer hex escape.
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, "A\x80" "b", -1), a);  // stops at an invalid byte
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, " ", -1), 4);
    EXPECT_EQ(Font::getFontWidth(FONT_MAXI, " ", -1), 8);
    EXPECT_EQ(Font::getFontWidth(FONT_NORMAL, nullptr, -1), 0);
}

TEST(Font, Bisection)
{
    // The offsets are dummies. The result is an entry number and not an array position: 41 stands
    // at index[6] but is entry 3.
    const unsigned index[] = {3, 0, 9, 0, 40, 0, 41, 0, 0xFFFF, 0};
    EXPECT_EQ(Font::findUtfChar(3, index, 5), 0);
    EXPECT_EQ(Font::findUtfChar(41, index, 5), 3);
    EXPECT_EQ(Font::findUtfChar(0xFFFF, index, 5), 4);
    // 10 falls in the gap between 9 and 40, and 2 lies below the first entry. An empty table also
    // gives -1.
    EXPECT_EQ(Font::findUtfChar(10, index, 5), -1);
    EXPECT_EQ(Font::findUtfChar(2, index, 5), -1);
    EXPECT_EQ(Font::findUtfChar(3, index, 0), -1);
}

TEST(Btea, ShortBlocksAreLeftAloneAndRoundTrips)
{
    const unsigned key[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
    // The count is in words and its sign picks the direction, positive to encipher and negative to
    // decipher. Fewer than two words must come back unchanged.
    for (int n : {-1, 0, 1}) {
        unsigned v[2] = {0xDEADBEEF, 0x12345678};
        btea(v, n, key);
        EXPECT_EQ(v[0], 0xDEADBEEFu);
        EXPECT_EQ(v[1], 0x12345678u);
    }
    for (int n : {2, 4, 7}) {
        std::vector<unsigned> v(n), original(n);
        for (int i = 0; i < n; ++i)
            v[i] = original[i] = 0x9E3779B9u * (i + 1);
        btea(v.data(), n, key);
        // Without this check a cipher that did nothing would pass the round trip.
        EXPECT_NE(v, original);
        btea(v.data(), -n, key);
        EXPECT_EQ(v, original);
    }
    // The published vector: zero key, two zero words.
    const unsigned zeroKey[4] = {0, 0, 0, 0};
    unsigned zero[2] = {0, 0};
    btea(zero, 2, zeroKey);
    // A fixed answer is needed as well, because a round trip also succeeds with a wrong cipher
    // that merely undoes itself.
    EXPECT_EQ(zero[0], 0x053704ABu);
    EXPECT_EQ(zero[1], 0x575D8C80u);
}
