/*
 * Tests the two input pages: calibration on the first, switch pictures and access to the control
 * setup on the second. A calibration starts with a confirmed question, samples raw values from the
 * timer while the firmware is stepped, and ends with another press of the Calib key, which updates
 * the control table and writes Calib.jsn; KEY_4 ends it without storing. Tests hold raw values for
 * whole samples and compare the resulting minimum, maximum and centre. Calibration, types and the
 * lock are shared state, so the fixture and its guard put them back.
 */
#include "graphics/Images.h"
#include "screens/system/FormInputs.h"
#include "screens/system/FormInputs2.h"
#include "screens/system/FormSwitches.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "tests/screens/system/ControlTableGuard.h"
#include "tests/screens/system/SettingsWriteHelpers.h"
#include "tests/support/HeapPeak.h"
#include "tests/ui/DialogFixture.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Steps per 100 ms sample.
constexpr int cTICK = 5;
// Table indexes. Left unscoped so that they convert to int and allow arithmetic such as SB + 1 for
// Sc.
enum Entry { P1 = 0, P5 = 4, P7 = 6, SA = 8, SB = 9 };

struct Calibration
{
    short min, max, centre;
    bool operator==(const Calibration& o) const { return min == o.min && max == o.max && centre == o.centre; }
};

// Lets gtest print the three values when a comparison fails; it must stay in the namespace of
// Calibration to be found.
std::ostream& operator<<(std::ostream& out, const Calibration& c)
{
    return out << "{" << c.min << ", " << c.max << ", " << c.centre << "}";
}

class InputsCalibration : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // The guard saves types, not calibrations. A known range of -4000 to 4000 around 0 is set
        // here, which is also what a control that was not moved must still have at the end.
        for (int i = 0; i < cMAX_CONTROLS; ++i)
            config.control.getItem(i)->setCalibrationData(-4000, 4000, 0);
        harness.step();
    }
    void TearDown() override
    {
        for (int i = 0; i < cMAX_CONTROLS; ++i)
            config.control.getItem(i)->setCalibrationData(-4000, 4000, 0);
        // Done here and not at the end of the locking test, so that a failed assertion there
        // cannot leave the transmitter locked for later tests.
        unlockTransmitter(harness);
    }

    FormInputs* open()
    {
        harness.open(new FormInputs());
        return top<FormInputs>();
    }
    // "Calib", then "Yes" to the question.
    void startCalibration(FormInputs* form)
    {
        tap(KEY_1);
        // A failed ASSERT leaves only this helper, not the calling test, which then continues.
        ASSERT_NE(dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm()), nullptr);
        tap(KEY_5);
        ASSERT_EQ(top<FormInputs>(), form);
        ASSERT_EQ(form->calibrating, 1);
    }
    // Holds each raw value of one slot for a sample.
    void move(int slot, std::initializer_list<int> raws)
    {
        for (int raw : raws) {
            harness.inputs().set(slot, raw);
            // A value held for fewer steps than one sample period could be missed by the timer.
            harness.step(cTICK);
        }
    }
    Calibration calibration(int index)
    {
        Calibration c{};
        config.control.getItem(index)->getCalibrationData(&c.min, &c.max, &c.centre);
        return c;
    }

    ControlTableGuard guard;
};

