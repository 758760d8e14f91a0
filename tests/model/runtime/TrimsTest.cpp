/*
 * Exercises trims on a running model with three flight modes: key steps, sharing between modes,
 * the storing of trims, and the periodic check that reads trim controls and lets spring trims
 * return. Key tests call the up and down methods directly. Control tests set an input and then
 * call checkTrims, which compares it with the state remembered from the call before, so the order
 * and number of calls matter. The key states are global and are cleared around each test.
 */
#include "base/HostState.h"
#include "tests/model/runtime/RuntimeTestSupport.h"

#include <cstring>
#include <vector>

namespace {

class Trims : public RunningModelTest
{
protected:
    void SetUp() override
    {
        RunningModelTest::SetUp();
        buttonStates = 0;
        aileron = addFunction(FUNC_AILERON);
        // Two copies of mode 0 make modes 0 to 2, and the first trim of each then works on the
        // aileron.
        ASSERT_EQ(model().copyFlightMode(0), 0);
        ASSERT_EQ(model().copyFlightMode(0), 0);
        for (int m = 0; m < 3; ++m)
            model().flightModes[m].trims[0].code = FUNC_AILERON;
    }

    void TearDown() override
    {
        buttonStates = 0;
        RunningModelTest::TearDown();
    }

    // The trim index comes first and the mode second, the reverse of the order in the model's
    // arrays.
    static TrimParams& trim(int t, int mode = 0) { return model().flightModes[mode].trims[t]; }

