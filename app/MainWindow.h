#pragma once

#include "app/FolderLockText.h"
#include "base/HostInputs.h"
#include "base/HostLog.h"
#include "base/ThreadSafety.h"
#include "ui/ButtonCode.h"

#include <QImage>
#include <QList>
#include <QMainWindow>

#include <atomic>
#include <cstdint>
#include <mutex>

class Display;
class FileChooser;
struct FolderStart;
class MyThread;
class QCloseEvent;
class QKeyEvent;
class QTimer;
class SxControl;
class QMessageBox;
class Ui_MainWindow;

// The desktop transmitter: the display, its keys, sliders and switches, the Lua console and
// the menus. It takes the prepared data folder, runs the 20 ms GUI timer whose first tick starts
// the firmware thread (and that runs on only while keys are held), and is the host the firmware
// reads its controls from.
class MainWindow : public QMainWindow, public HostInputs, public HostLogSink
{
    Q_OBJECT

public:
    static constexpr int cHOST_SLOTS = 20;
    static constexpr int cSWITCHES = 10;
    static constexpr int cFIRST_SWITCH_SLOT = 8;
    // How long a key may seem held without a new key press before all keys are let go (a press
    // no step has read yet is let go once one has).
    static constexpr int cKEY_WATCHDOG_MS = 1000;
    static constexpr int cPOWER_PRESS_MS = 300;
    // "Close immediately": a firmware thread that has not ended this long after the window's
    // end (one waiting for a file system) is not waited for: the program ends.
    static constexpr int cCLOSE_NOW_MS = 3000;
    // How long a keyboard release waits for an auto-repeated press with its time stamp.
    static constexpr int cREPEAT_WAIT_MS = 15;
    // The GUI timer's period until the firmware thread has started and while a keyboard key may
    // be held; otherwise it stops: new frames and the file dialog's request wake the window.
    static constexpr int cTICK_MS = 20;
    // Lines the log pane keeps, and characters of log text that may wait for it; text posted
    // beyond that is dropped and counted.
    static constexpr int cLOG_LINES = 2000;
    static constexpr int cLOG_PENDING = 64 * 1024;
    // How long the status line shows that a file dialog could not be shown.
    static constexpr int cPROBLEM_SHOWN_MS = 10000;
    // Characters of a line that the start-up error box shows whole.
    static constexpr int cBOX_LINE = 160;

    // Without `runFirmware` the window works alone: no timer and no firmware thread. `start` is
    // what the program's start found on a thread of its own (FolderLockWatch::claim); without
    // it the window prepares the data folder itself, on its own thread.
    explicit MainWindow(QWidget* parent = nullptr, bool runFirmware = true, const FolderStart* start = nullptr);
    ~MainWindow() override;

    // False when the data folder could not be created or entered; the program then ends.
    bool isReady() const { return ready_; }
    // The box that says so, with what failed and where (shown only on a platform with a
    // screen: without one, standard error has the text and the start ends at once).
    static QMessageBox* userDataErrorBox(const QString& details, QWidget* parent);
    // A problem of the data folder's lock, for a pilot who never sees standard error: a box
    // that does not stop the window (one at a time, showing the latest), the status line and
    // the log pane.
    void showFolderWarning(const QString& text);
    // The same for what the lock found, in the pilot's language as it is when shown: while the
    // firmware has not yet read its settings (and with them the language), held until its next
    // frame after it has.
    void showFolderWarning(const FolderLockNote& note);
    // While the data folder does not answer (waiting), a box that does not stop the window says
    // so, and after a close was asked, that the end waits for it; it goes once the folder answers.
    void showFolderWaiting(bool waiting, const QString& folder);

    // Raw position of a host slot; firmware thread, reads only the mirrored words.
    int getValue(int index) override;
    // Firmware thread: queues the text for the log pane (flushLog runs on the window's thread).
    void postLog(const char* text, int length) override;

    void setButton(ButtonCode code);
    void clrButton(ButtonCode code);
    // Without a firmware thread keys act at once; a test that reads them as the steps do
    // (`readButtonStates`) has them held for its reads instead.
    void holdKeysForReads() { threadStarted_ = true; }

    // The key bit of a keyboard key, or 0 for a key that maps to none.
    static ButtonCode keyButton(int key);
    static bool copyFile(const QString& from, const QString& to, bool overwrite);

