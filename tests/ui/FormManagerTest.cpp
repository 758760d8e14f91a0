/*
 * Steps the form manager's loop on a simulated clock and checks keys, timers, repaints, help, the
 * power key and the stack of screens. start() puts a ProbeForm at the bottom and open() lays
 * further screens over it; each step() then moves the clock 20 ms and runs the loop once. The
 * probes record the keys, timer calls and paints they receive, and the tests compare these with
 * the manager's own counters. Config, the status line and the power flags are shared between
 * tests, so whatever a test changes there has to be put back.
 */
#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/PageSettle.h"
#include "tests/ui/ProbeForm.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormPower.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/TxHelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class FormManagerSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The status text belongs to Form as a whole, so one left by an earlier test would still
        // be there. The cast gives the null a pointer type and so settles which overload is
        // called.
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
        savedUserMenu = config.getUseUserMenu();
    }
    // The settings outlive the test: the next one's settings file is written from them.
    void TearDown() override
    {
        if (config.getUseUserMenu() != savedUserMenu)
            config.setUseUserMenu(savedUserMenu);
    }

    // Without help pages in the data folder a request ends in the status line, naming its file.
    // A help page that cannot be read is known when the renderer answers: the help screen then
    // closes and the status line says so.
    bool helpRequested(unsigned char page)
    {
        settlePage(harness);
        const std::string expected = std::string("Error opening file\n") + TxHelp::HTML_FILES[page];
        const bool shown = expected == Form::getStatusMessage();
        // Cleared after reading, so the next call reports only a request made after this one.
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
        return shown;
    }
    bool anyHelpRequested()
    {
        settlePage(harness);
        return std::strstr(Form::getStatusMessage(), "Error opening file") != nullptr;
    }

    bool savedUserMenu = false;
    FirmwareHarness harness;
};

TEST_F(FormManagerSteps, FirstStepCountsOneAndLongOrBackwardPausesCount200)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    // start() has already run the first step, which has no earlier time to measure from and counts
    // as 1 ms.
    FormManager* manager = harness.manager();
    // No key is held, so the idle time adds up every step's dt.
    EXPECT_EQ(manager->helpTimeout, 1);
    harness.step();
    EXPECT_EQ(manager->helpTimeout, 21);
    // The step sees 5020 ms but counts 200, so 21 becomes 221. A long pause therefore does not set
    // off everything that waits for time.
    harness.advance(5000);
    harness.step();
    EXPECT_EQ(manager->helpTimeout, 221);
    // The unsigned wrap turns the clock back by 1000 ms; a backward jump counts as 200 as well,
    // giving 421.
    harness.advance(0u - 1000u);
    harness.step();
    EXPECT_EQ(manager->helpTimeout, 421);
}

TEST(FormManagerWithoutScreens, StepWithoutElapsedTimeCountsOneMillisecond)
{
    FirmwareHarness harness;
    FormManager* manager = harness.manager();
    // The clock stands still for both ticks, yet each counts 1 ms. With 90 ms passed, the third
    // brings the sum to 92.
    manager->tick();
    manager->tick();
    EXPECT_EQ(manager->helpTimeout, 2);
    harness.advance(90);
    manager->tick();
    EXPECT_EQ(manager->helpTimeout, 92);
}

