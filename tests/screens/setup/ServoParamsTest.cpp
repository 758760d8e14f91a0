/*
 * Checks the screen that edits one servo output at a time: subtrim, end points, limits, direction,
 * delays and curve. The fixture assigns the throttle to output 1 and an aileron to output 2, and
 * the tests then open the screen on the active model. Input arrives as key presses, or as an
 * output value followed by one run of the screen's timer, which updates the live display and may
 * move the focus. Edits land directly in the model's servos, so the tests read them there and
 * again after a save and reload.
 */
#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "screens/setup/FormServoParams.h"
#include "tests/screens/setup/SetupFixture.h"
#include "ui/widgets/Balancebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <string>

namespace {

class ServoParams : public SetupFixture
{
protected:
    // The base fixture must be set up before a model is made. Outputs 3 to 24 are left unassigned,
    // which the name checks rely on.
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO, {{FUNC_AILERON, "Aileron"}, {FUNC_THROTTLE, "Throttle"}});
        active().getServo(0)->code = 271;
        active().getServo(1)->code = 257;
    }

    FormServoParams* openScreen()
    {
        harness.open(new FormServoParams(nullptr));
        return top<FormServoParams>();
    }

    // Sets the output's last value and runs the screen's timer once.
    void live(FormServoParams* form, int output, short value)
    {
        harness.runOnFirmware([form, output, value] {
            form->model->getServo(output)->lastValue = value;
            form->timerCallback();
        });
    }
};

// Indices count from 0 but names show the output from 1, so names[5] belongs to output 6, which
// has no function and shows dots.
TEST_F(ServoParams, OpensOnOutputOneWithTheNewServoValues)
{
    FormServoParams* form = openScreen();
    EXPECT_EQ(form->selected, 0);
    EXPECT_STREQ(form->nameLabel->text.c_str(), "Throttle 1 (1)");
    EXPECT_STREQ(form->names[1]->c_str(), "Aileron 1 (2)");
    EXPECT_STREQ(form->names[5]->c_str(), "... (6)");
    EXPECT_EQ(form->subtrimBox->selectedValue(), 0);
    EXPECT_EQ(form->maxPositiveBox->selectedValue(), 100);
    EXPECT_EQ(form->maxNegativeBox->selectedValue(), -100);
    EXPECT_EQ(form->maxPositiveLimitBox->selectedValue(), 125);
    EXPECT_EQ(form->maxNegativeLimitBox->selectedValue(), -125);
    EXPECT_EQ(form->reverseBox->selectedIndex(), 0);
    EXPECT_EQ(form->delayPositiveBox->selectedValue(), 0);
    EXPECT_EQ(form->delayNegativeBox->selectedValue(), 0);
    signed char curve[cSERVO_CURVE_POINTS];
    form->balancer->getValues(curve);
    for (signed char point : curve)
        EXPECT_EQ(point, 0);
}

// The selection does not wrap round. At either end the arrow that leads nowhere changes to
// BUTTON_ICON_ALT.
TEST_F(ServoParams, ArrowKeysStopAtTheFirstAndLastOutput)
{
    FormServoParams* form = openScreen();
    EXPECT_STREQ(static_cast<String*>(const_cast<void*>(form->buttons[0].content))->c_str(), "(1)");
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON_ALT);
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON);
    tap(KEY_2);
    EXPECT_EQ(form->selected, 0);
    // 23 presses would reach the last output; the extra ones show that it stays there.
    for (int i = 0; i < 30; ++i)
        tap(KEY_3);
    EXPECT_EQ(form->selected, 23);
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON_ALT);
    EXPECT_STREQ(static_cast<String*>(const_cast<void*>(form->buttons[0].content))->c_str(), "(24)");
    tap(KEY_2);
    EXPECT_EQ(form->selected, 22);
    EXPECT_EQ(form->servoBox->selectedIndex(), 22);
}

