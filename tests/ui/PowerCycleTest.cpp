/*
 * Plays the start-up question, the power-off screen and the receiver power question on firmware
 * that is stepped 20 ms at a time. A test writes its files, sets global power and link states,
 * then presses keys and steps until the screen it wants is on top. Results are read from the
 * fields of that screen, from config and from the files on disk. The power states, the config and
 * the month source are globals shared by the tests, so the fixture puts them back around each one.
 * Files and states that a screen reads on opening must be in place before it opens.
 */
#include "base/String.h"
#include "graphics/Display.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/ProbeForm.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormPower.h"
#include "ui/main/FormPowerRx.h"
#include "ui/main/FormStartup.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

const char* const cMODEL_FILE = "0001Test.jsn";
// Steps of 20 ms in one second.
constexpr int cSECOND = 50;

// Fixed months take the place of the clock behind FormStartup::currentMonth, so the snow does not
// depend on the day the tests run.
int decemberMonth()
{
    return 12;
}

int marchMonth()
{
    return 3;
}

std::string text(int message)
{
    return locale.get(message)->c_str();
}

// Settings and one model on disk, a plain screen standing for the main page at the bottom.
class PowerCycle : public ::testing::Test
{
protected:
    // Tests with several cases call TearDown and SetUp themselves between cases, so the pair has
    // to work repeatedly within one test.
    void SetUp() override
    {
        config.setFastStartup(false);
        config.setModelFile(cMODEL_FILE);
        config.logDisabled = 0;
        txPowerStatus = 0;
        FormStartup::currentMonth = marchMonth;
        harness = std::make_unique<FirmwareHarness>();
        // The fixture does not delete this form; it keeps the pointer to recognise the main page
        // and to count the keys that reach it.
        mainPage = new ProbeForm();
        harness->start(mainPage);
    }
    void TearDown() override
    {
        // The harness is destroyed before the globals are put back, so the firmware it runs does
        // not see them half reset.
        harness.reset();
        txPowerStatus = 0;
        rxPowerStatus = 0;
        // Undoes the 500 that the live link test sets; at 2000 the power-off screen treats the
        // link as not live.
        packetTimeout1 = 2000;
        config.logDisabled = 0;
        FormStartup::currentMonth = marchMonth;
        if (config.isLocked())
            config.setLocked(config.lockCode, false);
        resetModel();
    }

    // Replaces the model in memory with a newly built one, so that a name left by an earlier test
    // cannot pass for one loaded from disk. The assignment stands between startEditing and
    // finishEditing, like the other model changes made by these fixtures.
    static void resetModel()
    {
        Model fresh(config.getChannels());
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
    }
    // Saves settings and controls and loads the settings back, then writes the model under the
    // configured file name. A null name skips the model, which gives the case without a model
    // file; a null description leaves that field as built. A failed ASSERT in here leaves just
    // this helper, and the calling test runs on with the failure recorded.
    void writeFiles(const char* name, const char* description)
    {
        ASSERT_EQ(config.save(), 0);
        ASSERT_EQ(config.control.save(), 0);
        ASSERT_EQ(config.load(), 0);
        config.control.detectControls();
        if (!name)
            return;
        Model model(config.getChannels());
        model.name.assign(name);
        if (description)
            model.description.assign(description);
        std::strcpy(model.fileName, cMODEL_FILE);
        model.state = 1;
        ASSERT_EQ(model.save(true), 0);
    }

    FormManager* manager() const { return harness->manager(); }
    // Needs a live manager. After the firmware loop has ended manager() can be null, which is why
    // finishStartUp tests it first.
    Form* top() const { return manager()->getActiveForm(); }
    // Gives null when the form on top is of another type, so it serves both as a question and as a
    // cast.
    template <typename T> T* topAs() const { return dynamic_cast<T*>(top()); }

