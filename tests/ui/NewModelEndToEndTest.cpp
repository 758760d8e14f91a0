#include "app/DataFolder.h"
#include "model/Model.h"
#include "model/Timer.h"
#include "model/file/ModelList.h"
#include "screens/setup/FormModelType.h"
#include "screens/tuning/FormWizard.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/tools/GlyphFileReset.h"
#include "tests/screens/support/WizardKeys.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainMenu.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormStartup.h"
#include "ui/main/MenuState.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>

#include <string>
#include <vector>

namespace {

// Host slot and control index of the three-position switch Sa.
constexpr int cSA = 8;
// Host slot of the throttle stick of a helicopter.
constexpr int cTHROTTLE = 2;

// A model made by the wizard on top of the main page, used before any restart.
class NewModelEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        timerButtonState = 0;
        TResetMenu();
        // The switch inputs as the start-up finds them.
        config.control.detectControls();
        harness.start(new FormMainPage());
        page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());
    }
    void TearDown() override
    {
        timerButtonState = 0;
        TResetMenu();
    }
    Form* top() { return harness.manager()->getActiveForm(); }
    void tap(uint32_t key) { keys.tap(key); }
    // The wizard from the Model menu's "New Model" to the yes, back on the main page.
    void makeModel(int type)
    {
        harness.open(new FormModelType());
        keys.makeModel(5, type);
        ASSERT_EQ(top(), page);
    }

    // A timer started by Sa, Sa through its three positions with the throttle down, 20 s.
    void runTimerOnSa()
    {
        harness.runOnFirmware([] {
            Model::startEditing();
            Timer timer;
            SwitchItem start(true, false);
            ControlItem* sa = config.control.getItem(cSA);
            start.setSwitchFunc(cSA, sa->id, 4000);
            timer.setValues(String("Flight"), 0, 0, TIMER_STANDARD, REPORT_NONE, start, RESET_SHORT,
                            VIBRATION_ALLOW_ALL, 0, SwitchItem(false, false));
            config.model.addTimer(timer);
            config.model.finishEditing(false);
        });
        harness.inputs().set(cTHROTTLE, -4000);
        for (int position : {-4000, 0, 4000}) {
            harness.inputs().set(cSA, position);
            harness.step(50);
        }
        harness.step(1000);
        ASSERT_EQ(config.model.timers.count(), 1u);
        EXPECT_GE(config.model.timers[0].currentTime, 19000) << "Sa started the timer";
    }

    void installLanguages(std::initializer_list<const char*> codes)
    {
        for (const char* code : codes)
            harness.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
        DataFolder::copyGlyphFiles(QString::fromStdString(harness.dataDir().path()));
    }
    // The settings saved with the language of code, then the start-up from the card, with what
    // a pilot changed on the card before it.
    void restart(const char* code, const std::function<void()>& onTheCard = nullptr)
    {
        harness.runOnFirmware([code] {
            resetGlyphFiles();
            String language(code);
            config.setLanguage(language);
            config.setFastStartup(false);
            config.modified = 1;
        });
        ASSERT_STREQ(config.getLanguage(), code);
        ASSERT_EQ(config.save(), 0);
        ASSERT_EQ(config.control.save(), 0);
        harness.runOnFirmware([] {
            // The model shown until one loads is the one made before any language was.
            config.model.state = 0;
            config.model.flightModes[0].label.assign(locale.getDefault(static_cast<LocaleMessages>(22)));
            String english("en");
            config.setLanguage(english);
        });
        if (onTheCard)
            onTheCard();
        harness.open(new FormLoad());
    }
    // Through the start-up's questions to the main page.
    void runToMainPage()
    {
        for (int i = 0; i < 100 && top() != page; ++i) {
            if (dynamic_cast<FormStartup*>(top())) {
                harness.press(KEY_5);
                harness.step();
                harness.release();
            }
            harness.step();
        }
        ASSERT_EQ(top(), page);
    }
    static std::vector<std::string> names(const Model& model)
    {
        std::vector<std::string> out;
        for (int i = 0; i < model.flightModeCount; ++i)
            out.emplace_back(model.flightModes[i].label.c_str());
        return out;
    }

    FirmwareHarness harness;
    WizardKeys keys{harness};
    FormMainPage* page = nullptr;
};

