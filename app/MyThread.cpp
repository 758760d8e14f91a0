#include "app/MyThread.h"
#include "lua/state/LuaGate.h"
#include "base/Threads.h"

#include "app/DataFolder.h"
#include "app/DeviceSimulate.h"
#include "app/QtHostSerialPorts.h"
#include "base/FirmwareTasks.h"
#include "base/WriteFailure.h"
#include "lua/libs/SerialPortWrapper.h"
#include "model/ModelLimits.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "ui/Form.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainPage.h"
#include "ui/FormManager.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// The data folder as it stands now (it follows a rename while the program runs); where it was
// removed, the folder it was, and removed is set.
QString currentFolder(bool* removed)
{
    char buffer[4096];
    *removed = ::getcwd(buffer, sizeof buffer) == nullptr;
    return *removed ? DataFolder::path() : QFile::decodeName(buffer);
}

} // namespace

QString failedSaveText(int result)
{
    const WriteFailure& failure = lastWriteFailure();
    bool removed = false;
    const QString folder = currentFolder(&removed);
    const auto shown = [&folder](const std::string& path) {
        return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absoluteFilePath(QFile::decodeName(path.c_str()))));
    };
    const QString reason = !failure.reason.empty() ? QString::fromStdString(failure.reason)
                           : failure.error         ? QString::fromStdString(errorText(failure.error))
                                                   : QString("result code %1").arg(result);
    QString text = failure.path.empty() ? QString("Could not save the model and the settings: %1\n").arg(reason)
                                        : QString("Could not save %1: %2\n").arg(shown(failure.path), reason);
    for (const std::string& path : failure.notSaved)
        text += QString("Could not save %1 either: it is saved only after the file above.\n").arg(shown(path));
    if (removed)
        text += QString("The data folder %1 was removed while this program ran.\n").arg(QDir::toNativeSeparators(folder));
    return text;
}

MyThread::MyThread(Display* display, QObject* parent)
    : QThread(parent)
    , display_(display)
{
}

void MyThread::requestSaveAndQuit()
{
    saveOnExit_.store(true);
    Config::setTurnOff();
}

void MyThread::run()
{
    nameThisThread(ThreadKind::Firmware);
    // The Lua state a firmware thread that ended left (a window started again) is this one's now.
    LuaGate::holdHere();
    // The applications' serial port is made, polled and deleted on this thread.
    QtHostSerialPorts serialPorts;
    hostSerialPorts.set(&serialPorts);
    auto device = std::make_unique<DeviceSimulate>();
    // The manager shows the header but does not own it.
    auto header = std::make_unique<FormHeader>();
    // A run starts as the transmitter does from power on: with no model. One that an earlier run
    // in this process left (a window started again) would be taken for the one the settings name,
    // shown, and saved over its file at the end.
    Model::startEditing();
    config.model = Model(cOUTPUT_CHANNELS);
    config.model.finishEditing(false);
    manager_ = FormManager::instance(display_);
    manager_->setDeviceLink(device.get());
    FirmwareTasks::setLoopRunning(true);
    manager_->setHeader(header.get());
    manager_->addForm(new FormLoad(), true);
    manager_->addForm(new FormMainPage(), true);
    FirmwareTasks::setLoopRunning(false);
    if (saveOnExit_.load() && startCaught) {
        Form::disableLuaBackup();
        const int saved = saveAll();
        if (saved != 0) {
            std::fputs(failedSaveText(saved).toLocal8Bit().constData(), stderr);
            std::fflush(stderr);
            exitStatus_.store(1);
        }
    }
    manager_->setDeviceLink(nullptr);
    FormManager::deleteInstance();
    manager_ = nullptr;
    header.reset();
    device.reset();
    serial.deInit();
    hostSerialPorts.set(nullptr);
    ended_.store(true, std::memory_order_release);
}

void MyThread::join()
{
    wait();
    ended_.load(std::memory_order_acquire);
}
