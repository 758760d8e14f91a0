/*
 * Tests the advanced tuning screens: their menu, the logic switch list and editor, and the
 * sequencer with its advanced page. Most tests build a model, open a form on it, work the widgets
 * through keys or callbacks, and compare config.model with what the form shows. Two of them go on
 * to move sticks, so that the edited settings are seen in servo output. The widget helpers change
 * a box and then call its callback, the step through which the form learns of the change. Direct
 * edits of the live model stand between Model::startEditing and finishEditing.
 */
#include "graphics/Images.h"
#include "model/ModelFunction.h"
#include "screens/tuning/FormAdvancedMenu.h"
#include "screens/tuning/FormLogicSwitchEdit.h"
#include "screens/tuning/FormLogicSwitches.h"
#include "screens/tuning/FormSequencer.h"
#include "screens/tuning/FormSequencerAdvanced.h"
#include "settings/Locale.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

#include <cstring>
#include <string>

namespace {

constexpr int cSTICK = 1;     // elevator stick, host slot 1
constexpr int cSLIDER = 5;    // a free slider, host slot 5

class AdvancedScreens : public TuningFixture
{
protected:
    // Gives an empty text for a missing form or title, so a comparison fails instead of reading
    // through null.
    static std::string titleOf(Form* form) { return form && form->title ? form->title->c_str() : ""; }
    static std::string message(int m) { return locale.get(m)->c_str(); }
    LogicSwitch& logic(int i = 0) { return config.model.logicSwitches[static_cast<unsigned>(i)]; }
    Sequencer& seq(int i = 0) { return config.model.sequencers[i]; }
    // A proportional, centred input on a host slot.
    static SwitchItem proportional(int slot)
    {
        // Slots count from 0 but switch ids from 1, so slot 5 is loaded as id 6.
        SwitchItem item(true, false);
        item.loadSwitch(static_cast<short>(slot + 1), -1, false, true, true, false, 0, false);
        return item;
    }
    // An on/off input on a host slot, on above the middle.
    static SwitchItem onOff(int slot)
    {
        SwitchItem item(true, false);
        item.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 4000, false);
        return item;
    }
    // Presses a toggle as ENTER on it would.
    void press(Buttonbox* button)
    {
        onFirmware([button] {
            button->selected = true;
            button->callback(button->context, button);
        });
    }
    void setText(Textbox* box, const char* text)
    {
        // Assigning the text alone would not tell the form, so the callback has to follow.
        onFirmware([box, text] {
            box->text.assign(text);
            box->callback(box->context, box);
        });
    }
    void choose(CharSelectbox* box, int index)
    {
        onFirmware([box, index] {
            box->setIndex(index);
            box->callback(box->context, box);
        });
    }
    void choose(Selectbox* box, int index)
    {
        onFirmware([box, index] {
            box->setIndex(index);
            box->callback(box->context, box);
        });
    }
    // Puts a ready-made input into the box, so no control has to be moved for the form to take it.
    void pick(Inputbox* box, const SwitchItem& item)
    {
        onFirmware([box, item] {
            box->item = item;
            box->callback(box->context, box);
        });
    }
    // The editor gets a pointer into the live model, so logic(i) shows its edits without reopening
    // it.
    FormLogicSwitchEdit* openEditor(int i = 0) { return open(new FormLogicSwitchEdit(&config.model, &logic(i))); }
};

