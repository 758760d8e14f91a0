#pragma once

#include "base/HostSerialPort.h"

// The host's serial ports over QSerialPort and QSerialPortInfo. Ports are made, used and
// deleted on the thread that asks for them, which needs no event loop.
class QtHostSerialPorts final : public HostSerialPorts
{
public:
    HostSerialPort* create() override;
    void listNames(void (*add)(const char* name, void* context), void* context) override;
};