    // Opens the start-up sequence and steps until its question is on top.
    FormStartup* startUp()
    {
        harness->open(new FormLoad());
        // Waits for one second at most, 50 steps. If the question has not appeared by then the
        // result is null, so callers assert on it before use.
        for (int i = 0; i < cSECOND && !topAs<FormStartup>(); ++i)
            harness->step();
        return topAs<FormStartup>();
    }
    // The key is down for one step and up for one, so a tap takes 40 ms of firmware time.
    void tap(uint32_t key)
    {
        harness->press(key);
        harness->step();
        harness->release(key);
        harness->step();
    }
    // Steps until the start-up sequence has closed (or the firmware loop has ended).
    void finishStartUp()
    {
        // The order of the conditions matters: the manager is tested before its form count is
        // read, and the step comes last. The limit of 250 steps turns a start-up that hangs into a
        // failed check instead of an endless loop.
        for (int i = 0; i < 5 * cSECOND && manager() && manager()->getFormsCount() > 1 && harness->step(); ++i) {
        }
    }

    std::unique_ptr<FirmwareHarness> harness;
    ProbeForm* mainPage = nullptr;
};

using StartupQuestion = PowerCycle;

TEST_F(StartupQuestion, KeysAnswerOffStartOrStartWithTheModelSelection)
{
    struct Case
    {
        uint32_t key;
        bool turnsOff;
        bool selectsModel;
    };
    const Case cases[] = {
        {KEY_1, true, false},
        {KEY_ESC, true, false},
        {KEY_5, false, false},
        {KEY_3, false, true},
        {KEY_4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The framework has already run SetUp, so each pass first takes that state down and then
        // builds its own; the last one is taken down by the framework.
        TearDown();
        SetUp();
        writeFiles("Glider", nullptr);
        FormStartup* question = startUp();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->countdown, 10);
        harness->press(c.key);
        harness->step();
        harness->release();
        if (c.key == KEY_4) {
            EXPECT_EQ(topAs<FormStartup>(), question) << "F4 has no answer";
            continue;
        }
        EXPECT_EQ(Config::isTurningOff(), c.turnsOff);
        // Turning off ends the firmware loop, so these cases stop here and skip the checks that
        // need an open main page.
        if (c.turnsOff) {
            harness->step(3);
            EXPECT_TRUE(harness->finished()) << "the firmware loop ends";
            continue;
        }
        if (c.selectsModel) {
            ASSERT_NE(top(), nullptr);
            ASSERT_NE(top()->getTitle(), nullptr) << "the model selection is open";
            EXPECT_EQ(config.model.state, 0) << "before the model is loaded";
            harness->step(6);
            // Esc leaves the selection without a choice, and the start goes on with the configured
            // model, so "Glider" is expected here as well.
            tap(KEY_ESC);
        }
        finishStartUp();
        EXPECT_EQ(manager()->getFormsCount(), 1);
        EXPECT_STREQ(config.model.name.c_str(), "Glider");
        EXPECT_FALSE(Config::isTurningOff());
    }
}

