/*
 * Checks how a model gets its functions, with their controls and labels, from its type and
 * options. Part of the tests call the static assignDefault and reAssignDefault on a model
 * directly; the rest open the form and use keys, where opening already applies the defaults.
 * Expected control indices hold for one stick mode only, which the fixture sets before each test.
 * Since the functions live in the model, tests read results there, or from a reloaded copy when
 * storage matters.
 */
#include "model/Model.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "settings/Config.h"
#include "tests/screens/setup/SetupFixture.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Listed = std::vector<std::pair<short, std::string>>;

// Copies code and label of each function in stored order, so comparing two lists also compares
// their order. The copies do not change when the model does later.
Listed listed(const Model& model)
{
    Listed out;
    for (const ModelFunction& f : model.functions)
        out.emplace_back(f.code, f.label.c_str());
    return out;
}

class FunctionAssignment : public SetupFixture
{
protected:
    // The base set-up runs first; the mode is then fixed, because the default sticks depend on it.
    void SetUp() override
    {
        SetupFixture::SetUp();
        config.mode = 0;
    }
    // Gives the live entry of the active model, so writing through it changes the model. The
    // result is null for a code the model lacks.
    ModelFunction* function(short code) { return active().getFunctionById(code, nullptr); }
    // An input stores both the index of a control and its id; here the id is looked up so tests
    // can check or set the pair together.
    short controlId(int index) { return config.control.getItem(index)->id; }
    // The question may open some steps after the key that asks it, so up to 20 steps are allowed
    // for it to appear. Ten more pass before the reply: KEY_5 for yes, Escape for no.
    void answer(bool yes)
    {
        for (int i = 0; i < 20 && !dynamic_cast<FormYesNo*>(top<Form>()); ++i)
            harness.step();
        harness.step(10);
        tap(yes ? KEY_5 : KEY_ESC);
    }
    void openScreen()
    {
        harness.open(new FormFunctionAssignment(nullptr));
        harness.step();
    }
};

TEST_F(FunctionAssignment, NewAeroplaneGetsTheSticksOfStickModeZero)
{
    makeModel(MODEL_AERO);
    FormFunctionAssignment::assignDefault(&active());
    EXPECT_EQ(listed(active()), (Listed{{1, "Ailerons"}, {2, "Elevator"}, {3, "Rudder"}, {4, "Throttle"}}));
    // Position is the place in the function list, value is the control index: ailerons on 0,
    // elevator on 2, rudder on 3, throttle on 1.
    const int sticks[4] = {0, 2, 3, 1};
    for (int i = 0; i < 4; ++i) {
        const SwitchItem& input = active().functions[static_cast<unsigned>(i)].input;
        EXPECT_EQ(input.controlIndex, sticks[i]) << i;
        EXPECT_EQ(input.id, controlId(sticks[i])) << i;
        EXPECT_TRUE(input.isProportional());
    }
}

