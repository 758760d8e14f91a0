/*
 * Feeds raw readings to single controls and to the whole 26-slot table, then checks the values,
 * states and calibration file that result. The ControlItem tests often send several readings to
 * one item, because latches and hysteresis make a result depend on the readings before it. The
 * Control tests set host inputs, run getValues for one step and then look at the slots. The
 * CalibrationFile tests work on Calib.jsn in a temporary data directory, where 0 means success, 19
 * a file that was missing or could not be parsed to its end, and 18 a failed write.
 */
#include "base/FileWork.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/support/FakeHostInputs.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Builds the same id and name for whatever type is asked, so type and calibration are all that
// differs between the parameterised cases.
ControlItem makeItem(ControlType type, short min, short max, short center)
{
    ControlItem item(1, type, "P1");
    item.setCalibrationData(min, max, center);
    return item;
}

// Passes false to setValue so that no required position can hold the value back, and true to
// getValue to get the calibrated value rather than the three-state one. The item is changed by the
// call, so repeated calls on one item step through its latch states.
short calibrated(ControlItem& item, short raw)
{
    item.setValue(raw, false);
    return item.getValue(true);
}

// The cases fill this by position, with center after max. The numeric fields are all short, so two
// swapped numbers would still compile and quietly test something else.
struct CalibrationCase
{
    ControlType type;
    short min, max, center;
    short raw;
    short expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CalibrationCase. It prints the centre between the two limits, unlike the field order.
void PrintTo(const CalibrationCase& c, std::ostream* os)
{
    *os << "type " << c.type << " [" << c.min << ", " << c.center << ", " << c.max << "] raw " << c.raw;
}

// Carries nothing but the parameter type; the three instantiations below supply the cases.
class CalibrationByType : public ::testing::TestWithParam<CalibrationCase>
{
};

TEST_P(CalibrationByType, GivesTheCalibratedValue)
{
    const CalibrationCase& c = GetParam();
    // A new item for each case keeps latch or switch state from leaking from one row into the
    // next.
    ControlItem item = makeItem(c.type, c.min, c.max, c.center);
    EXPECT_EQ(calibrated(item, c.raw), c.expected) << "type " << c.type << " raw " << c.raw;
}

// Each side is scaled as (raw - center) * 4000 / (distance from the centre to that limit). With
// limits of 4056, raw 2028 gives 2000, while raw 1 gives 4000 / 4056, cut to 0; the cut goes
// toward zero, so -1 also gives 0. With 202, 488 and 774, raw 631 lies 143 of 286 above the centre
// and gives 2000, and 345 lies 143 below it and gives -2000.
INSTANTIATE_TEST_SUITE_P(
    Proportional, CalibrationByType,
    ::testing::Values(
        // The built-in calibration of P1: clamped beyond the limits, truncated in between.
        CalibrationCase{CONTROL_STICK, -4056, 4056, 0, 4096, 4000},
        CalibrationCase{CONTROL_STICK, -4056, 4056, 0, 2028, 2000},
        CalibrationCase{CONTROL_STICK, -4056, 4056, 0, -2028, -2000},
        CalibrationCase{CONTROL_STICK, -4056, 4056, 0, -4057, -4000},
        CalibrationCase{CONTROL_STICK, -4056, 4056, 0, 1, 0},
        CalibrationCase{CONTROL_STICK, -4056, 4056, 0, -1, 0},
        // An asymmetric centre scales each side on its own.
        CalibrationCase{CONTROL_PROPORTIONAL, 202, 774, 488, 631, 2000},
        CalibrationCase{CONTROL_PROPORTIONAL, 202, 774, 488, 345, -2000},
        // calMax equal to calCenter: no division, 0 up to the maximum.
        CalibrationCase{CONTROL_PROPORTIONAL, -4000, 0, 0, 0, 0},
        CalibrationCase{CONTROL_PROPORTIONAL, -4000, 0, 0, 1, 4000},
        CalibrationCase{CONTROL_PROPORTIONAL, 0, 4000, 0, -1, -4000}));

// The band reaches 400 raw units to each side of the centre, and the rest of the range is
// stretched over the full output: 401 gives 1 * 4000 / 3600 = 1, and 2200 gives 1800 * 4000 / 3600
// = 2000. The limits win over the band: with 100, 200 and 300, raw 301 is only 101 from the centre
// but beyond the maximum, so it gives 4000.
INSTANTIATE_TEST_SUITE_P(
    DeadBand, CalibrationByType,
    ::testing::Values(
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, 400, 0},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, -400, 0},
        // Just outside the band the value starts from 0, not from 10 %.
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, 401, 1},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, -401, -1},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, 2200, 2000},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, 4000, 4000},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -4000, 4000, 0, 4001, 4000},
        // Ranges no wider than the band: nothing left to divide by, the value stays 0 inside.
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -400, 400, 0, 400, 0},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -400, 400, 0, -400, 0},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, -400, 400, 0, 401, 4000},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, 0, 0, 0, 0, 0},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, 100, 300, 200, 250, 0},
        CalibrationCase{CONTROL_PROPORTIONAL_DEADBAND, 100, 300, 200, 301, 4000}));