TEST_F(StartupQuestion, TenSecondsWithoutAnswerTurnOffAfterCountingFiveToOne)
{
    writeFiles("Glider", nullptr);
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    std::set<int> shown;
    int steps = 0;
    // The message is read from standard error, so capturing has to begin before the steps that may
    // print it and end once the loop is through.
    testing::internal::CaptureStderr();
    // The form on top is compared before question is used, because the pointer may be dead once
    // the screen has closed. The limit of 600 steps leaves room over the expected 500.
    while (topAs<FormStartup>() == question && steps < 12 * cSECOND) {
        // Each number stays for about 50 steps and the set keeps it once. A 0 would be collected
        // too, so the expected set also shows that the screen closes without a 0 being seen.
        if (question->countdown <= 5)
            shown.insert(question->countdown);
        harness->step();
        ++steps;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NEAR(steps, 10 * cSECOND, 2);
    EXPECT_EQ(shown, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_NE(said.find("The transmitter turned off: \"Start transmitter?\" was not answered within 10 seconds."),
              std::string::npos)
        << said;
    harness->step(2);
    EXPECT_TRUE(harness->finished());
}

TEST_F(StartupQuestion, FiveHeldAtPowerOnNeverAnswers)
{
    writeFiles("Glider", nullptr);
    // Pressed before the screen opens, so F5 counts as held from power-on and not as an answer.
    harness->press(KEY_5);
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    harness->step();
    ASSERT_TRUE(manager()->waitRelease);
    EXPECT_EQ(question->buttons[4].type, BUTTON_TEXT_ACTIVE);
    String name;
    ASSERT_TRUE(FormStartup::appendKeyName(name, buttonStates.load()));
    EXPECT_STREQ(name.c_str(), "F (5)");

    int waited = 0;
    // Counts the steps until the manager stops waiting for the release: 10 steps of 20 ms are the
    // 200 ms expected, with two steps of tolerance.
    while (manager()->waitRelease && waited < cSECOND) {
        harness->step();
        ++waited;
    }
    EXPECT_NEAR(waited, 10, 2) << "the wait ends after about 200 ms";
    harness->step(cSECOND);
    EXPECT_EQ(topAs<FormStartup>(), question) << "holding F5 does not start";
    EXPECT_EQ(question->buttons[4].type, BUTTON_TEXT_ACTIVE);

    harness->release();
    harness->step();
    EXPECT_EQ(question->buttons[4].type, BUTTON_TEXT);
    // With F5 up, the mask must hold all key bits again; the tap that follows relies on F5 being
    // let through.
    EXPECT_EQ(manager()->keyMask & KEY_MASK_ALL, KEY_MASK_ALL);
    tap(KEY_5);
    EXPECT_NE(topAs<FormStartup>(), question) << "a new press starts";
    EXPECT_FALSE(Config::isTurningOff());
}

TEST_F(StartupQuestion, OtherKeyHeldAtPowerOnAlternatesWithTheLogoUntilReleased)
{
    writeFiles("Glider", nullptr);
    harness->press(KEY_1);
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    // The held key is shown on odd numbers and the logo on even ones: logo at 10, key at 9, logo
    // at 8.
    EXPECT_FALSE(question->releaseShown()) << "10: the logo";
    harness->step(cSECOND);
    EXPECT_EQ(question->countdown, 9);
    EXPECT_TRUE(question->releaseShown()) << "9: the held key";
    harness->step(cSECOND);
    EXPECT_FALSE(question->releaseShown());
    // Two seconds on, the manager still waits, unlike with F5, where the wait ends after about 200
    // ms.
    EXPECT_TRUE(manager()->waitRelease);
    harness->release();
    harness->step(2);
    EXPECT_EQ(topAs<FormStartup>(), question) << "the held key was no answer";
    EXPECT_FALSE(Config::isTurningOff());
    // This brings the countdown to 7, an odd number that would show the key if it were still held.
    // The logo here proves that the release counts and not just the number.
    harness->step(cSECOND);
    EXPECT_FALSE(question->releaseShown());
}

// One name is given even when several keys are down: F4 with F1 gives "F (1)". Both directions of
// a trim share a name, as do pressing and turning the rotary. Bits without a name, or no bits,
// return false and leave the string empty.
TEST_F(StartupQuestion, HeldKeysAreNamed)
{
    struct Case
    {
        uint32_t keys;
        const char* name;
    };
    const std::string trim = text(115);
    const Case cases[] = {
        {KEY_1, "F (1)"},
        {KEY_4 | KEY_1, "F (1)"},
        {KEY_5, "F (5)"},
        {KEY_ESC, "Esc"},
        {KEY_ENTER, "Rotary"},
        {KEY_DOWN, "Rotary"},
        {KEY_MENU, "Menu"},
        {KEY_POWER, "Off"},
        {KEY_TRIM1_UP, "Trim 1"},
        {KEY_TRIM2_DOWN, "Trim 2"},
        {KEY_TRIM4_UP, "Trim 4"},
        {0x80000, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        String name;
        EXPECT_EQ(FormStartup::appendKeyName(name, c.keys), c.name != nullptr);
        EXPECT_STREQ(name.c_str(), c.name ? c.name : "");
    }
}

TEST_F(StartupQuestion, LoggingQuestionNoRestartsTheCountdownYesStartsWithoutLogging)
{
    writeFiles("Glider", nullptr);
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    harness->step(3 * cSECOND);
    EXPECT_EQ(question->countdown, 7);
    harness->press(KEY_2);
    harness->step();
    harness->release();
    harness->step();
    ASSERT_NE(top(), question) << "the logging question is open";
    // The dialog lies on top of the question, and two seconds under it must not move the 7.
    harness->step(2 * cSECOND);
    EXPECT_EQ(question->countdown, 7) << "the countdown waits";
    tap(KEY_1);
    ASSERT_EQ(top(), question);
    EXPECT_EQ(question->countdown, 10);
    EXPECT_FALSE(config.isLogDisabled());
    // One second takes the countdown from 10 to 9, so the 10 found after the second dialog proves
    // a new start and not a value left over.
    harness->step(cSECOND);

    // A key held over the close of a dialog waits for release as well; F5 is no longer special.
    harness->press(KEY_2);
    harness->step();
    harness->release();
    harness->step();
    ASSERT_NE(top(), question);
    // F1 is not released here, so it is still down when the dialog has closed and the question is
    // back on top.
    harness->press(KEY_1);
    harness->step();
    ASSERT_EQ(top(), question);
    EXPECT_EQ(question->countdown, 10);
    harness->press(KEY_5);
    // 15 steps are 300 ms, longer than the 200 ms after which F5 held at power-on stops being
    // waited for. The wait must go on here, because that exception ends with the first dialog.
    harness->step(15);
    EXPECT_TRUE(manager()->waitRelease);
    EXPECT_EQ(question->heldF5, 0);
    EXPECT_EQ(question->buttons[4].type, BUTTON_TEXT);
    harness->release();
    harness->step();
    EXPECT_EQ(top(), question);

    tap(KEY_2);
    ASSERT_NE(top(), question);
    // Yes both disables logging and answers the start question, so the start-up runs on without
    // another key.
    tap(KEY_5);
    EXPECT_TRUE(config.isLogDisabled());
    finishStartUp();
    EXPECT_FALSE(Config::isTurningOff());
    EXPECT_STREQ(config.model.name.c_str(), "Glider");
}

// Checks the header with a name and description, with a name alone and without a model file.
// Without the file headerRead is false and both texts are empty, so the screen has nothing stale
// to show.
TEST_F(StartupQuestion, ModelHeaderComesFromTheConfiguredFile)
{
    struct Case
    {
        const char* name;
        const char* description;
    };
    const Case cases[] = {{"Glider", "Slope soaring"}, {"Trainer", nullptr}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "no file");
        TearDown();
        SetUp();
        writeFiles(c.name, c.description);
        FormStartup* question = startUp();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->headerRead, c.name != nullptr);
        EXPECT_STREQ(question->header.name.c_str(), c.name ? c.name : "");
        EXPECT_STREQ(question->header.description.c_str(), c.description ? c.description : "");
    }
}

TEST_F(StartupQuestion, SnowFallsInDecemberOnly)
{
    writeFiles("Glider", nullptr);
    // Set after SetUp, which puts March in place, and before the screen opens, since the first
    // look at it already expects snow.
    FormStartup::currentMonth = decemberMonth;
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->snowing);
    for (const FormStartup::Snowflake& flake : question->flakes) {
        EXPECT_LE(flake.y, 1);
        EXPECT_GE(flake.x, 10);
        EXPECT_LT(flake.x, 310);
    }
    int previous[FormStartup::cFLAKES];
    for (int f = 0; f < FormStartup::cFLAKES; ++f)
        previous[f] = question->flakes[f].y;
    int reentered = 0;
    // Nine seconds stay below the ten after which the unanswered question would close and take the
    // flakes with it.
    for (int i = 0; i < 9 * cSECOND; ++i) {
        harness->step();
        for (int f = 0; f < FormStartup::cFLAKES; ++f) {
            const int y = question->flakes[f].y;
            // Flakes move down, so a smaller y than in the step before means that this one has
            // started again. It must then have been near the bottom edge or below it, and be at 0
            // or above the screen now.
            if (y < previous[f]) {
                EXPECT_GT(previous[f], question->height - 3) << "a flake starts again only below the screen";
                EXPECT_LE(y, 0) << "and again from above";
                ++reentered;
            }
            previous[f] = y;
        }
    }
    // Without at least one restart the two checks inside the loop would have passed without being
    // run.
    EXPECT_GT(reentered, 0);
    tap(KEY_5);
    finishStartUp();

    TearDown();
    SetUp();
    writeFiles("Glider", nullptr);
    question = startUp();
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(question->snowing);
}