TEST_F(AdvancedScreens, MenuRowsOpenTheirScreensAndTheRowIsRemembered)
{
    buildModel([](Model&) {});
    // The remembered row outlives a form, so one left by an earlier use is cleared before the menu
    // is built.
    onFirmware([] { TSetMenu(1, -1); });
    auto* menu = open(new FormAdvancedMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titleOf(menu), message(266));
    EXPECT_EQ(menu->frame()->getComponentsCount(), 10);
    EXPECT_EQ(TGetMenu(1), 0) << "none remembered: row 0";

    // Message numbers of the titles by row, for example 356 for row 3. With -1 the title is not
    // compared, only that a screen opened.
    const int titles[10] = {-1, -1, -1, 356, -1, -1, -1, 649, 497, -1};
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        onFirmware([menu, row] { menu->frame()->setFocus(true, row); });
        const int before = formsOpen();
        tap(KEY_ENTER);
        ASSERT_EQ(formsOpen(), before + 1) << "the row opened a screen";
        EXPECT_NE(top(), menu);
        if (titles[row] > 0) {
            EXPECT_EQ(titleOf(top()), message(titles[row]));
        }
        // The menu must be on top again, or the next pass would set the focus on a covered form.
        tap(KEY_ESC);
        ASSERT_EQ(top(), menu);
    }

    onFirmware([menu] { menu->frame()->setFocus(true, 0); });
    // From row 0 three presses end on row 3, so KEY_UP raises the row index here.
    tap(KEY_UP, 3);
    EXPECT_EQ(menu->frame()->getFocusIndex(), 3);
    EXPECT_EQ(TGetMenu(1), 3);
    tap(KEY_ESC);
    // A new form object has no focus of its own yet, so row 3 can only come from the remembered
    // value.
    auto* again = open(new FormAdvancedMenu());
    EXPECT_EQ(again->frame()->getFocusIndex(), 3);
}

TEST_F(AdvancedScreens, ConditionTextsOfTheList)
{
    String out(40);
    // The text is added to the end of out, which is not cleared between calls. One check for an
    // empty text therefore covers both type A and a type value outside the known ones.
    appendCondition(LOGSW_TYPE_A, out);
    appendCondition(static_cast<LogSwType>(9), out);
    EXPECT_STREQ(out.c_str(), "");
    appendCondition(LOGSW_TYPE_FLIP_FLOP, out);
    EXPECT_STREQ(out.c_str(), " A\x1E B\x1F ");

    buildModel([](Model& m) {
        // Three cases follow: switch 0 is enabled with input A only, switch 1 is enabled as AND
        // with no inputs, and switch 2 has an input but is never enabled.
        LogicSwitch& a = m.logicSwitches[0];
        a.flags = LogicSwitch::FLAG_ENABLED;
        a.logType = LOGSW_TYPE_A;
        a.switch1 = proportional(cSTICK);
        LogicSwitch& b = m.logicSwitches[1];
        b.flags = LogicSwitch::FLAG_ENABLED;
        b.logType = LOGSW_TYPE_AND;
        LogicSwitch& c = m.logicSwitches[2];
        c.switch1 = proportional(cSTICK);
    });
    auto* list = open(new FormLogicSwitches());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->conditions.count(), 24u);
    std::string a = list->conditions[0]->text.c_str();
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a.find(" AND "), std::string::npos) << "combination 0 shows input A only";
    // ".." stands for an unassigned input, so it must not appear where A is assigned.
    EXPECT_EQ(a.find(".."), std::string::npos);
    EXPECT_STREQ(list->conditions[1]->text.c_str(), ".. AND ..") << "unassigned inputs";
    EXPECT_STREQ(list->conditions[2]->text.c_str(), "") << "disabled";
    EXPECT_STREQ(list->labels[0]->text.c_str(), "");

    // The editor changes the label; the list row is written again when it returns.
    onFirmware([list] { list->getComponent()->setFocus(true, 1); });
    // KEY_4 opens the editor for the focused row, here the second switch.
    tap(KEY_4);
    auto* editor = dynamic_cast<FormLogicSwitchEdit*>(top());
    ASSERT_NE(editor, nullptr);
    setText(editor->labelBox, "Flaps");
    tap(KEY_5);
    ASSERT_EQ(top(), list);
    EXPECT_STREQ(list->labels[1]->text.c_str(), "Flaps");
    // The label must be in the model as well as in the list's own text.
    EXPECT_STREQ(logic(1).label.c_str(), "Flaps");
}