TEST_F(NewModelEndToEnd, NewHelicopterOpensTheHeliTuningMenuOnce)
{
    makeModel(1);
    ASSERT_EQ(config.model.modelType, static_cast<uint32_t>(MODEL_HELI));
    tap(KEY_MENU);
    ASSERT_NE(dynamic_cast<FormMainMenu*>(top()), nullptr);
    tap(KEY_ESC);
    EXPECT_NE(dynamic_cast<FormWizard*>(top()), nullptr) << "the heli tuning menu follows the menu";
    for (int i = 0; i < 5 && top() != page; ++i)
        tap(KEY_ESC);
    ASSERT_EQ(top(), page);
    tap(KEY_MENU);
    tap(KEY_ESC);
    EXPECT_EQ(dynamic_cast<FormWizard*>(top()), nullptr) << "only once";
}

TEST_F(NewModelEndToEnd, NewAeroplaneAsksToPairItsReceiver)
{
    makeModel(0);
    ASSERT_EQ(config.model.modelType, static_cast<uint32_t>(MODEL_AERO));
    ASSERT_EQ(config.model.receiverId1, 0u);
    tap(KEY_MENU);
    tap(KEY_ESC);
    auto* question = dynamic_cast<FormYesNo*>(top());
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(question->question->c_str(), "Pair the receiver(s) now?");
    tap(KEY_ESC);
    EXPECT_NE(top(), question);
    tap(KEY_MENU);
    tap(KEY_ESC);
    EXPECT_EQ(dynamic_cast<FormYesNo*>(top()), nullptr) << "only once";
}

// The first start on a fresh data folder: no model file, so the start-up opens the wizard.
TEST_F(NewModelEndToEnd, TimerStartedBySaRunsOnAHelicopterMadeAtTheFirstStart)
{
    config.setFastStartup(false);
    config.setModelFile("0001Test.jsn");
    ASSERT_EQ(config.save(), 0);
    ASSERT_EQ(config.control.save(), 0);
    config.model.state = 0;
    harness.open(new FormLoad());
    for (int i = 0; i < 100 && top() != page; ++i) {
        if (dynamic_cast<FormStartup*>(top())) {
            harness.press(KEY_5);
            harness.step();
            harness.release();
        } else if (dynamic_cast<FormModelType*>(top())) {
            keys.makeModel(4, 1);
        }
        harness.step();
    }
    ASSERT_EQ(top(), page);
    ASSERT_EQ(config.model.modelType, static_cast<uint32_t>(MODEL_HELI));
    runTimerOnSa();
}

TEST_F(NewModelEndToEnd, TimerStartedBySaRunsOnTheNewHelicopter)
{
    makeModel(1);
    runTimerOnSa();
}

// A Chinese pilot's first start: the header names the flight mode in Chinese while the wizard
// runs, the heli wizard names its flight modes in Chinese, and after a change to German and a
// restart they read in German; the name the pilot typed stays as typed.
TEST_F(NewModelEndToEnd, NamesTheWizardGaveFollowTheLanguageOverARestart)
{
    installLanguages({"en", "de", "zh"});
    const std::string chineseDefault = "\xe9\xbb\x98\xe8\xae\xa4";            // 默认
    const std::string chineseAutorotation = "\xe8\x87\xaa\xe6\x97\x8b";       // 自旋
    const std::string typed = "\xe6\x82\xac\xe5\x81\x9c";                     // 悬停

    config.setModelFile("0001Test.jsn");
    restart("zh");
    bool wizardSeen = false;
    for (int i = 0; i < 100 && top() != page; ++i) {
        if (dynamic_cast<FormStartup*>(top())) {
            harness.press(KEY_5);
            harness.step();
            harness.release();
        } else if (dynamic_cast<FormModelType*>(top())) {
            if (!wizardSeen) {
                wizardSeen = true;
                EXPECT_EQ(names(config.model), std::vector<std::string>{chineseDefault})
                    << "the header before any model exists";
            }
            keys.makeModel(4, 1);
        }
        harness.step();
    }
    ASSERT_TRUE(wizardSeen);
    ASSERT_EQ(top(), page);
    ASSERT_EQ(names(config.model), (std::vector<std::string>{chineseDefault, chineseAutorotation}));
    harness.runOnFirmware([&typed] {
        Model::startEditing();
        ASSERT_EQ(config.model.copyFlightMode(1), 0);
        config.model.flightModes[2].label.assign(typed.c_str());
        config.model.finishEditing(true);
        ASSERT_EQ(saveAll(), 0);
    });

    restart("de");
    runToMainPage();
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
    EXPECT_EQ(names(config.model), (std::vector<std::string>{"Standard", "Autorot.", typed}));
    EXPECT_STREQ(config.model.getActualFlightMode(false)->label.c_str(), "Standard") << "what the header shows";

    harness.runOnFirmware([] {
        String english("en");
        config.setLanguage(english);
        resetGlyphFiles();
    });
}

