#pragma once

#include <atomic>
#include <cstdint>

// One serial port of the host computer. The host implements it over its toolkit; the firmware
// creates, polls and deletes it on its own thread, never waiting (timeouts of 0 ms).
class HostSerialPort
{
public:
    virtual ~HostSerialPort() = default;

    virtual void setPortName(const char* name) = 0;
    // Opens for reading and writing.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Each gives whether the port took the setting.
    virtual bool setBaudRate(int32_t baud) = 0;
    virtual bool setOneStopBit() = 0;
    virtual bool setEightDataBits() = 0;
    virtual bool setNoParity() = 0;
    virtual bool setNoFlowControl() = 0;
    // The number of bytes taken, or -1.
    virtual int64_t write(const char* bytes, int64_t n) = 0;
    virtual bool waitForBytesWritten(int ms) = 0;
    // True when bytes wait to be read.
    virtual bool waitForReadyRead(int ms) = 0;
    virtual int64_t bytesAvailable() const = 0;
    virtual int64_t read(char* bytes, int64_t n) = 0;
};

// The host's serial ports: makes port objects and lists the names the computer offers.
class HostSerialPorts
{
public:
    virtual ~HostSerialPorts() = default;
    // A new port without a name, or null.
    virtual HostSerialPort* create() = 0;
    // Calls add for each port name, in the toolkit's order.
    virtual void listNames(void (*add)(const char* name, void* context), void* context) = 0;
};

// The ports the host installed; null before the host sets them (no port can then be opened).
class HostSerialPortsHandle
{
public:
    HostSerialPorts* get() const { return current_.load(std::memory_order_acquire); }
    void set(HostSerialPorts* ports) { current_.store(ports, std::memory_order_release); }

private:
    std::atomic<HostSerialPorts*> current_{nullptr};
};

extern HostSerialPortsHandle hostSerialPorts;
