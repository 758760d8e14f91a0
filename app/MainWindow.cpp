#include "app/MainWindow.h"

#include "app/DataFolder.h"
#include "app/FileChooser.h"
#include "app/FolderLockText.h"
#include "app/FolderNotice.h"
#include "app/FolderStart.h"
#include "app/HelpWindow.h"
#include "app/MainWindowUi.h"
#include "app/MyThread.h"
#include "app/QuitSignals.h"
#include "app/SerialMonitor.h"
#include "app/SxControl.h"
#include "base/ButtonReads.h"
#include "base/FileWork.h"
#include "base/HostClock.h"
#include "app/DisplayView.h"
#include "graphics/Display.h"
#include "lua/state/Lua.h"

#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include "settings/Config.h"
#include "settings/SharedLanguage.h"
#include "tools/AudioTester.h"
#include "tools/ExpressionTester.h"
#include "tools/FontConverter.h"
#include "tools/ImageConverter.h"
#include "tools/Localeconverter.h"
#include "tools/Test.h"
#include "tools/Voicetester.h"
#include "ui/FileOpenRequest.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <memory>
#include <utility>

QMessageBox* MainWindow::userDataErrorBox(const QString& details, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, "Error", "Error creating user data", QMessageBox::Ok, parent);
    box->setObjectName("userDataBox");
    // A path too long to work with would make the box as wide: its middle is left out there.
    QString shown = details;
    for (QString& line : shown.split('\n'))
        if (line.size() > cBOX_LINE)
            shown.replace(line, line.left(cBOX_LINE / 2 - 1) + QChar(0x2026) + line.right(cBOX_LINE / 2));
    box->setInformativeText(shown);
    return box;
}

MainWindow::MainWindow(QWidget* parent, bool runFirmware, const FolderStart* start)
    : QMainWindow(parent)
    , ui_(new Ui_MainWindow)
{
    for (auto& position : positions_)
        position.store(0);

    ui_->setupUi(this);

    for (char letter = 'a'; letter < 'a' + cSWITCHES; ++letter) {
        auto* control = new SxControl(QString("S") + letter, this);
        const int slot = cFIRST_SWITCH_SLOT + switches_.size();
        switches_.append(control);
        ui_->horizontalLayoutA->addWidget(control);
        connect(control, &SxControl::positionChanged, this, [this, slot](int position) {
            positions_[slot].store(position, std::memory_order_relaxed);
        });
    }
    mirrorSliders();
    formReady_.store(true);

    FolderStart own;
    if (!start) {
        own = FolderStart::prepare();
        start = &own;
    }
    if (!start->icon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(start->icon)));
    if (!start->ready) {
        // What failed and where, also for a start from a terminal.
        const QString details = start->folder.isEmpty() ? start->problem : start->folder + "\n" + start->problem;
        std::fprintf(stderr, "Error creating user data: %s\n", details.toLocal8Bit().constData());
        std::fflush(stderr);
        const QString platform = QGuiApplication::platformName();
        if (platform != "offscreen" && platform != "minimal") {
            std::unique_ptr<QMessageBox> box(userDataErrorBox(details, this));
            box->exec();
        }
        ready_ = false;
    }

    for (QAction** unused : {&ui_->actionAudio_tester, &ui_->actionBMP_converter, &ui_->actionExpression_evaluator,
                             &ui_->actionFont_converter, &ui_->actionTests}) {
        (*unused)->deleteLater();
        *unused = nullptr;
    }

    if (ready_ && runFirmware) {
        timer_ = new QTimer(this);
        timer_->setObjectName("tickTimer");
        connect(timer_, &QTimer::timeout, this, &MainWindow::tickEvent);
        thread_ = new MyThread(ui_->display);
        connect(thread_, &QThread::finished, this, [this] {
            Config::setTurnOff();
            QCoreApplication::exit(thread_->exitStatus());
        });
        timer_->start(cTICK_MS);
        // The firmware's request for the file dialog wakes the window; it does not poll for it.
        setFileOpenWaker(
            [](void* context) {
                QMetaObject::invokeMethod(static_cast<MainWindow*>(context), "tickEvent", Qt::QueuedConnection);
            },
            this);
        connect(ui_->display, &Display::framePublished, this, [this] {
            paintedFrame_ = ui_->display->frameNumber();
            followSwitchTypes();
            if (!heldNotes_.isEmpty() && sharedLanguageRead())
                for (const FolderLockNote& note : std::exchange(heldNotes_, {}))
                    showFolderWarning(note);
        });
        // Ctrl+C, a plain kill or a closed terminal: save as the power-off screen does and end,
        // without asking.
        connect(new QuitSignals(this), &QuitSignals::quitRequested, this, [this] {
            if (threadStarted_)
                thread_->requestSaveAndQuit();
            else
                QCoreApplication::quit();
        });
    }

    releaseTimer_ = new QTimer(this);
    releaseTimer_->setInterval(2);
    connect(releaseTimer_, &QTimer::timeout, this, &MainWindow::releaseSeenKeys);
    heldReleaseTimer_ = new QTimer(this);
    heldReleaseTimer_->setSingleShot(true);
    heldReleaseTimer_->setInterval(cREPEAT_WAIT_MS);
    connect(heldReleaseTimer_, &QTimer::timeout, this, &MainWindow::flushHeldRelease);
    watchMenuBar();

    statusBar()->addPermanentWidget(new SerialMonitor(this));

    ui_->dbgText->document()->setMaximumBlockCount(cLOG_LINES);
    ui_->displayView->setFocus();
    setMaximumSize(minimumSizeHint());
}

