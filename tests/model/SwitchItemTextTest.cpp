/*
 * Checks the text form of a SwitchItem, eight numbers separated by commas, in both directions. In
 * order they are id, reversed, proportional, a mark of the slot, centred, value, source and the
 * special mark, where -1 means yes. The slot mark comes from the constructor's first argument, and
 * fromText does not change it. fromText leaves the item reset when the field count is wrong, and
 * toText writes the normalised fields, so many checks compare the text after a load.
 */
#include "model/SwitchItem.h"
#include "settings/Control.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const SwitchItem& item)
{
    char buffer[SwitchItem::cTEXT_SIZE];
    item.toText(buffer, sizeof buffer);
    return buffer;
}

TEST(SwitchItemText, UnassignedItemsOfEachSlotKind)
{
    EXPECT_EQ(text(SwitchItem(true, false)), "0,0,0,1,1,4000,-1,0");
    EXPECT_EQ(text(SwitchItem(false, false)), "0,0,0,0,1,4000,-1,0");
    EXPECT_EQ(text(SwitchItem(false, true)), "0,0,0,0,1,4000,-1,0");
}

TEST(SwitchItemText, ReadsTheExampleOfTheFileFormat)
{
    SwitchItem item(true, false);
    ASSERT_TRUE(item.fromText("3,1,0,1,1,-2000,-1,0"));
    EXPECT_EQ(item.id, 3);
    EXPECT_TRUE(item.isReversed());
    EXPECT_FALSE(item.isProportional());
    EXPECT_TRUE(item.isCentered());
    EXPECT_FALSE(item.isSpecial());
    EXPECT_EQ(item.value, -2000);
    EXPECT_EQ(item.source, -1);
    EXPECT_EQ(item.controlIndex, 2) << "control id 3 sits at index 2";
    EXPECT_TRUE(item.isAssigned());
}

TEST(SwitchItemText, RoundTripKeepsEveryStoredField)
{
    const char* texts[] = {
        "3,1,0,1,1,-2000,-1,0", "9,0,1,1,0,0,-1,0",    "26,0,0,1,0,4000,-1,-1", "0,0,0,1,1,4000,-1,0",
        "5,0,0,1,0,0,64,-1",    "31,1,0,1,1,0,77,-1", "0,0,0,1,0,0,127,-1",     "0,0,0,1,1,0,46,-1",
    };
    for (const char* t : texts) {
        SwitchItem item(true, false);
        ASSERT_TRUE(item.fromText(t)) << t;
        EXPECT_EQ(text(item), t);
        SwitchItem again(true, false);
        ASSERT_TRUE(again.fromText(text(item).c_str()));
        // controlIndex is not in the text; it is worked out from the id, so it is compared on its
        // own.
        EXPECT_EQ(again.id, item.id);
        EXPECT_EQ(again.controlIndex, item.controlIndex);
        EXPECT_EQ(again.flags, item.flags);
        EXPECT_EQ(again.value, item.value);
        EXPECT_EQ(again.source, item.source);
    }
}

TEST(SwitchItemText, WrongFieldCountLeavesTheItemReset)
{
    const char* bad[] = {"3,1,0,1,1,-2000,-1", "3,1,0,1,1,-2000,-1,0,0", "", "1,2,3", ",,,,,,,,"};
    for (const char* t : bad) {
        SwitchItem item(true, false);
        // Fills the item first, so that the default text afterwards proves the failed read cleared
        // the old fields.
        item.fromText("9,1,1,1,0,100,-1,0");
        EXPECT_FALSE(item.fromText(t)) << t;
        EXPECT_EQ(text(item), "0,0,0,1,1,4000,-1,0") << t;
    }
    SwitchItem item(true, false);
    EXPECT_FALSE(item.fromText(nullptr));
}

