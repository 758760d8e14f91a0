/*
 * Plays sequencers step by step and compares their output with traces worked out by hand. make()
 * builds a sequencer with its switch off, setSwitch() moves the control behind that switch, and
 * run() advances the time and collects an output per step. Point times count in units of 100 of
 * elapsed time and a point value of 100 gives 4000, so with the point (10, 100) a step of 100
 * moves the output by 400. State carries over between run() calls until make() starts afresh.
 */
#include "tests/model/runtime/RuntimeTestSupport.h"

#include <vector>

namespace {

class SequencerRun : public RunningModelTest
{
protected:
    // A fresh sequencer on stick 0 (on above the middle), its switch off.
    Sequencer& make(unsigned char flags, std::initializer_list<std::pair<int, int>> forward,
                    std::initializer_list<std::pair<int, int>> backward = {})
    {
        s_ = Sequencer();
        s_.switchItem = controlSwitch(0, 0, true);
        s_.flags = flags;
        for (const auto& p : forward)
            s_.insertPoint(static_cast<unsigned short>(p.first), static_cast<signed char>(p.second));
        for (const auto& p : backward)
            s_.insertPointBack(static_cast<unsigned short>(p.first), static_cast<signed char>(p.second));
        setSwitch(false);
        return s_;
    }

    // The switch point is 0, so the two ends of the travel are clearly on either side of it.
    void setSwitch(bool on) { setControl(0, on ? 4000 : -4000); }

    std::vector<short> run(int steps, int dt = 100)
    {
        std::vector<short> outputs;
        for (int i = 0; i < steps; ++i) {
            s_.update(dt);
            outputs.push_back(s_.output);
        }
        return outputs;
    }

