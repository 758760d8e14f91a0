/*
 * Drives the vario settings screen by key presses on a simulated device and checks three things
 * after each step: the visible rows, the widget contents and the values stored in the global
 * model. Keys go through the open form into `config.model.vario`, which the tests read directly,
 * so a check on the model proves that an edit was stored and not merely shown. Sensors have to be
 * in the telemetry store before the form is opened, and the form needs a few harness steps to
 * notice a new stick position or telemetry value. Numbers are raw integers, scaled by the decimals
 * of the setting.
 */
#include "graphics/Images.h"
#include "model/AlarmSound.h"
#include "model/Model.h"
#include "model/Telemetry.h"
#include "screens/sound/FormVario.h"
#include "settings/Config.h"
#include "tests/screens/sound/SensorScreenFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Written to `model().state` before telemetry is fed; the fixture's TearDown sets the state back
// to 0 for the next test.
constexpr int cRUNNING = 4;

// Low 16 bits 41985: in no sensor family. 42020: family 20, whose parameter 2 is a climb rate.
constexpr uint32_t PLAIN = 0x1234A401;
// The id alone does not make a climb sensor: "Alt" shares it as parameter 1 and must be passed
// over in favour of parameter 2.
constexpr uint32_t CLIMB = 0x1234A424;
// Never put into the telemetry store, so a setting that names it refers to a sensor that is not
// detected.
constexpr uint32_t GONE = 0x1234A499;

// Wraps the fixture's row and slot helpers in the moves of this one form. The helpers act on
// whichever setting the mode switch selects at that moment, and expect the vario form to be on top
// with one form beneath it.
class VarioScreen : public SensorScreenFixture
{
protected:
    // The live settings, not a copy: a reference taken once shows later edits made by keys, and
    // direct writes belong between startEditing and finishEditing.
    static Vario& vario() { return config.model.vario; }

    // A plain sensor first, then the climb sensor's first and second values.
    static void putSensors(unsigned char climbDecimals = 2)
    {
        // With these three items the pick list reads 0 for none, 1 for Volt, 2 for Alt and 3 for
        // Climb. `put` also zeroes `modified`, so a later 1 comes from the form.
        put(PLAIN, 1, "Volt", "V", 1);
        put(CLIMB, 1, "Alt", "m", 1);
        put(CLIMB, 2, "Climb", "m/s", climbDecimals);
    }

    FormVario* openVario() { return open<FormVario>(); }
    // The cast is unchecked, so the first button must carry a text and not an image. The text is
    // "-" when no single setting is being edited, otherwise the setting's number, such as "1)".
    static std::string key1(Form* f) { return static_cast<const String*>(f->buttons[0].content)->c_str(); }

    // The mode box is the only widget of its row.
    void chooseMode(FormVario* f, int mode)
    {
        focusRow(f, FormVario::ROW_MODE);
        // The box is moved by relative steps, so the distance is taken from what it shows now:
        // from mode 2 to mode 3 is one step up.
        editBy(mode - f->modeBox->selectedIndex());
    }
    // Slot 1 is the enable button; slot 0 of the same row is the switch input. It flips the state,
    // so a second call switches the setting off again.
    void toggleEnabled(FormVario* f) { pressButton(f, FormVario::ROW_SWITCH, 1); }
    // The stick then rests at its centre: the second setting.
    void assignStick(FormVario* f) { SensorScreenFixture::assignStick(f, FormVario::ROW_SWITCH, 0, 0); }
    // Picks sensor choice `index` in the pick list.
    void chooseSensor(FormVario* f, int index)
    {
        focusRow(f, FormVario::ROW_SENSOR);
        tap(KEY_ENTER);
        // Without the pick list on top, the next keys would go to the vario form itself. A failed
        // ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(dynamic_cast<FormSelectbox*>(top()), nullptr);
        focusRow(top(), index);
        tap(KEY_ENTER);
        ASSERT_EQ(formsOpen(), 2);
    }
};

