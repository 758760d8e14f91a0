/*
 * Checks how a model's list of flight modes is chosen from, grown, copied, swapped, deleted and
 * reset. The active mode is kept as an index (actualFlightMode), while ids stay with their modes
 * and are what timers refer to, so a change to the list has to keep the two apart. Mode 0 is the
 * fallback when no switch is on, and the source from which new and reset modes take their lists.
 */
#include "tests/model/ModelTestSupport.h"

#include <vector>

namespace {

class FlightModeList : public ActiveModelTest
{
protected:
    // The model starts with one mode, so addModes(n) leaves n + 1, with ids 1 to n + 1. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void addModes(int count)
    {
        for (int i = 0; i < count; ++i) {
            FlightMode mode;
            ASSERT_EQ(model().addFlightMode(mode), 0);
        }
    }

    std::vector<int> ids()
    {
        std::vector<int> result;
        for (int i = 0; i < model().flightModeCount; ++i)
            result.push_back(model().flightModes[i].id);
        return result;
    }

    // Passing true chooses anew from the switches and stores the choice. The subtraction needs a
    // non-null answer, so tests that expect null call the model directly.
    int select() { return static_cast<int>(model().getActualFlightMode(true) - model().flightModes); }
};

// Mode 0 wins only when no other mode's assigned switch is on; with 22 and 23 both on, mode 1
// beats mode 2.
TEST_F(FlightModeList, TheLowestModeWhoseSwitchIsOnIsActive)
{
    addModes(2);
    model().flightModes[1].modeSwitch = controlSwitch(22, 4000, false);
    model().flightModes[2].modeSwitch = controlSwitch(23, 4000, false);
    setControl(22, -4000);
    setControl(23, 4000);
    EXPECT_EQ(select(), 2);
    EXPECT_EQ(model().actualFlightMode, 2);
    setControl(22, 4000);
    EXPECT_EQ(select(), 1);
    setControl(22, -4000);
    setControl(23, -4000);
    EXPECT_EQ(select(), 0);

    model().flightModes[1].modeSwitch.reset();
    setControl(23, 4000);
    EXPECT_EQ(select(), 2) << "an unassigned switch is skipped";
    setControl(23, -4000);
    EXPECT_EQ(select(), 0);
}

TEST_F(FlightModeList, ReadingWithoutSelectingKeepsTheLastChoice)
{
    addModes(1);
    model().flightModes[1].modeSwitch = controlSwitch(22, 4000, false);
    setControl(22, 4000);
    EXPECT_EQ(select(), 1);
    setControl(22, -4000);
    EXPECT_EQ(model().getActualFlightMode(false), &model().flightModes[1]);
    model().actualFlightMode = 5;
    EXPECT_EQ(model().getActualFlightMode(false), nullptr);
    model().flightModeCount = 0;
    EXPECT_EQ(model().getActualFlightMode(true), nullptr);
}

TEST_F(FlightModeList, NewIdsFollowTheHighestInUse)
{
    addModes(2);
    model().flightModes[2].id = 5;
    FlightMode mode;
    ASSERT_EQ(model().addFlightMode(mode), 0);
    EXPECT_EQ(mode.id, 6);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 5, 6}));
    // Dropping index 3 removes id 6, which leaves 5 as the highest; the copy gets 5 + 1 = 6 again
    // and goes to the end.
    model().deleteFlightMode(3);
    ASSERT_EQ(model().copyFlightMode(1), 0);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 5, 6}));
}