    Sequencer s_;
};

using Trace = std::vector<short>;

TEST_F(SequencerRun, SymmetricRunRetracesTheCurve)
{
    make(0, {{20, 100}});
    run(3, 20);
    setSwitch(true);
    Trace up = run(50, 20);
    // The point (20, 100) lies at 2000, so the first step gives 4000 * 20 / 2000 = 40. On the way
    // back the same curve is read from 1000 down to 0.
    EXPECT_EQ(up[0], 40);
    EXPECT_EQ(up[49], 2000) << "halfway up the segment from (0, 0)";
    EXPECT_EQ(s_.elapsed, 1000);
    setSwitch(false);
    Trace down = run(50, 20);
    EXPECT_EQ(down[0], 1960);
    EXPECT_EQ(down[49], 0);
    EXPECT_EQ(s_.elapsed, 0);
    EXPECT_FALSE(s_.flags & Sequencer::FLAG_MOVING);
}

TEST_F(SequencerRun, PointAtTimeZeroJumpsAndFullValuesReachFiveThousand)
{
    make(0, {{0, 50}, {10, 125}, {20, -125}});
    setSwitch(true);
    // The point at time 0 sets the start to 50 * 40 = 2000. The first 20 of the 1000 up to the
    // next point add 60.
    EXPECT_EQ(run(1, 20)[0], 2000 + 20 * 75 * 40 / 1000);
    run(1, 980);
    EXPECT_EQ(s_.output, 5000);
    run(10, 100);
    EXPECT_EQ(s_.output, -5000);
    run(3, 100);
    EXPECT_EQ(s_.output, -5000) << "holds the last point";
}

TEST_F(SequencerRun, LongSegmentInterpolatesInSixtyFourBits)
{
    make(0, {{9999, 125}});
    setSwitch(true);
    run(2500, 200);
    EXPECT_EQ(s_.elapsed, 500000);
    // 5000 * 500000 is 2.5 billion, too large for a signed 32-bit product. Divided by the segment
    // length of 999900 it gives 2500.
    EXPECT_EQ(s_.output, 2500);
}

TEST_F(SequencerRun, AsymmetricRestartsEachRunOnItsOwnList)
{
    make(Sequencer::FLAG_ASYMMETRIC, {{10, 100}}, {{10, -100}});
    run(12, 100);
    EXPECT_EQ(s_.output, -4000) << "off at rest: the backward list's end";
    setSwitch(true);
    // The forward run starts at 0 on its own list and does not continue from the -4000 held
    // before.
    EXPECT_EQ(run(5, 100), (Trace{400, 800, 1200, 1600, 2000}));
    setSwitch(false);
    EXPECT_EQ(run(2, 100), (Trace{-400, -800})) << "restarts at 0 on the backward list";
}

TEST_F(SequencerRun, AsymmetricWithAnEmptyListDropsToZero)
{
    make(Sequencer::FLAG_ASYMMETRIC, {{5, 100}});
    setSwitch(true);
    run(6, 100);
    EXPECT_EQ(s_.output, 4000);
    setSwitch(false);
    // With no points to play, the output falls to 0 at once instead of holding the 4000 it had
    // reached.
    EXPECT_EQ(run(1)[0], 0) << "no backward points";
    EXPECT_EQ(s_.elapsed, 0);

    make(Sequencer::FLAG_ASYMMETRIC, {}, {{5, -100}});
    run(6, 100);
    EXPECT_EQ(s_.output, -4000);
    setSwitch(true);
    EXPECT_EQ(run(1)[0], 0) << "no forward points";
}

TEST_F(SequencerRun, CycleWithoutForwardPointsLoopsTheBackwardList)
{
    make(Sequencer::FLAG_ASYMMETRIC | Sequencer::FLAG_CYCLE, {}, {{2, -100}});
    setSwitch(true);
    // The first 0 comes from the empty forward turn. After that the pattern repeats every four
    // steps: two down to -4000 and two held there.
    EXPECT_EQ(run(8), (Trace{0, -2000, -4000, -4000, -4000, -2000, -4000, -4000}));
}

TEST_F(SequencerRun, SymmetricCycleAlternatesWhileOn)
{
    make(Sequencer::FLAG_CYCLE, {{5, 100}});
    run(2);
    setSwitch(true);
    // The turn at the top costs one extra step at 4000, while at 0 the curve turns without a
    // pause.
    EXPECT_EQ(run(13), (Trace{800, 1600, 2400, 3200, 4000, 4000, 3200, 2400, 1600, 800, 0, 800, 1600}));
    setSwitch(false);
    EXPECT_EQ(run(3), (Trace{800, 0, 0})) << "off ends cycling and returns";
}

TEST_F(SequencerRun, AsymmetricCyclePlaysBothListsFromTheStart)
{
    make(Sequencer::FLAG_ASYMMETRIC | Sequencer::FLAG_CYCLE, {{2, 100}}, {{2, -100}});
    EXPECT_EQ(run(4), (Trace{-2000, -4000, -4000, -4000}));
    setSwitch(true);
    // Each list takes three steps, two to its end and one to hold it before the other list begins
    // from time 0.
    EXPECT_EQ(run(9), (Trace{2000, 4000, 4000, -2000, -4000, -4000, 2000, 4000, 4000}));
    setSwitch(false);
    EXPECT_EQ(run(3), (Trace{-2000, -4000, -4000}));
}

TEST_F(SequencerRun, FinishCompletesAStartedRun)
{
    make(Sequencer::FLAG_FINISH, {{5, 100}});
    run(2);
    setSwitch(true);
    // The first step after switching on only starts the run and still gives 0. The switch goes off
    // after two steps, yet the curve climbs to 4000 before it returns.
    Trace trace = run(2);
    setSwitch(false);
    const Trace rest = run(10);
    trace.insert(trace.end(), rest.begin(), rest.end());
    EXPECT_EQ(trace, (Trace{0, 800, 1600, 2400, 3200, 4000, 4000, 3200, 2400, 1600, 800, 0}));
    EXPECT_FALSE(s_.flags & Sequencer::FLAG_MOVING);
}

TEST_F(SequencerRun, EmptySwitchGivesZeroWhateverTheFlags)
{
    make(Sequencer::FLAG_FORWARD | Sequencer::FLAG_MOVING | Sequencer::FLAG_CYCLE, {{5, 100}});
    s_.switchItem.reset();
    // Leftovers of an earlier run are planted here. Without a switch the time and the output are
    // cleared, but the flags stay.
    s_.elapsed = 300;
    s_.output = 2400;
    run(3);
    EXPECT_EQ(s_.output, 0);
    EXPECT_EQ(s_.elapsed, 0);
    EXPECT_EQ(s_.flags, Sequencer::FLAG_FORWARD | Sequencer::FLAG_MOVING | Sequencer::FLAG_CYCLE);
}

TEST_F(SequencerRun, PointsDeletedUnderARunningSequencerHoldTheLastValue)
{
    make(0, {{10, 100}, {20, 50}});
    setSwitch(true);
    run(15);
    // Time 1500 is halfway between values 100 and 50, and 75 * 40 = 3000.
    EXPECT_EQ(s_.output, 3000);
    s_.deletePoint(1);
    EXPECT_EQ(s_.interpolatePoints(), 4000) << "elapsed past the last point";
    EXPECT_EQ(run(1)[0], 4000);
    // The next update pulls the time back from 1500 to the end of the remaining point.
    EXPECT_EQ(s_.elapsed, 1000);
    s_.deletePoint(0);
    EXPECT_EQ(run(1)[0], 0);
}

TEST_F(SequencerRun, LoadedAsymmetricSequencerHoldsItsBackwardEnd)
{
    make(Sequencer::FLAG_ASYMMETRIC, {{10, 100}}, {{10, -50}});
    // Puts the sequencer at the end of its backward list without playing it: -50 * 40 = -2000 from
    // the first step.
    s_.restAtBackwardEnd();
    EXPECT_EQ(run(3, 20), (Trace{-2000, -2000, -2000}));
    setSwitch(true);
    EXPECT_EQ(run(1, 20)[0], 80) << "the forward list from 0";
}

TEST_F(SequencerRun, ModelUpdatesAllTen)
{
    for (int i = 0; i < cMAX_SEQUENCES; ++i) {
        Sequencer& q = *model().getSequencer(i);
        q.switchItem = controlSwitch(0, 0, true);
        // Sequencer i needs (i + 1) * 100 to reach its point, so one step of 100 completes the
        // first and brings the tenth to 4000 / 10 = 400.
        q.insertPoint(static_cast<unsigned short>(i + 1), 100);
    }
    setSwitch(true);
    model().updateSequencer(100);
    EXPECT_EQ(model().getSequencer(0)->output, 4000);
    EXPECT_EQ(model().getSequencer(9)->output, 400);
    EXPECT_EQ(model().getSequencer(10), nullptr);
}

} // namespace