// The three-position switch compares strictly, so exactly 3000 or -3000 still counts as the
// middle. CONTROL_NONE and CONTROL_AUTO give 0 even for 3500, which would turn a switch on.
INSTANTIATE_TEST_SUITE_P(
    OtherTypes, CalibrationByType,
    ::testing::Values(CalibrationCase{CONTROL_SWITCH3, -4000, 4000, 0, 3001, 4000},
                      CalibrationCase{CONTROL_SWITCH3, -4000, 4000, 0, 3000, 0},
                      CalibrationCase{CONTROL_SWITCH3, -4000, 4000, 0, -3000, 0},
                      CalibrationCase{CONTROL_SWITCH3, -4000, 4000, 0, -3001, -4000},
                      CalibrationCase{CONTROL_NONE, -4000, 4000, 0, 3500, 0},
                      CalibrationCase{CONTROL_AUTO, -4000, 4000, 0, 3500, 0}));

TEST(ControlItem, NewItemsStartAsSpecified)
{
    ControlItem stick(1, CONTROL_STICK, "P1");
    EXPECT_EQ(stick.getValue(true), 0);
    // The switch state starts off although the value itself starts at 0.
    EXPECT_EQ(stick.switchState, -4000);
    EXPECT_EQ(stick.flags, ControlItem::cLATCH);
    EXPECT_EQ(stick.calMin, -4000);
    EXPECT_EQ(stick.calMax, 4000);
    EXPECT_EQ(stick.switchOn, 3000);
    EXPECT_EQ(stick.switchOff, -3000);
    // Two-position types have no middle, so before the first reading they report off instead of 0.
    EXPECT_EQ(ControlItem(9, CONTROL_SWITCH2, "Sa").getValue(true), -4000);
    EXPECT_EQ(ControlItem(9, CONTROL_BUTTON, "Sa").getValue(true), -4000);
}

TEST(ControlItem, TwoPositionSwitchKeepsItsLatchInTheMiddle)
{
    ControlItem item(9, CONTROL_SWITCH2, "Sa");
    // A new item's latch is set: a switch whose host value never leaves ±3000 reads on.
    EXPECT_EQ(calibrated(item, 0), 4000);
    // Only a reading beyond 3000 or -3000 moves the latch. After -3001 a 0 repeats off, after 3001
    // a reading of exactly 3000 repeats on, so the order of these lines is part of the test.
    EXPECT_EQ(calibrated(item, -3001), -4000);
    EXPECT_EQ(calibrated(item, 0), -4000);
    EXPECT_EQ(calibrated(item, 3001), 4000);
    EXPECT_EQ(calibrated(item, 3000), 4000);
}

