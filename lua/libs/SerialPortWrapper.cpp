/*
 * Gives the Lua applications one host serial port without ever waiting on it: writes go straight
 * to the port, and reads are polled into a ring that callers reach through getRing. init creates
 * the port object and the ring when they are missing and lets changePort open and configure the
 * device; deInit undoes all of it, so init can start again. portName decides whether changePort
 * opens a port afresh or only sets a new rate.
 */
#include "lua/libs/SerialPortWrapper.h"

#include "base/DebugLog.h"
#include "base/HostSerialPort.h"

#include <QByteArray>
#include <QDebug>

#include <cstring>

SerialPortWrapper serial;

SerialPortWrapper::~SerialPortWrapper()
{
    delete port;
    ring.deInit();
}

bool SerialPortWrapper::init(const char* name, int32_t baud, uint8_t newMode)
{
    // Dropped first, so a failed init leaves write refusing even if an earlier init had succeeded.
    initialized = false;
    if (!port) {
        HostSerialPorts* ports = hostSerialPorts.get();
        port = ports ? ports->create() : nullptr;
        if (!port)
            return false;
    }
    // A ring that already has a size is kept, so a repeated init does not throw away bytes still
    // waiting in it.
    if (ring.getSize() == 0)
        ring.init(kRingSize);
    if (!changePort(name, baud))
        return false;
    mode = newMode;
    initialized = true;
    return true;
}

namespace {

// A name the host lists among its serial ports. The toolkit opens any other name as a device
// path ("/dev/" and the name), which could reach another terminal of the user.
bool isListedPort(const char* name)
{
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    if (HostSerialPorts* ports = hostSerialPorts.get()) {
        ports->listNames(
            [](const char* listed, void* context) {
                Search* s = static_cast<Search*>(context);
                s->found = s->found || std::strcmp(listed, s->name) == 0;
            },
            &search);
    }
    return search.found;
}

} // namespace

bool SerialPortWrapper::changePort(const char* name, int32_t baud)
{
    if (!port)
        return false;
    // The name and its terminator must fit portName, so at most 7 characters pass; a null or
    // longer name becomes COM1.
    if (!name || std::strlen(name) >= sizeof portName)
        name = "COM1";
    if (std::strcmp(name, portName) != 0) {
        // Checked before the current port is touched: a refused name leaves that port open and its
        // name remembered.
        if (!isListedPort(name))
            return false;
        // Forgotten before the switch, so if opening the new port fails, asking for the old name
        // again counts as a change and reopens it.
        portName[0] = '\0';
        if (port->isOpen())
            port->close();
        port->setPortName(name);
    }
    // Still open here means the name did not change, so the rate is the only thing to set.
    if (port->isOpen()) {
        qCDebug(lcLua).nospace() << "Setting baudrate: " << baud;
        return port->setBaudRate(baud);
    }
    if (!port->open())
        return false;
    qCDebug(lcLua).nospace() << "Set Port: " << name;
    const bool stop = port->setOneStopBit();
    const bool rate = port->setBaudRate(baud);
    const bool bits = port->setEightDataBits();
    const bool parity = port->setNoParity();
    const bool flow = port->setNoFlowControl();
    // The name is remembered only when all five settings were accepted; one refusal closes the
    // port again.
    if (stop && rate && bits && parity && flow) {
        std::strcpy(portName, name);
        return true;
    }
    port->close();
    return false;
}

bool SerialPortWrapper::write(const uint8_t* bytes, uint32_t n)
{
    if (!initialized || n == 0 || !port)
        return false;
    const int64_t written = port->write(reinterpret_cast<const char*>(bytes), n);
    port->waitForBytesWritten(0);
    // A partial write is a failure too: 3 of 5 bytes accepted gives false, though those 3 may
    // still go out.
    if (written != static_cast<int64_t>(n)) {
        qCWarning(lcLua) << "Unable to write serial data";
        return false;
    }
    return true;
}

bool SerialPortWrapper::update()
{
    // A zero timeout makes this a poll, so a step with no data returns at once.
    if (!port || !port->waitForReadyRead(0))
        return false;
    const int64_t available = port->bytesAvailable();
    if (available <= 0)
        return false;
    QByteArray bytes(static_cast<int>(available), '\0');
    const int64_t read = port->read(bytes.data(), available);
    if (read <= 0)
        return false;
    // The read may give fewer bytes than were announced; the unused tail must not reach the ring.
    bytes.resize(static_cast<int>(read));
    qCDebug(lcLua).nospace().noquote() << "Read: " << bytes;
    ring.write(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(read));
    return true;
}

bool SerialPortWrapper::setBaudrate(int32_t baud)
{
    return port && port->setBaudRate(baud);
}

void SerialPortWrapper::deInit()
{
    if (port && port->isOpen())
        port->close();
    delete port;
    port = nullptr;
    ring.deInit();
    initialized = false;
    mode = 0;
    portName[0] = '\0';
}
