/*
 * Runs the transmitter's settings screen in the firmware harness and checks that edits reach the
 * global config, the clock and motors, and the saved Config.jsn. The ConfigScreen fixture first
 * brings config and its file to a known state. A test then opens the screen, edits by key taps or
 * by setting a widget and calling its change callback, and leaves with KEY_5, which writes the
 * file if something changed. ConfigLanguage adds two language folders and follows a language
 * change into labels, the open screens and the active model's names. Because config and locale are
 * globals that outlast a test, the fixtures set them again before each test and put some of them
 * back afterwards.
 */
#include "base/FileWork.h"
#include "base/HostState.h"
#include "graphics/DisplayAdapter.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/system/FormConfig.h"
#include "screens/system/FormOutputPower.h"
#include "screens/system/FormStickMode.h"
#include "screens/tuning/FormFlightMode.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/screens/system/SettingsWriteHelpers.h"
#include "tests/support/HeapPeak.h"
#include "tests/ui/DialogFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <QLoggingCategory>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Guards debugLines, because Qt calls a message handler on whichever thread logs, here possibly
// the firmware thread rather than the test's.
std::mutex debugMutex;
std::vector<std::string> debugLines;

// Stands in for Qt's message output while it is installed. It keeps the text alone, whatever the
// type, so the reader must pick out the lines it wants.
void captureDebug(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(debugMutex);
    debugLines.push_back(message.toStdString());
}

class ConfigScreen : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // These values are the starting points the tests count from. Rollover 0, for example,
        // becomes 1 with a single KEY_UP, and both vibration settings begin at pattern 0.
        harness.runOnFirmware([] {
            config.setUserName("Tester");
            config.setMode(SENDER_MODE1);
            config.setRolloverNavigation(false);
            config.setReversedNavigation(false);
            config.setPPMJackType(PPM_JACK_0);
            config.setMicrophoneMode(0);
            config.setVibrationIntensity(0, 0);
            config.setScreenshotSwitch(SwitchItem());
            config.startVibration(0);
        });
        // Saving and then loading makes memory and Config.jsn agree. Tests that compare the file
        // before and after, or delete it, rely on it being there.
        ASSERT_EQ(config.save(), 0);
        ASSERT_EQ(config.load(), 0);
    }
    void TearDown() override
    {
        // A test may leave the transmitter locked in the global config, and a locked one does not
        // write its file, so the next test's SetUp needs the lock gone.
        unlockTransmitter(harness);
    }

    FormConfig* open()
    {
        harness.open(new FormConfig());
        return top<FormConfig>();
    }
    // Sets the focus directly instead of tapping through the rows, so a test does not depend on
    // how many rows lie between or on the navigation direction.
    void focusRow(FormConfig* form, int row)
    {
        harness.runOnFirmware([form, row] { form->rootFrame->setFocus(true, row); });
    }
    // Changes a list as its keys would and reports the change.
    void choose(FormConfig* form, Selectbox* list, int index)
    {
        // Setting the index does not report anything by itself in this path, so the callback is
        // called by hand. Both run in one call on the firmware thread.
        harness.runOnFirmware([form, list, index] {
            list->show(index);
            FormConfig::valueChangedCallback(form, list);
        });
    }
    void keys(std::initializer_list<uint32_t> sequence)
    {
        for (uint32_t key : sequence)
            tap(key);
    }
    // KEY_5 is what leaves the screen and saves. Look at the file after this call, not after the
    // edit.
    void close()
    {
        tap(KEY_5);
        harness.step();
    }
    std::string file() const { return harness.dataDir().read("Config.jsn"); }
    // The value of a number member of the settings file, or "" when absent.
    std::string member(const std::string& key) const
    {
        // The first match anywhere in the file counts, and the key goes into the pattern
        // unescaped, so it must hold no regex operators. A string value keeps its quotes: a user
        // name of Pilot gives "Pilot" with them, while a number gives just its digits. The text is
        // held in a named variable because the match keeps iterators into it.
        std::smatch match;
        const std::string text = file();
        const std::regex pattern("\"" + key + "\"\\s*:\\s*(\"[^\"]*\"|-?[0-9]+)");
        return std::regex_search(text, match, pattern) ? match[1].str() : std::string();
    }
};