// Each list is judged by itself: the empty specs and mixValues are filled from mode 0, while the
// two displayed items stay instead of mode 0's one.
TEST_F(FlightModeList, AddedModesTakeTheFirstModesListsWhenTheirsAreEmpty)
{
    Model& m = model();
    ASSERT_EQ(m.addFunction(ModelFunction(FUNC_AILERON)), 0);
    m.flightModes[0].mixValues.append(FunctionMix());
    m.flightModes[0].displayedItems.append(TimerTelemList(DISPLAYED_TIMER, 1));
    FlightMode mode;
    mode.displayedItems.append(TimerTelemList(DISPLAYED_BUILT_IN, 7));
    mode.displayedItems.append(TimerTelemList(DISPLAYED_BUILT_IN, 8));
    ASSERT_EQ(m.addFlightMode(mode), 0);
    const FlightMode& added = m.flightModes[1];
    EXPECT_EQ(added.specs.count(), 1u);
    EXPECT_EQ(added.mixValues.count(), 1u);
    EXPECT_EQ(added.displayedItems.count(), 2u) << "its own items stay";
}

TEST_F(FlightModeList, LimitsAndBadIndices)
{
    addModes(9);
    ASSERT_EQ(model().flightModeCount, 10);
    FlightMode mode;
    EXPECT_EQ(model().addFlightMode(mode), 4);
    EXPECT_EQ(model().copyFlightMode(0), 4);
    EXPECT_EQ(model().flightModeCount, 10);
    // Makes room, so the two copies below fail for their index and not for a full list.
    model().deleteFlightMode(9);
    EXPECT_EQ(model().copyFlightMode(-1), 4);
    EXPECT_EQ(model().copyFlightMode(9), 4);
    EXPECT_EQ(model().getFlightMode(9), nullptr);
    EXPECT_EQ(model().getFlightMode(-1), nullptr);

    model().flightModeCount = 0;
    EXPECT_EQ(model().addFlightMode(mode), 4);
}

// Deleting index 3, after the active one, leaves 2 active. Deleting index 1 shifts the active mode
// down, and the choice falls back to 0 instead of following it.
TEST_F(FlightModeList, DeletingTheActiveOrAnEarlierModeActivatesModeZero)
{
    addModes(3);
    model().actualFlightMode = 2;
    model().deleteFlightMode(3);
    EXPECT_EQ(model().actualFlightMode, 2);
    model().deleteFlightMode(1);
    EXPECT_EQ(model().actualFlightMode, 0);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3}));
    model().deleteFlightMode(5);
    EXPECT_EQ(model().flightModeCount, 2);
}

// Timers hold an id, with 0 for every mode. Index 1 has id 2, so the first timer falls back to 0;
// the second keeps 3 though its mode moves from index 2 to 1.
TEST_F(FlightModeList, TimersOfADeletedModeRunInEveryMode)
{
    addModes(2);
    Timer bound;
    bound.flightMode = 2;
    Timer other;
    other.flightMode = 3;
    model().timers.append(bound);
    model().timers.append(other);
    model().deleteFlightMode(1);
    EXPECT_EQ(model().timers[0].flightMode, 0);
    EXPECT_EQ(model().timers[1].flightMode, 3);
}

TEST_F(FlightModeList, SwapExchangesWholeModes)
{
    addModes(1);
    model().flightModes[1].label.assign("Speed");
    model().flightModes[1].modeSwitch = controlSwitch(22, 4000, false);
    model().flightModes[1].trims[0].steps = 12;
    model().flightModes[1].specs.append(FunctionSpec(FUNC_AILERON));
    model().actualFlightMode = 1;
    model().swapFlightModes(0, 1);
    EXPECT_EQ(ids(), (std::vector<int>{2, 1}));
    EXPECT_STREQ(model().flightModes[0].label.c_str(), "Speed");
    EXPECT_STREQ(model().flightModes[1].label.c_str(), "Default");
    EXPECT_EQ(model().flightModes[0].modeSwitch.id, 23);
    EXPECT_EQ(model().flightModes[0].trims[0].steps, 12);
    EXPECT_EQ(model().flightModes[0].specs.count(), 1u);
    EXPECT_EQ(model().flightModes[1].specs.count(), 0u);
    // The active index does not follow the swap, so it now names the mode that was mode 0.
    EXPECT_EQ(model().actualFlightMode, 1);
    model().swapFlightModes(0, 4);
    EXPECT_EQ(ids(), (std::vector<int>{2, 1}));
}

TEST_F(FlightModeList, ResetMakesEveryModeLikeTheFirstAndSharesEverything)
{
    Model& m = model();
    ASSERT_EQ(m.addFunction(ModelFunction(FUNC_AILERON)), 0);
    addModes(2);
    m.flightModes[0].tailMix[3] = 77;
    m.flightModes[0].trims[1].steps = 9;
    m.flightModes[2].label.assign("Land");
    m.flightModes[2].delay = 30;
    // Zeroed first, so the sharing flags checked below can come only from the reset.
    m.heliFlags = 0;
    m.globalFlags = 0;
    m.optionFlags = 0;
    m.globalTrims[3] = 0;
    m.functions[0].flags = 0;
    m.resetFlightModes();
    // Id and label stay the mode's own, while the delay of 30 gives way to 0.
    EXPECT_EQ(m.flightModes[2].id, 3);
    EXPECT_STREQ(m.flightModes[2].label.c_str(), "Land");
    EXPECT_EQ(m.flightModes[2].delay, 0);
    EXPECT_EQ(m.flightModes[2].tailMix[3], 77);
    EXPECT_EQ(m.flightModes[1].trims[1].steps, 9);
    EXPECT_EQ(m.heliFlags, 0xE0);
    EXPECT_EQ(m.globalFlags, 0xFF);
    EXPECT_EQ(m.optionFlags, Model::OPTION_GLOBAL_SNAP_ROLL);
    EXPECT_EQ(m.globalTrims[3], 1);
    EXPECT_EQ(m.functions[0].flags, ModelFunction::FLAG_GLOBAL_TRIM | ModelFunction::FLAG_GLOBAL_CURVE
                                        | ModelFunction::FLAG_GLOBAL_DR);
}

TEST_F(FlightModeList, AutorotationNeedsAThrottle)
{
    EXPECT_EQ(model().addFlightModeAutorot(), 4);
    EXPECT_EQ(model().flightModeCount, 1);
}

TEST_F(FlightModeList, AutorotationHoldsTheThrottleAtMinimum)
{
    Model& m = model();
    ASSERT_EQ(m.addFunction(ModelFunction(FUNC_COLLECTIVE)), 0);
    ASSERT_EQ(m.addFunction(ModelFunction(FUNC_THROTTLE)), 0);
    m.flightModes[0].mixValues.append(FunctionMix());
    ASSERT_EQ(m.addFlightModeAutorot(), 0);
    ASSERT_EQ(m.flightModeCount, 2);
    const int t = m.getFunctionIndexById(FUNC_THROTTLE);
    const FlightMode& autorot = m.flightModes[1];
    EXPECT_STREQ(autorot.label.c_str(), "Autorot.");
    EXPECT_EQ(autorot.id, 2);
    // Unassigned, so selection passes over this mode until a switch is given.
    EXPECT_FALSE(autorot.modeSwitch.isAssigned());
    const FunctionSpec& spec = autorot.specs[static_cast<unsigned int>(t)];
    EXPECT_EQ(spec.curveType, CURVE_CONSTANT);
    EXPECT_EQ(spec.curveX[0], 0);
    EXPECT_EQ(spec.curveY[0], -100);
    EXPECT_FALSE(spec.flags & FunctionSpec::FLAG_FM_DELAY);
    EXPECT_TRUE(m.flightModes[0].specs[static_cast<unsigned int>(t)].flags & FunctionSpec::FLAG_FM_DELAY);
    // A curve shared by the modes could not be constant here and different in mode 0, so the
    // sharing flag is off.
    EXPECT_FALSE(m.functions[static_cast<unsigned int>(t)].flags & ModelFunction::FLAG_GLOBAL_CURVE);
    EXPECT_EQ(autorot.mixValues.count(), 1u);
    EXPECT_EQ(autorot.specs.count(), 2u);
}

} // namespace
