/*
 * Checks the screen that assigns a function to each servo output, using real key presses, direct
 * calls and save-and-reload. A form built with nullptr works on the active model, while the wizard
 * passes its own model. The constructor derives two parallel lists from the model's geometry: the
 * texts offered in each row and the codes stored in the servos, with entry 0 meaning nothing. The
 * tests therefore set up the model first, then build the form, then compare lists, rows or stored
 * codes. Rows and outputs count from 0 here, so row 16 is output 17, the first that needs the
 * 24-channel flags.
 */
#include "graphics/ColorProfiles.h"
#include "graphics/SetupImages.h"
#include "model/ModelServo.h"
#include "screens/setup/FormServoAssignment.h"
#include "tests/screens/setup/SetupFixture.h"
#include "tests/support/LanguageHarness.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Selectbox.h"

#include <string>
#include <vector>

namespace {

// The settings' 24-channel flag.
constexpr uint8_t cCONFIG_24_CHANNELS = 0x20;

// Adds helpers that turn the form's options and the model's servo codes into plain vectors, so
// that one comparison covers content, order and length together.
class ServoAssignment : public SetupFixture
{
protected:
    // Copies the texts into std::string, so the result compares by content and stays usable after
    // the form and its String objects are gone.
    static std::vector<std::string> optionTexts(FormServoAssignment* form)
    {
        std::vector<std::string> texts;
        for (String* text : form->options)
            texts.emplace_back(text->c_str());
        return texts;
    }
    // Reads the half-open range from..to, counted from 0: (0, 5) gives outputs 1 to 5, and (5, 24)
    // the remaining 19.
    static std::vector<short> servoCodes(Model& model, int from, int to)
    {
        std::vector<short> codes;
        for (int i = from; i < to; ++i)
            codes.push_back(model.getServo(i)->code);
        return codes;
    }
    // The geometry is set after makeModel and must be in place before a form is built, because the
    // option list is made from it. Wing 1 with tail 0 gives two ailerons, an elevator and a
    // rudder.
    static void makeAeroplane(uint32_t wing, uint32_t tail)
    {
        makeModel(MODEL_AERO, {{FUNC_AILERON, "Aileron"}, {FUNC_ELEVATOR, "Elevator"}, {FUNC_RUDDER, "Rudder"},
                               {FUNC_THROTTLE, "Throttle"}});
        config.model.wingType = wing;
        config.model.tailType = tail;
    }
};

// Follows automatic assignment through both answers. Entry n + 1 of the list goes to output n, so
// the five functions fill outputs 1 to 5 and the rest stay at 0.
TEST_F(ServoAssignment, PlainAeroplaneListsItsServosAndAssignsThemAutomatically)
{
    makeAeroplane(1, 0);
    // A new servo holds -1. Starting from 0 lets the check after the refused question show that
    // nothing was written.
    for (ModelServo& servo : active().servos)
        servo.code = 0;
    harness.open(new FormServoAssignment(nullptr));
    auto* form = top<FormServoAssignment>();
    EXPECT_EQ(optionTexts(form),
              (std::vector<std::string>{"...", "Throttle 1", "Aileron 1", "Aileron 2", "Elevator", "Rudder"}));
    EXPECT_EQ(form->rows.count(), 24u);
    EXPECT_EQ(form->buttons[0].type, BUTTON_NONE);

    // KEY_3 only asks; KEY_1 answers no and KEY_5 yes. The count of 3 is the form underneath, the
    // assignment screen and the question.
    tap(KEY_3);
    ASSERT_EQ(formsOpen(), 3) << "the question is asked first";
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_EQ(servoCodes(active(), 0, 5), (std::vector<short>{0, 0, 0, 0, 0})) << "no: nothing assigned";

    tap(KEY_3);
    tap(KEY_5);
    // The codes follow the order of the list, not their numeric order: throttle 271, ailerons 257
    // and 258, elevator 267, rudder 265.
    EXPECT_EQ(servoCodes(active(), 0, 5), (std::vector<short>{271, 257, 258, 267, 265}));
    EXPECT_EQ(servoCodes(active(), 5, 24), std::vector<short>(19, 0));
    EXPECT_EQ(active().modified, 1);
    EXPECT_EQ(formsOpen(), 2) << "no notice: outputs 17 ... 24 stay free";

    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 1) << "F1 closes outside the wizard too";
    EXPECT_EQ(result(), 0);
}

