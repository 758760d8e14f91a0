#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, a plain kill, or the terminal closed): the
// first one is passed to the GUI thread as `quitRequested`; a second one ends the program at once.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return notifier_ != nullptr; }

signals:
    void quitRequested();

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};
