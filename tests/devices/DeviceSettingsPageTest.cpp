/*
 * Loads pages of the device description and exercises what works on them afterwards: visibility,
 * expressions, parameter values, read-only state, timed refresh and look-ups. Each test loads a
 * page first, then sets parameter values as if the device had sent them, and asks the settings
 * object about its items. Parameters link the parts: expressions and hiding rules read their
 * values, and the refresh marks them for reading. A parameter that has not been read counts as 0
 * in expressions.
 */
#include "tests/devices/DeviceFixtures.h"

#include <cmath>
#include <limits>

namespace {

// Adds helpers for a loaded page and for hand-made items on top of the common fixture.
class DevicePageTest : public DeviceDescTest
{
protected:
    // A failed assertion here leaves only this helper. It marks the test as failed, but the caller
    // goes on with its next statement.
    void load(int page)
    {
        ASSERT_EQ(settings->loadAllSettings(&k4, static_cast<unsigned char>(page), nullptr, true), 0);
    }
    // The lowest bit of the timestamp flips each second, which is the rhythm expected of items
    // whose condition cannot be evaluated.
    bool oddSecond() const { return (Config::getTimestamp() & 1u) != 0; }
    GuiParam label(const char* showIf)
    {
        GuiParam item;
        item.itemType = GuiParam::ITEM_LABEL;
        item.showIf.assign(showIf);
        return item;
    }
};

// A condition that fails to evaluate neither hides nor shows the item for good but makes it blink.
// A valid condition that yields 0 hides it steadily.
TEST_F(DevicePageTest, FailingShowIfBlinksWithTheSeconds)
{
    load(2);
    GuiParam* missing = itemWithText("Missing");
    GuiParam noArguments = label("max()");
    GuiParam described = label("p(7)");
    // Two passes one second apart cover an odd and an even second, whichever comes first.
    for (int second = 0; second < 2; ++second) {
        EXPECT_EQ(settings->isGuiItemVisible(missing), oddSecond());
        EXPECT_EQ(settings->isGuiItemVisible(&noArguments), oddSecond());
        // Described but not read yet: value 0, hidden in every second.
        EXPECT_FALSE(settings->isGuiItemVisible(&described));
        clock.advance(1000);
    }
}

// The condition is evaluated anew on each call, so a changed parameter shows or hides the item
// without loading the page again.
TEST_F(DevicePageTest, ShowIfFollowsParameterValuesAndVersion)
{
    load(2);
    GuiParam* sport = itemWithText("Sport only");
    // Parameter 12 is unread here and counts as 0, the same outcome as the explicit 0 in the last
    // row below.
    EXPECT_FALSE(settings->isGuiItemVisible(sport));
    const struct
    {
        int value;
        bool visible;
    } cases[] = {{2, true}, {3, true}, {4, false}, {0, false}};
    for (const auto& c : cases) {
        setParam(12, c.value);
        EXPECT_EQ(settings->isGuiItemVisible(sport), c.visible) << c.value;
    }
    EXPECT_TRUE(settings->isGuiItemVisible(itemWithText("New firmware")));
    // The version comes from the device passed to the load, so a page change with an older device
    // is enough to hide the item.
    Device older = makeDevice("K4 QV", cHW_K4, 1, 1, 1);
    ASSERT_EQ(settings->loadAllSettings(&older, 2, nullptr, false), 0);
    EXPECT_FALSE(settings->isGuiItemVisible(itemWithText("New firmware")));
}

// Any failure makes the whole expression 0. The rows with "+ 5" rely on this: a failed operand
// taken as 0 would give 5, so 0 proves that the expression was abandoned.
TEST_F(DevicePageTest, ExpressionIdentifiers)
{
    load(1);
    setParam(1, 7);
    // Parameter 3 is two bytes wide and signed, so 0xFFFE reads as -2.
    setParam(3, 0xFFFE);
    // 65537 is 65536 + 1, and cutting it to 16 bits would wrongly give the 7 of parameter 1.
    // Function names are case-sensitive, ver() ignores its arguments, and in() needs at least one
    // candidate after the value it looks for.
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"p(1)", 7},
        {"p(3)", -2},
        {"p(4) + 1", 1},
        {"p(65537)", 0},
        {"p(-1) + 5", 0},
        {"p(99) + 5", 0},
        {"p(1, 2) + 5", 0},
        {"p() + 5", 0},
        {"ver()", 258},
        {"ver(1, 2, 3)", 258},
        {"min(3, p(1), 9)", 3},
        {"min(30, p(1), 9)", 7},
        {"max(3, p(1), 9)", 9},
        {"max() + 5", 0},
        {"in(p(1), 2, 7)", 1},
        {"in(p(1), 2, 3)", 0},
        {"in(7) + 5", 0},
        {"P(1) + 5", 0},
        {"q(1) + 5", 0},
    };
    for (const auto& c : cases) {
        String text(c.text);
        EXPECT_EQ(settings->parseExpr(text), c.value) << c.text;
    }
}