// A French pilot's flight mode named "Standard" (the German and the Swedish default) and a
// throttle named "Gas" (the German one) stay as typed over a restart and a save, in French and
// after a change to Swedish; the name the program gave follows the language. A file that says
// no language (written before it did) keeps every name as it stands.
TEST_F(NewModelEndToEnd, ANameThePilotTypedStaysOverARestartWhateverLanguageItReadsAs)
{
    installLanguages({"en", "de", "fr", "se"});
    config.setModelFile("0001Test.jsn");
    restart("fr");
    for (int i = 0; i < 100 && top() != page; ++i) {
        if (dynamic_cast<FormStartup*>(top())) {
            harness.press(KEY_5);
            harness.step();
            harness.release();
        } else if (dynamic_cast<FormModelType*>(top())) {
            keys.makeModel(4, 0);
        }
        harness.step();
    }
    ASSERT_EQ(top(), page);
    const std::string frenchDefault = "D\xc3\xa9" "faut";
    ASSERT_EQ(names(config.model), std::vector<std::string>{frenchDefault});
    int throttle = -1;
    harness.runOnFirmware([&throttle] {
        Model::startEditing();
        ASSERT_EQ(config.model.copyFlightMode(0), 0);
        config.model.flightModes[1].label.assign("Standard");
        for (int i = 0; i < static_cast<int>(config.model.functions.count()); ++i) {
            if (config.model.functions[i].code == FUNC_THROTTLE)
                throttle = i;
        }
        ASSERT_GE(throttle, 0);
        config.model.functions[throttle].label.assign("Gas");
        config.model.finishEditing(true);
        ASSERT_EQ(saveAll(), 0);
    });
    const std::string path = std::string("Model/") + config.model.fileName;
    auto file = [this, &path] { return harness.dataDir().read(path); };
    auto throttleName = [&throttle] { return std::string(config.model.functions[throttle].label.c_str()); };

    restart("fr");
    runToMainPage();
    EXPECT_EQ(names(config.model), (std::vector<std::string>{frenchDefault, "Standard"}));
    EXPECT_EQ(throttleName(), "Gas");
    harness.runOnFirmware([] { ASSERT_EQ(config.model.save(true), 0); });
    EXPECT_NE(file().find("\"Standard\""), std::string::npos) << "the save writes the typed name";
    EXPECT_NE(file().find("\"Gas\""), std::string::npos);

    restart("se");
    runToMainPage();
    EXPECT_EQ(names(config.model), (std::vector<std::string>{"Standard", "Standard"}))
        << "the given name in Swedish, the typed one as typed";
    EXPECT_EQ(throttleName(), "Gas");

    harness.runOnFirmware([] { ASSERT_EQ(config.model.save(true), 0); });
    restart("fr", [&] {
        std::string text = file();
        const std::string key = "\"Names-Lang\"";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, key.size(), "\"Earlier-Key\"");
        // As a model set up in Swedish was written before its files named their language.
        const std::string given = "\"Label\":\"" + frenchDefault + "\"";
        const size_t mode = text.find(given);
        ASSERT_NE(mode, std::string::npos);
        text.replace(mode, given.size(), "\"Label\":\"Standard\"");
        harness.dataDir().write(path, text);
    });
    runToMainPage();
    EXPECT_EQ(names(config.model), (std::vector<std::string>{"Standard", "Standard"}))
        << "a file that says no language keeps its names";

    harness.runOnFirmware([] {
        String english("en");
        config.setLanguage(english);
        resetGlyphFiles();
    });
}

} // namespace