TEST_F(FormManagerSteps, ClosedScreenHandsItsResultToTheOpenerAndKeysWaitForRelease)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    bool childDeleted = false;
    auto* child = new ProbeForm(42, &childDeleted);
    child->closeKey = KEY_ESC;
    int64_t seenByOpener = -1;
    int addResult = -1;
    // addForm runs the child's own loop and returns only when the child has closed, while
    // runOnFirmware comes back with the child open. That is why seenByOpener is checked only after
    // ESC.
    harness.runOnFirmware([&] {
        FormManager* manager = FormManager::instance(nullptr);
        addResult = manager->addForm(child, true);
        seenByOpener = manager->lastReturnValue;
    });
    EXPECT_EQ(harness.manager()->getFormsCount(), 2);
    EXPECT_EQ(harness.manager()->lastReturnValue, 0);

    harness.press(KEY_ESC);
    harness.step();
    EXPECT_TRUE(childDeleted);
    EXPECT_EQ(addResult, 0);
    EXPECT_EQ(seenByOpener, 42);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_TRUE(bottom->keys.empty());

    // The key that closed the child is still down for another 1.2 s, and the opener must see
    // neither the press nor its repeats. It gets only the release, with count 0.
    harness.step(60);
    EXPECT_TRUE(bottom->keys.empty());
    harness.release();
    harness.step(3);
    ASSERT_EQ(bottom->keys.size(), 1u);
    EXPECT_EQ(bottom->keys[0].key, KEY_RELEASED);
    EXPECT_EQ(bottom->keys[0].count, 0);
}

// A question that closed by itself takes a press just after as its late answer, not the
// screen below; a second later keys reach that screen again.
TEST_F(FormManagerSteps, PressJustAfterAQuestionClosedByItselfIsIgnored)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    String question("Really?");
    // The question closes by itself after 2000 ms, which the 100 steps of 20 ms below allow for.
    harness.open(new FormYesNo(&question, nullptr, nullptr, 2000, false, 0));
    for (int i = 0; i < 100 && harness.manager()->getFormsCount() > 1; ++i)
        harness.step();
    ASSERT_EQ(harness.manager()->getActiveForm(), bottom);

    // Ten steps put the press 200 ms after the close. Holding it for 60 more carries it to 1400
    // ms, so the press is judged by when it began, not by how long it lasts.
    harness.step(10);
    harness.press(KEY_5);
    harness.step(60);
    harness.release();
    harness.step(2);
    EXPECT_EQ(bottom->count(KEY_5), 0) << "pressed 200 ms after the close, held past the second";

    harness.press(KEY_5);
    harness.step();
    harness.release();
    harness.step();
    EXPECT_EQ(bottom->count(KEY_5), 1);

    // Closed by its own answer: the next press after letting go is the screen's own.
    harness.open(new FormYesNo(&question, nullptr, nullptr, 2000, false, 0));
    harness.press(KEY_1);
    harness.step();
    ASSERT_EQ(harness.manager()->getActiveForm(), bottom);
    harness.release();
    harness.step();
    harness.press(KEY_5);
    harness.step();
    EXPECT_EQ(bottom->count(KEY_5), 2);
}

TEST_F(FormManagerSteps, ScreenOpenedWithoutWaitingReceivesTheHeldKeysRepeats)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    harness.press(KEY_ENTER);
    harness.step();
    ASSERT_EQ(bottom->count(KEY_ENTER), 1);
    auto* child = new ProbeForm();
    // Passing false skips the wait for release. The repeat count goes on from the old screen's
    // press, so the child's first event has count 2 and not 1.
    harness.open(child, false);
    harness.step(50);
    ASSERT_FALSE(child->keys.empty());
    EXPECT_EQ(child->keys.front().key, KEY_ENTER);
    EXPECT_EQ(child->keys.front().count, 2);
}

TEST_F(FormManagerSteps, RotaryEventsReachFrameAndScreenCountTimes)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    harness.press(KEY_DOWN);
    // 840 ms of holding covers the press and one repeat, but not yet a second repeat.
    harness.step(42);
    // Press (count 1) and the first repeat (count 2): the screen sees 1, then 1 and 2.
    ASSERT_EQ(bottom->keys.size(), 3u);
    EXPECT_EQ(bottom->keys[0].count, 1);
    EXPECT_EQ(bottom->keys[1].count, 1);
    EXPECT_EQ(bottom->keys[2].count, 2);
}

