#include "app/MyThread.h"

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

namespace {

// The pilot's changes are gone when this save fails: say which file and why.
void reportFailedSave(int result)
{
    const WriteFailure& failure = lastWriteFailure();
    const QString file = failure.path.empty() ? QString("the model and the settings")
                                              : QDir::current().absoluteFilePath(QString::fromStdString(failure.path));
    const std::string reason =
        failure.error ? errorText(failure.error) : "result code " + std::to_string(result);
    std::fprintf(stderr, "Could not save %s: %s\n", QFile::encodeName(QDir::cleanPath(file)).constData(),
                 reason.c_str());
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