TEST_F(ConfigScreen, RowsEditedWithKeysReachTheFile)
{
    struct Case
    {
        int row;
        std::vector<uint32_t> keys;
        const char* key;
        const char* value;
    };
    // Each key list starts from the value set in SetUp. The jack row goes from PPM_JACK_0 up four
    // options to 4, and the microphone from 0 up two to 2. The vibration row needs one more
    // KEY_ENTER, since the first enters the row and the second opens its left list.
    const Case cases[] = {
        {FormConfig::ROW_ROLLOVER, {KEY_ENTER, KEY_UP, KEY_ENTER}, "rol-Navig", "1"},
        {FormConfig::ROW_PPM_JACK, {KEY_ENTER, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_ENTER}, "PPMJ-Type", "4"},
        {FormConfig::ROW_MICROPHONE, {KEY_ENTER, KEY_UP, KEY_UP, KEY_ENTER}, "Mic", "2"},
        {FormConfig::ROW_VIBRATION, {KEY_ENTER, KEY_ENTER, KEY_UP, KEY_UP, KEY_ENTER}, "vib1", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        FormConfig* form = open();
        focusRow(form, c.row);
        for (uint32_t key : c.keys)
            tap(key);
        // If a choice were still open, the KEY_5 in close() would go to it instead of to the
        // settings screen.
        ASSERT_EQ(top<FormConfig>(), form) << "every dialog closed again";
        close();
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_EQ(member(c.key), c.value);
    }
    EXPECT_TRUE(config.getRolloverNavigation());
    EXPECT_EQ(config.getPPMJackType(), PPM_JACK_INPUT);
    EXPECT_EQ(config.getMicrophoneMode(), 2);

    // The switch is put straight into the box, without its chooser. The expected text comes from
    // toText, so this checks that the file holds the switch's own text form, not what that form
    // looks like.
    SwitchItem chosen;
    chosen.setSwitchFunc(10, 11, 0);
    char text[SwitchItem::cTEXT_SIZE];
    chosen.toText(text, sizeof text);
    FormConfig* form = open();
    harness.runOnFirmware([form, chosen] {
        *form->screenshotBox->selectedSwitch() = chosen;
        FormConfig::valueChangedCallback(form, form->screenshotBox);
    });
    close();
    EXPECT_EQ(member("Screen"), std::string("\"") + text + "\"");
}

TEST_F(ConfigScreen, OnlyARealChangeWritesTheFileAndTheUserNameAloneDoes)
{
    // With the file gone, its existence afterwards tells whether a write took place, which
    // comparing contents could not. The relative path works because the test runs inside the data
    // folder.
    ASSERT_EQ(std::remove("Config.jsn"), 0);
    open();
    close();
    EXPECT_FALSE(harness.dataDir().exists("Config.jsn")) << "nothing changed, nothing written";

    FormConfig* form = open();
    // The new name goes into the text box's own string, and the callback then carries it to config
    // as a finished keyboard entry would.
    harness.runOnFirmware([form] {
        form->userNameBox->getValue()->assign("Pilot");
        FormConfig::valueChangedCallback(form, form->userNameBox);
    });
    close();
    EXPECT_EQ(member("user-Name"), "\"Pilot\"");
}

TEST_F(ConfigScreen, EachVibrationListDrivesOnlyItsMotor)
{
    FormConfig* form = open();
    uint8_t left = 0;
    uint8_t right = 0;
    const auto change = [&](Selectbox* list) {
        // The motors are stopped first, so what is read comes from this one change. That is why
        // the left motor reads 0 after the right list is changed. The states are copied within the
        // same firmware call, before further steps can move the pattern on.
        harness.runOnFirmware([&, list] {
            config.startVibration(0);
            list->show(list->selectedIndex() + 1);
            FormConfig::valueChangedCallback(form, list);
            left = vibrationState1;
            right = vibrationState2;
        });
    };
    change(form->vibrationLeftList);
    EXPECT_EQ(left, 3) << "pattern 3 on the left motor";
    EXPECT_EQ(right, 0);
    change(form->vibrationRightList);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 3) << "pattern 7 on the right motor";
    change(form->soundList);
    EXPECT_EQ(left, 0) << "other rows vibrate nothing";
    EXPECT_EQ(right, 0);
    unsigned char storedLeft = 0;
    unsigned char storedRight = 0;
    config.getVibrationIntensity(&storedLeft, &storedRight);
    // Each list was moved on by one from 0, so both stored intensities are 1. The pattern that was
    // played is a different number from the setting.
    EXPECT_EQ(storedLeft, 1);
    EXPECT_EQ(storedRight, 1);
}

