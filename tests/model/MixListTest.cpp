/*
 * Drives the active model's mix, timer and displayed-item lists through adding, copying, deleting
 * and lookup. A mix is one entry in mixes plus one value at the same index in each flight mode's
 * mixValues, so an add that fails part-way must undo its appends. Timers belong to the model,
 * while the items that show them live in the modes and refer to them by id. GLOBAL_TELEMETRY
 * decides whether an item added or deleted for one mode reaches the others too. The calls answer 0
 * for success, 1 for a full or misaligned list and 4 for an index out of range.
 */
#include "tests/model/ModelTestSupport.h"

namespace {

class MixTimerLists : public ActiveModelTest
{
protected:
    // The model already has flight mode 0, so addModes(2) leaves modes 0 to 2. A failed ASSERT in
    // here only leaves this helper; the calling test runs on.
    void addModes(int count)
    {
        for (int i = 0; i < count; ++i) {
            FlightMode mode;
            ASSERT_EQ(model().addFlightMode(mode), 0);
        }
    }

    // A mix value whose intensity tells the copies apart.
    static FunctionMix values(int intensity)
    {
        FunctionMix mix;
        mix.intensity = static_cast<signed char>(intensity);
        return mix;
    }

    // Equal counts matter because index i in mixes and index i in a mode's mixValues describe the
    // same mix.
    void expectAligned()
    {
        for (int m = 0; m < model().flightModeCount; ++m)
            EXPECT_EQ(model().flightModes[m].mixValues.count(), model().mixes.count()) << "mode " << m;
    }