TEST_F(AdvancedScreens, LogicSwitchEditorEdgeCases)
{
    buildModel([](Model& m) {
        // Both inputs are assigned while the switch is still disabled, so enabling it below shows
        // rows for one proportional and one on/off input at once.
        m.logicSwitches[0].switch1 = proportional(cSTICK);
        m.logicSwitches[0].switch2 = onOff(cSLIDER);
    });
    auto* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    Frame* frame = editor->getComponent();
    // Disabled: only the first row.
    for (int i = 1; i < frame->getComponentsCount(); ++i)
        EXPECT_FALSE(frame->getComponent(i)->isVisible()) << i;
    press(editor->enabledButton);
    EXPECT_TRUE(logic().flags & LogicSwitch::FLAG_ENABLED);
    EXPECT_EQ(editor->enabledButton->image, &Images::ConfirmSmall);
    for (int i = 1; i < frame->getComponentsCount(); ++i)
        EXPECT_TRUE(frame->getComponent(i)->isVisible()) << i;

    // Proportional A: comparison and value; "Lin" hides the value. On/off B: neither.
    EXPECT_TRUE(editor->conditionBox[0]->isVisible());
    EXPECT_TRUE(editor->valueBox[0]->isVisible());
    EXPECT_FALSE(editor->conditionBox[1]->isVisible());
    EXPECT_FALSE(editor->valueBox[1]->isVisible());
    choose(editor->conditionBox[0], LOGSW_LINEAR);
    EXPECT_EQ(logic().getCondition1(), LOGSW_LINEAR);
    EXPECT_TRUE(editor->conditionBox[0]->isVisible());
    EXPECT_FALSE(editor->valueBox[0]->isVisible());
    // Back to a comparison that uses a value, because the value box is needed next.
    choose(editor->conditionBox[0], LOGSW_GREATER);

    // 50 % is stored as 2000.
    change(editor->valueBox[0], static_cast<short>(50));
    EXPECT_EQ(logic().value1, 2000);

    // Ramp kinds and the time box range.
    press(editor->upKindButton);
    EXPECT_EQ(logic().getUpType(), LOGSW_DELAY);
    EXPECT_EQ(editor->upKindButton->image, &Images::DelayStepUp);
    press(editor->downKindButton);
    EXPECT_EQ(logic().getDownType(), LOGSW_DELAY);
    EXPECT_EQ(editor->downKindButton->image, &Images::DelayStepDown);
    EXPECT_EQ(editor->upTimeBox->min, 0);
    // With one decimal, 125 reads as 12.5.
    EXPECT_EQ(editor->upTimeBox->max, 125);
    EXPECT_EQ(editor->upTimeBox->decimals, 1);
    change(editor->upTimeBox, static_cast<short>(125));
    EXPECT_EQ(logic().upTime, 125);
    tap(KEY_ESC);

    // Stored values the boxes cannot show exactly stay as stored when another field changes.
    onFirmware([this] {
        Model::startEditing();
        // Each number is one a box cannot hold. 2010 / 40 is 50.25 %, -4100 is beyond -100 %,
        // which is -4000, and -3 is below the time box's minimum of 0.
        logic().value1 = 2010;
        logic().value2 = -4100;
        logic().downTime = -3;
        config.model.finishEditing(false);
    });
    editor = openEditor();
    // The box shows 50, which would be stored as 2000. The checks below still find 2010, so
    // editing the label and the type must not write the value boxes back.
    EXPECT_EQ(editor->valueBox[0]->selectedValue(), 50);
    setText(editor->labelBox, "Gear");
    choose(editor->typeBox, LOGSW_TYPE_OR);
    EXPECT_EQ(logic().logType, LOGSW_TYPE_OR);
    EXPECT_STREQ(logic().label.c_str(), "Gear");
    EXPECT_EQ(logic().value1, 2010);
    EXPECT_EQ(logic().value2, -4100);
    EXPECT_EQ(logic().downTime, -3);
    EXPECT_EQ(logic().upTime, 125);
    tap(KEY_5);

    // Without a logical switch the editor closes at once.
    const int before = formsOpen();
    // No pointer to the form is kept, because it closes itself within the two steps that follow.
    harness.open(new FormLogicSwitchEdit(&config.model, nullptr));
    harness.step(2);
    EXPECT_EQ(formsOpen(), before);
}

