/*
 * Tests the sensor setup screen and the transmitter log screen it opens, mostly by keys, against
 * the telemetry store of the global model. Items get into the store through put(), which edits it
 * directly, or through feed(), which parses a frame as if a sensor had announced itself. The tests
 * then compare three things that must agree: the stored items, the screen's rows with their
 * parallel lists, and, in one test, a model saved and loaded again. Further tables cover how live
 * values are written and how typed names are converted for storage.
 */
#include "model/Model.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "screens/devices/FormSensorSetup.h"
#include "screens/devices/FormSensorTransmitter.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/model/telemetry/TelemetryTestSupport.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// cSTICK is the input slot moved to assign a control; cRUNNING is the model state in which live
// values are shown.
constexpr int cSTICK = 0;
constexpr int cRUNNING = 4;

// The first rows of the list and the sensor ids the tests use.
constexpr int cRECEIVER_ROW = 1;
constexpr int cTRANSMITTER_ROW = 2;
constexpr uint32_t PROBE = PLAIN_SENSOR;
constexpr uint32_t BOX = OTHER_PLAIN_SENSOR;

class SensorSetup : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // These settings live in the global config and individual tests change them, so they are
        // saved here and restored in TearDown.
        savedDebug = config.debug;
        savedTemperature = config.temperatureUnit;
        savedLogStatus = config.logStatus;
    }
    void TearDown() override
    {
        config.debug = savedDebug;
        config.temperatureUnit = savedTemperature;
        config.logStatus = savedLogStatus;
        harness.inputs().set(cSTICK, 0);
        EXPECT_EQ(modelEditing, 0) << "a bracket was left open";
    }

    static Model& model() { return config.model; }

    // Puts one item into the store, as the intake would, inside the bracket.
    static void put(uint32_t id, uint8_t param, const char* label, const char* unit = "")
    {
        Telemetry item(id, param);
        std::strncpy(item.label, label, sizeof item.label - 1);
        std::strncpy(item.unit, unit, sizeof item.unit - 1);
        Model::startEditing();
        model().telemetry.append(item);
        // Items may be put in any order, but the row numbers used by the tests rely on a sorted
        // store, so it is sorted after each one.
        model().telemetry.sort();
        model().finishEditing(false);
        // Cleared again, so that a later check of modified sees the changes made through the
        // screen and not this preparation.
        model().modified = 0;
    }
    static void feed(Bytes frame) { model().parseTelemetry(frame.data(), static_cast<unsigned char>(frame.size())); }
    static Telemetry* stored(uint32_t id, uint8_t param) { return model().getTelemetryByIdPtr(id, param, nullptr); }
    // Probe: a name and three values; Box: a name and two values.
    static void putTwoSensors()
    {
        put(PROBE, 0, "Probe");
        put(PROBE, 1, "Volt", "V");
        put(PROBE, 2, "Speed", "m/s");
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // escape.
        put(PROBE, 3, "Temp", "\xDF"
                              "C");
        put(BOX, 0, "Box");
        put(BOX, 1, "Curr", "A");
        put(BOX, 2, "Cap", "mAh");
    }
    // Rows of putTwoSensors.
    enum { PROBE_NAME = 4, VOLT = 5, SPEED = 6, TEMP = 7, BOX_NAME = 9, CURR = 10, CAP = 11 };

    FormSensorSetup* openSetup()
    {
        harness.open(new FormSensorSetup());
        return top<FormSensorSetup>();
    }
    static int focus(Form* f) { return f->rootFrame->getFocusIndex(); }
    void moveTo(Form* f, int row)
    {
        // One loop serves both directions, as the key is chosen anew from the current focus on
        // each pass. The guard keeps an unreachable row from looping forever.
        for (int guard = 0; guard < 100 && focus(f) != row; ++guard)
            tap(focus(f) < row ? KEY_UP : KEY_DOWN);
        ASSERT_EQ(focus(f), row);
    }
    static std::string text(Form* f, int row, int slot)
    {
        auto* r = static_cast<Row*>(f->rootFrame->getComponent(row));
        auto* label = dynamic_cast<Label*>(r->getComponent(slot));
        // A slot without a label gives "?", so a wrong slot shows up as a failed comparison
        // instead of a null access.
        return label ? label->text.c_str() : "?";
    }
    // Edits the focused choice box of a row with one box: down moves, a second ENTER commits.
    void choose(int steps)
    {
        // ENTER starts editing, each step moves the selection by one, and the last ENTER commits.
        // A positive count uses KEY_UP, a negative one KEY_DOWN; in a row with several boxes the
        // caller must enter the row first.
        tap(KEY_ENTER);
        for (int i = 0; i < steps; ++i)
            tap(KEY_UP);
        for (int i = 0; i < -steps; ++i)
            tap(KEY_DOWN);
        tap(KEY_ENTER);
    }
    static std::string live(const Telemetry& item)
    {
        String t;
        FormSensorSetup::composeLiveValue(t, item);
        return t.c_str();
    }

    uint8_t savedDebug = 0;
    uint32_t savedTemperature = 0;
    uint32_t savedLogStatus = 0;
};