// At 40 units per percent, 61 is 1.525 and shows 2, while 60 is exactly 1.5 and shows 1. Negative
// values are no mirror image: -61 shows -1. 7000 would be 175 % and is held at 150.
TEST_F(ServoParams, LiveValueRoundsLikeTheOutputs)
{
    FormServoParams* form = openScreen();
    const struct
    {
        short value;
        short shown;
    } cases[] = {{-61, -1}, {61, 2}, {60, 1}, {4000, 100}, {-4000, -100}, {7000, 150}};
    for (const auto& c : cases) {
        live(form, 0, c.value);
        EXPECT_EQ(form->liveBox->value, c.shown) << c.value;
    }
}

// Lets the pilot pick the end point to edit by moving the stick. The switching point is half the
// subtrim, here 40 / 2 = 20 %, with a dead band of 10 % on each side, so the focus moves only
// above 30 % or below 10 % and does not flicker in between.
TEST_F(ServoParams, FocusFollowsTheStickPastTenPercentBeyondHalfTheSubtrim)
{
    active().getServo(0)->middle = 40;
    FormServoParams* form = openScreen();
    Frame* frame = form->getComponent();
    focusRow(FormServoParams::ROW_MAX_NEGATIVE);
    live(form, 0, 0);
    live(form, 0, 29 * 40);
    EXPECT_EQ(frame->getFocusIndex(), FormServoParams::ROW_MAX_NEGATIVE) << "30 % not passed yet";
    live(form, 0, 31 * 40);
    EXPECT_EQ(frame->getFocusIndex(), FormServoParams::ROW_MAX_POSITIVE);
    EXPECT_EQ(form->maxPositiveBox->editing, 1) << "the box is edited at once";
    // 15 % is below the centre of 20 but still inside the band, so the focus stays on the positive
    // row; 9 % leaves it.
    live(form, 0, 15 * 40);
    EXPECT_EQ(frame->getFocusIndex(), FormServoParams::ROW_MAX_POSITIVE) << "within 10 % of half the subtrim";
    live(form, 0, 9 * 40);
    EXPECT_EQ(frame->getFocusIndex(), FormServoParams::ROW_MAX_NEGATIVE);
    EXPECT_EQ(form->maxNegativeBox->editing, 1);

    // The focus only jumps within a pair, between the two end points or between the two limits.
    // Even a full 100 % leaves the subtrim row alone.
    focusRow(FormServoParams::ROW_SUBTRIM);
    live(form, 0, 4000);
    EXPECT_EQ(frame->getFocusIndex(), FormServoParams::ROW_SUBTRIM) << "other rows are left alone";
    focusRow(FormServoParams::ROW_MAX_POSITIVE_LIMIT);
    live(form, 0, -4000);
    EXPECT_EQ(frame->getFocusIndex(), FormServoParams::ROW_MAX_NEGATIVE_LIMIT);
}

// The held function is stored in the model, not in the form, so it would outlast the screen unless
// closing cleared it.
TEST_F(ServoParams, HeldFunctionIsReleasedWhenTheScreenCloses)
{
    FormServoParams* form = openScreen();
    tap(KEY_3);
    // The hold button appears once a curve point is selected. The field is set directly, so
    // checkButtons has to be called to refresh the buttons.
    form->balancer->selected = 3;
    harness.runOnFirmware([form] { form->checkButtons(); });
    EXPECT_EQ(form->buttons[3].content, &Images::ServoHold);
    tap(KEY_4);
    EXPECT_EQ(active().functionWork, FUNC_AILERON);
    EXPECT_EQ(form->buttons[3].type, BUTTON_ICON_ACTIVE);
    tap(KEY_4);
    EXPECT_EQ(active().functionWork, 0);
    // Switched on a third time so that the hold is active when ESC arrives; the 0 afterwards then
    // comes from leaving the screen.
    tap(KEY_4);
    EXPECT_EQ(active().functionWork, FUNC_AILERON);
    form->balancer->selected = -1;
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(active().functionWork, 0);
}

