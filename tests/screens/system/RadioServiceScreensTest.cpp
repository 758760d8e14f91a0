/*
 * Covers two service forms: the output power form, with its hidden RF row and packet rates, and
 * the form listing raw control values. Input comes from held keys, from global packet counters or
 * from host control slots, and the tests then step the harness or call timerCallback themselves
 * before reading the labels. Both forms are also checked for refreshing longer texts without
 * taking heap memory.
 */
#include "screens/system/FormDebugConfig.h"
#include "screens/system/FormOutputPower.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/support/HeapPeak.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OutputPower : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        saved = config.getOutputPower();
        form = new FormOutputPower();
        harness.open(form);
    }
    void TearDown() override
    {
        // Keys still held from a gesture are let go first, then the power found in SetUp is put
        // back.
        harness.release();
        harness.runOnFirmware([this] { config.setOutputPower(saved); });
    }
    // Holds F1 and F4 until the screen has counted `events` key events.
    void holdGesture(int events)
    {
        harness.press(KEY_1 | KEY_4);
        // The 200 steps bound the wait if the form stops counting. The assertion below leaves only
        // this helper, so the calling test goes on after a failure.
        for (int i = 0; i < 200 && form->gestureCount < events; ++i)
            harness.step();
        ASSERT_EQ(form->gestureCount, events);
    }

    RF_Power saved = RF_POWER_0;
    FormOutputPower* form = nullptr;
};

TEST_F(OutputPower, EightEventsWithF1AndF4HeldShowTheRfRow)
{
    EXPECT_FALSE(form->rfRow->isVisible());
    // One event short of the eight that reveal the row.
    holdGesture(7);
    EXPECT_FALSE(form->rfRow->isVisible());
    harness.release(KEY_4);
    harness.step();
    EXPECT_EQ(form->gestureCount, 0) << "letting go of one key restarts the count";
    harness.release();
    harness.step();

    holdGesture(7);
    EXPECT_FALSE(form->rfRow->isVisible());
    // The keys are still down and the count stands at 7, so a single further event decides.
    holdGesture(8);
    EXPECT_TRUE(form->rfRow->isVisible());
    harness.release();
    harness.step();
    EXPECT_EQ(harness.manager()->getActiveForm(), form) << "the gesture keys do not close the screen";
}

TEST_F(OutputPower, ResetSetsMediumPowerWhileTheRowIsHidden)
{
    // Starts from a level other than the expected RF_POWER_1, otherwise a reset that did nothing
    // would pass.
    harness.runOnFirmware([] { config.setOutputPower(RF_POWER_3); });
    tap(KEY_3);
    EXPECT_EQ(config.getOutputPower(), RF_POWER_1);
    EXPECT_EQ(form->powerBox->selectedIndex(), 1);
    EXPECT_STREQ(powerOptions[form->powerBox->selectedIndex()], "Medium Power");
    EXPECT_FALSE(form->rfRow->isVisible());
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(OutputPower, PacketRatesAreTakenEverySecond)
{
    EXPECT_EQ(std::string(form->ppmLine->text.c_str()), "");
    harness.step(50);
    EXPECT_EQ(std::string(form->ppmLine->text.c_str()), "Packets from PPM input: 0/s");
    EXPECT_EQ(std::string(form->studentLine->text.c_str()), "Packets from RF student: 0/s");

    harness.runOnFirmware([] {
        ppmInputPackets = 37;
        studentPackets = 12;
    });
    harness.step(50);
    EXPECT_EQ(std::string(form->ppmLine->text.c_str()), "Packets from PPM input: 37/s");
    EXPECT_EQ(std::string(form->studentLine->text.c_str()), "Packets from RF student: 12/s");
    // Taking a rate also empties its counter. That is why 37 shows for one period and the next one
    // falls back to 0/s.
    EXPECT_EQ(ppmInputPackets, 0);
    harness.step(50);
    EXPECT_EQ(std::string(form->ppmLine->text.c_str()), "Packets from PPM input: 0/s");
}

TEST_F(OutputPower, RefreshTakesNoMemoryForLongerRates)
{
    // Starts at 1, so the final check for 0 fails unless the measurement really ran.
    size_t peak = 1;
    harness.runOnFirmware([&] {
        // The first refresh puts the short "0/s" texts in place before measuring; the measured one
        // must then grow them to five digits without allocating.
        form->timerCallback();
        ppmInputPackets = 65535;
        studentPackets = 65535;
        HeapPeak heap;
        form->timerCallback();
        peak = heap.peak();
    });
    EXPECT_EQ(std::string(form->ppmLine->text.c_str()), "Packets from PPM input: 65535/s");
    EXPECT_EQ(peak, 0u);
}

class DebugConfig : public DialogFixture
{
protected:
    void TearDown() override
    {
        // Puts back the slots driven by the first test below, as the host inputs are shared
        // between tests.
        for (int slot : {0, 2, 3, 8, 15})
            harness.inputs().set(slot, 0);
    }
    static std::string text(const Label* label) { return label->text.c_str(); }
};

TEST_F(DebugConfig, ShowsTheControlSlotsWithinATimerPeriod)
{
    auto* form = new FormDebugConfig();
    harness.open(form);
    EXPECT_EQ(std::string(form->getTitle()->c_str()), "Menu");
    harness.inputs().set(0, 2000);
    harness.inputs().set(2, 1000);
    harness.inputs().set(3, -1000);
    harness.inputs().set(8, 4000);
    harness.inputs().set(15, -4000);
    // The new inputs reach the labels only with a timer refresh, so the harness has to run first.
    harness.step(5);

    EXPECT_EQ(text(form->values[0]), "2000");
    // The column headed "P3" shows slot 2, the control named P4.
    EXPECT_STREQ(config.control.getItem(2)->name, "P4");
    EXPECT_EQ(text(form->values[2]), "1000");
    EXPECT_EQ(text(form->values[3]), "-1000");
    EXPECT_EQ(text(form->missing[1]), "-");
    // Slot 8 is the first left switch and slot 15 the fourth right one. The expected text is read
    // from the control, so only the display is under test and not the conversion of the input.
    EXPECT_EQ(text(form->leftSwitches[0]), std::to_string(config.control.getItem(8)->value));
    EXPECT_EQ(text(form->rightSwitches[3]), std::to_string(config.control.getItem(15)->value));
    EXPECT_EQ(text(form->internalMemory), "N/A");
    EXPECT_NE(text(form->externalMemory).find(" / "), std::string::npos);

    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(DebugConfig, RefreshTakesNoMemoryForLongerValues)
{
    auto* form = new FormDebugConfig();
    harness.open(form);
    size_t peak = 1;
    harness.runOnFirmware([&] {
        // Gives every slot a five-character text, longer than the single digit of a zero value.
        for (int slot = 0; slot < 16; ++slot)
            config.control.getItem(slot)->value = -4000;
        HeapPeak heap;
        form->timerCallback();
        peak = heap.peak();
        for (int slot = 0; slot < 16; ++slot)
            config.control.getItem(slot)->value = 0;
    });
    // Shows that the measured refresh did write the long texts, so a peak of 0 is not just the
    // result of an idle callback.
    EXPECT_EQ(text(form->rightSwitches[3]), "-4000");
    EXPECT_EQ(peak, 0u);
}

} // namespace
