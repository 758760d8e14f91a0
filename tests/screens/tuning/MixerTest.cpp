/*
 * Drives the mixer list, its add dialog, the settings screen and the curve editor on a running
 * model, and compares the widgets with what lands in the model. A mix is split under one index: a
 * connection (source, destination, flags) in the model's mixes, and a record of values in each
 * flight mode. A Global mix has its edits written into all three modes, a Single one only into the
 * active mode, so many checks read several modes. Tests build a model first, then open a screen,
 * then act by key or by widget callback on the firmware thread. The master value calculation is
 * checked on plain values without a model.
 */
#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "screens/tuning/FormMixer.h"
#include "screens/tuning/FormMixerAdd.h"
#include "screens/tuning/FormMixerEdit.h"
#include "screens/tuning/FormMixerSetting.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"

#include <cstring>

namespace {

// Gives the tests direct access to both halves of a mix and lets them work a widget without the
// keys that lead to it.
class Mixer : public TuningFixture
{
protected:
    // A mix added straight to the model: source, target, intensity, Global or not.
    static void addMix(Model& m, short source, short target, signed char intensity, bool global = true)
    {
        // Everything but the intensity keeps its default. A failed assertion here leaves only this
        // helper, so the test itself goes on.
        FunctionMix values;
        values.intensity = intensity;
        ASSERT_EQ(m.addMix(values, static_cast<FunctionCode>(source), static_cast<FunctionCode>(target), true), 0);
        // The new mix is the last one, and it starts out Global, so a Single mix is made by
        // clearing the flag afterwards.
        if (!global)
            m.mixes[m.mixes.count() - 1].flags &= static_cast<unsigned char>(~FunctionMixDest::FLAG_GLOBAL);
    }
    // The index is the same one that connection() takes; the mode selects which flight mode's copy
    // of the values is meant.
    FunctionMix& mix(int mode, int index)
    {
        return config.model.flightModes[mode].mixValues[static_cast<unsigned>(index)];
    }
    FunctionMixDest& connection(int index) { return config.model.mixes[static_cast<unsigned>(index)]; }
    int mixCount() { return static_cast<int>(config.model.mixes.count()); }
    // Picks a list position in a choice box as an edit would.
    void choose(Selectbox* box, int position)
    {
        // The callback is called by hand after the index is set, and both happen in one firmware
        // action, so no step can run between them.
        onFirmware([box, position] {
            box->setIndex(position);
            box->callback(box->context, box);
        });
    }
    void press(Buttonbox* button)
    {
        // The state is set to true on each press rather than flipped. Pressing "Master Link" three
        // times therefore still has to walk through its states, because the screen works out the
        // next one from the model.
        onFirmware([button] {
            button->selected = true;
            button->callback(button->context, button);
        });
    }
    FormMixerAdd* openDialog()
    {
        // The cast gives null when something else is on top, as when Add is greyed and the key
        // does nothing.
        tap(KEY_2);
        return dynamic_cast<FormMixerAdd*>(top());
    }
    // The list position of a function code in the screen's choices.
    static int position(FormMixer* list, short code)
    {
        // The result fits the target boxes as well: the source-only code stands at the end of the
        // codes, so leaving it out moves no other position.
        return choicePosition(list->codes, static_cast<int>(list->codes.count()), code);
    }
    // The key counts from 0, so F1 is 0 and F5 is 4. A button with text and one with an icon have
    // separate greyed types, and either counts.
    static bool greyed(const Form* form, int key)
    {
        return form->buttons[key].type == BUTTON_TEXT_ALT || form->buttons[key].type == BUTTON_ICON_ALT;
    }
};

TEST_F(Mixer, ListAndDialogEdgeCases)
{
    // 30 mixes: Copy and Add greyed, no dialog; a delete enables them again.
    buildRunning(MODEL_AERO, 0, 0, [](Model& m) {
        // The intensity equals the mix's position, 0 to 29, so a look at index 0 after a delete
        // tells which mix went: 1 there means that the old first one is gone.
        for (int i = 0; i < cMAX_MIXES; ++i)
            addMix(m, FUNC_AILERON, FUNC_RUDDER, static_cast<signed char>(i));
    });
    FormMixer* list = open(new FormMixer());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(greyed(list, 0));
    EXPECT_TRUE(greyed(list, 1));
    tap(KEY_2);
    EXPECT_EQ(top(), list);
    // F3 only asks; the mix is removed when F5 answers the question.
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(mixCount(), cMAX_MIXES - 1);
    EXPECT_EQ(mix(0, 0).intensity, 1) << "the focused first mix went";
    EXPECT_FALSE(greyed(list, 0));
    EXPECT_FALSE(greyed(list, 1));
    tap(KEY_ESC);

    // Source only and F5: the dialog stays open, nothing made; ESC leaves the list as it was.
    buildRunning(MODEL_AERO, 0, 0, [](Model& m) { addMix(m, FUNC_ELEVATOR, FUNC_THROTTLE, 10); });
    list = open(new FormMixer());
    FormMixerAdd* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->buttons[0].content, &Images::Backward);
    EXPECT_EQ(dialog->buttons[4].content, &Images::Forward);
    choose(dialog->sourceBox, position(list, FUNC_AILERON));
    EXPECT_TRUE(greyed(dialog, 4));
    tap(KEY_5);
    EXPECT_EQ(top(), dialog);
    EXPECT_EQ(mixCount(), 1);
    tap(KEY_ESC);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(mixCount(), 1);
    EXPECT_EQ(list->values.count(), 1u);

