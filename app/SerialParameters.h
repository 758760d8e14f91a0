#pragma once

#include "base/ThreadSafety.h"

#include <QObject>
#include <QString>

#include <atomic>

// Says that the port's name or open state changed, or that the device link came or went, on
// whichever thread made the change: the serial widgets refresh then instead of polling.
class SerialNotifier : public QObject
{
    Q_OBJECT

public:
    // The one notifier of the program; it lives as long as the program.
    static SerialNotifier* instance();
    static void notify();

signals:
    void changed();
};

// The serial port and X-Plane link settings, shared by the firmware thread's device link and
// the window's serial widgets. Every field is read under the read lock and written under the
// write lock; the port name and the X-Plane keys live in the settings store, group "Serial".
class SerialParameters : public QObject
{
    Q_OBJECT

public:
    explicit SerialParameters(QObject* parent = nullptr);

    // Stores the name and writes it to the store as "port".
    void setPortName(const QString& name);
    QString portName() const;
    // Counts the changes of the port name, so a reader polling it reads the name only after one.
    unsigned portNameChanges() const { return portNameChanges_.load(std::memory_order_acquire); }
    QString errorText() const;
    void setErrorText(const QString& text);
    bool isOpen() const;

    bool simEnabled() const;
    QString simAddress() const;
    int simPortRx() const;
    int simPortTx() const;

public slots:
    // Connected directly to the port's notification, so it runs on the firmware thread.
    void setOpenStatus(bool open);

private:
    // The window's thread writes the settings while the firmware's reads them.
    mutable SharedMutex lock_;
    QString portName_ GUARDED_BY(lock_);
    std::atomic<unsigned> portNameChanges_{0};
    QString errorText_ GUARDED_BY(lock_);
    bool open_ GUARDED_BY(lock_) = false;
    bool simEnabled_ GUARDED_BY(lock_) = false;
    QString simAddress_ GUARDED_BY(lock_);
    int simPortRx_ GUARDED_BY(lock_) = 49000;
    int simPortTx_ GUARDED_BY(lock_) = 49003;
};