TEST_F(StartupQuestion, ChargingCountsSixSecondsToShutdownAndIgnoresKeys)
{
    writeFiles("Glider", nullptr);
    // External supply and charging: the battery line and "Charging" are drawn as well.
    txPowerStatus = 0x4 | 0x8;
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->charging);
    EXPECT_EQ(question->countdown, 6);
    // Charging asks nothing, so no soft key may have a label.
    for (const SoftKey& key : question->buttons)
        EXPECT_TRUE(key.content == nullptr);
    int steps = 0;
    testing::internal::CaptureStderr();
    // F5 is down from step 50 to 55 and F1 from step 100 to 105. Neither may start, turn off or
    // restart the count, so the screen still closes close to step 300.
    while (topAs<FormStartup>() == question && steps < 8 * cSECOND) {
        if (steps == cSECOND)
            harness->press(KEY_5);
        if (steps == cSECOND + 5)
            harness->release();
        if (steps == 2 * cSECOND)
            harness->press(KEY_1);
        if (steps == 2 * cSECOND + 5)
            harness->release();
        harness->step();
        ++steps;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("was not answered"), std::string::npos)
        << "charging turns off without a question";
    EXPECT_NEAR(steps, 6 * cSECOND, 2);
    EXPECT_TRUE(Config::isTurningOff());
}

