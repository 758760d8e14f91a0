/*
 * Tests the emulator's main window by sending it Qt events and emitting its widgets' signals, then
 * checking what the firmware side would see. Keys, window buttons and close() end up as bits in
 * the global buttonStates; sliders and switches are read back through getValue(); log text,
 * warnings and file requests go the other way, into the window. tickEvent() is called by hand
 * where the window's periodic work matters. Some tests add a FirmwareHarness and step the
 * firmware's forms against the same key state. Since that state and the environment are
 * process-wide, the fixture resets them around its tests.
 */
#include "app/DataFolder.h"
#include "app/DisplayView.h"
#include "app/FileChooser.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/SxControl.h"
#include "base/ButtonReads.h"
#include "graphics/Display.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/TempDataDir.h"
#include "ui/FileOpenRequest.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormMainMenu.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormPower.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A window without firmware in its own data folder under a temporary configuration home.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window derives its data folder from this variable while it is constructed, so the
        // variable is set before and put back after the window is gone.
        savedHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray(temp.path().c_str()));
        buttonStates.store(0);
        // The status line shows the keyboard box's word, which a main page run before leaves set.
        KBButtons.store(0);
        w = new MainWindow(nullptr, false);
        // Objects handed to deleteLater() wait for an event loop; destroying them now keeps
        // findChild() from returning a widget that is already on its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void TearDown() override
    {
        delete w;
        buttonStates.store(0);
        qputenv("XDG_CONFIG_HOME", savedHome);
    }

    // sendEvent() runs the handler before it returns, so callers can check at once. These events
    // carry no time stamp, and a release sent this way takes effect immediately; the auto-repeat
    // tests set a stamp, and there a release is held back until it is clear whether a press with
    // the same stamp follows.
    void key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent event(type, code, modifiers, QString(), repeat);
        QCoreApplication::sendEvent(w, &event);
    }
    void press(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { key(QEvent::KeyPress, code, modifiers); }
    void release(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(QEvent::KeyRelease, code, modifiers);
    }
    template <typename T> T* find(const char* name) const { return w->findChild<T*>(name); }

    TempDataDir temp;
    QByteArray savedHome;
    MainWindow* w = nullptr;
};

TEST_F(MainWindowTest, StartsWithTheFormsTextsAndPositions)
{
    EXPECT_TRUE(w->isReady());
    // Constructing the window also makes its data folder the working directory; canonicalPath()
    // resolves links, so a linked temporary folder still compares equal.
    EXPECT_EQ(QDir::currentPath(), QDir(QString::fromStdString(temp.path()) + "/VELA-Atelon/Emulator").canonicalPath());
    EXPECT_EQ(w->objectName(), "MainWindow");
    EXPECT_EQ(w->windowTitle(), "Vela RV/RW-24 Emulator");
    for (const char* name : {"chan1Slider", "chan2Slider", "chan3Slider", "chan4Slider", "chan5Slider", "chan6Slider",
                             "chan7Slider", "skSlider", "slSlider"})
        EXPECT_EQ(find<QSlider>(name)->value(), 0) << name;
    EXPECT_EQ(find<QSlider>("chan8Slider")->value(), 500);
    for (const char* name : {"Chan1LBL", "Chan2LBL", "Chan3LBL", "Chan4LBL"})
        EXPECT_EQ(find<QLabel>(name)->text(), "0") << name;

    struct Range {
        const char* name;
        int minimum, maximum, pageStep;
        Qt::Orientation orientation;
    };
    const Range ranges[] = {
        {"skSlider", -3400, 3400, 240, Qt::Horizontal},  {"slSlider", -3600, 3600, 360, Qt::Horizontal},
        {"chan1Slider", -4096, 4096, 500, Qt::Horizontal}, {"chan2Slider", -4096, 4096, 500, Qt::Vertical},
        {"chan3Slider", -4000, 4000, 500, Qt::Horizontal}, {"chan4Slider", -4000, 4000, 500, Qt::Vertical},
        {"chan5Slider", -2000, 2015, 500, Qt::Vertical},   {"chan6Slider", -1000, 1000, 100, Qt::Vertical},
        {"chan7Slider", -4000, 4000, 500, Qt::Vertical},   {"chan8Slider", 200, 800, 500, Qt::Vertical},
    };
    for (const Range& r : ranges) {
        QSlider* slider = find<QSlider>(r.name);
        ASSERT_NE(slider, nullptr) << r.name;
        EXPECT_EQ(slider->minimum(), r.minimum) << r.name;
        EXPECT_EQ(slider->maximum(), r.maximum) << r.name;
        EXPECT_EQ(slider->pageStep(), r.pageStep) << r.name;
        EXPECT_EQ(slider->orientation(), r.orientation) << r.name;
    }

    struct Text {
        const char* name;
        const char* text;
    };
    // The arrows appear twice, as buttons 11 to 14 and 15 to 18, so the object name and not the
    // text tells them apart in the later bit table.
    const Text buttons[] = {
        {"pushButton", "1"},       {"pushButton_2", "2"},       {"pushButton_3", "3"},      {"pushButton_4", "4"},
        {"pushButton_5", "5"},     {"pushButton_6", "Power"},   {"pushButton_7", "<< left"}, {"pushButton_8", "Right>>"},
        {"pushButton_9", "Enter"}, {"pushButton_10", "Esc"},    {"pushButton_11", "↑"},    {"pushButton_12", "←"},
        {"pushButton_13", "→"},  {"pushButton_14", "↓"},    {"pushButton_15", "↑"},    {"pushButton_16", "←"},
        {"pushButton_17", "→"},  {"pushButton_18", "↓"},    {"pushButton_19", "Menu"},   {"pushButton_20", "Clear"},
        {"btnReload", "Reload Lua"},
    };
    for (const Text& b : buttons)
        EXPECT_EQ(find<QPushButton>(b.name)->text(), QString::fromUtf8(b.text)) << b.name;
    for (const char* name : {"toolButton", "Chan2Reset", "Chan3Reset", "Chan4Reset"})
        EXPECT_EQ(find<QToolButton>(name)->text(), "Reset") << name;
    EXPECT_EQ(find<QLabel>("label_9")->text(), "Lua console");
    EXPECT_EQ(find<QPushButton>("btnReload")->toolTip(), "Reload Lua Apps (Ctrl+R)");

    const DisplayView* view = find<DisplayView>("display");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->display(), w->display());
    EXPECT_EQ(view->size(), QSize(320, 240));
    EXPECT_EQ(w->maximumSize(), w->minimumSizeHint());
    for (int i = 0; i < MainWindow::cSWITCHES; ++i)
        EXPECT_EQ(w->switchControl(i)->findChild<QLabel*>()->text(), QString("S") + QChar('a' + i));
    EXPECT_FALSE(w->statusBar()->isSizeGripEnabled());
}

