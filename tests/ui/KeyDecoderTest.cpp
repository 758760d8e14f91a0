/*
 * Drives FormManager::buttonPressed with simulated key masks and checks which key events come out,
 * at what time and with what repeat count. The fixture's feed() plays the part of the main loop:
 * it calls the decoder in fixed time steps and stores each result other than KEY_NONE as an Event.
 * Decoder state lives in the manager and carries over from one feed() to the next within a test,
 * so consecutive calls continue one timeline. Tests then compare the whole event list, which
 * catches surplus events as well as missing ones.
 */
#include "graphics/Display.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Event
{
    int at;
    ButtonCode key;
    int count;
    bool operator==(const Event& o) const { return at == o.at && key == o.key && count == o.count; }
};

// GoogleTest uses this to print events when a comparison fails; std::dec is restored because
// std::hex would otherwise stick to the stream.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << e.at << " ms, key 0x" << std::hex << e.key << std::dec << ", count " << e.count << "}";
}

class KeyDecoder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = std::make_unique<Display>();
        manager = FormManager::instance(display.get());
        // While this flag is set, held keys are swallowed until a release, so the tests start with
        // it cleared and set it themselves where they need it.
        manager->waitRelease = false;
    }
    // Runs before the fixture's members are destroyed, so the display still exists while the
    // manager is taken down.
    void TearDown() override { FormManager::deleteInstance(); }

    // Feeds the held mask every dt ms from `from` up to and including `to`, collecting events.
    void feed(uint32_t keys, int from, int to, short dt)
    {
        for (int t = from; t <= to; t += dt) {
            // Starts at -1, which no expected event carries, so a count the decoder failed to
            // write shows up in the comparison.
            int n = -1;
            const ButtonCode key = manager->buttonPressed(keys, &n, dt);
            if (key != KEY_NONE)
                events.push_back({t, key, n});
        }
    }

    std::unique_ptr<Display> display;
    FormManager* manager = nullptr;
    std::vector<Event> events;
};

// One step length, the last time to feed, and the times at which events are expected.
struct RepeatCase
{
    short dt;
    int until;
    std::vector<int> times;
};

class KeyRepeat : public KeyDecoder, public ::testing::WithParamInterface<RepeatCase>
{
};

// The first event comes at once, the first repeat once 800 ms are held and the next after
// every 100 ms; the surplus over a threshold is carried (at most 80 ms), so no step yields two.
TEST_P(KeyRepeat, RepeatsAfter800ThenEvery100WithCarryOver)
{
    const RepeatCase& c = GetParam();
    feed(KEY_ENTER, 0, c.until, c.dt);
    std::vector<Event> expected;
    for (size_t i = 0; i < c.times.size(); ++i)
        expected.push_back({c.times[i], KEY_ENTER, static_cast<int>(i) + 1});
    EXPECT_EQ(events, expected);
}

// The times fit a hold that gains nothing in the step right after an event. With 30 ms steps it
// reaches 810 at 840 ms and carries 10, reaches 100 at 960 and carries 0, then 120 at 1110.
INSTANTIATE_TEST_SUITE_P(StepLengths, KeyRepeat,
                         ::testing::Values(RepeatCase{20, 1200, {0, 820, 940, 1060, 1180}},
                                           RepeatCase{30, 1250, {0, 840, 960, 1110, 1230}},
                                           RepeatCase{150, 1700, {0, 1050, 1350, 1650}},
                                           RepeatCase{200, 1800, {0, 1000, 1400, 1800}}),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) {
                             return "Step" + std::to_string(info.param.dt) + "ms";
                         });

TEST_F(KeyDecoder, TwoSecondHoldGivesOneEventAtOnceThenRepeats)
{
    feed(KEY_3, 0, 2000, 20);
    // One press, the first repeat at 820, then nine more every 120 ms up to 1900; the next would
    // fall at 2020, past the end.
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events.front(), (Event{0, KEY_3, 1}));
    EXPECT_EQ(events[1], (Event{820, KEY_3, 2}));
    for (size_t i = 2; i < events.size(); ++i)
        EXPECT_EQ(events[i].at - events[i - 1].at, 120);
}