TEST_F(ConfigScreen, HoldingKeys2And4SixEventsOpensTheOutputPowerScreen)
{
    FormConfig* form = open();
    // Sends n key events for KEY_4 while buttonStates says which keys are down. The screen judges
    // the gesture by the held keys, not by the key of the event, so the same event counts or
    // resets depending on that mask.
    const auto events = [&](int n, uint32_t held) {
        harness.runOnFirmware([&, n, held] {
            buttonStates.store(held);
            for (int i = 0; i < n; ++i)
                form->buttonClicked(KEY_4, 1);
        });
    };
    // Five events bring the counter to 5 and leave the screen as it is. One event with KEY_4 alone
    // drops it to 0, so five more are again not enough and the sixth opens the output power
    // screen.
    events(5, KEY_2 | KEY_4);
    EXPECT_EQ(top<FormConfig>(), form);
    EXPECT_EQ(form->keyCounter, 5);
    events(1, KEY_4);
    EXPECT_EQ(form->keyCounter, 0) << "an event without both keys starts the count again";
    events(5, KEY_2 | KEY_4);
    EXPECT_EQ(top<FormConfig>(), form);
    events(1, KEY_2 | KEY_4);
    EXPECT_NE(dynamic_cast<FormOutputPower*>(harness.manager()->getActiveForm()), nullptr);
    harness.release();
    harness.step();
    tap(KEY_ESC);
    EXPECT_EQ(top<FormConfig>(), form);

    // Held keys repeat: the gesture works with the real key events too.
    form->keyCounter = 0;
    // The step limit turns a gesture that never fires into a failed expectation below instead of
    // an endless loop.
    harness.press(KEY_2 | KEY_4);
    for (int i = 0; i < 200 && top<FormConfig>() == form; ++i)
        harness.step();
    EXPECT_NE(dynamic_cast<FormOutputPower*>(harness.manager()->getActiveForm()), nullptr);
    harness.release();
    harness.step();
    tap(KEY_ESC);
    EXPECT_EQ(top<FormConfig>(), form);
}

TEST_F(ConfigScreen, StickModeKeyOpensThePictureAndRelabelsTheRow)
{
    FormConfig* form = open();
    // SetUp chose mode 1, whose text is 186. Modes 2 and 3 follow as 187 and 188.
    EXPECT_EQ(form->stickModeLabel->text, *locale.get(186));
    tap(KEY_3);
    ASSERT_NE(dynamic_cast<FormStickMode*>(harness.manager()->getActiveForm()), nullptr);
    // The same key means different things on the two screens: KEY_3 opened the picture, and inside
    // it KEY_3 picks mode 3. KEY_5 then accepts the pick.
    keys({KEY_3, KEY_5});
    EXPECT_EQ(top<FormConfig>(), form);
    EXPECT_EQ(config.getMode(), SENDER_MODE3);
    EXPECT_EQ(form->stickModeLabel->text, *locale.get(188));

    // The second way in is KEY_ENTER on the row itself, and it must lead to the same picture.
    focusRow(form, FormConfig::ROW_STICK_MODE);
    tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormStickMode*>(harness.manager()->getActiveForm()), nullptr);
    keys({KEY_2, KEY_5});
    EXPECT_EQ(form->stickModeLabel->text, *locale.get(187));
    close();
    // The file counts modes from 0, so mode 2 is stored as 1.
    EXPECT_EQ(member("transmitter-Mode-No"), "1");
}

TEST_F(ConfigScreen, LockedTransmitterChangesSettingsButKeepsTheFile)
{
    harness.runOnFirmware([] { config.setLocked(12, true); });
    const std::string before = file();
    FormConfig* form = open();
    choose(form, form->rolloverList, 1);
    close();
    // The lock holds back the write, not the edit: the new value is in use while the file stays
    // the same byte for byte.
    EXPECT_TRUE(config.getRolloverNavigation());
    EXPECT_EQ(file(), before);
}