TEST_F(StartupQuestion, FiveHeldThroughTheAnswerStillWorksOnTheMainPage)
{
    writeFiles("Glider", nullptr);
    harness->press(KEY_5);
    FormStartup* question = startUp();
    ASSERT_NE(question, nullptr);
    // 25 steps are well past the wait of about 10, so the manager takes other keys again while F5
    // is still down.
    harness->step(cSECOND / 2);
    ASSERT_FALSE(manager()->waitRelease);
    // F3 answers while F5 is held. The question closes without having seen F5 go up, so whatever
    // it did to hold F5 back must end with it.
    harness->press(KEY_3);
    harness->step();
    ASSERT_NE(topAs<FormStartup>(), question);
    harness->release();
    harness->step(6);
    tap(KEY_ESC);
    finishStartUp();
    ASSERT_EQ(top(), mainPage);
    // Only the difference counts, as the main page may have recorded presses of F5 before this
    // tap.
    const int before = mainPage->count(KEY_5);
    tap(KEY_5);
    EXPECT_EQ(mainPage->count(KEY_5), before + 1) << "F5 is not left masked";
}

// The power-off screen on the main page, with a model and settings saved once before.
class PowerOff : public PowerCycle
{
protected:
    // Leaves memory and disk different on purpose. The stored model is loaded into memory, then
    // its name and the user name are changed there, while the files keep their old content.
    // "Changed" and "Pilot" in the files therefore prove a save, and the two texts read at the end
    // are the reference for no save.
    void SetUp() override
    {
        PowerCycle::SetUp();
        writeFiles("Glider", nullptr);
        harness->runOnFirmware([] {
            resetModel();
            Model::startEditing();
            config.model.load(cMODEL_FILE, false);
            config.model.state = 4;
            config.model.finishEditing(false);
        });
        ASSERT_STREQ(config.model.name.c_str(), "Glider");
        // Changes made since: the power-off screen saves them.
        Model::startEditing();
        config.model.name.assign("Changed");
        config.model.finishEditing(false);
        config.setUserName("Pilot");
        savedModel = harness->dataDir().read(std::string("Model/") + cMODEL_FILE);
        savedSettings = harness->dataDir().read("Config.jsn");
    }

    // Holds the power key for two steps and gives the screen one more after the release. The
    // result is null when another form comes first, such as the lock dialog.
    FormPower* pressPower()
    {
        harness->press(KEY_POWER);
        harness->step(2);
        harness->release();
        harness->step();
        return topAs<FormPower>();
    }
    bool modelSaved() const
    {
        return harness->dataDir().read(std::string("Model/") + cMODEL_FILE).find("Changed") != std::string::npos;
    }
    bool settingsSaved() const { return harness->dataDir().read("Config.jsn").find("Pilot") != std::string::npos; }
    // Compares the full text of both files, which is stricter than the absence of the new names: a
    // file that was cut short, removed or rewritten otherwise also counts as changed.
    bool nothingSaved() const
    {
        return harness->dataDir().read(std::string("Model/") + cMODEL_FILE) == savedModel
               && harness->dataDir().read("Config.jsn") == savedSettings;
    }

    std::string savedModel;
    std::string savedSettings;
};

