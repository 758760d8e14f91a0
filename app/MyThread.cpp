#include "app/MyThread.h"

#include "app/DeviceSimulate.h"
#include "base/FirmwareTasks.h"
#include "model/file/ModelList.h"
#include "settings/Config.h"
#include "ui/Form.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainPage.h"
#include "ui/FormManager.h"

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
    auto* device = new DeviceSimulate();
    manager_ = FormManager::instance(display_);
    manager_->setDeviceLink(device);
    FirmwareTasks::setLoopRunning(true);
    manager_->setHeader(new FormHeader());
    manager_->addForm(new FormLoad(), true);
    manager_->addForm(new FormMainPage(), true);
    FirmwareTasks::setLoopRunning(false);
    if (saveOnExit_.load() && startCaught) {
        Form::disableLuaBackup();
        saveAll();
    }
    manager_->setDeviceLink(nullptr);
    FormManager::deleteInstance();
    manager_ = nullptr;
    delete device;
}