TEST_F(ConfigScreen, ReadOnlyFolderShowsTheFailureAndStillCloses)
{
    const std::string before = file();
    FormConfig* form = open();
    choose(form, form->rolloverList, 1);
    std::string message;
    // The key is tapped directly rather than through close(), so the status message is read right
    // after the failed save, with the folder still read-only.
    withReadOnlyFolder(harness, [&] {
        tap(KEY_5);
        message = Form::getStatusMessage();
    });
    EXPECT_EQ(message, "Unable to save configuration");
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(config.getRolloverNavigation()) << "the change stays in use";
}

TEST_F(ConfigScreen, EveryDateStepSetsTheClockWithinTheMonth)
{
    FormConfig* form = open();
    // The 29th exists in February 2024 because that is a leap year, so stepping the month from
    // January to March passes through valid dates and the day never has to be cut.
    harness.runOnFirmware([form] { form->dateBox->setValue(2024, 1, 29); });
    focusRow(form, FormConfig::ROW_DATE);
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    ASSERT_EQ(form->dateBox->field, Datebox::FIELD_MONTH);
    {
        // Drops lines from earlier captures, so the comparison below sees this test's steps alone.
        std::lock_guard<std::mutex> lock(debugMutex);
        debugLines.clear();
    }
    QLoggingCategory::setFilterRules("vela.clock.debug=true");
    // The handler is in place just for the two taps. Each must log one date, which shows that the
    // clock is set at each step and not once at the end.
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    tap(KEY_UP);
    tap(KEY_UP);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    unsigned short year = 0;
    unsigned char month = 0;
    unsigned char day = 0;
    form->dateBox->getValue(&year, &month, &day);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(month, 3);
    EXPECT_EQ(day, 29);
    std::vector<std::string> dates;
    for (const std::string& line : debugLines) {
        // A search limited to position 0 tests for a prefix. The text is then cut at the first
        // comma, keeping "Date: 29. 2. 2024" and dropping what follows it, so the expectation does
        // not depend on the rest of the line.
        if (line.rfind("Date:", 0) == 0)
            dates.push_back(line.substr(0, line.find(',')));
    }
    EXPECT_EQ(dates, (std::vector<std::string>{"Date: 29. 2. 2024", "Date: 29. 3. 2024"}));
}

TEST_F(ConfigScreen, ClockRefreshAllocatesNothing)
{
    FormConfig* form = open();
    // Starts at 1 so that the test fails if the measuring code never sets it.
    size_t peak = 1;
    harness.runOnFirmware([this, form, &peak] {
        // The adapter is built before the measurement begins, so nothing it may allocate is
        // counted. Only the 50 rounds of refresh and paint fall inside.
        DisplayAdapter view(&harness.manager()->adapter);
        HeapPeak heap;
        for (int i = 0; i < 50; ++i) {
            form->timerCallback();
            form->printForm(&view);
        }
        peak = heap.peak();
    });
    EXPECT_EQ(peak, 0u);
}

// The data folder holds two languages whose "Language" texts differ.
class ConfigLanguage : public ConfigScreen
{
protected:
    void SetUp() override
    {
        // The folders are written before the base SetUp, so they are there when it loads config.
        // Id 1 is the name shown in the language list and id 185 the label of the language row.
        // The English file has no 185, yet the row is expected to read "Language" in English.
        harness.dataDir().write("Lang/de/lang.jsn",
                                "[{\"id\": 1, \"text\": \"Deutsch\"}, {\"id\": 185, \"text\": \"Sprache\"}]");
        harness.dataDir().write("Lang/en/lang.jsn", "[{\"id\": 1, \"text\": \"English\"}]");
        ConfigScreen::SetUp();
        harness.runOnFirmware([] {
            String english("en");
            config.setLanguage(english);
            // Cleared after setLanguage, so the tests start from 0 whatever that call did to it.
            locale.languageChanged = 0;
        });
        // A remembered menu position that the tests can recognise: it must still be 3 when nothing
        // really changed and negative after a language change has reset the menus.
        TSetMenu(0, 3);
    }
    void TearDown() override
    {
        harness.runOnFirmware([] {
            String english("en");
            config.setLanguage(english);
            locale.languageChanged = 0;
        });
        TResetMenu();
        ConfigScreen::TearDown();
    }
    // A fresh model of that type as the active one, inside the editing bracket (on the firmware thread).
    static Model& startFreshModel(ModelType type)
    {
        Model fresh(config.getChannels());
        // The bracket is still open on return. The caller sets its own fields through the
        // reference and must then call finishEditing.
        Model::startEditing();
        Model& m = config.model;
        m = fresh;
        m.state = 1;
        m.modelType = type;
        return m;
    }
    // The row must be a Row whose first component is a Label, as the casts are unchecked. The
    // result refers to the fixture's own string, so the next call overwrites it.
    const std::string& rowLabel(FormConfig* form, int row)
    {
        auto* r = static_cast<Row*>(form->rootFrame->getComponent(row));
        label = static_cast<Label*>(r->getComponent(0))->text.c_str();
        return label;
    }
    std::string label;
};

