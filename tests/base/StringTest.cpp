/*
 * Checks String, a text buffer of at most 254 bytes plus terminator, by its bytes, lengths,
 * capacities and return codes. A String grows its own block, keeps the fixed size given to its
 * constructor, or borrows constant text that it must not write to. Number formatting appends, so a
 * test that wants the number alone starts from a fresh or cleared object. append(), assign() and
 * the formatters return 0 on success, while utfInsertAt() and utfRemoveAt() return 1 when they
 * changed the text. Later tests move from decoding single UTF-8 sequences to editing by character
 * and converting to single-byte text.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Copies by length() instead of stopping at the first zero byte, so a wrong length shows up in the
// comparison.
std::string text(const String& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.length()));
}

// One row of the int2string() table; the fields before expected follow the order of its arguments,
// and the rows are filled by position.
struct IntCase
{
    int value;
    unsigned char decimals;
    unsigned char width;
    char separator;
    bool zeroFill;
    std::string expected;
};

} // namespace

TEST(String, Int2StringPlacesDecimalsWidthAndFill)
{
    const std::string sixteenZeros(16, '0');
    // Decimals only place the separator: 5 with two decimals is 0.05. Zero fill applies to
    // non-negative values, so -42 in width 5 is padded with spaces, and a width of 3 does not cut
    // 12345. The row with 20 decimals and width 25 expects 23 characters without padding.
    const IntCase cases[] = {
        {123456, 0, 0, '.', false, "123456"},
        {-1234, 2, 8, '.', false, "  -12.34"},
        {1234, 20, 0, ',', false, "0," + sixteenZeros + "1234"},
        {1234, 10, 20, ',', true, "000000000,0000001234"},
        {1234, 10, 20, ',', false, "        0,0000001234"},
        {-1234, 10, 20, ',', true, "       -0,0000001234"},
        {-1234, 20, 25, ',', false, "-0," + sixteenZeros + "1234"},
        {0, 0, 0, '.', false, "0"},
        {0, 1, 0, '.', false, "0.0"},
        {5, 2, 0, '.', false, "0.05"},
        {42, 0, 5, '.', true, "00042"},
        {-42, 0, 5, '.', true, "  -42"},
        {12345, 0, 3, '.', false, "12345"},
    };
    for (const IntCase& c : cases) {
        String s;
        EXPECT_EQ(s.int2string(c.value, c.decimals, c.width, c.separator, c.zeroFill), 0) << c.expected;
        EXPECT_EQ(text(s), c.expected) << c.value << " d" << int(c.decimals) << " w" << int(c.width);
    }
}

TEST(String, Uint2StringAndHex2String)
{
    String s;
    // The value is above the largest 32-bit signed integer, so going through a signed type would
    // print a minus sign.
    s.uint2string(4000000000u, 3, 0, '.', false);
    EXPECT_EQ(text(s), "4000000.000");
    // Without this the next number would be appended to the previous one.
    s.clear();
    s.uint2string(7, 1, 6, ',', true);
    EXPECT_EQ(text(s), "0000,7");

    const struct
    {
        unsigned int value;
        unsigned char width;
        bool zeroFill;
        const char* expected;
    } hexCases[] = {
        {0x10000, 0, false, "10000"}, {0xFFFF, 0, false, "FFFF"},     {16, 4, true, "0010"},
        {0xFCDA16, 8, true, "00FCDA16"}, {0, 0, false, "0"},           {0xAB, 4, false, "  AB"},
        {0xFFFFFFFF, 0, false, "FFFFFFFF"},
    };
    for (const auto& c : hexCases) {
        String h;
        h.hex2string(c.value, c.width, c.zeroFill);
        EXPECT_EQ(text(h), c.expected);
    }
}

TEST(String, NumberFormattingAppendsAndStopsWhenFillDoesNotFit)
{
    String s("T=");
    EXPECT_EQ(s.int2string(-5, 1, 0, '.', false), 0);
    EXPECT_EQ(text(s), "T=-0.5");

    String fixed(6);
    // Capacity 6 leaves room for five characters, but width 8 needs seven zeros before the digit.
    // The zeros that fit stay in the buffer even though the call returns 1.
    EXPECT_EQ(fixed.int2string(7, 0, 8, '.', true), 1);
    EXPECT_EQ(text(fixed), "00000");
}

TEST(String, AppendfTruncatesAndSignsSmallNegatives)
{
    const struct
    {
        float value;
        unsigned char decimals;
        unsigned char width;
        bool zeroFill;
        const char* expected;
    } cases[] = {
        {2.999f, 2, 0, false, "2.99"},  {-0.004f, 2, 0, false, "0.00"}, {-0.5f, 2, 0, false, "-0.50"},
        {-12.75f, 1, 0, false, "-12.7"}, {3.5f, 0, 0, false, "3"},      {1.25f, 2, 7, true, "0001.25"},
        {1.25f, 2, 7, false, "   1.25"}, {0.05f, 3, 0, false, "0.050"},
    };
    for (const auto& c : cases) {
        String s;
        // The separator comes before the width here, the reverse of int2string(). Both are
        // character types, so swapped arguments would still compile.
        EXPECT_EQ(s.appendf(c.value, c.decimals, '.', c.width, c.zeroFill), 0);
        EXPECT_EQ(text(s), c.expected) << c.value;
    }
}

TEST(String, AppendfRefusesValuesBeyondAnInteger)
{
    // 2147483648 is 2^31, the first float above the range of a 32-bit int. Refused values must
    // leave the existing text as it was.
    for (float value : {std::nanf(""), 1e20f, -3e9f, 2147483648.0f, std::numeric_limits<float>::infinity()}) {
        String s("x");
        EXPECT_EQ(s.appendf(value, 2), 1) << value;
        EXPECT_EQ(text(s), "x") << value;
    }
    String s;
    // Floats of this size are 128 apart, so this is the neighbour of -2^31 on the side of zero,
    // and it must still be accepted.
    EXPECT_EQ(s.appendf(-2147483520.0f, 0), 0);
    EXPECT_EQ(text(s), "-2147483520");
}

TEST(String, ByteAppendsStopAt254Bytes)
{
    String s;
    EXPECT_EQ(s.capacity(), 8);
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(s.append('x'), 0) << i;
    EXPECT_EQ(s.length(), 254);
    // 254 characters and the terminator fill the largest capacity, so the next byte is refused.
    EXPECT_EQ(s.capacity(), 255);
    EXPECT_EQ(s.append('y'), 1);
    EXPECT_EQ(s.length(), 254);
    EXPECT_EQ(text(s), std::string(254, 'x'));
}

TEST(String, ByteAppendGrowsByEight)
{
    String s;
    for (int i = 0; i < 7; ++i)
        s.append('a');
    EXPECT_EQ(s.capacity(), 8);
    s.append('a');
    // The step is added to the length before the append, 7 + 8, and not to the old capacity of 8.
    EXPECT_EQ(s.capacity(), 15);
}

TEST(String, TextAppendIsAllOrNothingAndSizedExactly)
{
    String s("abc");
    EXPECT_EQ(s.capacity(), 4);
    EXPECT_EQ(s.append("defg"), 0);
    EXPECT_EQ(s.capacity(), 8);
    EXPECT_EQ(text(s), "abcdefg");
    // A null source counts as an empty text for append(); for assign() it empties the string.
    EXPECT_EQ(s.append(static_cast<const char*>(nullptr)), 0);

    String full(std::string(250, 'a').c_str());
    EXPECT_EQ(full.append("1234"), 0);
    EXPECT_EQ(full.length(), 254);
    String over(std::string(250, 'a').c_str());
    // 250 + 5 is one byte over the limit, and none of the five may be written.
    EXPECT_EQ(over.append("12345"), 1);
    EXPECT_EQ(text(over), std::string(250, 'a'));

    String self("ab");
    // The source is the buffer being enlarged, so it must stay readable until its bytes are
    // copied.
    EXPECT_EQ(self.append(self), 0);
    EXPECT_EQ(text(self), "abab");
}

TEST(String, AssignNeedsRoomFor254ByteTexts)
{
    const std::string t254(254, 'z');
    String fresh;
    // A C string of 254 bytes is refused unless the block already has room for it; the overload
    // taking a String, tested below, accepts that length.
    EXPECT_EQ(fresh.assign(t254.c_str()), 1);
    EXPECT_EQ(text(fresh), "");

    String roomy;
    for (int i = 0; i < 254; ++i)
        roomy.append('.');
    // clear() keeps the grown block, which is what gives the next assign() its room.
    roomy.clear();
    EXPECT_EQ(roomy.assign(t254.c_str()), 0);
    EXPECT_EQ(text(roomy), t254);

    String grows("ab");
    EXPECT_EQ(grows.assign("a longer text"), 0);
    EXPECT_EQ(grows.capacity(), 14);
    EXPECT_EQ(grows.assign(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(text(grows), "");

    String fromString;
    EXPECT_EQ(fromString.assign(String(t254.c_str())), 0);
    EXPECT_EQ(fromString.length(), 254);
}

TEST(String, FixedBufferNeverGrows)
{
    String s(10);
    // Ten bytes hold nine characters and the terminator.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(s.append('0' + i), 0);
    EXPECT_EQ(s.append('9'), 1);
    EXPECT_EQ(s.append("x"), 1);
    EXPECT_EQ(s.assign("0123456789"), 1);
    EXPECT_EQ(text(s), "012345678");
    EXPECT_EQ(s.capacity(), 10);
    EXPECT_EQ(String(400).capacity(), 255);
}

TEST(String, LongCStringIsCutTo254Bytes)
{
    // The constructor cuts an overlong text, where append() would refuse it whole.
    String s(std::string(300, 'q').c_str());
    EXPECT_EQ(s.length(), 254);
    EXPECT_EQ(s.capacity(), 255);
    String copy(s);
    EXPECT_EQ(copy, s);
    EXPECT_EQ(copy.capacity(), 255);
}

TEST(String, CopiesAreDeepAndAssignmentKeepsFixedBuffers)
{
    String a("one");
    String b(a);
    b.append("two");
    EXPECT_EQ(text(a), "one");
    String c;
    c = b;
    b.clear();
    EXPECT_EQ(text(c), "onetwo");

    String small(4);
    // Three characters fit, so the assignment leaves small empty instead of storing a cut text.
    small = String("toolong");
    EXPECT_EQ(text(small), "");
    small = String("abc");
    EXPECT_EQ(text(small), "abc");
}

TEST(String, BorrowedTextIsReadOnly)
{
    static const char constant[] = "Built-in";
    String s("owned");
    s.replaceConstString(constant, true);
    EXPECT_EQ(s.c_str(), constant);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_TRUE(s.isFixed());
    EXPECT_EQ(s.append('x'), 1);
    EXPECT_EQ(s.append("x"), 1);
    EXPECT_EQ(s.assign("x"), 1);
    // These edits must skip borrowed text, because writing to the constant array is undefined
    // behaviour.
    s.clear();
    s.deleteChar(0);
    s.stripUtfChars();
    s.strip(2);
    // Here 0 means that nothing was changed, unlike the 0 of append(), which means success.
    EXPECT_EQ(s.utfRemoveAt(0, 1), 0);
    EXPECT_EQ(s.utfInsertAt("x", 0), 0);
    EXPECT_STREQ(constant, "Built-in");
    EXPECT_EQ(text(s), "Built-in");
    // A copy owns its bytes, so it can be changed although the source cannot.
    String copy(s);
    EXPECT_EQ(copy.append("!"), 0);
    EXPECT_EQ(text(copy), "Built-in!");
}

TEST(String, MovedFromStringStartsAgain)
{
    String a("moved");
    String b(std::move(a));
    EXPECT_EQ(text(b), "moved");
    EXPECT_EQ(a.append("again"), 0);
    EXPECT_EQ(text(a), "again");
}

TEST(String, DeleteCharAndFind)
{
    String s("hello");
    s.deleteChar(1);
    // Both -1 and 4, the length by now, lie outside the text and are ignored.
    s.deleteChar(-1);
    s.deleteChar(4);
    EXPECT_EQ(text(s), "hllo");
    EXPECT_EQ(s.find('l'), 1);
    EXPECT_EQ(s.find('z'), -1);
    EXPECT_EQ(s.find('\0'), -1);
    EXPECT_EQ(String().find('a'), -1);
}

TEST(String, Utf8DecodeRejectsMalformedSequences)
{
    const struct
    {
        const char* bytes;
        // Each lead byte gives the high bits and each continuation byte six more: E2 82 AC is
        // 0x2000 + 0x80 + 0x2C = 0x20AC. Surrogates such as 0xD800 are accepted.
        int code;
    } good[] = {{"A", 0x41}, {"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600},
                {"\xED\xA0\x80", 0xD800}, {"\xF4\x8F\xBF\xBF", 0x10FFFF}};
    for (const auto& g : good) {
        int code = -1;
        const char* next = String::utf8_decode(g.bytes, &code);
        ASSERT_NE(next, nullptr) << g.code;
        EXPECT_EQ(code, g.code);
        EXPECT_EQ(*next, '\0');
    }
    // An overlong form spends more bytes than its value needs: E0 9F BF would give 0x7FF, which
    // fits in two.
    const char* bad[] = {
        "",                 // end of text
        "\x80",             // continuation first
        "\xC0\xAF",         // overlong '/'
        "\xE0\x9F\xBF",     // overlong three-byte
        "\xF0\x8F\xBF\xBF", // overlong four-byte
        "\xC3",             // missing continuation
        "\xE2\x82",         // truncated
        "\xC3\x41",         // not a continuation
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
    };
    for (const char* b : bad) {
        int code = 1234;
        EXPECT_EQ(String::utf8_decode(b, &code), nullptr) << static_cast<int>(static_cast<unsigned char>(b[0]));
        // A failed decode must not touch the output variable.
        EXPECT_EQ(code, 1234);
    }
}

TEST(String, UtfGetCharWalksAndStopsAtInvalidBytes)
{
    String s("a\xC3\xA9\x80z");
    EXPECT_EQ(s.utfGetChar(), 'a');
    EXPECT_EQ(s.utfGetChar(), 0xE9);
    EXPECT_EQ(s.utfGetChar(), -1);
    // The cursor stays on the invalid byte, after one byte for a and two for the accented letter.
    EXPECT_EQ(s.cursor(), 3);
    // Three is the number of bytes that do not continue a sequence: a, C3 and z.
    EXPECT_EQ(s.utfSize(), 3);
}

TEST(String, UtfEditing)
{
    // The literal is split because d is a hex digit and would otherwise join the \xA9 escape.
    String cut("ab\xC3\xA9" "d");
    // With true the target counts characters, so a longer text is cut to three characters, here
    // four bytes.
    cut.paddingTo(3, true);
    EXPECT_EQ(text(cut), "ab\xC3\xA9");

    String pad("abc");
    pad.paddingTo(9, false, ' ');
    EXPECT_EQ(text(pad), "abc      ");
    // A target of zero leaves the text as it is instead of emptying it.
    pad.paddingTo(0, true);
    EXPECT_EQ(pad.length(), 9);
    String wide("\xC3\xA9");
    wide.paddingTo(3, true, '.');
    EXPECT_EQ(text(wide), "\xC3\xA9..");

    String ins("abc");
    EXPECT_EQ(ins.utfInsertAt("\xC3\xA9", 2), 1);
    EXPECT_EQ(text(ins), "ab\xC3\xA9" "c");
    EXPECT_EQ(ins.utfInsertAt("<", 0), 1);
    // Positions past the end and negative ones both append.
    EXPECT_EQ(ins.utfInsertAt(">", 99), 1);
    EXPECT_EQ(ins.utfInsertAt("!", -1), 1);
    EXPECT_EQ(text(ins), "<ab\xC3\xA9" "c>!");
    String tight(4);
    tight.assign("abc");
    EXPECT_EQ(tight.utfInsertAt("x", 1), 0);
    EXPECT_EQ(text(tight), "abc");

    String rem("a\xC3\xA9" "b");
    EXPECT_EQ(rem.utfRemoveAt(1, 1), 1);
    EXPECT_EQ(text(rem), "ab");
    String tail("a\xC3\xA9" "bcd");
    EXPECT_EQ(tail.utfRemoveAt(1, 10), 1);
    EXPECT_EQ(text(tail), "a");
    EXPECT_EQ(String().utfRemoveAt(0, 1), 0);

    String src("x\xC3\xA9yz");
    String part("old");
    // The output is replaced, not appended to, and a start past the end empties it.
    src.utfSubstringAt(&part, 1, 2);
    EXPECT_EQ(text(part), "\xC3\xA9y");
    src.utfSubstringAt(&part, 2, 9);
    EXPECT_EQ(text(part), "yz");
    src.utfSubstringAt(&part, 9, 1);
    EXPECT_EQ(text(part), "");
}

TEST(String, StripDropsNonAsciiThenCuts)
{
    String s("M\xC3\xBCller-Z");
    // Dropping comes first: Mller-Z is then cut to five. Cutting the raw bytes first would leave
    // only Mll.
    s.strip(5);
    EXPECT_EQ(text(s), "Mller");
    String keep("\xC3\xA9t\xC3\xA9");
    // A negative length turns the whole call off, including the removal of non-ASCII bytes.
    keep.stripLength(-1);
    EXPECT_EQ(text(keep), "\xC3\xA9t\xC3\xA9");
    keep.stripLength(10);
    EXPECT_EQ(text(keep), "t");
}

TEST(String, ToAsciiTransliterates)
{
    String src("\xC5\xBDlu\xC5\xA5 5\xC2\xB0");
    String out("> ");
    String::toAscii(src, &out);
    // Output is added after the existing text, and the degree sign becomes the single byte B0, so
    // the result is not pure ASCII.
    EXPECT_EQ(text(out), "> Zlut 5\xB0");

    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\nb", "a|b"},
        {"1\xE2\x82\xAC", "1?"},
        {"ok\x80rest", "ok"},
        {"\xC3\x90\xC3\xB7\xC3\x98\xC3\x9E\xC3\x9F", "??o S"},
        {"\xC2\xAB\xC2\xBB\xC2\xB1", "\x7F~+"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz"},
    };
    for (const auto& c : cases) {
        String in(c.in);
        String result;
        String::toAscii(in, &result);
        EXPECT_EQ(text(result), c.out) << c.in;
    }
}

TEST(String, TransliterationTableIsCompleteAndSearchable)
{
    // Bisection finds every row only while the table is sorted; 115 rows map to something.
    int mapped = 0;
    // A row that maps to a question mark would look like a missing one, and adding or removing a
    // mapped row in this range changes the expected count.
    for (int code = 0x80; code <= 0x17F; ++code)
        if (String::asciiOf(code) != '?')
            ++mapped;
    EXPECT_EQ(mapped, 115);
    EXPECT_EQ(String::asciiOf(0x00AB), '\x7F');
    EXPECT_EQ(String::asciiOf(0x017E), 'z');
    EXPECT_EQ(String::asciiOf(0x00D0), '?');
    EXPECT_EQ(String::asciiOf(0x00F7), '?');
    EXPECT_EQ(String::asciiOf(0x0108), '?');
}

TEST(String, ToAsciiIntoBufferStopsAtSize)
{
    String name("\xC3\x89tage long");
    char buf[5];
    // The size excludes the terminator, so a limit of 4 needs a buffer of five bytes.
    String::toAscii(name, buf, 4);
    EXPECT_STREQ(buf, "Etag");
    String shortName("V");
    String::toAscii(shortName, buf, 4);
    EXPECT_STREQ(buf, "V");
}