    // A target with the source at "..." makes a mix from source 0; F1 removes what was made.
    dialog = openDialog();
    choose(dialog->targetBox, position(list, FUNC_RUDDER));
    // The mix is in the model as soon as a target is chosen, not only after F5. That is why
    // leaving with F1 has to take it out again.
    ASSERT_EQ(mixCount(), 2);
    EXPECT_EQ(connection(1).source, 0);
    EXPECT_EQ(connection(1).destination, FUNC_RUDDER);
    EXPECT_TRUE(dialog->advancedLink->isVisible());
    tap(KEY_1);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(mixCount(), 1);
    EXPECT_EQ(list->values.count(), 1u);

    // Throttle shows the asymmetric row; its tick clears bit 1; another source hides it and sets it.
    dialog = openDialog();
    choose(dialog->sourceBox, position(list, FUNC_THROTTLE));
    EXPECT_TRUE(dialog->asymmetricRow->isVisible());
    // The mix is made here, with the throttle already chosen as source, so the flags checked below
    // belong to connection 1, behind the mix from the setup.
    choose(dialog->targetBox, position(list, FUNC_ELEVATOR));
    press(dialog->asymmetricButton);
    EXPECT_FALSE(connection(1).flags & FunctionMixDest::FLAG_THROTTLE_HALF_RANGE);
    // Comparing with the full mask requires all its bits, not just one of them. Mode 2 is read
    // although mode 0 is active, which shows that the change reached the other modes.
    EXPECT_EQ(mix(2, 1).flags & FunctionMix::FLAG_DIRECTION, FunctionMix::FLAG_DIRECTION);
    choose(dialog->sourceBox, position(list, FUNC_RUDDER));
    EXPECT_FALSE(dialog->asymmetricRow->isVisible());
    EXPECT_TRUE(connection(1).flags & FunctionMixDest::FLAG_THROTTLE_HALF_RANGE);
    EXPECT_EQ(mix(2, 1).flags & FunctionMix::FLAG_DIRECTION, 0) << "a rudder source mixes both ways";
    tap(KEY_5);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(list->values.count(), 2u);
    // The list comes back with the focus on the mix just made, the second row.
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 1);

    // "Advanced" opens the new mix's settings before the list rebuilds; MENU is consumed.
    dialog = openDialog();
    choose(dialog->targetBox, position(list, FUNC_AILERON));
    tap(KEY_MENU);
    EXPECT_EQ(top(), dialog);
    // The "Advanced" link is the last component of the dialog, so it is focused by count and not
    // by a fixed number.
    onFirmware([dialog] { dialog->rootFrame->setFocus(true, dialog->rootFrame->getComponentsCount() - 1); });
    tap(KEY_ENTER);
    auto* settings = dynamic_cast<FormMixerSetting*>(top());
    ASSERT_NE(settings, nullptr);
    // Mixes 0 and 1 exist already, so the one this dialog made has index 2.
    EXPECT_EQ(settings->mixIndex, 2);
    EXPECT_TRUE(settings->differentialRow->isVisible());
    // One ESC leads from the settings straight to the list, so the dialog must no longer lie
    // between them.
    tap(KEY_ESC);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(list->values.count(), 3u);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 2);
    tap(KEY_ESC);

    // "Butterfly" in the source boxes only, for a wing with flaps.
    buildRunning(MODEL_AERO, 1, 0);
    list = open(new FormMixer());
    // This is the number of codes at the end of the list that the target boxes leave out; the
    // option counts below differ by exactly that one.
    EXPECT_EQ(list->sourceOnlyCount, 1);
    EXPECT_EQ(list->codes[list->codes.count() - 1], FUNC_BUTTERFLY);
    dialog = openDialog();
    EXPECT_EQ(dialog->sourceBox->optionCount, static_cast<int>(list->codes.count()));
    EXPECT_EQ(dialog->targetBox->optionCount, static_cast<int>(list->codes.count()) - 1);
    tap(KEY_ESC);
    tap(KEY_ESC);
}