TEST_F(FormManagerSteps, HoldingMenuClosesEveryScreenAboveTheBottom)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    bool firstDeleted = false;
    bool secondDeleted = false;
    harness.open(new ProbeForm(1, &firstDeleted));
    harness.open(new ProbeForm(2, &secondDeleted));
    ASSERT_EQ(harness.manager()->getFormsCount(), 3);
    harness.press(KEY_MENU);
    // 900 ms is long enough for the hold to count. The manager raises closeAllRequested to unwind
    // the nested loops, and the flag has to be down again once only the bottom screen is left.
    harness.step(45);
    EXPECT_TRUE(firstDeleted);
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_FALSE(harness.manager()->closeAllRequested);
    EXPECT_TRUE(bottom->keys.empty());
    EXPECT_FALSE(harness.finished());
}

TEST_F(FormManagerSteps, HoldingMenuOnTheBottomScreenAloneClosesNothing)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    harness.press(KEY_MENU);
    harness.step(60);
    harness.release();
    harness.step(2);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_FALSE(harness.finished());
    // With nothing to close, the hold stays an ordinary key: the bottom screen sees the press and
    // at least one repeat.
    EXPECT_GE(bottom->count(KEY_MENU), 2);
}

TEST_F(FormManagerSteps, ShortMenuPressOpensTheHelpPageOnRelease)
{
    // The page that help number 7 leads to is written first, so the viewer can load it and stays
    // open instead of ending in the status line.
    harness.dataDir().write("Help/en/apps/index.htm", "<html><body><p>Applications</p></body></html>");
    auto* bottom = new ProbeForm();
    bottom->setHelp(7);
    harness.start(bottom);
    harness.press(KEY_MENU);
    // 200 ms of holding opens nothing: whether the press is short is known only on release.
    harness.step(10);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    harness.release();
    harness.step();
    ASSERT_EQ(harness.manager()->getFormsCount(), 2);
    auto* help = dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm());
    ASSERT_NE(help, nullptr);
    EXPECT_STREQ(help->viewer.getFileName(), "index.htm");
    EXPECT_STREQ(help->viewer.getBaseUrl(), "Help/en/apps/");
    harness.press(KEY_ESC);
    harness.step();
    harness.release();
    harness.step(2);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_FALSE(anyHelpRequested());
}

TEST_F(FormManagerSteps, NoHelpInChineseOrAfterAnotherKey)
{
    auto* bottom = new ProbeForm();
    bottom->setHelp(23);
    harness.start(bottom);

    // The language lives in the global config, so it is set back to "en" before the next part,
    // which must fail to open help for another reason.
    std::strcpy(config.language, "zh");
    harness.press(KEY_MENU);
    harness.step(5);
    harness.release();
    harness.step(2);
    EXPECT_FALSE(anyHelpRequested());
    std::strcpy(config.language, "en");

    harness.press(KEY_MENU);
    harness.step();
    // Key 1 follows without a release in between, and that disarms the help before the keys are
    // let go.
    harness.press(KEY_1);
    harness.step();
    harness.release();
    harness.step(2);
    EXPECT_FALSE(anyHelpRequested());

    // A rotary step in between keeps the help armed.
    harness.press(KEY_MENU);
    harness.step();
    harness.release();
    harness.press(KEY_UP);
    harness.step();
    harness.release();
    harness.step();
    // No page was written to the data folder, so the request shows itself as the error that names
    // the file of page 23.
    EXPECT_TRUE(helpRequested(23));
}

TEST_F(FormManagerSteps, NoHelpWhenAHandlerConsumesTheRelease)
{
    // Opening help is the manager's default action for the release. The handler still receives the
    // release once, but preventDefault stops what would follow.
    struct Consuming : ProbeForm
    {
        bool buttonClicked(ButtonCode key, int count) override
        {
            if (key == KEY_RELEASED)
                FormComponent::preventDefault();
            return ProbeForm::buttonClicked(key, count);
        }
    };
    auto* bottom = new Consuming();
    bottom->setHelp(31);
    harness.start(bottom);
    harness.press(KEY_MENU);
    harness.step();
    harness.release();
    harness.step();
    EXPECT_EQ(bottom->count(KEY_RELEASED), 1);
    EXPECT_FALSE(anyHelpRequested());
}