TEST_F(VarioScreen, OffShowsOnlyTheModeRow)
{
    FormVario* f = openVario();
    EXPECT_EQ(f->lastState, FormVario::STATE_OFF);
    std::vector<bool> rows = shownRows(f);
    // Hidden rows still count as components of the frame, so the size is 8 in every mode and an
    // index means the same row throughout.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_TRUE(rows[0]);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_FALSE(rows[i]) << i;
    EXPECT_EQ(key1(f), "-");
    EXPECT_STREQ(f->modeBox->shownText(), "Off");
    EXPECT_EQ(f->modeBox->optionCount, 4);
    EXPECT_STREQ(f->modeBox->options[3]->c_str(), "Lua");

    chooseMode(f, 1);
    EXPECT_EQ(vario().mode, 1u);
    // Mode 1 has no numbered setting to edit: rows 2 to 4 stay hidden and the first key keeps its
    // "-".
    EXPECT_EQ(shownRows(f), (std::vector<bool>{true, true, false, false, false, true, true, true}));
    EXPECT_EQ(key1(f), "-");
}

TEST_F(VarioScreen, MeasuredModeShowsTheRowsOfAnEnabledSetting)
{
    FormVario* f = openVario();
    chooseMode(f, 2);
    EXPECT_EQ(vario().mode, 2u);
    EXPECT_EQ(f->lastState, FormVario::STATE_DISABLED);
    // A disabled setting leaves just the mode row and the switch row, which holds the button that
    // enables it.
    EXPECT_EQ(shownRows(f), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_EQ(key1(f), "1)");
    EXPECT_EQ(vario().settings[0].sensorId, 0u) << "no sensor detected: none picked";

    toggleEnabled(f);
    EXPECT_EQ(vario().settings[0].enabled, 1);
    // The on state is shown by the button's image alone; its `selected` flag stays false.
    EXPECT_EQ(f->enabledButton->image, &Images::ConfirmSmall);
    EXPECT_FALSE(f->enabledButton->selected);
    std::vector<bool> rows = shownRows(f);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i]) << i;

    toggleEnabled(f);
    EXPECT_EQ(vario().settings[0].enabled, 0);
    EXPECT_EQ(shownRows(f), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_EQ(formsOpen(), 2);
}

TEST_F(VarioScreen, MeasuredModePicksTheFirstClimbSensor)
{
    struct Case
    {
        unsigned char itemDecimals;
        unsigned char stored;
    };
    // A sensor's decimals beyond what the file keeps are held to 5.
    for (const Case c : {Case{2, 2}, Case{7, 5}}) {
        // Each pass stores the sensors afresh, since the end of the loop clears the telemetry.
        putSensors(c.itemDecimals);
        FormVario* f = openVario();
        // Three items plus the leading entry for no sensor.
        ASSERT_EQ(f->sensorEntries.count(), 4u);
        EXPECT_STREQ(f->sensorTexts[3]->c_str(), "Climb [m/s]");
        chooseMode(f, 2);
        const VarioSettings& s = vario().settings[0];
        EXPECT_EQ(s.sensorId, CLIMB);
        EXPECT_EQ(s.param, 2);
        // The raw limits are the same in both passes, whatever the decimals. With 2 decimals, -200
        // and 500 read as -2.00 and 5.00 m/s.
        EXPECT_EQ(s.min, -200);
        EXPECT_EQ(s.center, 0);
        EXPECT_EQ(s.max, 500);
        EXPECT_EQ(s.deadZonePos, 1);
        EXPECT_EQ(s.deadZoneNeg, -1);
        EXPECT_EQ(s.decimals, c.stored);
        // Picking the sensor counts as a change of the model, though the only key input was for
        // the mode.
        EXPECT_EQ(model().modified, 1);
        EXPECT_EQ(f->sensorBox->selectedIndex(), 3);
        EXPECT_EQ(int(f->maxBox->decimals), int(c.stored));

        toggleEnabled(f);
        EXPECT_EQ(f->lastState, FormVario::STATE_MEASURED);
        EXPECT_STREQ(f->rangeUnit->text.c_str(), "m/s");
        EXPECT_STREQ(f->deadZoneUnit->text.c_str(), "m/s");
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 1);

        Model::startEditing();
        // Back to mode 0 with no sensor. Otherwise the next pass would find mode 2 already set,
        // chooseMode would move by zero steps and no sensor would be picked.
        vario().reset();
        model().telemetry.clear();
        model().finishEditing(false);
    }
}

