#pragma once

#include "devices/DeviceLink.h"

#include <QObject>

#include <atomic>

// The device link of the firmware thread: the serial device bus with its built-in device
// simulator, the joystick and the flight-simulator link.
class DeviceSimulate : public QObject, public DeviceLink
{
    Q_OBJECT

public:
    // The one instance; the window's thread reads it too.
    static std::atomic<DeviceSimulate*> INSTANCE;

    explicit DeviceSimulate(QObject* parent = nullptr);
    ~DeviceSimulate() override;

    void run(short dt) override;
};