TEST_F(FormManagerSteps, TimerFiresOncePerPeriodAndStopsWhenThePeriodGoesToZero)
{
    auto* bottom = new ProbeForm();
    bottom->period = 100;
    bottom->stopTimerAfter = 3;
    harness.start(bottom);
    // dt 1, then 20 a step: 101 ms after five steps, then every five.
    harness.step(4);
    EXPECT_EQ(bottom->timerCalls, 0);
    harness.step();
    EXPECT_EQ(bottom->timerCalls, 1);
    harness.step(5);
    EXPECT_EQ(bottom->timerCalls, 2);
    harness.step(5);
    EXPECT_EQ(bottom->timerCalls, 3);
    // Another 1000 ms would bring ten more calls if the timer were still running.
    harness.step(50);
    EXPECT_EQ(bottom->timerCalls, 3);
}

TEST_F(FormManagerSteps, PeriodShorterThanTheStepFiresOncePerStep)
{
    auto* bottom = new ProbeForm();
    bottom->period = 5;
    harness.start(bottom);
    // Counted from here because the first step, with its 1 ms, is not one of the ten measured.
    const int before = bottom->timerCalls;
    // 200 ms hold 40 periods of 5 ms but give 10 calls: periods missed within a step are not made
    // up.
    harness.step(10);
    EXPECT_EQ(bottom->timerCalls - before, 10);
}

TEST_F(FormManagerSteps, ParentTimerResumesWithItsOwnPeriodAfterAChildCloses)
{
    auto* bottom = new ProbeForm();
    bottom->period = 1000;
    harness.start(bottom);
    auto* child = new ProbeForm();
    child->period = 0;
    child->closeKey = KEY_ESC;
    harness.open(child);
    // 40 s pass with the child on top, and the parent's timer stays silent the whole time.
    harness.step(2000);
    EXPECT_EQ(bottom->timerCalls, 0);
    harness.press(KEY_ESC);
    harness.step();
    const int afterClose = bottom->timerCalls;
    harness.release();
    // 51 steps are 1020 ms, just over the parent's period. The count starts after the closing
    // step, so a call made in that step is not mistaken for the resumed timer.
    harness.step(51);
    EXPECT_GE(bottom->timerCalls, afterClose + 1);
}

TEST_F(FormManagerSteps, RepaintOnlyWhenAskedOrAfter40Milliseconds)
{
    auto* bottom = new ProbeForm();
    // A false answer from the key handler asks for no repaint, which leaves the 40 ms timer as the
    // only cause of paints.
    bottom->keyAnswer = false;
    harness.start(bottom);
    FormManager* manager = harness.manager();
    // Bring the repaint timer to a known phase.
    while (manager->redrawTimer != 0)
        harness.step();
    int paints = bottom->paints;
    harness.step();
    EXPECT_EQ(bottom->paints, paints);
    // From 0 the first step brings the timer to 20 and paints nothing; the second reaches 40,
    // paints and resets it.
    EXPECT_EQ(manager->redrawTimer, 20);
    harness.step();
    EXPECT_EQ(bottom->paints, paints + 1);
    EXPECT_EQ(manager->redrawTimer, 0);

    // The timer stands at 0 here, so this step only reaches 20 and no repaint is due. A paint
    // could come only from the key.
    paints = bottom->paints;
    harness.press(KEY_1);
    harness.step();
    EXPECT_EQ(bottom->paints, paints);

    bottom->keyAnswer = true;
    harness.release();
    harness.step();
    EXPECT_EQ(bottom->paints, paints + 1);
    EXPECT_EQ(manager->redrawTimer, 0);
}