TEST_F(SensorSetup, ChangesByKeysSurviveSaveAndLoad)
{
    putTwoSensors();
    FormSensorSetup* f = openSetup();
    // Three fixed rows, then for each sensor one row ahead of it and its items: 3 + (1 + 4) + (1 +
    // 3) = 12. The lists checked next have one entry for each row, so a row number indexes them
    // all.
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 12);
    ASSERT_EQ(f->rowItems.count(), 12u);
    ASSERT_EQ(f->loggingBoxes.count(), 12u);
    ASSERT_EQ(f->unitBoxes.count(), 12u);

    // A volt value has no unit choice, so the logging box is alone in its row and ENTER edits it
    // at once.
    moveTo(f, VOLT);
    choose(-1);
    EXPECT_EQ(stored(PROBE, 1)->flags & Telemetry::FLAG_LOGGED, 0);
    EXPECT_EQ(model().modified, 1);

    moveTo(f, SPEED);
    // Speed has a unit box as well as a logging box. ENTER goes into the row, and ESC below is
    // needed to get out of it again.
    tap(KEY_ENTER); // into the row: the unit box first
    choose(1);
    EXPECT_EQ(stored(PROBE, 2)->unitIndex, 1);
    EXPECT_NE(stored(PROBE, 2)->flags & Telemetry::FLAG_LOGGED, 0);
    tap(KEY_ESC);

    moveTo(f, cRECEIVER_ROW);
    choose(-1);
    EXPECT_EQ(model().statusFlags & Model::STATUS_LOG_RX, 0);

    moveTo(f, BOX_NAME);
    tap(KEY_ENTER);
    auto* keyboard = top<FormTextbox>();
    ASSERT_EQ(formsOpen(), 3);
    EXPECT_STREQ(keyboard->text.c_str(), "Box");
    // On the keyboard ENTER types the symbol under the cursor, here an "a", while KEY_5 accepts
    // the text.
    tap(KEY_ENTER); // appends the first symbol
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_STREQ(stored(BOX, 0)->label, "Boxa");
    EXPECT_EQ(text(f, BOX_NAME, 0), "Boxa");

    moveTo(f, CAP);
    // Curr is still there after Cap is deleted, so the Box name row must stay.
    tap(KEY_4);
    EXPECT_EQ(stored(BOX, 2), nullptr);
    EXPECT_NE(stored(BOX, 0), nullptr);
    EXPECT_EQ(focus(f), CAP - 1) << "the focus falls back to the row before";

    moveTo(f, cTRANSMITTER_ROW);
    tap(KEY_ENTER);
    auto* status = top<FormSensorTransmitter>();
    ASSERT_EQ(formsOpen(), 3);
    choose(-1);
    EXPECT_EQ(model().logFlags & Model::LOG_ALARMS, 0);
    // Focus goes from row 2 to row 5, which holds the third control box and so belongs to
    // logControls[2].
    for (int i = 0; i < 3; ++i)
        tap(KEY_UP);
    ASSERT_EQ(focus(status), 5);
    tap(KEY_ENTER);
    ASSERT_EQ(formsOpen(), 4);
    // The dialog learns its control from movement: the stick is moved while it is open, and a few
    // steps let it notice before KEY_5 accepts.
    harness.inputs().set(cSTICK, 4000);
    harness.step(3);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 3);
    harness.inputs().set(cSTICK, 0);
    // The first press closes the transmitter screen, the second the setup screen.
    tap(KEY_5);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 1);

    const SwitchItem chosen = model().logControls[2];
    ASSERT_TRUE(chosen.isAssigned());
    model().name.assign("Sensors");
    // The state is raised for the save alone and put back to 0 straight after it.
    model().state = 1;
    ASSERT_EQ(model().save(false), 0);
    model().state = 0;

    // A separate model reads the file, so the checks below see what was stored and not what is
    // still in memory.
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(model().fileName, false), 0);
    // Seven items were put in and Cap was deleted. The name rows count as items too.
    ASSERT_EQ(loaded.telemetry.count(), 6u);
    const Telemetry* volt = loaded.getTelemetryByIdPtr(PROBE, 1, nullptr);
    const Telemetry* speed = loaded.getTelemetryByIdPtr(PROBE, 2, nullptr);
    const Telemetry* name = loaded.getTelemetryByIdPtr(BOX, 0, nullptr);
    ASSERT_TRUE(volt && speed && name);
    EXPECT_EQ(volt->flags & Telemetry::FLAG_LOGGED, 0);
    EXPECT_EQ(speed->unitIndex, 1);
    EXPECT_NE(speed->flags & Telemetry::FLAG_LOGGED, 0);
    EXPECT_STREQ(name->label, "Boxa");
    EXPECT_EQ(loaded.getTelemetryByIdPtr(BOX, 2, nullptr), nullptr);
    EXPECT_EQ(loaded.statusFlags & Model::STATUS_LOG_RX, 0);
    EXPECT_EQ(loaded.logFlags & Model::LOG_ALARMS, 0);
    EXPECT_EQ(loaded.logControls[2].id, chosen.id);
    EXPECT_EQ(loaded.logControls[2].source, chosen.source);
    for (int i : {0, 1, 3})
        EXPECT_FALSE(loaded.logControls[i].isAssigned()) << i;
}

TEST_F(SensorSetup, AnEmptyStoreShowsTheFixedRowsAndNoDelete)
{
    FormSensorSetup* f = openSetup();
    ASSERT_EQ(f->rootFrame->getComponentsCount(), 3);
    EXPECT_STREQ(f->countText.c_str(), "(0)");
    EXPECT_EQ(f->buttons[2].type, BUTTON_TEXT);
    // None of the three fixed rows can be deleted: the key is greyed on each, and pressing it
    // anyway must leave the row count alone.
    for (int row : {2, 1, 0}) {
        moveTo(f, row);
        EXPECT_EQ(f->buttons[3].type, BUTTON_ICON_ALT) << row;
        tap(KEY_4);
        EXPECT_EQ(f->rootFrame->getComponentsCount(), 3);
    }
    EXPECT_EQ(text(f, 0, 0), "Sensor");
    EXPECT_EQ(text(f, 1, 0), "Receiver Voltage/Antenna");
    EXPECT_EQ(text(f, 2, 0), "Transmitter status info");
}

TEST_F(SensorSetup, UnitColumnOffersAChoiceOnlyForTheFamilies)
{
    putTwoSensors();
    config.temperatureUnit = TEMPERATURE_CELSIUS;
    FormSensorSetup* f = openSetup();
    Selectbox* speed = f->unitBoxes[SPEED];
    ASSERT_NE(speed, nullptr);
    // Speed belongs to a unit family and gets a box with five choices; a volt value gets a plain
    // label and a null entry in unitBoxes.
    ASSERT_EQ(speed->optionCount, 5);
    const char* expected[] = {"m/s", "km/h", "ft/s", "mph", "kt."};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(speed->options[i]->c_str(), expected[i]);
    EXPECT_EQ(f->unitBoxes[VOLT], nullptr);
    EXPECT_EQ(text(f, VOLT, 2), "V");
    EXPECT_EQ(text(f, CAP, 2), "mAh");
    // The sensor's byte 0xDF is shown as a degree sign in UTF-8, two bytes long.
    EXPECT_EQ(text(f, TEMP, 2), "\xC2\xB0"
                                "C");
    EXPECT_EQ(f->unitBoxes[TEMP], nullptr);
    EXPECT_NE(f->loggingBoxes[TEMP], nullptr);
    EXPECT_EQ(f->loggingBoxes[PROBE_NAME], nullptr);
    tap(KEY_ESC);

    config.temperatureUnit = TEMPERATURE_FAHRENHEIT;
    // The temperature unit is a global setting with no box in the row, so the label is checked on
    // a newly opened screen.
    f = openSetup();
    EXPECT_EQ(text(f, TEMP, 2), "\xC2\xB0"
                                "F");

    // The chosen unit converts the live value.
    moveTo(f, SPEED);
    tap(KEY_ENTER);
    choose(1);
    tap(KEY_ESC);
    ASSERT_EQ(stored(PROBE, 2)->unitIndex, 1);
    // 100 with one decimal is 10.0 m/s. With unit index 1 it is shown multiplied by 3.6, as
    // 36.0km/h.
    stored(PROBE, 2)->setValue(1, 100, 1);
    model().state = cRUNNING;
    EXPECT_EQ(live(*stored(PROBE, 2)), "36.0km/h");
    // Enough steps for the screen to refresh the text it draws for the focused row.
    harness.step(15);
    EXPECT_STREQ(f->liveText.c_str(), "36.0km/h") << "drawn for the focused value row";
    model().state = 0;
}

TEST_F(SensorSetup, NameRowShowsTheIdWhileDebugIsOn)
{
    put(PROBE, 0, "Probe");
    put(PROBE, 1, "Volt", "V");
    config.debug = 1;
    FormSensorSetup* f = openSetup();
    // Both numbers have five digits, with leading zeros where needed, as 04660 shows.
    EXPECT_EQ(text(f, PROBE_NAME, 0), "Probe [41985:04660]");
    config.debug = 0;
    tap(KEY_ESC);
    f = openSetup();
    EXPECT_EQ(text(f, PROBE_NAME, 0), "Probe");
}

TEST_F(SensorSetup, DeletingTheLastValueTakesTheNameRowWithIt)
{
    putTwoSensors();
    FormSensorSetup* f = openSetup();
    moveTo(f, CURR);
    tap(KEY_4);
    EXPECT_NE(stored(BOX, 0), nullptr) << "one of two values keeps the name";
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 11);
    EXPECT_STREQ(f->countText.c_str(), "(6)");
    // Cap has moved up into the row that Curr left, so the same key now deletes the last value of
    // Box.
    ASSERT_EQ(focus(f), CURR);
    tap(KEY_4);
    EXPECT_EQ(stored(BOX, 2), nullptr);
    EXPECT_EQ(stored(BOX, 0), nullptr) << "the last value takes the name";
    // Three rows go at once: the value, the name and the row ahead of the sensor, so 11 becomes 8.
    // Focus falls to row 7, now the last one.
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 8);
    EXPECT_EQ(focus(f), TEMP);

    // Deleting a name row leaves the values it had.
    moveTo(f, PROBE_NAME);
    tap(KEY_4);
    EXPECT_EQ(stored(PROBE, 0), nullptr);
    EXPECT_NE(stored(PROBE, 1), nullptr);
    // Three key presses made three entries. The Box name, which went along with its last value,
    // did not add a fourth.
    ASSERT_EQ(f->deletedItems.count(), 3u);
    EXPECT_EQ(f->rowItems.count(), static_cast<unsigned>(f->rootFrame->getComponentsCount()));
}

TEST_F(SensorSetup, DeletedItemsStayAwayWhileTheScreenIsOpen)
{
    putTwoSensors();
    FormSensorSetup* f = openSetup();
    moveTo(f, VOLT);
    tap(KEY_4);
    ASSERT_EQ(stored(PROBE, 1), nullptr);

    // Volt was deleted by the user and announces itself again, while Power is new. Both enter the
    // store at once; the periodic refresh then has to take Volt out and list Power.
    feed(textFrame(PROBE, 1, "Volt", "V"));
    feed(textFrame(PROBE, 4, "Power", "W"));
    ASSERT_NE(stored(PROBE, 1), nullptr);
    harness.step(11);
    EXPECT_EQ(stored(PROBE, 1), nullptr) << "removed again by the refresh";
    EXPECT_NE(stored(PROBE, 4), nullptr);
    // One row was deleted and one added, so the count is 12 as at the start.
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 12) << "the new item was listed";
    EXPECT_EQ(text(f, 7, 1), "Power");

    // A label learned after the list was built shows at the next refresh.
    std::strcpy(stored(PROBE, 2)->label, "Airspeed");
    // The label was changed in place and the number of items stayed the same, so the refresh must
    // compare texts and not just counts.
    harness.step(11);
    EXPECT_EQ(text(f, 5, 1), "Airspeed");

    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 1);
    // The deleted items are remembered by the screen, not by the model, so a closed screen no
    // longer keeps Volt out.
    feed(textFrame(PROBE, 1, "Volt", "V"));
    EXPECT_NE(stored(PROBE, 1), nullptr) << "announced again once the screen is closed";
}

TEST_F(SensorSetup, AutoAsksAndForgetsEveryItem)
{
    putTwoSensors();
    FormSensorSetup* f = openSetup();
    moveTo(f, VOLT);
    tap(KEY_4);
    tap(KEY_1);
    ASSERT_NE(top<FormYesNo>(), nullptr);
    ASSERT_EQ(formsOpen(), 3);
    // Escaping counts as no. Six items remain because Volt had been deleted before the question.
    tap(KEY_ESC);
    EXPECT_EQ(model().telemetry.count(), 6u) << "no keeps the list";
    tap(KEY_1);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_EQ(model().telemetry.count(), 0u);
    // The memory of deleted items is emptied together with the store; otherwise the next refresh
    // would remove Volt again.
    EXPECT_EQ(f->deletedItems.count(), 0u);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 3);
    feed(textFrame(PROBE, 1, "Volt", "V"));
    harness.step(11);
    EXPECT_NE(stored(PROBE, 1), nullptr) << "found afresh";
    // An item found anew starts with logging switched on.
    EXPECT_NE(stored(PROBE, 1)->flags & Telemetry::FLAG_LOGGED, 0);
}

TEST_F(SensorSetup, SoftKeysFollowTheFocusAndTheCount)
{
    // Parameters 0 to 79 fill the store with 80 items, at which count the third soft key is
    // greyed.
    for (uint8_t p = 0; p < 80; ++p)
        put(PROBE, p, "V");
    FormSensorSetup* f = openSetup();
    EXPECT_STREQ(f->countText.c_str(), "(80)");
    EXPECT_EQ(f->buttons[2].type, BUTTON_TEXT_ALT);
    EXPECT_EQ(f->buttons[3].type, BUTTON_ICON_ALT);
    moveTo(f, 4);
    EXPECT_EQ(f->buttons[3].type, BUTTON_ICON);

    // Focus stays on row 4, where the next item moves up after each delete. The first press
    // removes the name, item 0, so no name is left for a later delete to take along, and one item
    // of 80 remains.
    for (int i = 0; i < 79; ++i)
        tap(KEY_4);
    EXPECT_EQ(f->deletedItems.count(), 79u);
    EXPECT_EQ(model().telemetry.count(), 1u);
}

TEST_F(SensorSetup, StaleValuesBlinkAndWaitForTheRunningModel)
{
    put(PROBE, 1, "Volt", "V");
    // The test works on a copy, so its age stays as set while the harness runs.
    Telemetry item = *stored(PROBE, 1);
    item.setValue(1, 125, 1);
    item.age = 255;
    model().state = 1;
    // While the model is not running the text stays a dash in both blink phases.
    EXPECT_EQ(live(item), "-");
    harness.advance(1000);
    EXPECT_EQ(live(item), "-");

    model().state = cRUNNING;
    const std::string first = live(item);
    harness.advance(1000);
    const std::string second = live(item);
    EXPECT_NE(first, second);
    // The phase at the first call is not known, so either order passes as long as a second of time
    // swaps dash and value.
    EXPECT_TRUE((first == "-" && second == "12.5V") || (first == "12.5V" && second == "-")) << first << " " << second;
    item.age = 3;
    EXPECT_EQ(live(item), "12.5V");
    harness.advance(1000);
    EXPECT_EQ(live(item), "12.5V");

    // An item that never had a value has nothing to blink, so it stays a dash even with the model
    // running.
    Telemetry never(PROBE, 2);
    EXPECT_EQ(live(never), "-");
    harness.advance(1000);
    EXPECT_EQ(live(never), "-") << "no value yet: never shown";
    model().state = 0;
}

TEST_F(SensorSetup, LiveValueTexts)
{
    struct Case
    {
        unsigned char type;
        int value;
        unsigned char decimals;
        const char* shown;
    };
    // For type 5 the decimals choose the meaning. At 1 and 2 the bytes are year, month and day
    // from the lowest up, the year being signed and counted from 2000: 0xF6 is -10, so 1990. At 0
    // they are seconds, minutes and hours. For type 9 the degrees sit above bit 16 and thousandths
    // of a minute below it: 12345 is 12.345, and the decimals pick the letter, 0 for N, 3 for W
    // and none for 7. Other types simply place the decimal point.
    const Case cases[] = {
        {5, 21 | 7 << 8 | 1 << 16, 1, "2021/07/01"},
        {5, 0xF6 | 12 << 8 | 31 << 16, 2, "1990/12/31"},
        {5, 5 | 30 << 8 | 12 << 16, 0, "12:30:05"},
        {5, 9 | 5 << 8, 0, "0:05:09"},
        {9, 48 << 16 | 12345, 0, "48\xC2\xB0"
                                 "12.345'N"},
        {9, 16 << 16 | 7, 3, "16\xC2\xB0"
                             "0.007'W"},
        {9, 48 << 16 | 12345, 7, "48\xC2\xB0"
                                 "12.345'"},
        {1, -5, 1, "-0.5"},
        {4, 123456, 3, "123.456"},
    };
    model().state = cRUNNING;
    for (const Case& c : cases) {
        Telemetry item(PROBE, 1);
        item.setValue(c.type, c.value, c.decimals);
        EXPECT_EQ(live(item), c.shown) << c.shown;
    }
    model().state = 0;
}

TEST_F(SensorSetup, TypedNamesKeepFourteenBytesAndTheirCharacters)
{
    put(PROBE, 0, "A~B");
    put(PROBE, 1, "Volt", "V");
    put(BOX, 0, "Box");
    put(BOX, 1, "Curr", "A");
    FormSensorSetup* f = openSetup();

    moveTo(f, PROBE_NAME);
    // The sensor character set has the arrow sign where ASCII has the tilde, so the stored 0x7E is
    // shown as two UTF-8 bytes.
    EXPECT_EQ(text(f, PROBE_NAME, 0), "A\xC2\xBB"
                                      "B");
    tap(KEY_ENTER);
    ASSERT_NE(top<FormTextbox>(), nullptr);
    tap(KEY_5);
    EXPECT_STREQ(stored(PROBE, 0)->label, "A~B") << "an unchanged name stays as it was";
    EXPECT_EQ(model().modified, 1);

    tap(KEY_ENTER);
    // The accented letter is not in the sensor set and becomes "?", while the degree sign becomes
    // the single byte 0xB0.
    top<FormTextbox>()->text.assign("\xC3\xA9t\xC2\xB0");
    tap(KEY_5);
    EXPECT_STREQ(stored(PROBE, 0)->label, "?t\xB0");
    EXPECT_EQ(text(f, PROBE_NAME, 0), "?t\xC2\xB0");

    // Three mapped bytes and eleven letters make 14, the most a label holds besides its
    // terminator.
    const char full[] = "\xB0\x7E\x7F" "bcdefghijkl";
    static_assert(sizeof full == 15, "a full label");
    std::strcpy(stored(PROBE, 0)->label, full);
    tap(KEY_ENTER);
    // Shown in UTF-8 this name takes 17 bytes, as the three mapped characters need two each. The
    // accept key must therefore go by the stored length, or a full name could not be confirmed.
    EXPECT_EQ(top<FormTextbox>()->buttons[4].type, BUTTON_TEXT) << "a full name with mapped characters fits";
    tap(KEY_5);
    EXPECT_STREQ(stored(PROBE, 0)->label, full);

    // With two Probe items the rows are 4 and 5, row 6 precedes the next sensor, and the Box name
    // is on row 7.
    moveTo(f, 7);
    tap(KEY_ENTER);
    // Twenty more symbols would make 23 characters; 14 are kept, and the start of the name is
    // untouched.
    for (int i = 0; i < 20; ++i)
        tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_EQ(std::strlen(stored(BOX, 0)->label), 14u);
    EXPECT_EQ(std::string(stored(BOX, 0)->label, 3), "Box");

    // An item removed while the dialog is open is not renamed.
    tap(KEY_ENTER);
    Model::startEditing();
    // The item is gone before the dialog is accepted, so the screen has to look it up again by
    // then; a pointer kept from opening time would no longer be valid.
    model().telemetry.remove(model().telemetry.find(Telemetry(BOX, 0)));
    model().finishEditing(false);
    tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_EQ(stored(BOX, 0), nullptr);
    EXPECT_EQ(formsOpen(), 2);
}

TEST(SensorLabelText, StoredInTheSensorCharacterSet)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // One character gives one stored byte: the three-byte euro sign becomes a single "?", as do an
    // invalid byte and a tab. Twenty letters are cut to 14, leaving room for the terminator.
    const Case cases[] = {
        {"A~B", "A~B"},
        {"\xC2\xBB\xC2\xAB\xC2\xB0", "\x7E\x7F\xB0"},
        {"\xC3\xA9", "?"},
        {"\xE2\x82\xAC" "5", "?5"},
        {"\xFF" "x", "?x"},
        {"\tx", "?x"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMN"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char label[15];
        // Filled with a visible letter, so a missing terminator would show up in the comparison.
        std::memset(label, 'Z', sizeof label);
        storeStringToVelabox(label, sizeof label, c.typed);
        EXPECT_STREQ(label, c.stored) << c.typed;
        // Text read back and stored once more must give the same bytes, or opening and accepting a
        // name would slowly change it.
        String back;
        loadStringFromVelabox(back, label);
        char again[15];
        storeStringToVelabox(again, sizeof again, back.c_str());
        EXPECT_STREQ(again, label) << "shown and stored again: unchanged";
    }
}

// Adds nothing to SensorSetup; it gives the tests of the transmitter screen a suite name while
// they use the same helpers.
class SensorTransmitter : public SensorSetup
{
};

// The step marks the active model modified by itself: these tests give the screen a model of its own.
TEST_F(SensorTransmitter, OpenedAndClosedUnchangedLeavesTheModelUnmodified)
{
    Model other(config.getChannels());
    // With the alarm flag off the box must start at index 0. Filling it with this value must not
    // count as an edit, which the modified check at the end confirms.
    other.logFlags = 0;
    harness.open(new FormSensorTransmitter(&other));
    auto* f = top<FormSensorTransmitter>();
    EXPECT_EQ(f->alarmsBox->selectedIndex(), 0);
    EXPECT_FALSE(f->filling);
    // Focus moves away and back without opening a box, which must not mark the model either.
    tap(KEY_UP);
    tap(KEY_DOWN);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(other.modified, 0);
    EXPECT_EQ(other.logFlags, 0);
}

TEST_F(SensorTransmitter, InputBoxThreeStoresOnlyEntryThree)
{
    ControlItem* stick = config.control.getItem(cSTICK);
    ASSERT_NE(stick, nullptr);
    Model other(config.getChannels());
    SwitchItem first(true, false);
    // Entry 0 starts with id 2, so the test can tell that an assignment to entry 2 leaves an
    // existing one alone.
    first.loadSwitch(2, -1, false, false, true, false, 100, false);
    other.logControls[0] = first;
    harness.open(new FormSensorTransmitter(&other));
    auto* f = top<FormSensorTransmitter>();
    EXPECT_EQ(f->controlBoxes[0]->item.id, 2);
    EXPECT_EQ(f->alarmsBox->selectedIndex(), 1);
    // The four control boxes start at row 3, so row 5 is the third one and writes logControls[2].
    moveTo(f, 5);
    tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormInputBox2*>(harness.manager()->getActiveForm()), nullptr);
    // The moved stick is what the dialog picks up, so the id stored afterwards must be that of the
    // stick's control.
    harness.inputs().set(cSTICK, 4000);
    harness.step(3);
    tap(KEY_5);
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_EQ(other.modified, 1);
    EXPECT_EQ(other.logControls[2].id, stick->id);
    EXPECT_EQ(other.logControls[0].id, 2);
    EXPECT_FALSE(other.logControls[1].isAssigned());
    EXPECT_FALSE(other.logControls[3].isAssigned());
    // The alarm flag was on when the screen opened and must still be on after another entry has
    // been stored.
    EXPECT_NE(other.logFlags & Model::LOG_ALARMS, 0);
}

} // namespace
