/*
 * Checks a model's function list together with the data that must stay in step with it. Each used
 * flight mode holds one specification per function at the same index, so adding, deleting and
 * clearing are tested through expectAligned as well as through the list itself. Functions are kept
 * sorted, which makes an index valid only until the next change. The later tests cover what hangs
 * on the functions: trainer channel numbers, preset curves, labels and trims.
 */
#include "tests/model/ModelTestSupport.h"

#include <vector>

namespace {

class FunctionList : public ::testing::Test
{
protected:
    // 24 is the channel count, which bounds both the number of functions and the trainer channel
    // numbers in the tests below.
    FunctionList() : m(24) {}

    void useFlightModes(int count)
    {
        for (int i = 1; i < count; ++i) {
            FlightMode mode;
            ASSERT_EQ(m.addFlightMode(mode), 0);
        }
    }

    std::vector<short> functionCodes()
    {
        std::vector<short> codes;
        for (const ModelFunction& f : m.functions)
            codes.push_back(f.code);
        return codes;
    }

    // Every used flight mode holds one specification per function, in the function order.
    void expectAligned()
    {
        const std::vector<short> codes = functionCodes();
        for (int i = 0; i < m.flightModeCount; ++i) {
            SCOPED_TRACE(i);
            std::vector<short> specs;
            for (const FunctionSpec& s : m.flightModes[i].specs)
                specs.push_back(s.code);
            EXPECT_EQ(specs, codes);
        }
    }

    int add(short code) { return m.addFunction(ModelFunction(code)); }

    Model m;
};

// User functions have codes from 14, below 31 and 33, yet sort behind them, so code order alone
// does not give the position. A failed lookup sets the index to -1.
TEST_F(FunctionList, UserFunctionsSortAfterAllOthers)
{
    useFlightModes(3);
    const short codes[] = {FUNC_USER1, FUNC_BUTTERFLY, FUNC_AILERON, FUNC_USER1 + 2, FUNC_GYRO2, FUNC_THROTTLE};
    for (short code : codes)
        ASSERT_EQ(add(code), 0);
    EXPECT_EQ(functionCodes(), (std::vector<short>{1, 4, 31, 33, 14, 16}));
    expectAligned();
    EXPECT_EQ(m.getFunctionIndexById(FUNC_USER1), 4);
    EXPECT_EQ(m.getFunctionIndexById(FUNC_FLAP), -1);
    int index = 0;
    EXPECT_EQ(m.getFunctionById(FUNC_USER1 + 2, &index)->code, 16);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(m.getFunctionById(FUNC_GEAR, &index), nullptr);
    EXPECT_EQ(index, -1);
}

// Appending straight to the list goes around the sorting in addFunction. The lookup sorts as a
// side effect, so an index taken before it may name another function.
TEST_F(FunctionList, LookupSortsAnUnsortedList)
{
    m.functions.append(ModelFunction(FUNC_USER1));
    m.functions.append(ModelFunction(30));
    m.functions.append(ModelFunction(FUNC_AILERON));
    ASSERT_FALSE(m.functions.isSorted());
    EXPECT_EQ(m.getFunctionIndexById(FUNC_USER1), 2);
    EXPECT_TRUE(m.functions.isSorted());
    EXPECT_EQ(functionCodes(), (std::vector<short>{1, 30, 14}));
}

// 14 and 15 are taken, so 16 is the lowest free code; once the codes up to FUNC_USER16 are used
// the answer is -1.
TEST_F(FunctionList, HasFunctionAndFreeUserFunction)
{
    EXPECT_FALSE(m.hasFunction(44));
    EXPECT_FALSE(m.hasFunction(-1));
    add(FUNC_USER1);
    add(FUNC_USER1 + 1);
    EXPECT_TRUE(m.hasFunction(FUNC_USER1));
    EXPECT_EQ(m.findFreeUserFunction(), 16);
    for (short code = 16; code <= FUNC_USER16; ++code)
        ASSERT_EQ(add(code), 0);
    EXPECT_EQ(m.findFreeUserFunction(), -1);
}

TEST_F(FunctionList, AddingToAFullListFailsAndChangesNothing)
{
    useFlightModes(2);
    for (short code = 1; code <= 24; ++code)
        ASSERT_EQ(add(code), 0);
    const std::vector<short> before = functionCodes();
    // Code 33 is not in the list yet, so the refusal comes from the full list and not from a
    // duplicate.
    EXPECT_EQ(add(33), 1);
    EXPECT_EQ(functionCodes(), before);
    expectAligned();
}

// A flight mode whose list cannot take the new function spec makes the whole add fail: the
// specifications already added to earlier modes and the function are taken back.
TEST_F(FunctionList, FailedAppendRollsBackEveryFlightMode)
{
    useFlightModes(4);
    ASSERT_EQ(add(FUNC_AILERON), 0);
    ASSERT_EQ(add(FUNC_ELEVATOR), 0);
    const std::vector<short> codes = functionCodes();
    // Kept because a successful add renumbers the trainer channels; a failed one must leave them.
    signed char trainer[4];
    for (int k = 0; k < 4; ++k)
        trainer[k] = m.trainerChannels[k].channel;

    // Mode 2 out of step with the function list: modes 0 and 1 have taken theirs already.
    m.flightModes[2].specs.append(FunctionSpec(FUNC_FLAP));
    EXPECT_EQ(add(FUNC_THROTTLE), 1);
    EXPECT_EQ(functionCodes(), codes);
    for (int i : {0, 1, 3})
        EXPECT_EQ(m.flightModes[i].specs.count(), 2u) << i;
    EXPECT_FALSE(m.hasFunction(FUNC_THROTTLE));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.trainerChannels[k].channel, trainer[k]) << k;
    m.flightModes[2].specs.remove(2);
    expectAligned();
}

