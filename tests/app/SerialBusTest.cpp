/*
 * Runs the simulator's serial link against a pair of pseudo terminals, with the test acting as the
 * device on the far end. The fixture opens the near end through DeviceSimulate and silences
 * polling; each step then runs the simulator once and reads back the bytes it wrote. Bytes sent
 * the other way pass through the frame parser, whose counters tell the tests when input has been
 * handled. Requests and answers go through the global deviceSettings, which has to be reset around
 * each fixture test. Expected frames are built here with a separate CRC, so they don't lean on the
 * code under test.
 */
#include "app/DeviceSimulate.h"
#include "app/SafeSerialPort.h"
#include "app/SerialMonitor.h"
#include "app/SerialParameters.h"
#include "devices/DeviceStruct.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// CRC-16/KERMIT, bit by bit, independent of the code under test.
uint16_t kermit(const uint8_t* data, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        // The low bit is taken first, so the polynomial 0x1021 appears bit-reversed as 0x8408.
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return crc;
}

// Appends the CRC low byte first. With a start value of 0 and no final inversion, that order makes
// the CRC over the whole sealed frame come out as 0.
Bytes sealed(Bytes frame)
{
    const uint16_t crc = kermit(frame.data(), frame.size());
    frame.push_back(uint8_t(crc));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

// A device frame around a packet.
Bytes deviceFrame(const Bytes& packet)
{
    // The length byte counts the entire frame: three header bytes, the packet and two CRC bytes. A
    // packet of 7 bytes gives 12, or 0x0C.
    Bytes frame = {0x3B, 1, uint8_t(packet.size() + 5)};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return sealed(frame);
}

// Two linked pseudo terminals made by socat; the test plays the device on the far end.
class PtyPair
{
public:
    PtyPair()
    {
        // socat reports the pty names on standard error, so that is the channel waitForReadyRead
        // has to watch.
        socat_.setReadChannel(QProcess::StandardError);
        socat_.start("socat", {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
        QByteArray log;
        const QRegularExpression pty("PTY is (\\S+)");
        while (names_.size() < 2 && socat_.waitForReadyRead(5000)) {
            log += socat_.readAllStandardError();
            // The names are gathered afresh from the whole log on each pass, so one found earlier
            // isn't counted twice.
            names_.clear();
            for (auto it = pty.globalMatch(QString::fromLocal8Bit(log)); it.hasNext();)
                names_ << it.next().captured(1);
        }
        // The first name is left for the simulator and the second is opened here. O_NONBLOCK lets
        // drain() stop when nothing is waiting, and O_NOCTTY keeps the pty from becoming the
        // test's controlling terminal. Without two names fd_ stays -1 and ready() is false.
        if (names_.size() == 2)
            fd_ = ::open(names_[1].toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~PtyPair()
    {
        if (fd_ >= 0)
            ::close(fd_);
        stop();
    }
    bool ready() const { return fd_ >= 0; }
    QString portName() const { return names_.value(0); }
    // May run twice, once from a test and again from the destructor; the state check makes the
    // second call do nothing.
    void stop()
    {
        if (socat_.state() != QProcess::NotRunning) {
            socat_.terminate();
            socat_.waitForFinished(5000);
        }
    }

    // A short write fails the test, but the assertion returns only from this function, so the
    // caller carries on.
    void send(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Reads until `count` bytes came or nothing more arrives for a while.
    Bytes receive(size_t count)
    {
        Bytes bytes;
        pollfd p = {fd_, POLLIN, 0};
        // The two seconds apply to each wait, not to the total. A count set too high therefore
        // costs a two-second pause, and a read may also bring more than was asked for.
        while (bytes.size() < count && ::poll(&p, 1, 2000) > 0) {
            uint8_t buffer[512];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    // Everything waiting now.
    Bytes drain()
    {
        Bytes bytes;
        uint8_t buffer[512];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        return bytes;
    }

private:
    QProcess socat_;
    QStringList names_;
    int fd_ = -1;
};

// A missing key gives an invalid QVariant, whose string is empty, so callers can't tell a removed
// port from one stored as empty.
QVariant storedPort()
{
    QSettings settings("VELA model", QCoreApplication::applicationName());
    return settings.value("Serial/port");
}

class SerialBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ready()) << "socat did not make its ptys";
        deviceSettings.reset(true);
        sim.settings()->setPortName(pty.portName());
        // The port is opened by this run, not by setPortName, so the name has to be set first.
        sim.run(20);
        ASSERT_TRUE(sim.port()->isOpen()) << sim.settings()->errorText().toStdString();
        // A quiet link: no polling requests unless a test queues them.
        deviceSettings.reset(false);
        deviceSettings.detectionEnabled = 0;
        // Waits for output of the opening run to come through socat, then discards it, so that the
        // first step of a test doesn't read an old frame.
        pty.receive(1);
        pty.drain();
    }
    // deviceSettings outlives the fixture, so it is reset rather than handed to the next test as
    // this one left it.
    void TearDown() override { deviceSettings.reset(true); }

    // One step; the frame it wrote.
    Bytes step(size_t expected)
    {
        sim.run(20);
        return pty.receive(expected);
    }

    // Steps until the parser has delivered `count` packets; socat relays in its own time.
    void stepUntilDelivered(uint32_t count)
    {
        // Bounded at 200 steps, so a packet that never arrives ends in a failed expectation
        // instead of a hang. The step after the loop gives an unwanted further delivery a chance
        // to be counted.
        for (int i = 0; i < 200 && sim.parser().counters.delivered < count; ++i)
            step(12);
        step(12);
    }

    // Destruction runs in reverse order: the simulator goes while its pty still exists, and the
    // data folder goes last.
    TempDataDir dir;
    PtyPair pty;
    DeviceSimulate sim;
};

TEST_F(SerialBusTest, ChannelFrameLeavesEveryStep)
{
    // Ten bytes plus the CRC make 12, which is the 0x0C in the third byte.
    const Bytes expected = sealed({0x3E, 0x01, 0x0C, 0x00, 0x31, 0x04, 0xE0, 0x2E, 0xE0, 0x2E});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(12), expected);
    EXPECT_EQ(kermit(expected.data(), expected.size()), 0);

    // The window sees the open port through the settings; a pty is not in the system's list.
    SerialMonitor monitor;
    monitor.refresh();
    EXPECT_TRUE(monitor.showsOpen());
    EXPECT_EQ(storedPort().toString(), pty.portName());
}

TEST_F(SerialBusTest, RequestsRideInTheFrames)
{
    const uint8_t payload[4] = {0x10, 0x00, 1, 0x42};
    ASSERT_TRUE(deviceSettings.addWriteBufferCommand(payload, 4, 0x1234, 15, 0, true));
    // Queuing has already moved packetIndex on, so the request carries the number before it.
    const uint8_t seq = deviceSettings.packetIndex - 1;
    // The 12 bytes of a bare channel frame grow by 11: tag, length, four id bytes with the lowest
    // first, one zero byte and the four payload bytes. The inner length 9 leaves out the tag and
    // itself.
    Bytes frame = step(23);
    EXPECT_EQ(frame, sealed({0x3E, 0x01, 23, seq, 0x31, 0x04, 0xE0, 0x2E, 0xE0, 0x2E, 'T', 9, 0x34, 0x12, 0, 0, 0,
                             0x10, 0x00, 1, 0x42}));

    // Broadcasts go in a second frame of their own.
    deviceSettings.reset(false);
    deviceSettings.detectionEnabled = 0;
    const uint8_t tel[3] = {0x77, ':', 0};
    ASSERT_TRUE(deviceSettings.addBuffer(tel, 3, 1));
    // The broadcast frame has three header bytes, the three queued bytes and two CRC bytes, 8 in
    // all. The channel frame before it stays at 12 bytes, but its second byte is 0x03 instead of
    // 0x01.
    frame = step(12 + 8);
    const Bytes first = sealed({0x3E, 0x03, 0x0C, 0x00, 0x31, 0x04, 0xE0, 0x2E, 0xE0, 0x2E});
    Bytes both = first;
    const Bytes second = sealed({0x3D, 0x01, 8, 0x77, ':', 0});
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(frame, both);
}

TEST_F(SerialBusTest, DeviceAnswerSplitAcrossReadsIsDeliveredOnce)
{
    const uint8_t payload[3] = {0x10, 0x00, 2};
    // Ids up to 0xFFFF would be answered by the simulator.
    ASSERT_TRUE(deviceSettings.addReadBufferCommand(payload, 3, 0x00021234u, 15));
    const Bytes frame = step(21);
    ASSERT_EQ(frame.size(), 21u);
    // The device rebuilds the request from the frame and answers it.
    const uint8_t seq = frame[3];
    // The answer repeats the request's sequence number and id. Its inner length 10 covers four id
    // bytes, one flag byte, the three payload bytes sent back and two bytes of data.
    const Bytes answer = deviceFrame({seq, 'W', 10, 0x34, 0x12, 0x02, 0, 0, 0x10, 0x00, 2, 0xCD, 0xAB});
    // Cuts the frame just after the inner length, so the parser has to keep its state between
    // reads.
    pty.send(Bytes(answer.begin(), answer.begin() + 6));
    step(12);
    EXPECT_EQ(sim.parser().counters.delivered, 0u);
    pty.send(Bytes(answer.begin() + 6, answer.end()));
    stepUntilDelivered(1);
    EXPECT_EQ(sim.parser().counters.delivered, 1u);

    uint8_t data[27] = {};
    uint8_t length = 0;
    // Starts at a value other than the expected 0, so the check below proves that getResponse
    // wrote it.
    uint8_t flags = 0xFF;
    ASSERT_TRUE(deviceSettings.getResponse(CMD_RDD, 0x00021234u, data, &length, &flags));
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(length, 5);
    EXPECT_EQ(data[3], 0xCD);
    EXPECT_EQ(data[4], 0xAB);
}

TEST_F(SerialBusTest, BadInputIsDroppedAndCounted)
{
    Bytes corrupt = deviceFrame({1, '@', 0, 1, 2, 3, 4});
    // The flip comes after sealing, so the CRC no longer matches the contents.
    corrupt[5] ^= 0x01;
    Bytes input = {0x00, 0x55};                          // stray bytes
    input.insert(input.end(), {0x3B, 0x01, 0x07});       // length below 8
    input.insert(input.end(), {0x3C, 0x09});             // unknown type
    input.insert(input.end(), corrupt.begin(), corrupt.end());
    const Bytes own = sealed({0x3E, 0x01, 0x0C, 0x00, 0x31, 0x04, 0xE0, 0x2E, 0xE0, 0x2E});
    input.insert(input.end(), own.begin(), own.end());   // an echo of our own frame
    // The good frame comes last: its delivery shows that the parser found its way back after each
    // bad piece, and that all input before it has been counted.
    const Bytes good = deviceFrame({0, 'j', 4, 1, 2, 3, 4});
    input.insert(input.end(), good.begin(), good.end());
    pty.send(input);
    stepUntilDelivered(1);
    const SerialFrameParser::Counters& counters = sim.parser().counters;
    // Only 0x00 and 0x55 count as stray; the bytes of the short frame and of the unknown type are
    // not added here.
    EXPECT_EQ(counters.strayBytes, 2u);
    EXPECT_EQ(counters.shortFrames, 1u);
    EXPECT_EQ(counters.unknownTypes, 1u);
    EXPECT_EQ(counters.crcErrors, 1u);
    EXPECT_EQ(counters.masterFrames, 1u);
    EXPECT_EQ(counters.delivered, 1u);
    EXPECT_EQ(sim.parser().state(), SerialFrameParser::IDLE);
    EXPECT_EQ(deviceSettings.oxnBuffer.length, 4);
}

// Kept outside the test because a Qt message handler is a plain function and can't capture a local
// list.
QStringList debugLines;

void collectDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines << text;
}

TEST_F(SerialBusTest, GarbageOnTheLineWritesOneCrcLineASecond)
{
    FakeClock clock;
    debugLines.clear();
    // The complaints are debug lines of the device link, off unless switched on.
    QLoggingCategory::setFilterRules("vela.devices.debug=true");
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    Bytes corrupt = deviceFrame({1, '@', 0, 1, 2, 3, 4});
    corrupt[5] ^= 0x01;
    // Steps until every frame sent has been counted, so none is left over to be handled after the
    // clock has moved.
    auto flood = [&](int frames) {
        const uint32_t before = sim.parser().counters.crcErrors;
        Bytes input;
        for (int i = 0; i < frames; ++i)
            input.insert(input.end(), corrupt.begin(), corrupt.end());
        pty.send(input);
        for (int i = 0; i < 200 && sim.parser().counters.crcErrors < before + uint32_t(frames); ++i)
            step(12);
    };
    flood(500);
    clock.advance(999);
    flood(10);
    const QStringList first = debugLines.filter("CRC Error: ");
    clock.advance(1);
    flood(1);
    const QStringList second = debugLines.filter("CRC Error: ");
    // Rules and handler are put back before the assertions, since a failing ASSERT leaves the test
    // at once.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    EXPECT_EQ(sim.parser().counters.crcErrors, 511u);
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].startsWith("CRC Error: 3B 01 0C 01 40 ")) << first[0].toStdString();
    EXPECT_FALSE(first[0].contains("times"));
    ASSERT_EQ(second.size(), 2);
    // The first frame is logged by itself. The other 499 and the 10 at 999 ms stay silent, and the
    // one at 1000 ms reports them with itself: 499 + 10 + 1 = 510.
    EXPECT_TRUE(second[1].endsWith("(510 times)")) << second[1].toStdString();
}

TEST_F(SerialBusTest, EndingTheDeviceClosesAndForgetsThePort)
{
    // Ending socat takes the ptys away beneath the open port; the simulator may need several runs
    // to notice.
    pty.stop();
    for (int i = 0; i < 5 && sim.port()->isOpen(); ++i)
        sim.run(20);
    EXPECT_FALSE(sim.port()->isOpen());
    EXPECT_FALSE(sim.settings()->isOpen());
    EXPECT_TRUE(sim.settings()->portName().isEmpty());
    EXPECT_TRUE(storedPort().toString().isEmpty());
    EXPECT_TRUE(sim.settings()->errorText().startsWith("<b>Serial port error:</b><br>"));

    SerialMonitor monitor;
    monitor.refresh();
    EXPECT_FALSE(monitor.showsOpen());
}

// Uses no fixture, as a path that doesn't exist needs no ptys.
TEST(SerialPortTest, PortThatCannotBeOpenedIsForgotten)
{
    TempDataDir dir;
    DeviceSimulate sim;
    sim.settings()->setPortName("/nonexistent/ttyVELA");
    sim.run(20);
    EXPECT_FALSE(sim.port()->isOpen());
    EXPECT_TRUE(sim.settings()->portName().isEmpty());
    EXPECT_TRUE(storedPort().toString().isEmpty());
    EXPECT_TRUE(sim.settings()->errorText().startsWith("Unable to open serial port /nonexistent/ttyVELA.\nError: "))
        << sim.settings()->errorText().toStdString();
    // Nothing is retried until a port is chosen again.
    sim.settings()->setErrorText(QString());
    sim.run(20);
    EXPECT_TRUE(sim.settings()->errorText().isEmpty());
}

} // namespace