TEST_F(FunctionAssignment, ConfigurationDecidesTheDefaults)
{
    struct Case
    {
        const char* name;
        ModelType type;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*configure)(Model&);
        Listed expected;
    };
    // Each expected list is in ascending code order. In the first case tail type 5 leaves out
    // codes 2 and 3, wing type 2 adds flaps (6), the servo counts add airbrake (5) and gear (7),
    // and the two gyro flags add 33 and 34.
    const Case cases[] = {
        {"aero gyro 2 and 3, no tail, flaps, gear, airbrake", MODEL_AERO,
         [](Model& m) {
             m.heliFlags |= Model::HELI_GYRO2 | Model::HELI_GYRO3;
             m.tailType = 5;
             m.wingType = 2;
             m.gearServos = 1;
             m.airbrakeServos = 1;
         },
         {{1, "Ailerons"}, {4, "Throttle"}, {5, "Airbrake"}, {6, "Flaps"}, {7, "Gear"}, {33, "Gyro sens2"},
          {34, "Gyro sens3"}}},
        {"heli with governor", MODEL_HELI, [](Model& m) { m.heliFlags |= Model::HELI_GOVERNOR; },
         {{4, "Throttle"}, {8, "Roll"}, {9, "Elevator"}, {10, "Pitch"}, {11, "Yaw"}, {12, "Gyro sens."},
          {13, "Governor"}}},
        {"copter with advanced gimbal", MODEL_COPTER, [](Model& m) { m.gimbal = 2; },
         {{1, "Roll"}, {2, "Pitch"}, {3, "Yaw"}, {4, "Throttle"}, {37, "Mode"}, {38, "Gimbal R"}, {39, "Gimbal P"},
          {40, "Gimbal Y"}}},
        {"general without motor", MODEL_GENERAL, [](Model& m) { m.motorCount = 0; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel(c.type);
        c.configure(active());
        FormFunctionAssignment::assignDefault(&active());
        // Sorting by code makes the comparison independent of the order in which the defaults were
        // added.
        active().sortFunctions();
        EXPECT_EQ(listed(active()), c.expected);
    }
    const ModelFunction* gyro2 = nullptr;
    makeModel(MODEL_AERO);
    active().heliFlags |= Model::HELI_GYRO2;
    FormFunctionAssignment::assignDefault(&active());
    gyro2 = function(FUNC_GYRO2);
    ASSERT_NE(gyro2, nullptr);
    // A gyro function exists without any control; its input then carries the fixed value 4000.
    EXPECT_FALSE(gyro2->input.isAssigned()) << "no control";
    EXPECT_EQ(gyro2->input.value, 4000);

    const ModelFunction* gear = nullptr;
    // Assigning again on the same model has to add the gear beside the functions already there.
    active().gearServos = 1;
    FormFunctionAssignment::assignDefault(&active());
    gear = function(FUNC_GEAR);
    ASSERT_NE(gear, nullptr);
    EXPECT_FALSE(gear->input.isProportional()) << "a switch";
    EXPECT_EQ(gear->input.value, 4000);
}

TEST_F(FunctionAssignment, DroppedOptionsRemoveOnlyTheirFunctions)
{
    makeModel(MODEL_COPTER);
    active().gimbal = 2;
    active().heliFlags |= Model::HELI_GYRO1;
    FormFunctionAssignment::assignDefault(&active());
    ASSERT_TRUE(active().hasFunction(FUNC_GIMBAL_YAW));
    // With the options taken back, a second assignDefault must remove the functions the first one
    // added.
    active().gimbal = 0;
    active().heliFlags &= static_cast<uint8_t>(~Model::HELI_GYRO1);
    FormFunctionAssignment::assignDefault(&active());
    for (short code : {FUNC_GIMBAL_ROLL, FUNC_GIMBAL_PITCH, FUNC_GIMBAL_YAW, FUNC_GYRO})
        EXPECT_FALSE(active().hasFunction(code)) << code;

    makeModel(MODEL_AERO);
    FormFunctionAssignment::assignDefault(&active());
    // A changed tail type behaves differently from a dropped option: assignDefault leaves elevator
    // and rudder in place, and only reAssignDefault takes them out.
    active().tailType = 5;
    FormFunctionAssignment::assignDefault(&active());
    EXPECT_TRUE(active().hasFunction(FUNC_ELEVATOR)) << "kept until Auto";
    FormFunctionAssignment::reAssignDefault(&active());
    EXPECT_FALSE(active().hasFunction(FUNC_ELEVATOR));
    EXPECT_FALSE(active().hasFunction(FUNC_RUDDER));
}

// The table of default labels that follows a language change is the one the assignment uses.
TEST_F(FunctionAssignment, DefaultLabelTableMatchesTheAssignment)
{
    for (ModelType type : {MODEL_AERO, MODEL_HELI, MODEL_COPTER, MODEL_GENERAL}) {
        SCOPED_TRACE(type);
        makeModel(type);
        Model& m = active();
        // Switches on every option at once for each type, so that the optional functions are
        // compared as well as the basic ones.
        m.heliFlags |= Model::HELI_GYRO1 | Model::HELI_GYRO2 | Model::HELI_GYRO3 | Model::HELI_GOVERNOR;
        m.wingType = 2;
        m.gearServos = 1;
        m.airbrakeServos = 1;
        m.gimbal = 2;
        m.motorCount = 1;
        FormFunctionAssignment::assignDefault(&m);
        ASSERT_GT(m.functions.count(), 0u);
        for (const ModelFunction& f : m.functions) {
            String label;
            ASSERT_TRUE(defaultFunctionLabel(static_cast<int>(type), f.code, currentMessageText, nullptr, &label))
                << f.code;
            EXPECT_STREQ(label.c_str(), f.label.c_str()) << f.code;
        }
        // A user function has no default name, and the lookup says so by returning false.
        String none;
        EXPECT_FALSE(defaultFunctionLabel(static_cast<int>(type), FUNC_USER1, currentMessageText, nullptr, &none));
    }
}

// A model set up in English shows the default names of the language in use when it is loaded;
// names the pilot typed stay as they are.
TEST_F(FunctionAssignment, EnglishDefaultNamesLoadInTheLanguageInUse)
{
    // The German file translates just three of the four default names; the rudder is not among
    // them and gets a typed name below. The English file has no function names at all, so the
    // English labels do not come from it.
    harness.dataDir().write("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}, {\"id\": 108, \"text\": "
                                                "\"Querruder\"}, {\"id\": 109, \"text\": \"H\u00f6henruder\"}, "
                                                "{\"id\": 111, \"text\": \"Gas\"}]");
    harness.dataDir().write("Lang/en/lang.jsn", "[{\"id\": 1, \"text\": \"English\"}]");
    makeModel(MODEL_AERO);
    active().name.assign("Labels");
    std::strcpy(active().fileName, "0001Labels.jsn");
    FormFunctionAssignment::assignDefault(&active());
    // Stands for a name typed by the pilot, which has to come through both loads unchanged.
    function(FUNC_RUDDER)->label.assign("Tail");
    ASSERT_EQ(active().save(true), 0);

    // The language must be changed before the load, because the labels are translated while
    // loading. A separate model is loaded, and the active one keeps its English labels.
    harness.runOnFirmware([] {
        String german("de");
        config.setLanguage(german);
    });
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(active().fileName, false), 0);
    harness.runOnFirmware([] {
        String english("en");
        config.setLanguage(english);
    });
    // The two escapes are the UTF-8 bytes of the umlaut. The second one ends before the h, which
    // is not a hexadecimal digit.
    EXPECT_EQ(listed(loaded), (Listed{{1, "Querruder"}, {2, "H\xc3\xb6henruder"}, {3, "Tail"}, {4, "Gas"}}));

    Model again(config.getChannels());
    ASSERT_EQ(again.load(active().fileName, false), 0);
    EXPECT_EQ(listed(again), (Listed{{1, "Ailerons"}, {2, "Elevator"}, {3, "Tail"}, {4, "Throttle"}}))
        << "English loads as it was saved";
}