MainWindow::~MainWindow()
{
    if (timer_)
        timer_->stop();
    Config::setTurnOff();
    if (thread_) {
        // "Close immediately" ends now, whatever the firmware thread waits for (a file system
        // that stops answering): a save cut short leaves only its temporary, which the next
        // start removes.
        if (closeNow_ && !thread_->wait(cCLOSE_NOW_MS)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        thread_->join();
        delete thread_;
        setFileOpenWaker(nullptr, nullptr);
    }
    if (::window.get() == this)
        ::window.set(nullptr);
    if (hostLog.get() == this)
        hostLog.set(nullptr);
    formReady_.store(false);
    delete ui_;
}

void MainWindow::mirrorSliders()
{
    struct Mirror {
        QSlider* slider;
        int slot;
    };
    const Mirror mirrors[] = {
        {ui_->chan1Slider, 0}, {ui_->chan2Slider, 1}, {ui_->chan4Slider, 2},  {ui_->chan3Slider, 3},
        {ui_->chan5Slider, 4}, {ui_->chan6Slider, 5}, {ui_->chan7Slider, 6},  {ui_->chan8Slider, 7},
        {ui_->skSlider, 18},   {ui_->slSlider, 19},
    };
    for (const Mirror& mirror : mirrors) {
        const int slot = mirror.slot;
        positions_[slot].store(mirror.slider->value());
        connect(mirror.slider, &QSlider::valueChanged, this,
                [this, slot](int value) { positions_[slot].store(value, std::memory_order_relaxed); });
    }
    for (int i = 0; i < switches_.size(); ++i)
        positions_[cFIRST_SWITCH_SLOT + i].store(switches_[i]->getPos());
}

int MainWindow::getValue(int index)
{
    if (index < 0 || index >= cHOST_SLOTS || !formReady_.load(std::memory_order_acquire))
        return 0;
    return positions_[index].load(std::memory_order_relaxed);
}

Display* MainWindow::display() const
{
    return ui_->display;
}

void MainWindow::setButton(ButtonCode code)
{
    // A key let go after a step read it is let go before it is pressed again, so the next step
    // sees the release in between.
    if (threadStarted_)
        releaseSeenKeys();
    const uint32_t reads = buttonReads.load();
    // Presses and releases reach the firmware in the order they happened, each read by a step
    // before the next one acts: a press waits while an earlier press or release is unread (a close
    // and a key pressed during one long step: the key answers the screen the close opens).
    const bool earlierUnread = releaseAfterStep_ != 0 || pressAfterStep_ != 0 || unreadPress(reads);
    if (threadStarted_ && ((clearUnseen_ && reads == clearedAtRead_) || earlierUnread)) {
        pressAfterStep_ |= code;
        pressReleased_ &= ~static_cast<uint32_t>(code);
        if (!releaseTimer_->isActive())
            releaseTimer_->start();
        return;
    }
    clearUnseen_ = false;
    const uint32_t states = buttonStates.fetch_or(code) | code;
    for (int bit = 0; bit < 32; ++bit) {
        if (static_cast<uint32_t>(code) & (1u << bit))
            pressedAtRead_[bit] = reads;
    }
    releaseAfterStep_ &= ~static_cast<uint32_t>(code);
    statusBar()->showMessage(QString("Buttons: %1").arg(states, 20, 2, QChar('0')), 3000);
}

void MainWindow::clrButton(ButtonCode code)
{
    // The firmware reads the keys once a step: a press let go before a step read it would
    // never be seen, so its release waits for the next read.
    uint32_t now = code;
    // A press still waiting for its step is let go once that step has read it.
    if (const uint32_t waiting = now & pressAfterStep_) {
        pressReleased_ |= waiting;
        now &= ~waiting;
    }
    if (threadStarted_) {
        const uint32_t reads = buttonReads.load();
        for (int bit = 0; bit < 32; ++bit) {
            const uint32_t mask = 1u << bit;
            if ((now & mask) && (buttonStates.load() & mask) && pressedAtRead_[bit] == reads) {
                now &= ~mask;
                releaseAfterStep_ |= mask;
            }
        }
        if (releaseAfterStep_ && !releaseTimer_->isActive())
            releaseTimer_->start();
    }
    const uint32_t before = buttonStates.fetch_and(~now);
    const uint32_t states = before & ~now;
    if (before & now)
        noteCleared();
    const unsigned keyBox = KBButtons;
    statusBar()->showMessage(QString("Buttons: %1, KB Buttons: %2")
                                 .arg(states, 20, 2, QChar('0'))
                                 .arg(keyBox, 8, 2, QChar('0')),
                             3000);
}

ButtonCode MainWindow::keyButton(int key)
{
    switch (key) {
    case Qt::Key_1: return KEY_1;
    case Qt::Key_2: return KEY_2;
    case Qt::Key_3: return KEY_3;
    case Qt::Key_4: return KEY_4;
    case Qt::Key_5: return KEY_5;
    case Qt::Key_Escape:
    case Qt::Key_Left: return KEY_ESC;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right: return KEY_ENTER;
    case Qt::Key_Space: return KEY_MENU;
    case Qt::Key_Up: return KEY_UP;
    case Qt::Key_Down: return KEY_DOWN;
    default: return KEY_NONE;
    }
}

bool MainWindow::copyFile(const QString& from, const QString& to, bool overwrite)
{
    return DataFolder::copyFile(from, to, overwrite);
}

void MainWindow::postLog(const char* text, int length)
{
    if (length <= 0)
        return;
    MutexLock lock(logMutex_);
    if (pendingLog_.size() + length > cLOG_PENDING) {
        const unsigned lines = static_cast<unsigned>(std::count(text, text + length, '\n'));
        droppedLines_ += lines > 0 ? lines : 1;
    } else {
        pendingLog_ += QString::fromUtf8(text, length);
    }
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(this, "flushLog", Qt::QueuedConnection);
    }
}