TEST_F(FormManagerSteps, TimerAskingForRepaintIsPaintedInTheSameStep)
{
    auto* bottom = new ProbeForm();
    bottom->timerAnswer = true;
    bottom->period = 60;
    harness.start(bottom);
    FormManager* manager = harness.manager();
    for (int i = 0; i < 20; ++i) {
        const int calls = bottom->timerCalls;
        const int paints = bottom->paints;
        const int16_t redrawBefore = manager->redrawTimer;
        harness.step();
        // Only a step that starts with the repaint timer at 0 proves anything: it would reach just
        // 20, so the paint must come from the timer's answer.
        if (bottom->timerCalls != calls && redrawBefore == 0) {
            EXPECT_EQ(bottom->paints, paints + 1);
            EXPECT_EQ(manager->redrawTimer, 0);
            return;
        }
    }
    // Without this the test would pass if no suitable step ever came.
    FAIL() << "the timer never fired on a step that would not repaint by itself";
}

TEST_F(FormManagerSteps, GlidingFrameKeepsTheRepaintsComing)
{
    auto* bottom = new ProbeForm();
    // Twenty spacers of height 10 overfill the frame's height of 100, so there is something to
    // scroll.
    auto* frame = new Frame(320, 100, 0, false, true);
    for (int i = 0; i < 20; ++i)
        frame->addComponent(new Spacer(-1, 10));
    bottom->setComponent(frame);
    harness.start(bottom);
    FormManager* manager = harness.manager();
    while (manager->redrawTimer != 0)
        harness.step();
    frame->scrollTarget = 30;
    const int paints = bottom->paints;
    // From phase 0, three steps would give one paint by the 40 ms rule. The glide asks for one in
    // each step, and at 22 it is still short of its target of 30.
    harness.step(3);
    EXPECT_EQ(bottom->paints, paints + 3);
    EXPECT_EQ(frame->scrollShown, 22);
}

TEST_F(FormManagerSteps, StepMovesTheModelFromInPositionToRunningWithoutHoldingTheBracket)
{
    auto* bottom = new ProbeForm();
    bottom->period = 20;
    harness.start(bottom);
    // State 3 is set by hand; the steps themselves have to take the model on to 4.
    config.model.state = 3;
    harness.press(KEY_2);
    harness.step(3);
    EXPECT_EQ(config.model.state, 4);
    // Zero between steps means that every startEditing has been matched, so the loop does not keep
    // the model locked.
    EXPECT_EQ(modelEditing, 0);
    EXPECT_GE(bottom->timerCalls, 2);
    EXPECT_EQ(bottom->count(KEY_2), 1);
}

TEST_F(FormManagerSteps, HeldTrimKeyStopsAtTheCentreUntilPressedAgain)
{
    Model fresh(24);
    Model::startEditing();
    config.model = fresh;
    config.model.finishEditing(false);
    config.model.state = 4;
    // The pointer leads into config.model itself, so the trim set here is the one the steps
    // change.
    FlightMode* mode = config.model.getActualFlightMode(false);
    ASSERT_NE(mode, nullptr);
    mode->trims[0].code = FUNC_TRIM;
    mode->trims[0].step = 1;
    mode->trims[0].steps = -3;
    harness.start(new ProbeForm());
    std::vector<int> seen;
    // Notes a value only when it differs from the last, so the list shows the path of the trim and
    // not its 150 samples. The start value -3 is missing because the first step already moves it
    // to -2.
    auto record = [&] {
        const int v = config.model.getTrim(0, false, nullptr);
        if (seen.empty() || seen.back() != v)
            seen.push_back(v);
    };
    harness.press(KEY_TRIM1_UP);
    for (int i = 0; i < 150; ++i) {
        harness.step();
        record();
    }
    EXPECT_EQ(seen, (std::vector<int>{-2, -1, 0}));
    harness.release();
    harness.step();
    // Only a new press leaves the centre: held for 3 s, the key stopped at 0, and now one step
    // gives 1.
    harness.press(KEY_TRIM1_UP);
    harness.step();
    EXPECT_EQ(config.model.getTrim(0, false, nullptr), 1);
}