TEST_F(Mixer, RowEditsScopeFocusAndDeletedSource)
{
    // The Single mix sits between two Global ones, so an edit that used the wrong row or the wrong
    // scope would show.
    buildRunning(MODEL_AERO, 0, 0, [](Model& m) {
        addMix(m, FUNC_AILERON, FUNC_RUDDER, 10, true);
        addMix(m, FUNC_ELEVATOR, FUNC_THROTTLE, 20, false);
        addMix(m, FUNC_RUDDER, FUNC_AILERON, 30, true);
    });
    setActiveMode(1);
    FormMixer* list = open(new FormMixer());
    EXPECT_EQ(list->scopeIcons[1]->image, &Images::Single);
    change(list->values[0], static_cast<short>(-40));
    // Row 1 is Single and mode 1 is active: 55 lands in mode 1 while modes 0 and 2 keep 20. The
    // -40 of the Global row 0 lands in all three.
    change(list->values[1], static_cast<short>(55));
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(mix(mode, 0).intensity, -40);
        EXPECT_EQ(mix(mode, 1).intensity, mode == 1 ? 55 : 20);
    }

    // A function deleted since keeps its code through a value edit; a target edit writes the target only.
    onFirmware([] {
        // The function goes while mix 1 still names it as source. The list is then opened anew, so
        // its rows are built without the elevator.
        Model::startEditing();
        config.model.deleteFunction(FUNC_ELEVATOR);
        config.model.finishEditing(true);
    });
    tap(KEY_ESC);
    list = open(new FormMixer());
    EXPECT_STREQ(list->sources[1]->shownText(), "...");
    change(list->values[1], static_cast<short>(5));
    EXPECT_EQ(connection(1).source, FUNC_ELEVATOR);
    choose(list->targets[1], position(list, FUNC_RUDDER));
    EXPECT_EQ(connection(1).source, FUNC_ELEVATOR);
    EXPECT_EQ(connection(1).destination, FUNC_RUDDER);

    // Single to Global copies the shown mode's record.
    onFirmware([] { config.model.flightModes[1].mixValues[1].delayPositive = 33; });
    press(list->scopeIcons[1]);
    // Going Global overwrites the values of the other modes, so it takes effect only after F5
    // confirms it.
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    EXPECT_TRUE(connection(1).flags & FunctionMixDest::FLAG_GLOBAL);
    EXPECT_EQ(mix(0, 1).delayPositive, 33);
    EXPECT_EQ(mix(2, 1).intensity, 5);

    // Deleting the last row leaves the focus on the new last row; a middle row keeps its position.
    onFirmware([list] { list->rootFrame->setFocus(true, 2); });
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(mixCount(), 2);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 1);
    onFirmware([list] { list->rootFrame->setFocus(true, 0); });
    tap(KEY_3);
    tap(KEY_5);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 0);
    // With the first mix deleted, the later one moves down to index 0, and its record in each mode
    // has to move along with it.
    EXPECT_EQ(connection(0).source, FUNC_ELEVATOR);

    // Copy appends and focuses the copy; the timer follows the active mode.
    tap(KEY_1);
    EXPECT_EQ(mixCount(), 2);
    EXPECT_EQ(list->rootFrame->getFocusIndex(), 1);
    // The value is written past the screen and into mode 0 only, so the row can show 77 only by
    // reloading from the model after the mode change.
    onFirmware([] { config.model.flightModes[0].mixValues[1].intensity = 77; });
    setActiveMode(0);
    harness.step(6);
    EXPECT_EQ(list->values[1]->selectedValue(), 77);
}