void MainWindow::flushLog()
{
    QString text;
    unsigned dropped = 0;
    {
        MutexLock lock(logMutex_);
        text.swap(pendingLog_);
        dropped = droppedLines_;
        droppedLines_ = 0;
        flushQueued_ = false;
    }
    if (dropped > 0) {
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        text += QString("[%1 lines dropped]\n").arg(dropped);
    }
    if (!text.isEmpty())
        appendLog(text);
}

void MainWindow::appendLog(const QString& text)
{
    QTextBrowser* console = ui_->dbgText;
    QTextCursor cursor = console->textCursor();
    cursor.movePosition(QTextCursor::End);
    console->setTextCursor(cursor);
    console->insertPlainText(text);
    QScrollBar* bar = console->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::noteCleared()
{
    clearUnseen_ = true;
    clearedAtRead_ = buttonReads.load();
}

void MainWindow::pressSeenReleases()
{
    // However long a step takes, the press waits for the read of the release before it.
    const uint32_t reads = buttonReads.load();
    if (!pressAfterStep_ || reads == clearedAtRead_ || unreadPress(reads))
        return;
    buttonStates.fetch_or(pressAfterStep_);
    for (int bit = 0; bit < 32; ++bit) {
        if (pressAfterStep_ & (1u << bit))
            pressedAtRead_[bit] = reads;
    }
    releaseAfterStep_ |= pressReleased_;
    pressAfterStep_ = pressReleased_ = 0;
    clearUnseen_ = false;
}

void MainWindow::releaseSeenKeys()
{
    // A press is let go only once a step has read it, however long that step takes.
    const uint32_t reads = buttonReads.load();
    uint32_t seen = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if ((releaseAfterStep_ & mask) && pressedAtRead_[bit] != reads)
            seen |= mask;
    }
    releaseAfterStep_ &= ~seen;
    if (buttonStates.fetch_and(~seen) & seen)
        noteCleared();
    // The presses that came after those releases wait for a step to read them.
    if (!releaseAfterStep_)
        pressSeenReleases();
    if (!releaseAfterStep_ && !pressAfterStep_)
        releaseTimer_->stop();
}

