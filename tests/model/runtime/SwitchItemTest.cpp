/*
 * Checks what a switch item reads, and how it is labelled, for each kind of source: physical
 * controls, logical switches, voice commands, telemetry, timers, function and servo outputs,
 * flight modes, trims and Lua controls. A test puts a value into the model or the simulated
 * controls, then reads the item, whose result lies between -4000 and 4000. On/off items with
 * hysteresis remember their last state, so the order of reads matters. The source number picks the
 * group and the entry within it, and a few groups use the second argument as an id or index.
 */
#include "tests/model/ModelTestSupport.h"

#include <cstring>

namespace {

using SwitchItemValue = ActiveModelTest;

// Steps a control through raw positions and returns the item's value at each.
template <size_t N>
void expectSequence(ActiveModelTest& test, int index, SwitchItem& item, const int (&raws)[N], const int (&values)[N])
{
    (void)test;
    // One item goes through the whole sequence, so each expected value also depends on the
    // readings before it. The control has to be sampled again after each change, or the item would
    // still see the old position.
    for (size_t i = 0; i < N; ++i) {
        test.host.set(index, raws[i]);
        config.control.getValues(false);
        EXPECT_EQ(item.getValue(), values[i]) << "raw " << raws[i];
    }
}

TEST_F(SwitchItemValue, UnassignedItemReadsZero)
{
    SwitchItem item(true, false);
    EXPECT_EQ(item.getValue(), 0);
    // Reversal must not turn "nothing assigned" into a real position.
    item.flags |= SwitchItem::FLAG_REVERSED;
    EXPECT_EQ(item.getValue(), 0);
    SwitchItem noControl = controlSwitch(3, 0, true);
    // The item is still assigned, but no control exists at this index: it reads 0 and gets the
    // placeholder label.
    noControl.controlIndex = 40;
    EXPECT_EQ(noControl.getValue(), 0);
    EXPECT_STREQ(noControl.getLabel(), "??");
}

TEST_F(SwitchItemValue, SpecialControlSwitchHasHysteresisAroundItsThreshold)
{
    SwitchItem item = controlSwitch(0, 1000, true);
    // The band is 100 to each side of the threshold: on from 1100, off from 900. Both 901 and 1099
    // keep the earlier state, so 1099 reads off in this sequence because the item was off before
    // it.
    const int raws[] = {0, 1099, 1100, 901, 900, 1099, 1100};
    const int values[] = {-4000, -4000, 4000, 4000, -4000, -4000, 4000};
    expectSequence(*this, 0, item, raws, values);
    EXPECT_STREQ(item.getLabel(), "P1");
}

TEST_F(SwitchItemValue, FullTravelThresholdsDecideBeforeTheBand)
{
    SwitchItem top = controlSwitch(0, 4000, true);
    // The switch-on point 4000 + 100 lies beyond the travel, so reaching 4000 itself has to turn
    // the item on. Switching off still uses the band, at 3900, which is why 3950 reads off at
    // first and on after 4000.
    const int rawsTop[] = {3950, 4000, 3950, 3900, 3950};
    const int valuesTop[] = {-4000, 4000, 4000, -4000, -4000};
    expectSequence(*this, 0, top, rawsTop, valuesTop);

    SwitchItem bottom = controlSwitch(0, -4000, true);
    // The mirror image: -4100 cannot be reached, so -4000 itself turns the item off, and -3900
    // turns it on.
    const int rawsBottom[] = {-3950, -4000, -3950, -3900, -3950, -4000};
    const int valuesBottom[] = {-4000, -4000, -4000, 4000, 4000, -4000};
    expectSequence(*this, 0, bottom, rawsBottom, valuesBottom);
}

TEST_F(SwitchItemValue, PlainSwitchComparesTheThreeStateReading)
{
    // A plain switch item is on only when the reading matches its position. With threshold 0 that
    // is the middle, and both ends read off.
    SwitchItem middle = controlSwitch(24, 0, false);
    const int raws[] = {-4000, 0, 4000, 0};
    const int values[] = {-4000, 4000, -4000, 4000};
    expectSequence(*this, 24, middle, raws, values);
    SwitchItem reversed = controlSwitch(24, 4000, false, true);
    setControl(24, 4000);
    EXPECT_EQ(reversed.getValue(), -4000);
    EXPECT_STREQ(reversed.getLabel(), "So");
}

TEST_F(SwitchItemValue, ProportionalControlsFullAndHalfRange)
{
    struct Case {
        bool centred;
        bool reversed;
        int expected[3];
    };
    // The half range maps a raw value to (raw + 4000) / 2, so 0 becomes 2000. Reversing negates a
    // full-range value, but takes a half-range value from 4000.
    const Case cases[] = {
        {true, false, {-4000, 0, 4000}},
        {true, true, {4000, 0, -4000}},
        {false, false, {0, 2000, 4000}},
        {false, true, {4000, 2000, 0}},
    };
    const int raws[] = {-4000, 0, 4000};
    for (const Case& c : cases) {
        SwitchItem item = proportionalControl(1, c.centred, c.reversed);
        for (int i = 0; i < 3; ++i) {
            setControl(1, raws[i]);
            EXPECT_EQ(item.getValue(), c.expected[i]) << c.centred << c.reversed << raws[i];
        }
    }
}

TEST_F(SwitchItemValue, AlwaysOnSource)
{
    EXPECT_EQ(sourceItem(127).getValue(), 4000);
    EXPECT_EQ(sourceItem(127, 0, true).getValue(), -4000);
    EXPECT_EQ(sourceItem(127, 0, false, true, false).getValue(), 4000);
    // Reversing the half range gives 4000 - 4000 = 0; over the full range the sign flips instead.
    EXPECT_EQ(sourceItem(127, 0, true, true, false).getValue(), 0);
    EXPECT_EQ(sourceItem(127, 0, true, true, true).getValue(), -4000);
    EXPECT_STREQ(sourceItem(127).getLabel(), "MAX");
}

TEST_F(SwitchItemValue, LogicalSwitchWithHysteresis)
{
    SwitchItem item = sourceItem(3, 0, false, false, true, 500);
    LogicSwitch& ls = model().logicSwitches[3];
    // With threshold 500 the band runs from 400 to 600.
    ls.lastValue = 550;
    EXPECT_EQ(item.getValue(), -4000) << "inside the band the off state holds";
    ls.lastValue = 600;
    EXPECT_EQ(item.getValue(), 4000);
    ls.lastValue = 401;
    EXPECT_EQ(item.getValue(), 4000);
    ls.lastValue = 400;
    EXPECT_EQ(item.getValue(), -4000);
    EXPECT_STREQ(item.getLabel(), "L4");

    SwitchItem proportional = sourceItem(3, 0, true, true, false);
    // 2000 becomes (2000 + 4000) / 2 = 3000 on the half range before the reversal.
    ls.lastValue = 2000;
    EXPECT_EQ(proportional.getValue(), 1000) << "half range reversed: 4000 - 3000";

    SwitchItem missing = sourceItem(24);
    EXPECT_EQ(missing.getValue(), 0);
    EXPECT_STREQ(missing.getLabel(), "??");
}

TEST_F(SwitchItemValue, VoiceCommands)
{
    SwitchItem first = sourceItem(32);
    // Source 32 stands for command 1, so the recognised number is the source minus 31; source 47
    // below answers to 16.
    config.voiceRecognition.recognised = 1;
    EXPECT_EQ(first.getValue(), 4000);
    config.voiceRecognition.recognised = 2;
    EXPECT_EQ(first.getValue(), -4000);
    EXPECT_STREQ(first.getLabel(), "V01");
    EXPECT_STREQ(sourceItem(46).getLabel(), "V15");
    EXPECT_STREQ(sourceItem(47).getLabel(), "??") << "no name past the table";
    config.voiceRecognition.recognised = 16;
    EXPECT_EQ(sourceItem(47).getValue(), 4000);
    // The recognised command is in the global config and would otherwise still be set for later
    // tests.
    config.voiceRecognition.recognised = -1;
}

TEST_F(SwitchItemValue, TelemetryControlsWithoutHysteresis)
{
    SwitchItem item = sourceItem(50, 0, false, false, true, 0);
    // Source 50 reads entry 2. A band of 100 would hold the state at both 50 and -50, so these two
    // values show that there is none.
    model().telemetryControls[2].output = 50;
    EXPECT_EQ(item.getValue(), 4000);
    model().telemetryControls[2].output = -50;
    EXPECT_EQ(item.getValue(), -4000) << "no band: the sign alone decides";
    EXPECT_STREQ(item.getLabel(), "Mx3");
}

TEST_F(SwitchItemValue, AccelerometerSources)
{
    model().accelerometer.roll = 46.0f;
    SwitchItem roll = sourceItem(64, 0, false, true, true);
    // 90 degrees is full deflection: 46 / 90 * 4000 = 2044.
    EXPECT_EQ(roll.getValue(), 2044);
    EXPECT_EQ(sourceItem(70).getValue(), 4000) << "roll above 45 degrees";
    EXPECT_EQ(sourceItem(70, 0, true).getValue(), -4000);
    EXPECT_EQ(sourceItem(71).getValue(), -4000) << "no motion";
    EXPECT_STREQ(sourceItem(64).getLabel(), "GX");
    EXPECT_STREQ(sourceItem(71).getLabel(), "GHi");
}

TEST_F(SwitchItemValue, MissingTimerReadsOffAndLabelsMissing)
{
    SwitchItem item = sourceItem(76, 3);
    EXPECT_EQ(item.getValue(), -4000);
    // A missing timer counts as 0, which lies in the middle of the half range.
    EXPECT_EQ(sourceItem(76, 3, false, true, false).getValue(), 2000);
    EXPECT_STREQ(item.getLabel(), "??");
    Timer timer;
    timer.id = 3;
    Timer first;
    first.id = 1;
    model().timers.append(first);
    model().timers.append(timer);
    // The label counts the position in the list, not the id: the timer with id 3 is second, hence
    // "T02".
    EXPECT_STREQ(item.getLabel(), "T02");
    EXPECT_EQ(modelEditing, 0);
}

TEST_F(SwitchItemValue, FunctionOutputsAndTheButterflyLevel)
{
    Model& m = model();
    ASSERT_EQ(m.addFunction(ModelFunction(FUNC_FLAP)), 0);
    m.getFunctionById(FUNC_FLAP, nullptr)->output = 6000;
    SwitchItem proportional = sourceItem(77, FUNC_FLAP, false, true, true);
    EXPECT_EQ(proportional.getValue(), 4000) << "limited";
    SwitchItem butterfly = sourceItem(77, FUNC_BUTTERFLY, false, true, true);
    // The butterfly level comes from the work array and not from a function's output; no such
    // function is added to this model.
    m.airbrakeWork[0] = 1234;
    EXPECT_EQ(butterfly.getValue(), 1234);
    SwitchItem absent = sourceItem(77, FUNC_GEAR, false, false, true, 0);
    // With threshold 0 an absent function's 0 is not enough to switch on.
    EXPECT_EQ(absent.getValue(), -4000);
    EXPECT_STREQ(proportional.getLabel(), "Flp");
    EXPECT_STREQ(butterfly.getLabel(), "But");
    EXPECT_STREQ(sourceItem(77, 43).getLabel(), "...");
}

TEST_F(SwitchItemValue, ServoOutputs)
{
    model().servos[5].lastValue = 3000;
    SwitchItem item = sourceItem(78, 5, false, false, true, 2000);
    EXPECT_EQ(item.getValue(), 4000);
    EXPECT_STREQ(item.getLabel(), "O6");
    EXPECT_EQ(sourceItem(78, 30, false, true, true).getValue(), 0);
}

TEST_F(SwitchItemValue, FlightModeSourceFollowsTheActiveMode)
{
    FlightMode mode;
    ASSERT_EQ(model().addFlightMode(mode), 0);
    // The parameter is the mode's id, while actualFlightMode and the label use the index: id 2 is
    // at index 1 and shows as "FM1".
    SwitchItem item = sourceItem(79, 2);
    EXPECT_EQ(item.getValue(), -4000);
    model().actualFlightMode = 1;
    EXPECT_EQ(item.getValue(), 4000);
    EXPECT_STREQ(item.getLabel(), "FM1");
    EXPECT_STREQ(sourceItem(79, 9).getLabel(), "??");
}

TEST_F(SwitchItemValue, SequencersTrimsPpmAndLuaControls)
{
    model().sequencers[2].output = 5000;
    EXPECT_EQ(sourceItem(82, 0, false, true, true).getValue(), 4000);
    EXPECT_STREQ(sourceItem(82).getLabel(), "Q3");

    TrimParams& trim = model().flightModes[0].trims[1];
    trim.code = FUNC_ELEVATOR;
    trim.steps = 30;
    // One trim step counts 40, so 30 steps read 1200.
    EXPECT_EQ(sourceItem(107, 0, false, true, true).getValue(), 1200);
    EXPECT_STREQ(sourceItem(107).getLabel(), "Tr2");

    EXPECT_EQ(sourceItem(90, 0, false, true, true).getValue(), 0);
    EXPECT_STREQ(sourceItem(97).getLabel(), "CH8");

    LuaControl& lua = model().luaControls[1];
    lua.value = 0.25f;
    std::strcpy(lua.shortLabel, "Gas");
    // Lua values run from -1 to 1, so 0.25 * 4000 = 1000, and the 3.0 below is limited to 4000.
    EXPECT_EQ(sourceItem(117, 0, false, true, true).getValue(), 1000);
    EXPECT_STREQ(sourceItem(117).getLabel(), "Gas");
    lua.value = 3.0f;
    EXPECT_EQ(sourceItem(117, 0, false, true, true).getValue(), 4000);
}

TEST_F(SwitchItemValue, UnknownSourcesReadZero)
{
    // These numbers fall in the gaps between the source groups. The items are reversed to show
    // that reversal does not change the 0.
    for (int source : {72, 75, 98, 105, 112, 115, 126}) {
        SwitchItem item = sourceItem(static_cast<signed char>(source), 0, true);
        EXPECT_EQ(item.getValue(), 0) << source;
        EXPECT_STREQ(item.getLabel(), "??") << source;
    }
}

TEST_F(SwitchItemValue, TakesTheBracketOnlyWhenFree)
{
    SwitchItem item = sourceItem(76, 1);
    item.getValue();
    EXPECT_EQ(modelEditing, 0);
    // With the bracket already open, a read must neither open a second one nor close the caller's.
    Model::startEditing();
    item.getValue();
    item.getLabel();
    EXPECT_EQ(modelEditing, 1) << "the caller's bracket stays open";
    model().finishEditing(false);
}

TEST_F(SwitchItemValue, TeacherReadsThePupilsChannel)
{
    TrainerChannel& entry = model().trainerChannels[0];
    entry.switchItem = controlSwitch(8, 0, false);
    // Channels count from 1, so channel 3 is studentInputs[2].
    entry.channel = 3;
    studentInputs[2] = 3000;
    packetTimeout2 = 0;
    config.control.getItem(8)->type = CONTROL_SWITCH3;
    setControl(8, -4000);

    SwitchItem plain = controlSwitch(8, 4000, false);
    SwitchItem proportional = proportionalControl(8, false);
    SwitchItem reversedHalf = proportionalControl(8, false, true);
    EXPECT_EQ(plain.getValue(), -4000);
    TeacherActive = true;
    EXPECT_EQ(plain.getValue(), 4000) << "|4000 - 3000| within 1332";
    // The distance is now 4000 - 2667 = 1333, one more than allowed.
    studentInputs[2] = 2667;
    EXPECT_EQ(plain.getValue(), -4000);
    EXPECT_EQ(proportional.getValue(), 3333);
    // On the pupil's channel reversal negates the half-range value, (2667 + 4000) / 2 = 3333,
    // instead of taking it from 4000.
    EXPECT_EQ(reversedHalf.getValue(), -3333);

    entry.flag = 0;
    EXPECT_EQ(proportional.getValue(), 0) << "entry not counted: the control itself (-4000)";
    // The trainer state, the packet timeout and the control type are global and have to be put
    // back by hand.
    TeacherActive = false;
    studentInputs[2] = 0;
    packetTimeout2 = 2000;
    config.control.getItem(8)->type = CONTROL_NONE;
}

TEST(LuaControlMovement, LinearAndExponential)
{
    LuaControl control;
    control.flags = LuaControl::FLAG_REGISTERED;
    control.value = -1;
    control.setValue(1, 1000, 0);
    EXPECT_FLOAT_EQ(control.value, -1);
    // The way from -1 to 1 in 1000 ms is 0.04 for each 20 ms, so 49 updates reach -1 + 1.96 =
    // 0.96.
    for (int i = 0; i < 49; ++i)
        control.update(20);
    EXPECT_NEAR(control.value, 0.96f, 1e-4f);
    control.update(20);
    EXPECT_NEAR(control.value, 1.0f, 1e-4f);
    control.update(20);
    EXPECT_FLOAT_EQ(control.value, 1) << "stops on the target";

    // With a time of 0 the value jumps to the target without an update.
    control.setValue(0.5f, 0, 0);
    EXPECT_FLOAT_EQ(control.value, 0.5f);

    control.value = 0;
    control.setValue(1, 180, 1);
    control.update(20);
    // The exponential step covers 20 / (180 + 20) = 0.1 of the remaining distance.
    EXPECT_NEAR(control.value, 0.1f, 1e-6f);

    LuaControl free;
    free.setValue(1, 100, 0);
    free.update(20);
    EXPECT_FLOAT_EQ(free.value, 0) << "only a registered control moves";
}

} // namespace