TEST_F(FunctionAssignment, AutoRestoresControlsAndResetsEveryTrim)
{
    for (bool general : {false, true}) {
        SCOPED_TRACE(general);
        makeModel(general ? MODEL_GENERAL : MODEL_AERO);
        // Clears the flag for both types; only the general model reacts to it, as the trim mode
        // check at the end shows.
        active().statusFlags &= static_cast<uint8_t>(~Model::STATUS_SINGLE_DIRECTION);
        FormFunctionAssignment::assignDefault(&active());
        // Moves the throttle to control 6 and renames it, so the test can see that Auto resets the
        // control but leaves the label.
        function(FUNC_THROTTLE)->input.setProportionalFunc(6, controlId(6));
        function(FUNC_THROTTLE)->label.assign("Motor");
        FlightMode& fm = active().flightModes[0];
        // Gives each trim values that differ from the reset ones, 0 steps and a step of 2, so a
        // skipped trim shows up.
        for (TrimParams& t : fm.trims) {
            t.steps = 7;
            t.step = 5;
            t.setTrimMode(1);
        }
        openScreen();
        // KEY_2 asks before it acts. Answering no comes first, while the altered values are still
        // there to be lost.
        tap(KEY_2);
        answer(false);
        EXPECT_EQ(fm.trims[0].steps, 7) << "no changes nothing";
        tap(KEY_2);
        answer(true);
        const ModelFunction* throttle = function(FUNC_THROTTLE);
        EXPECT_EQ(throttle->input.controlIndex, 1) << "the throttle stick again";
        EXPECT_STREQ(throttle->label.c_str(), "Motor") << "labels stay";
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(fm.trims[t].steps, 0);
            EXPECT_EQ(fm.trims[t].step, 2);
        }
        // The trim is looked up through its function, and the result is asserted because it is
        // used as an index next.
        const int throttleTrim = active().getTrimIndexByFunction(active().getFunctionById(FUNC_THROTTLE, nullptr));
        ASSERT_GE(throttleTrim, 0);
        EXPECT_EQ(fm.trims[throttleTrim].code, FUNC_THROTTLE);
        EXPECT_EQ(fm.trims[throttleTrim].getTrimMode(), general ? 0 : 2) << "Thro-Low except two-way general";
        tap(KEY_ESC);
    }
}