// Runs one table over wing, tail and swash types, checking texts and codes side by side, since a
// row's index is used to look up both. A text without its code, or the reverse, would shift every
// later choice.
TEST_F(ServoAssignment, OptionListsFollowTheModelsGeometry)
{
    struct Case
    {
        const char* name;
        ModelType type;
        uint32_t wing;
        uint32_t tail;
        uint8_t heli;
        uint32_t swash;
        std::vector<std::string> texts;
        std::vector<short> codes;
    };
    // The geometry decides the count, the numbering and the order. Elevons need two ailerons even
    // with wing 0, and a lone aileron carries no number. Two flaps sit between the two ailerons of
    // wing 3, but after Aileron 2 of wing 4. A V-tail replaces elevator and rudder with two
    // elevators. Code 283 is the third swash servo whatever its label says: right at 120 degrees,
    // back at 90, collective on a mechanical swash; only 90 degrees adds 284.
    const Case cases[] = {
        {"elevons", MODEL_AERO, 0, 4, 0, 0, {"...", "Throttle 1", "Aileron 1", "Aileron 2", "Rudder"},
         {0, 271, 257, 258, 265}},
        {"no tail", MODEL_AERO, 0, 5, 0, 0, {"...", "Throttle 1", "Aileron"}, {0, 271, 257}},
        {"two ailerons, two flaps", MODEL_AERO, 3, 0, 0, 0,
         {"...", "Throttle 1", "Aileron 1", "Flap 1", "Flap 2", "Aileron 2", "Elevator", "Rudder"},
         {0, 271, 257, 261, 262, 258, 267, 265}},
        {"four ailerons, V-tail", MODEL_AERO, 4, 1, 0, 0,
         {"...", "Throttle 1", "Aileron 1", "Aileron 2", "Flap 1", "Flap 2", "Aileron 3", "Aileron 4",
          "Elevator 1", "Elevator 2"},
         {0, 271, 257, 258, 261, 262, 259, 260, 267, 268}},
        {"swash 120", MODEL_HELI, 0, 0, 0, 0, {"...", "Throttle", "Swash (1F)", "Swash (2L)", "Swash (3R)", "Yaw", "Gyro sens."},
         {0, 271, 281, 282, 283, 285, 287}},
        {"swash 90", MODEL_HELI, 0, 0, 0, 1,
         {"...", "Throttle", "Swash (1F)", "Swash (2L)", "Swash (3B)", "Swash (4R)", "Yaw", "Gyro sens."},
         {0, 271, 281, 282, 283, 284, 285, 287}},
        {"mechanical swash", MODEL_HELI, 0, 0, 0, 2, {"...", "Throttle", "Roll", "Elevator", "Collective", "Yaw", "Gyro sens."},
         {0, 271, 281, 282, 283, 285, 287}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel(c.type, {{FUNC_ELEVATOR, "Elevator"}, {FUNC_RUDDER, "Rudder"}, {FUNC_THROTTLE, "Throttle"}});
        active().wingType = c.wing;
        active().tailType = c.tail;
        active().heli = c.heli;
        active().swashType = c.swash;
        // The form is only constructed, never opened, which is enough because the constructor
        // fills both lists.
        FormServoAssignment form(nullptr);
        EXPECT_EQ(optionTexts(&form), c.texts);
        EXPECT_EQ(std::vector<short>(form.codes.begin(), form.codes.end()), c.codes);
    }
}

// The swash servos' position letters are the pilot's language's; the colour profiles' names too.
TEST_F(ServoAssignment, SwashPositionsAndColourNamesFollowTheLanguage)
{
    struct Case
    {
        const char* language;
        std::vector<std::string> three;
        const char* lightRed;
    };
    const Case cases[] = {
        {"en", {"(1F)", "(2L)", "(3R)"}, "Light Red"},
        {"es", {"(1F)", "(2I)", "(3D)"}, "Rojo claro"},
        {"pt", {"(1F)", "(2E)", "(3D)"}, "Vermelho claro"},
        {"de", {"(1V)", "(2L)", "(3R)"}, "Hellrot"},
        {"zh", {"(1前)", "(2左)", "(3右)"}, "浅红"},
    };
    installBuiltInLanguages(harness);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        useLanguage(harness, c.language);
        // Stops here if the language did not take effect; otherwise the labels below would be
        // compared with the wrong translation.
        ASSERT_STREQ(config.getLanguage(), c.language);
        makeModel(MODEL_HELI, {{FUNC_THROTTLE, "Throttle"}});
        active().swashType = 0;
        FormServoAssignment form(nullptr);
        const std::vector<std::string> texts = optionTexts(&form);
        ASSERT_GE(texts.size(), 5u);
        // Entries 0 and 1 are nothing and the throttle, so the three swash servos are entries 2 to
        // 4. Only the ending is compared, and the size test demands some text ahead of it, whose
        // wording is left open.
        for (size_t k = 0; k < 3; ++k) {
            const std::string& text = texts[2 + k];
            const std::string& end = c.three[k];
            EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
                << text;
        }
        EXPECT_STREQ(ColorProfileNames(c.language)[1], c.lightRed);
    }
    // Undoes the language change and the glyph files loaded for it, so that later tests start in
    // English.
    useLanguage(harness, "en");
    resetGlyphFiles();
}