    ModelFunction* aileron = nullptr;
};

TEST_F(Trims, KeysDoNothingUntilTheModelRuns)
{
    // State 3 is not enough; the keys work from state 4. A refused key returns 0 and leaves the
    // steps alone.
    model().state = 3;
    EXPECT_EQ(model().trimUp(0), 0);
    EXPECT_EQ(trim(0).steps, 0);
    model().state = 4;
    EXPECT_EQ(model().trimUp(0), 2);
    EXPECT_EQ(model().modified, 1);
}

TEST_F(Trims, KeyStepsFollowTheFunctionsInputDirection)
{
    EXPECT_EQ(model().trimUp(0), 2);
    EXPECT_EQ(model().trimUp(0), 4);
    EXPECT_EQ(model().trimDown(0), 2);
    // With the input reversed, the up key lowers the steps: from 2 to the stop at centre, then on
    // to -2.
    aileron->input = proportionalControl(0, true, true);
    EXPECT_EQ(model().trimUp(0), 0);
    EXPECT_EQ(model().trimUp(0), -2);

    trim(1).code = FUNC_FLAP;
    trim(1).steps = 6;
    EXPECT_EQ(model().trimUp(1), 0) << "no flap function";
    EXPECT_EQ(trim(1).steps, 6);
    // An index of 9 is answered with 0 as well.
    EXPECT_EQ(model().trimUp(9), 0);
}

struct SpecialCase {
    short code;
    bool up;
    signed char steps;
    unsigned char step;
    // The return value and the new steps differ for some codes. Spring and rotate trims return 0
    // even though their steps move, while FUNC_TRIM and FUNC_TRIM_ZERO return the new steps. A
    // result of 0 thus does not prove that nothing happened.
    short result;
    signed char after;
};

TEST_F(Trims, SpecialTrimCodes)
{
    const SpecialCase cases[] = {
        {FUNC_TRIM_SPRING, true, 0, 2, 0, 100},    {FUNC_TRIM_SPRING, false, 30, 2, 0, -100},
        {FUNC_TRIM_ROTATE, true, 99, 3, 0, -100},  {FUNC_TRIM_ROTATE, false, -99, 3, 0, 98},
        {FUNC_TRIM_ROTATE, true, 10, 3, 0, 13},    {FUNC_TRIM, true, -2, 4, 0, 0},
        {FUNC_TRIM, true, 0, 4, 4, 4},             {FUNC_TRIM_ZERO, false, 99, 5, 94, 94},
        {FUNC_TRIM_ZERO, true, 98, 5, 100, 100},
    };
    for (const SpecialCase& c : cases) {
        TrimParams& t = trim(2);
        t.code = c.code;
        t.steps = c.steps;
        t.step = c.step;
        short result = c.up ? model().trimUp(2) : model().trimDown(2);
        EXPECT_EQ(result, c.result) << c.code << " from " << int(c.steps);
        EXPECT_EQ(t.steps, c.after) << c.code << " from " << int(c.steps);
    }
}

// A trim is shared with every mode, with the modes of its group, or with none. Each part builds on
// the steps left by the one before.
TEST_F(Trims, SharingAcrossFlightModes)
{
    model().trimUp(0);
    EXPECT_EQ(trim(0, 1).steps, 2);
    EXPECT_EQ(trim(0, 2).steps, 2) << "G-Trims shares with every mode";

    model().globalTrims[0] = 0;
    model().trimUp(0);
    EXPECT_EQ(trim(0).steps, 4);
    EXPECT_EQ(trim(0, 1).steps, 2) << "a trim of its own";

    trim(0).groupMode = 2;
    // The group number sits in the low bits and the trim mode from bit 3 upwards, so only the low
    // bits may decide who shares.
    trim(0, 2).groupMode = 2 | (TRIM_MODE_LINEAR << 3);
    model().trimUp(0);
    EXPECT_EQ(trim(0, 1).steps, 2);
    // The new value is copied, not stepped in each mode: mode 2 goes from 2 straight to 6, because
    // mode 0 went from 4 to 6.
    EXPECT_EQ(trim(0, 2).steps, 6) << "same group, whatever the trim mode";

    // Sharing works from any member of the group. The step is now made in mode 2 and mode 0 takes
    // over its 4.
    model().actualFlightMode = 2;
    model().previousFlightMode = 2;
    model().trimDown(0);
    EXPECT_EQ(trim(0, 2).steps, 4);
    EXPECT_EQ(trim(0).steps, 4);
    EXPECT_EQ(trim(0, 1).steps, 2);
}

TEST_F(Trims, RawStepsNeedOnlyTheFunction)
{
    // Raw steps work before the model runs, move by 1 instead of the trim's step width, and are
    // shared like key steps.
    model().state = 2;
    EXPECT_EQ(model().rawTrimUp(0), 1);
    EXPECT_EQ(trim(0, 2).steps, 1);
    trim(0).steps = 100;
    EXPECT_EQ(model().rawTrimUp(0), 100);
    trim(0).steps = -100;
    EXPECT_EQ(model().rawTrimDown(0), -100);
    // Reversed input turns raw steps around too, so down leads away from the lower end, from -100
    // to -99.
    aileron->input = proportionalControl(0, true, true);
    EXPECT_EQ(model().rawTrimDown(0), -99);
    // A trim code of its own is no function, so the raw step is refused and the steps stay 0.
    trim(3).code = FUNC_TRIM;
    EXPECT_EQ(model().rawTrimUp(3), 0);
    EXPECT_EQ(trim(3).steps, 0);
}

TEST(TrimRecord, StoreAndValue)
{
    const struct {
        // Storing moves the steps into the stored value up to 100 either way and leaves the rest
        // as steps: 80 + 50 = 130 becomes 100 and 30.
        signed char stored, steps, storedAfter, stepsAfter;
    } stores[] = {{80, 50, 100, 30}, {0, 40, 40, 0}, {-60, -70, -100, -30}, {20, -30, -10, 0}};
    for (const auto& c : stores) {
        TrimParams t;
        t.stored = c.stored;
        t.steps = c.steps;
        t.storeTrims();
        EXPECT_EQ(t.stored, c.storedAfter);
        EXPECT_EQ(t.steps, c.stepsAfter);
    }

    TrimParams t;
    t.steps = 10;
    EXPECT_EQ(t.getValue(false), 0) << "no function";
    t.code = FUNC_AILERON;
    t.maxNegative = 50;
    EXPECT_EQ(t.getValue(false), 200);
    // The reversed value is scaled with the maximum of the side it ends up on: -10 * 50 % * 20 =
    // -100.
    EXPECT_EQ(t.getValue(true), -100);
    // The value counts stored and current steps together: 90 + 10 = 100 gives 2000. The raw steps
    // below change only the current part, from 10 to 11 and back.
    t.stored = 90;
    EXPECT_EQ(t.getValue(false), 2000);
    EXPECT_EQ(t.rawTrimUp(), 11);
    EXPECT_EQ(t.rawTrimDown(), 10);
}

TEST_F(Trims, CheckTrimsLeavesAnOpenBracketAlone)
{
    model().trimKeyState = 3;
    // While an edit is open the check must not touch the model, not even to count down the key
    // state. Once the edit is finished, four checks are enough to bring 3 down to 0.
    Model::startEditing();
    model().checkTrims(20);
    EXPECT_EQ(model().trimKeyState, 3);
    model().finishEditing(false);
    model().checkTrims(20);
    model().checkTrims(20);
    model().checkTrims(20);
    model().checkTrims(20);
    EXPECT_EQ(model().trimKeyState, 0);
}

TEST_F(Trims, ProportionalTrimControlMovesOncePerEdge)
{
    trim(4).code = FUNC_AILERON;
    model().flightModes[0].trimControl5 = proportionalControl(0, true);
    const struct {
        int raw;
        signed char steps;
    } sequence[] = {{0, 0}, {3500, 2}, {3600, 2}, {4000, 2}, {0, 2}, {3100, 4}, {-3500, 2}, {-4000, 2}, {-3900, 2},
                    {-2000, 2}, {-3200, 0}};
    for (const auto& s : sequence) {
        setControl(0, s.raw);
        model().checkTrims(20);
        EXPECT_EQ(trim(4).steps, s.steps) << "raw " << s.raw;
    }
    EXPECT_EQ(model().trimKeyState, 5);
    EXPECT_EQ(trim(4, 1).steps, 0) << "trims 5 and 6 are not shared unless marked";
    // Steps made by a control must also close the edit they open.
    EXPECT_EQ(modelEditing, 0);
}

TEST_F(Trims, TwoPositionTrimControlStepsOnSwitchingOn)
{
    ModelFunction* user = addFunction(FUNC_USER1);
    trim(5).code = FUNC_AILERON;
    // The control reads the output of FUNC_USER1, so the test drives it by writing that output
    // directly.
    model().flightModes[0].trimControl6 = sourceItem(77, FUNC_USER1);
    const int outputs[] = {-4000, 4000, 4000, -4000, -4000, 4000, -4000};
    // Only the change from off to on steps, and always upwards. Switching off or staying on leaves
    // the trim as it is.
    const signed char steps[] = {0, 2, 2, 2, 2, 4, 4};
    for (size_t i = 0; i < 7; ++i) {
        user->output = static_cast<short>(outputs[i]);
        model().modified = 0;
        model().checkTrims(20);
        EXPECT_EQ(trim(5).steps, steps[i]) << "step " << i;
    }
}

TEST_F(Trims, SpringTrimFollowsItsControl)
{
    trim(4).code = FUNC_TRIM_SPRING;
    model().flightModes[0].trimControl5 = proportionalControl(0, true);
    setControl(0, 3500);
    model().checkTrims(20);
    EXPECT_EQ(trim(4).steps, 100);
    // A spring trim follows the position of its control instead of stepping on edges. Leaving the
    // outer zone, here at 1000, is enough to bring it back to 0.
    setControl(0, 1000);
    model().checkTrims(20);
    EXPECT_EQ(trim(4).steps, 0);
    setControl(0, -3500);
    model().checkTrims(20);
    EXPECT_EQ(trim(4).steps, -100);
}

TEST_F(Trims, OneEdgePerStep)
{
    trim(4).code = FUNC_AILERON;
    trim(5).code = FUNC_AILERON;
    // Both controls read the same source and switch on in the same check, but one check handles
    // one edge. The second trim has to wait for the next check and must not lose its edge.
    model().flightModes[0].trimControl5 = sourceItem(127);
    model().flightModes[0].trimControl6 = sourceItem(127);
    model().checkTrims(20);
    EXPECT_EQ(trim(4).steps, 2);
    EXPECT_EQ(trim(5).steps, 0);
    model().checkTrims(20);
    EXPECT_EQ(trim(5).steps, 2);
    // A third check finds no edge left, so neither trim moves again.
    model().checkTrims(20);
    EXPECT_EQ(trim(4).steps, 2);
    EXPECT_EQ(trim(5).steps, 2);
}

TEST_F(Trims, TrimSourcesCannotMoveTrims)
{
    trim(4).code = FUNC_AILERON;
    trim(0).steps = 50;
    model().flightModes[0].trimControl5 = sourceItem(106);
    model().checkTrims(20);
    // The second check would show an edge that had only been put off by the first.
    model().checkTrims(20);
    EXPECT_EQ(trim(4).steps, 0);
}

TEST_F(Trims, MomentaryTrimsSpringBackWhenTheirKeysAreReleased)
{
    for (int m = 0; m < 3; ++m) {
        trim(0, m).code = FUNC_TRIM_SPRING;
        trim(0, m).steps = 100;
        trim(1, m).code = FUNC_TRIM_SPRING;
        trim(1, m).steps = -100;
    }
    // Takes the second trim out of global sharing. With no group either, it must not spring back,
    // although its key is not held.
    model().globalTrims[1] = 0;
    buttonStates = 0x800;
    model().checkTrims(20);
    EXPECT_EQ(trim(0).steps, 100) << "key still held";
    // Another button is down now, so the trim's own key has to be told apart from the rest. Its
    // release clears the trim in every mode, since it is shared globally.
    buttonStates = 0x10;
    model().checkTrims(20);
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(trim(0, m).steps, 0) << m;
        EXPECT_EQ(trim(1, m).steps, -100) << "neither shared nor grouped " << m;
    }
    // Once modes 0 and 2 form a group, the trim springs back in both, while mode 1 stays outside
    // at -100.
    trim(1).groupMode = 1;
    trim(1, 2).groupMode = 1;
    model().checkTrims(20);
    EXPECT_EQ(trim(1).steps, 0);
    EXPECT_EQ(trim(1, 1).steps, -100);
    EXPECT_EQ(trim(1, 2).steps, 0);
    EXPECT_EQ(model().modified, 0) << "no edge, nothing marked";
}