// Integers use only the bytes of their size and extend the sign: 0x1FF in one byte is 0xFF, so -1.
// Floats are cut towards zero, clamped to the int range, and NaN becomes 0.
TEST_F(DevicePageTest, ParameterValuesBySizeAndKind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        uint8_t size;
        bool isFloat;
        uint32_t raw;
        float number;
        int value;
    } cases[] = {
        {1, false, 0x1FF, 0, -1},      {1, false, 0x7F, 0, 127},         {2, false, 0x18000, 0, -32768},
        {3, false, 0xFFFFFFFF, 0, -1}, {4, false, 0x80000000, 0, INT32_MIN}, {4, true, 0, 2.9f, 2},
        {4, true, 0, -2.9f, -2},       {4, true, 0, nan, 0},             {4, true, 0, 1e20f, INT32_MAX},
        {4, true, 0, -1e20f, INT32_MIN},
    };
    for (const auto& c : cases) {
        DeviceParam param;
        param.size = c.size;
        param.flags = DeviceParam::FLAG_VALID | (c.isFloat ? DeviceParam::FLAG_FLOAT : 0);
        param.value = c.raw;
        if (c.isFloat)
            param.setFloat(c.number);
        EXPECT_EQ(param.getValue(), c.value) << int(c.size) << " " << c.raw << " " << c.number;
        // Without the valid flag the stored value no longer counts, whatever its size or kind. The
        // cast is needed because ~ promotes its operand to int.
        param.flags &= static_cast<uint8_t>(~DeviceParam::FLAG_VALID);
        EXPECT_EQ(param.getValue(), 0);
    }
}

// "Group 2 note" shows only while parameter 1 is 5, and "Period" needs parameter 12 to be 1 as
// well. "Gain" is touched by neither.
TEST_F(DevicePageTest, HidingRules)
{
    const struct
    {
        int p1;  // -1: not read
        int p12; // -1: not read
        bool period;
        bool note;
    } cases[] = {
        {-1, -1, false, false}, {1, 1, false, false}, {5, -1, false, true}, {5, 0, false, true}, {5, 1, true, true},
    };
    for (const auto& c : cases) {
        // Reloading forgets the values of the previous row. Otherwise parameter 12 would keep its
        // 1 from the second row when the third expects it unread.
        load(3);
        GuiParam* period = itemWithText("Period");
        GuiParam* note = itemWithText("Group 2 note");
        GuiParam* gain = itemWithText("Gain");
        if (c.p1 >= 0)
            setParam(1, c.p1);
        if (c.p12 >= 0)
            setParam(12, c.p12);
        EXPECT_EQ(settings->isGuiItemVisible(period), c.period) << c.p1 << " " << c.p12;
        EXPECT_EQ(settings->isGuiItemVisible(note), c.note) << c.p1 << " " << c.p12;
        EXPECT_TRUE(settings->isGuiItemVisible(gain));
    }
}

