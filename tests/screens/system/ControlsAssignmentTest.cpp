/*
 * Checks the form that maps the controls used by a model to other controls. The form lists the ids
 * in use, gives a listed id a chooser, and on F5 rewrites the uses found in switches, function
 * inputs and trims. Opened with a model it cannot be cancelled and also clears the model's
 * transmitterDifferent; opened with null it offers Esc and asks before applying. The last test
 * starts the main page itself, to show that a marked model is sent through this form before the
 * page becomes active.
 */
#include "model/Model.h"
#include "model/runtime/SwitchConversion.h"
#include "screens/system/FormConvertSwitches.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/main/FormMainPage.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned short cOTHER_LINE = 653;

class ControlsAssignment : public DialogFixture
{
protected:
    Model& model() { return config.model; }
    // A switch use of control id (table index id - 1 on this transmitter).
    void use(SwitchItem& item, short id)
    {
        // Starts at -1, so a lookup that leaves it untouched does not pass for table index 0.
        int index = -1;
        config.control.getItemById(id, &index);
        item.setSwitchFunc(static_cast<signed char>(index), id, 4000);
    }
    ModelFunction& addFunction(short code, short stickId)
    {
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // reference cannot do. The new entry is then read back as the last one in the list.
        EXPECT_EQ(model().addFunction(ModelFunction(code)), 0);
        ModelFunction& f = model().functions[model().functions.count() - 1];
        f.input.setProportionalFunc(static_cast<signed char>(stickId - 1), stickId);
        return f;
    }
    FormConvertSwitches* open(bool withModel)
    {
        // Null does not leave the model alone: the form then converts config.model, as the trim
        // test below shows.
        harness.open(new FormConvertSwitches(withModel ? &model() : nullptr));
        return top<FormConvertSwitches>();
    }
    KeyValueSelectbox* chooserOf(FormConvertSwitches* form, short id)
    {
        // listedIds and choosers run in parallel, one row per id. The result is null for an id the
        // form does not list, so a test must assign a use of the id before it dereferences the
        // chooser.
        for (unsigned r = 0; r < form->listedIds.count(); ++r)
            if (form->listedIds[r] == id)
                return form->choosers[r];
        return nullptr;
    }
    std::vector<short> listed(FormConvertSwitches* form)
    {
        return std::vector<short>(form->listedIds.begin(), form->listedIds.end());
    }
    void choose(FormConvertSwitches* form, short id, short choice)
    {
        // setValue alone does not tell the form about the change, so the handler is called by
        // hand. With a model open, F5 asks a question after this call, but applies at once in the
        // tests that only use setValue.
        harness.runOnFirmware([=] {
            KeyValueSelectbox* box = chooserOf(form, id);
            box->setValue(choice);
            FormConvertSwitches::selectedIndexChanged(form, box);
        });
    }
};

TEST_F(ControlsAssignment, ChoicesFollowTheNameOrder)
{
    use(model().loggingSwitch, 9);
    FormConvertSwitches* form = open(true);
    ASSERT_EQ(form->choiceCount, 27);
    EXPECT_STREQ(form->choiceTexts[0]->c_str(), "...");
    // Key 0 stands for no control; choosing it unassigns the uses of that id.
    EXPECT_EQ(form->choiceKeys[0], 0);
    EXPECT_STREQ(form->choiceTexts[3]->c_str(), "P3");
    // The keys are control ids and do not follow the list position: P3 has id 4 and P4 has id 3,
    // yet P3 comes first.
    EXPECT_EQ(form->choiceKeys[3], 4);
    EXPECT_STREQ(form->choiceTexts[4]->c_str(), "P4");
    EXPECT_EQ(form->choiceKeys[4], 3);
    EXPECT_EQ(form->buttons[4].type, BUTTON_ICON);
    // No cancel button when a model is given; opened with null, the same button is BUTTON_TEXT.
    EXPECT_EQ(form->buttons[0].type, BUTTON_NONE);
}

