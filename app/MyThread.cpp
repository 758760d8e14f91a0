#include "app/MyThread.h"

#include "app/DataFolder.h"
#include "app/DeviceSimulate.h"
#include "app/QtHostSerialPorts.h"
#include "base/FirmwareTasks.h"
#include "base/WriteFailure.h"
#include "lua/SerialPortWrapper.h"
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

// The pilot's changes are gone when this save fails: say which files and why.
void reportFailedSave(int result)
{
    const WriteFailure& failure = lastWriteFailure();
    bool removed = false;
    const QString folder = currentFolder(&removed);
    const auto shown = [&folder](const std::string& path) {
        return QFile::encodeName(QDir::cleanPath(QDir(folder).absoluteFilePath(QFile::decodeName(path.c_str()))));
    };
    const std::string reason = !failure.reason.empty() ? failure.reason
                               : failure.error         ? errorText(failure.error)
                                                       : "result code " + std::to_string(result);
    if (failure.path.empty())
        std::fprintf(stderr, "Could not save the model and the settings: %s\n", reason.c_str());
    else
        std::fprintf(stderr, "Could not save %s: %s\n", shown(failure.path).constData(), reason.c_str());
    for (const std::string& path : failure.notSaved)
        std::fprintf(stderr, "Could not save %s either: it is saved only after the file above.\n",
                     shown(path).constData());
    if (removed)
        std::fprintf(stderr, "The data folder %s was removed while this program ran.\n",
                     QFile::encodeName(QDir::toNativeSeparators(folder)).constData());
    std::fflush(stderr);
}

} // namespace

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
    // The applications' serial port is made, polled and deleted on this thread.
    QtHostSerialPorts serialPorts;
    hostSerialPorts.set(&serialPorts);
    auto device = std::make_unique<DeviceSimulate>();
    // The manager shows the header but does not own it.
    auto header = std::make_unique<FormHeader>();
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
            reportFailedSave(saved);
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
