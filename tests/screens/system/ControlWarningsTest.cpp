/*
 * Drives the control warnings and the stick mode dialog from outside: raw inputs or model fields
 * are set, the firmware is stepped, and the outcome is read from frame pixels, the number of open
 * forms and the config. A count of 1 means only the form beneath the dialog is left. Blinking is
 * judged by comparing a pixel one phase apart, so the order of opening, sampling and stepping
 * matters. Control types and required positions live in the shared table, which the guard member
 * resets around a test.
 */
#include "graphics/DevicePositions.h"
#include "model/Model.h"
#include "screens/system/FormStickMode.h"
#include "screens/system/FormViolated.h"
#include "screens/system/FormViolatedInputs.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/screens/system/ControlTableGuard.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>

namespace {

constexpr int cP1 = 0;
constexpr int cP9 = 20;
constexpr int cSA = 8;
// Steps of one blink phase.
constexpr int cPHASE = 25;

class ControlWarnings : public DialogFixture
{
protected:
    ControlTableGuard guard;

    void SetUp() override
    {
        DialogFixture::SetUp();
        harness.runOnFirmware([] { config.model.state = 2; });
    }
    // Control at index must be at its bottom before flight; the host holds it at raw.
    void require(int index, int raw)
    {
        ControlItem* item = config.control.getItem(index);
        // Under REQUIRED_OFF a raw value of 4000 counts as out of position, while -4000 satisfies
        // it and ends the warning.
        item->setRequiredPosition(REQUIRED_OFF, false);
        harness.inputs().set(index, raw);
    }
    QRgb pixelAt(const ControlRect& r)
    {
        // Integer halves keep the point inside even a rectangle one pixel wide: 1 / 2 is 0, which
        // leaves x itself.
        return harness.frame().pixel(r.x + r.width / 2, r.y + r.height / 2);
    }
    std::string names(bool left)
    {
        char l[FormViolated::cNAMES_SIZE];
        char r[FormViolated::cNAMES_SIZE];
        FormViolated::getNames(l, r, sizeof l);
        return left ? l : r;
    }
};

TEST_F(ControlWarnings, PositionsAreThoseOfThisLine)
{
    unsigned char count = 0;
    const ControlRect* positions = FormViolated::getPositions(&count);
    EXPECT_EQ(count, 20);
    // Compares addresses, so the form must hand out this very table and not one with equal
    // contents.
    EXPECT_EQ(positions, RWXX_POSITION);
    EXPECT_EQ(positions[18].x, 62);
    EXPECT_EQ(positions[16].width, 1);
    EXPECT_EQ(RVXX_POSITION[12].y, 149);
}

// The picture has 20 rectangles, indexes 0 to 19, so index 20 can only be reported by name.
TEST_F(ControlWarnings, ControlWithoutRectangleIsNamedBelowThePicture)
{
    ASSERT_NE(config.control.getItem(cP9)->type, CONTROL_NONE);
    require(cP9, 4000);
    harness.step(2);
    ASSERT_TRUE(config.model.statusFlags & Model::STATUS_NOT_IN_POSITION);
    harness.open(new FormViolated());
    EXPECT_TRUE(powerFormDisabled);
    EXPECT_EQ(names(true), "P9");
    EXPECT_EQ(names(false), "");
    const QImage first = harness.frame();
    harness.step(cPHASE);
    EXPECT_EQ(harness.frame(), first) << "nothing blinks";
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(ControlWarnings, RectanglesBlinkTogetherAndTheWarningEndsWithTheLastReturn)
{
    config.control.setRawControlType(cSA, CONTROL_SWITCH2);
    require(cP1, 4000);
    require(cSA, 4000);
    harness.step(2);
    harness.open(new FormViolated());
    const ControlRect& p1 = RWXX_POSITION[0];
    const ControlRect& sa = RWXX_POSITION[8];
    // Both pixels are taken in the hidden phase right after opening. They must differ 25 steps
    // later and match again after 50, which shows that the two share one phase.
    const QRgb p1Hidden = pixelAt(p1);
    const QRgb saHidden = pixelAt(sa);
    harness.step(cPHASE);
    EXPECT_NE(pixelAt(p1), p1Hidden);
    EXPECT_NE(pixelAt(sa), saHidden);
    harness.step(cPHASE);
    EXPECT_EQ(pixelAt(p1), p1Hidden);
    EXPECT_EQ(pixelAt(sa), saHidden);

    harness.inputs().set(cP1, -4000);
    harness.step(cPHASE);
    EXPECT_EQ(formsOpen(), 2) << "Sa is still up";
    harness.inputs().set(cSA, -4000);
    harness.step(cPHASE + 1);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(ControlWarnings, ChangedLayoutMarksTheControlAndOkAcceptsIt)
{
    // Bit n stands for table index n: 1u << 8 is 256 and marks Sa alone, so the rectangle of Sb
    // must stay still.
    harness.runOnFirmware([] { config.model.controlDifferent = 1u << cSA; });
    harness.open(new FormViolatedInputs());
    const ControlRect& sa = RWXX_POSITION[8];
    const ControlRect& sb = RWXX_POSITION[9];
    const QRgb shown = pixelAt(sa);
    const QRgb other = pixelAt(sb);
    harness.step(cPHASE);
    EXPECT_NE(pixelAt(sa), shown);
    EXPECT_EQ(pixelAt(sb), other);
    EXPECT_STREQ(Form::getStatusMessage(), "Warning: Controls layout has changed.");
    auto* form = top<FormViolatedInputs>();
    int modified = -1;
    // Clearing, clicking and reading happen in one firmware call, so no step in between can change
    // the modified flag.
    harness.runOnFirmware([form, &modified] {
        config.model.modified = 0;
        form->buttonClicked(KEY_3, 1);
        modified = config.model.modified;
    });
    EXPECT_EQ(config.model.controlDifferent, 0u);
    EXPECT_EQ(modified, 0);
    harness.step();
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(ControlWarnings, OffTurnsTheTransmitterOff)
{
    harness.runOnFirmware([] { config.model.controlDifferent = 1; });
    harness.open(new FormViolatedInputs());
    EXPECT_FALSE(Config::isTurningOff());
    harness.press(KEY_1);
    harness.step();
    EXPECT_TRUE(Config::isTurningOff());
    // Turning off is not acceptance: the difference stays recorded, unlike after OK.
    EXPECT_NE(config.model.controlDifferent, 0u);
}

TEST_F(ControlWarnings, StickModeIsStoredOnlyWhenConfirmed)
{
    harness.runOnFirmware([] { config.setMode(SENDER_MODE1); });
    harness.open(new FormStickMode());
    auto* form = top<FormStickMode>();
    // The active button shows the pending choice, not the stored mode, which changes only on
    // Enter.
    EXPECT_EQ(form->buttons[0].type, BUTTON_TEXT_ACTIVE);
    tap(KEY_3);
    EXPECT_EQ(form->buttons[2].type, BUTTON_TEXT_ACTIVE);
    EXPECT_EQ(form->buttons[0].type, BUTTON_TEXT);
    tap(KEY_ESC);
    EXPECT_EQ(config.getMode(), SENDER_MODE1);
    EXPECT_EQ(formsOpen(), 1);

    harness.open(new FormStickMode());
    tap(KEY_2);
    tap(KEY_ENTER);
    EXPECT_EQ(config.getMode(), SENDER_MODE2);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace
