/*
 * Edits a model through the tuning screens, saves it and loads the file into a second Model to
 * check that the edits come back. The edits land in config.model, some by key presses, some by
 * setting a widget and calling its callback, and a few by writing the model directly. Screens are
 * closed with ESC before the next one opens, and saving comes last, so the file holds all the
 * edits. The result is compared twice: against config.model field by field, then against fixed
 * numbers, which also catches an edit that was lost before the save.
 */
#include "model/file/ModelList.h"
#include "screens/tuning/FormDigitalTrim.h"
#include "screens/tuning/FormFlightMode.h"
#include "screens/tuning/FormFlightModeOptions.h"
#include "screens/tuning/FormFlightTrim.h"
#include "screens/tuning/FormGovernor.h"
#include "screens/tuning/FormGyro2.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

#include <cstring>
#include <memory>

namespace {

class TuningRoundTrip : public TuningFixture
{
};

// Takes a zero-based input slot. Switch ids are one higher than slots, so control(2) yields id 3.
SwitchItem control(int slot)
{
    SwitchItem item(true, false);
    item.loadSwitch(static_cast<short>(slot + 1), -1, false, true, true, false, 0, false);
    return item;
}

// Looks at the id, source, value and three flags only. Switches that differ in anything else still
// count as the same.
bool sameSwitch(const SwitchItem& a, const SwitchItem& b)
{
    return a.id == b.id && a.source == b.source && a.value == b.value && a.isReversed() == b.isReversed() &&
           a.isProportional() == b.isProportional() && a.isCentered() == b.isCentered();
}

TEST_F(TuningRoundTrip, ScreenEditsSurviveSaveAndLoad)
{
    buildModel([](Model& m) {
        m.modelType = MODEL_HELI;
        m.heliFlags = Model::HELI_GOVERNOR;
        m.wingType = 1;
        addFunction(m, FUNC_AILERON, "Aileron");
        addFunction(m, FUNC_GYRO, "Gyro");
        addFunction(m, FUNC_GOVERNOR, "Gov");
        addMode(m, "Hover");
        addMode(m, "3D");
        for (uint8_t& global : m.globalTrims)
            global = 0;
    });
    giveModesSwitches();
    // Specs are indexed by a function's position in the model, not by its id, so the positions are
    // looked up here. The aileron is added first, and the later checks rely on it being specs[0].
    const int gyroIndex = config.model.getFunctionIndexById(FUNC_GYRO);
    const int governorIndex = config.model.getFunctionIndexById(FUNC_GOVERNOR);

    // Flight modes: names, delays and the announcement switch.
    FormFlightMode* list = open(new FormFlightMode(nullptr));
    onFirmware([list] { list->getComponent()->setFocus(true, 1); });
    // ENTER and UP move to the delay box inside the focused row, the next ENTER opens it, 42 UP
    // presses count it up and the last ENTER commits.
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_ENTER);
    tap(KEY_UP, 42);
    tap(KEY_ENTER);
    ASSERT_EQ(config.model.flightModes[2].delay, 42) << "the delay box, edited by keys";
    onFirmware([list] {
        // names[1] belongs to flight mode 2. Assigning the text does not run the screen's handler,
        // so the handler is called by hand.
        list->names[1]->getValue()->assign("Stunt");
        list->changedCallback(list, list->names[1]);
        config.model.flightModeAnnounceSwitch.loadSwitch(9, -1, true, false, true, false, 1000, true);
        std::strcpy(config.model.flightModes[1].announcement, "hover.wav");
    });
    tap(KEY_ESC);

    // Gyro and governor points, each in every mode (global) and switches in one mode.
    for (int mode = 0; mode < 3; ++mode) {
        // The mode is made active before each screen opens, because the boxes edit the active
        // mode. Values differ per mode, for example gains of -70, -60 and -50, so one stored under
        // the wrong mode shows up.
        setActiveMode(mode);
        FormGyro2* gyro = open(new FormGyro2());
        harness.step(6);
        onFirmware([gyro, mode] { gyro->gyros[0].tuning->item = control(mode); });
        change(gyro->gyros[0].gain, static_cast<short>(-70 + 10 * mode));
        change(gyro->gyros[0].amount, static_cast<short>(55 - mode));
        tap(KEY_ESC);
        FormGovernor* governor = open(new FormGovernor());
        harness.step(6);
        // The governor gets slots 2 to 4 and the gyro slots 0 to 2, which gives each mode a
        // different pair.
        onFirmware([governor, mode] { governor->tuning->item = control(2 + mode); });
        change(governor->value, static_cast<short>(110 - mode));
        change(governor->range, static_cast<short>(-50 + mode));
        tap(KEY_ESC);
    }
    setActiveMode(0);

    // Digital trims: scope, group, target and step; flight trims of the aileron.
    onFirmware([] {
        config.model.globalTrims[3] = 1;
        config.model.flightModes[2].trims[1].groupMode = 2;
    });
    FormDigitalTrim* trims = open(new FormDigitalTrim());
    onFirmware([trims] { trims->getComponent()->setFocus(true, 0); });
    onFirmware([trims] {
        // Setting the index only changes the box. The callback is what puts the aileron's code
        // into the trim.
        trims->rows[0].target->setIndex(1);
        trims->rows[0].target->callback(trims, trims->rows[0].target);
    });
    tap(KEY_2);
    change(trims->rows[0].step, static_cast<short>(7));
    tap(KEY_ESC);
    FormFlightTrim* flightTrims = open(new FormFlightTrim());
    onFirmware([flightTrims] { flightTrims->getComponent()->setFocus(true, 0); });
    change(flightTrims->rows[0].boxes[1], static_cast<short>(-33));
    tap(KEY_ESC);

    int saved = -1;
    onFirmware([&saved] { saved = saveAll(); });
    ASSERT_EQ(saved, 0);
    // A separate Model receives the file, so the checks compare what was read with what was
    // edited, not the model with itself.
    auto loaded = std::make_unique<Model>(24);
    int result = -1;
    onFirmware([&] { result = loaded->load(config.model.fileName, false); });
    ASSERT_EQ(result, 0);

    const Model& m = config.model;
    // Two added modes plus mode 0 make three. The loop below indexes all three, so a wrong count
    // must stop the test.
    ASSERT_EQ(loaded->flightModeCount, 3);
    EXPECT_TRUE(sameSwitch(loaded->flightModeAnnounceSwitch, m.flightModeAnnounceSwitch));
    EXPECT_EQ(loaded->flightModeAnnounceSwitch.id, 9);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FlightMode& a = m.flightModes[i];
        const FlightMode& b = loaded->flightModes[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_STREQ(b.label.c_str(), a.label.c_str());
        EXPECT_EQ(b.delay, a.delay);
        EXPECT_STREQ(b.announcement, a.announcement);
        for (int p = 0; p < 6; ++p) {
            EXPECT_EQ(b.specs[static_cast<unsigned>(gyroIndex)].curveY[p], a.specs[static_cast<unsigned>(gyroIndex)].curveY[p]) << p;
            EXPECT_EQ(b.specs[static_cast<unsigned>(governorIndex)].curveY[p],
                      a.specs[static_cast<unsigned>(governorIndex)].curveY[p])
                << p;
        }
        for (int s = 0; s < 9; ++s)
            EXPECT_TRUE(sameSwitch(b.gyroSwitches[s], a.gyroSwitches[s])) << s;
        for (int s = 0; s < 3; ++s)
            EXPECT_TRUE(sameSwitch(b.governorSwitches[s], a.governorSwitches[s])) << s;
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(b.trims[t].code, a.trims[t].code) << t;
            EXPECT_EQ(b.trims[t].step, a.trims[t].step) << t;
            EXPECT_EQ(b.trims[t].getGroup(), a.trims[t].getGroup()) << t;
        }
        EXPECT_EQ(b.specs[0].phaseTrim[1], a.specs[0].phaseTrim[1]);
    }
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(loaded->globalTrims[t], m.globalTrims[t]) << t;

    // The values the screens wrote are the ones that came back.
    EXPECT_STREQ(loaded->flightModes[2].label.c_str(), "Stunt");
    EXPECT_EQ(loaded->flightModes[2].delay, 42);
    // The governor value is stored as 2 * value - 100. Mode 1 was given 110 - 1 = 109, which is
    // stored as 118.
    EXPECT_EQ(loaded->flightModes[1].specs[static_cast<unsigned>(governorIndex)].curveY[1], 2 * 109 - 100);
    // The gyro amount sits in curve point 4, and mode 2 was given 55 - 2 = 53.
    EXPECT_EQ(loaded->flightModes[2].specs[static_cast<unsigned>(gyroIndex)].curveY[4], 53);
    EXPECT_EQ(loaded->flightModes[0].trims[0].code, FUNC_AILERON);
    EXPECT_EQ(loaded->flightModes[0].trims[0].step, 7);
    EXPECT_EQ(loaded->flightModes[2].trims[1].getGroup(), 2);
    EXPECT_EQ(loaded->globalTrims[3], 1);
    EXPECT_EQ(loaded->flightModes[0].specs[0].phaseTrim[1], -33);
}

} // namespace