// A parameter the description lacks is not taken as 0, so KIND_VALUES with 0 does not match. It
// does satisfy "not 0", so adding the KIND_VALUES_NOT entry hides the item.
TEST_F(DevicePageTest, RulesOnMissingParameters)
{
    load(3);
    // With 5 and 1 the page's own rules hide nothing checked in HidingRules, so a hidden "Gain"
    // must come from the rule added here.
    setParam(1, 5);
    setParam(12, 1);
    GuiParam* gain = itemWithText("Gain");
    HiddenRule* rule = new HiddenRule();
    rule->paramId = 99;
    rule->entries.append({HiddenRule::KIND_VALUES, 0});
    rule->entries.append({HiddenRule::KIND_PARAMS, 5});
    // The list refers to this same object: the entry appended through the pointer further down
    // takes effect, and the test does not delete the rule itself.
    settings->rules.append(rule);
    EXPECT_TRUE(settings->isGuiItemVisible(gain));
    rule->entries.append({HiddenRule::KIND_VALUES_NOT, 0});
    EXPECT_FALSE(settings->isGuiItemVisible(gain));
    GuiParam hidden;
    hidden.itemType = GuiParam::ITEM_HIDDEN;
    EXPECT_FALSE(settings->isGuiItemVisible(&hidden));
}

// An item's own flag makes it read-only, as does a parameter that is unknown or not writable. The
// kind matters too: on parameter 4 an int item is read-only but a list is not, and labels,
// bitmaps, charts and hidden items are read-only in every row.
TEST_F(DevicePageTest, ReadOnlyItems)
{
    load(2);
    const struct
    {
        int32_t type;
        uint16_t id;
        uint8_t flag;
        bool readOnly;
    } cases[] = {
        {GuiParam::ITEM_INT, 4, 0, true},      {GuiParam::ITEM_LIST, 4, 0, false},
        {GuiParam::ITEM_INT, 15, 0, false},    {GuiParam::ITEM_INT, 15, 1, true},
        {GuiParam::ITEM_INT, 99, 0, true},     {GuiParam::ITEM_TEXT, 3, 0, false},
        {GuiParam::ITEM_TIME, 13, 0, false},   {GuiParam::ITEM_BUTTON, 4, 0, true},
        {GuiParam::ITEM_CHANNEL, 2, 0, false}, {GuiParam::ITEM_DATE, 99, 0, true},
        {GuiParam::ITEM_OPEN_ROW, 0, 0, false}, {GuiParam::ITEM_LINK, 0, 0, false},
        {GuiParam::ITEM_COMMAND, 9, 0, false}, {GuiParam::ITEM_INPUT, 2, 0, false},
        {GuiParam::ITEM_INPUT, 1, 0, true},    {GuiParam::ITEM_INPUT, 9, 0, true},
        {GuiParam::ITEM_LABEL, 0, 0, true},    {GuiParam::ITEM_BITMAP, 0, 0, true},
        {GuiParam::ITEM_CHART, 3, 0, true},    {GuiParam::ITEM_HIDDEN, 3, 0, true},
    };
    for (const auto& c : cases) {
        GuiParam item;
        item.itemType = c.type;
        item.readOnly = c.flag;
        item.data.list.paramId = c.id; // every id-carrying kind keeps its id first
        EXPECT_EQ(settings->isGuiItemReadOnly(&item), c.readOnly) << c.type << " " << c.id;
    }
}