TEST_F(FunctionAssignment, AddAndDeleteFunctions)
{
    makeModel(MODEL_AERO);
    openScreen();
    EXPECT_EQ(active().functions.count(), 4u) << "opening adds the defaults";
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormTextbox*>(top<Form>()), nullptr);
    // Each Enter types one character, which makes the name "Aa".
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    tap(KEY_5);
    ASSERT_TRUE(active().hasFunction(FUNC_USER1));
    EXPECT_STREQ(function(FUNC_USER1)->label.c_str(), "Aa");
    auto* screen = top<FormFunctionAssignment>();
    // Index 4 is the fifth row, behind the four defaults. KEY_4 below relies on this focus to
    // delete the new function.
    EXPECT_EQ(screen->getComponent()->getFocusIndex(), 4) << "the new last row";

    tap(KEY_4);
    answer(true);
    EXPECT_FALSE(active().hasFunction(FUNC_USER1)) << "a user function goes for good";

    // Deleting the aileron row brings it back on its default control, and four label boxes show
    // that the rows were rebuilt without a gap or a double.
    focusRow(0);
    tap(KEY_4);
    answer(true);
    ASSERT_TRUE(active().hasFunction(FUNC_AILERON)) << "a required function comes back";
    EXPECT_EQ(function(FUNC_AILERON)->input.controlIndex, 0);
    EXPECT_EQ(screen->labelBoxes.count(), 4u);
    tap(KEY_ESC);
    EXPECT_EQ(result(), 0);
}

TEST_F(FunctionAssignment, RowsEditByKeysAndSurviveASave)
{
    makeModel(MODEL_AERO);
    openScreen();
    auto* screen = top<FormFunctionAssignment>();
    EXPECT_FALSE(screen->trimMaxBoxes[3]->isVisible()) << "no trim control";
    focusRow(3);
    // Sets the switch in the widget and then calls its callback by hand, as an edit on screen
    // would. Without the callback the form would not learn of the change, and the limit box would
    // stay hidden.
    harness.runOnFirmware([screen] {
        SwitchItem item(true, true);
        item.makeProportional();
        item.setProportionalFunc(6, config.control.getItem(6)->id);
        *screen->trimBoxes[3]->selectedSwitch() = item;
        screen->trimBoxes[3]->callback(screen->trimBoxes[3]->context, screen->trimBoxes[3]);
    });
    EXPECT_TRUE(screen->trimMaxBoxes[3]->isVisible());
    harness.runOnFirmware([screen] {
        screen->trimMaxBoxes[3]->setValue(30, true);
        screen->trimMaxBoxes[3]->callback(screen->trimMaxBoxes[3]->context, screen->trimMaxBoxes[3]);
    });
    // The form is left first; the save then has to contain both the trim control and its limit.
    tap(KEY_5);
    std::unique_ptr<Model> loaded = saveAndReload();
    const ModelFunction* throttle = loaded->getFunctionById(FUNC_THROTTLE, nullptr);
    ASSERT_NE(throttle, nullptr);
    EXPECT_EQ(throttle->trimControl.controlIndex, 6);
    EXPECT_EQ(throttle->trimMax, 30);
}

TEST_F(FunctionAssignment, WizardPageReportsItsDirection)
{
    Model wizardModel(config.getChannels());
    wizardModel.newModelFlags |= Model::NEW_MODEL;
    // The same model goes through all three openings, so a count of 4 at the end also proves that
    // the defaults are not added twice.
    for (uint32_t key : {KEY_1, KEY_ESC, KEY_5}) {
        harness.open(new FormFunctionAssignment(&wizardModel));
        tap(key);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_EQ(result(), key == KEY_5 ? 5 : 1);
    }
    EXPECT_EQ(wizardModel.functions.count(), 4u);
    EXPECT_EQ(active().functions.count(), 0u) << "the active model is not touched";
}

} // namespace