TEST_F(KeyDecoder, SecondKeyIsReportedAndRepeatsFromTheHoldAlreadyAccumulated)
{
    feed(KEY_1, 0, 380, 20);
    feed(KEY_1 | KEY_3, 400, 840, 20);
    feed(KEY_3, 860, 860, 20);
    // KEY_3 repeats at 840 because the hold begun by KEY_1 at 0 goes on; a fresh hold from 400
    // would repeat at 1220. Letting go of KEY_1 at 860 reports KEY_3 anew with count 1.
    std::vector<Event> expected = {{0, KEY_1, 1}, {400, KEY_3, 1}, {840, KEY_3, 2}, {860, KEY_3, 1}};
    EXPECT_EQ(events, expected);
}

TEST_F(KeyDecoder, LowestNewlyPressedBitWins)
{
    feed(KEY_4, 0, 0, 20);
    // KEY_4 is already held, so the choice is between KEY_2 and KEY_5.
    feed(KEY_4 | KEY_2 | KEY_5, 20, 20, 20);
    feed(KEY_ESC | KEY_ENTER, 40, 40, 20);
    std::vector<Event> expected = {{0, KEY_4, 1}, {20, KEY_2, 1}, {40, KEY_ESC, 1}};
    EXPECT_EQ(events, expected);
}

TEST_F(KeyDecoder, ReleaseGivesOneReleasedEventWithCountZero)
{
    feed(KEY_UP, 0, 40, 20);
    feed(0, 60, 200, 20);
    std::vector<Event> expected = {{0, KEY_UP, 1}, {60, KEY_RELEASED, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(KeyDecoder, WaitReleaseSwallowsHeldKeysButStillReportsTheRelease)
{
    feed(KEY_ENTER, 0, 0, 20);
    manager->waitRelease = true;
    feed(KEY_ENTER, 20, 2000, 20);
    // A further key pressed during the wait is swallowed too, and does not end the wait.
    feed(KEY_ENTER | KEY_1, 2020, 2100, 20);
    EXPECT_TRUE(manager->waitRelease);
    feed(0, 2120, 2140, 20);
    EXPECT_FALSE(manager->waitRelease);
    std::vector<Event> expected = {{0, KEY_ENTER, 1}, {2120, KEY_RELEASED, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(KeyDecoder, KeyHeldSinceBeforeStartIsIgnoredAndItsReleaseIsSilent)
{
    // Set before any key has been reported, unlike the test above, so the release at 1020 gives no
    // event.
    manager->waitRelease = true;
    feed(KEY_MENU, 0, 1000, 20);
    feed(0, 1020, 1040, 20);
    feed(KEY_MENU, 1060, 1060, 20);
    std::vector<Event> expected = {{1060, KEY_MENU, 1}};
    EXPECT_EQ(events, expected);
}

TEST_F(KeyDecoder, MaskedKeysCountAsReleased)
{
    manager->keyMask = 0xFFFFFF & ~static_cast<uint32_t>(KEY_ESC);
    manager->waitRelease = true;
    feed(KEY_ESC, 0, 100, 20);
    // With KEY_ESC masked out the decoder sees no key at all, which ends the wait although the key
    // is still held.
    EXPECT_FALSE(manager->waitRelease);
    feed(KEY_ESC | KEY_5, 120, 120, 20);
    std::vector<Event> expected = {{120, KEY_5, 1}};
    EXPECT_EQ(events, expected);
}

TEST_F(KeyDecoder, IdleTimeGrowsWithoutKeysUpTo32000AndRestartsOnAKey)
{
    // Ten steps, at 0 to 180 ms, add up to 200; the next 200 steps of 200 ms would make 40200
    // without the limit.
    feed(0, 0, 190, 20);
    EXPECT_EQ(manager->helpTimeout, 200);
    feed(0, 200, 40000, 200);
    EXPECT_EQ(manager->helpTimeout, 32000);
    feed(KEY_1, 40200, 40200, 20);
    EXPECT_EQ(manager->helpTimeout, 0);
}

} // namespace
