#include "app/MyThread.h"

#include "app/DeviceSimulate.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainPage.h"
#include "ui/FormManager.h"

MyThread::MyThread(Display* display, QObject* parent)
    : QThread(parent)
    , display_(display)
{
}

void MyThread::run()
{
    auto* device = new DeviceSimulate();
    manager_ = FormManager::instance(display_);
    manager_->setDeviceLink(device);
    manager_->setHeader(new FormHeader());
    manager_->addForm(new FormLoad(), true);
    manager_->addForm(new FormMainPage(), true);
    manager_->setDeviceLink(nullptr);
    FormManager::deleteInstance();
    manager_ = nullptr;
    delete device;
}