TEST_F(ConfigLanguage, NewLanguageRelabelsAtThePaintAndClosesTheStack)
{
    // An extra screen below the settings makes the stack three deep. An ordinary close would leave
    // two, so the count of one at the end proves that the language change closed more than the
    // settings screen.
    harness.open(new FormStickMode());
    FormConfig* form = open();
    ASSERT_EQ(form->languageList->optionCount, 2);
    EXPECT_EQ(form->languageList->selectedIndex(), 1);
    focusRow(form, FormConfig::ROW_LANGUAGE);
    // The list holds German at 0 and English at 1, so one KEY_DOWN goes from English to German.
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER});
    EXPECT_STREQ(config.getLanguage(), "de");
    EXPECT_EQ(rowLabel(form, FormConfig::ROW_LANGUAGE), "Sprache");
    EXPECT_EQ(form->rootFrame->getFocusIndex(), FormConfig::ROW_LANGUAGE);
    EXPECT_EQ(form->languageList->selectedIndex(), 0);
    // The labels have already changed, but languageChanged is raised only when the screen closes,
    // since the pilot may still go back to the first language.
    EXPECT_EQ(locale.languageChanged, 0);

    close();
    EXPECT_EQ(formsOpen(), 1) << "down to the bottom screen";
    EXPECT_EQ(locale.languageChanged, 1);
    EXPECT_LT(TGetMenu(0), 0);
    EXPECT_EQ(member("language"), "\"de\"");
}

// The screen shows the languages as last listed and lists the folders again on the file worker:
// a language added meanwhile shows once the listing came, unless the pilot has chosen another
// language by then, whose choice keeps the list it was made in.
TEST_F(ConfigLanguage, TheLanguagesListedOnTheWorkerShowUnlessAChoiceWasMade)
{
    for (bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "a language chosen meanwhile" : "untouched");
        harness.dataDir().write("Lang/fr/lang.jsn", "[{\"id\": 1, \"text\": \"Fran\u00e7ais\"}]");
        harness.saveFilesInline(false);
        std::promise<void> go;
        std::shared_future<void> wait = go.get_future().share();
        // This job blocks the file worker until go is set, so the listing started by open() queues
        // behind it. It must therefore be posted before the screen opens. Should an assertion
        // leave the test early, destroying the promise also ends the wait.
        FileWork::post("", [wait] {
            wait.wait();
            return 0;
        });
        FormConfig* form = open();
        ASSERT_EQ(form->languageList->optionCount, 2) << "as last listed";
        if (choose) {
            focusRow(form, FormConfig::ROW_LANGUAGE);
            keys({KEY_ENTER, KEY_DOWN, KEY_ENTER});
            // The choice has been made on screen, but config keeps English until the worker can
            // read the German files.
            EXPECT_STREQ(config.getLanguage(), "en") << "its files wait behind the worker";
        }
        go.set_value();
        // The firmware takes the listing between two steps.
        for (int i = 0; i < 5000 && FileWork::busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Once the worker is idle, a step lets the firmware take over the results. Untouched, the
        // list grows to three languages. With a choice made, it keeps the two it was chosen from.
        harness.step();
        harness.saveFilesInline(true);
        EXPECT_STREQ(config.getLanguage(), choose ? "de" : "en");
        EXPECT_EQ(form->languageList->optionCount, choose ? 2 : 3);
        EXPECT_STREQ(form->languageList->shownText(), choose ? "Deutsch" : "English");
        ::unlink((harness.dataDir().path() + "/Lang/fr/lang.jsn").c_str());
        ::rmdir((harness.dataDir().path() + "/Lang/fr").c_str());
        if (choose)
            return;
        close();
        // The French folder has just been deleted, so the languages are listed again. Otherwise
        // the second round would open with three instead of two.
        harness.runOnFirmware([] { locale.getLanguages(); });
    }
}

