/*
 * Drives a bare Sequencer through its point-list calls and then reads its public arrays back.
 * Times and values sit in parallel arrays kept in ascending time order, one pair for the forward
 * run and one for the backward run, each with its own count. Inserting, deleting and searching all
 * rely on that order.
 */
#include "model/Sequencer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Pairs the two parallel arrays up to pointCount, so elements beyond the count play no part in a
// comparison.
std::vector<std::pair<int, int>> forwardPoints(const Sequencer& s)
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < s.pointCount; ++i)
        points.emplace_back(s.pointTimes[i], s.pointValues[i]);
    return points;
}

} // namespace

TEST(SequencerRecord, InsertKeepsTimeOrderAndRefusesRepeatsAndLateTimes)
{
    Sequencer s;
    s.insertPoint(50, 10);
    s.insertPoint(10, -20);
    s.insertPoint(30, 125);
    s.insertPoint(30, 1);     // time present: the first value stays
    s.insertPoint(10000, 5);  // past 9999
    s.insertPoint(9999, -125);
    s.insertPoint(0, 7);
    using P = std::pair<int, int>;
    EXPECT_EQ(forwardPoints(s), (std::vector<P>{{0, 7}, {10, -20}, {30, 125}, {50, 10}, {9999, -125}}));
    EXPECT_EQ(s.pointCountBack, 0);
}

TEST(SequencerRecord, AFullListTakesNoSeventeenthPoint)
{
    Sequencer s;
    // Times fall from 100 to 85, so each insertion goes in front of the earlier points; time 85
    // with value 15 ends at index 0.
    for (int i = 0; i < cMAX_SEQUENCE_POINTS; ++i)
        s.insertPointBack(static_cast<unsigned short>(100 - i), static_cast<signed char>(i));
    s.insertPointBack(5, 99);
    ASSERT_EQ(s.pointCountBack, cMAX_SEQUENCE_POINTS);
    EXPECT_EQ(s.pointTimesBack[0], 85);
    EXPECT_EQ(s.pointTimesBack[15], 100);
    EXPECT_EQ(s.pointValuesBack[0], 15);
}

TEST(SequencerRecord, RestAtBackwardEndHoldsTheLastBackwardTime)
{
    Sequencer s;
    s.flags = Sequencer::FLAG_ASYMMETRIC | Sequencer::FLAG_FORWARD | Sequencer::FLAG_MOVING;
    s.insertPointBack(40, 50);
    s.insertPointBack(12, 20);
    // The last backward time is 40 although it went in first, and elapsed counts 100 per unit of
    // time: 40 becomes 4000.
    s.restAtBackwardEnd();
    EXPECT_EQ(s.flags, Sequencer::FLAG_ASYMMETRIC);
    EXPECT_EQ(s.elapsed, 4000);
}

TEST(SequencerRecord, DeleteAndNearestPoint)
{
    Sequencer s;
    EXPECT_EQ(s.getNearestTimeIndex(5), -1);
    for (unsigned short t : {10, 20, 40})
        s.insertPoint(t, static_cast<signed char>(t));
    struct Case {
        int time;
        int index;
    };
    // 15 lies 5 from both 10 and 20, and the tie goes to the earlier point; 16 is nearer to 20.
    const Case cases[] = {{0, 0}, {15, 0}, {16, 1}, {30, 1}, {31, 2}, {9999, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(s.getNearestTimeIndex(c.time), c.index) << c.time;
    s.deletePoint(3);
    s.deletePoint(-1);
    EXPECT_EQ(s.pointCount, 3);
    s.deletePoint(1);
    using P = std::pair<int, int>;
    EXPECT_EQ(forwardPoints(s), (std::vector<P>{{10, 10}, {40, 40}}));
    s.insertPointBack(7, 1);
    EXPECT_EQ(s.getNearestTimeIndexBack(100), 0);
    s.deletePointBack(0);
    EXPECT_EQ(s.pointCountBack, 0);
    EXPECT_EQ(s.getNearestTimeIndexBack(100), -1);
}