bool MainWindow::unreadPress(uint32_t reads) const
{
    const uint32_t held = buttonStates.load();
    for (int bit = 0; bit < 32; ++bit)
        if ((held & (1u << bit)) && pressedAtRead_[bit] == reads)
            return true;
    return false;
}

void MainWindow::clearAllKeys()
{
    heldRelease_.active = false;
    // Presses no step has read yet are let go once one has.
    uint32_t unread = 0;
    if (threadStarted_) {
        const uint32_t reads = buttonReads.load();
        const uint32_t states = buttonStates.load();
        for (int bit = 0; bit < 32; ++bit) {
            if ((states & (1u << bit)) && pressedAtRead_[bit] == reads)
                unread |= 1u << bit;
        }
    }
    releaseAfterStep_ = unread;
    pressReleased_ = pressAfterStep_;
    if (buttonStates.fetch_and(unread) & ~unread)
        noteCleared();
    if ((releaseAfterStep_ || pressAfterStep_) && !releaseTimer_->isActive())
        releaseTimer_->start();
}

void MainWindow::tickEvent()
{
    if (!threadStarted_ && thread_) {
        threadStarted_ = true;
        thread_->start(QThread::InheritPriority);
    }
    followSwitchTypes();
    const unsigned frame = ui_->display->frameNumber();
    if (frame != paintedFrame_) {
        paintedFrame_ = frame;
        ui_->displayView->update();
    }
    if (keyWatchdogValid_ && tickMilliseconds() - keyWatchdogStart_ > cKEY_WATCHDOG_MS) {
        keyWatchdogValid_ = false;
        clearAllKeys();
    }
    if (fileOpenRequest.load(std::memory_order_acquire) && !fileDialogOpen_)
        showFileDialog();
    paceTimer();
}

void MainWindow::followSwitchTypes()
{
    for (int i = 0; i < switches_.size(); ++i) {
        const int type = config.control.getSharedType(cFIRST_SWITCH_SLOT + i);
        if (switches_[i]->type() != type)
            switches_[i]->setType(type);
    }
}

void MainWindow::paceTimer()
{
    if (!timer_)
        return;
    // The watchdog needs its ticks while keys may be held, and the first tick starts the thread;
    // otherwise nothing waits for a tick: frames and the file dialog's request wake the window.
    if (!keyWatchdogValid_ && threadStarted_) {
        timer_->stop();
        return;
    }
    if (!timer_->isActive())
        timer_->start(cTICK_MS);
}

