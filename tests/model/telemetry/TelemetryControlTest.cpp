/*
 * Checks how a telemetry control turns a sensor value into an output between -4000 and 4000. SetUp
 * describes one sensor parameter and binds control 0 to it; sense() writes a value and step() runs
 * one update of 20 ms. onOff() and proportional() fill the settings of the two kinds of control.
 * The output and the hold time carry over between steps, so the order of values is part of each
 * test.
 */
#include "tests/model/telemetry/TelemetryTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Control 0 reads parameter 1 of one sensor; values are set straight into the store.
class TelemetryControlTest : public TelemetryTest
{
protected:
    void SetUp() override
    {
        TelemetryTest::SetUp();
        // The description creates the item; without it item() finds nothing and sense() would
        // write through a null pointer.
        feed(textFrame(PLAIN_SENSOR, 1, "Height", "m"));
        control().sensorId = PLAIN_SENSOR;
        control().param = 1;
        control().flags = TelemetryControl::FLAG_ENABLED;
    }

    static TelemetryControl& control() { return *model().getTelemetryControl(0); }

    static void sense(int value, unsigned char decimals = 0) { item(PLAIN_SENSOR, 1)->setValue(1, value, decimals); }

    static short step(short dt = 20) { return control().updateValue(&model(), dt); }

    static void onOff(unsigned int condition, int threshold, int band, unsigned char hold)
    {
        // Only the settings change here. FLAG_PROPORTIONAL stays set after proportional(), so a
        // test cannot return to on/off with this call alone.
        control().binary.condition = condition;
        control().binary.threshold = threshold;
        control().binary.band = band;
        control().binary.hold = hold;
    }

    static void proportional(int minimum, int center, int maximum, unsigned char filter)
    {
        control().flags |= TelemetryControl::FLAG_PROPORTIONAL;
        control().proportional = TelemetryControl::ProportionalData{minimum, center, maximum, filter};
    }
};

TEST_F(TelemetryControlTest, HoldKeepsTheOutputOnForTwoSeconds)
{
    onOff(1, 10, 0, 20);
    sense(11);
    EXPECT_EQ(step(), 4000);
    sense(5);
    // A hold of 20 is 2000 ms. These 99 steps reach 1980 ms, and the step after the loop completes
    // the time and switches off.
    for (int ms = 20; ms < 2000; ms += 20)
        ASSERT_EQ(step(), 4000) << ms << " ms after switching on";
    EXPECT_EQ(step(), -4000);

    // Without a hold the output follows at once.
    onOff(1, 10, 0, 0);
    sense(11);
    EXPECT_EQ(step(), 4000);
    sense(5);
    EXPECT_EQ(step(), -4000);
}

TEST_F(TelemetryControlTest, ConditionsWithBandAndDecimals)
{
    struct Case {
        unsigned int condition;
        int value;
        short expected;
    };
    // Threshold 1.00 and band 0.10 with two decimals; the value has one decimal.
    const Case cases[] = {
        {0, 8, 4000},  {0, 10, 4000}, {0, 11, -4000}, {0, 9, -4000}, {0, 8, 4000},
        {1, 12, 4000}, {1, 10, 4000}, {1, 9, -4000},  {1, 10, -4000}, {1, 11, -4000},
        {2, 11, 4000}, {2, 12, -4000}, {2, 9, 4000},
    };
    control().decimals = 2;
    // The cases depend on their order: with condition 1 the value 1.0 keeps the output on after
    // 1.2 but off after 0.9.
    for (const Case& c : cases) {
        onOff(c.condition, 100, 10, 0);
        // The decimals differ, so 12 here means 1.20 against a threshold of 1.00; the raw numbers
        // 12 and 100 would compare the wrong way round.
        sense(c.value, 1);
        EXPECT_EQ(step(), c.expected) << "condition " << c.condition << " value " << c.value;
    }
}

TEST_F(TelemetryControlTest, ProportionalTargetAndFilter)
{
    proportional(-100, 0, 100, 0);
    sense(50);
    EXPECT_EQ(step(), 2000);
    sense(-25);
    EXPECT_EQ(step(), -1000);
    sense(500);
    EXPECT_EQ(step(), 4000);

    // The center equals the maximum, which leaves the upper half no width to divide by; a value
    // there still gives full output.
    proportional(-100, 100, 100, 0);
    sense(100);
    EXPECT_EQ(step(), 4000);

    proportional(-100, 0, 100, 10);
    control().output = 0;
    sense(100);
    // Each step closes 1/21 of the gap in whole numbers: 4000 / 21 = 190, then 3810 / 21 = 181
    // more.
    EXPECT_EQ(step(), 190);
    EXPECT_EQ(step(), 371);
}

TEST_F(TelemetryControlTest, InvalidInputGivesTheDefault)
{
    control().defaultPercent = 50;
    onOff(1, 10, 0, 20);
    EXPECT_EQ(step(), 2000) << "no value yet";

    proportional(-100, 0, 100, 10);
    control().output = 1998;
    // The gap of 2 divided by 21 is 0, so the filter alone never reaches 2000.
    EXPECT_EQ(step(), 1998) << "an empty switch is on: the filter alone moves the output";

    // A switch that is off: the output snaps to the default once it is close.
    model().getTelemetryControl(1)->output = -4000;
    control().switchItem = sourceItem(49);
    control().output = 1998;
    EXPECT_EQ(step(), 2000);
    control().output = 0;
    // This far from the default nothing snaps, and the filter moves by 2000 / 21 = 95.
    EXPECT_EQ(step(), 95);

    control().flags = 0;
    EXPECT_EQ(step(), 0);
}

TEST_F(TelemetryControlTest, StepEvaluatesEveryControl)
{
    onOff(1, 10, 0, 0);
    sense(11);
    model().updateSwitches(20);
    EXPECT_EQ(control().output, 0) << "the step's switch pass runs only inside the bracket";
    Model::startEditing();
    model().updateSwitches(20);
    model().finishEditing(false);
    EXPECT_EQ(control().output, 4000);
    // Control 1 was never enabled, so the pass leaves it at 0.
    EXPECT_EQ(model().getTelemetryControl(1)->output, 0);
}

} // namespace