TEST_F(MainWindowTest, OnlyTheLuaConsoleTakesFocus)
{
    QTextBrowser* console = find<QTextBrowser>("dbgText");
    EXPECT_EQ(console->focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(console->acceptRichText());
    // A focused button or slider would use up Space or the arrow keys itself before the window
    // could turn them into transmitter keys. Menus are left out, as they need the keyboard while
    // open.
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        if (widget == console || console->isAncestorOf(widget) || widget->inherits("QMenu"))
            continue;
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->metaObject()->className() << " "
                                                      << widget->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, MenusOfferTheirActionsWithShortcuts)
{
    auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list << action->text();
        return list;
    };
    Ui_MainWindow* form = w->form();
    EXPECT_EQ(texts(form->menuFile), QStringList({"Save screenshot...", "Close immediately", "Open data folder"}));
    EXPECT_EQ(texts(form->menuTools), QStringList({"Localization", "Voice Tester"}));
    EXPECT_EQ(texts(form->menuAbout), QStringList({"About"}));
    EXPECT_EQ(form->menuAbout->title(), "Help");
    EXPECT_EQ(form->actionSave_screenshot->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(form->actionClose->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(form->btnReload->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(form->pushButton_20->shortcut(), QKeySequence("Ctrl+Alt+R"));
}

TEST_F(MainWindowTest, KeyboardKeysSetAndClearTheirBits)
{
    struct Key {
        int code;
        uint32_t bit;
    };
    // Several keys share a bit: Escape and Left give 0x20, and Return, Enter and Right give 0x40.
    const Key keys[] = {
        {Qt::Key_1, 0x1},       {Qt::Key_2, 0x2},     {Qt::Key_3, 0x4},     {Qt::Key_4, 0x8},
        {Qt::Key_5, 0x10},      {Qt::Key_Escape, 0x20}, {Qt::Key_Left, 0x20}, {Qt::Key_Return, 0x40},
        {Qt::Key_Enter, 0x40},  {Qt::Key_Right, 0x40},  {Qt::Key_Space, 0x80}, {Qt::Key_Up, 0x100},
        {Qt::Key_Down, 0x200},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.code);
        press(k.code);
        EXPECT_EQ(buttonStates.load(), k.bit);
        key(QEvent::KeyRelease, k.code, Qt::NoModifier, true);
        EXPECT_EQ(buttonStates.load(), k.bit) << "an auto-repeated release is ignored";
        release(k.code);
        EXPECT_EQ(buttonStates.load(), 0u);
    }
    key(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, true);
    EXPECT_EQ(buttonStates.load(), 0u) << "an auto-repeated press is ignored";
    for (int other : {Qt::Key_6, Qt::Key_K, Qt::Key_Tab, Qt::Key_F1}) {
        press(other);
        EXPECT_EQ(buttonStates.load(), 0u) << other;
    }
    press(Qt::Key_1);
    press(Qt::Key_Up);
    EXPECT_EQ(buttonStates.load(), 0x101u);
    // Twenty binary digits with bit 0 on the right: 0x1 and 0x100 show as the ones at positions 0
    // and 8. The message after the release adds the KBButtons word in eight digits.
    EXPECT_EQ(w->statusBar()->currentMessage(), "Buttons: 00000000000100000001");
    release(Qt::Key_1);
    EXPECT_EQ(w->statusBar()->currentMessage(), "Buttons: 00000000000100000000, KB Buttons: 00000000");
}

TEST_F(MainWindowTest, WindowButtonsSetAndClearTheirBits)
{
    struct Button {
        const char* name;
        uint32_t bit;
    };
    // Right>> and << left share 0x100 and 0x200 with the keyboard's Up and Down. Power and the
    // eight arrow buttons use bits from 0x400 upwards, which no key in the keyboard table reaches.
    const Button buttons[] = {
        {"pushButton", 0x1},        {"pushButton_2", 0x2},      {"pushButton_3", 0x4},      {"pushButton_4", 0x8},
        {"pushButton_5", 0x10},     {"pushButton_10", 0x20},    {"pushButton_9", 0x40},     {"pushButton_19", 0x80},
        {"pushButton_8", 0x100},    {"pushButton_7", 0x200},    {"pushButton_6", 0x400},    {"pushButton_13", 0x800},
        {"pushButton_12", 0x1000},  {"pushButton_11", 0x2000},  {"pushButton_14", 0x4000},  {"pushButton_17", 0x8000},
        {"pushButton_16", 0x10000}, {"pushButton_15", 0x20000}, {"pushButton_18", 0x40000},
    };
    for (const Button& b : buttons) {
        QPushButton* button = find<QPushButton>(b.name);
        emit button->pressed();
        EXPECT_EQ(buttonStates.load(), b.bit) << b.name;
        emit button->released();
        EXPECT_EQ(buttonStates.load(), 0u) << b.name;
    }
}

TEST_F(MainWindowTest, LettersMoveTheSwitchWidgets)
{
    // Switch n is read back from slot 8 + n: 0 is slot 8 and 9 is slot 17.
    SxControl* sa = w->switchControl(0);
    SxControl* sj = w->switchControl(9);
    sa->setType(SxControl::cTYPE_BUTTON);
    sj->setType(SxControl::cTYPE_SWITCH3);

    press(Qt::Key_A);
    EXPECT_EQ(w->getValue(8), 4000);
    release(Qt::Key_A);
    EXPECT_EQ(w->getValue(8), -4000);

    // Shift moves the switch one position down, a plain press one up. Sj starts in the middle at
    // 0, goes to -4000, stays there at the second step and comes back to 0.
    press(Qt::Key_J, Qt::ShiftModifier);
    EXPECT_EQ(w->getValue(17), -4000);
    press(Qt::Key_J, Qt::ShiftModifier);
    EXPECT_EQ(w->getValue(17), -4000) << "already at the lower end";
    press(Qt::Key_J);
    EXPECT_EQ(w->getValue(17), 0);
    EXPECT_EQ(buttonStates.load(), 0u);

    SxControl* sb = w->switchControl(1);
    sb->setType(SxControl::cTYPE_NONE + 2);
    press(Qt::Key_B);
    EXPECT_EQ(w->getValue(9), -4000) << "a proportional slot does not move";
}

// The desktop's auto-repeat sends release and press pairs with one time stamp; the toolkit marks
// them as repeats only when it sees both at once. Unmarked pairs must not let go of the key either.
TEST_F(MainWindowTest, AutoRepeatPairsNeitherClearNorSetKeys)
{
    // The time stamp is set by hand because the window tells a repeat from a real release by
    // comparing the stamps of a release and the press after it.
    auto timed = [this](QEvent::Type type, int code, unsigned long time) {
        QKeyEvent event(type, code, Qt::NoModifier, QString(), false);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(w, &event);
    };
    auto wait = [](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    SxControl* sa = w->switchControl(0);
    sa->setType(SxControl::cTYPE_BUTTON);

    timed(QEvent::KeyPress, Qt::Key_Space, 1000);
    timed(QEvent::KeyPress, Qt::Key_A, 1000);
    // Seven rounds, stamps 1500 to 1698. The state is checked between release and press too, since
    // a bit that drops even there could be read by the firmware as a new press.
    for (unsigned long t = 1500; t < 1700; t += 33) {
        for (int code : {Qt::Key_Space, Qt::Key_A}) {
            timed(QEvent::KeyRelease, code, t);
            EXPECT_EQ(buttonStates.load(), 0x80u) << t;
            timed(QEvent::KeyPress, code, t);
            EXPECT_EQ(buttonStates.load(), 0x80u) << t;
        }
        EXPECT_EQ(w->getValue(8), 4000) << "the button switch stays pressed";
        // Lets the window's timers run between rounds, as they would on the desktop, with the bit
        // expected to survive them.
        wait(20);
        EXPECT_EQ(buttonStates.load(), 0x80u) << t;
    }

    // A real release is taken once no repeat follows it, and another key's press takes it at once.
    timed(QEvent::KeyRelease, Qt::Key_Space, 2000);
    QElapsedTimer guard;
    guard.start();
    while (buttonStates.load() != 0u && guard.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(buttonStates.load(), 0u);
    timed(QEvent::KeyRelease, Qt::Key_A, 2001);
    // No events are processed between the release of A and this press, so the switch going back to
    // -4000 is the work of the press itself.
    timed(QEvent::KeyPress, Qt::Key_Up, 2100);
    EXPECT_EQ(w->getValue(8), -4000);
    EXPECT_EQ(buttonStates.load(), 0x100u);
    timed(QEvent::KeyRelease, Qt::Key_Up, 2200);
    timed(QEvent::KeyPress, Qt::Key_Up, 2250);
    EXPECT_EQ(buttonStates.load(), 0x100u) << "a new press after a release is a press";
}

// The window's keys read by the firmware's main page: "No" held on the pairing question while the
// desktop repeats the key must not reach the page below as a second press.
TEST_F(MainWindowTest, HeldNoOnThePairingQuestionDoesNotReachTheMainPage)
{
    FirmwareHarness harness;
    harness.start(new FormMainPage());
    auto* page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());
    unsigned long time = 1000;
    // Captures time by reference: a release and a press sent without changing it in between share
    // a stamp and so form a repeat pair.
    auto stroke = [&](QEvent::Type type, int code) {
        QKeyEvent event(type, code, Qt::NoModifier, QString(), false);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(w, &event);
    };
    // The window takes a keyboard release once no repeat has followed it for a moment: the steps
    // run once it has.
    auto settle = [&](int code, int steps) {
        // Two clocks are involved: the window's release delay runs in real time through the Qt
        // event loop, while the firmware moves on by harness steps. Stepping before the bit has
        // cleared would show the firmware a key still held.
        QElapsedTimer guard;
        guard.start();
        while ((buttonStates.load() & MainWindow::keyButton(code)) && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(buttonStates.load() & MainWindow::keyButton(code), 0u);
        harness.step(steps);
    };
    auto tap = [&](int code) {
        stroke(QEvent::KeyPress, code);
        harness.step(2);
        // The stamps of a press and its release lie 100 apart and the next tap follows 500 later,
        // so none of them match and no tap is taken for a repeat.
        time += 100;
        stroke(QEvent::KeyRelease, code);
        settle(code, 2);
        time += 500;
    };

    tap(Qt::Key_Space);
    ASSERT_NE(dynamic_cast<FormMainMenu*>(harness.manager()->getActiveForm()), nullptr);
    // The settings belong to the firmware, so they are changed on its side. A copied model with
    // receiver ID 0 is what makes leaving the menu raise the pairing question.
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.newModelFlags |= Model::NEW_MODEL_COPIED;
        config.model.receiverId1 = 0;
        config.model.finishEditing(false);
    });
    tap(Qt::Key_Escape);
    ASSERT_NE(dynamic_cast<FormYesNo*>(harness.manager()->getActiveForm()), nullptr);

    // Key 1 answers No. The question closes while the key is still down, and from here on the main
    // page is the form that reads it.
    stroke(QEvent::KeyPress, Qt::Key_1);
    harness.step(2);
    EXPECT_EQ(harness.manager()->getActiveForm(), page);
    for (int i = 0; i < 6; ++i) {
        time += 33;
        stroke(QEvent::KeyRelease, Qt::Key_1);
        // Stepping between the release and the press puts a firmware read at the one moment where
        // a dropped bit would turn the held key into a second press.
        harness.step();
        stroke(QEvent::KeyPress, Qt::Key_1);
        harness.step();
        EXPECT_FALSE(page->settingsOpen()) << i;
    }
    time += 50;
    stroke(QEvent::KeyRelease, Qt::Key_1);
    settle(Qt::Key_1, 3);
    EXPECT_EQ(harness.manager()->getActiveForm(), page);
    EXPECT_FALSE(page->settingsOpen()) << "the quick settings stay closed";
    KBButtons.store(0);
}

TEST_F(MainWindowTest, EscapeAfterTheMenuBarReachesTheTransmitter)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    QCoreApplication::processEvents();
    QWindow* window = w->windowHandle();
    ASSERT_NE(window, nullptr);
    // Keys go to the QWindow and not to the widget, because that is where Qt diverts them to an
    // open popup; sent to w directly, they would bypass the menu.
    auto keyToWindow = [window](QEvent::Type type, int code) {
        QKeyEvent event(type, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    };

    QMenuBar* bar = w->menuBar();
    const QPoint title = bar->actionGeometry(w->form()->menuFile->menuAction()).center();
    QMouseEvent down(QEvent::MouseButtonPress, title, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, title, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &up);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activePopupWidget(), w->form()->menuFile);

    keyToWindow(QEvent::KeyPress, Qt::Key_Escape);
    keyToWindow(QEvent::KeyRelease, Qt::Key_Escape);
    // A few rounds let the popup finish closing before the next Escape, which would otherwise
    // still belong to it.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(buttonStates.load(), 0u) << "that Escape closed the menu";

    keyToWindow(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(buttonStates.load(), 0x20u) << "the next one is the transmitter's";
    keyToWindow(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(buttonStates.load(), 0u);
}

TEST_F(MainWindowTest, WatchdogLetsGoOfAllKeysOneSecondAfterTheLastPress)
{
    FakeClock clock;
    press(Qt::Key_Enter);
    emit find<QPushButton>("pushButton_6")->pressed();
    // Enter and the Power button give 0x40 | 0x400 = 0x440. The repeat at 900 ms restarts the
    // count: 1000 ms after it the keys are still held, and at 1001 ms they are let go, the window
    // button included.
    clock.advance(900);
    key(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier, true);
    clock.advance(1000);
    w->tickEvent();
    EXPECT_EQ(buttonStates.load(), 0x440u) << "an auto-repeat keeps the watchdog alive";
    clock.advance(1);
    w->tickEvent();
    EXPECT_EQ(buttonStates.load(), 0u);

    emit find<QPushButton>("pushButton")->pressed();
    // Five seconds is well past the limit, but the limit runs from a key press, and the last one
    // was dealt with when the keys were let go.
    clock.advance(5000);
    w->tickEvent();
    EXPECT_EQ(buttonStates.load(), 1u) << "without a key press the watchdog does not run";
}

// The firmware reads the keys once a step, and a step may take a second or more: every press the
// window makes reaches a read and is let go only after one, the watchdog included.
TEST_F(MainWindowTest, PressesWaitForAReadHoweverLongTheStepTakes)
{
    FakeClock clock;
    w->holdKeysForReads();
    // A long step: the window's timers and ticks run while the clock moves on, then the read.
    auto step = [&](uint32_t ms = 1500) {
        // A step of 1500 ms is fifteen rounds of 100 ms on the fake clock, each with about 5 ms of
        // real time for Qt's timers. The read comes at the end, so a press made before the step
        // must outlast the one-second watchdog to be seen.
        for (uint32_t t = 0; t < ms; t += 100) {
            clock.advance(100);
            QElapsedTimer real;
            real.start();
            while (real.elapsed() < 5)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            w->tickEvent();
        }
        return readButtonStates();
    };
    // Collects what n reads in a row return, so a press is checked for its place in the order and
    // for lasting exactly one read.
    auto steps = [&](int n) {
        std::vector<uint32_t> seen;
        for (int i = 0; i < n; ++i)
            seen.push_back(step());
        return seen;
    };
    using Reads = std::vector<uint32_t>;
    const uint32_t power = KEY_POWER;
    const uint32_t enter = KEY_ENTER;

    // The close is refused and becomes a power press. One read finds it and the next finds
    // nothing.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(steps(2), (Reads{power, 0})) << "the close's power press";

    press(Qt::Key_Enter);
    release(Qt::Key_Enter);
    EXPECT_EQ(step(3000), enter) << "a keyboard tap outlives the watchdog until read";
    // Tapped again right after that read: the next step sees the release, the one after the press.
    emit find<QPushButton>("pushButton_9")->pressed();
    emit find<QPushButton>("pushButton_9")->released();
    // The 0 in front separates the two presses; without it the reads would show one long Enter.
    EXPECT_EQ(steps(3), (Reads{0, enter, 0}));

    // A key held past the watchdog: let go then, as it has been read.
    press(Qt::Key_Up);
    // The first read comes 1500 ms after the press, when the watchdog is already due, and still
    // sees the key.
    EXPECT_EQ(steps(2), (Reads{static_cast<uint32_t>(KEY_UP), 0}));

    // The close and a tap of 5 made within one step: read in that order, each let go in between.
    EXPECT_FALSE(w->close());
    press(Qt::Key_5);
    release(Qt::Key_5);
    // Four reads for two presses: the 5 waits until the release of Power has been read.
    EXPECT_EQ(steps(4), (Reads{power, 0, static_cast<uint32_t>(KEY_5), 0}));
}

// The running firmware with steps of 1.5 s: the window's close reaches it as a power press, and a
// tap of 5 made while a step runs answers "Really shutdown?".
TEST_F(MainWindowTest, ClosingDuringLongStepsTurnsTheTransmitterOff)
{
    FirmwareHarness harness;
    harness.start(new FormMainPage());
    w->holdKeysForReads();
    auto longStep = [&] {
        // Same pattern as a long step above, now on the harness clock and ending in a firmware
        // step, whose result says whether the firmware still runs.
        for (int t = 0; t < 1500; t += 100) {
            harness.advance(100);
            QElapsedTimer real;
            real.start();
            while (real.elapsed() < 5)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            w->tickEvent();
        }
        return harness.step();
    };
    auto powerScreen = [&] { return dynamic_cast<FormPower*>(harness.manager()->getActiveForm()) != nullptr; };

    EXPECT_FALSE(w->close());
    for (int i = 0; i < 5 && !powerScreen(); ++i)
        longStep();
    ASSERT_TRUE(powerScreen()) << "the close's power press reached the firmware";
    press(Qt::Key_5);
    // The tap is over before the next step begins, so it relies on the window holding it for a
    // read.
    release(Qt::Key_5);
    bool running = true;
    for (int i = 0; i < 10 && running; ++i)
        running = longStep();
    EXPECT_FALSE(running);
    EXPECT_TRUE(Config::isTurningOff());
    // ConfigFlags outlives the test; bit 0 is cleared so that the shutdown does not carry over
    // into later tests, and the other bits are left as they are.
    ConfigFlags.fetch_and(static_cast<uint16_t>(~0x0001u));
}

// The window's close, then a tap of 5 1.5 s later, both while one long step holds the firmware:
// "Really shutdown?" opens for the close and the 5 answers it, not the main page.
TEST_F(MainWindowTest, ACloseAndAKeyDuringOneLongStepActInTheirOrder)
{
    FirmwareHarness harness;
    harness.start(new FormMainPage());
    w->holdKeysForReads();
    // Lets time pass for the window alone: the harness clock, Qt events and ticks move on, but the
    // firmware takes no step and so reads no keys.
    auto hold = [&](int ms) {
        for (int t = 0; t < ms; t += 100) {
            harness.advance(100);
            QElapsedTimer real;
            real.start();
            while (real.elapsed() < 5)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            w->tickEvent();
        }
    };
    auto powerScreen = [&] { return dynamic_cast<FormPower*>(harness.manager()->getActiveForm()) != nullptr; };

    EXPECT_FALSE(w->close());
    hold(1500);
    press(Qt::Key_5);
    release(Qt::Key_5);
    // Three seconds have passed after this without a read, with both presses waiting: Power from
    // the start, the 5 from halfway.
    hold(1500);
    bool asked = false;
    bool running = true;
    for (int i = 0; i < 12 && running; ++i) {
        running = harness.step();
        // The answer is latched because the power form may be gone by the end, and the active form
        // is looked at while the firmware still runs.
        asked = asked || (running && powerScreen());
        // A short pause between steps gives the window the time to pass on the release and then
        // the next press.
        if (running)
            hold(100);
    }
    EXPECT_TRUE(asked) << "the close's power press opened the question";
    EXPECT_FALSE(running);
    EXPECT_TRUE(Config::isTurningOff());
    ConfigFlags.fetch_and(static_cast<uint16_t>(~0x0001u));
}

TEST_F(MainWindowTest, HostSlotsMirrorSlidersAndSwitches)
{
    struct Slot {
        const char* slider;
        int index;
        int value;
    };
    // The slots do not follow the slider numbers: chan4Slider feeds slot 2 and chan3Slider slot 3.
    // Slots 8 to 17 belong to the switches, so the sk and sl sliders come after them.
    const Slot mirrors[] = {
        {"chan1Slider", 0, 4096}, {"chan2Slider", 1, -4096}, {"chan4Slider", 2, 1234}, {"chan3Slider", 3, -4000},
        {"chan5Slider", 4, 2015}, {"chan6Slider", 5, -1000}, {"chan7Slider", 6, 77},   {"chan8Slider", 7, 200},
        {"skSlider", 18, -3400},  {"slSlider", 19, 3600},
    };
    EXPECT_EQ(w->getValue(7), 500);
    for (const Slot& s : mirrors) {
        find<QSlider>(s.slider)->setValue(s.value);
        EXPECT_EQ(w->getValue(s.index), s.value) << s.slider;
    }
    for (int i = 0; i < MainWindow::cSWITCHES; ++i)
        EXPECT_EQ(w->getValue(8 + i), -4000) << i;
    // Changing the type also moves the position: a three-way switch starts in its middle, so slot
    // 8 + 3 goes from -4000 to 0.
    w->switchControl(3)->setType(SxControl::cTYPE_SWITCH3);
    EXPECT_EQ(w->getValue(11), 0);
    for (int outside : {-1, 20, 25, 1000})
        EXPECT_EQ(w->getValue(outside), 0) << outside;
}

TEST_F(MainWindowTest, ResetButtonsAndValueLabels)
{
    const char* sliders[] = {"chan1Slider", "chan2Slider", "chan3Slider", "chan4Slider"};
    const char* labels[] = {"Chan1LBL", "Chan2LBL", "Chan3LBL", "Chan4LBL"};
    const char* resets[] = {"toolButton", "Chan2Reset", "Chan3Reset", "Chan4Reset"};
    for (int i = 0; i < 4; ++i) {
        // A value other than 0 first proves that the label follows the slider, and then makes the
        // reset visible.
        find<QSlider>(sliders[i])->setValue(-321);
        EXPECT_EQ(find<QLabel>(labels[i])->text(), "-321");
        find<QToolButton>(resets[i])->click();
        EXPECT_EQ(find<QSlider>(sliders[i])->value(), 0);
        EXPECT_EQ(find<QLabel>(labels[i])->text(), "0");
    }
}

TEST_F(MainWindowTest, ConsoleAppendsWithoutLineBreaksAndClears)
{
    // Text is joined as it comes: a line ends where the text itself holds a newline, so one line
    // may arrive in pieces.
    w->appendLog("first");
    w->appendLog(" second\n");
    w->appendLog("third");
    EXPECT_EQ(find<QTextBrowser>("dbgText")->toPlainText(), "first second\nthird");
    find<QPushButton>("pushButton_20")->click();
    EXPECT_EQ(find<QTextBrowser>("dbgText")->toPlainText(), "");
}

// A lock problem reaches a pilot who started from a menu: one box with the latest problem,
// the status line and the log pane; no problem, no box.
TEST_F(MainWindowTest, FolderLockProblemsAreShownInTheWindow)
{
    w->showFolderWarning(QString());
    EXPECT_EQ(find<QMessageBox>("folderLockBox"), nullptr);
    // The second call reuses the box of the first. Box and status line keep the latest text, while
    // the pane collects both.
    w->showFolderWarning("first problem");
    w->showFolderWarning("second problem");
    EXPECT_EQ(w->findChildren<QMessageBox*>("folderLockBox").size(), 1);
    auto* box = find<QMessageBox>("folderLockBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "second problem");
    EXPECT_EQ(w->statusBar()->currentMessage(), "second problem");
    EXPECT_EQ(find<QTextBrowser>("dbgText")->toPlainText(), "first problem\nsecond problem\n");
    box->accept();
}

TEST_F(MainWindowTest, FloodedConsoleKeepsBoundedQueueAndPane)
{
    // A flood from the firmware thread: 200,000 lines of 50 bytes before the window runs once.
    const std::string line(49, 'p');
    // That is 10,000,000 bytes. postLog() is called from a foreign thread while the window's
    // thread waits in join(), so nothing drains the queue and its own limit must hold.
    std::thread firmware([&] {
        for (int i = 0; i < 200000; ++i) {
            w->postLog(line.c_str(), static_cast<int>(line.size()));
            w->postLog("\n", 1);
        }
    });
    firmware.join();
    QCoreApplication::processEvents();
    QTextBrowser* pane = find<QTextBrowser>("dbgText");
    const QString text = pane->toPlainText();
    EXPECT_LE(text.size(), MainWindow::cLOG_PENDING + 100) << "only what the queue holds arrived";
    EXPECT_TRUE(text.contains(QRegularExpression("\\[\\d+ lines dropped\\]\n$"))) << text.right(80).toStdString();

    // Later output arrives again, and the pane keeps its newest lines only.
    for (int round = 0; round < 5; ++round) {
        // Events are processed after each batch of 1000 so that the queue empties between them;
        // the 5000 lines then test the limit of the pane rather than that of the queue.
        for (int i = 0; i < 1000; ++i)
            w->postLog("x\n", 2);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(pane->document()->blockCount(), MainWindow::cLOG_LINES);
    EXPECT_TRUE(pane->toPlainText().endsWith("x\nx\n"));
}

TEST_F(MainWindowTest, ScreenshotIsTheDisplaysImage)
{
    const QString png = QString::fromStdString(temp.path()) + "/shot.png";
    ASSERT_TRUE(w->saveScreenshot(png));
    const QImage image(png, "PNG");
    EXPECT_EQ(image.size(), QSize(320, 240));
    const QString plain = QString::fromStdString(temp.path()) + "/shot";
    // Without an extension .png is added, and nothing is written under the bare name.
    ASSERT_TRUE(w->saveScreenshot(plain));
    EXPECT_EQ(QImage(plain + ".png", "PNG").size(), QSize(320, 240));
    EXPECT_FALSE(QFile::exists(plain));
}

TEST_F(MainWindowTest, TicksPaintTheDisplayOnlyAfterANewFrame)
{
    w->show();
    QCoreApplication::processEvents();
    const DisplayView* view = find<DisplayView>("display");
    ASSERT_NE(view, nullptr);
    Display* display = view->display();
    // Counts the paints over 50 ticks; events are processed after every tick because Qt merges
    // pending updates into one paint.
    auto ticks = [&] {
        const unsigned before = view->paintCount();
        for (int i = 0; i < 50; ++i) {
            w->tickEvent();
            QCoreApplication::processEvents();
        }
        return view->paintCount() - before;
    };
    EXPECT_EQ(ticks(), 0u);
    display->setColor(0xFF0000FF);
    display->filledRectangle(0, 0, 20, 20);
    display->reDraw();
    EXPECT_EQ(ticks(), 1u);
    // No drawing took place since the last frame, so this call leaves nothing new to paint.
    display->reDraw();
    EXPECT_EQ(ticks(), 0u);
}

TEST_F(MainWindowTest, ClosingPressesPowerAndKeepsTheWindow)
{
    w->show();
    std::atomic<bool> done{false};
    std::atomic<bool> seenHeld{false};
    // close() holds the key while blocking this thread and lets go before it returns, so it takes
    // a second thread to see the press.
    std::thread watcher([&] {
        while (!done.load()) {
            if (buttonStates.load() & KEY_POWER)
                seenHeld.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The press lasts as long as close() holds it: timed around close() itself, which the
    // machine's load can only lengthen, not by a watcher that the load may hold back.
    QElapsedTimer closing;
    closing.start();
    EXPECT_FALSE(w->close());
    const qint64 closeMs = closing.elapsed();
    done.store(true);
    watcher.join();
    EXPECT_TRUE(w->isVisible());
    // This window was not told to hold keys for reads, so the key is already up when close()
    // returns.
    EXPECT_EQ(buttonStates.load(), 0u);
    EXPECT_TRUE(seenHeld.load()) << "the power key was held";
    EXPECT_GE(closeMs, MainWindow::cPOWER_PRESS_MS);
}

TEST_F(MainWindowTest, ModelFileDialogAnswersTheFirmware)
{
    struct AnswerCase {
        const char* name;
        QString chosen;
    };
    const QString file = QString::fromStdString(temp.path()) + "/Model/0007 Glider.jsn";
    for (const AnswerCase& c : {AnswerCase{"nothing chosen", QString()}, AnswerCase{"a file chosen", file}}) {
        SCOPED_TRACE(c.name);
        const FakeFileChooser chooser(c.chosen);
        // An answer left from before: it must be replaced even when nothing is chosen, where
        // fileName ends up empty.
        setFileOpenAnswer("stale.jsn");
        fileOpenRequest.store(true);
        // Enter's bit, as if still held when the dialog opens. It stays as it is while the dialog
        // is up, the press of 1 adds nothing, and it is cleared once the dialog has been answered.
        buttonStates.store(0x40);
        w->tickEvent();
        // A tick while the dialog is open does not open another one, and the transmitter takes no
        // key meanwhile.
        w->tickEvent();
        EXPECT_FALSE(w->centralWidget()->isEnabled());
        press(Qt::Key_1);
        EXPECT_EQ(buttonStates.load(), 0x40u);
        QElapsedTimer waited;
        waited.start();
        // The cleared request is the signal that fileName holds the answer, so the name is read
        // after the wait.
        while (fileOpenRequest.load() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(fileOpenRequest.load());
        EXPECT_EQ(QString::fromLocal8Bit(fileName), c.chosen);
        EXPECT_EQ(buttonStates.load(), 0u);
        EXPECT_TRUE(w->centralWidget()->isEnabled());
        const QStringList starts = chooser.starts();
        ASSERT_EQ(starts.size(), 5) << "one dialog: " << starts.join('|').toStdString();
        EXPECT_EQ(starts.mid(1), QStringList({"open", "Open json model file", QDir::homePath(),
                                               "Json files (*.jsn);;All files(*.*)"}));
    }
}

// Without the dialogs' program the firmware still gets its answer (nothing chosen), and the status
// line says why no dialog came.
TEST_F(MainWindowTest, AMissingDialogProgramIsSaidAndAnswered)
{
    // The path lies in the temporary folder where no such file was made, so starting the chooser
    // has to fail.
    FileChooser::setProgram(QString::fromStdString(temp.path()) + "/no-such-chooser");
    setFileOpenAnswer("stale.jsn");
    fileOpenRequest.store(true);
    w->tickEvent();
    QElapsedTimer waited;
    waited.start();
    while (fileOpenRequest.load() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(fileOpenRequest.load());
    EXPECT_STREQ(fileName, "");
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("The file dialog could not be shown"))
        << w->statusBar()->currentMessage().toStdString();
    // Cleared so that the wait below reacts to a new message. The screenshot takes the same
    // chooser without a firmware request.
    w->statusBar()->clearMessage();
    w->form()->actionSave_screenshot->trigger();
    waited.restart();
    while (w->statusBar()->currentMessage().isEmpty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith("The file dialog could not be shown"));
    // setProgram() is static, so its value would otherwise reach the tests that follow.
    FileChooser::setProgram(QString());
}

// A plain TEST, as the fixture would already have built a window in a usable folder.
TEST(MainWindowStartTest, DataFolderThatCannotBeCreatedEndsTheStart)
{
    TempDataDir temp;
    // A regular file stands where the folder is expected, so creating a directory below it fails
    // whatever the user's rights.
    temp.write("blocker", "a file where the configuration folder should be");
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray((temp.path() + "/blocker").c_str()));
    const QString before = QDir::currentPath();

    // No screen here: no box waits for a click that never comes.
    bool boxShown = false;
    QTimer closer;
    // A modal box would run its own event loop and block the constructor. The timer fires inside
    // that loop, notes the box and accepts it, so the test fails rather than hangs.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxShown = true;
            box->accept();
        }
    });
    closer.start(10);
    {
        MainWindow w(nullptr, false);
        EXPECT_FALSE(w.isReady());
    }
    EXPECT_FALSE(boxShown);
    // The start showed no box, so its contents are checked on one built directly; it has no
    // parent, hence the unique_ptr.
    std::unique_ptr<QMessageBox> box(MainWindow::userDataErrorBox("details", nullptr));
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->text(), "Error creating user data");
    EXPECT_EQ(QDir::currentPath(), before);
    qputenv("XDG_CONFIG_HOME", savedHome);
}

} // namespace

namespace {

TEST_F(MainWindowTest, DataFolderWithoutFileManagerShowsItsPath)
{
    // trigger() returns with the box still open, so the box does not block here and can be looked
    // up by its object name, checked and closed.
    w->form()->actionOpen_data_folder->trigger();
    auto* box = w->findChild<QMessageBox*>("dataFolderBox");
    ASSERT_NE(box, nullptr) << "the offscreen platform opens no folders";
    EXPECT_EQ(box->text(), DataFolder::path());
    box->close();
}

} // namespace