    Display* display() const;
    SxControl* switchControl(int index) const { return switches_.value(index); }
    Ui_MainWindow* form() const { return ui_; }
    // Renders the display into a 320 x 240 image saved under `fileName`; false when it
    // could not be written. A name without suffix gets ".png".
    bool saveScreenshot(const QString& fileName);
    // The display as a 320 x 240 image, and such an image written as saveScreenshot does (any
    // thread).
    QImage screenImage();
    static bool writeScreenImage(const QImage& image, const QString& fileName);

public slots:
    void appendLog(const QString& text);
    // Moves the queued log text to the pane, with one line for what was dropped.
    void flushLog();
    void tickEvent();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private slots:
    void on_pushButton_pressed();
    void on_pushButton_released();
    void on_pushButton_2_pressed();
    void on_pushButton_2_released();
    void on_pushButton_3_pressed();
    void on_pushButton_3_released();
    void on_pushButton_4_pressed();
    void on_pushButton_4_released();
    void on_pushButton_5_pressed();
    void on_pushButton_5_released();
    void on_pushButton_6_pressed();
    void on_pushButton_6_released();
    void on_pushButton_7_pressed();
    void on_pushButton_7_released();
    void on_pushButton_8_pressed();
    void on_pushButton_8_released();
    void on_pushButton_9_pressed();
    void on_pushButton_9_released();
    void on_pushButton_10_pressed();
    void on_pushButton_10_released();
    void on_pushButton_11_pressed();
    void on_pushButton_11_released();
    void on_pushButton_12_pressed();
    void on_pushButton_12_released();
    void on_pushButton_13_pressed();
    void on_pushButton_13_released();
    void on_pushButton_14_pressed();
    void on_pushButton_14_released();
    void on_pushButton_15_pressed();
    void on_pushButton_15_released();
    void on_pushButton_16_pressed();
    void on_pushButton_16_released();
    void on_pushButton_17_pressed();
    void on_pushButton_17_released();
    void on_pushButton_18_pressed();
    void on_pushButton_18_released();
    void on_pushButton_19_pressed();
    void on_pushButton_19_released();
    void on_pushButton_clicked();
    void on_toolButton_clicked();
    void on_Chan2Reset_clicked();
    void on_Chan3Reset_clicked();
    void on_Chan4Reset_clicked();
    void on_chan1Slider_valueChanged(int value);
    void on_chan2Slider_valueChanged(int value);
    void on_chan3Slider_valueChanged(int value);
    void on_chan4Slider_valueChanged(int value);
    void on_chan6Slider_valueChanged(int value);
    void on_btnReload_clicked();
    void on_pushButton_20_clicked();
    void on_actionSave_screenshot_triggered();
    void on_actionClose_triggered();
    void on_actionOpen_data_folder_triggered();
    void on_actionAbout_triggered();
    void on_actionLocalization_triggered();
    void on_actionVoice_Tester_triggered();
    void on_actionFont_converter_triggered();
    void on_actionBMP_converter_triggered();
    void on_actionAudio_tester_triggered();
    void on_actionExpression_evaluator_triggered();
    void on_actionTests_triggered();

private:
    void mirrorSliders();
    void showFileDialog();
    // Lets go of the keys released before a firmware step had read their press, once one has.
    void releaseSeenKeys();
    void clearAllKeys();
    void noteCleared();
    void pressSeenReleases();
    // A held key whose press no step has read yet (reads: the read count now).
    bool unreadPress(uint32_t reads) const;
    // The release of a keyboard key: clears its bit or lets go of its switch widget.
    void releaseKey(int key);
    void flushHeldRelease();
    // After a menu of the menu bar closes the keys go to the display again.
    void watchMenuBar();
    // The switch widgets follow the switch types of the settings.
    void followSwitchTypes();
    // Runs the GUI timer at the pace that what waits for it needs.
    void paceTimer();

    Ui_MainWindow* ui_;
    QList<SxControl*> switches_;
    // Restarted by every key press; invalid until the first one.
    bool keyWatchdogValid_ = false;
    uint32_t keyWatchdogStart_ = 0;
    QTimer* timer_ = nullptr;
    MyThread* thread_ = nullptr;
    bool threadStarted_ = false;
    // Frame number of the display when the window last asked for a paint.
    unsigned paintedFrame_ = 0;
    // The firmware's file dialog is open (its answer not yet given).
    bool fileDialogOpen_ = false;
    FileChooser* screenshotChooser_ = nullptr;
    // Key bits released before any step read them, and the step read count at each key's press.
    uint32_t releaseAfterStep_ = 0;
    uint32_t pressedAtRead_[32] = {};
    QTimer* releaseTimer_ = nullptr;
    bool ready_ = true;
    // Keys pressed before a firmware step had read the release that came before them: a step
    // must see the keys let go in between (a screen opened by the first key waits for that).
    uint32_t pressAfterStep_ = 0;
    // Of those, the keys already let go again; they are let go once a step has read the press.
    uint32_t pressReleased_ = 0;
    uint32_t clearedAtRead_ = 0;
    bool clearUnseen_ = false;
    // A keyboard release held back for a moment: the desktop's auto-repeat sends a release and a
    // press with the same time stamp, which the toolkit does not always mark as a repeat.
    struct HeldRelease {
        bool active = false;
        int key = 0;
        unsigned long time = 0;
    };
    HeldRelease heldRelease_;
    QTimer* heldReleaseTimer_ = nullptr;
    // Positions of the host slots as the GUI thread last saw them; the firmware reads these.
    std::atomic<int> positions_[cHOST_SLOTS];
    bool folderWaiting_ = false;
    bool endAsked_ = false;
    // "Close immediately" was chosen: the end does not wait for a firmware thread that waits.
    bool closeNow_ = false;
    QString waitingFolder_;
    QString shownWait_;
    // Lock notes that wait for the firmware's settings; see showFolderWarning.
    QList<FolderLockNote> heldNotes_;
    std::atomic<bool> formReady_{false};
    // Log text posted by the firmware and not yet shown; one flush is queued at a time.
    Mutex logMutex_;
    QString pendingLog_ GUARDED_BY(logMutex_);
    unsigned droppedLines_ GUARDED_BY(logMutex_) = 0;
    bool flushQueued_ GUARDED_BY(logMutex_) = false;
};