TEST_F(VarioScreen, AChosenSensorTakesItsRange)
{
    putSensors();
    FormVario* f = openVario();
    chooseMode(f, 2);
    toggleEnabled(f);
    const VarioSettings& s = vario().settings[0];

    // Replaces the climb sensor that was picked on entering mode 2, so its -200 to 500 range has
    // to give way as well.
    chooseSensor(f, 1);
    EXPECT_EQ(s.sensorId, PLAIN);
    EXPECT_EQ(s.param, 1);
    EXPECT_EQ(s.min, -100) << "no family: the plain range";
    EXPECT_EQ(s.center, 0);
    EXPECT_EQ(s.max, 100);
    EXPECT_EQ(s.decimals, 1) << "the item's decimals";
    EXPECT_STREQ(f->rangeUnit->text.c_str(), "V");

    chooseSensor(f, 3);
    EXPECT_EQ(s.sensorId, CLIMB);
    EXPECT_EQ(s.min, -200);
    EXPECT_EQ(s.max, 500);
    EXPECT_EQ(s.decimals, 2) << "the climb table's decimals";
    EXPECT_EQ(shownNumber(f->maxBox), "5.00");

    // Entry 0 removes the sensor: id, parameter and decimals go to 0, the range becomes the plain
    // one and dots stand in for the unit.
    chooseSensor(f, 0);
    EXPECT_EQ(s.sensorId, 0u);
    EXPECT_EQ(s.param, 0);
    EXPECT_EQ(s.decimals, 0);
    EXPECT_EQ(s.min, -100);
    EXPECT_STREQ(f->rangeUnit->text.c_str(), "...");
}

TEST_F(VarioScreen, TheChangedRangeBoxLeads)
{
    putSensors();
    FormVario* f = openVario();
    chooseMode(f, 2);
    toggleEnabled(f);
    chooseSensor(f, 1);
    const VarioSettings& s = vario().settings[0];
    ASSERT_EQ(s.min, -100);
    ASSERT_EQ(s.max, 100);
    ASSERT_EQ(s.decimals, 1);

    // Slots 0, 1 and 2 of this row are minimum, centre and maximum. Here -100 + 105 = 5, which
    // passes the centre at 0 but not the maximum at 100.
    editBox(f, FormVario::ROW_RANGE, 0, 105);
    EXPECT_EQ(s.min, 5);
    EXPECT_EQ(s.center, 5) << "the centre follows a minimum above it";
    EXPECT_EQ(s.max, 100);
    EXPECT_EQ(shownNumber(f->centerBox), "0.5");

    // 100 - 96 = 4 lies below both other values, which are 5, so all three end at 4 and min <=
    // center <= max still holds.
    editBox(f, FormVario::ROW_RANGE, 2, -96);
    EXPECT_EQ(s.max, 4);
    EXPECT_EQ(s.center, 4);
    EXPECT_EQ(s.min, 4) << "the maximum pushes both down";

    // 4 + 3 = 7 lifts the maximum with it, while the minimum is already low enough and stays at 4.
    editBox(f, FormVario::ROW_RANGE, 1, 3);
    EXPECT_EQ(s.center, 7);
    EXPECT_EQ(s.max, 7);
    EXPECT_EQ(s.min, 4);
    EXPECT_EQ(f->minBox->selectedValue(), 4);
    EXPECT_EQ(f->maxBox->selectedValue(), 7);

    // Starts from 1, the dead zone left by the climb sensor: choosing the plain sensor changed the
    // range but not the dead zone, so 1 + 4 = 5.
    editBox(f, FormVario::ROW_DEAD_ZONE, 1, 4);
    EXPECT_EQ(s.deadZonePos, 5);
    EXPECT_EQ(s.deadZoneNeg, -1);
    EXPECT_EQ(s.sensorId, PLAIN) << "unchanged";
}