// A new function takes the number after those in use, and the four trainer channels follow it: 3
// gives 4, then 5 to 8.
TEST_F(FunctionList, TrainerChannelsAreNumberedAfterTheFunctions)
{
    const short codes[] = {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER};
    for (short code : codes)
        ASSERT_EQ(add(code), 0);
    for (unsigned int i = 0; i < 3; ++i)
        m.functions[i].trainerChannel = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(add(FUNC_THROTTLE), 0);
    EXPECT_EQ(m.getFunctionById(FUNC_THROTTLE, nullptr)->trainerChannel, 4);
    const signed char expected[] = {5, 6, 7, 8};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.trainerChannels[k].channel, expected[k]) << k;

    // With 24 in use the next number would be 25, past the channel count, so the new function gets
    // 0 and the trainer channels start again from 1.
    m.getFunctionById(FUNC_RUDDER, nullptr)->trainerChannel = 24;
    ASSERT_EQ(add(FUNC_GEAR), 0);
    EXPECT_EQ(m.getFunctionById(FUNC_GEAR, nullptr)->trainerChannel, 0);
    const signed char wrapped[] = {1, 2, 3, 4};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.trainerChannels[k].channel, wrapped[k]) << k;
}

// Numbers that run out partway do not wrap: after 21 and 22 come 23 and 24, and the two trainer
// channels left get 0.
TEST_F(FunctionList, TrainerChannelsStopAtTheChannelCount)
{
    ASSERT_EQ(add(FUNC_AILERON), 0);
    m.functions[0].trainerChannel = 21;
    ASSERT_EQ(add(FUNC_ELEVATOR), 0);
    EXPECT_EQ(m.getFunctionById(FUNC_ELEVATOR, nullptr)->trainerChannel, 22);
    const signed char expected[] = {23, 24, 0, 0};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.trainerChannels[k].channel, expected[k]) << k;
}