TEST_F(ControlsAssignment, OwnModelAppliesAtOnceAndKeepsItsControls)
{
    use(model().loggingSwitch, 9);
    addFunction(FUNC_AILERON, 4);
    model().transmitterDifferent = 678;
    FormConvertSwitches* form = open(true);
    EXPECT_EQ(listed(form), (std::vector<short>{4, 9}));
    EXPECT_EQ(chooserOf(form, 9)->selectedValue(), 9);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 2) << "only F5 leaves";
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    // F5 clears the mark and leaves the model flagged as modified even though no choice was
    // changed.
    EXPECT_EQ(model().transmitterDifferent, 0);
    EXPECT_EQ(model().modified, 1);
    EXPECT_EQ(model().loggingSwitch.id, 9);
    EXPECT_EQ(model().functions[0].input.id, 4);
}

TEST_F(ControlsAssignment, OtherLineDefaultsToTheControlAtTheSamePlace)
{
    use(model().loggingSwitch, 13);
    model().transmitterDifferent = cOTHER_LINE;
    FormConvertSwitches* form = open(true);
    ASSERT_NE(chooserOf(form, 13), nullptr);
    // The default depends on transmitterDifferent: with 653 id 13 proposes 15, whereas with 678 in
    // the test above id 9 proposes itself. Applying stores both the id, 15, and its table index,
    // 14.
    EXPECT_EQ(chooserOf(form, 13)->selectedValue(), 15);
    EXPECT_STREQ(chooserOf(form, 13)->shownText(), "Sg");
    tap(KEY_5);
    EXPECT_EQ(model().loggingSwitch.id, 15);
    EXPECT_EQ(model().loggingSwitch.controlIndex, 14);
    EXPECT_EQ(model().transmitterDifferent, 0);
}

TEST_F(ControlsAssignment, NoControlUnassignsEveryUse)
{
    use(model().loggingSwitch, 10);
    use(model().throttleCutSwitch, 10);
    use(model().trainerSwitch, 11);
    model().transmitterDifferent = 678;
    FormConvertSwitches* form = open(true);
    // Two switches share id 10 but only one chooser, so a single choice of 0 must clear both. The
    // trainer switch on id 11 shows that other ids are left alone.
    harness.runOnFirmware([=] { chooserOf(form, 10)->setValue(0); });
    tap(KEY_5);
    EXPECT_FALSE(model().loggingSwitch.isAssigned());
    EXPECT_FALSE(model().throttleCutSwitch.isAssigned());
    EXPECT_EQ(model().trainerSwitch.id, 11);
}

TEST_F(ControlsAssignment, ASticksTrimMovesWithItInEveryFlightMode)
{
    addFunction(FUNC_AILERON, 1);
    addFunction(FUNC_ELEVATOR, 2);
    model().flightModeCount = 2;
    for (int m = 0; m < 2; ++m) {
        FlightMode& mode = model().flightModes[m];
        mode.trims[0].code = FUNC_AILERON;
        // Steps differ per mode, 5 and 6, so a trim copied from the wrong flight mode would be
        // noticed.
        mode.trims[0].steps = static_cast<signed char>(5 + m);
        mode.trims[0].maxPositive = 60;
        mode.trims[0].groupMode = 0xC9;
        mode.trims[1].code = FUNC_ELEVATOR;
    }
    FormConvertSwitches* form = open(false);
    EXPECT_EQ(form->buttons[0].type, BUTTON_TEXT);
    // Trim place n belongs to stick id n + 1. Moving id 1 to 2 carries the aileron trim from place
    // 0 to place 1, where it replaces the elevator trim.
    harness.runOnFirmware([=] { chooserOf(form, 1)->setValue(2); });
    tap(KEY_5);
    ASSERT_NE(top<FormYesNo>(), nullptr);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const FlightMode& mode = model().flightModes[m];
        EXPECT_EQ(mode.trims[1].code, FUNC_AILERON);
        EXPECT_EQ(mode.trims[1].steps, 5 + m);
        EXPECT_EQ(mode.trims[1].maxPositive, 60);
        // The vacated place returns to default values instead of keeping a second copy of the
        // moved trim.
        EXPECT_EQ(mode.trims[0].code, 0);
        EXPECT_EQ(mode.trims[0].steps, 0);
        EXPECT_EQ(mode.trims[0].step, 2);
        EXPECT_EQ(mode.trims[0].maxPositive, 100);
        EXPECT_EQ(mode.trims[0].maxNegative, 100);
        EXPECT_EQ(mode.trims[0].groupMode, 0xC0);
    }
    EXPECT_EQ(model().functions[0].input.id, 2);
}

