/*
 * Each step takes the next request from the global deviceSettings and either answers it in memory,
 * as a simulated device would, or packs it with the joystick channels into a frame for the serial
 * port. A request answered by simulate() never reaches the wire; its answer goes straight back
 * through deviceSettings.receivePacket(), the same entry that packets parsed from the port use.
 * run() drives it all: joystick, simulator link, port errors and name changes, incoming bytes,
 * then tick(). Port settings live in a shared SerialParameters object that others can obtain
 * through sharedSettings() and keep after this object is gone.
 */
#include "app/DeviceSimulate.h"

#include "app/SDLJoystick.h"
#include "app/SafeSerialPort.h"
#include "app/SerialParameters.h"
#include "app/XSim.h"
#include "base/Crc16.h"
#include "base/DebugLog.h"
#include "devices/DeviceStruct.h"
#include "devices/QvLog.h"
#include "model/Model.h"
#include "settings/Config.h"

#include <QDebug>

#include <cstring>

#include <poll.h>

// Set and cleared under instanceLock_, so a reader holding the lock can use the object without its
// destructor overtaking it.
std::atomic<DeviceSimulate*> DeviceSimulate::INSTANCE{nullptr};
bool DeviceSimulate::quietSerial_ = true;
// The transfer simulate() is in the middle of: 0 none, 1 sending data blocks, 2 receiving data, 3
// listing files. Being static, it outlives a single object.
uint8_t DeviceSimulate::ftpOperation = 0;
Mutex DeviceSimulate::instanceLock_;