TEST_F(ServoParams, EditsByKeysSurviveASave)
{
    openScreen();
    tap(KEY_3);
    // Each row gets a different number of steps, so a value stored in the wrong field would be
    // noticed: 0 + 3 = 3, 100 - 2 = 98, -100 + 4 = -96, 125 - 5 = 120, -125 + 6 = -119.
    editRow(FormServoParams::ROW_SUBTRIM, KEY_UP, 3);
    editRow(FormServoParams::ROW_MAX_POSITIVE, KEY_DOWN, 2);
    editRow(FormServoParams::ROW_MAX_NEGATIVE, KEY_UP, 4);
    editRow(FormServoParams::ROW_MAX_POSITIVE_LIMIT, KEY_DOWN, 5);
    editRow(FormServoParams::ROW_MAX_NEGATIVE_LIMIT, KEY_UP, 6);
    editRow(FormServoParams::ROW_REVERSE, KEY_UP, 1);
    ModelServo& servo = *active().getServo(1);
    EXPECT_EQ(servo.middle, 3);
    EXPECT_EQ(servo.maxPositive, 98);
    EXPECT_EQ(servo.maxNegative, -96);
    EXPECT_EQ(servo.maxPositiveLimit, 120);
    EXPECT_EQ(servo.maxNegativeLimit, -119);
    EXPECT_TRUE(servo.flags & ModelServo::FLAG_REVERSED);
    EXPECT_EQ(active().modified, 1);
    // Delays and curve are written straight to the servo: this part checks only that they are
    // saved.
    servo.delayPositive = 15;
    servo.delayNegative = 30;
    servo.curve[4] = -7;
    tap(KEY_ESC);

    std::unique_ptr<Model> loaded = saveAndReload();
    const ModelServo& back = *loaded->getServo(1);
    EXPECT_EQ(back.middle, 3);
    EXPECT_EQ(back.maxPositive, 98);
    EXPECT_EQ(back.maxNegative, -96);
    EXPECT_EQ(back.maxPositiveLimit, 120);
    EXPECT_EQ(back.maxNegativeLimit, -119);
    EXPECT_TRUE(back.flags & ModelServo::FLAG_REVERSED);
    EXPECT_EQ(back.delayPositive, 15);
    EXPECT_EQ(back.delayNegative, 30);
    EXPECT_EQ(back.curve[4], -7);
    EXPECT_EQ(loaded->getServo(0)->middle, 0) << "the other outputs keep theirs";
}

// The list index is not the stored id: entry 1 stands for id 4, entry 2 for id 2 and entry 3 for
// id 10. Index -1 means no item and clears id and parameter.
TEST_F(ServoParams, OptionsPageChoosesTheClockPanelItem)
{
    active().clockId = 4;
    active().clockType = DISPLAYED_BUILT_IN;
    FormServoParams* form = openScreen();
    // KEY_1 is pressed with a curve point selected, which brings up the options page as the third
    // open form.
    form->balancer->selected = 0;
    tap(KEY_1);
    ASSERT_EQ(formsOpen(), 3);
    auto* page = top<FormServoParamsEdit>();
    EXPECT_EQ(page->box->selectedIndex(), 1) << "Voltage Rx";
    auto choose = [this, page](int index) {
        harness.runOnFirmware([page, index] {
            page->box->index = static_cast<int16_t>(index);
            FormServoParamsEdit::selectedIndexChanged(page, page->box);
        });
    };
    choose(3);
    EXPECT_EQ(active().clockId, 10u);
    EXPECT_EQ(active().clockType, DISPLAYED_BUILT_IN);
    choose(-1);
    EXPECT_EQ(active().clockId, 0u);
    EXPECT_EQ(active().clockParam, 0);
    EXPECT_EQ(active().clockType, 2);
    // Picks an item again after the clearing, so the reload has to bring back a real choice rather
    // than zeros.
    choose(2);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2);
    form->balancer->selected = -1;
    tap(KEY_5);

    std::unique_ptr<Model> loaded = saveAndReload();
    EXPECT_EQ(loaded->clockId, 2u);
    EXPECT_EQ(loaded->clockParam, 0);
    EXPECT_EQ(loaded->clockType, DISPLAYED_BUILT_IN);
}

} // namespace