    int itemCount(int mode) { return static_cast<int>(model().flightModes[mode].displayedItems.count()); }
};

TEST_F(MixTimerLists, AddMixAppendsToEveryModeAndSetsTheFlags)
{
    addModes(2);
    ASSERT_EQ(model().addMix(values(10), FUNC_THROTTLE, FUNC_ELEVATOR, false), 0);
    ASSERT_EQ(model().addMix(values(20), FUNC_AILERON, FUNC_RUDDER, false), 0);
    ASSERT_EQ(model().addMix(values(30), FUNC_THROTTLE, FUNC_FLAP, true), 0);
    expectAligned();
    EXPECT_EQ(model().mixes[0].flags, FunctionMixDest::FLAG_GLOBAL);
    // The half-range flag has two causes: a source other than the throttle (mix 1, passed false)
    // or the last argument being true (mix 2, source throttle). Mix 0 has neither.
    EXPECT_EQ(model().mixes[1].flags, FunctionMixDest::FLAG_GLOBAL | FunctionMixDest::FLAG_THROTTLE_HALF_RANGE);
    EXPECT_EQ(model().mixes[2].flags, FunctionMixDest::FLAG_GLOBAL | FunctionMixDest::FLAG_THROTTLE_HALF_RANGE);
    EXPECT_EQ(model().mixes[1].source, FUNC_AILERON);
    EXPECT_EQ(model().mixes[1].destination, FUNC_RUDDER);
    EXPECT_EQ(model().flightModes[2].mixValues[2].intensity, 30);
}

TEST_F(MixTimerLists, FullOrMisalignedListsTakeTheirAppendsBack)
{
    addModes(2);
    for (int i = 0; i < cMAX_MIXES; ++i)
        ASSERT_EQ(model().addMix(values(i), FUNC_AILERON, FUNC_FLAP, true), 0);
    EXPECT_EQ(model().addMix(values(0), FUNC_AILERON, FUNC_FLAP, true), 1);
    EXPECT_EQ(model().copyMix(0), 1);
    // Removing the last of 30 leaves indexes 0 to 28, so 29 is now out of range and copyMix
    // answers 4 instead of 1.
    model().deleteMix(29);
    EXPECT_EQ(model().copyMix(29), 4);
    EXPECT_EQ(model().copyMix(-1), 4);
    expectAligned();

    // Mode 2 one value short: nothing stays appended anywhere.
    model().flightModes[2].mixValues.remove(0);
    // Index 0 is valid and there is room for one more, so the 1 comes from the uneven lists. The
    // counts below show that mixes and modes 0 and 1 got no lasting entry.
    EXPECT_EQ(model().copyMix(0), 1);
    EXPECT_EQ(model().mixes.count(), 29u);
    EXPECT_EQ(model().flightModes[0].mixValues.count(), 29u);
    EXPECT_EQ(model().flightModes[1].mixValues.count(), 29u);
    EXPECT_EQ(model().flightModes[2].mixValues.count(), 28u);
}

TEST_F(MixTimerLists, CopyAndDeleteKeepTheModesInStep)
{
    addModes(1);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(model().addMix(values(i), FUNC_AILERON, FUNC_FLAP, true), 0);
    // Mode 1 now differs from mode 0 at index 3, which shows that copyMix duplicates each mode's
    // own value: 3 in mode 0, 33 in mode 1.
    model().flightModes[1].mixValues[3].intensity = 33;
    ASSERT_EQ(model().copyMix(3), 0);
    expectAligned();
    EXPECT_EQ(model().flightModes[0].mixValues[5].intensity, 3);
    EXPECT_EQ(model().flightModes[1].mixValues[5].intensity, 33);

    model().deleteMix(2);
    expectAligned();
    EXPECT_EQ(model().mixes.count(), 5u);
    // The entries behind the deleted one move down, so what was at index 3 is now at index 2 in
    // both modes.
    EXPECT_EQ(model().flightModes[0].mixValues[2].intensity, 3);
    EXPECT_EQ(model().flightModes[1].mixValues[2].intensity, 33);
    model().deleteMix(7);
    EXPECT_EQ(model().mixes.count(), 5u);
}

TEST_F(MixTimerLists, ConnectionAccess)
{
    EXPECT_EQ(model().getMixConnection(0), nullptr);
    ASSERT_EQ(model().addMix(values(0), FUNC_AILERON, FUNC_FLAP, true), 0);
    ASSERT_EQ(model().addMix(values(0), FUNC_ELEVATOR, FUNC_FLAP, true), 0);
    EXPECT_EQ(model().getMixConnection(1)->source, FUNC_ELEVATOR);
    // An index out of range yields element 0 and must not grow the list, as plain indexing one
    // past the end would. The count of 2 below confirms it.
    EXPECT_EQ(model().getMixConnection(2), &model().mixes[0]);
    EXPECT_EQ(model().getMixConnection(-1), &model().mixes[0]);
    EXPECT_EQ(model().mixes.count(), 2u);

    FunctionMixDest connection;
    connection.source = FUNC_RUDDER;
    connection.destination = FUNC_AILERON;
    EXPECT_EQ(model().setMixConnection(1, connection), &model().mixes[1]);
    EXPECT_EQ(model().mixes[1].source, FUNC_RUDDER);
    // Unlike the getter, the setter does not fall back to element 0: that would overwrite a mix
    // the caller never named.
    EXPECT_EQ(model().setMixConnection(2, connection), nullptr);
    EXPECT_EQ(model().mixes.count(), 2u);
}

TEST_F(MixTimerLists, NewTimersGetTheNextIdAndAnItemInEveryMode)
{
    addModes(2);
    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_TELEMETRY);
    Timer timer;
    timer.label = "Flight";
    ASSERT_EQ(model().addTimer(timer), 0);
    ASSERT_EQ(model().addTimer(timer), 0);
    // The next id follows the ids in use, not the count: after a timer with id 4 the third timer
    // gets 5, not 3.
    model().timers[1].id = 4;
    ASSERT_EQ(model().addTimer(timer), 0);
    EXPECT_EQ(model().timers[2].id, 5);
    EXPECT_STREQ(model().timers[2].label.c_str(), "Flight");
    for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(itemCount(m), 3);
        const TimerTelemList* item = model().getDisplayedItem(2, static_cast<short>(m));
        EXPECT_EQ(item->kind, DISPLAYED_TIMER);
        EXPECT_EQ(item->itemId, 5);
        EXPECT_EQ(item->param, 0);
    }
    for (int i = 3; i < cMAX_TIMERS; ++i)
        ASSERT_EQ(model().addTimer(timer), 0);
    // A refused timer must not leave an item behind either, so the item count stays at the timer
    // limit.
    EXPECT_EQ(model().addTimer(timer), 1);
    EXPECT_EQ(itemCount(0), cMAX_TIMERS);
}

