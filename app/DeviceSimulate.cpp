#include "app/DeviceSimulate.h"

std::atomic<DeviceSimulate*> DeviceSimulate::INSTANCE{nullptr};

// Stand-in: no bus, joystick or simulator link yet; every step passes without traffic.
DeviceSimulate::DeviceSimulate(QObject* parent)
    : QObject(parent)
{
    INSTANCE = this;
}

DeviceSimulate::~DeviceSimulate()
{
    DeviceSimulate* self = this;
    INSTANCE.compare_exchange_strong(self, nullptr);
}

void DeviceSimulate::run(short) {}
