/*
 * Implements the serial port interface on QSerialPort with calls that block for a limited time
 * instead of relying on signals. Settings and transfers pass straight to Qt and return its result;
 * only waiting for input adds its own poll of the descriptor.
 */
#include "app/QtHostSerialPorts.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <poll.h>

namespace {

class QtHostSerialPort final : public HostSerialPort
{
public:
    void setPortName(const char* name) override { port_.setPortName(QString::fromLocal8Bit(name)); }
    bool open() override { return port_.open(QIODevice::ReadWrite); }
    bool isOpen() const override { return port_.isOpen(); }
    void close() override { port_.close(); }
    bool setBaudRate(int32_t baud) override { return port_.setBaudRate(baud, QSerialPort::AllDirections); }
    bool setOneStopBit() override { return port_.setStopBits(QSerialPort::OneStop); }
    bool setEightDataBits() override { return port_.setDataBits(QSerialPort::Data8); }
    bool setNoParity() override { return port_.setParity(QSerialPort::NoParity); }
    bool setNoFlowControl() override { return port_.setFlowControl(QSerialPort::NoFlowControl); }
    // Qt only buffers the bytes here; with no event loop, waitForBytesWritten is what sends them.
    int64_t write(const char* bytes, int64_t n) override { return port_.write(bytes, n); }
    bool waitForBytesWritten(int ms) override { return port_.waitForBytesWritten(ms); }

    bool waitForReadyRead(int ms) override
    {
        if (!port_.isOpen())
            return false;
        // Asked only when the descriptor has bytes: a timed-out wait would build an error text
        // every step.
        if (port_.bytesAvailable() == 0) {
            pollfd descriptor{static_cast<int>(port_.handle()), POLLIN, 0};
            // A timeout, a failed poll and a hang-up without data all count as no input.
            if (::poll(&descriptor, 1, ms) <= 0 || !(descriptor.revents & POLLIN))
                return false;
            // Moves the waiting bytes into Qt's buffer without blocking; bytesAvailable and read
            // see only that buffer.
            port_.waitForReadyRead(0);
        }
        return port_.bytesAvailable() > 0;
    }

    int64_t bytesAvailable() const override { return port_.bytesAvailable(); }
    int64_t read(char* bytes, int64_t n) override { return port_.read(bytes, n); }

private:
    QSerialPort port_;
};

} // namespace

HostSerialPort* QtHostSerialPorts::create()
{
    // The caller owns the port and deletes it.
    return new QtHostSerialPort();
}

void QtHostSerialPorts::listNames(void (*add)(const char* name, void* context), void* context)
{
    // The name's bytes are a temporary freed once add returns, so add must copy what it keeps.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        add(info.portName().toLocal8Bit().constData(), context);
}