TEST_F(AdvancedScreens, LogicSwitchMadeByKeysDrivesADualRate)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        for (int mode = 0; mode < 3; ++mode) {
            // The three entries are the rates for the switch positions: 100 % in the first and 50
            // % in the other two. The state of the switch can then be read from the aileron's
            // travel.
            m.flightModes[mode].specs[0].dualRate[0] = {100, 100};
            m.flightModes[mode].specs[0].dualRate[1] = {50, 50};
            m.flightModes[mode].specs[0].dualRate[2] = {50, 50};
        }
    });
    auto* editor = openEditor();
    press(editor->enabledButton);
    pick(editor->inputBox[0], proportional(cSTICK));
    choose(editor->conditionBox[0], LOGSW_GREATER);
    change(editor->valueBox[0], static_cast<short>(50));
    tap(KEY_5);
    // Checked before the switch is put to use, since the stick positions below are chosen around
    // 2000.
    ASSERT_EQ(logic().value1, 2000);

    // L1 as the aileron's dual-rate switch in every mode.
    onFirmware([] {
        Model::startEditing();
        SwitchItem l1(false, false);
        // A host control is loaded as slot + 1 with -1 behind it. A logic switch goes the other
        // way round, with id 0 and its own index, which is 0 for L1.
        l1.loadSwitch(0, 0, false, false, false, false, 0, false);
        for (int mode = 0; mode < 3; ++mode)
            config.model.flightModes[mode].specs[0].dualRateSwitch = l1;
        config.model.finishEditing(true);
    });
    const int servo = servoOf(FUNC_AILERON);
    ASSERT_GE(servo, 0);
    // The aileron stick is held at full travel while the elevator stick crosses the threshold of
    // 2000, from 1000 (25 %) to 3000 (75 %). Only the rate can then change the servo value.
    stick(0, 4000, 10);
    stick(cSTICK, 1000, 10);
    const short below = servoValue(servo);
    stick(cSTICK, 3000, 10);
    const short above = servoValue(servo);
    EXPECT_GT(logic().lastValue, 0);
    EXPECT_NE(below, above) << "the rate changes as the stick passes 50 %";
    // Full travel is 4000 at 100 % and 2000 at 50 %, hence a difference of 2000. The absolute
    // value leaves the servo's direction open.
    EXPECT_EQ(std::abs(below - above), 2000);
}