// Turning on takes more than 3000, turning off takes less than 2500, and in between the last state
// stays. That is why 2500 still reads on after 3001, but 2800 reads off after 2499.
TEST(ControlItem, ButtonWithoutMemoryHoldsOnlyBetween2500And3000)
{
    ControlItem item(9, CONTROL_BUTTON, "Sa");
    EXPECT_EQ(calibrated(item, 3001), 4000);
    EXPECT_EQ(calibrated(item, 2500), 4000);
    EXPECT_EQ(calibrated(item, 2499), -4000);
    EXPECT_EQ(calibrated(item, 2800), -4000);
}

// With button memory the value flips when the reading rises past 3000, and it can flip again only
// after the reading has dropped below 2500.
TEST(ControlItem, MemoryButtonTogglesOncePerPress)
{
    ControlItem item(9, CONTROL_BUTTON, "Sa");
    item.setRequiredPosition(REQUIRED_NONE, true);
    EXPECT_EQ(calibrated(item, 4000), 4000);
    // Holding the button down for many steps must not flip it again; without the re-arm rule it
    // would toggle at every step.
    for (int step = 0; step < 20; ++step)
        EXPECT_EQ(calibrated(item, 4000), 4000);
    EXPECT_EQ(calibrated(item, 2500), 4000);
    EXPECT_EQ(calibrated(item, 4000), 4000) << "not re-armed above 2499";
    // Letting go re-arms the button but leaves its value on. Only the next press, 3001, turns it
    // off, and repeating that reading changes nothing.
    EXPECT_EQ(calibrated(item, 2499), 4000);
    EXPECT_EQ(calibrated(item, 3001), -4000);
    EXPECT_EQ(calibrated(item, 3001), -4000);
}

// The steps run on one item and depend on their order: 3050 reads on when coming from 3101, but 0
// when coming from 2899. A side is entered by 3101 and left by 2899, so jitter around 3000 does
// not make the reading flicker. The negative side mirrors this.
TEST(ControlItem, ThreeStateReadingHasHysteresisAroundTheThresholds)
{
    ControlItem item(1, CONTROL_STICK, "P1");
    struct Step
    {
        short raw;
        short expected;
    };
    const Step steps[] = {{3101, 4000}, {3050, 4000}, {2950, 4000}, {2899, 0},     {3050, 0},
                          {-3050, 0},   {-3101, -4000}, {-2950, -4000}, {-2899, 0}, {3101, 4000}};
    for (const Step& s : steps) {
        item.setValue(s.raw, false);
        // Passing false asks for the three-state reading, which is -4000, 0 or 4000 even for a
        // stick.
        EXPECT_EQ(item.getValue(false), s.expected) << "raw " << s.raw;
    }
}

TEST(ControlItem, RequiredPositionHoldsTheValueWhileChecked)
{
    ControlItem item(1, CONTROL_STICK, "P1");
    // While the check is on and the input is not yet in the required position, setValue returns
    // false and the item reports the required position instead of the input: 4000 here, not 1000.
    item.setRequiredPosition(REQUIRED_ON, false);
    EXPECT_FALSE(item.setValue(1000, true));
    EXPECT_EQ(item.getValue(true), 4000);
    EXPECT_EQ(item.notInRequiredPosition, 1);
    // With the check off the same reading passes, although the required position is still set.
    EXPECT_TRUE(item.setValue(1000, false));
    EXPECT_EQ(item.getValue(true), 1000);
    // Exactly 3000 already satisfies REQUIRED_ON, and passing the check clears
    // notInRequiredPosition.
    EXPECT_TRUE(item.setValue(3000, true));
    EXPECT_EQ(item.notInRequiredPosition, 0);

    item.setRequiredPosition(REQUIRED_OFF, false);
    EXPECT_FALSE(item.setValue(0, true));
    EXPECT_EQ(item.getValue(true), -4000);

    // For the centre, 3500 is refused and 2999 accepted.
    item.setRequiredPosition(REQUIRED_CENTER, false);
    EXPECT_FALSE(item.setValue(3500, true));
    EXPECT_EQ(item.getValue(true), 0);
    EXPECT_TRUE(item.setValue(2999, true));

    ControlItem button(9, CONTROL_BUTTON, "Sa");
    button.setRequiredPosition(REQUIRED_CENTER, false);
    EXPECT_FALSE(button.setValue(0, true));
    EXPECT_EQ(button.getValue(true), -4000) << "centre of a button is held off";
    // A memory button is accepted even with REQUIRED_ON and a reading of 0.
    button.setRequiredPosition(REQUIRED_ON, true);
    EXPECT_TRUE(button.setValue(0, true)) << "a memory button never holds the start-up check";
}

