/*
 * Sets up telemetry controls through the list and editor forms by key presses, then checks the
 * stored fields, the visible rows, the output and a save and load. In TelemetryControls, edit
 * opens one control from the list, and toggleEnabled, typeLabel, chooseSource and chooseType each
 * work on one editor row. makeProportional and makeSwitch chain them into complete controls and
 * return to the list. The helpers share the stack of forms, where formsOpen gives 1 for the base,
 * 2 with the list and 3 with the editor, so each has to leave it as the next one expects.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "screens/sound/FormTelemetryControl.h"
#include "screens/sound/FormTelemetryControlEdit.h"
#include "settings/Config.h"
#include "tests/screens/sound/SensorScreenFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/dialogs/FormInputTelemetry.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/TelemetrySelectBox.h"
#include "ui/widgets/Textbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Low 16 bits 41985: in no sensor family; 43041: family 2, whose first parameter spans -999 ... 999.
constexpr uint32_t PROBE = 0x1234A401;
constexpr uint32_t TABLE = 0x1234A821;

// Rows of the chooser: its first level, and the entries of the system values after the back row.
enum ChooserRows { CHOOSE_SYSTEM = 1, CHOOSE_SENSORS = 2, VOLTAGE = 1, ANTENNA = 2, QUALITY = 3 };
// The sensor entries of putSensors after the back row.
enum SensorRows { PROBE_VOLT = 1, TABLE_TEMP = 2 };

class TelemetryControls : public SensorScreenFixture
{
protected:
    static TelemetryControl& control(int i) { return *config.model.getTelemetryControl(i); }

    // Has to run before a test picks PROBE_VOLT or TABLE_TEMP in the chooser. Parameter 0 carries
    // the name of the probe, parameter 1 a value with its unit and number of decimals, so a raw
    // 105 of "Volt" means 10.5 V.
    static void putSensors()
    {
        put(PROBE, 0, "Probe", "", 0);
        put(PROBE, 1, "Volt", "V", 1);
        put(TABLE, 1, "Temp", "C", 1);
    }
    static std::string text(Form* f, int row, int slot)
    {
        auto* r = static_cast<Row*>(f->rootFrame->getComponent(row));
        auto* label = dynamic_cast<Label*>(r->getComponent(slot));
        // A child that is not a Label gives "?", so a wrong slot fails the text comparison instead
        // of using a null pointer.
        return label ? label->text.c_str() : "?";
    }

    FormTelemetryControl* openList() { return open<FormTelemetryControl>(); }
    // Needs the list on top. The result is null if another form opened; the count is checked with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    FormTelemetryControlEdit* edit(FormTelemetryControl* list, int index)
    {
        focusRow(list, index);
        tap(KEY_ENTER);
        EXPECT_EQ(formsOpen(), 3);
        return dynamic_cast<FormTelemetryControlEdit*>(top());
    }
    // Flips the state, so a second call on the same control disables it again.
    void toggleEnabled(Form* f) { pressButton(f, FormTelemetryControlEdit::ROW_NAME, 1); }
    void typeLabel(Form* f, const char* label)
    {
        focusRow(f, FormTelemetryControlEdit::ROW_NAME);
        enterRow(0);
        tap(KEY_ENTER);
        auto* keyboard = dynamic_cast<FormTextbox*>(top());
        ASSERT_NE(keyboard, nullptr);
        // The text is put straight into the keyboard form rather than typed key by key; KEY_5 then
        // accepts it and closes the keyboard.
        keyboard->text.assign(label);
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 3);
        // The editor is still inside the name row that enterRow opened, and has to leave it before
        // another row can be focused.
        tap(KEY_ESC);
    }
    void chooseSource(Form* f, int category, int entry)
    {
        focusRow(f, FormTelemetryControlEdit::ROW_SENSOR);
        tap(KEY_ENTER);
        auto* chooser = dynamic_cast<FormInputTelemetry*>(top());
        ASSERT_NE(chooser, nullptr);
        // With a source already chosen the chooser can open on an inner level. ESC brings it back
        // to the first one, where the category rows are.
        if (chooser->shown != 0)
            tap(KEY_ESC);
        focusRow(chooser, category);
        tap(KEY_ENTER);
        focusRow(chooser, entry);
        tap(KEY_ENTER);
        ASSERT_EQ(formsOpen(), 3);
    }
    // The type box is the only widget of its row: 0 switch, 1 proportional.
    void chooseType(FormTelemetryControlEdit* f, int type)
    {
        focusRow(f, FormTelemetryControlEdit::ROW_TYPE);
        // Steps by the difference from the current choice, so it works from either type: 0 to 1 is
        // one step up, 1 to 0 one step down, and the same type no step.
        editBy(type - f->typeBox->selectedIndex());
    }
    // The base class must be named in the call, because this one-argument version hides the
    // inherited assignStick.
    void assignStick(Form* f) { SensorScreenFixture::assignStick(f, FormTelemetryControlEdit::ROW_DEFAULT, 1, 4000); }
    // A proportional control on the table sensor: range -99.9 ... 99.9, filter 5, default 50 %, the stick.
    void makeProportional(FormTelemetryControl* list, int index)
    {
        FormTelemetryControlEdit* f = edit(list, index);
        // Enabling comes first, because a disabled control shows only its name row and the others
        // cannot be reached.
        toggleEnabled(f);
        typeLabel(f, "Lift");
        // The source precedes the number boxes, since choosing one sets the decimals and the
        // range. An edit made earlier could be overwritten.
        chooseSource(f, CHOOSE_SENSORS, TABLE_TEMP);
        chooseType(f, 1);
        editBox(f, FormTelemetryControlEdit::ROW_FILTER, 0, 5, 0, true);
        editBox(f, FormTelemetryControlEdit::ROW_DEFAULT, 0, 50);
        assignStick(f);
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 2);
    }
    // A switch control on the probe: "X > " 10.0 +- 0.5, held 2.0 s.
    void makeSwitch(FormTelemetryControl* list, int index)
    {
        FormTelemetryControlEdit* f = edit(list, index);
        toggleEnabled(f);
        typeLabel(f, "Gear");
        chooseSource(f, CHOOSE_SENSORS, PROBE_VOLT);
        editBox(f, FormTelemetryControlEdit::ROW_CONDITION, 0, 1);
        // The last argument picks the digit to step, as a power of ten: one step at 2 adds 100,
        // which one decimal shows as 10.0. In the same way, two steps at digit 1 make the duration
        // 20 tenths, or 2.0 s.
        editBox(f, FormTelemetryControlEdit::ROW_CONDITION, 1, 1, 2);
        editBox(f, FormTelemetryControlEdit::ROW_CONDITION, 2, 5);
        editBox(f, FormTelemetryControlEdit::ROW_DURATION, 0, 2, 1, true);
        EXPECT_EQ(shownNumber(f->thresholdBox), "10.0");
        EXPECT_EQ(shownNumber(f->toleranceBox), "0.5");
        EXPECT_STREQ(f->conditionUnit->text.c_str(), "V");
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 2);
    }
};

TEST_F(TelemetryControls, ReceiverValuesSetDecimalsRangeAndUnit)
{
    FormTelemetryControl* list = openList();
    ASSERT_EQ(list->rootFrame->getComponentsCount(), 16);
    EXPECT_EQ(text(list, 0, 0), "Mx1");
    EXPECT_EQ(text(list, 15, 0), "M16");
    FormTelemetryControlEdit* f = edit(list, 0);
    // Indexes 1 to 3 are read next and match VOLTAGE, ANTENNA and QUALITY in the chooser, so at
    // least four entries are needed.
    ASSERT_GE(f->sensorEntries.count(), 4u);
    EXPECT_STREQ(f->sensorTexts[1]->c_str(), "Voltage Rx (Rx1)");
    EXPECT_STREQ(f->sensorTexts[2]->c_str(), "Antenna 1 & 2 (Rx1)");
    EXPECT_STREQ(f->sensorTexts[3]->c_str(), "Q (Rx1)");
    toggleEnabled(f);
    const TelemetryControl& c = control(0);

    chooseSource(f, CHOOSE_SYSTEM, VOLTAGE);
    EXPECT_EQ(c.sensorId, 0u);
    EXPECT_EQ(c.param, 4);
    EXPECT_EQ(c.decimals, 2);
    // The control is still a switch here. The range boxes are filled when the source is chosen, so
    // changing the type below can put 450, 600 and 840 into the control at once.
    EXPECT_EQ(f->minBox->selectedValue(), 450) << "kept ready in the hidden range";
    EXPECT_STREQ(f->conditionUnit->text.c_str(), "V");
    chooseType(f, 1);
    ASSERT_NE(c.flags & TelemetryControl::FLAG_PROPORTIONAL, 0);
    EXPECT_EQ(c.proportional.minimum, 450);
    EXPECT_EQ(c.proportional.center, 600);
    EXPECT_EQ(c.proportional.maximum, 840);
    EXPECT_EQ(shownNumber(f->minBox), "4.50");
    EXPECT_EQ(shownNumber(f->centerBox), "6.00");
    EXPECT_EQ(shownNumber(f->maxBox), "8.40");
    EXPECT_STREQ(f->rangeUnit->text.c_str(), "V");
    // The boxes accept the general limit and not just the range proposed for the source, so a user
    // may go beyond 4.50 to 8.40 V.
    EXPECT_EQ(f->maxBox->max, FormTelemetryControlEdit::LIMIT);
    EXPECT_EQ(f->maxBox->min, -FormTelemetryControlEdit::LIMIT);

    struct Case
    {
        int entry;
        unsigned char param;
        int minimum, center, maximum;
        const char* unit;
        const char* shownMaximum;
    };
    // Each case starts from a different source, so range, unit and decimals must all be replaced.
    // Voltage comes last to show that the decimals return from 0 to 2, with 840 shown as "8.40"
    // again.
    const Case cases[] = {
        {QUALITY, 12, 0, 50, 100, "%", "100"},
        {ANTENNA, 2, 0, 5, 9, " ", "9"},
        {VOLTAGE, 4, 450, 600, 840, "V", "8.40"},
    };
    for (const Case& k : cases) {
        chooseSource(f, CHOOSE_SYSTEM, k.entry);
        EXPECT_EQ(c.param, k.param);
        EXPECT_EQ(c.decimals, k.entry == VOLTAGE ? 2 : 0);
        EXPECT_EQ(c.proportional.minimum, k.minimum) << k.unit;
        EXPECT_EQ(c.proportional.center, k.center) << k.unit;
        EXPECT_EQ(c.proportional.maximum, k.maximum) << k.unit;
        EXPECT_STREQ(f->rangeUnit->text.c_str(), k.unit);
        EXPECT_EQ(shownNumber(f->maxBox), k.shownMaximum);
    }
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_EQ(text(list, 0, 2), "Proportional");
}

TEST_F(TelemetryControls, TheChangedRangeBoxLeadsAndTheOtherTypeIsKept)
{
    FormTelemetryControl* list = openList();
    FormTelemetryControlEdit* f = edit(list, 2);
    toggleEnabled(f);
    chooseSource(f, CHOOSE_SYSTEM, QUALITY);
    chooseType(f, 1);
    const TelemetryControl& c = control(2);

    // Quality starts with 0, 50, 100. Raising the centre by 60 gives 110, above the maximum, so
    // the maximum moves up with it while the minimum stays.
    editBox(f, FormTelemetryControlEdit::ROW_RANGE, 1, 60);
    EXPECT_EQ(c.proportional.center, 110);
    EXPECT_EQ(c.proportional.maximum, 110) << "raised by the centre";
    EXPECT_EQ(c.proportional.minimum, 0);
    EXPECT_EQ(f->maxBox->selectedValue(), 110);

    // The minimum passes both other values and pushes them to 120, which keeps minimum <= centre
    // <= maximum.
    editBox(f, FormTelemetryControlEdit::ROW_RANGE, 0, 120);
    EXPECT_EQ(c.proportional.minimum, 120);
    EXPECT_EQ(c.proportional.center, 120);
    EXPECT_EQ(c.proportional.maximum, 120);

    // To a switch and back: the range stays, the switch values come back too.
    chooseType(f, 0);
    ASSERT_EQ(c.flags & TelemetryControl::FLAG_PROPORTIONAL, 0);
    // Rows 4 and 6 are the ones a switch hides.
    EXPECT_EQ(shownRows(f), (std::vector<bool>{true, true, true, true, false, true, false, true, true, true}));
    editBox(f, FormTelemetryControlEdit::ROW_CONDITION, 2, 7);
    EXPECT_EQ(c.binary.band, 7);
    chooseType(f, 1);
    EXPECT_EQ(c.proportional.maximum, 120);
    EXPECT_EQ(f->minBox->selectedValue(), 120);
    // Read while the control is proportional: the values of both types are held side by side, and
    // changing the type discards neither.
    EXPECT_EQ(c.binary.band, 7);
}

TEST_F(TelemetryControls, ADisabledControlShowsOneRowAndNoTypeInTheList)
{
    FormTelemetryControl* list = openList();
    EXPECT_EQ(text(list, 1, 2), "");
    FormTelemetryControlEdit* f = edit(list, 1);
    // With no label typed, the name of the control stands in brackets.
    EXPECT_EQ(text(f, 0, 0), "[Mx2]");
    std::vector<bool> rows = shownRows(f);
    // Has to be an ASSERT, because the checks below index into the vector.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_TRUE(rows[0]);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_FALSE(rows[i]) << i;

    toggleEnabled(f);
    EXPECT_EQ(shownRows(f), (std::vector<bool>{true, true, true, true, false, true, false, true, true, true}));
    EXPECT_EQ(f->enabledButton->image, &Images::ConfirmSmall);
    tap(KEY_5);
    EXPECT_EQ(text(list, 1, 2), "Switch");

    f = edit(list, 1);
    toggleEnabled(f);
    // Checked before the editor closes: the change is already in the model and does not wait for a
    // confirming key.
    EXPECT_EQ(control(1).flags & TelemetryControl::FLAG_ENABLED, 0);
    tap(KEY_ESC);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_EQ(text(list, 1, 2), "") << "refreshed after the editor";
    EXPECT_EQ(model().modified, 1);
}

TEST_F(TelemetryControls, AnEditorOfNoControlClosesAtOnce)
{
    // The controls are numbered 0 to 15, so 16 is the first index without one. After two steps
    // only the base form may be left.
    harness.open(new FormTelemetryControlEdit(&model(), 16));
    harness.step(2);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(TelemetryControls, SwitchFollowsThresholdToleranceAndDuration)
{
    putSensors();
    FormTelemetryControl* list = openList();
    makeSwitch(list, 0);
    const TelemetryControl& c = control(0);
    ASSERT_EQ(c.decimals, 1);
    ASSERT_EQ(c.binary.condition, 1u);
    ASSERT_EQ(c.binary.threshold, 100);
    ASSERT_EQ(c.binary.band, 5);
    ASSERT_EQ(c.binary.hold, 20);

    // The list is on top while the values come in: its live column is drawn each step.
    feed(PROBE, 1, 105);
    harness.step();
    EXPECT_NE(c.output, 4000) << "10.5 is not above 10.5";
    feed(PROBE, 1, 106);
    harness.step();
    ASSERT_EQ(c.output, 4000);
    for (int i = 0; i < 10; ++i) {
        feed(PROBE, 1, 120);
        harness.step();
    }
    // 95 is the lower edge, 100 - 5, but the duration still keeps the output on. The steps count
    // from going on: 10 + 85 = 95 have passed at the check and 101 after the next loop, so the 2.0
    // s end in between, at about 20 ms a step.
    for (int i = 0; i < 85; ++i) {
        feed(PROBE, 1, 95);
        harness.step();
    }
    EXPECT_EQ(c.output, 4000) << "held for 2 s from going on";
    for (int i = 0; i < 6; ++i) {
        feed(PROBE, 1, 95);
        harness.step();
    }
    EXPECT_EQ(c.output, -4000);
    // Once off, the output stays off inside the band: 100 is the bare threshold, and 105 still is
    // not above the switching point.
    for (int v : {100, 105}) {
        feed(PROBE, 1, v);
        harness.step();
        EXPECT_EQ(c.output, -4000) << v;
    }
}

TEST_F(TelemetryControls, AProportionalOutputSettlesOnTheDefaultWhenItsSwitchIsOff)
{
    putSensors();
    FormTelemetryControl* list = openList();
    makeProportional(list, 3);
    const TelemetryControl& c = control(3);
    ASSERT_EQ(c.proportional.minimum, -999);
    ASSERT_EQ(c.proportional.maximum, 999);
    ASSERT_EQ(c.proportional.filter, 5);
    ASSERT_EQ(c.defaultPercent, 50);

    // 999 is the top of the range, so the output heads for 4000. The filter makes it approach
    // gradually, hence many steps and a lower bound instead of an exact value.
    for (int i = 0; i < 100; ++i) {
        feed(TABLE, 1, 999);
        harness.step();
    }
    EXPECT_GT(c.output, 3900) << "on: the value's end of the range";
    // Moves the stick to the other end, which turns the assigned switch off. The sensor keeps
    // sending 999, so the fall of the output comes from the switch alone.
    harness.inputs().set(cSTICK, -4000);
    feed(TABLE, 1, 999);
    harness.step(2);
    EXPECT_GT(c.output, 2000) << "smoothed on its way";
    for (int i = 0; i < 100; ++i) {
        feed(TABLE, 1, 999);
        harness.step();
    }
    // The default of 50 % is half of the full output of 4000, and the filter has to arrive there
    // exactly.
    EXPECT_EQ(c.output, 2000);
}

TEST_F(TelemetryControls, ControlsMadeByKeysSurviveSaveAndLoad)
{
    putSensors();
    FormTelemetryControl* list = openList();
    makeProportional(list, 0);
    FormTelemetryControlEdit* f = edit(list, 0);
    // 25 steps on the tens digit take the centre from 0 to 250. The next line takes 100 from the
    // minimum, from -999 to -1099, to show that a value outside the range of the sensor is stored
    // too.
    editBox(f, FormTelemetryControlEdit::ROW_RANGE, 1, 25, 1);
    editBox(f, FormTelemetryControlEdit::ROW_RANGE, 0, -1, 2);
    tap(KEY_5);
    makeSwitch(list, 1);
    EXPECT_EQ(text(list, 0, 1), "Lift");
    EXPECT_EQ(text(list, 1, 1), "Gear");
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 1);

    model().name.assign("Controls");
    model().state = 1;
    ASSERT_EQ(model().save(false), 0);
    model().state = 0;
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(model().fileName, false), 0);
    for (int i = 0; i < 2; ++i) {
        const TelemetryControl& a = control(i);
        const TelemetryControl& b = *loaded.getTelemetryControl(i);
        EXPECT_STREQ(b.label.c_str(), a.label.c_str()) << i;
        EXPECT_EQ(b.sensorId, a.sensorId) << i;
        EXPECT_EQ(b.param, a.param) << i;
        EXPECT_EQ(b.decimals, a.decimals) << i;
        EXPECT_EQ(b.defaultPercent, a.defaultPercent) << i;
        EXPECT_EQ(b.flags, a.flags) << i;
        EXPECT_EQ(b.switchItem.id, a.switchItem.id) << i;
        EXPECT_EQ(b.switchItem.value, a.switchItem.value) << i;
    }
    // Fixed numbers are checked as well, because the comparison above would also pass if both
    // models held the same wrong value.
    const TelemetryControl& prop = *loaded.getTelemetryControl(0);
    EXPECT_EQ(prop.proportional.minimum, -1099);
    EXPECT_EQ(prop.proportional.center, 250);
    EXPECT_EQ(prop.proportional.maximum, 999);
    EXPECT_EQ(prop.proportional.filter, 5);
    EXPECT_TRUE(prop.switchItem.isAssigned());
    const TelemetryControl& sw = *loaded.getTelemetryControl(1);
    EXPECT_EQ(sw.binary.condition, 1u);
    EXPECT_EQ(sw.binary.threshold, 100);
    EXPECT_EQ(sw.binary.band, 5);
    EXPECT_EQ(sw.binary.hold, 20);
    EXPECT_STREQ(sw.label.c_str(), "Gear");
    EXPECT_EQ(sw.sensorId, PROBE);
    // A control that was never edited has to come back disabled.
    EXPECT_FALSE(loaded.getTelemetryControl(2)->flags & TelemetryControl::FLAG_ENABLED);
}

} // namespace
