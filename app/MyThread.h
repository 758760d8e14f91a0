#pragma once

#include <QString>
#include <QThread>

#include <atomic>

class Display;
class FormManager;

// What standard error says after a failed save (result: its code): the file that failed and why,
// by its path in the data folder as it now stands, the files left unsaved after it, and that the
// data folder was removed, where it was.
QString failedSaveText(int result);

// The firmware thread: builds the device link and the screen stack on the display and runs
// the firmware until the transmitter turns off.
class MyThread : public QThread
{
    Q_OBJECT

public:
    explicit MyThread(Display* display, QObject* parent = nullptr);

    // Ends the firmware without asking; it saves the settings and the model first, as the
    // power-off screen does, once the start-up has loaded them. A save that fails is told on
    // standard error, with its file and the system's reason, and gives exitStatus() 1.
    void requestSaveAndQuit();
    // The program's exit status once the thread has ended: 0, or 1 when the last save failed.
    int exitStatus() const { return exitStatus_.load(); }
    // wait(), and then the acquire of the flag run() sets last: QThread::wait() joins through a
    // futex the thread sanitizer cannot see, so without it every write of the firmware thread
    // would look like a race with the deletes after the join.
    void join();

protected:
    void run() override;

private:
    Display* display_;
    FormManager* manager_ = nullptr;
    std::atomic<bool> saveOnExit_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int> exitStatus_{0};
};