TEST_F(Mixer, SettingsRows)
{
    // The delay is set after the modes were copied from the first, so only mode 0 holds 25.
    buildRunning(MODEL_AERO, 0, 0, [](Model& m) {
        addMix(m, FUNC_RUDDER, FUNC_ELEVATOR, 50, true);
        addMix(m, FUNC_THROTTLE, FUNC_AILERON, 50, false);
        m.flightModes[0].mixValues[0].delayPositive = 25;
    });
    FormMixerSetting* settings = open(new FormMixerSetting(&config.model, 0));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->buttons[3].content, &Images::Curve);
    EXPECT_EQ(settings->outputs[0], nullptr) << "one servo: no output rows";
    EXPECT_FALSE(settings->differentialRow->isVisible());
    EXPECT_EQ(settings->asymmetricButton, nullptr);
    String shown;
    // Delays are held in tenths: the stored 25 has to read 2.5. Entry 1 is the positive side,
    // entry 0 the negative.
    settings->delays[1]->getValueText(shown);
    EXPECT_NE(std::string(shown.c_str()).find("2.5"), std::string::npos) << shown.c_str();

    // Global: a toggle leaves the record equal in every mode.
    press(settings->trimButton);
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_TRUE(mix(mode, 0).flags & FunctionMix::FLAG_MASTER_TRIM);
    // Mode 2 did not have this delay before, so the toggle must have copied the whole record of
    // mode 0 and not just the changed flag.
    EXPECT_EQ(mix(2, 0).delayPositive, 25);
    // "Master Link" three times: back to 0, icon hidden.
    press(settings->masterLinkButton);
    EXPECT_EQ(settings->masterLinkIcon->image, &Images::Inc);
    EXPECT_TRUE(settings->masterLinkIcon->isVisible());
    press(settings->masterLinkButton);
    EXPECT_EQ(settings->masterLinkIcon->image, &Images::Dec);
    press(settings->masterLinkButton);
    EXPECT_EQ(mix(1, 0).flags & FunctionMix::MASTER_LINK_MASK, 0);
    EXPECT_FALSE(settings->masterLinkIcon->isVisible());
    // A value edit writes the whole set into every mode of a Global mix.
    change(settings->delays[0], static_cast<short>(12));
    EXPECT_EQ(mix(2, 0).delayNegative, 12);
    EXPECT_EQ(mix(2, 0).delayPositive, 25);
    tap(KEY_ESC);

    // Aileron target with two servos, throttle source, Single mix.
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) { addMix(m, FUNC_THROTTLE, FUNC_AILERON, 50, false); });
    settings = open(new FormMixerSetting(&config.model, 0));
    EXPECT_TRUE(settings->differentialRow->isVisible());
    ASSERT_NE(settings->outputs[1], nullptr);
    EXPECT_EQ(settings->outputs[2], nullptr);
    ASSERT_NE(settings->asymmetricButton, nullptr);
    // The exclusive or with the earlier flags leaves only the bits that changed, so the check also
    // fails if another flag is touched.
    const unsigned char before = connection(0).flags;
    press(settings->asymmetricButton);
    EXPECT_EQ(connection(0).flags ^ before, FunctionMixDest::FLAG_THROTTLE_HALF_RANGE);
    press(settings->trimButton);
    EXPECT_TRUE(mix(0, 0).flags & FunctionMix::FLAG_MASTER_TRIM);
    EXPECT_FALSE(mix(1, 0).flags & FunctionMix::FLAG_MASTER_TRIM);
    change(settings->outputsNegative[1], static_cast<short>(80));
    EXPECT_EQ(mix(0, 0).outputNegative[1], 80);
    // Mode 1 keeps its initial 100 because this mix is Single and mode 0 is active.
    EXPECT_EQ(mix(1, 0).outputNegative[1], 100);
    tap(KEY_ESC);

    // An index outside the list closes at once rather than edit mix 0.
    const int before2 = formsOpen();
    // The model holds one mix, so 5 lies past the end and -1 before the start. The harness is used
    // directly because no form is expected to stay open and be returned.
    harness.open(new FormMixerSetting(&config.model, 5));
    harness.step(2);
    EXPECT_EQ(formsOpen(), before2);
    harness.open(new FormMixerEdit(&config.model, -1));
    harness.step(2);
    EXPECT_EQ(formsOpen(), before2);
}