TEST_F(ControlsAssignment, SwappedSticksSwapTheirTrims)
{
    addFunction(FUNC_AILERON, 1);
    addFunction(FUNC_ELEVATOR, 2);
    FlightMode& mode = model().flightModes[0];
    mode.trims[0].code = FUNC_AILERON;
    mode.trims[1].code = FUNC_ELEVATOR;
    model().transmitterDifferent = 678;
    FormConvertSwitches* form = open(true);
    // Both moves have to start from the original assignment. Applied one after the other, 1 to 2
    // and then 2 to 1, the second would carry the first trim back to where it came from.
    harness.runOnFirmware([=] {
        chooserOf(form, 1)->setValue(2);
        chooserOf(form, 2)->setValue(1);
    });
    tap(KEY_5);
    EXPECT_EQ(mode.trims[0].code, FUNC_ELEVATOR);
    EXPECT_EQ(mode.trims[1].code, FUNC_AILERON);
}

TEST_F(ControlsAssignment, EachDescriptionIsListedOnce)
{
    use(model().logControls[0], 12);
    use(model().logControls[1], 12);
    use(model().loggingSwitch, 12);
    use(model().throttleCutSwitch, 13);
    FormConvertSwitches* form = open(true);
    const char* texts[FormConvertSwitches::cMAX_DESCRIBED];
    const int n = form->describeUses(12, texts, FormConvertSwitches::cMAX_DESCRIBED);
    // Id 12 has three uses but two log controls share one text, hence 2. Id 13 must not add its
    // own description.
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(texts[0], "Start-Logging switch");
    EXPECT_STREQ(texts[1], "Log input controls");
    // The result is limited by the size passed in, so it is not the total number of descriptions.
    EXPECT_EQ(form->describeUses(12, texts, 1), 1);
}

TEST_F(ControlsAssignment, NoLeavesTheModelAsItWas)
{
    use(model().loggingSwitch, 9);
    model().transmitterDifferent = 678;
    FormConvertSwitches* form = open(true);
    choose(form, 9, 10);
    tap(KEY_5);
    // The form beneath, the conversion form and the question. "No" closes the upper two and keeps
    // the mark, so the model still counts as unconverted.
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(model().loggingSwitch.id, 9);
    EXPECT_EQ(model().transmitterDifferent, 678);
}

TEST_F(ControlsAssignment, WithoutAModelEscapeCancels)
{
    use(model().loggingSwitch, 9);
    FormConvertSwitches* form = open(false);
    harness.runOnFirmware([=] { chooserOf(form, 9)->setValue(10); });
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(model().loggingSwitch.id, 9);
}

} // namespace

namespace {

TEST(MainPageConversion, AModelFromAnotherTransmitterIsConvertedFirst)
{
    FirmwareHarness harness;
    // The mark has to be set before the main page starts, which is why this test uses its own
    // harness instead of the dialog fixture.
    config.model.transmitterDifferent = cOTHER_LINE;
    harness.start(new FormMainPage());
    harness.step(2);
    auto* form = dynamic_cast<FormConvertSwitches*>(harness.manager()->getActiveForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->model, &config.model);
    EXPECT_FALSE(form->cancellable);
    // The key is held for one step and then released; the further steps let the form close and the
    // main page become active again.
    harness.press(KEY_5);
    harness.step();
    harness.release();
    harness.step(3);
    EXPECT_EQ(config.model.transmitterDifferent, 0);
    EXPECT_NE(dynamic_cast<FormMainPage*>(harness.manager()->getActiveForm()), nullptr);
}

} // namespace