TEST(SwitchItemText, FieldsAreReadAsTheFormatSays)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // In the last case 65539 - 65536 gives the id 3 and 70000 - 65536 gives the value 4464. Each
    // expected text is what toText writes after the load.
    const Case cases[] = {
        // Bytes other than digits, '-' and ',' are skipped.
        {" 3 , 1 ,0,1,1, -2000 ,-1,0", "3,1,0,1,1,-2000,-1,0"},
        // Negative sources mean a hardware control; sources above 127 are 127.
        {"3,0,0,1,1,0,-7,0", "3,0,0,1,1,0,-1,0"},
        {"0,0,0,1,1,0,300,-1", "0,0,0,1,1,0,127,-1"},
        // Only -1 in the last field is special; any other number is not.
        {"3,0,0,1,1,100,-1,1", "3,0,0,1,1,100,-1,0"},
        // The fourth field is the slot's, never the file's.
        {"3,0,0,0,1,100,-1,0", "3,0,0,1,1,100,-1,0"},
        // A non-control item without the special mark becomes special with value 0.
        {"0,0,0,1,1,2500,64,0", "0,0,0,1,1,0,64,-1"},
        // A '-' after the first digit is skipped.
        {"3-,0,0,1,1,1-00,-1,0", "3,0,0,1,1,100,-1,0"},
        // Numbers are taken in 16 bits.
        {"65539,0,0,1,1,70000,-1,0", "3,0,0,1,1,4464,-1,0"},
    };
    for (const Case& c : cases) {
        SwitchItem item(true, false);
        ASSERT_TRUE(item.fromText(c.in)) << c.in;
        EXPECT_EQ(text(item), c.out) << c.in;
    }
}

TEST(SwitchItemText, ProportionalOnlyWhereTheSlotAllowsIt)
{
    SwitchItem allowed(true, false);
    ASSERT_TRUE(allowed.fromText("1,0,1,0,1,0,-1,0"));
    EXPECT_TRUE(allowed.isProportional());
    SwitchItem plain(false, false);
    // The text claims both proportional and the slot mark, yet a slot built without them drops the
    // two.
    ASSERT_TRUE(plain.fromText("1,0,1,1,1,0,-1,0"));
    EXPECT_FALSE(plain.isProportional());
    EXPECT_EQ(text(plain), "1,0,0,0,1,0,-1,0");
}

TEST(SwitchItemText, UnknownControlIdHasNoIndex)
{
    SwitchItem item(false, false);
    // An id that no control has still loads with success; the index of -1 and the null pointer
    // show it.
    ASSERT_TRUE(item.fromText("40,0,0,0,0,4000,-1,0"));
    EXPECT_EQ(item.controlIndex, -1);
    EXPECT_EQ(item.getAssignedControl(), nullptr);
    // The same item is read again, so the index has to be looked up anew instead of staying at -1.
    ASSERT_TRUE(item.fromText("9,0,0,0,0,4000,-1,0"));
    EXPECT_EQ(item.controlIndex, 8);
    ASSERT_NE(item.getAssignedControl(), nullptr);
    EXPECT_EQ(item.getAssignedControl()->id, 9);
}

TEST(SwitchItemText, LongDigitRunsDoNotOverflow)
{
    SwitchItem item(false, false);
    // What id the long run gives is left open here; only the success of the read is checked.
    const std::string longRun = std::string(200, '9') + ",0,0,0,0,0,-1,0";
    EXPECT_TRUE(item.fromText(longRun.c_str()));
    EXPECT_TRUE(item.fromText(("0,0,0,0,0,0," + std::string(100, '9') + ",-1").c_str()));
    EXPECT_EQ(item.source, 127);
}

TEST(SwitchItemText, ShortBufferStaysTerminated)
{
    SwitchItem item(true, false);
    char buffer[8];
    // Seven characters and the terminator fill the eight bytes, and the return value counts the
    // characters written, not the length of the full text.
    EXPECT_EQ(item.toText(buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "0,0,0,1");
}

} // namespace