TEST_F(Mixer, Bracket)
{
    FunctionMix values;
    FunctionMixDest link;
    values.intensity = 50;
    // Without a switch the master value counts in full, whatever word the connection holds.
    EXPECT_EQ(FormMixerSetting::effectiveMaster(values, link), 50) << "no switch";
    values.switchItem.loadSwitch(7, -1, false, true, true, false, 0, false);
    struct Case
    {
        short word;
        signed char master;
        int expect;
    };
    // The word scales the master with 4000 as the whole: 2000 x 50 / 4000 = 25, and a negative
    // word turns the sign. The last positive pair fixes the rounding: 2100 x 100 / 4000 = 52.5
    // gives 52, while 2101 gives 52.525 and so 53.
    const Case cases[] = {{2000, 50, 25}, {4000, -100, -100}, {0, 80, 0}, {2100, 100, 52}, {2101, 100, 53}, {-2000, 50, -25}};
    for (const Case& c : cases) {
        link.switchDelayed = c.word;
        values.intensity = c.master;
        EXPECT_EQ(FormMixerSetting::effectiveMaster(values, link), c.expect) << c.word << " x " << int(c.master);
    }
    EXPECT_EQ(FormMixerEdit::markerOutput(1000, 0), 0);
    EXPECT_EQ(FormMixerEdit::markerOutput(1000, 2000), 2000);
}

TEST_F(Mixer, CurveEditor)
{
    buildRunning(MODEL_AERO, 0, 0, [](Model& m) {
        addMix(m, FUNC_AILERON, FUNC_RUDDER, 50, true);
        FunctionMix& values = m.flightModes[0].mixValues[0];
        values.curveType = CURVE_3_POINT;
        const signed char xs[3] = {-100, 0, 100};
        const signed char ys[3] = {-80, 10, 90};
        for (int k = 0; k < 3; ++k) {
            values.curveX[k] = xs[k];
            values.curveY[k] = ys[k];
        }
        for (int mode = 1; mode < m.flightModeCount; ++mode)
            m.flightModes[mode].mixValues[0] = values;
        // Mode 2 starts with 44 where mode 0 has 10, so reading 10 there later proves that the
        // editor wrote its points into that mode.
        m.flightModes[2].mixValues[0].curveY[1] = 44;
    });
    FormMixerEdit* editor = open(new FormMixerEdit(&config.model, 0));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->typeBox->selectedIndex(), curveToIndex(CURVE_3_POINT));
    choose(editor->typeBox, 1);
    EXPECT_EQ(mix(2, 0).curveType, CURVE_CONSTANT);
    // Going through the constant type and back must bring back the points loaded on opening, 10
    // and 90, and not those of a fresh curve.
    choose(editor->typeBox, curveToIndex(CURVE_3_POINT));
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(mix(mode, 0).curveType, CURVE_3_POINT);
        EXPECT_EQ(mix(mode, 0).curveY[1], 10) << "the loaded points are back, in every mode of a Global mix";
        EXPECT_EQ(mix(mode, 0).curveY[2], 90);
    }
    press(editor->smoothButton);
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_EQ(mix(mode, 0).smoothCurve, 1);

    // A point moved with the keys reaches every mode.
    onFirmware([editor] { editor->rootFrame->setFocus(true, editor->rootFrame->getComponentsCount() - 1); });
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    EXPECT_FALSE(greyed(editor, 0));
    // After the two ENTERs the middle point is the one being moved; F4 raises it by one, from 10
    // to 11.
    tap(KEY_4);
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_EQ(mix(mode, 0).curveY[1], 11);

    // A mode change reloads within five steps.
    onFirmware([] {
        // Both writes bypass the editor. Making the mix Single lets mode 2 keep a 60 of its own,
        // which the editor can show only after a reload.
        config.model.flightModes[2].mixValues[0].curveY[1] = 60;
        config.model.mixes[0].flags &= static_cast<unsigned char>(~FunctionMixDest::FLAG_GLOBAL);
    });
    setActiveMode(2);
    harness.step(5);
    EXPECT_EQ(editor->curve->ys[1], 60);
    tap(KEY_ESC);
}