TEST_F(Trims, ResetOfAutozeroAndSpringTrims)
{
    // Only the FUNC_TRIM_ZERO and spring trims are reset, and in every flight mode, not just the
    // active one. The function's trim and the one without a code keep their 40.
    const short codes[] = {FUNC_TRIM, FUNC_TRIM_ZERO, FUNC_TRIM_SPRING, FUNC_TRIM_ROTATE, FUNC_AILERON, 0};
    for (int m = 0; m < 3; ++m) {
        for (int t = 0; t < 6; ++t) {
            trim(t, m).code = codes[t];
            trim(t, m).steps = 40;
        }
    }
    model().resetTrimsAutozero();
    for (int m = 0; m < 3; ++m) {
        const signed char expected[] = {40, 0, 0, 40, 40, 40};
        for (int t = 0; t < 6; ++t)
            EXPECT_EQ(trim(t, m).steps, expected[t]) << "mode " << m << " trim " << t;
    }
}

// Runs one script twice, with quiet checks on and off, and compares the state after each step. The
// setting may save work but must not change any result or delay it by a step.
TEST_F(Trims, QuietChecksLeaveTheSameTrimsAtEveryStep)
{
    // A spring trim held by its key and let go, an extra trim control that moves, rests and is then
    // unassigned while out of its centre (once at the step after its edge, with the key state still
    // counting), and a change of flight mode, with long rests between.
    auto script = [this](int step) {
        switch (step) {
        case 0:
            trim(0).code = FUNC_TRIM_SPRING;
            trim(0, 1).code = FUNC_TRIM_SPRING;
            trim(4).code = FUNC_AILERON;
            trim(5).code = FUNC_TRIM_SPRING;
            break;
        case 10:
            buttonStates = 0x1000;
            model().trimUp(0);
            model().trimUp(0);
            break;
        case 30: buttonStates = 0; break;
        case 60: model().flightModes[0].trimControl5 = proportionalControl(0, true); break;
        case 70: setControl(0, 3500); break;
        case 80: setControl(0, 0); break;
        case 90: setControl(0, -3500); break;
        // Control 0 is still at -3500 here, so the remembered state has to be dealt with although
        // the control that caused it is gone.
        case 100: model().flightModes[0].trimControl5.reset(); break;
        case 130: model().flightModes[0].trimControl6 = proportionalControl(1, true); break;
        case 131: setControl(1, 3600); break;
        case 150: model().flightModes[0].trimControl6.reset(); break;
        case 160: model().flightModes[0].trimControl6 = proportionalControl(1, true); break;
        // Control 1 has stayed at 3600 since step 131, so assigning it at step 160 makes an edge
        // at once, and it is taken away again one step later.
        case 161: model().flightModes[0].trimControl6.reset(); break;
        case 180: model().actualFlightMode = 1; break;
        case 190: model().trimDown(0); break;
        case 200: model().actualFlightMode = 0; break;
        default: break;
        }
    };
    struct Snapshot
    {
        // The remembered key and control states are compared as well as the steps, so a difference
        // shows up before it reaches a trim.
        uint8_t keyState, extra0, extra1;
        signed char steps[3][cMAX_TRIMS];
        bool operator==(const Snapshot& o) const
        {
            return keyState == o.keyState && extra0 == o.extra0 && extra1 == o.extra1 &&
                   std::memcmp(steps, o.steps, sizeof steps) == 0;
        }
    };
    auto record = [&](bool quietOn) {
        Config::setQuietChecks(quietOn);
        // Sets the model up afresh, so that the second run does not start from what the first one
        // left.
        SetUp();
        std::vector<Snapshot> steps;
        // The last change comes at step 200, which leaves 60 steps of rest to compare at the end.
        for (int i = 0; i < 260; ++i) {
            script(i);
            model().checkTrims(20);
            Snapshot s{model().trimKeyState, model().extraTrimState[0], model().extraTrimState[1], {}};
            for (int m = 0; m < 3; ++m)
                for (int t = 0; t < cMAX_TRIMS; ++t)
                    s.steps[m][t] = trim(t, m).steps;
            steps.push_back(s);
        }
        // The script leaves both controls off centre. They are centred and quiet checks switched
        // back on, so that the next run or test is not affected.
        setControl(0, 0);
        setControl(1, 0);
        Config::setQuietChecks(true);
        return steps;
    };
    const std::vector<Snapshot> quietRun = record(true);
    const std::vector<Snapshot> fullRun = record(false);
    // Makes sure the script really moved something: step 20 lies between pressing the key at 10
    // and releasing it at 30, step 40 after it. Two runs in which nothing moved would also be
    // equal.
    EXPECT_NE(quietRun[20].steps[0][0], 0) << "the spring trim was held out";
    EXPECT_EQ(quietRun[40].steps[0][0], 0) << "and let go";
    ASSERT_EQ(quietRun.size(), fullRun.size());
    for (size_t i = 0; i < quietRun.size(); ++i)
        ASSERT_TRUE(quietRun[i] == fullRun[i]) << "step " << i << ": key state " << int(quietRun[i].keyState)
                                               << " / " << int(fullRun[i].keyState) << ", trim 5 "
                                               << int(quietRun[i].steps[0][4]) << " / " << int(fullRun[i].steps[0][4]);
}

} // namespace