namespace {

constexpr int cBAUD_RATE = 125000;
constexpr int cNEUTRAL = 12000;
// Words sent while a joystick is open, whatever its number of axes; they fill 48 bytes of the
// frame.
constexpr int cJOYSTICK_WORDS = 24;

struct SimulatedFile
{
    const char* name;
    uint32_t size;
};
const SimulatedFile cFILES[2] = {{"Filename1.txt", 100}, {"File2.bin", 1000}};
// The block number travels in one byte and the end is recognised by the number after the last
// block, so this must stay below 256.
constexpr int cDATA_BLOCKS = 200;

// The casts come before the shifts because a byte is promoted to a signed int, and a top byte of
// 0x80 or more shifted by 24 would not fit. Bytes 34 12 00 00 give 0x1234.
uint32_t readId(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
           | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Writes the low byte first and drops what lies above the given byte count: 12000 (0x2EE0) in two
// bytes becomes E0 2E.
void writeLittle(unsigned char* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appends the frame's CRC (low byte first) after `end` bytes; the length with the CRC.
int sealFrame(unsigned char* frame, int end)
{
    writeLittle(frame + end, getCrc16Init(frame, static_cast<unsigned>(end), 0), 2);
    return end + 2;
}

// A function's last output (±4000) as ±1.0; the fallback function when the model lacks the first.
float functionOutput(Model& model, short code, short fallback)
{
    ModelFunction* function = model.getFunctionById(code, nullptr);
    if (!function && fallback != 0)
        function = model.getFunctionById(fallback, nullptr);
    return function ? static_cast<float>(function->output) * 0.00025f : 0.0f;
}

} // namespace

// Members are initialised in the order the class declares them, so settings_ must be declared
// before xsim_, whose arguments are read from it. INSTANCE is set last, once there is something
// complete to hand out.
DeviceSimulate::DeviceSimulate(QObject* parent)
    : QObject(parent)
    , settings_(std::make_shared<SerialParameters>())
    , port_(new SafeSerialPort(this))
    , joystick_(new SDLJoystick(this))
    , xsim_(new XSim(settings_->simAddress(), settings_->simPortRx(), settings_->simPortTx(),
                     settings_->simEnabled()))
{
    parser_.reset();
    // A direct connection runs the slot at once in the emitting thread, so the shared status
    // follows the port without waiting for an event loop.
    connect(port_, &SafeSerialPort::openStatusChanged, settings_.get(), &SerialParameters::setOpenStatus,
            Qt::DirectConnection);
    {
        MutexLock lock(instanceLock_);
        INSTANCE = this;
    }
    SerialNotifier::notify();
}

DeviceSimulate::~DeviceSimulate()
{
    {
        MutexLock lock(instanceLock_);
        DeviceSimulate* self = this;
        // Clears the pointer only if it still names this object; a newer instance that has taken
        // its place stays registered.
        INSTANCE.compare_exchange_strong(self, nullptr);
    }
    // Closed while settings_ still exists, since the port's status signal is connected to it.
    if (port_->isOpen())
        port_->close();
    // The port and the joystick have this object as QObject parent; deleting them here takes them
    // off its child list, so the base destructor does not delete them again. The simulator link
    // has no such parent.
    delete port_;
    delete joystick_;
    delete xsim_;
    SerialNotifier::notify();
}

// The lock covers both the load and the copy of the shared pointer, so the destructor cannot run
// between them. Null when no instance exists; a caller's copy keeps the settings alive beyond the
// instance.
std::shared_ptr<SerialParameters> DeviceSimulate::sharedSettings()
{
    MutexLock lock(instanceLock_);
    DeviceSimulate* instance = INSTANCE.load();
    return instance ? instance->settings_ : nullptr;
}

// One step. Port errors are handled before the name check and the read, so a failed port is
// already closed by then; reading precedes tick(), so packets that have arrived are delivered
// before the next request is chosen.
void DeviceSimulate::run(short dt)
{
    joystick_->select();

    if (xsim_->isEnabled()) {
        Model& model = config.model;
        xsim_->setActuators(functionOutput(model, 1, 8), functionOutput(model, 2, 9), functionOutput(model, 3, 11),
                            functionOutput(model, 4, 0));
        xsim_->updateSim();
    }

    if (port_->isOpen()) {
        const QSerialPort::SerialPortError error = port_->error();
        // A timeout is the ordinary result of the one-millisecond waits in this class and must not
        // close the port.
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
            qCWarning(lcHost).noquote() << port_->errorString();
            settings_->setErrorText(QString("<b>Serial port error:</b><br>%1").arg(port_->errorString()));
            setSerialPort(QString());
        }
    }

    // The name is read (under its lock) only after it changed.
    const unsigned nameChanges = settings_->portNameChanges();
    if (!portNameSeen_ || nameChanges != portNameChanges_) {
        portNameSeen_ = true;
        portNameChanges_ = nameChanges;
        const QString configured = settings_->portName();
        // setSerialPort() itself writes the name back to the settings; comparing with portName_
        // keeps that from closing and reopening the same port.
        if (configured != portName_)
            setSerialPort(configured);
    }

    if (port_->isOpen()) {
        // The devices answer between steps: a step whose port holds nothing (no bytes, no hang-up)
        // neither waits the millisecond nor lets Qt note its timeout.
        if (!quietSerial_ || portSignalled())
            port_->waitForReadyRead(1);
        readResponse();
    }
    tick(dt);
}

// A zero timeout makes this a pure look. Hang-ups and errors are reported by poll() without being
// asked for, and its own failure (-1) counts as a signal too, so in doubt the caller does the
// normal wait.
bool DeviceSimulate::portSignalled() const
{
    pollfd request = {static_cast<int>(port_->handle()), POLLIN, 0};
    return ::poll(&request, 1, 0) != 0;
}

// Closes the current port, then records the name here and in the settings. An empty name leaves
// the port closed, which is how errors switch it off.
void DeviceSimulate::setSerialPort(const QString& name)
{
    if (port_->isOpen())
        port_->close();
    portName_ = name;
    port_->setPortName(name);
    settings_->setPortName(name);
    if (!name.isEmpty()) {
        qCDebug(lcHost).noquote() << "Set Port:" << name;
        openSerial();
    }
}

void DeviceSimulate::openSerial()
{
    if (!port_->isOpen())
        port_->open(QIODevice::ReadWrite);
    if (!port_->isOpen()) {
        // The message is composed before the call below, which clears portName_. That call passes
        // an empty name, so it does not come back into openSerial().
        settings_->setErrorText(
            QString("Unable to open serial port %1.\nError: %2").arg(portName_, port_->errorString()));
        setSerialPort(QString());
        return;
    }
    // An error left from before the port was opened would close it again on the next step.
    port_->clearError();
    deviceSettings.reset(false);
    bool set = true;
    // The setter stands left of && here and below, so each parameter is still attempted after an
    // earlier one failed; set only remembers that something went wrong.
    if (port_->baudRate(QSerialPort::Input) != cBAUD_RATE || port_->baudRate(QSerialPort::Output) != cBAUD_RATE)
        set = port_->setBaudRate(cBAUD_RATE, QSerialPort::AllDirections) && set;
    if (port_->stopBits() != QSerialPort::OneStop)
        set = port_->setStopBits(QSerialPort::OneStop) && set;
    if (port_->dataBits() != QSerialPort::Data8)
        set = port_->setDataBits(QSerialPort::Data8) && set;
    if (port_->parity() != QSerialPort::NoParity)
        set = port_->setParity(QSerialPort::NoParity) && set;
    if (port_->flowControl() != QSerialPort::NoFlowControl)
        set = port_->setFlowControl(QSerialPort::NoFlowControl) && set;
    if (port_->isBreakEnabled())
        set = port_->setBreakEnabled(false) && set;
    port_->setTextModeEnabled(false);
    if (!set) {
        settings_->setErrorText(QString("Unable to set serial port parameters!\nError: %1").arg(port_->errorString()));
        // The port stays open: its error must not make the next step close it.
        port_->clearError();
    }
}

// Writes a byte count and then the channel words at pos, and returns the position after them. From
// pos 5, no joystick gives 4 bytes of neutral and returns 10; an open one gives 48 bytes and
// returns 54.
unsigned char DeviceSimulate::addPPM(unsigned char* frame, unsigned char pos)
{
    if (!joystick_->isOpen()) {
        frame[pos++] = 4;
        for (int i = 0; i < 2; ++i, pos += 2)
            writeLittle(frame + pos, cNEUTRAL, 2);
        return pos;
    }
    const Joystick& joystick = joystick_->current();
    const int axes = joystick.keptAxes();
    frame[pos++] = 2 * cJOYSTICK_WORDS;
    for (int i = 0; i < cJOYSTICK_WORDS; ++i, pos += 2) {
        // Full deflection moves 4000 from neutral: 32767 gives 16000, and -32768 gives 8000
        // because the division truncates. Words beyond the joystick's axes stay neutral.
        const int value = i < axes ? cNEUTRAL + joystick.axisValues[i] * 4000 / 32767 : cNEUTRAL;
        writeLittle(frame + pos, static_cast<uint32_t>(value), 2);
    }
    return pos;
}

void DeviceSimulate::tick(int dt)
{
    deviceSettings.updateDevices(static_cast<short>(dt));
    unsigned char length = 0;
    const unsigned char* request = deviceSettings.getBufferNext(&length);
    if (!request)
        length = 0;
    // Cleared before the request is handled, so after a simulated answer lastFrame() reports
    // length 0 instead of an old frame.
    frameLength_ = 0;
    framePending_ = false;
    if (length > 0 && simulate(request, length))
        return;

    if (!port_->isOpen()) {
        // Nobody reads the frame: its request is kept, and it is built only when asked for.
        pendingLength_ = length;
        if (length > 0)
            std::memcpy(pendingRequest_, request, length);
        framePending_ = true;
        return;
    }
    // Built even without a request, so an open port still gets the channel values on such a step.
    buildFrame(request, length);
    if (frameLength_ > 0) {
        // Only a write accepted in full counts as a sent frame.
        if (port_->write(reinterpret_cast<const char*>(frame_), frameLength_) == frameLength_) {
            ++framesSent_;
            port_->waitForBytesWritten(1);
        }
    }
}

// Builds a postponed frame on the first call and returns the same one until the next tick(). A
// postponed frame holds the joystick values of the moment of asking, not those of the tick.
const unsigned char* DeviceSimulate::lastFrame(int* length)
{
    if (framePending_) {
        framePending_ = false;
        buildFrame(pendingRequest_, pendingLength_);
    }
    *length = frameLength_;
    return frame_;
}

// Byte 2 of a frame is its whole length, CRC included. Most requests share the channel frame: byte
// 0 goes to frame_[3], the rest follows the channels. Without a joystick, an 8-byte request ends
// at 10 + 7 = 17 and the frame is 19 bytes long.
void DeviceSimulate::buildFrame(const unsigned char* request, unsigned char length)
{
    frame_[0] = 0x3E;
    frame_[1] = 1;
    frame_[3] = 0;
    frame_[4] = 0x31;
    int end = addPPM(frame_, 5);
    int total = 0;
    // These two commands travel in a second frame with its own header and CRC, right behind the
    // channel frame. Without a joystick, a 26-byte request gives 12 + 31 = 43 bytes in all.
    if (length >= 2 && (request[1] == CMD_RES || request[1] == CMD_TEL)) {
        frame_[1] = 3;
        frame_[2] = static_cast<unsigned char>(end + 2);
        const int second = sealFrame(frame_, end);
        frame_[second] = 0x3D;
        frame_[second + 1] = 1;
        frame_[second + 2] = static_cast<unsigned char>(length + 5);
        std::memcpy(frame_ + second + 3, request, length);
        total = second + sealFrame(frame_ + second, 3 + length);
    } else {
        if (length >= 2) {
            frame_[3] = request[0];
            std::memcpy(frame_ + end, request + 1, length - 1u);
            end += length - 1;
        }
        frame_[2] = static_cast<unsigned char>(end + 2);
        total = sealFrame(frame_, end);
    }
    frameLength_ = total;
}

void DeviceSimulate::readResponse()
{
    auto deliver = [](const unsigned char* packet, unsigned char length) {
        deviceSettings.receivePacket(packet, length);
    };
    while (port_->bytesAvailable() > 0) {
        const qint64 n = port_->read(reinterpret_cast<char*>(readBuffer_), sizeof readBuffer_);
        if (n <= 0)
            break;
        parser_.feed(readBuffer_, static_cast<int>(n), deliver);
    }
}

// Delivers the answer within the same tick, as if it had come from the port. Callers must have
// filled answer_ up to length, since the buffer is reused.
void DeviceSimulate::answer(unsigned char length)
{
    answerLength_ = length;
    deviceSettings.receivePacket(answer_, length);
}

// The length decides how much the receiver sees: 23 stops after the name, 25 adds the two version
// bytes, 26 the features as well.
void DeviceSimulate::answerDetection(const unsigned char* packet, uint32_t id, unsigned short hw,
                                     unsigned char protocol, unsigned char cntExt, const char* name,
                                     unsigned char info, unsigned char verL, unsigned char verH,
                                     unsigned char features, unsigned char length)
{
    std::memset(answer_, 0, sizeof answer_);
    answer_[0] = packet[0];
    answer_[1] = CMD_RES;
    answer_[2] = info;
    writeLittle(answer_ + 3, id, 4);
    writeLittle(answer_ + 7, hw, 2);
    answer_[9] = protocol;
    answer_[10] = cntExt;
    // The name owns bytes 11 to 22: a shorter one is padded with zeros, one of 12 characters has
    // no terminator.
    std::strncpy(reinterpret_cast<char*>(answer_ + 11), name, 12);
    answer_[23] = verL;
    answer_[24] = verH;
    answer_[25] = features;
    answer(length);
}

// k counts from 1 and must not exceed the number of entries in cFILES. "File2.bin" has 9
// characters, so byte 2 is 14 and the answer is 18 bytes long, the name's terminator included.
void DeviceSimulate::answerListEntry(const unsigned char* packet, unsigned char k)
{
    const SimulatedFile& file = cFILES[k - 1];
    const int nameLength = static_cast<int>(std::strlen(file.name));
    answer_[0] = packet[0];
    answer_[1] = CMD_DAT;
    answer_[2] = static_cast<unsigned char>(nameLength + 1 + 4);
    answer_[3] = k;
    writeLittle(answer_ + 4, file.size, 4);
    std::memcpy(answer_ + 8, file.name, nameLength + 1u);
    answer(static_cast<unsigned char>(nameLength + 9));
}

// The content is the same for any file asked for: 20 letters per block, with only the number k
// changing.
void DeviceSimulate::answerDataBlock(const unsigned char* packet, unsigned char k)
{
    answer_[0] = packet[0];
    answer_[1] = CMD_DAT;
    answer_[2] = 0x1F;
    answer_[3] = k;
    std::memset(answer_ + 4, 'A', 20);
    answer(24);
}

// Ends a listing or a data transfer. The operation is cleared before the packet is delivered, so a
// later acknowledgement is no longer taken for part of it.
void DeviceSimulate::answerEnd(const unsigned char* packet, unsigned char k)
{
    answer_[0] = packet[0];
    answer_[1] = CMD_DAT;
    answer_[2] = 1;
    answer_[3] = k;
    ftpOperation = 0;
    answer(4);
}

void DeviceSimulate::answerAck(const unsigned char* packet, unsigned char index)
{
    answer_[0] = packet[0];
    answer_[1] = CMD_ACK;
    answer_[2] = 1;
    answer_[3] = index;
    answer(4);
}

void DeviceSimulate::answerEcho(const unsigned char* packet, unsigned char length, const char* caption)
{
    std::memcpy(answer_, packet, length);
    if (length > 7)
        answer_[7] = 0;
    printbuffer(caption, answer_, length);
    answer(length);
}

// Each three-byte entry of the request is repeated with as many zero bytes behind it as its third
// byte asks for. One entry of size 4 in a 10-byte request gives 8 + 3 + 4 = 15 bytes, with 12 in
// byte 2.
bool DeviceSimulate::answerRead(const unsigned char* packet, unsigned char length)
{
    answer_[0] = packet[0];
    answer_[1] = CMD_RDD;
    std::memcpy(answer_ + 3, packet + 3, 4);
    answer_[7] = 0;
    int n = 8;
    // Entries that would make the answer longer than a packet are left out, from the first one on.
    for (int at = 7; at + 3 <= length; at += 3) {
        const int size = packet[at + 2];
        if (n + 3 + size > cDEVICE_PACKET_SIZE)
            break;
        answer_[n] = packet[at];
        answer_[n + 1] = packet[at + 1];
        answer_[n + 2] = static_cast<unsigned char>(size);
        std::memset(answer_ + n + 3, 0, static_cast<size_t>(size));
        n += 3 + size;
    }
    answer_[2] = static_cast<unsigned char>(n - 3);
    printbuffer("Read packet answer:  ", answer_, static_cast<unsigned char>(n));
    answer(static_cast<unsigned char>(n));
    return true;
}

// Returns true when the request was answered here and false when tick() should put it into a frame
// instead. Which devices answer depends on the id in bytes 3 to 6.
bool DeviceSimulate::simulate(const unsigned char* packet, unsigned char length)
{
    answerLength_ = 0;
    if (!packet || length < 2)
        return false;
    const unsigned char command = packet[1];

    // The file transfer first: its acknowledgements carry no id and only bytes 1 and 3 count.
    if (length >= 4) {
        // The acknowledged number plus one is the item to send next. For the listing, the request
        // itself yields entry 1, acknowledging 1 yields entry 2, and acknowledging 2 gives k = 3
        // and so the end packet.
        const int k = packet[3] + 1;
        if (ftpOperation == 2 && command == CMD_DAT) {
            answerAck(packet, packet[3]);
            return true;
        }
        if (ftpOperation == 3 && command == CMD_ACK) {
            if (k <= 2)
                answerListEntry(packet, static_cast<unsigned char>(k));
            else
                answerEnd(packet, static_cast<unsigned char>(k));
            return true;
        }
        if (ftpOperation == 1 && command == CMD_ACK) {
            if (k <= cDATA_BLOCKS)
                answerDataBlock(packet, static_cast<unsigned char>(k));
            else
                answerEnd(packet, static_cast<unsigned char>(k));
            return true;
        }
    }

    if (length < 7)
        return false;
    const uint32_t id = readId(packet + 3);
    // Byte 7 must be there and 0; a shorter request gets no answer.
    const bool detection = command == CMD_DET && length >= 8 && packet[7] == 0;

    if (id == cID_TORN && detection) {
        answerDetection(packet, cID_TORN, 0x0675, 1, 4, "TORN QV", 8, 1, 1, 0, 25);
        return true;
    }
    if (id == cID_K4) {
        switch (command) {
        case CMD_DET:
            if (detection) {
                answerDetection(packet, cID_K4, 0x06A1, 1, 6, "K4 QV", 23, 1, 1, 5, 26);
                return true;
            }
            break;
        case CMD_WRF:
            ftpOperation = 2;
            answerAck(packet, 1);
            return true;
        case CMD_RDF:
            ftpOperation = 1;
            answerDataBlock(packet, 1);
            return true;
        case CMD_LST:
            ftpOperation = 3;
            answerListEntry(packet, 1);
            return true;
        case CMD_RST:
            answerEcho(packet, length, "Reboot packet:        ");
            return true;
        case CMD_DEL:
        case CMD_PRG:
            // The echo is always 8 bytes, so a shorter request must not be copied.
            if (length < 8)
                break;
            answerEcho(packet, 8, command == CMD_DEL ? "Delete packet:        " : "File In progress packet:        ");
            return true;
        default:
            break;
        }
    } else if (id == cID_LUN3) {
        if (detection) {
            answerDetection(packet, cID_LUN3, 0x06A1, 1, 6, "LUN3", 8, 0, 0, 0, 23);
            return true;
        }
    } else if (id > 0xFFFF && id != cID_TORN) {
        // Larger ids outside the three built-in ones are not simulated; their requests go on to
        // the frame.
        return false;
    } else if (detection) {
        // Small ids are detected only when deviceSettings knows the device, whose own data then
        // fills the answer.
        const Device* device = deviceSettings.getDeviceById(id);
        if (!device)
            return false;
        answerDetection(packet, id, device->hw, device->protocol, device->cntExt, device->name, 23, device->verL,
                        device->verH, device->features, 26);
        return true;
    }

    // Reached by the built-in ids and by every id up to 0xFFFF. Reads and writes do not look the
    // device up, so even an unknown small id gets zeros or an echo.
    if (command == CMD_RDD)
        return answerRead(packet, length);
    if (command == CMD_WRI && length >= 8 && (packet[7] & 3) != 0) {
        answerEcho(packet, length, "Write packet answer:  ");
        return true;
    }
    return false;
}