void MainWindow::showFileDialog()
{
    fileDialogOpen_ = true;
    // The transmitter takes no key, button or stick until the firmware has its answer, as under a
    // modal dialog; the menus stay, "Close immediately" with them.
    centralWidget()->setEnabled(false);
    // In a program of its own, started in the home folder: the data folder may be on a share that
    // stops answering.
    auto* chooser = new FileChooser(FileChooser::Mode::Open, "Open json model file",
                                    "Json files (*.jsn);;All files(*.*)", this);
    connect(chooser, &FileChooser::chosen, this, [this, chooser](const QString& chosen) {
        chooser->deleteLater();
        if (!chooser->problem().isEmpty())
            statusBar()->showMessage(chooser->problem(), cPROBLEM_SHOWN_MS);
        setFileOpenAnswer(QFile::encodeName(chosen).constData());
        clearAllKeys();
        fileOpenRequest.store(false, std::memory_order_release);
        fileDialogOpen_ = false;
        centralWidget()->setEnabled(true);
        ui_->displayView->setFocus();
    });
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    if (fileDialogOpen_)
        return;
    keyWatchdogValid_ = true;
    keyWatchdogStart_ = tickMilliseconds();
    paceTimer();
    if (e->isAutoRepeat())
        return;
    const int key = e->key();
    if (heldRelease_.active) {
        // The release and this press are one auto-repeat: the key stays held.
        if (heldRelease_.key == key && e->timestamp() == heldRelease_.time) {
            heldRelease_.active = false;
            heldReleaseTimer_->stop();
            return;
        }
        flushHeldRelease();
    }
    if (key >= Qt::Key_A && key <= Qt::Key_J) {
        const int index = key - Qt::Key_A;
        if (index < switches_.size())
            switches_[index]->move(!(e->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (const ButtonCode code = keyButton(key))
        setButton(code);
}

void MainWindow::keyReleaseEvent(QKeyEvent* e)
{
    if (e->isAutoRepeat())
        return;
    if (heldRelease_.active)
        flushHeldRelease();
    // Events made without a time stamp cannot be told from a repeat; they act at once.
    if (e->timestamp() == 0) {
        releaseKey(e->key());
        return;
    }
    heldRelease_.active = true;
    heldRelease_.key = e->key();
    heldRelease_.time = e->timestamp();
    heldReleaseTimer_->start();
}

void MainWindow::flushHeldRelease()
{
    heldReleaseTimer_->stop();
    if (!heldRelease_.active)
        return;
    heldRelease_.active = false;
    releaseKey(heldRelease_.key);
}

void MainWindow::releaseKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_J) {
        const int index = key - Qt::Key_A;
        if (index < switches_.size())
            switches_[index]->release();
        return;
    }
    if (const ButtonCode code = keyButton(key))
        clrButton(code);
}

void MainWindow::watchMenuBar()
{
    // Closing a menu with Escape leaves the menu bar holding the keyboard, so the next Escape
    // would only leave that mode instead of reaching the transmitter.
    for (QMenu* menu : {ui_->menuFile, ui_->menuTools, ui_->menuAbout}) {
        connect(menu, &QMenu::aboutToHide, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!QApplication::activePopupWidget() && menuBar()->hasFocus())
                    ui_->displayView->setFocus();
            });
        });
    }
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    endAsked_ = true;
    if (folderWaiting_)
        showFolderWaiting(true, waitingFolder_);
    setButton(KEY_POWER);
    QThread::msleep(cPOWER_PRESS_MS);
    clrButton(KEY_POWER);
    e->ignore();
}