TEST_F(Mixer, DialogByKeysDrivesServoAndSurvivesSaveLoad)
{
    buildRunning(MODEL_AERO, 0, 0);
    FormMixer* list = open(new FormMixer());
    FormMixerAdd* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The boxes start at "...", position 0, so a position is also the number of UP steps that
    // reach it.
    const int aileron = position(list, FUNC_AILERON);
    const int rudder = position(list, FUNC_RUDDER);
    // Source: enter, step to aileron, commit; then the target and the master value below it.
    tap(KEY_ENTER);
    tap(KEY_UP, aileron);
    tap(KEY_ENTER);
    EXPECT_EQ(dialog->sourceBox->selectedIndex(), aileron);
    // Outside an opened box UP moves the focus to the next widget; between two ENTERs it changes
    // the value.
    tap(KEY_UP);
    tap(KEY_ENTER);
    tap(KEY_UP, rudder);
    tap(KEY_ENTER);
    EXPECT_EQ(dialog->targetBox->selectedIndex(), rudder);
    ASSERT_EQ(mixCount(), 1);
    tap(KEY_UP);
    tap(KEY_ENTER);
    // The master value starts at 0 and rises by one per step, so 50 steps give 50.
    tap(KEY_UP, 50);
    tap(KEY_ENTER);
    tap(KEY_5);
    ASSERT_EQ(top(), list);
    EXPECT_EQ(mix(0, 0).intensity, 50);
    tap(KEY_ESC);

    // Slot 0 is the aileron stick. Its full 4000 at a master of 50 percent moves the rudder servo
    // to 2000.
    stick(0, 4000, 6);
    EXPECT_EQ(servoValue(servoOf(FUNC_RUDDER)), 2000);
    onFirmware([] {
        Model::startEditing();
        // These writes bypass the screens, which would otherwise copy a Global mix's record, so
        // each mode is set here. With both points at 0 the full stick adds nothing and the servo
        // returns to 0.
        for (int mode = 0; mode < config.model.flightModeCount; ++mode) {
            FunctionMix& values = config.model.flightModes[mode].mixValues[0];
            values.curveType = CURVE_CONSTANT;
            values.curveY[0] = 0;
            values.curveY[1] = 0;
        }
        config.model.finishEditing(true);
    });
    stick(0, 4000, 6);
    EXPECT_EQ(servoValue(servoOf(FUNC_RUDDER)), 0);

    onFirmware([] {
        // Each mode now differs in another field and the mix is Single, so a file that kept one
        // record for all modes would fail the comparison.
        config.model.flightModes[1].mixValues[0].intensity = -30;
        config.model.flightModes[2].mixValues[0].delayPositive = 40;
        config.model.mixes[0].flags &= static_cast<unsigned char>(~FunctionMixDest::FLAG_GLOBAL);
    });
    std::unique_ptr<Model> loaded = saveAndLoad();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->mixes.count(), 1u);
    EXPECT_EQ(loaded->mixes[0].source, FUNC_AILERON);
    EXPECT_EQ(loaded->mixes[0].destination, FUNC_RUDDER);
    EXPECT_EQ(loaded->mixes[0].flags & 3, connection(0).flags & 3);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const FunctionMix& a = loaded->flightModes[mode].mixValues[0];
        const FunctionMix& b = mix(mode, 0);
        EXPECT_EQ(a.intensity, b.intensity);
        EXPECT_EQ(a.delayPositive, b.delayPositive);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.curveType, b.curveType);
        // The whole array is compared, including the points that a constant curve does not use.
        EXPECT_EQ(0, std::memcmp(a.curveY, b.curveY, sizeof a.curveY));
        EXPECT_EQ(0, std::memcmp(a.outputPositive, b.outputPositive, sizeof a.outputPositive));
    }
}

} // namespace