TEST_F(VarioScreen, TheModeSwitchSelectsTheEditedSetting)
{
    FormVario* f = openVario();
    chooseMode(f, 2);
    toggleEnabled(f);
    editBox(f, FormVario::ROW_RANGE, 0, -5);
    EXPECT_EQ(vario().settings[0].min, -15);

    assignStick(f);
    ASSERT_TRUE(vario().switchItem.isAssigned());
    // The form reads the switch periodically, so a moved stick shows only after some steps.
    harness.step(6);
    EXPECT_EQ(key1(f), "2)") << "the stick's centre: the second setting";
    EXPECT_EQ(f->settingsIndex, 1);
    // The second setting's own minimum, not the -15 just given to the first.
    EXPECT_EQ(f->minBox->selectedValue(), -10);
    EXPECT_EQ(f->lastState, FormVario::STATE_DISABLED) << "the second setting is off";

    toggleEnabled(f);
    editBox(f, FormVario::ROW_RANGE, 2, 5);
    EXPECT_EQ(vario().settings[1].max, 15);
    EXPECT_EQ(vario().settings[1].enabled, 1);
    // The edit went to the second setting alone; the first keeps its maximum of 10.
    EXPECT_EQ(vario().settings[0].max, 10);

    // The stick's two ends and its centre select the first, third and second setting.
    harness.inputs().set(cSTICK, -4000);
    harness.step(6);
    EXPECT_EQ(key1(f), "1)");
    EXPECT_EQ(f->minBox->selectedValue(), -15);
    EXPECT_EQ(f->maxBox->selectedValue(), 10);
    harness.inputs().set(cSTICK, 4000);
    harness.step(6);
    EXPECT_EQ(key1(f), "3)");
}

TEST_F(VarioScreen, AnUndetectedSensorShowsDotsAndAChangeDropsIt)
{
    // Written directly because the pick list offers only detected sensors. The values differ from
    // the plain range, so the later fall back to it can be seen.
    Model::startEditing();
    vario().mode = 2;
    VarioSettings& s = vario().settings[0];
    s.enabled = 1;
    s.sensorId = GONE;
    s.param = 3;
    s.min = -50;
    s.max = 70;
    s.decimals = 1;
    model().finishEditing(false);
    putSensors();

    FormVario* f = openVario();
    EXPECT_EQ(f->sensorBox->selectedIndex(), 0);
    EXPECT_STREQ(f->sensorBox->shownText(), "...");
    EXPECT_STREQ(f->rangeUnit->text.c_str(), "...");
    EXPECT_STREQ(f->deadZoneUnit->text.c_str(), "...");
    EXPECT_EQ(s.sensorId, GONE) << "showing stores nothing";

    // An edit of any box here would be expected to store the sensor choice as shown. The dots mean
    // none, so GONE is dropped and -50 to 70 becomes -100 to 100, while the edited dead zone is
    // kept.
    editBox(f, FormVario::ROW_DEAD_ZONE, 0, -2);
    EXPECT_EQ(s.sensorId, 0u);
    EXPECT_EQ(s.param, 0);
    EXPECT_EQ(s.min, -100);
    EXPECT_EQ(s.center, 0);
    EXPECT_EQ(s.max, 100);
    EXPECT_EQ(s.deadZoneNeg, -2);
}