TEST_F(AdvancedScreens, SequencerEdgeCases)
{
    buildModel([](Model&) {});
    auto* form = open(new FormSequencer());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON_ALT) << "Q1 cannot go up";
    EXPECT_EQ(form->buttons[3].type, BUTTON_ICON_ALT) << "no point to delete";
    tap(KEY_2);
    EXPECT_EQ(form->shown, 0);

    // Points made by keys at 1.0 s and 3.0 s: a value edit writes the point nearest to the cursor.
    change(form->timeBox, static_cast<short>(10));
    // There is no point yet, so the value just waits in the box until KEY_3 adds one. The count of
    // 1 below shows that the edit itself made none.
    change(form->valueBox, static_cast<short>(40));
    tap(KEY_3);
    ASSERT_EQ(seq().pointCount, 1);
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON_ALT) << "the cursor stands on the selected point";
    change(form->timeBox, static_cast<short>(30));
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON);
    // The only point stays selected although the cursor is two seconds away from it, so it is the
    // one that changes.
    change(form->valueBox, static_cast<short>(-20));
    EXPECT_EQ(seq().pointValues[0], -20) << "the selected point takes the value";
    // The new point at 3.0 s takes the -20 still in the value box. Both points hold -20 until the
    // next two lines go back to 1.0 s and restore 40.
    tap(KEY_3);
    change(form->timeBox, static_cast<short>(10));
    change(form->valueBox, static_cast<short>(40));
    ASSERT_EQ(seq().pointCount, 2);
    EXPECT_EQ(seq().pointValues[0], 40);
    EXPECT_EQ(seq().pointValues[1], -20);
    // The cursor at 2.0 s selects the point at 1.0 s.
    change(form->timeBox, static_cast<short>(20));
    // The points at 1.0 s and 3.0 s are equally far from the cursor, and the earlier one wins.
    EXPECT_EQ(form->selected, 0);
    EXPECT_EQ(form->valueBox->selectedValue(), 40);
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON);
    EXPECT_EQ(form->buttons[3].type, BUTTON_ICON);

    // A value change writes the selected point; a time already held changes nothing.
    change(form->valueBox, static_cast<short>(55));
    EXPECT_EQ(seq().pointValues[0], 55);
    change(form->timeBox, static_cast<short>(30));
    // A point already stands at 3.0 s, so adding leaves both the count and its value as they were.
    tap(KEY_3);
    EXPECT_EQ(seq().pointCount, 2);
    EXPECT_EQ(seq().pointValues[1], -20);

    // Sixteen points: "Add" disabled, the 17th refused.
    for (int t = 40; seq().pointCount < 16; t += 10) {
        change(form->timeBox, static_cast<short>(t));
        tap(KEY_3);
    }
    // The cursor is moved well away from the points, so "Add" is greyed because the list is full
    // and not because the cursor stands on a point.
    change(form->timeBox, static_cast<short>(9000));
    EXPECT_EQ(form->buttons[2].type, BUTTON_ICON_ALT);
    tap(KEY_3);
    EXPECT_EQ(seq().pointCount, 16);

    // Delete the selected (last) point.
    tap(KEY_4);
    EXPECT_EQ(seq().pointCount, 15);

    // Scroll geometry at 10.0 s.
    EXPECT_EQ(FormSequencer::scrollFor(100), 310);
    // 310 / 50 is 6 in whole numbers, the first label index tried, and the next label lies 50
    // further right.
    EXPECT_EQ(FormSequencer::labelX(310 / 50, 310), 87);
    EXPECT_EQ(FormSequencer::labelX(310 / 50 + 1, 310), 137);
    // The expected positions fit 50 units a second from x 95. At 3.0 s there is no scroll, so 95 +
    // 150 is 245. At 10.0 s it is 95 + 500 - 310, which is 285.
    EXPECT_EQ(FormSequencer::cursorX(100), 285);
    EXPECT_EQ(FormSequencer::scrollFor(30), 0);
    EXPECT_EQ(FormSequencer::cursorX(30), 245);

    // Q1 ... Q10 ends.
    tap(KEY_1, 12);
    EXPECT_EQ(form->shown, 9);
    EXPECT_TRUE(form->lowerSlot);
    EXPECT_EQ(form->buttons[0].type, BUTTON_ICON_ALT);
    EXPECT_EQ(form->buttons[1].type, BUTTON_ICON);
    tap(KEY_2, 12);
    EXPECT_EQ(form->shown, 0);
    EXPECT_FALSE(form->lowerSlot);
}