// Elapsed milliseconds add up per item until its refresh time is reached. The call returns true
// when something was marked, so the first 100 give false and the second 100, at 200 in total, mark
// parameter 15.
TEST_F(DevicePageTest, RefreshMarksParametersForReading)
{
    load(2);
    // The result of the look-up is used directly, so only ids present in the fixture may be
    // passed.
    auto requested = [&](unsigned short id) {
        return (settings->getParamById(id)->flags & DeviceParam::FLAG_READ_REQUEST) != 0;
    };
    auto clearRequests = [&] {
        for (DeviceParam& param : settings->params)
            param.flags &= static_cast<uint8_t>(~DeviceParam::FLAG_READ_REQUEST);
    };
    // Loading the page may itself leave read requests behind, which would hide whether the refresh
    // made them.
    clearRequests();
    EXPECT_FALSE(settings->refreshGuiParams(100));
    EXPECT_FALSE(requested(15));
    EXPECT_TRUE(settings->refreshGuiParams(100));
    EXPECT_TRUE(requested(15));
    EXPECT_FALSE(requested(8));
    clearRequests();
    // The total is now 200 + 800 = 1000, which is enough for the items with slower refresh times.
    EXPECT_TRUE(settings->refreshGuiParams(800));
    for (unsigned short id : {8, 9, 10, 11, 15})
        EXPECT_TRUE(requested(id)) << id;
    EXPECT_FALSE(requested(12));
    EXPECT_FALSE(requested(17));
    // Items without a refresh time must not count at all, so their counter is still 0 after 1000
    // milliseconds.
    for (GuiParam& item : settings->items)
        if (item.refresh == 0) {
            EXPECT_EQ(item.refreshCounter, 0);
        }

    // The walk stops where no parameter starts: after address 26 comes 30.
    clearRequests();
    for (GuiParam& item : settings->items)
        if (item.itemType == GuiParam::ITEM_CHART)
            item.data.chart.values = 8;
    EXPECT_TRUE(settings->refreshGuiParams(1000));
    EXPECT_TRUE(requested(11));
    EXPECT_FALSE(requested(12));
}

// Misses give nullptr, and positions just outside the range are misses as well. Page 1 has ten
// items, so 9 is the last valid index, and the 18 parameters end at 17.
TEST_F(DevicePageTest, LookUps)
{
    load(1);
    EXPECT_EQ(settings->getGuiParam(-1), nullptr);
    EXPECT_EQ(settings->getGuiParam(10), nullptr);
    EXPECT_NE(settings->getGuiParam(9), nullptr);
    EXPECT_EQ(settings->getDeviceParam(-1), nullptr);
    EXPECT_EQ(settings->getDeviceParam(18), nullptr);
    EXPECT_EQ(settings->getDeviceParam(17)->id, 18);
    EXPECT_EQ(settings->getParamById(0), nullptr);
    EXPECT_EQ(settings->getParamById(18)->addr, 51);
    EXPECT_EQ(settings->getDeviceParamByAddr(2)->id, 3);
    // Parameter 3 starts at address 2 and is two bytes wide, so 3 lies inside it. Only the start
    // address finds a parameter.
    EXPECT_EQ(settings->getDeviceParamByAddr(3), nullptr);

    EXPECT_STREQ(settings->getCommandById(1)->text.c_str(), "Reset to factory settings");
    EXPECT_EQ(settings->getCommandById(2)->addr, 101);
    // 257 is 256 + 1, so an id cut to one byte would wrongly find command 1.
    EXPECT_EQ(settings->getCommandById(257), nullptr);
    EXPECT_EQ(settings->getCommandById(3), nullptr);

    int count = 42;
    short* values = nullptr;
    String** keys = settings->getListbox(1, &count, &values);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(keys[0]->c_str(), "Normal");
    EXPECT_STREQ(keys[2]->c_str(), "Expert");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[1], 5);
    EXPECT_EQ(values[2], 10);
    keys = settings->getListbox(2, &count, &values);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(keys[1]->c_str(), "On");
    // List 2 has no values. The pointer still held those of list 1, so it has to be cleared and
    // not just left alone.
    EXPECT_EQ(values, nullptr);
    count = 42;
    // Any non-null pointer will do, as it is not dereferenced. An unknown list must clear it while
    // leaving the count at 42.
    values = reinterpret_cast<short*>(&count);
    EXPECT_EQ(settings->getListbox(7, &count, &values), nullptr);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(values, nullptr);
}

} // namespace