TEST_F(VarioScreen, ToneBarAndValueFollowTheSensor)
{
    putSensors();
    FormVario* f = openVario();
    chooseMode(f, 2);
    toggleEnabled(f);
    model().state = cRUNNING;

    // Raw 251 less the dead zone of 1 is 250, half of the maximum 500, hence 50.
    feed(CLIMB, 2, 251);
    harness.step(6);
    EXPECT_EQ(f->toneBar->selectedValue(), 50) << "(2.51 - 0.01) of 5.00";
    EXPECT_STREQ(f->valueLabel->text.c_str(), " 2.51m/s");

    // Below the centre the minimum is the scale: -101 + 1 = -100, half of -200, hence -50. The
    // minus sign takes the place of the leading blank.
    feed(CLIMB, 2, -101);
    harness.step(6);
    EXPECT_EQ(f->toneBar->selectedValue(), -50);
    EXPECT_STREQ(f->valueLabel->text.c_str(), "-1.01m/s");

    chooseMode(f, 3);
    harness.step(6);
    EXPECT_EQ(f->toneBar->selectedValue(), 0) << "set from outside only";
    EXPECT_STREQ(f->valueLabel->text.c_str(), "");
}

TEST_F(VarioScreen, SettingsMadeByKeysSurviveSaveAndLoad)
{
    putSensors();
    FormVario* f = openVario();
    chooseMode(f, 2);
    toggleEnabled(f);
    // The first setting gets its own centre before the stick is assigned, because from then on the
    // form edits the second one.
    editBox(f, FormVario::ROW_RANGE, 1, 20);
    assignStick(f);
    harness.step(6);
    ASSERT_EQ(f->settingsIndex, 1);
    toggleEnabled(f);
    chooseSensor(f, 1);
    editBox(f, FormVario::ROW_DEAD_ZONE, 1, 3);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 1);

    model().name.assign("Vario");
    model().state = 1;
    ASSERT_EQ(model().save(false), 0);
    model().state = 0;
    // A separate Model object, so the comparisons below cannot pass by reading the live model's
    // memory.
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(model().fileName, false), 0);
    const Vario& v = loaded.vario;
    EXPECT_EQ(v.mode, 2u);
    EXPECT_EQ(v.switchItem.id, vario().switchItem.id);
    EXPECT_EQ(v.switchItem.isProportional(), vario().switchItem.isProportional());
    for (int i = 0; i < Vario::cSETTINGS; ++i) {
        const VarioSettings& a = vario().settings[i];
        const VarioSettings& b = v.settings[i];
        EXPECT_EQ(b.enabled, a.enabled) << i;
        EXPECT_EQ(b.sensorId, a.sensorId) << i;
        EXPECT_EQ(b.param, a.param) << i;
        EXPECT_EQ(b.deadZonePos, a.deadZonePos) << i;
        EXPECT_EQ(b.deadZoneNeg, a.deadZoneNeg) << i;
        EXPECT_EQ(b.min, a.min) << i;
        EXPECT_EQ(b.center, a.center) << i;
        EXPECT_EQ(b.max, a.max) << i;
        EXPECT_EQ(b.decimals, a.decimals) << i;
    }
    // Fixed values as well: comparing the two models would also succeed if an edit by keys had
    // never reached the live one.
    EXPECT_EQ(v.settings[0].sensorId, CLIMB);
    EXPECT_EQ(v.settings[0].center, 20);
    EXPECT_EQ(v.settings[1].sensorId, PLAIN);
    EXPECT_EQ(v.settings[1].deadZonePos, 3);
    // The stick never selected the third setting, so it must come back untouched.
    EXPECT_EQ(v.settings[2].enabled, 0);

    f = openVario();
    chooseMode(f, 3);
    // Leaving with escape does not take back the confirmed mode 3, as the second save and load
    // show.
    tap(KEY_ESC);
    ASSERT_EQ(formsOpen(), 1);
    model().state = 1;
    ASSERT_EQ(model().save(false), 0);
    model().state = 0;
    Model again(config.getChannels());
    ASSERT_EQ(again.load(model().fileName, false), 0);
    EXPECT_EQ(again.vario.mode, 3u);
}

} // namespace