TEST_F(PowerOff, DesktopDefaultsAskWithoutDelayAndYesTurnsOff)
{
    FormPower* power = pressPower();
    ASSERT_NE(power, nullptr);
    EXPECT_NE(Form::getStatusMessage(), text(684));
    EXPECT_EQ(power->buttons[4].type, BUTTON_TEXT);
    EXPECT_TRUE(powerFormDisabled);
    tap(KEY_5);
    // Leaves time for the status to be painted, the files to be saved and the firmware loop to
    // end.
    harness->step(10);
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_TRUE(harness->finished());
    EXPECT_TRUE(modelSaved());
    EXPECT_TRUE(settingsSaved());
}

TEST_F(PowerOff, LiveReceiverLinkRefusesYesForTwoSeconds)
{
    // A value below the usual 2000 stands for a receiver heard from recently, and it has to be set
    // before the screen opens.
    packetTimeout1 = 500;
    FormPower* power = pressPower();
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(Form::getStatusMessage(), text(684));
    // The tolerance of one covers a timestamp that moves on between the opening of the screen and
    // this line.
    EXPECT_NEAR(messageTimeout, Config::getTimestamp() + 3, 1);
    EXPECT_EQ(power->buttons[4].type, BUTTON_TEXT_ALT);
    tap(KEY_5);
    // With the steps of pressPower and the tap this is about 85 steps or 1.7 s, still inside the
    // two seconds. The next 25 bring it to about 2.2 s, and F5 becomes active.
    harness->step(80);
    EXPECT_FALSE(power->requested) << "F5 is ignored while greyed";
    EXPECT_EQ(power->buttons[4].type, BUTTON_TEXT_ALT);
    harness->step(25);
    EXPECT_EQ(power->buttons[4].type, BUTTON_TEXT);
    tap(KEY_5);
    harness->step(10);
    EXPECT_TRUE(Config::isTurningOff());
}

TEST_F(PowerOff, NoAnswerSavesAfterFiveSecondsAndStaysOn)
{
    FormPower* power = pressPower();
    ASSERT_NE(power, nullptr);
    int ticks = 0;
    while (power->tickCount < 50 && ticks < 400) {
        harness->step();
        ++ticks;
    }
    // At tick 50, five seconds, the saving message is up while both files are still as before. The
    // save follows within the next 20 steps.
    EXPECT_EQ(Form::getStatusMessage(), text(346));
    EXPECT_TRUE(nothingSaved());
    for (int i = 0; i < 20 && topAs<FormPower>() == power; ++i)
        harness->step();
    EXPECT_EQ(top(), mainPage);
    EXPECT_TRUE(modelSaved());
    EXPECT_TRUE(settingsSaved());
    EXPECT_FALSE(Config::isTurningOff());
    EXPECT_FALSE(powerFormDisabled);
}

TEST_F(PowerOff, YesRepaintsSavingOnceBeforeTheFilesChange)
{
    FormPower* power = pressPower();
    ASSERT_NE(power, nullptr);
    const unsigned framesBefore = harness->display()->frameNumber();
    harness->press(KEY_5);
    harness->step();
    harness->release();
    EXPECT_EQ(Form::getStatusMessage(), text(346));
    EXPECT_GT(harness->display()->frameNumber(), framesBefore) << "the status is painted";
    bool shownBeforeSave = false;
    for (int i = 0; i < 20 && !modelSaved(); ++i) {
        // Read before each step, so after the loop it holds the state just ahead of the step that
        // saved.
        shownBeforeSave = power->shown;
        // Both files must be untouched as long as the model is not saved. As the loop ends with
        // the model's save, the settings have to be written in that same step.
        ASSERT_TRUE(nothingSaved());
        harness->step();
    }
    EXPECT_TRUE(shownBeforeSave) << "a repaint with the status came before the save";
    EXPECT_TRUE(modelSaved());
    EXPECT_TRUE(settingsSaved());
    EXPECT_TRUE(Config::isTurningOff());
    harness->step();
    EXPECT_TRUE(harness->finished());
}

