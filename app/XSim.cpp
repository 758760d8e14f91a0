/*
 * Exchanges UDP datagrams with the flight simulator, driven by repeated calls to updateSim.
 * setActuators only stores values; updateSim makes the sockets on its first enabled call, reads
 * what has arrived, and sends the latest values once the send interval has passed. Received
 * datagrams are filtered by sender, checked for shape and counted, but change nothing else.
 */
#include "app/XSim.h"

#include "base/DebugLog.h"
#include "base/HostClock.h"

#include <QDebug>
#include <QUdpSocket>

#include <cstring>

namespace {

constexpr float cUNUSED = -999.0f;
constexpr int cROW_SIZE = 36;
constexpr int cSHOWN_BYTES = 16;

// How many occurrences a complaint line stands for, when more than one.
QString timesSuffix(uint32_t times)
{
    return times > 1 ? QString(" (%1 times)").arg(times) : QString();
}

// Writes the lowest byte first whatever the host's byte order: 25 becomes 19 00 00 00 in
// hexadecimal.
void putLittle32(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

} // namespace

XSim::XSim(const QString& address, int receivePort, int sendPort, bool enabled)
    : address_(address)
    , host_(address)
    , receivePort_(receivePort)
    , sendPort_(sendPort)
    , enabled_(enabled)
    , sendTimer_(tickMilliseconds())
    , receiveTimer_(sendTimer_)
{
}

XSim::~XSim()
{
    // The sockets have no parent, so they are deleted here; both are still null if no enabled
    // update ever ran.
    delete receiveSocket_;
    delete sendSocket_;
}

void XSim::setActuators(float aileron, float elevator, float rudder, float throttle)
{
    aileron_ = aileron;
    elevator_ = elevator;
    rudder_ = rudder;
    throttle_ = throttle;
}

void XSim::updateSim()
{
    if (!enabled_)
        return;
    // Made here rather than in the constructor, so the sockets belong to the thread that runs the
    // updates.
    if (!receiveSocket_) {
        receiveSocket_ = new QUdpSocket();
        sendSocket_ = new QUdpSocket();
        setupUdpPorts(address_, receivePort_, sendPort_);
        setupProcess();
    }
    if (receiveSocket_->hasPendingDatagrams())
        receiveUpdate();
    if (tickMilliseconds() - sendTimer_ >= cSEND_INTERVAL_MS)
        transmitUpdate();
}

void XSim::setupUdpPorts(const QString& address, int receivePort, int sendPort)
{
    host_ = QHostAddress(address);
    receivePort_ = receivePort;
    sendPort_ = sendPort;
    // A failed bind is not reported: sending still works.
    receiveSocket_->bind(host_, static_cast<quint16>(receivePort));
}

bool XSim::setupProcess()
{
    qCDebug(lcHost).noquote() << QString("Please start X-Plane 10 manually, and make sure it is setup to output its ")
                              + "data to host " + address_ + " UDP port " + QString::number(receivePort_);
    return true;
}

// Gives 0 before the sockets exist and when the bind failed.
quint16 XSim::boundPort() const
{
    return receiveSocket_ && receiveSocket_->state() == QAbstractSocket::BoundState ? receiveSocket_->localPort()
                                                                                   : 0;
}

// Sends one row: five header bytes, the row number at offset 5, then eight floats from offset 9,
// so the last ends at 9 + 32 = 41 bytes. Needs the sockets that updateSim makes.
void XSim::send(int row, const float (&values)[8])
{
    char datagram[cDATAGRAM_SIZE];
    std::memcpy(datagram, "DATA0", 5);
    putLittle32(datagram + 5, static_cast<uint32_t>(row));
    for (int i = 0; i < 8; ++i) {
        uint32_t bits = 0;
        // Copies the float's bit pattern; a cast would convert the value to an integer instead.
        std::memcpy(&bits, &values[i], sizeof bits);
        putLittle32(datagram + 9 + 4 * i, bits);
    }
    if (sendSocket_->writeDatagram(datagram, sizeof datagram, host_, static_cast<quint16>(sendPort_))
        == sizeof datagram) {
        ++counters.sent;
    } else {
        ++counters.sendErrors;
        uint32_t times = 0;
        if (sendComplaints_.allow(&times))
            qCWarning(lcHost).noquote() << "Error sending UDP packet to XPlane: " + sendSocket_->errorString() +
                                               timesSuffix(times) + "\n";
    }
}

void XSim::transmitUpdate()
{
    sendTimer_ = tickMilliseconds();
    const float controls[8] = {elevator_, aileron_, rudder_, cUNUSED, rudder_, cUNUSED, cUNUSED, cUNUSED};
    send(11, controls);
    // A negative throttle is sent as zero: -0.5 goes out as 0.0.
    const float throttle = throttle_ < 0 ? 0.0f : throttle_;
    const float engines[8] = {throttle, throttle, throttle, throttle, cUNUSED, cUNUSED, cUNUSED, cUNUSED};
    send(25, engines);
    // UDP datagrams leave in writeDatagram itself: nothing is left to wait for.
}

void XSim::receiveUpdate()
{
    receiveTimer_ = tickMilliseconds();
    // Datagrams from other hosts count towards the limit too, so a burst cannot hold up the step;
    // the rest wait for the next update.
    for (int n = 0; n < cMAX_DATAGRAMS_PER_STEP && receiveSocket_->hasPendingDatagrams(); ++n) {
        // Taken before reading, because readDatagram drops what does not fit the buffer and the
        // length check needs the full size.
        const qint64 size = receiveSocket_->pendingDatagramSize();
        QHostAddress sender;
        const qint64 read = receiveSocket_->readDatagram(datagram_, sizeof datagram_, &sender);
        if (read < 0)
            break;
        ++counters.received;
        // Only the configured host drives the link.
        if (!sender.isEqual(host_, QHostAddress::TolerantConversion)) {
            ++counters.foreignSenders;
            continue;
        }
        processUpdate(datagram_, static_cast<int>(size < 0 ? read : size));
    }
}

void XSim::processUpdate(const char* data, int length)
{
    if (length < 4 || std::memcmp(data, "DATA", 4) != 0)
        return;
    // After the five header bytes only whole rows may follow: 41 bytes leave 36, one row; 77 leave
    // 72, two rows; 40 leave 35 and are refused. A bare four-byte tag gives -1 and is refused too.
    const int rest = length - 5;
    if (rest < 0 || rest % cROW_SIZE != 0) {
        ++counters.badLengths;
        uint32_t times = 0;
        if (!lengthComplaints_.allow(&times))
            return;
        // The length may exceed what the buffer holds, so the dump is capped by the buffer's size
        // as well as by cSHOWN_BYTES.
        const int shown = qMin(length, qMin(cSHOWN_BYTES, static_cast<int>(sizeof datagram_)));
        qCDebug(lcHost).noquote() << "incorrect length of UDP packet: " + QString::number(length) + " "
                                          + QByteArray(data, shown).toHex(' ') + timesSuffix(times);
        return;
    }
    // Incoming rows have no effect on the emulator; they are only walked.
    counters.rows += static_cast<uint32_t>(rest / cROW_SIZE);
}
