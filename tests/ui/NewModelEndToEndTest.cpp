#include "model/Model.h"
#include "model/Timer.h"
#include "screens/setup/FormModelType.h"
#include "screens/tuning/FormWizard.h"
#include "settings/Config.h"
#include "settings/Control.h"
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

} // namespace