// Names come from the model's functions when it has them and from built-in texts otherwise, hence
// "Gyro sens2" against "Gyro sens.2". The number must not be added a second time to a name that
// already ends in it.
TEST_F(ServoAssignment, GyroAndGimbalEntriesNameTheirFunctionOnceAsTheServoSetupDoes)
{
    struct Case
    {
        const char* name;
        bool functions;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"functions of the wizard", true, {"Gyro sens2", "Gyro sens3", "Gimbal R", "Gimbal P", "Gimbal Y"}},
        {"no functions", false, {"Gyro sens.2", "Gyro sens.3", "Gimbal R", "Gimbal P", "Gimbal Y"}},
    };
    const short codes[] = {305, 306, 307, 308, 309};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.functions)
            makeModel(MODEL_COPTER, {{FUNC_GYRO2, "Gyro sens2"}, {FUNC_GYRO3, "Gyro sens3"},
                                     {FUNC_GIMBAL_ROLL, "Gimbal R"}, {FUNC_GIMBAL_PITCH, "Gimbal P"},
                                     {FUNC_GIMBAL_YAW, "Gimbal Y"}});
        else
            makeModel(MODEL_COPTER);
        // The two gyro flags and the gimbal setting make the entries appear; the functions only
        // name them, so both cases offer all five codes.
        active().heliFlags |= Model::HELI_GYRO2 | Model::HELI_GYRO3;
        active().gimbal = 2;
        FormServoAssignment form(nullptr);
        for (size_t k = 0; k < 5; ++k) {
            const int index = form.findServoCodeIndex(codes[k]);
            // Index 0 is the entry for nothing, so a code that was found must lie above it.
            ASSERT_GT(index, 0) << codes[k];
            EXPECT_EQ(optionTexts(&form)[static_cast<size_t>(index)], c.texts[k]);
            String label;
            // The servo setup's label must be the same text followed by the output number, counted
            // from 1: output 0 gives " (1)".
            ModelServo::setServoLabel(&active(), codes[k], 0, &label);
            EXPECT_EQ(std::string(label.c_str()), c.texts[k] + " (1)");
        }
    }
}

TEST_F(ServoAssignment, GeneralModelNumbersGearAndAirbrakeAndListsUserFunctions)
{
    // The functions are added in reverse on purpose: the list must sort them by function number. A
    // user function's code is 288 plus its offset from FUNC_USER1, so Winch gets 288 and Smoke
    // 290.
    makeModel(MODEL_GENERAL, {{FUNC_USER1 + 2, "Smoke"}, {FUNC_USER1, "Winch"}});
    active().motorCount = 2;
    active().gearServos = 1;
    active().airbrakeServos = 2;
    active().heliFlags |= Model::HELI_GYRO1;
    FormServoAssignment form(nullptr);
    EXPECT_EQ(optionTexts(&form), (std::vector<std::string>{"...", "Engine 1", "Engine 2", "Gear 1", "Airbrake 1",
                                                            "Airbrake 2", "Winch", "Smoke"}));
    EXPECT_EQ(std::vector<short>(form.codes.begin(), form.codes.end()),
              (std::vector<short>{0, 271, 272, 275, 279, 280, 288, 290}))
        << "a general model has no gyro entries";
}