TEST_F(PowerOff, FailedSaveKeepsItOnOnceThenYesTurnsOff)
{
    const std::string folder = harness->dataDir().path();
    // Root is not bound by the write permission taken away below. In that case the firmware gets
    // another user id for file access; setfsuid acts on the calling thread, so it has to run where
    // the saving is done.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod((folder + "/Model").c_str(), 0555), 0);
    if (root)
        harness->runOnFirmware([] { setfsuid(65534); });
    FormPower* power = pressPower();
    ASSERT_NE(power, nullptr);
    tap(KEY_5);
    harness->step(10);
    // The results are kept in variables and judged at the end, after the access rights have been
    // given back.
    const std::string afterFirst = Form::getStatusMessage();
    const bool onAfterFirst = !Config::isTurningOff() && topAs<FormPower>() == power;
    const SoftKeyType yesKey = power->buttons[4].type;
    tap(KEY_5);
    harness->step(10);
    const bool offAfterSecond = Config::isTurningOff();
    // Once the loop has ended there is no firmware left to run the call on.
    if (root && !harness->finished())
        harness->runOnFirmware([] { setfsuid(0); });
    chmod(folder.c_str(), 0755);
    chmod((folder + "/Model").c_str(), 0755);

    // The text number is 313 plus the error code, followed by the path of the model file on a
    // second line.
    EXPECT_EQ(afterFirst, text(313 + cMODEL_SAVE_FAILED) + "\nModel/" + cMODEL_FILE) << "the file is named";
    EXPECT_TRUE(onAfterFirst);
    EXPECT_EQ(yesKey, BUTTON_TEXT_ACTIVE);
    EXPECT_TRUE(offAfterSecond);
    EXPECT_EQ(harness->dataDir().read(std::string("Model/") + cMODEL_FILE), savedModel);
}

TEST_F(PowerOff, LockedWithAWrongCodeClosesWithoutSaving)
{
    config.setLocked(57, true);
    harness->press(KEY_POWER);
    harness->step(2);
    harness->release();
    harness->step();
    ASSERT_NE(top(), mainPage) << "the lock dialog is open";
    ASSERT_EQ(topAs<FormPower>(), nullptr);
    // These keys enter 48, not the 57 that is set. The wrong code leaves the dialog open, and Esc
    // then closes it.
    tap(KEY_2);
    tap(KEY_3);
    tap(KEY_3);
    tap(KEY_5);
    tap(KEY_ESC);
    harness->step(3);
    EXPECT_EQ(top(), mainPage);
    EXPECT_TRUE(config.isLocked());
    EXPECT_FALSE(Config::isTurningOff());
    // Ten seconds exceed the five after which an unanswered power-off screen saves, so a request
    // still waiting behind the lock would show up in the files.
    harness->step(10 * cSECOND);
    EXPECT_TRUE(nothingSaved());
    EXPECT_FALSE(Config::isTurningOff());
}

TEST_F(PowerOff, PoweredReceiverIsSwitchedOffFirst)
{
    harness->runOnFirmware([] {
        Model::startEditing();
        config.model.optionFlags |= Model::OPTION_RC_SWITCH;
        config.model.rcSwitchId = 0x00020001;
        config.model.rcSwitchFlags = Model::RC_POWER_STATE | 0x01;
        config.model.finishEditing(false);
        // With 0x81 the power key leads to the receiver question first. Later 0x80, without the
        // lowest bit, lets the power-off screen come up.
        rxPowerStatus = 0x81;
    });
    harness->press(KEY_POWER);
    harness->step(2);
    harness->release();
    for (int i = 0; i < 10 && !topAs<FormPowerRx>(); ++i)
        harness->step();
    FormPowerRx* question = topAs<FormPowerRx>();
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(question->turnOn);
    EXPECT_TRUE(question->keepOpen);
    // The wish to turn off is kept while the receiver question is open, so the power-off screen
    // can follow without a second press.
    EXPECT_TRUE(powerFormRequest);
    // Seven seconds are more than the five after which this question closes by itself when it is
    // opened without keepOpen.
    harness->step(7 * cSECOND);
    ASSERT_EQ(topAs<FormPowerRx>(), question) << "kept open";
    tap(KEY_5);
    EXPECT_EQ(top(), mainPage);
    EXPECT_EQ(rxPowerFlags, 0x02) << "off, with the inverted polarity";
    EXPECT_EQ(rxPowerTimeout, 5);
    EXPECT_TRUE(nothingSaved());

    rxPowerStatus = 0x80;
    harness->step(3);
    FormPower* power = topAs<FormPower>();
    ASSERT_NE(power, nullptr) << "the power-off screen opens again";
    tap(KEY_5);
    harness->step(10);
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_TRUE(modelSaved());
}