TEST_F(AdvancedScreens, SequencerCursorFollowsARunAndEditsTheListShownNow)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        Sequencer& q = m.sequencers[0];
        q.switchItem = onOff(cSLIDER);
        // The asymmetric flag gives the way back its own list. It has one point against three
        // forward, so index 2 exists in only one of them.
        q.flags = Sequencer::FLAG_ASYMMETRIC;
        q.insertPoint(0, 0);
        q.insertPoint(10, 50);
        q.insertPoint(20, 100);
        q.insertPointBack(0, 0);
    });
    // The slider rests in the off position first, so that moving it up afterwards is a real change
    // that starts the run.
    stick(cSLIDER, -4000, 5);
    auto* form = open(new FormSequencer());
    stick(cSLIDER, 4000, 25);
    // Called by hand, so the test decides at which moment the form takes over the state of the
    // run.
    onFirmware([form] { form->updateSequence(); });
    ASSERT_TRUE(seq().flags & Sequencer::FLAG_FORWARD);
    const int elapsed = seq().elapsed;
    // Dividing by 100 brings elapsed to the tenths of a second that the box uses, with one tenth
    // of tolerance.
    EXPECT_NEAR(form->timeBox->selectedValue(), elapsed / 100, 1) << "the cursor follows the run";
    harness.step(100);
    // The first call may still pick up the end of the run. The second shows that a further update
    // leaves the cursor at 2.0 s.
    onFirmware([form] { form->updateSequence(); });
    onFirmware([form] { form->updateSequence(); });
    EXPECT_FALSE(seq().flags & Sequencer::FLAG_MOVING);
    EXPECT_EQ(form->timeBox->selectedValue(), 20) << "the cursor stays where the run ended";
    EXPECT_EQ(form->selected, 2);

    // The run reverses between two paints: the backward list (one point) is shown now, so the
    // remembered index 2 neither deletes nor writes anything.
    onFirmware([form] {
        // All of this runs in one go on the firmware, so the form gets no update between the
        // change of direction and the two actions.
        Model::startEditing();
        config.model.sequencers[0].flags &= static_cast<unsigned char>(~Sequencer::FLAG_FORWARD);
        config.model.finishEditing(false);
        form->selected = 2;
        form->valueBox->setValue(-77, true);
        form->valueBox->callback(form->valueBox->context, form->valueBox);
        // Set again so that the delete also starts from the stale index, whatever the value
        // callback did to it.
        form->selected = 2;
        form->buttonClicked(KEY_4, 1);
    });
    EXPECT_EQ(seq().pointCount, 3);
    EXPECT_EQ(seq().pointCountBack, 1);
    // A write through the stale index would have left -77 here, and a delete would have lowered
    // one of the counts.
    EXPECT_EQ(seq().pointValues[2], 100);
    EXPECT_EQ(seq().pointValuesBack[0], 0);
}

TEST_F(AdvancedScreens, SequencerAdvancedKeepsOtherFieldsAndResets)
{
    buildModel([](Model& m) {
        Sequencer& q = m.sequencers[1];
        q.override = 20;
        // A bit that no control in this test sets. It has to survive both the edits and the reset.
        q.flags = 0x80;
        q.switchItem = onOff(cSLIDER);
        q.insertPoint(10, 50);
    });
    auto* form = open(new FormSequencerAdvanced(&config.model, 1));
    ASSERT_NE(form, nullptr);
    setText(form->labelBox, "Doors");
    EXPECT_STREQ(seq(1).label.c_str(), "Doors");
    EXPECT_EQ(seq(1).override, 20) << "a channel past 16 survives a label edit";
    choose(form->pathBox, 1);
    EXPECT_TRUE(seq(1).flags & Sequencer::FLAG_ASYMMETRIC);
    EXPECT_EQ(seq(1).override, 20);
    press(form->cycleButton);
    EXPECT_TRUE(seq(1).flags & Sequencer::FLAG_CYCLE);
    press(form->finishButton);
    EXPECT_TRUE(seq(1).flags & Sequencer::FLAG_FINISH);
    EXPECT_EQ(form->finishButton->image, &Images::ConfirmSmall);

    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    // Escape declines, so the point must still be there. Only KEY_5 in the second round confirms
    // the reset.
    tap(KEY_ESC);
    EXPECT_EQ(seq(1).pointCount, 1) << "declined";
    tap(KEY_3);
    auto* question = dynamic_cast<FormYesNo*>(top());
    ASSERT_NE(question, nullptr);
    tap(KEY_5);
    ASSERT_EQ(top(), form);
    EXPECT_EQ(seq(1).pointCount, 0);
    EXPECT_EQ(seq(1).pointCountBack, 0);
    EXPECT_FALSE(seq(1).switchItem.isAssigned());
    EXPECT_STREQ(seq(1).label.c_str(), "");
    EXPECT_EQ(seq(1).override, 0);
    // The asymmetric, cycle and finish bits set above are cleared, while the bit stored beforehand
    // is kept.
    EXPECT_EQ(seq(1).flags, 0x80);
    // The form must show the reset as well, or the old label would stay in its box.
    EXPECT_STREQ(form->labelBox->text.c_str(), "");
}