// With this unit outputs 1 to 6 are dictated: their rows offer a single bold entry and open no
// pick list.
TEST_F(ServoAssignment, SpiritUnitFixesTheFirstSixOutputs)
{
    makeModel(MODEL_HELI);
    active().heli = 1;
    active().heliFlags |= Model::HELI_GOVERNOR;
    // Fills each output with a code that none of the six fixed ones may keep, so one that was not
    // rewritten shows up as 286.
    for (ModelServo& servo : active().servos)
        servo.code = 286;
    harness.open(new FormServoAssignment(nullptr));
    auto* form = top<FormServoAssignment>();
    for (int i = 0; i < 6; ++i) {
        Selectbox* box = form->rows[static_cast<unsigned>(i)];
        EXPECT_EQ(box->optionCount, 1);
        EXPECT_EQ(box->font, FONT_BOLD);
        EXPECT_EQ(box->dialogMode, 0);
    }
    // KEY_3 asks, the first KEY_5 agrees and the second closes the screen.
    tap(KEY_3);
    tap(KEY_5);
    tap(KEY_5);
    EXPECT_EQ(servoCodes(active(), 0, 7), (std::vector<short>{271, 281, 282, 283, 285, 287, 286}));
}

// A single choice rewrites the outputs as a whole, so untouched ones change from -1 to 0 as well.
TEST_F(ServoAssignment, AChoiceByKeysRewritesTheOutputsAndSurvivesASave)
{
    makeAeroplane(1, 0);
    // Set beforehand so that the reload can show that the flag is stored with the model.
    active().outputFlags |= Model::OUTPUT_24_CHANNELS;
    harness.open(new FormServoAssignment(nullptr));
    tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormSelectbox*>(harness.manager()->getActiveForm()), nullptr) << "the pick list opens";
    // Two steps up from entry 0 reach entry 2, Aileron 1, whose code is 257.
    tap(KEY_UP);
    tap(KEY_UP);
    tap(KEY_5);
    EXPECT_EQ(active().getServo(0)->code, 257);
    EXPECT_EQ(active().getServo(1)->code, 0) << "a never-assigned output is written as nothing";
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);

    // The file keeps codes from 256 on: "nothing" comes back as 256, which also drives nothing.
    std::unique_ptr<Model> loaded = saveAndReload();
    // Raises the expected codes to what the file can hold: 257 stays 257, while 0 becomes 256.
    std::vector<short> expected = servoCodes(active(), 0, 24);
    for (short& code : expected)
        code = code <= 256 ? 256 : code;
    EXPECT_EQ(servoCodes(*loaded, 0, 24), expected);
    EXPECT_TRUE(loaded->outputFlags & Model::OUTPUT_24_CHANNELS);
}

TEST_F(ServoAssignment, AHighOutputShowsTheNoticeOnceAndTurnsOn24Channels)
{
    makeAeroplane(1, 0);
    ConfigFlags2 &= static_cast<uint8_t>(~cCONFIG_24_CHANNELS);
    harness.open(new FormServoAssignment(nullptr));
    auto* form = top<FormServoAssignment>();
    // Changes a row without the pick list: it sets the index and calls the handler itself, on the
    // firmware's side. The outer lambda captures form by reference, so it follows the later
    // reassignment to a second screen.
    auto choose = [&](int output, int option) {
        harness.runOnFirmware([form, output, option] {
            Selectbox* box = form->rows[static_cast<unsigned>(output)];
            box->setIndex(option);
            FormServoAssignment::changedCallback(form, box);
        });
    };
    // Row 16 is output 17, the first one past the 16 that need no extra flag.
    choose(16, 1);
    ASSERT_EQ(formsOpen(), 3);
    auto* notice = top<FormYesNo>();
    EXPECT_EQ(notice->okOnly, 1);
    EXPECT_EQ(notice->autoClose, 10000);
    tap(KEY_5);
    // Outside the wizard the model's flag and the settings' flag are both turned on.
    EXPECT_TRUE(active().outputFlags & Model::OUTPUT_24_CHANNELS);
    EXPECT_TRUE(ConfigFlags2 & cCONFIG_24_CHANNELS);
    EXPECT_EQ(active().getServo(16)->code, 271);

    choose(17, 2);
    EXPECT_EQ(formsOpen(), 2) << "shown once";
    tap(KEY_ESC);

    // A model that already uses the outputs never shows it.
    makeAeroplane(1, 0);
    active().outputFlags |= Model::OUTPUT_24_CHANNELS;
    harness.open(new FormServoAssignment(nullptr));
    form = top<FormServoAssignment>();
    choose(20, 1);
    EXPECT_EQ(formsOpen(), 2);
}