TEST_F(FormManagerSteps, PowerKeyAndYesSaveAndTurnOffSoEveryLoopEnds)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    bool childDeleted = false;
    harness.open(new ProbeForm(0, &childDeleted));
    // This reaches the shared config, and TearDown puts the old value back.
    config.setUseUserMenu(true);
    config.model.state = 1;
    harness.press(KEY_POWER);
    harness.step(3);
    harness.release();
    harness.step(2);
    // The power key closes the screens above the bottom before its own form appears.
    EXPECT_TRUE(childDeleted);
    ASSERT_NE(dynamic_cast<FormPower*>(harness.manager()->getActiveForm()), nullptr);
    harness.press(KEY_5);
    harness.step();
    harness.release();
    // step() returns false once the loops have ended; the limit of 20 keeps a hang from blocking
    // the test.
    for (int i = 0; i < 20 && harness.step(); ++i) {
    }
    EXPECT_TRUE(Config::isTurningOff());
    EXPECT_TRUE(harness.finished());
    EXPECT_TRUE(harness.dataDir().exists("Config.jsn"));
    // Saving needs a file name for the model, and the same name is then looked up in the Model
    // folder.
    EXPECT_STRNE(config.getModelFile(), "");
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + config.getModelFile()));
    EXPECT_FALSE(powerFormDisabled);
    EXPECT_FALSE(powerFormBtnPressed);
}

TEST_F(FormManagerSteps, PowerKeyIsHeldBackWhileADialogRuns)
{
    auto* bottom = new ProbeForm();
    harness.start(bottom);
    // While this flag is up, the power key is passed to the screen like any other key. It is a
    // global, so the test lowers it again at the end.
    powerFormDisabled = true;
    harness.press(KEY_POWER);
    harness.step(3);
    EXPECT_FALSE(Config::isTurningOff());
    EXPECT_FALSE(powerFormBtnPressed);
    EXPECT_EQ(bottom->count(KEY_POWER), 1);
    powerFormDisabled = false;
}

TEST_F(FormManagerSteps, ScreenThatAsksToCloseWhileBuiltClosesAfterItsFirstStep)
{
    harness.start(new ProbeForm());
    bool deleted = false;
    auto* child = new ProbeForm(9, &deleted);
    // Not a count of paints: it turns 0 only once addForm has returned, which proves that the loop
    // ended without a key.
    int paintsBeforeClose = -1;
    harness.runOnFirmware([&] {
        // The request to close is already pending when the child is added. The child still gets
        // its loop and hands back its value, 9.
        Form::removeForm();
        FormManager::instance(nullptr)->addForm(child, true);
        paintsBeforeClose = 0;
    });
    EXPECT_TRUE(deleted);
    EXPECT_EQ(paintsBeforeClose, 0);
    EXPECT_EQ(harness.manager()->lastReturnValue, 9);
}

TEST_F(FormManagerSteps, FrameShowsTheScreenAndCanBeSavedAsPng)
{
    String title("Probe");
    String ok("Ok");
    auto* bottom = new ProbeForm();
    bottom->setTitle(&title);
    bottom->setButtonText(4, &ok);
    harness.start(bottom);
    const QImage image = harness.frame();
    ASSERT_EQ(image.width(), 320);
    ASSERT_EQ(image.height(), 240);
    const QRgb key = image.pixel(258, 200);
    // The colour keeps red in its lowest byte while QRgb keeps blue there, so the channels are
    // compared one at a time.
    const unsigned role = GetColor(CR_HIGHLIGHT);
    EXPECT_EQ(qRed(key), static_cast<int>(role & 0xFF));
    EXPECT_EQ(qGreen(key), static_cast<int>((role >> 8) & 0xFF));
    EXPECT_EQ(qBlue(key), static_cast<int>((role >> 16) & 0xFF));
    // Counts the pixels in the title strip that differ from the background at (2, 100), which
    // shows that text was drawn without fixing its shape.
    int inked = 0;
    // Without a header the screen area starts at the top: the title, then the keys at 185.
    for (int y = 0; y < 32; ++y)
        for (int x = 100; x < 220; ++x)
            inked += image.pixel(x, y) != image.pixel(2, 100);
    EXPECT_GT(inked, 20);
    const std::string path = harness.dataDir().path() + "/frame.png";
    ASSERT_TRUE(harness.savePng(path));
    QImage saved(QString::fromStdString(path));
    EXPECT_EQ(saved.size(), image.size());
    // PNG is lossless, so the pixel read back has to be exactly equal.
    EXPECT_EQ(saved.pixel(258, 200), key);
}

