#pragma once

#include <QThread>

class Display;
class FormManager;

// The firmware thread: builds the device link and the screen stack on the display and runs
// the firmware until the transmitter turns off.
class MyThread : public QThread
{
    Q_OBJECT

public:
    explicit MyThread(Display* display, QObject* parent = nullptr);

protected:
    void run() override;

private:
    Display* display_;
    FormManager* manager_ = nullptr;
};
