/*
 * Checks the control setup form against the three places its choices end up: the control table,
 * the settings and the current model. A test opens a form at a list position, changes widgets on
 * the firmware thread or taps keys, then reads the shown rows and the stored values back. The
 * table and the model belong to the global config, so the form and the checks work on the same
 * objects. Detected types, control types and thresholds are prepared before the form reaches the
 * control concerned.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "screens/system/FormSwitches.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/screens/system/ControlTableGuard.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// These are positions in the form's control list. They mostly equal the table index, but P3 at
// position 2 is table index 3. From SA on, the settings index is the position minus 8, so SK (18)
// is getControlType(10).
enum Position { P3_POSITION = 2, P5_POSITION = 4, P7_POSITION = 6, SA = 8, SK = 18, SM = 22 };
// Entries of the type list, in list order. They are not the CONTROL_ values stored in the table,
// which is why the tests name both.
enum Option { AUTO = 0, NONE = 1, SWITCH2 = 2, SWITCH3 = 3, BUTTON = 4, PROPORTIONAL = 5 };

class SticksSetup : public DialogFixture
{
protected:
    // As a member of the derived fixture it is built after DialogFixture and destroyed before it,
    // once per test.
    ControlTableGuard guard;

    // Takes a list position, not a table index. The result comes from the top of the form stack,
    // so it is the form that receives the next key.
    FormSwitches* open(int position)
    {
        harness.open(new FormSwitches(position));
        return top<FormSwitches>();
    }
    bool shown(FormSwitches* form, int row) { return form->row(row)->isVisible(); }
    void chooseType(FormSwitches* form, int option)
    {
        // The index is set before the callback runs, because the callback is handed the list and
        // has to find the new choice in it. Both happen in one job, with no firmware work in
        // between.
        harness.runOnFirmware([form, option] {
            form->typeList->setIndex(option);
            FormSwitches::optionButtonCallback(form, form->typeList);
        });
    }
    // Edits a row's widget as the user would: the row focused, then the new value.
    void edit(FormSwitches* form, int row, std::function<void()> change)
    {
        harness.runOnFirmware([form, row, change] {
            form->rootFrame->setFocus(true, row);
            change();
        });
    }
    // Expects a table index. Passing P3_POSITION here would fetch the item at index 2, which is
    // not P3.
    ControlItem* item(int index) { return config.control.getItem(index); }
};

// Compares names instead of numbers, because list order and table order differ around P3: at list
// position 2 the text and the item's name must both be "P3", although its table index is 3.
TEST_F(SticksSetup, FixedControlsShowTheirTypeOnlyAndP3IsListedThird)
{
    FormSwitches* form = open(0);
    const char* expected[8] = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"};
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(form->controlList->selectedIndex(), p);
        EXPECT_STREQ(form->controlList->shownText(), expected[p]);
        EXPECT_STREQ(item(form->selectedIndex())->name, expected[p]);
        EXPECT_TRUE(shown(form, FormSwitches::ROW_TYPE_LABEL));
        EXPECT_FALSE(shown(form, FormSwitches::ROW_TYPE_OPTIONS));
        tap(KEY_3);
    }
    EXPECT_EQ(FormSwitches::tableIndex(P3_POSITION), 3);
    // The loop's eighth tap has already moved past P8, so the label of the first control needs a
    // new form.
    harness.open(new FormSwitches(0));
    EXPECT_EQ(std::string(top<FormSwitches>()->typeLabel->text.c_str()), "2-Axis Stick");
}

// One choice must reach the table item, the model's own field for that control and the settings.
// For SK these are item 18, controlK and settings index 18 - 8 = 10.
TEST_F(SticksSetup, TypeChoicesReachTableSettingsAndModel)
{
    FormSwitches* form = open(SK);
    EXPECT_FALSE(shown(form, FormSwitches::ROW_TYPE_LABEL));
    EXPECT_TRUE(form->optionsLabel->isVisible());
    chooseType(form, PROPORTIONAL);
    EXPECT_EQ(item(SK)->type, CONTROL_PROPORTIONAL);
    EXPECT_EQ(config.model.controlK, static_cast<uint32_t>(CONTROL_PROPORTIONAL));
    EXPECT_EQ(config.getControlType(10), CONTROL_PROPORTIONAL);
    EXPECT_EQ(config.model.modified, 1);
    EXPECT_EQ(form->typeList->selectedIndex(), PROPORTIONAL);
    EXPECT_TRUE(shown(form, FormSwitches::ROW_SWITCH_ON));

    // Moves the same form on from SK to the next control, so the second choice must land in item
    // 19, controlL and settings index 11 and leave SK's fields alone.
    tap(KEY_3);
    chooseType(form, BUTTON);
    EXPECT_EQ(item(SK + 1)->type, CONTROL_BUTTON);
    EXPECT_EQ(config.model.controlL, static_cast<uint32_t>(CONTROL_BUTTON));
    EXPECT_EQ(config.getControlType(11), CONTROL_BUTTON);
    EXPECT_TRUE(shown(form, FormSwitches::ROW_MEMORY));
    EXPECT_FALSE(shown(form, FormSwitches::ROW_SWITCH_ON));
}

TEST_F(SticksSetup, AutoTakesTheDetectedTypeOnWindowSwitchesOnly)
{
    // Plays the detected type for settings index 0, which belongs to SA. It must be there before
    // AUTO is chosen, since the item takes its type from it.
    config.control.inputTypes[0] = CONTROL_SWITCH2;
    FormSwitches* form = open(SA);
    EXPECT_TRUE(shown(form, FormSwitches::ROW_TYPE_LABEL));
    EXPECT_FALSE(form->optionsLabel->isVisible());
    chooseType(form, AUTO);
    EXPECT_EQ(item(SA)->type, CONTROL_SWITCH2);
    // The setting keeps AUTO while the table item holds the detected type, so the list still shows
    // AUTO and not the two-position entry.
    EXPECT_EQ(config.getControlType(0), CONTROL_AUTO);
    EXPECT_EQ(form->typeList->selectedIndex(), AUTO);

    harness.open(new FormSwitches(SM));
    form = top<FormSwitches>();
    EXPECT_FALSE(shown(form, FormSwitches::ROW_TYPE_LABEL));
    chooseType(form, AUTO);
    // SM has no detection to draw on, so AUTO leaves its item without a type, though settings
    // index 22 - 8 = 14 still records AUTO.
    EXPECT_EQ(item(SM)->type, CONTROL_NONE);
    EXPECT_EQ(config.getControlType(SM - 8), CONTROL_AUTO);
}

TEST_F(SticksSetup, SwitchOnNeverFallsBelowSwitchOff)
{
    FormSwitches* form = open(P5_POSITION);
    ASSERT_TRUE(shown(form, FormSwitches::ROW_SWITCH_OFF));
    // One step in the box is 40 raw units, so 80 becomes 3200. That is above the default switch-on
    // value of 3000, which is therefore pulled up to the same 3200.
    edit(form, FormSwitches::ROW_SWITCH_OFF, [form] { form->switchOffBox->setValue(80, false); });
    EXPECT_EQ(form->switchOnBox->selectedValue(), 80);
    EXPECT_EQ(item(4)->switchOn, 3200);
    EXPECT_EQ(item(4)->switchOff, 3200);

    // The same rule from the other side: -50 * 40 = -2000 lies below the switch-off value of 3200,
    // so switch-off is pulled down with it.
    edit(form, FormSwitches::ROW_SWITCH_ON, [form] { form->switchOnBox->setValue(-50, false); });
    EXPECT_EQ(form->switchOffBox->selectedValue(), -50);
    EXPECT_EQ(item(4)->switchOn, -2000);
    EXPECT_EQ(item(4)->switchOff, -2000);
}

TEST_F(SticksSetup, ThreePositionSwitchShowsOnlyItsRequiredPosition)
{
    // Type and thresholds are set before opening, because the visible rows and the box contents
    // come from the item.
    config.control.setRawControlType(SA, CONTROL_SWITCH3);
    item(SA)->setSwitchOnOff(1000, -1000);
    FormSwitches* form = open(SA);
    EXPECT_FALSE(shown(form, FormSwitches::ROW_SWITCH_ON));
    EXPECT_FALSE(shown(form, FormSwitches::ROW_SWITCH_OFF));
    EXPECT_FALSE(shown(form, FormSwitches::ROW_MEMORY));
    EXPECT_TRUE(shown(form, FormSwitches::ROW_REQUIRED));
    // The switch-on box is hidden for this type but still holds a value: 60 * 40 = 2400 must be in
    // the item at the end, while switch-off stays at -1000.
    harness.runOnFirmware([form] { form->switchOnBox->setValue(60, true); });
    edit(form, FormSwitches::ROW_REQUIRED, [form] { form->requiredList->show(REQUIRED_CENTER);
                                                    FormSwitches::buttonChangeCallback(form, form->requiredList); });
    EXPECT_EQ(item(SA)->getRequiredPosition(), REQUIRED_CENTER);
    EXPECT_EQ(item(SA)->switchOn, 2400);
    EXPECT_EQ(item(SA)->switchOff, -1000);
}

TEST_F(SticksSetup, ButtonMemoryOnlyForButtons)
{
    config.control.setRawControlType(SA, CONTROL_BUTTON);
    FormSwitches* form = open(SA);
    ASSERT_TRUE(shown(form, FormSwitches::ROW_MEMORY));
    edit(form, FormSwitches::ROW_MEMORY, [form] { form->memoryList->show(1);
                                                  FormSwitches::buttonChangeCallback(form, form->memoryList); });
    EXPECT_TRUE(item(SA)->hasButtonMemory());

    // The type is changed before KEY_3 moves the form there. The memory choice is then forced
    // through the callback, and the item must still refuse it because it is no button.
    config.control.setRawControlType(SA + 1, CONTROL_SWITCH2);
    tap(KEY_3);
    edit(form, FormSwitches::ROW_MEMORY, [form] { form->memoryList->show(1);
                                                  FormSwitches::buttonChangeCallback(form, form->memoryList); });
    EXPECT_FALSE(item(SA + 1)->hasButtonMemory());
}

TEST_F(SticksSetup, PreviousAndNextStopAtTheEnds)
{
    FormSwitches* form = open(0);
    // The alternative icon type marks a key that leads nowhere: buttons[1] is "previous" at the
    // first control, buttons[2] is "next" at the last one.
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON_ALT);
    tap(KEY_2);
    EXPECT_EQ(form->controlList->selectedIndex(), 0);
    const int last = config.control.getControlsCount() - 1;
    harness.open(new FormSwitches(last));
    form = top<FormSwitches>();
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON_ALT);
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON);
    tap(KEY_3);
    EXPECT_EQ(form->controlList->selectedIndex(), last);
    tap(KEY_2);
    EXPECT_EQ(form->controlList->selectedIndex(), last - 1);
}

TEST_F(SticksSetup, StatusFollowsTheSwitchValueWithHysteresis)
{
    FormSwitches* form = open(P7_POSITION);
    ASSERT_EQ(item(6)->type, CONTROL_PROPORTIONAL);
    struct Case {
        int raw;
        const Image* picture;
    };
    // The order matters, since the result depends on the state before. 2900 still counts as on
    // only because 3101 came first, and 2899 drops out of it. The negative side mirrors this with
    // -3101 and -2900.
    const Case cases[] = {
        {3101, &Images::ConfirmSmall},
        {2900, &Images::ConfirmSmall},
        {2899, &Images::Rec},
        {-3101, &Images::RejectSmall},
        {-2900, &Images::RejectSmall},
        {0, &Images::Rec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        harness.inputs().set(6, c.raw);
        // Gives the firmware time to read the new input and the form time to refresh its status
        // widgets before they are compared.
        harness.step(6);
        EXPECT_EQ(form->statusBox->selectedValue(), item(6)->getValue(true));
        EXPECT_EQ(form->statusPicture->image, c.picture);
    }
}

TEST_F(SticksSetup, SettingsOnALoadedModelSurviveARestart)
{
    Model& model = config.model;
    Model::startEditing();
    model.name.assign("Kept");
    model.state = 1;
    // An unrelated record makes the list non-empty. Only then does an edit in the form add a
    // record for its control, as the last test shows.
    ControlSuplement record;
    record.id = 9;
    model.controls.append(record);
    model.finishEditing(false);

    FormSwitches* form = open(P5_POSITION);
    edit(form, FormSwitches::ROW_SWITCH_ON, [form] { form->switchOnBox->setValue(50, false); });
    edit(form, FormSwitches::ROW_REQUIRED, [form] { form->requiredList->show(REQUIRED_OFF);
                                                    FormSwitches::buttonChangeCallback(form, form->requiredList); });
    EXPECT_EQ(model.modified, 1);
    // The old record stays first and the new one is appended. Its id is the table index plus one,
    // so item 4 is stored as 5.
    ASSERT_EQ(model.controls.count(), 2u);
    EXPECT_EQ(model.controls[1].id, 5);
    EXPECT_EQ(model.controls[1].type, CONTROL_PROPORTIONAL_DEADBAND);

    int saved = -1;
    harness.runOnFirmware([&saved] { saved = saveAll(); });
    ASSERT_EQ(saved, 0);
    const std::string file = model.fileName;

    // A restart: the table comes back with its defaults and the model is loaded again.
    item(4)->resetUserValues();
    // Proves that the edited value is gone from the table, so the 2000 expected further down can
    // only come from the loaded file.
    ASSERT_EQ(item(4)->switchOn, 3000);
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(file.c_str(), false), 0);
    // The table takes over the model's records through this assignment and the finishing call;
    // load() alone fills only the local object.
    harness.runOnFirmware([&loaded, &model] {
        Model::startEditing();
        model = loaded;
        model.finishEditing(false);
    });
    // 50 * 40 = 2000 is the edited value, while switch-off comes back with its untouched -3000.
    EXPECT_EQ(item(4)->switchOn, 2000);
    EXPECT_EQ(item(4)->switchOff, -3000);
    EXPECT_EQ(item(4)->getRequiredPosition(), REQUIRED_OFF);
}

// With an empty record list the edit changes the table alone: 40 * 40 = 1600 arrives in the item
// and the model's list stays empty.
TEST_F(SticksSetup, AModelWithoutRecordsGetsNoneAdded)
{
    FormSwitches* form = open(P5_POSITION);
    edit(form, FormSwitches::ROW_SWITCH_ON, [form] { form->switchOnBox->setValue(40, false); });
    EXPECT_EQ(item(4)->switchOn, 1600);
    EXPECT_EQ(config.model.controls.count(), 0u);
}

} // namespace
