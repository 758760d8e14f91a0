#include "app/SerialParameters.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

const char* const cORGANISATION = "VELA model";
const char* const cGROUP = "Serial";

// The stored value, or the default written to the store and returned when the key is missing.
QVariant readOrWrite(QSettings& settings, const char* key, const QVariant& fallback)
{
    if (settings.contains(key))
        return settings.value(key);
    settings.setValue(key, fallback);
    return fallback;
}

// A UDP port from the store; a value that is no port number gives the default.
int readPort(QSettings& settings, const char* key, int fallback)
{
    bool ok = false;
    const int port = readOrWrite(settings, key, fallback).toInt(&ok);
    return ok && port >= 0 && port <= 65535 ? port : fallback;
}

} // namespace

SerialNotifier* SerialNotifier::instance()
{
    // Never deleted: device links may still tell it at the program's end. It belongs to the main
    // thread, not to the firmware thread that may make it first and ends before the program.
    static SerialNotifier* const notifier = [] {
        auto* made = new SerialNotifier;
        if (QCoreApplication* application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return notifier;
}

void SerialNotifier::notify()
{
    emit instance()->changed();
}

SerialParameters::SerialParameters(QObject* parent)
    : QObject(parent)
{
    QSettings settings(cORGANISATION, QCoreApplication::applicationName());
    settings.beginGroup(cGROUP);
    WriteLock locker(lock_);
    if (settings.contains("port"))
        portName_ = settings.value("port").toString();
    simEnabled_ = readOrWrite(settings, "sim", false).toBool();
    simPortRx_ = readPort(settings, "simPortRx", 49000);
    simPortTx_ = readPort(settings, "simPortTx", 49003);
    simAddress_ = readOrWrite(settings, "simAddr", QStringLiteral("127.0.0.1")).toString();
}

void SerialParameters::setPortName(const QString& name)
{
    {
        WriteLock locker(lock_);
        portName_ = name;
    }
    portNameChanges_.fetch_add(1, std::memory_order_release);
    // The store is opened anew for every write; a store that cannot be written is not reported.
    QSettings settings(cORGANISATION, QCoreApplication::applicationName());
    settings.beginGroup(cGROUP);
    settings.setValue("port", name);
    SerialNotifier::notify();
}

QString SerialParameters::portName() const
{
    ReadLock locker(lock_);
    return portName_;
}

QString SerialParameters::errorText() const
{
    ReadLock locker(lock_);
    return errorText_;
}

void SerialParameters::setErrorText(const QString& text)
{
    WriteLock locker(lock_);
    errorText_ = text;
}

bool SerialParameters::isOpen() const
{
    ReadLock locker(lock_);
    return open_;
}

void SerialParameters::setOpenStatus(bool open)
{
    {
        WriteLock locker(lock_);
        open_ = open;
    }
    SerialNotifier::notify();
}

bool SerialParameters::simEnabled() const
{
    ReadLock locker(lock_);
    return simEnabled_;
}

QString SerialParameters::simAddress() const
{
    ReadLock locker(lock_);
    return simAddress_;
}

int SerialParameters::simPortRx() const
{
    ReadLock locker(lock_);
    return simPortRx_;
}

int SerialParameters::simPortTx() const
{
    ReadLock locker(lock_);
    return simPortTx_;
}