// In the wizard, outputs still at -1 are preselected in list order, while a stored 0 counts as a
// decision and is kept. The result tells the wizard where to go: 5 is forward, 1 is back, for
// KEY_1 and ESC alike.
TEST_F(ServoAssignment, WizardPageFillsNewOutputsAndReportsItsDirection)
{
    Model wizardModel(config.getChannels());
    wizardModel.newModelFlags |= Model::NEW_MODEL;
    addFunction(wizardModel, FUNC_THROTTLE, "Throttle");
    wizardModel.getServo(2)->code = 0;
    for (uint32_t key : {KEY_1, KEY_ESC, KEY_5}) {
        harness.open(new FormServoAssignment(&wizardModel));
        auto* form = top<FormServoAssignment>();
        EXPECT_EQ(form->buttons[0].content, &Images::Backward);
        EXPECT_EQ(form->buttons[4].content, &Images::Forward);
        EXPECT_EQ(form->rows[0]->selectedIndex(), 1);
        EXPECT_EQ(form->rows[1]->selectedIndex(), 2);
        EXPECT_EQ(form->rows[2]->selectedIndex(), 0) << "an assigned output keeps its choice";
        tap(key);
        EXPECT_EQ(result(), key == KEY_5 ? 5 : 1);
    }
    EXPECT_EQ(servoCodes(wizardModel, 0, 3), (std::vector<short>{271, 257, 0}));
    EXPECT_EQ(active().getServo(0)->code, -1) << "the active model is not touched";
}

// Preselection alone can reach output 17, so here the notice comes on opening, without any choice
// by the pilot.
TEST_F(ServoAssignment, WizardWithEighteenEntriesShowsTheNoticeAtOnce)
{
    ConfigFlags2 &= static_cast<uint8_t>(~cCONFIG_24_CHANNELS);
    Model wizardModel(config.getChannels());
    wizardModel.newModelFlags |= Model::NEW_MODEL;
    wizardModel.wingType = 6;
    wizardModel.tailType = 3;
    wizardModel.gearServos = 4;
    harness.runOnFirmware([&wizardModel] {
        FormManager::instance(nullptr)->addForm(new FormServoAssignment(&wizardModel), true);
    });
    ASSERT_EQ(formsOpen(), 2);
    EXPECT_NE(dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm()), nullptr);
    EXPECT_TRUE(wizardModel.outputFlags & Model::OUTPUT_24_CHANNELS);
    EXPECT_FALSE(ConfigFlags2 & cCONFIG_24_CHANNELS) << "the settings wait for the wizard";
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormServoAssignment*>(harness.manager()->getActiveForm()), nullptr);
    auto* form = top<FormServoAssignment>();
    EXPECT_GE(form->options.count(), 18u);
    // Row n is preselected with entry n + 1. With 18 entries, 0 to 17, row 16 takes the last one
    // and row 17 has none left.
    EXPECT_EQ(form->rows[16]->selectedIndex(), 17);
    EXPECT_EQ(form->rows[17]->selectedIndex(), 0) << "past the end of the list";
    // Read while the page is open, because the next key closes it.
    const short expected = form->codes[17];
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1) << "no second notice";
    EXPECT_EQ(result(), 5);
    EXPECT_EQ(wizardModel.getServo(16)->code, expected);
}

} // namespace