// The presets are written into both flight modes' specifications, not just the active one's: the
// gyro runs from -50 to 50, the governor over the full range.
TEST_F(FunctionList, GyroAndGovernorGetTheirPresetCurves)
{
    useFlightModes(2);
    ASSERT_EQ(add(FUNC_GYRO), 0);
    ASSERT_EQ(add(FUNC_GOVERNOR), 0);
    for (int i = 0; i < 2; ++i) {
        const FunctionSpec& gyro = m.flightModes[i].specs[0];
        ASSERT_EQ(gyro.code, FUNC_GYRO);
        EXPECT_EQ(gyro.curveType, CURVE_GYRO);
        EXPECT_EQ(gyro.curveX[0], -100);
        EXPECT_EQ(gyro.curveX[2], 100);
        EXPECT_EQ(gyro.curveY[0], -50);
        EXPECT_EQ(gyro.curveY[1], 0);
        EXPECT_EQ(gyro.curveY[2], 50);
        EXPECT_EQ(gyro.curveY[3], 0);
        const FunctionSpec& governor = m.flightModes[i].specs[1];
        EXPECT_EQ(governor.curveY[0], -100);
        EXPECT_EQ(governor.curveY[2], 100);
    }
    ASSERT_EQ(add(FUNC_THROTTLE), 0);
    const FunctionSpec& throttle = m.flightModes[0].specs[0];
    EXPECT_EQ(throttle.curveType, CURVE_STANDARD);
    EXPECT_FALSE(throttle.flags & FunctionSpec::FLAG_FM_DELAY);
    EXPECT_TRUE(throttle.flags & FunctionSpec::FLAG_SYMMETRIC);
}

TEST_F(FunctionList, DeleteAndClearKeepTheModesAligned)
{
    useFlightModes(3);
    const short codes[] = {FUNC_AILERON, FUNC_FLAP, FUNC_USER1};
    for (short code : codes)
        ASSERT_EQ(add(code), 0);
    m.deleteFunction(FUNC_FLAP);
    EXPECT_EQ(functionCodes(), (std::vector<short>{1, 14}));
    expectAligned();
    m.deleteFunction(-5);
    m.deleteFunction(200);
    EXPECT_EQ(m.functions.count(), 2u);

    // A servo assignment made by hand, to show that clearing the functions unassigns servos too.
    m.servos[2].code = 257;
    m.clearFunctions();
    EXPECT_EQ(m.functions.count(), 0u);
    expectAligned();
    EXPECT_EQ(m.servos[2].code, -1);
    EXPECT_EQ(m.servos[2].outputIndex, 2);
}

// Two commands share id 7, so address 4 comes before 20. Signed comparison would put 0x80000000
// first.
TEST_F(FunctionList, SortingAlsoOrdersTheDeviceCommands)
{
    const unsigned int ids[] = {7, 3, 7, 0x80000000u};
    const unsigned short addresses[] = {20, 9, 4, 1};
    for (int i = 0; i < 4; ++i) {
        DeviceControlCommand command;
        command.deviceId = ids[i];
        command.addr = addresses[i];
        m.deviceCommands.append(command);
    }
    m.sortFunctions();
    EXPECT_TRUE(m.deviceCommands.isSorted());
    EXPECT_EQ(m.deviceCommands[0].deviceId, 3u);
    EXPECT_EQ(m.deviceCommands[1].addr, 4);
    EXPECT_EQ(m.deviceCommands[2].addr, 20);
    EXPECT_EQ(m.deviceCommands[3].deviceId, 0x80000000u) << "ids compare unsigned";
}

// Labels come in sorted order, not in the order of adding: aileron, added last, comes first with
// an empty label.
TEST_F(FunctionList, FunctionLabelsFollowTheList)
{
    ModelFunction flap(FUNC_FLAP);
    flap.label.assign("Klappe");
    m.addFunction(flap);
    add(FUNC_AILERON);
    String** labels = m.getFunctionLabels();
    ASSERT_EQ(m.functionLabels.count(), 2u);
    EXPECT_TRUE(labels[0]->isEmpty());
    EXPECT_STREQ(labels[1]->c_str(), "Klappe");
}

