/*
 * Exercises the RC switch form and the accelerometer form against the global model. Every test
 * begins with a fresh model, so option flags and pairing data from an earlier test cannot leak in.
 * Actions go through keys where the path matters, and through direct calls or writes where only
 * the result does. Pairing and blinking depend on time, so those tests advance the clock and step
 * the harness in turns. Settings that must last are read back from a saved and reloaded model.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "screens/system/FormAccelerometer.h"
#include "screens/system/FormPowerSwitchSetting.h"
#include "settings/Config.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

class RcSwitchAccelerometer : public ScreenKeys
{
protected:
    void SetUp() override
    {
        ScreenKeys::SetUp();
        harness.runOnFirmware([] {
            Model fresh(24);
            Model::startEditing();
            config.model = fresh;
            config.model.name.assign("Switch");
            config.model.state = 1;
            config.model.finishEditing(false);
        });
        harness.step();
    }
    void TearDown() override
    {
        // This status is a global outside the model, so the fresh model of the next SetUp would
        // not reset it.
        harness.runOnFirmware([] { rxPowerStatus = 0; });
    }
    template <typename T> T* openScreen()
    {
        T* form = new T();
        harness.open(form);
        return form;
    }
    // Presses a picture button through its row: focus the row, ENTER on the button.
    void press(Frame* frame, int row)
    {
        // KEY_UP raises the focus index and KEY_DOWN lowers it. Twenty taps bound the search if
        // the row cannot take the focus.
        for (int i = 0; i < 20 && frame->getFocusIndex() != row; ++i)
            tap(frame->getFocusIndex() < row ? KEY_UP : KEY_DOWN);
        // Keeps ENTER from reaching the wrong button. It ends only this helper, not the calling
        // test.
        ASSERT_EQ(frame->getFocusIndex(), row);
        tap(KEY_ENTER);
    }
    // Row 0 holds the enable button and stays out of the check, here and in rowsHidden. The two
    // are not opposites: with some rows shown and some hidden, both return false.
    static bool rowsShown(Frame* frame)
    {
        bool all = true;
        for (int i = 1; i < frame->getComponentsCount(); ++i)
            all = all && frame->getComponent(i)->isVisible();
        return all;
    }
    static bool rowsHidden(Frame* frame)
    {
        for (int i = 1; i < frame->getComponentsCount(); ++i)
            if (frame->getComponent(i)->isVisible())
                return false;
        return true;
    }
};

// --- RC switch -------------------------------------------------------------------------------

TEST_F(RcSwitchAccelerometer, EnablingAsksNothingAndDisablingAfterYesClearsThePairing)
{
    auto* form = openScreen<FormPowerSwitchSetting>();
    Frame* frame = form->getComponent();
    EXPECT_TRUE(rowsHidden(frame));
    // Focuses row 0 and presses the enable button. The form count staying at 2 proves that no
    // dialog came up.
    press(frame, 0);
    EXPECT_EQ(formsOpen(), 2) << "no question";
    EXPECT_NE(config.model.optionFlags & Model::OPTION_RC_SWITCH, 0);
    EXPECT_TRUE(rowsShown(frame));
    EXPECT_EQ(form->enableButton->image, &Images::ConfirmSmall);

    // Fills in pairing data as if a device had been found, to give the later disabling something
    // to clear.
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.rcSwitchId = 0x00010002;
        config.model.rcSwitchByte = 7;
        config.model.rcSwitch.setSwitchFunc(0, 1, 0);
        config.model.rcSwitchFlags |= 1;
        config.model.finishEditing(false);
    });
    harness.step(6);
    // The low half of the id is printed first, each half padded to five places: 0x00010002 gives
    // 2, then 1.
    EXPECT_EQ(form->deviceLabel->text.c_str(), std::string("ID:     2:    1"));

    press(frame, 0);
    ASSERT_EQ(formsOpen(), 3) << "Apply changes?";
    // KEY_1 answers No and KEY_5 Yes. Both answers are tried, since only Yes may drop the option
    // and the pairing.
    tap(KEY_1);
    EXPECT_NE(config.model.optionFlags & Model::OPTION_RC_SWITCH, 0) << "No keeps it";
    press(frame, 0);
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_TRUE(rowsHidden(frame));
    harness.step(6);
    EXPECT_STREQ(form->deviceLabel->text.c_str(), "");

    const std::unique_ptr<Model> loaded = saveAndLoad();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->optionFlags & Model::OPTION_RC_SWITCH, 0);
    EXPECT_EQ(loaded->rcSwitchId, 0u);
    EXPECT_EQ(loaded->rcSwitchByte, 0);
    EXPECT_FALSE(loaded->rcSwitch.isAssigned());
    // Only bit 0 was set above, so only that bit is checked.
    EXPECT_EQ(loaded->rcSwitchFlags & 1, 0);
}

TEST_F(RcSwitchAccelerometer, PairingSearchesFiveSecondsBlinkingThenShowsTheCross)
{
    // Sets the option directly instead of pressing the enable button, because the pair button in
    // row 2 is reachable only while the rows are shown.
    harness.runOnFirmware([] { config.model.optionFlags |= Model::OPTION_RC_SWITCH; });
    auto* form = openScreen<FormPowerSwitchSetting>();
    press(form->getComponent(), 2);
    EXPECT_EQ(form->pairButton->image, &Images::WaitSmall);
    EXPECT_STREQ(Form::getStatusMessage(), "Searching...");
    bool sawTick = false;
    bool sawHourglass = false;
    for (int i = 0; i < 40; ++i) {
        // Forty rounds of 100 ms cover about 4 of the 5 seconds, which leaves the end of the
        // search to the next loop.
        harness.advance(100);
        harness.step();
        // The pictures are sampled only from 3999 down, the part in which the button is expected
        // to alternate between tick and hourglass.
        if (form->pairingCountdown <= 3999) {
            sawTick = sawTick || form->pairButton->image == &Images::ConfirmSmall;
            sawHourglass = sawHourglass || form->pairButton->image == &Images::WaitSmall;
        }
    }
    EXPECT_TRUE(sawTick);
    EXPECT_TRUE(sawHourglass);
    // Runs out the remaining second or so; the limit of 20 rounds stops the loop if the countdown
    // hangs.
    for (int i = 0; i < 20 && form->pairingCountdown > 0; ++i) {
        harness.advance(100);
        harness.step();
    }
    // One more round after zero lets the form react to the expired search before its flag and
    // picture are checked.
    harness.advance(100);
    harness.step();
    EXPECT_EQ(form->pairingCountdown, 0);
    EXPECT_EQ(config.model.optionFlags & Model::OPTION_PAIRING_SWITCH, 0);
    EXPECT_EQ(form->pairButton->image, &Images::RejectSmall);
}

TEST_F(RcSwitchAccelerometer, LeavingMidSearchClearsTheStatusAndTheFlag)
{
    harness.runOnFirmware([] { config.model.optionFlags |= Model::OPTION_RC_SWITCH; });
    auto* form = openScreen<FormPowerSwitchSetting>();
    press(form->getComponent(), 2);
    // Proves the flag was set, so that finding it cleared after ESC means something.
    EXPECT_NE(config.model.optionFlags & Model::OPTION_PAIRING_SWITCH, 0);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_STREQ(Form::getStatusMessage(), "");
    EXPECT_EQ(config.model.optionFlags & Model::OPTION_PAIRING_SWITCH, 0);
}

// A stored sound survives an edit of another row; a name the list lacks is still offered.
TEST_F(RcSwitchAccelerometer, StoredSoundNamesSurviveOtherEdits)
{
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.optionFlags |= Model::OPTION_RC_SWITCH;
        std::snprintf(config.model.rcSwitchText1, sizeof config.model.rcSwitchText1, "%s", "on.wav");
        config.model.finishEditing(false);
    });
    auto* form = openScreen<FormPowerSwitchSetting>();
    EXPECT_STREQ(form->onSound->shownText(), "on.wav");
    // An unset sound shows as "..." in the box. That text is for display only and must not reach
    // the model, as the last check of this test verifies.
    EXPECT_STREQ(form->offSound->shownText(), "...");
    // Runs the change handler for the switch box, a row that has nothing to do with sounds. The
    // stored "on.wav" must come through unchanged.
    harness.runOnFirmware([&] { FormPowerSwitchSetting::selectedIndexChanged(form, form->switchBox); });
    EXPECT_STREQ(config.model.rcSwitchText1, "on.wav");
    EXPECT_STREQ(config.model.rcSwitchText2, "");
}

TEST_F(RcSwitchAccelerometer, F1ShowsTheReportedReceiverPower)
{
    struct Case {
        uint8_t status;
        bool enabled;
        SoftKeyType type;
        const Image* picture;
    };
    // Neighbouring rows differ in one thing each: bit 0 chooses between the on and off pictures, a
    // status without bit 7 leaves the key empty, and so does a disabled option even with status
    // 0x81.
    const Case cases[] = {
        {0x81, true, BUTTON_ICON, &Images::SwOn2},
        {0x80, true, BUTTON_ICON, &Images::SwOff2},
        {0x00, true, BUTTON_NONE, nullptr},
        {0x81, false, BUTTON_NONE, nullptr},
    };
    for (const Case& c : cases) {
        // The status and option have to be in place before the form is created, since the key is
        // checked right after opening.
        harness.runOnFirmware([&] {
            rxPowerStatus = c.status;
            if (c.enabled)
                config.model.optionFlags |= Model::OPTION_RC_SWITCH;
            else
                config.model.optionFlags &= static_cast<uint8_t>(~Model::OPTION_RC_SWITCH);
        });
        auto* form = openScreen<FormPowerSwitchSetting>();
        EXPECT_EQ(form->buttons[0].type, c.type) << int(c.status);
        if (c.picture) {
            EXPECT_EQ(form->buttons[0].content, c.picture);
        }
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 1);
    }
}

// --- Accelerometer ---------------------------------------------------------------------------

TEST_F(RcSwitchAccelerometer, EveryChangeWritesAllAxesAndOffsetOnlyTheFirst)
{
    auto* form = openScreen<FormAccelerometer>();
    // The second round ends with 10, a value distinct from the first round's 0, and that one is
    // looked for after loading.
    for (short filter : {0, 10}) {
        harness.runOnFirmware([&] {
            form->filtering[1]->setValue(filter, true);
            form->pitchOffset->setValue(-45, true);
        });
        EXPECT_EQ(config.model.accelerometer.axes[1].filter, filter);
        // The single pitch offset lands in axis 0 only; the neutral values of the other two axes
        // stay 0.
        EXPECT_EQ(config.model.accelerometer.axes[0].neutral, -45);
        EXPECT_EQ(config.model.accelerometer.axes[1].neutral, 0);
        EXPECT_EQ(config.model.accelerometer.axes[2].neutral, 0);
    }
    tap(KEY_ESC);
    const std::unique_ptr<Model> loaded = saveAndLoad();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->accelerometer.axes[1].filter, 10);
    // A new form must take its values from the model, which shows that reading matches writing.
    form = openScreen<FormAccelerometer>();
    EXPECT_EQ(form->filtering[1]->value, 10);
    EXPECT_EQ(form->pitchOffset->value, -45);
}

TEST_F(RcSwitchAccelerometer, MarkersFollowTheValues)
{
    // Full travel of 4000 maps to 35 pixels, so the offset is value * 35 / 4000. For 114 that is
    // 0.9975, cut to 0, and for -115 it is -1.006, cut to -1; these are the values nearest the
    // step on each side.
    EXPECT_EQ(FormAccelerometer::markerOffset(8000 / 2), 35);
    EXPECT_EQ(FormAccelerometer::markerOffset(-4000), -35);
    EXPECT_EQ(FormAccelerometer::markerOffset(114), 0) << "truncated toward zero";
    EXPECT_EQ(FormAccelerometer::markerOffset(-115), -1);
    // +80 degrees: A / 2 = 4000, the box's right edge.
    EXPECT_EQ(FormAccelerometer::markerOffset(80 * 100 / 2), 35);
}

TEST_F(RcSwitchAccelerometer, F1SwitchesTheLiveViewAndTheKeysLook)
{
    auto* form = openScreen<FormAccelerometer>();
    EXPECT_TRUE(form->getComponent()->isVisible());
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON);
    tap(KEY_1);
    // The rows with the settings are hidden while the live view is on, and come back with the
    // second press.
    EXPECT_FALSE(form->getComponent()->isVisible());
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ACTIVE);
    // Lets the live view run through some refreshes before it is switched off again.
    harness.step(6);
    tap(KEY_1);
    EXPECT_TRUE(form->getComponent()->isVisible());
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON);
}

} // namespace