TEST_F(AdvancedScreens, SequencerMadeByKeysDrivesItsChannelAndSurvivesSaveAndLoad)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        for (int k = 0; k < 4; ++k)
            m.servos[k].code = m.servos[k].code;
    });
    auto* form = open(new FormSequencer());
    pick(form->switchBox, onOff(cSLIDER));
    change(form->timeBox, static_cast<short>(0));
    change(form->valueBox, static_cast<short>(0));
    tap(KEY_3);
    change(form->timeBox, static_cast<short>(10));
    // The first point is still the selected one, so this edit sets it to 100 before KEY_3 adds the
    // second point with the same value. That is why the cursor goes back to time 0 below and
    // writes 0 again.
    change(form->valueBox, static_cast<short>(100));
    tap(KEY_3);
    change(form->timeBox, static_cast<short>(0));
    change(form->valueBox, static_cast<short>(0));
    ASSERT_EQ(seq().pointCount, 2);
    EXPECT_EQ(seq().pointValues[0], 0);
    EXPECT_EQ(seq().pointValues[1], 100);
    EXPECT_EQ(seq().switchItem.id, cSLIDER + 1);
    // The link's handler is called directly, with no need to bring the focus to it first.
    onFirmware([form] { form->advancedClicked(form, form->advancedLink); });
    auto* advanced = dynamic_cast<FormSequencerAdvanced*>(top());
    ASSERT_NE(advanced, nullptr);
    choose(advanced->channelBox, 3);
    tap(KEY_ESC);
    // The override counts channels from 1, so 3 means the servo at index 2, which is the one read
    // below.
    EXPECT_EQ(seq().override, 3);
    tap(KEY_ESC);

    stick(cSLIDER, -4000, 5);
    // The steps must cover the whole second between the two points, and five more are added to
    // that. The servo then rests on the last point, where 100 % is 4000.
    stick(cSLIDER, 4000, 50 + 5);
    EXPECT_EQ(config.model.servos[2].getLastValue(), 4000);

    onFirmware([] {
        Model::startEditing();
        LogicSwitch& l = config.model.logicSwitches[4];
        l.flags = LogicSwitch::FLAG_ENABLED;
        // A value that is not a whole percentage, so rounding on the way through the file would
        // show up as 2000.
        l.value1 = 2010;
        l.label.assign("Mark");
        l.upTime = 7;
        config.model.finishEditing(true);
    });
    auto loaded = saveAndLoad();
    ASSERT_NE(loaded, nullptr);
    // Both sides are compared after the save, the live model against a separately loaded one, so
    // the point lists need no second copy of the expected numbers.
    const Sequencer& a = seq();
    const Sequencer& b = loaded->sequencers[0];
    EXPECT_EQ(b.pointCount, a.pointCount);
    for (int i = 0; i < a.pointCount; ++i) {
        EXPECT_EQ(b.pointTimes[i], a.pointTimes[i]);
        EXPECT_EQ(b.pointValues[i], a.pointValues[i]);
    }
    EXPECT_EQ(b.override, 3);
    EXPECT_EQ(b.switchItem.id, a.switchItem.id);
    const LogicSwitch& l = loaded->logicSwitches[4];
    // Only the enabled bit is compared, so other bits may differ after loading.
    EXPECT_EQ(l.flags & LogicSwitch::FLAG_ENABLED, LogicSwitch::FLAG_ENABLED);
    EXPECT_EQ(l.value1, 2010);
    EXPECT_EQ(l.upTime, 7);
    EXPECT_STREQ(l.label.c_str(), "Mark");
}

} // namespace