// The active model's default function names follow the new language; a typed name stays.
TEST_F(ConfigLanguage, DefaultFunctionNamesFollowTheLanguage)
{
    // Replaces the German file from SetUp with one that also holds the elevator's text, 109, and
    // the throttle's, 111. The rudder needs none, because its name "Tail" counts as typed.
    harness.dataDir().write("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}, {\"id\": 109, \"text\": "
                                                "\"H\u00f6henruder\"}, {\"id\": 111, \"text\": \"Gas\"}]");
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.functions.clear();
        for (const auto& f : {std::make_pair(FUNC_ELEVATOR, "Elevator"), std::make_pair(FUNC_RUDDER, "Tail"),
                              std::make_pair(FUNC_THROTTLE, "Throttle")}) {
            ModelFunction function(f.first);
            function.label.assign(f.second);
            // The program's names; "Tail" is the pilot's.
            function.labelGiven = std::string(f.second) != "Tail";
            config.model.addFunction(function);
        }
        config.model.modelType = MODEL_AERO;
        config.model.finishEditing(false);
    });
    auto labels = [] {
        std::vector<std::string> out;
        for (const ModelFunction& f : config.model.functions)
            out.emplace_back(f.label.c_str());
        return out;
    };
    FormConfig* form = open();
    choose(form, form->languageList, 0);
    harness.step();
    close();
    EXPECT_EQ(labels(), (std::vector<std::string>{"H\xc3\xb6henruder", "Tail", "Gas"}));

    form = open();
    choose(form, form->languageList, 1);
    harness.step();
    close();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Elevator", "Tail", "Throttle"}));
}

// Every name the program gives, for every model type, follows a language change there and
// back: the functions' defaults and the default and autorotation flight modes; typed ones stay.
TEST_F(ConfigLanguage, EveryDefaultNameFollowsTheLanguage)
{
    // The full German texts are needed here, because the name of each assigned function is
    // compared.
    harness.dataDir().write("Lang/de/lang.jsn", builtInLanguageFile("de"));
    for (ModelType type : {MODEL_AERO, MODEL_HELI, MODEL_COPTER, MODEL_GENERAL}) {
        SCOPED_TRACE(type);
        harness.runOnFirmware([type] {
            Model& m = startFreshModel(type);
            // These options are set before assignDefault runs, so that it sees a model with gyros,
            // governor, gear, airbrakes, gimbal and motor when it hands out functions.
            m.heliFlags |= Model::HELI_GYRO1 | Model::HELI_GYRO2 | Model::HELI_GYRO3 | Model::HELI_GOVERNOR;
            m.wingType = 2;
            m.gearServos = 1;
            m.airbrakeServos = 1;
            m.gimbal = 2;
            m.motorCount = 1;
            m.finishEditing(false);
            FormFunctionAssignment::assignDefault(&m);
            Model::startEditing();
            m.flightModeCount = 1;
            m.flightModes[0].label.assign("Default");
            // The helicopter's second mode gets its name from the program, the other types' second
            // mode gets a typed one.
            if (type == MODEL_HELI) {
                m.addFlightModeAutorot();
            } else {
                m.copyFlightMode(0);
                m.flightModes[1].label.assign("Thermal");
            }
            m.finishEditing(false);
        });
        ASSERT_GT(config.model.functions.count(), 0u);
        ASSERT_EQ(config.model.flightModeCount, 2);
        // One expected text serves both languages: the autorotation name reads "Autorot." in
        // German and in English, and "Thermal" is typed and must not change.
        const std::string second = type == MODEL_HELI ? "Autorot." : "Thermal";
        for (int language : {0, 1}) {
            FormConfig* form = open();
            choose(form, form->languageList, language);
            harness.step();
            close();
            ASSERT_STREQ(config.getLanguage(), language == 0 ? "de" : "en");
            for (const ModelFunction& f : config.model.functions) {
                String expected;
                // The expected name is asked for in the language now active. The call must
                // succeed, so a function without a default name fails the test instead of passing
                // unchecked.
                ASSERT_TRUE(defaultFunctionLabel(static_cast<int>(type), f.code, currentMessageText, nullptr, &expected));
                EXPECT_STREQ(f.label.c_str(), expected.c_str()) << "function " << f.code << " in " << config.getLanguage();
            }
            EXPECT_STREQ(config.model.flightModes[0].label.c_str(), language == 0 ? "Standard" : "Default");
            EXPECT_STREQ(config.model.flightModes[1].label.c_str(), second.c_str());
        }
    }
}