TEST_F(PowerOff, ExternalSupplyCountsDownAndTurnsOffUnlessRemoved)
{
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "supply removed" : "supply kept");
        if (removed) {
            TearDown();
            SetUp();
        }
        txPowerStatus = 0x4;
        harness->step();
        FormPower* power = topAs<FormPower>();
        ASSERT_NE(power, nullptr) << "the supply opens the screen without a key";
        EXPECT_TRUE(power->automatic);
        EXPECT_TRUE(power->buttons[4].content == nullptr);
        tap(KEY_1);
        EXPECT_FALSE(power->requested) << "keys are ignored";
        // Two seconds of the countdown pass before the passes part. Four more then end it with the
        // supply kept, and files and power are handled as after a yes.
        harness->step(2 * cSECOND);
        if (removed) {
            txPowerStatus = 0;
            harness->step(6);
            EXPECT_EQ(top(), mainPage);
            // With the supply removed, six more seconds go beyond the end of the old countdown,
            // which shows that it was dropped and not just hidden.
            harness->step(6 * cSECOND);
            EXPECT_FALSE(Config::isTurningOff());
            EXPECT_TRUE(nothingSaved());
        } else {
            harness->step(4 * cSECOND);
            EXPECT_TRUE(Config::isTurningOff());
            EXPECT_TRUE(modelSaved());
            EXPECT_TRUE(settingsSaved());
        }
    }
}

// The model power question on its own, as the receiver check opens it when the switch moves.
class PowerRx : public PowerCycle
{
protected:
    void SetUp() override
    {
        PowerCycle::SetUp();
        harness->runOnFirmware([] {
            Model::startEditing();
            config.model.name.assign("Glider");
            config.model.finishEditing(false);
        });
    }
};

TEST_F(PowerRx, UnansweredCountsDownAndClosesAfterFiveSeconds)
{
    // Both start at zero, so a command sent by mistake would be seen: a yes sets the timeout to 5.
    rxPowerFlags = 0;
    rxPowerTimeout = 0;
    harness->open(new FormPowerRx(false, false));
    FormPowerRx* question = topAs<FormPowerRx>();
    ASSERT_NE(question, nullptr);
    std::set<int> shown;
    int steps = 0;
    while (topAs<FormPowerRx>() == question && steps < 8 * cSECOND) {
        // Gives the number for a tick by whole division: tick 20 gives 3, tick 49 gives 1 and tick
        // 50 gives 0. Ticks below 20 are left out, so 5 and 4 are not expected.
        if (question->tickCount >= 20)
            shown.insert(5 - question->tickCount / 10);
        harness->step();
        ++steps;
    }
    EXPECT_EQ(shown, (std::set<int>{0, 1, 2, 3}));
    EXPECT_NEAR(steps, 5 * cSECOND, 6);
    EXPECT_EQ(manager()->lastReturnValue, 0);
    EXPECT_EQ(rxPowerTimeout, 0) << "no command";
}

TEST_F(PowerRx, SwitchMovedBackClosesAtOnce)
{
    rxPowerTimeout = 0;
    // The control switch is unassigned: it asks for off, so a question to turn on closes.
    harness->open(new FormPowerRx(true, false));
    // Six steps are 120 ms, just over one tick of 100 ms, enough for the screen to compare its
    // question with the switch.
    harness->step(6);
    EXPECT_EQ(top(), mainPage);
    EXPECT_EQ(rxPowerTimeout, 0);

    harness->open(new FormPowerRx(false, false));
    FormPowerRx* question = topAs<FormPowerRx>();
    ASSERT_NE(question, nullptr);
    harness->step(6);
    ASSERT_EQ(topAs<FormPowerRx>(), question) << "off is what the switch asks for";
    EXPECT_STREQ(question->modelName.c_str(), "Glider");
    // Yes closes with a return value of 1 and sets the command timeout, whereas the unanswered
    // question returns 0 and leaves it alone.
    tap(KEY_5);
    EXPECT_EQ(manager()->lastReturnValue, 1);
    EXPECT_EQ(rxPowerTimeout, 5);
}

} // namespace
