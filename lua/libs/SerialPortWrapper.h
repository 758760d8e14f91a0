#pragma once

#include "base/Buffer.h"

#include <cstdint>

class HostSerialPort;

// The serial port of the Lua applications: one host port polled once per step, with a ring for
// the bytes received. Only the firmware thread uses it.
class SerialPortWrapper
{
public:
    static constexpr uint32_t kRingSize = 10000;

    SerialPortWrapper() = default;
    ~SerialPortWrapper();
    SerialPortWrapper(const SerialPortWrapper&) = delete;
    SerialPortWrapper& operator=(const SerialPortWrapper&) = delete;

    bool init(const char* name, int32_t baud, uint8_t mode);
    bool changePort(const char* name, int32_t baud);
    bool write(const uint8_t* bytes, uint32_t n);
    // Moves what arrived into the ring; true when bytes arrived.
    bool update();
    bool setBaudrate(int32_t baud);
    void deInit();
    bool isInitialized() const { return initialized; }
    uint8_t getMode() const { return mode; }
    Buffer& getRing() { return ring; }

private:
    HostSerialPort* port = nullptr;
    Buffer ring;
    bool initialized = false;
    uint8_t mode = 0;
    char portName[8] = {};
};

extern SerialPortWrapper serial;