// Trim 2 belongs to the stick with id 4 and trim 3 to that with id 3, so the two are crossed. When
// throttle and airbrake share a stick, the airbrake gets the trim.
TEST_F(FunctionList, TrimsMapToTheFunctionsOnTheirSticks)
{
    ModelFunction throttle(FUNC_THROTTLE);
    throttle.input.setProportionalFunc(3, 4);
    ModelFunction brake(FUNC_AIRBRAKE);
    brake.input.setProportionalFunc(3, 4);
    ModelFunction rudder(FUNC_RUDDER);
    rudder.input.setProportionalFunc(2, 3);
    m.addFunction(throttle);
    EXPECT_EQ(m.getFunctionIndexByTrimIndex(2), 0) << "only the throttle on id 4";
    m.addFunction(brake);
    m.addFunction(rudder);
    EXPECT_EQ(m.getFunctionIndexByTrimIndex(2), m.getFunctionIndexById(FUNC_AIRBRAKE));
    EXPECT_EQ(m.getFunctionIndexByTrimIndex(3), m.getFunctionIndexById(FUNC_RUDDER));
    EXPECT_EQ(m.getFunctionIndexByTrimIndex(0), -1);
    EXPECT_EQ(m.getFunctionIndexByTrimIndex(4), -1);
}

// Two trims act on the elevator. Each gives 100 * 150 / 5 = 3000, whether from steps or stored,
// and the sum of 6000 is held at 4000. The mode and index come from the first of them, trim 1, not
// trim 4.
TEST_F(FunctionList, TrimValuesOfTheActiveFlightMode)
{
    add(FUNC_ELEVATOR);
    TrimParams* trims = m.flightModes[0].trims;
    trims[1].code = FUNC_ELEVATOR;
    trims[1].steps = 100;
    trims[1].maxPositive = 150;
    trims[4].code = FUNC_ELEVATOR;
    trims[4].stored = 100;
    trims[4].maxPositive = 150;
    trims[4].setTrimMode(TRIM_MODE_LINEAR);
    trims[1].setTrimMode(TRIM_MODE_THRO_HIGH);
    ModelFunction* elevator = m.getFunctionById(FUNC_ELEVATOR, nullptr);
    TrimMode mode = TRIM_MODE_CENTERED;
    EXPECT_EQ(m.getTrimByFunction(elevator, false, &mode), 4000) << "3000 + 3000 clamped";
    EXPECT_EQ(mode, TRIM_MODE_THRO_HIGH);
    EXPECT_EQ(m.getTrimIndexByFunction(elevator), 1);

    short code = -1;
    // getTrim answers the raw 100 steps, not the scaled 3000.
    EXPECT_EQ(m.getTrim(1, false, &code), 100);
    EXPECT_EQ(code, FUNC_ELEVATOR);
    EXPECT_EQ(m.getTrim(0, false, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m.getTrim(6, false, &code), 0);

    ModelFunction other(FUNC_FLAP);
    mode = TRIM_MODE_LINEAR;
    EXPECT_EQ(m.getTrimByFunction(&other, false, &mode), 0);
    EXPECT_EQ(mode, TRIM_MODE_LINEAR) << "no trim leaves the mode alone";
    EXPECT_EQ(m.getTrimIndexByFunction(&other), -1);
}

// The value is (stored + steps) * limit / 5: 10 * 100 / 5 = 200 and (80 + 20) * 100 / 5 = 2000.
// One step of 3 gives 0.6 and rounds to 1, two of 1 give 0.4 and 0, and -0.6 is cut to 0.
// Mirroring turns the sign before the limit is picked: -10 * 50 / 5 = -100.
TEST(TrimParamsValue, RoundsPositiveAndTruncatesNegative)
{
    struct Case {
        signed char stored;
        signed char steps;
        unsigned char maxPositive;
        unsigned char maxNegative;
        bool mirror;
        short expected;
    };
    const Case cases[] = {
        {0, 10, 100, 100, false, 200}, {0, 3, 100, 100, false, 60},  {0, 1, 3, 100, false, 1},
        {0, -1, 100, 3, false, 0},     {0, 10, 100, 50, true, -100}, {80, 20, 100, 100, false, 2000},
        {0, 2, 1, 100, false, 0},
    };
    for (const Case& c : cases) {
        TrimParams trim;
        trim.code = FUNC_AILERON;
        trim.stored = c.stored;
        trim.steps = c.steps;
        trim.maxPositive = c.maxPositive;
        trim.maxNegative = c.maxNegative;
        EXPECT_EQ(trim.getValue(c.mirror), c.expected) << int(c.steps);
    }
    // With no function code the 50 steps count for nothing.
    TrimParams none;
    none.steps = 50;
    EXPECT_EQ(none.getValue(false), 0);
}

} // namespace