TEST_F(MixTimerLists, DeletingATimerRemovesItsItemsFromEveryMode)
{
    addModes(1);
    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_TELEMETRY);
    Timer timer;
    ASSERT_EQ(model().addTimer(timer), 0);
    ASSERT_EQ(model().addTimer(timer), 0);
    // This item carries the same number as the second timer's id, 2, but is of another kind. It
    // has to survive the timer's deletion.
    ASSERT_EQ(model().addDisplayedItem(1, DISPLAYED_TELEMETRY, 2), 0);
    ASSERT_EQ(model().addDisplayedItem(1, DISPLAYED_TIMER, 2), 0);
    // The size flag shares the kind field, so finding a timer's items means masking it off first;
    // otherwise this item would stay behind. Mode 1 goes from four items to two.
    model().flightModes[1].displayedItems[3].kind |= TimerTelemList::FLAG_DOUBLE_SIZE;
    model().deleteTimer(1);
    ASSERT_EQ(model().timers.count(), 1u);
    EXPECT_EQ(itemCount(0), 1);
    ASSERT_EQ(itemCount(1), 2);
    EXPECT_EQ(model().flightModes[1].displayedItems[1].kind, DISPLAYED_TELEMETRY);
    model().deleteTimer(5);
    EXPECT_EQ(model().timers.count(), 1u);
}

TEST_F(MixTimerLists, SharedItemsGoToEveryModeOrNowhere)
{
    addModes(2);
    ASSERT_NE(model().globalFlags & Model::GLOBAL_TELEMETRY, 0);
    ASSERT_EQ(model().addDisplayedItem(1, DISPLAYED_BUILT_IN, 7), 0);
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(itemCount(m), 1);
    // Appending straight to one mode makes the lengths 1, 1 and 2. A shared add then has no common
    // index to use and is refused with 1.
    model().flightModes[2].displayedItems.append(TimerTelemList(DISPLAYED_TELEMETRY, 1));
    EXPECT_EQ(model().addDisplayedItem(0, DISPLAYED_BUILT_IN, 8), 1);
    EXPECT_EQ(itemCount(0), 1);
    EXPECT_EQ(itemCount(1), 1);
    EXPECT_EQ(itemCount(2), 2);
    EXPECT_EQ(model().addDisplayedItem(3, DISPLAYED_BUILT_IN, 8), 4);

    // With sharing on, naming mode 1 removes index 0 from all three modes. Mode 2 keeps the item
    // that was appended to it alone.
    model().deleteDisplayedItemByIndex(1, 0);
    EXPECT_EQ(itemCount(0), 0);
    EXPECT_EQ(itemCount(1), 0);
    EXPECT_EQ(itemCount(2), 1);
}

TEST_F(MixTimerLists, ItemsPerModeWhenNotShared)
{
    addModes(1);
    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_TELEMETRY);
    ASSERT_EQ(model().addDisplayedItem(1, DISPLAYED_TELEMETRY, -2), 0);
    EXPECT_EQ(itemCount(0), 0);
    ASSERT_EQ(itemCount(1), 1);
    EXPECT_EQ(model().getDisplayedItem(0, 1)->itemId, -2);
    // The getter takes the index first and the mode second, the reverse of addDisplayedItem and
    // deleteDisplayedItemByIndex. Here the index is negative, then mode 0 is empty, then mode 9
    // does not exist.
    EXPECT_EQ(model().getDisplayedItem(-1, 0), nullptr);
    EXPECT_EQ(model().getDisplayedItem(0, 0), nullptr);
    EXPECT_EQ(model().getDisplayedItem(0, 9), nullptr);
    model().deleteDisplayedItemByIndex(0, 0);
    EXPECT_EQ(itemCount(1), 1);
    model().deleteDisplayedItemByIndex(1, 0);
    EXPECT_EQ(itemCount(1), 0);

    for (int i = 0; i < cMAX_DISPLAYED_TIMERS; ++i)
        ASSERT_EQ(model().addDisplayedItem(0, DISPLAYED_BUILT_IN, static_cast<short>(i)), 0);
    EXPECT_EQ(model().addDisplayedItem(0, DISPLAYED_BUILT_IN, 1), 1);
    // The forced form appends everywhere or takes its appends back.
    EXPECT_EQ(model().addDisplayedItem(DISPLAYED_LUA, 3), 1);
    // Mode 1 had room, yet keeps nothing, because mode 0 was full.
    EXPECT_EQ(itemCount(1), 0);
    // The loop used each id once, so kind and id 1 match a single item in mode 0.
    model().deleteDisplayedItem(DISPLAYED_BUILT_IN, 1);
    EXPECT_EQ(itemCount(0), cMAX_DISPLAYED_TIMERS - 1);
}

} // namespace