TEST_F(InputsCalibration, MeasuredTravelBecomesTheCalibration)
{
    struct Case
    {
        const char* name;
        int index;
        std::vector<int> raws;
        Calibration expected;
    };
    // The stored range is 99 % of the measured travel around its midpoint. For -2000 to 3000 the
    // midpoint is 500 and half the travel 2500, so the limits are 500 - 2475 = -1975 and 500 +
    // 2475 = 2975; the release point 2700 does not become the centre. In the third case the travel
    // is 300 + 150 = 450, below 500, and the old calibration stays.
    const Case cases[] = {
        {"full travel, rest in the middle", P1, {0, -3000, 3000, 0}, {-2970, 2970, 0}},
        {"released near one end", P1, {-2000, 3000, 2700}, {-1975, 2975, 500}},
        {"moved less than 500", P1, {0, 300, -150, 0}, {-4000, 4000, 0}},
        {"dead-band control", P5, {-1000, 1000, 0}, {-990, 990, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.control.getItem(c.index)->setCalibrationData(-4000, 4000, 0);
        // Without an old file, finding Calib.jsn afterwards proves that this case wrote it.
        ASSERT_EQ(std::remove("Calib.jsn") == 0 || !harness.dataDir().exists("Calib.jsn"), true);
        FormInputs* form = open();
        startCalibration(form);
        // move() takes an initializer list, which cannot be made from a vector, so the values are
        // passed one at a time.
        for (int raw : c.raws)
            move(c.index, {raw});
        tap(KEY_1);
        EXPECT_EQ(form->calibrating, 0);
        EXPECT_EQ(calibration(c.index), c.expected);
        EXPECT_EQ(calibration(P7), (Calibration{-4000, 4000, 0})) << "an untouched control keeps its calibration";
        EXPECT_TRUE(harness.dataDir().exists("Calib.jsn")) << "written even when nothing moved";
        tap(KEY_ESC);
        EXPECT_EQ(formsOpen(), 1);
        // Back to rest, so that the next case does not begin with this one's last position.
        harness.inputs().set(c.index, 0);
    }
}

TEST_F(InputsCalibration, ANarrowControlReadsItsFullRangeAfterwards)
{
    FormInputs* form = open();
    startCalibration(form);
    move(P7, {500, 200, 800, 500});
    tap(KEY_1);
    // Half the travel is 300, of which 99 % is 297: 500 - 297 = 203 and 500 + 297 = 797.
    EXPECT_EQ(calibration(P7), (Calibration{203, 797, 500}));
    const std::string file = harness.dataDir().read("Calib.jsn");
    EXPECT_NE(file.find("\"Min\":203,\"Max\":797,\"Center\":500"), std::string::npos) << file.substr(0, 400);
    for (int raw : {200, 800, 500}) {
        move(P7, {raw});
        // The ends 200 and 800 lie just outside the stored 203 and 797, so the value is limited to
        // -4000 and 4000. The 1 % margin is what lets a control reach its full range.
        EXPECT_EQ(config.control.getItem(P7)->getValue(true), raw == 200 ? -4000 : raw == 800 ? 4000 : 0) << raw;
    }
}

TEST_F(InputsCalibration, AFailedWriteKeepsTheNewCalibrationInUse)
{
    const std::string before = harness.dataDir().read("Calib.jsn");
    FormInputs* form = open();
    startCalibration(form);
    move(P1, {0, -3000, 3000, 0});
    std::string message;
    // The write has to fail while calibration is being ended, so both the key press and the
    // reading of the message happen inside the callback.
    withReadOnlyFolder(harness, [&] {
        tap(KEY_1);
        message = Form::getStatusMessage();
    });
    EXPECT_EQ(message, "Unable to save configuration");
    EXPECT_EQ(form->calibrating, 0);
    // The table and the file now differ: the new range is in use, while the file still has its
    // earlier contents.
    EXPECT_EQ(calibration(P1), (Calibration{-2970, 2970, 0}));
    EXPECT_EQ(harness.dataDir().read("Calib.jsn"), before);
    harness.inputs().set(P1, 0);
}

TEST_F(InputsCalibration, OnlyCalibAndEscActWhileCalibrating)
{
    FormInputs* form = open();
    startCalibration(form);
    EXPECT_EQ(form->buttons[0].type, BUTTON_TEXT_ACTIVE);
    EXPECT_EQ(form->buttons[4].type, BUTTON_TEXT_ALT);
    // Real travel is sampled first. If one of the ignored keys ended the calibration, P1 would
    // become -2970 to 2970 and the check after KEY_4 would fail.
    move(P1, {-3000, 3000});
    for (uint32_t key : {KEY_5, KEY_ESC, KEY_3, KEY_ENTER}) {
        tap(key);
        EXPECT_EQ(top<FormInputs>(), form) << key;
        EXPECT_EQ(form->calibrating, 1) << key;
    }
    tap(KEY_4);
    EXPECT_EQ(form->calibrating, 0);
    EXPECT_EQ(form->buttons[3].type, BUTTON_TEXT_ALT);
    EXPECT_EQ(calibration(P1), (Calibration{-4000, 4000, 0})) << "Esc stores nothing";

    tap(KEY_1);
    tap(KEY_1);
    EXPECT_EQ(form->calibrating, 0) << "\"No\" to the question";
    EXPECT_EQ(top<FormInputs>(), form);
}

TEST_F(InputsCalibration, LockedTransmitterAsksForTheCodeFirst)
{
    harness.runOnFirmware([] { config.setLocked(14, true); });
    FormInputs* form = open();
    tap(KEY_1);
    ASSERT_NE(dynamic_cast<FormPassword*>(harness.manager()->getActiveForm()), nullptr);
    tap(KEY_1);
    tap(KEY_3);
    tap(KEY_5);
    // The password form may or may not still be open after a wrong code; both are accepted, and it
    // is closed if needed.
    if (dynamic_cast<FormPassword*>(harness.manager()->getActiveForm()))
        tap(KEY_ESC);
    EXPECT_EQ(top<FormInputs>(), form) << "a wrong code asks nothing";
    EXPECT_EQ(form->calibrating, 0);
    EXPECT_TRUE(config.isLocked());

    tap(KEY_1);
    ASSERT_NE(dynamic_cast<FormPassword*>(harness.manager()->getActiveForm()), nullptr);
    tap(KEY_1);
    tap(KEY_2);
    tap(KEY_5);
    EXPECT_FALSE(config.isLocked());
    // Unlocking does not start the calibration by itself. This press leads to the usual question,
    // and the next KEY_5 answers it with "Yes".
    tap(KEY_5);
    auto* question = dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->question, locale.get(397));
    tap(KEY_5);
    EXPECT_EQ(form->calibrating, 1);
}

// A settings file may turn every switch slot into a stick axis: the sampling keeps one entry per
// table slot, so nothing is written past its arrays.
TEST_F(InputsCalibration, EveryTableSlotSampledStaysInsideTheArrays)
{
    for (int i = SA; i < cMAX_CONTROLS; ++i)
        config.control.setRawControlType(i, CONTROL_STICK);
    FormInputs* form = open();
    startCalibration(form);
    for (int i = 0; i < cMAX_CONTROLS; ++i)
        harness.inputs().set(i < FakeHostInputs::cSLOTS ? i : 0, -2000);
    harness.step(cTICK);
    for (int i = 0; i < cMAX_CONTROLS; ++i)
        harness.inputs().set(i, 2000);
    harness.step(cTICK);
    tap(KEY_1);
    // Checks the first slot, the first one turned into a stick and the last, where a short array
    // would show. Travel from -2000 to 2000 gives 2000 * 0.99 = 1980 on both sides.
    for (int i : {0, static_cast<int>(SA), cMAX_CONTROLS - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calibration(i), (Calibration{-1980, 1980, 0}));
    }
    for (int i = 0; i < cMAX_CONTROLS; ++i)
        harness.inputs().set(i, 0);
}

TEST_F(InputsCalibration, PaintAndSamplingAllocateNothing)
{
    FormInputs* form = open();
    startCalibration(form);
    harness.step(cTICK);
    // Starts at 1, so the test cannot pass if the measurement never runs.
    size_t peak = 1;
    harness.runOnFirmware([this, form, &peak] {
        DisplayAdapter view(&harness.manager()->adapter);
        // Created after the view, so that only the callbacks and painting are measured and not the
        // setup.
        HeapPeak heap;
        for (int i = 0; i < 50; ++i) {
            form->timerCallback();
            form->printForm(&view);
        }
        // Painting is measured in both states; the flag is then set back, because the form is
        // still calibrating.
        form->calibrating = 0;
        form->printForm(&view);
        form->calibrating = 1;
        peak = heap.peak();
    });
    EXPECT_EQ(peak, 0u);
}

class InputsSecondPage : public InputsCalibration
{
protected:
    FormInputs2* openSecond()
    {
        tap(KEY_3);
        // Null if another form is active, so callers check the result before using it.
        return dynamic_cast<FormInputs2*>(harness.manager()->getActiveForm());
    }
};

TEST_F(InputsSecondPage, SwitchPicturesFollowTheWiringSigns)
{
    config.control.setRawControlType(SA, CONTROL_SWITCH2);
    config.control.setRawControlType(SB, CONTROL_SWITCH2);
    config.control.setRawControlType(SB + 1, CONTROL_SWITCH3);
    // Sa and Sb get the same type and the same raw value, so their different pictures come from
    // the sign of the control alone.
    harness.inputs().set(SA, 4000);
    harness.inputs().set(SB, 4000);
    harness.inputs().set(SB + 1, 4000);
    open();
    FormInputs2* page = openSecond();
    ASSERT_NE(page, nullptr);
    // Gives the page's timer one sample period to update the pictures from the inputs.
    harness.step(cTICK);
    ASSERT_EQ(config.control.getItem(SB)->getValue(true), 4000);
    ASSERT_GE(page->buttons.count(), 3u);
    // The first shown controls are Sa, Sb, Sc.
    EXPECT_EQ(*page->buttons[0]->caption, String("Sa"));
    EXPECT_EQ(page->buttons[0]->image, &Images::SwitchOff);
    EXPECT_EQ(page->buttons[1]->image, &Images::SwitchOn) << "Sb reads reversed";
    EXPECT_EQ(page->buttons[2]->image, &Images::SwitchDown) << "Sc reads reversed";
    EXPECT_EQ(page->buttons[3]->image, &Images::SwitchNone) << "Sd has no type";
    size_t peak = 1;
    harness.runOnFirmware([page, &peak] {
        HeapPeak heap;
        for (int i = 0; i < 50; ++i)
            page->timerCallback();
        peak = heap.peak();
    });
    EXPECT_EQ(peak, 0u);
    for (int i = SA; i <= SB + 1; ++i)
        harness.inputs().set(i, 0);
}

TEST_F(InputsSecondPage, OkClosesBothPagesAndTheLeftKeyOnlyTheSecond)
{
    FormInputs* first = open();
    ASSERT_NE(openSecond(), nullptr);
    tap(KEY_2);
    // The left key returns to the same first page object, not to a new one.
    EXPECT_EQ(top<FormInputs>(), first);
    ASSERT_NE(openSecond(), nullptr);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(InputsSecondPage, AButtonOpensItsControlsSetupAndTheTypeChangeRebuilds)
{
    open();
    FormInputs2* page = openSecond();
    ASSERT_NE(page, nullptr);
    const unsigned shown = page->buttons.count();
    // Second row, second button: the eighth shown control, Sh (table index 15).
    harness.runOnFirmware([page] { page->rootFrame->setFocus(true, 1); });
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_ENTER);
    auto* setup = dynamic_cast<FormSwitches*>(harness.manager()->getActiveForm());
    ASSERT_NE(setup, nullptr);
    // Sa is at index 8, so the eighth control is at 8 + 7 = 15.
    EXPECT_EQ(setup->selectedIndex(), 15);
    harness.runOnFirmware([] { config.control.setRawControlType(15, CONTROL_PROPORTIONAL); });
    tap(KEY_ESC);
    EXPECT_EQ(top<FormInputs2>(), page);
    // The page object survives the setup form, but its buttons are rebuilt, so pointers to them
    // must not be kept across this point.
    harness.step();
    EXPECT_EQ(page->buttons.count(), shown - 1) << "a proportional control has no button";
}

} // namespace