// A name the pilot typed is never renamed, whatever language it reads as and whatever chain of
// languages and loads it passes: a Czech pilot's mode 2 "Estándar" (the Spanish default) and a
// throttle renamed "Plyn" (the Czech default) through cs -> es -> pt -> cs, a save in Spanish
// and a load in Portuguese; the names the program gave follow every step.
TEST_F(ConfigLanguage, ATypedNameSurvivesEveryChainOfLanguages)
{
    for (const char* code : {"cz", "es", "pt"})
        harness.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
    auto language = [this](const char* code) {
        FormConfig* form = open();
        // The index is looked up by code after the screen has opened, because it depends on which
        // language folders are present.
        const int index = locale.getIndexByCode(code);
        ASSERT_GE(index, 0) << code;
        choose(form, form->languageList, index);
        harness.step();
        close();
        ASSERT_STREQ(config.getLanguage(), code);
    };
    language("cz");
    harness.runOnFirmware([] {
        Model& m = startFreshModel(MODEL_AERO);
        m.name.assign("Chain");
        m.finishEditing(false);
        FormFunctionAssignment::assignDefault(&m);
        Model::startEditing();
        ASSERT_EQ(m.copyFlightMode(0), 0);
        m.finishEditing(false);
    });
    auto throttle = [] { return config.model.getFunctionById(FUNC_THROTTLE, nullptr); };
    ASSERT_NE(throttle(), nullptr);
    ASSERT_STREQ(throttle()->label.c_str(), "Plyn");
    // The literal is split because a hex escape takes in as many hex digits as follow, and the "c"
    // of "choz" would be read as one. The copied mode carries the program's Czech name until it is
    // typed over below.
    ASSERT_STREQ(config.model.flightModes[1].label.c_str(), "V\xc3\xbd" "choz\xc3\xad");

    // The pilot types the names on the screens: the function first to "Gas", then to "Plyn".
    harness.open(new FormFunctionAssignment(nullptr));
    harness.step();
    auto* functions = top<FormFunctionAssignment>();
    ASSERT_NE(functions, nullptr);
    // "Plyn" is already the label, so typing it at once would change nothing. Going through "Gas"
    // makes it a real edit that ends in the same text as the default.
    for (const char* typed : {"Gas", "Plyn"}) {
        harness.runOnFirmware([functions, typed] {
            for (unsigned k = 0; k < config.model.functions.count(); ++k) {
                if (config.model.functions[k].code != FUNC_THROTTLE)
                    continue;
                functions->rootFrame->setFocus(true, static_cast<int>(k));
                functions->labelBoxes[k]->getValue()->assign(typed);
                FormFunctionAssignment::changedCallback(functions, functions->labelBoxes[k]);
            }
        });
    }
    tap(KEY_ESC);
    harness.open(new FormFlightMode(nullptr));
    harness.step();
    auto* modes = top<FormFlightMode>();
    ASSERT_NE(modes, nullptr);
    harness.runOnFirmware([modes] {
        for (int row = 0; row < static_cast<int>(modes->names.count()); ++row) {
            // Rows of this screen are not flight mode positions, so the row is found by its
            // position. Position 1 is the second mode.
            if (modes->positionOfRow(row) != 1)
                continue;
            modes->rootFrame->setFocus(true, row);
            modes->names[static_cast<unsigned>(row)]->getValue()->assign("Est\xc3\xa1ndar");
            FormFlightMode::changedCallback(modes, modes->names[static_cast<unsigned>(row)]);
        }
    });
    tap(KEY_ESC);
    ASSERT_STREQ(throttle()->label.c_str(), "Plyn");
    ASSERT_STREQ(config.model.flightModes[1].label.c_str(), "Est\xc3\xa1ndar");

    struct Step
    {
        const char* code;
        const char* given; // the first mode's name, the program's
    };
    // The chain makes typed names meet equal defaults. In Spanish both modes read "Estándar", yet
    // on the step to Portuguese the first becomes "Padrão" and the second stays. The return to
    // Czech does the same to the throttle's "Plyn".
    const Step chain[] = {
        {"es", "Est\xc3\xa1ndar"},
        {"pt", "Padr\xc3\xa3o"},
        {"cz", "V\xc3\xbd" "choz\xc3\xad"},
        {"es", "Est\xc3\xa1ndar"},
    };
    for (const Step& step : chain) {
        SCOPED_TRACE(step.code);
        language(step.code);
        EXPECT_STREQ(config.model.flightModes[0].label.c_str(), step.given);
        EXPECT_STREQ(config.model.flightModes[1].label.c_str(), "Est\xc3\xa1ndar");
        EXPECT_STREQ(throttle()->label.c_str(), "Plyn");
        // The aileron was never typed, so it serves as the counterpart: its name must change at
        // each step.
        String aileron;
        ASSERT_TRUE(defaultFunctionLabel(MODEL_AERO, FUNC_AILERON, currentMessageText, nullptr, &aileron));
        EXPECT_STREQ(config.model.getFunctionById(FUNC_AILERON, nullptr)->label.c_str(), aileron.c_str());
    }

    // Saved in Spanish, loaded in Portuguese: the typed "Estándar" is the file language's default.
    std::string fileName;
    harness.runOnFirmware([&fileName] {
        ASSERT_EQ(config.model.save(true), 0);
        fileName = config.model.fileName;
    });
    const std::string saved = harness.dataDir().read("Model/" + fileName);
    // The typed mode's label is followed directly by "Audio", with no "Label-Given" mark between
    // them. That absence is what tells the loader to keep the name.
    EXPECT_NE(saved.find("\"Label\":\"Est\xc3\xa1ndar\",\"Audio\""), std::string::npos);
    language("pt");
    harness.runOnFirmware([&fileName] {
        Model loaded(config.getChannels());
        ASSERT_EQ(loaded.load(fileName.c_str(), false), 0);
        ASSERT_EQ(loaded.flightModeCount, 2);
        EXPECT_STREQ(loaded.flightModes[0].label.c_str(), "Padr\xc3\xa3o");
        EXPECT_STREQ(loaded.flightModes[1].label.c_str(), "Est\xc3\xa1ndar");
        EXPECT_STREQ(loaded.getFunctionById(FUNC_THROTTLE, nullptr)->label.c_str(), "Plyn");
        String aileron;
        ASSERT_TRUE(defaultFunctionLabel(MODEL_AERO, FUNC_AILERON, currentMessageText, nullptr, &aileron));
        EXPECT_STREQ(loaded.getFunctionById(FUNC_AILERON, nullptr)->label.c_str(), aileron.c_str());
    });

    // The same file as written before records said which names are given: every name stays.
    std::string earlier = saved;
    // Each pass removes one mark and searches again until none is left. The check after the loop
    // makes sure there was something to remove.
    for (size_t at; (at = earlier.find(",\"Label-Given\":1")) != std::string::npos;)
        earlier.erase(at, std::strlen(",\"Label-Given\":1"));
    ASSERT_NE(earlier, saved);
    harness.dataDir().write("Model/" + fileName, earlier);
    harness.runOnFirmware([&fileName] {
        Model loaded(config.getChannels());
        ASSERT_EQ(loaded.load(fileName.c_str(), false), 0);
        // The active language is Portuguese, but without marks nothing counts as given by the
        // program, so even the aileron keeps the Spanish name it was saved with.
        EXPECT_STREQ(loaded.flightModes[0].label.c_str(), "Est\xc3\xa1ndar");
        EXPECT_STREQ(loaded.getFunctionById(FUNC_AILERON, nullptr)->label.c_str(), "Alerones");
    });
}

TEST_F(ConfigLanguage, ThereAndBackClosesNothing)
{
    harness.open(new FormStickMode());
    FormConfig* form = open();
    // Two changes that end at the starting language count as none: on closing, just the settings
    // screen goes, the menu position stays 3 and the stick mode screen below remains, to be left
    // with KEY_ESC.
    choose(form, form->languageList, 0);
    harness.step();
    choose(form, form->languageList, 1);
    harness.step();
    EXPECT_EQ(rowLabel(form, FormConfig::ROW_LANGUAGE), "Language");
    close();
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_EQ(locale.languageChanged, 0);
    EXPECT_EQ(TGetMenu(0), 3);
    tap(KEY_ESC);
}

} // namespace