TEST_F(FormManagerSteps, HeaderHasItsOwnTimerAndTheScreenStartsBelowIt)
{
    // The header is a local object while the manager belongs to the fixture and outlives it, so it
    // has to be detached before the test ends.
    ProbeForm header;
    header.height = 30;
    header.period = 200;
    harness.manager()->setHeader(&header);
    EXPECT_EQ(harness.manager()->headerPeriod, 200);
    String ok("Ok");
    auto* bottom = new ProbeForm();
    bottom->setButtonText(4, &ok);
    bottom->period = 1000;
    harness.start(bottom);
    // 1 + 50 * 20 = 1001 ms: five periods of 200 for the header and one of 1000 for the screen,
    // each on its own timer.
    harness.step(50);
    EXPECT_EQ(header.timerCalls, 5);
    EXPECT_EQ(bottom->timerCalls, 1);
    EXPECT_GT(header.paints, 20);
    const QImage image = harness.frame();
    const QRgb background = image.pixel(2, 100);
    // The header's 30 rows push the screen down, so the key once found at y = 200 is now at 230
    // and its old place shows background.
    EXPECT_EQ(image.pixel(258, 200), background);
    EXPECT_NE(image.pixel(258, 230), background);
    harness.manager()->setHeader(nullptr);
    EXPECT_EQ(harness.manager()->headerPeriod, 0);
}

TEST_F(FormManagerSteps, AddFormRejectsANullScreen)
{
    harness.start(new ProbeForm());
    int result = -1;
    harness.runOnFirmware([&] { result = FormManager::instance(nullptr)->addForm(nullptr, true); });
    // The null is refused with code 7 before anything is stacked, so addForm returns at once
    // instead of running a loop.
    EXPECT_EQ(result, 7);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
}

TEST_F(FormManagerSteps, StatusLineExpiresWithTheWholeSecondsOfTheTimestamp)
{
    harness.start(new ProbeForm());
    // Set half a second into a second: one second lasts until the counter next moves on.
    harness.advance(1000 - harness.clock().milliseconds() % 1000 + 500);
    Form::setStatusMessage("Hello", 1);
    harness.step();
    EXPECT_STREQ(Form::getStatusMessage(), "Hello");
    harness.advance(420);
    // 500 + 20 + 420 + 40 leaves the clock at 980 in the same second, so the text stays. Three
    // more steps cross into the next second and it goes, after about half a second in all.
    harness.step(2);
    EXPECT_STREQ(Form::getStatusMessage(), "Hello");
    EXPECT_EQ(harness.clock().milliseconds() % 1000, 980u);
    harness.step(3);
    EXPECT_STREQ(Form::getStatusMessage(), "");
}

TEST_F(FormManagerSteps, ReleaseButtonHintWhileTheKeyMaskIsNarrowed)
{
    harness.start(new ProbeForm());
    // Six seconds include a second divisible by 4, so the empty line shows that the full mask
    // gives no hint.
    harness.step(300);
    EXPECT_STREQ(Form::getStatusMessage(), "");
    // Taking out the bit of KEY_3 stands for a key that is being ignored until it is let go.
    harness.manager()->keyMask = 0xFFFFFF & ~static_cast<uint32_t>(KEY_3);
    // The hint comes in the seconds whose time stamp is a multiple of 4.
    for (int i = 0; i < 300 && Form::getStatusMessage()[0] == '\0'; ++i)
        harness.step();
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(468)->c_str());
    EXPECT_EQ(Config::getTimestamp() % 4, 0u);
    harness.manager()->keyMask = 0xFFFFFF;
}

} // namespace