// The latch, the memory bit and the required position share one flags field. Setting or resetting
// the user's choices must leave the latch bit alone, or a two-position switch would lose its
// state.
TEST(ControlItem, RequiredPositionBitsKeepTheLatch)
{
    ControlItem item(9, CONTROL_SWITCH2, "Sa");
    item.setRequiredPosition(REQUIRED_CENTER, true);
    EXPECT_EQ(item.flags, ControlItem::cLATCH | ControlItem::cBUTTON_MEMORY | REQUIRED_CENTER);
    item.setSwitchOnOff(100, -100);
    item.resetUserValues();
    EXPECT_EQ(item.flags, ControlItem::cLATCH);
    EXPECT_EQ(item.switchOn, 3000);
    EXPECT_EQ(item.switchOff, -3000);
    EXPECT_TRUE(ControlItem(5, CONTROL_PROPORTIONAL_DEADBAND, "P5").isProportionalType());
    EXPECT_FALSE(ControlItem(9, CONTROL_SWITCH3, "Sa").isProportionalType());
}

// Ids run from 1 to 26 in slot order, so id is index + 1. The names do not follow their numbers:
// P4 comes before P3, and P9 and P10 sit after Sl.
TEST(Control, TableHas26SlotsInTheirOrder)
{
    Control table;
    EXPECT_EQ(table.getControlsCount(), 26);
    const char* expected[26] = {"P1", "P2", "P4", "P3", "P5", "P6", "P7", "P8", "Sa", "Sb", "Sc", "Sd", "Se",
                                "Sf", "Sg", "Sh", "Si", "Sj", "Sk", "Sl", "P9", "P10", "Sm", "Sn", "So", "Sp"};
    const ControlType types[26] = {CONTROL_STICK, CONTROL_STICK, CONTROL_STICK, CONTROL_STICK,
                                   CONTROL_PROPORTIONAL_DEADBAND, CONTROL_PROPORTIONAL_DEADBAND,
                                   CONTROL_PROPORTIONAL, CONTROL_PROPORTIONAL, CONTROL_NONE, CONTROL_NONE,
                                   CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE,
                                   CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE,
                                   CONTROL_PROPORTIONAL_DEADBAND, CONTROL_PROPORTIONAL_DEADBAND, CONTROL_SWITCH2,
                                   CONTROL_SWITCH2, CONTROL_SWITCH3, CONTROL_SWITCH3};
    for (int i = 0; i < 26; ++i) {
        ControlItem* item = table.getItem(i);
        // ASSERT rather than EXPECT, because the lines below dereference the item.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->id, i + 1);
        EXPECT_STREQ(item->name, expected[i]);
        EXPECT_STREQ(table.names[i], expected[i]);
        EXPECT_EQ(item->type, types[i]) << i;
    }
    EXPECT_EQ(table.getItem(26), nullptr);
    EXPECT_EQ(table.getItem(-1), nullptr);
    // Starting from 7 shows that a failed lookup really writes -1 and does not leave the caller's
    // old index in place.
    int index = 7;
    EXPECT_EQ(table.getItemById(27, &index), nullptr);
    EXPECT_EQ(index, -1);
    index = 7;
    EXPECT_EQ(table.getItemById(0, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(table.getItemById(4, &index), table.getItem(3));
    EXPECT_EQ(index, 3);
    // The index pointer is optional; null is accepted.
    EXPECT_EQ(table.getItemById(22, nullptr), table.getItem(21));
}

TEST(Control, DetectionAndAutoTypes)
{
    Control table;
    EXPECT_EQ(table.detectControls(), 0);
    // Slots 8 to 19 start as CONTROL_NONE and become three-position switches through detection.
    for (int i = 8; i < 20; ++i)
        EXPECT_EQ(table.getItem(i)->type, CONTROL_SWITCH3);
    EXPECT_EQ(table.setControlType(8, CONTROL_SWITCH2), CONTROL_SWITCH2);
    // Auto is resolved at once for the switch slots and the resolved type is returned. For slots 8
    // and 18 it matches what getSharedType reports below: CONTROL_SWITCH3 and CONTROL_NONE.
    EXPECT_EQ(table.setControlType(8, CONTROL_AUTO), CONTROL_SWITCH3) << "auto takes the detected type";
    EXPECT_EQ(table.setControlType(18, CONTROL_AUTO), CONTROL_NONE);
    EXPECT_EQ(table.setControlType(24, CONTROL_AUTO), CONTROL_NONE);
    EXPECT_EQ(table.setControlType(3, CONTROL_AUTO), CONTROL_AUTO) << "the sticks store auto as given";
    // 26 is one past the last slot and gives CONTROL_NONE.
    EXPECT_EQ(table.setControlType(26, CONTROL_SWITCH2), CONTROL_NONE);
    EXPECT_EQ(table.getSharedType(8), CONTROL_SWITCH3);
    EXPECT_EQ(table.getSharedType(18), CONTROL_NONE);
}

TEST(Control, ReadsEverySlotFromTheHostOncePerStep)
{
    FakeHostInputs host;
    Control table;
    // Has to run before the first read: until then slots 8 and 9 are CONTROL_NONE, which reads 0
    // whatever the host sends.
    table.detectControls();
    host.set(0, 4096);
    host.set(1, -2000);
    host.set(2, 123);
    host.set(3, -77);
    host.set(6, 1500);
    host.set(8, 4000);
    host.set(9, -4000);
    host.set(24, 4000);
    host.set(25, -4000);
    EXPECT_FALSE(table.getValues(false));
    EXPECT_EQ(table.getItem(0)->getValue(true), 4000);
    EXPECT_EQ(table.getItem(1)->getValue(true), -2000);
    EXPECT_EQ(table.getItem(8)->getValue(true), 4000);
    EXPECT_EQ(table.getItem(9)->getValue(true), -4000);
    EXPECT_EQ(table.getItem(24)->getValue(true), 4000);
    EXPECT_EQ(table.getItem(25)->getValue(true), -4000);
    // raw keeps the host's number as it came, while the value is clamped: 4096 against 4000.
    EXPECT_EQ(table.getItem(0)->raw, 4096);

    // The accelerometer and gyro inputs return raw numbers of ordinary slots: accelerometer 0 is
    // slot 0, 1 and 2 both give slot 1, and gyro 0, 1 and 2 are slots 2, 3 and 6. Index 3 gives 0
    // for both.
    EXPECT_EQ(table.getAccelInput(0), 4096);
    EXPECT_EQ(table.getAccelInput(1), -2000);
    EXPECT_EQ(table.getAccelInput(2), -2000);
    EXPECT_EQ(table.getAccelInput(3), 0);
    EXPECT_EQ(table.getGyroInput(0), 123);
    EXPECT_EQ(table.getGyroInput(1), -77);
    EXPECT_EQ(table.getGyroInput(2), 1500);
    EXPECT_EQ(table.getGyroInput(3), 0);

    // getValues returns true while a slot is held by its required position. Slot 4 was not set on
    // the host, so it is held at 4000; with the check off the same input no longer counts.
    table.getItem(4)->setRequiredPosition(REQUIRED_ON, false);
    EXPECT_TRUE(table.getValues(true));
    EXPECT_EQ(table.getItem(4)->getValue(true), 4000);
    EXPECT_FALSE(table.getValues(false));
}

// No FakeHostInputs object exists here, so this covers reading with no host behind the table.
TEST(Control, WithoutAHostEverySlotReadsZero)
{
    Control table;
    table.getValues(false);
    EXPECT_EQ(table.getItem(0)->raw, 0);
    EXPECT_EQ(table.getItem(0)->getValue(true), 0);
}

TEST(Control, GyroDeadBand)
{
    FakeHostInputs host;
    Control table;
    // Readings closer to 0 than 60 become 0. From 60 on the number passes unchanged, unlike the
    // calibrated dead band, which starts again from 0.
    const short cases[][2] = {{59, 0}, {-59, 0}, {60, 60}, {-60, -60}, {0, 0}};
    for (const auto& c : cases) {
        host.set(2, c[0]);
        table.getValues(false);
        EXPECT_EQ(table.getGyroInput(0), c[1]) << c[0];
    }
}

TEST(Control, PpmAndStudentInputsAreSilentWithoutALink)
{
    Control table;
    // The data is in place before the link is up, so the zeros below come from the timeouts and
    // not from empty arrays.
    PPMInputs[0] = 1234;
    studentInputs[0] = 2345;
    EXPECT_EQ(table.getPPMInput(0), 0);
    EXPECT_EQ(table.getStudentInput(0), 0);
    // These counters and arrays are globals shared with the other tests, so they are put back at
    // the end. The checks in between are EXPECT, since a failing ASSERT would return early and
    // skip that.
    const int16_t oldPpm = PPMInputsTimeout;
    const int16_t oldStudent = packetTimeout2;
    PPMInputsTimeout = 49;
    packetTimeout2 = 1999;
    EXPECT_EQ(table.getPPMInput(0), 1234);
    // Even with the link up, index 8 for PPM and index 32 for the student inputs give 0.
    EXPECT_EQ(table.getPPMInput(8), 0);
    EXPECT_EQ(table.getStudentInput(0), 2345);
    EXPECT_EQ(table.getStudentInput(32), 0);
    PPMInputsTimeout = oldPpm;
    packetTimeout2 = oldStudent;
    PPMInputs[0] = 0;
    studentInputs[0] = 0;
}

TEST(Control, SwitchTables)
{
    // The start value 99 shows that the mask is written on every call, also when no table is found
    // and null is returned.
    unsigned int mask = 99;
    EXPECT_EQ(Control::getSwitchTable(0, &mask), nullptr);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(Control::getSwitchTable(678, &mask), RV16_24_SWITCH_IDS);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(Control::getSwitchTable(3858, &mask), RW16_24_SWITCH_IDS);
    EXPECT_EQ(mask, 70u);
    EXPECT_EQ(Control::getSwitchTable(680, &mask), RW12_SWITCH_IDS);
    EXPECT_EQ(mask, 0u);
}

// gtest builds a new fixture for each test, so each one starts with its own directory and a table
// holding default calibration. The directory is declared first, so it exists before the table and
// outlives it.
class CalibrationFile : public ::testing::Test
{
protected:
    TempDataDir dir;
    Control table;

    void calibration(int index, short* min, short* max, short* center)
    {
        table.getItem(index)->getCalibrationData(min, max, center);
    }
};

TEST_F(CalibrationFile, MissingFileGives19AndKeepsTheDefaults)
{
    EXPECT_EQ(table.load(), 19);
    short min, max, center;
    calibration(0, &min, &max, &center);
    EXPECT_EQ(min, -4000);
    EXPECT_EQ(max, 4000);
    EXPECT_EQ(center, 0);
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(dir.exists("Calib.jsn"));
}

TEST_F(CalibrationFile, UsableObjectsAreAppliedAndTheRestSkipped)
{
    // Only objects with a known id and all three numbers are applied. Id 2 lacks Center, three
    // entries are not objects, and ids 0 and 99 have no slot; these are passed over without making
    // the load fail. Key names match in any case, as id 8 shows.
    dir.write("Calib.jsn", "[{\"control-Id\":1,\"Min\":-4056,\"Max\":4056,\"Center\":0},"
                           "{\"control-Id\":2,\"Min\":-100,\"Max\":100},"
                           "7,\"x\",[1,2],"
                           "{\"control-Id\":0,\"Min\":1,\"Max\":2,\"Center\":3},"
                           "{\"control-Id\":99,\"Min\":1,\"Max\":2,\"Center\":3},"
                           "{\"CONTROL-ID\":8,\"min\":202,\"max\":774,\"center\":488},"
                           "{\"control-Id\":21,\"Min\":70000,\"Max\":-70000,\"Center\":5}]\n");
    EXPECT_EQ(table.load(), 0);
    short min, max, center;
    calibration(0, &min, &max, &center);
    EXPECT_EQ(min, -4056);
    EXPECT_EQ(max, 4056);
    calibration(1, &min, &max, &center);
    EXPECT_EQ(min, -4000) << "an object without Center is skipped";
    calibration(7, &min, &max, &center);
    EXPECT_EQ(min, 202);
    EXPECT_EQ(max, 774);
    EXPECT_EQ(center, 488);
    calibration(20, &min, &max, &center);
    // 70000 - 65536 leaves 4464, and -70000 becomes -4464, so the limits even swap sides here
    // without being refused.
    EXPECT_EQ(min, static_cast<short>(70000)) << "cut to 16 bits";
    EXPECT_EQ(max, static_cast<short>(-70000));
}

TEST_F(CalibrationFile, TruncatedFileGives19AndKeepsWhatWasReadBefore)
{
    // The text breaks off inside the second object. Id 3 is complete and is applied to slot 2,
    // while id 4 keeps its defaults: the load works object by object and does not undo earlier
    // ones.
    const std::string text = "[{\"control-Id\":3,\"Min\":-3960,\"Max\":3960,\"Center\":0},{\"control-Id\":4,\"Min\":-39";
    dir.write("Calib.jsn", text);
    EXPECT_EQ(table.load(), 19);
    short min, max, center;
    calibration(2, &min, &max, &center);
    EXPECT_EQ(min, -3960);
    calibration(3, &min, &max, &center);
    EXPECT_EQ(min, -4000);
    EXPECT_EQ(dir.read("Calib.jsn"), text) << "a failed load never writes";
}

TEST_F(CalibrationFile, SaveWritesAll26InTableOrderAndLoadsBack)
{
    table.getItem(0)->setCalibrationData(-4056, 4056, 0);
    // The centre lies outside the limits on purpose: the numbers are stored and read back as
    // given, without a range check.
    table.getItem(25)->setCalibrationData(-1, 2, -3);
    ASSERT_EQ(table.save(), 0);
    const std::string text = dir.read("Calib.jsn");
    // rfind with position 0 can match only at the start, so this is a prefix test. It pins the
    // exact spelling, key order and spacing of the output.
    EXPECT_EQ(text.rfind("[{\"control-Id\":1,\"Min\":-4056,\"Max\":4056,\"Center\":0},"
                         "{\"control-Id\":2,\"Min\":-4000,\"Max\":4000,\"Center\":0},",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(",{\"control-Id\":26,\"Min\":-1,\"Max\":2,\"Center\":-3}]"), std::string::npos) << text;

    // A second table starts from defaults, so the values found in it can only come from the file.
    Control other;
    EXPECT_EQ(other.load(), 0);
    short min, max, center;
    other.getItem(25)->getCalibrationData(&min, &max, &center);
    EXPECT_EQ(min, -1);
    EXPECT_EQ(max, 2);
    EXPECT_EQ(center, -3);
}

TEST_F(CalibrationFile, SaveAfterAFailedLoadKeepsTheOldFileAsBad)
{
    dir.write("Calib.jsn", "{\"not\":\"an array\"");
    EXPECT_EQ(table.load(), 19);
    // The failed load itself touches nothing; it is the next save that moves the unreadable file
    // aside before writing.
    EXPECT_FALSE(dir.exists("Calib.jsn.bad"));
    ASSERT_EQ(table.save(), 0);
    EXPECT_EQ(dir.read("Calib.jsn.bad"), "{\"not\":\"an array\"");
    EXPECT_EQ(table.load(), 0);

    // The load just above succeeded, so this save replaces the file directly and the earlier .bad
    // copy keeps its content.
    dir.write("Calib.jsn", "[]");
    ASSERT_EQ(table.save(), 0);
    EXPECT_EQ(dir.read("Calib.jsn.bad"), "{\"not\":\"an array\"") << "only after a failed load";
}

// On the file worker: two saves after a failed load, the first still waiting when the second
// replaces it, keep the old file aside once and leave the newer values; a failure comes back as 18.
TEST_F(CalibrationFile, BackgroundSavesKeepTheOldFileAsideAndLandTheNewest)
{
    dir.write("Calib.jsn", "{\"not\":\"an array\"");
    EXPECT_EQ(table.load(), 19);
    // Blocks the worker with a job that waits for the promise, so both saves are queued before
    // either can run. The shared_future can be copied into the lambda, which a plain future
    // cannot.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    FileWork::post("", [started] {
        started.wait();
        return 0;
    });
    std::vector<int> results;
    for (short max : {1000, 2000}) {
        table.getItem(0)->setCalibrationData(-1000, max, 0);
        table.saveInBackground([&results](int result) { results.push_back(result); });
    }
    // Must come before finishAll, which would otherwise wait for a job that cannot end.
    go.set_value();
    FileWork::finishAll();
    // Both callers get a result, although the second save replaced the first and only its maximum
    // of 2000 reaches the file.
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_EQ(dir.read("Calib.jsn.bad"), "{\"not\":\"an array\"");
    EXPECT_FALSE(dir.exists("Calib.jsn.bad-2"));
    EXPECT_NE(dir.read("Calib.jsn").find("{\"control-Id\":1,\"Min\":-1000,\"Max\":2000,"), std::string::npos);

    // The callback may be null.
    table.saveInBackground(nullptr);
    FileWork::finishAll();
    EXPECT_FALSE(dir.exists("Calib.jsn.bad-2")) << "only after a failed load";

    // Calib.jsn has to go before a directory of the same name can take its place. A file cannot be
    // written over that directory, which forces the failure without relying on permissions.
    ASSERT_EQ(::unlink((dir.path() + "/Calib.jsn").c_str()), 0);
    dir.write("Calib.jsn/keep", "x");
    table.saveInBackground([&results](int result) { results.push_back(result); });
    FileWork::finishAll();
    EXPECT_EQ(results.back(), 18);
    EXPECT_EQ(dir.read("Calib.jsn/keep"), "x");
}

TEST_F(CalibrationFile, UnwritableFileGives18AndLeavesTheTargetAlone)
{
    // Makes Calib.jsn a directory with something in it, so the save must fail and the content must
    // survive.
    dir.write("Calib.jsn/keep", "x");
    EXPECT_EQ(table.save(), 18);
    EXPECT_EQ(dir.read("Calib.jsn/keep"), "x");
}

} // namespace