QImage MainWindow::screenImage()
{
    DisplayView* screen = ui_->displayView;
    QImage image(screen->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    screen->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

bool MainWindow::writeScreenImage(const QImage& image, const QString& fileName)
{
    return QFileInfo(fileName).suffix().isEmpty() ? image.save(fileName + ".png", "PNG") : image.save(fileName);
}

bool MainWindow::saveScreenshot(const QString& fileName)
{
    return writeScreenImage(screenImage(), fileName);
}

void MainWindow::on_pushButton_pressed() { setButton(KEY_1); }
void MainWindow::on_pushButton_released() { clrButton(KEY_1); }
void MainWindow::on_pushButton_2_pressed() { setButton(KEY_2); }
void MainWindow::on_pushButton_2_released() { clrButton(KEY_2); }
void MainWindow::on_pushButton_3_pressed() { setButton(KEY_3); }
void MainWindow::on_pushButton_3_released() { clrButton(KEY_3); }
void MainWindow::on_pushButton_4_pressed() { setButton(KEY_4); }
void MainWindow::on_pushButton_4_released() { clrButton(KEY_4); }
void MainWindow::on_pushButton_5_pressed() { setButton(KEY_5); }
void MainWindow::on_pushButton_5_released() { clrButton(KEY_5); }
void MainWindow::on_pushButton_6_pressed() { setButton(KEY_POWER); }
void MainWindow::on_pushButton_6_released() { clrButton(KEY_POWER); }
void MainWindow::on_pushButton_7_pressed() { setButton(KEY_DOWN); }
void MainWindow::on_pushButton_7_released() { clrButton(KEY_DOWN); }
void MainWindow::on_pushButton_8_pressed() { setButton(KEY_UP); }
void MainWindow::on_pushButton_8_released() { clrButton(KEY_UP); }
void MainWindow::on_pushButton_9_pressed() { setButton(KEY_ENTER); }
void MainWindow::on_pushButton_9_released() { clrButton(KEY_ENTER); }
void MainWindow::on_pushButton_10_pressed() { setButton(KEY_ESC); }
void MainWindow::on_pushButton_10_released() { clrButton(KEY_ESC); }
void MainWindow::on_pushButton_11_pressed() { setButton(KEY_TRIM2_UP); }
void MainWindow::on_pushButton_11_released() { clrButton(KEY_TRIM2_UP); }
void MainWindow::on_pushButton_12_pressed() { setButton(KEY_TRIM1_DOWN); }
void MainWindow::on_pushButton_12_released() { clrButton(KEY_TRIM1_DOWN); }
void MainWindow::on_pushButton_13_pressed() { setButton(KEY_TRIM1_UP); }
void MainWindow::on_pushButton_13_released() { clrButton(KEY_TRIM1_UP); }
void MainWindow::on_pushButton_14_pressed() { setButton(KEY_TRIM2_DOWN); }
void MainWindow::on_pushButton_14_released() { clrButton(KEY_TRIM2_DOWN); }
void MainWindow::on_pushButton_15_pressed() { setButton(KEY_TRIM4_UP); }
void MainWindow::on_pushButton_15_released() { clrButton(KEY_TRIM4_UP); }
void MainWindow::on_pushButton_16_pressed() { setButton(KEY_TRIM3_DOWN); }
void MainWindow::on_pushButton_16_released() { clrButton(KEY_TRIM3_DOWN); }
void MainWindow::on_pushButton_17_pressed() { setButton(KEY_TRIM3_UP); }
void MainWindow::on_pushButton_17_released() { clrButton(KEY_TRIM3_UP); }
void MainWindow::on_pushButton_18_pressed() { setButton(KEY_TRIM4_DOWN); }
void MainWindow::on_pushButton_18_released() { clrButton(KEY_TRIM4_DOWN); }
void MainWindow::on_pushButton_19_pressed() { setButton(KEY_MENU); }
void MainWindow::on_pushButton_19_released() { clrButton(KEY_MENU); }

void MainWindow::on_pushButton_clicked() {}

void MainWindow::on_toolButton_clicked() { ui_->chan1Slider->setValue(0); }
void MainWindow::on_Chan2Reset_clicked() { ui_->chan2Slider->setValue(0); }
void MainWindow::on_Chan3Reset_clicked() { ui_->chan3Slider->setValue(0); }
void MainWindow::on_Chan4Reset_clicked() { ui_->chan4Slider->setValue(0); }

void MainWindow::on_chan1Slider_valueChanged(int value) { ui_->Chan1LBL->setText(QString::number(value)); }
void MainWindow::on_chan2Slider_valueChanged(int value) { ui_->Chan2LBL->setText(QString::number(value)); }
void MainWindow::on_chan3Slider_valueChanged(int value) { ui_->Chan3LBL->setText(QString::number(value)); }
void MainWindow::on_chan4Slider_valueChanged(int value) { ui_->Chan4LBL->setText(QString::number(value)); }
void MainWindow::on_chan6Slider_valueChanged(int) {}

void MainWindow::on_btnReload_clicked() { Lua::setReloadRequest(); }
void MainWindow::on_pushButton_20_clicked() { ui_->dbgText->clear(); }

void MainWindow::on_actionSave_screenshot_triggered()
{
    // The dialog in a program of its own and the picture written on the file worker: the window's
    // thread waits for no file system.
    if (screenshotChooser_)
        return;
    screenshotChooser_ = new FileChooser(FileChooser::Mode::Save, "Save screenshot", "PNG files (*.png)", this);
    connect(screenshotChooser_, &FileChooser::chosen, this, [this](const QString& name) {
        if (!screenshotChooser_->problem().isEmpty())
            statusBar()->showMessage(screenshotChooser_->problem(), cPROBLEM_SHOWN_MS);
        screenshotChooser_->deleteLater();
        screenshotChooser_ = nullptr;
        if (name.isEmpty())
            return;
        const QImage image = screenImage();
        FileWork::post("", [image, name] { return writeScreenImage(image, name) ? 0 : 2; });
    });
}

void MainWindow::on_actionClose_triggered()
{
    closeNow_ = true;
    // Gone from the screen at once: the process may outlive its window (a thread waiting in a
    // file system that does not answer keeps it until the answer, whatever ends it).
    for (QWidget* shown : QApplication::topLevelWidgets())
        shown->hide();
    QCoreApplication::quit();
}

void MainWindow::on_actionOpen_data_folder_triggered()
{
    const QString folder = DataFolder::path();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    // No file manager answers: at least show where the data folder is.
    auto* box = new QMessageBox(QMessageBox::Information, "Data folder", folder, QMessageBox::Ok, this);
    box->setObjectName("dataFolderBox");
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::showFolderWarning(const QString& text)
{
    if (text.isEmpty())
        return;
    appendLog(text + '\n');
    statusBar()->showMessage(text);
    auto* box = findChild<QMessageBox*>("folderLockBox");
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok, this);
        box->setObjectName("folderLockBox");
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
    }
    box->setWindowTitle(folderLockText(FolderLockText::WindowTitle, QString::fromStdString(sharedLanguage())));
    box->setText(text);
    box->open();
}

void MainWindow::showFolderWarning(const FolderLockNote& note)
{
    if (note.isEmpty())
        return;
    if (timer_ && !sharedLanguageRead()) {
        heldNotes_.append(note);
        return;
    }
    showFolderWarning(note.text(QString::fromStdString(sharedLanguage())));
}

void MainWindow::showFolderWaiting(bool waiting, const QString& folder)
{
    auto* box = findChild<QMessageBox*>("folderWaitBox");
    if (!waiting) {
        if (folderWaiting_ && box)
            box->close();
        folderWaiting_ = false;
        return;
    }
    const QString text = folderNoticeText(endAsked_ ? FolderNotice::EndWaits : FolderNotice::NoAnswer,
                                          QString::fromStdString(sharedLanguage()),
                                          QDir::toNativeSeparators(folder));
    // Shown again only with news: one the pilot closed stays closed while the folder still waits.
    if (folderWaiting_ && text == shownWait_)
        return;
    folderWaiting_ = true;
    waitingFolder_ = folder;
    shownWait_ = text;
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString(), QMessageBox::Ok, this);
        box->setObjectName("folderWaitBox");
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
    }
    box->setText(text);
    appendLog(text + '\n');
    box->show();
}

void MainWindow::on_actionAbout_triggered()
{
    auto* about = new HelpWindow(nullptr);
    connect(about, &QDialog::finished, about, &QObject::deleteLater);
    about->show();
}

void MainWindow::on_actionLocalization_triggered()
{
    auto* converter = new Localeconverter(nullptr);
    converter->setAttribute(Qt::WA_DeleteOnClose);
    converter->show();
}

// The two converters' menu entries are removed at start-up; these serve them when present.
void MainWindow::on_actionFont_converter_triggered()
{
    auto* converter = new FontConverter(this);
    converter->show();
}

void MainWindow::on_actionBMP_converter_triggered()
{
    auto* converter = new ImageConverter(this);
    converter->setModal(true);
    converter->show();
}

// Removed from the menu at start-up like the converters; reached by calling the handlers.
void MainWindow::on_actionAudio_tester_triggered()
{
    auto* tester = new AudioTester(this);
    tester->showNormal();
}

void MainWindow::on_actionExpression_evaluator_triggered()
{
    auto* tester = new ExpressionTester(this);
    tester->show();
}

void MainWindow::on_actionTests_triggered()
{
    Test::testString();
    Test::testVector();
    Test::testComponents();
    QCoreApplication::quit();
}

void MainWindow::on_actionVoice_Tester_triggered()
{
    auto* tester = new Voicetester(this);
    tester->show();
}
