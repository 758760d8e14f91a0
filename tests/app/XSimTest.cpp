/*
 * Runs DeviceSimulate's X-Plane link against a UDP socket on loopback and checks the rows it sends
 * and how it judges what it receives. SetUp writes the address and ports to QSettings before it
 * builds the device; a test then sets model functions, moves the FakeClock, calls run and looks at
 * the listener, the link's counters and the captured log. The log lines sit in a namespace-wide
 * list because Qt's message handler is a plain function. TearDown puts the handler, filter rules,
 * settings and model functions back, as they outlive a test.
 */
#include "app/DeviceSimulate.h"
#include "app/XSim.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>
#include <QLoggingCategory>

#include <cstring>
#include <memory>

namespace {

QStringList lines;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    lines << text;
}

struct Row
{
    int32_t index = 0;
    float values[8] = {};
};

// Takes a 41-byte datagram apart: 5 characters of head, a 4-byte index and eight 4-byte floats, 5
// + 4 + 32 = 41. With another size the expectations fail, but the test goes on with a row of
// zeros.
Row parseRow(const QByteArray& datagram)
{
    Row row;
    EXPECT_EQ(datagram.size(), 41);
    EXPECT_TRUE(datagram.startsWith("DATA0"));
    if (datagram.size() == 41) {
        // Copied byte by byte, as offset 5 is not aligned for an int32_t.
        std::memcpy(&row.index, datagram.constData() + 5, 4);
        std::memcpy(row.values, datagram.constData() + 9, 32);
    }
    return row;
}

// The link to a listener on loopback, on the firmware clock; X-Plane receives on a free port.
class XSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, which localPort then tells the link.
        ASSERT_TRUE(listener.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QSettings settings("VELA model", QCoreApplication::applicationName());
        settings.beginGroup("Serial");
        settings.setValue("sim", true);
        settings.setValue("simAddr", "127.0.0.1");
        // The link picks a free port as well; tests learn it from boundPort after the first run.
        settings.setValue("simPortRx", 0);
        settings.setValue("simPortTx", listener.localPort());
        settings.sync();
        config.model.clearFunctions();
        sim = std::make_unique<DeviceSimulate>();
        lines.clear();
        QLoggingCategory::setFilterRules("vela.host.debug=true");
        // Installed after the device is built, so what its construction logs is not collected.
        previous = qInstallMessageHandler(collect);
    }
    void TearDown() override
    {
        // Removed before the device goes, so its destruction adds no lines either.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        sim.reset();
        config.model.clearFunctions();
        QSettings settings("VELA model", QCoreApplication::applicationName());
        settings.remove("Serial");
    }

    // May be called again for the same code: the function is added when missing and afterwards
    // only its output changes.
    void setFunction(short code, short output)
    {
        if (!config.model.getFunctionById(code, nullptr))
            config.model.addFunction(ModelFunction(code));
        config.model.getFunctionById(code, nullptr)->output = output;
    }

    // Empties the queue, so a call returns what arrived since the one before.
    std::vector<QByteArray> received()
    {
        std::vector<QByteArray> datagrams;
        while (listener.hasPendingDatagrams())
            datagrams.push_back(listener.receiveDatagram().data());
        return datagrams;
    }

    void sendFrom(const char* address, const QByteArray& datagram)
    {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(address), 0));
        ASSERT_EQ(sender.writeDatagram(datagram, QHostAddress::LocalHost, sim->xsim()->boundPort()),
                  datagram.size());
    }

    TempDataDir dir;
    FakeClock clock;
    QUdpSocket listener;
    std::unique_ptr<DeviceSimulate> sim;
    QtMessageHandler previous = nullptr;
};

TEST_F(XSimTest, RowsCarryTheModelFunctionsAtMostEveryFiftyMilliseconds)
{
    setFunction(1, 4000);   // aileron wins over roll
    setFunction(8, -4000);
    setFunction(9, -2000);  // pitch stands in for the missing elevator
    setFunction(4, -4000);  // negative throttle is sent as 0
    sim->run(20);
    EXPECT_TRUE(received().empty());
    ASSERT_NE(sim->xsim()->boundPort(), 0);
    EXPECT_TRUE(lines.join('\n').contains("Please start X-Plane 10 manually"));

    clock.advance(50);
    sim->run(20);
    std::vector<QByteArray> datagrams = received();
    ASSERT_EQ(datagrams.size(), 2u);
    const Row controls = parseRow(datagrams[0]);
    EXPECT_EQ(controls.index, 11);
    // An output of 4000 stands for 1.0, so the pitch of -2000 gives -0.5. Function 3 is not set
    // yet and leaves fields 2 and 4 at 0.
    const float expectedControls[8] = {-0.5f, 1.0f, 0.0f, -999.0f, 0.0f, -999.0f, -999.0f, -999.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(controls.values[i], expectedControls[i]) << i;
    const Row engines = parseRow(datagrams[1]);
    EXPECT_EQ(engines.index, 25);
    const float expectedEngines[8] = {0, 0, 0, 0, -999.0f, -999.0f, -999.0f, -999.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(engines.values[i], expectedEngines[i]) << i;

    setFunction(4, 2000);
    setFunction(3, -1000);
    // Rows have just been sent. Steps 20 and 40 ms later stay silent, and the one at 60 ms is the
    // first past the fifty.
    for (int step = 0; step < 2; ++step) {
        clock.advance(20);
        sim->run(20);
        EXPECT_TRUE(received().empty()) << step;
    }
    clock.advance(20);
    sim->run(20);
    datagrams = received();
    ASSERT_EQ(datagrams.size(), 2u);
    // Function 3 fills two fields of the row, both with -1000 / 4000 = -0.25.
    EXPECT_FLOAT_EQ(parseRow(datagrams[0]).values[2], -0.25f);
    EXPECT_FLOAT_EQ(parseRow(datagrams[0]).values[4], -0.25f);
    EXPECT_FLOAT_EQ(parseRow(datagrams[1]).values[0], 0.5f);
}

TEST_F(XSimTest, WithoutTheModelFunctionsAllFieldsAreZero)
{
    clock.advance(50);
    sim->run(20);
    const std::vector<QByteArray> datagrams = received();
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_FLOAT_EQ(parseRow(datagrams[0]).values[1], 0.0f);
    EXPECT_FLOAT_EQ(parseRow(datagrams[1]).values[0], 0.0f);
}

TEST_F(XSimTest, IncomingDatagramsAreFilteredAndJudgedByTheirLength)
{
    sim->run(20);
    // Two rows of 36 bytes follow the head, hence the count of 2 further down.
    const QByteArray rows = QByteArray("DATA@") + QByteArray(72, '\0');
    sendFrom("127.0.0.2", rows);
    sim->run(20);
    EXPECT_EQ(sim->xsim()->counters.foreignSenders, 1u);
    EXPECT_EQ(sim->xsim()->counters.rows, 0u);

    // Zeros inside the rows do not cut the datagram short.
    sendFrom("127.0.0.1", rows);
    sim->run(20);
    EXPECT_EQ(sim->xsim()->counters.rows, 2u);

    lines.clear();
    // 37 bytes are one row and a byte over, which no number of whole rows gives.
    const QByteArray wrong = QByteArray("DATA@") + QByteArray(37, '\x01');
    sendFrom("127.0.0.1", wrong);
    sendFrom("127.0.0.1", wrong);
    sim->run(20);
    EXPECT_EQ(sim->xsim()->counters.badLengths, 2u);
    // Both datagrams are counted, but one line is logged for the second. In it 42 is the decimal
    // length, 5 + 37, followed by the first 16 bytes in hex.
    ASSERT_EQ(lines.filter("incorrect length of UDP packet: ").size(), 1);
    EXPECT_EQ(lines.filter("incorrect length of UDP packet: ").first(),
              "incorrect length of UDP packet: 42 44 41 54 41 40 01 01 01 01 01 01 01 01 01 01 01");
    // After a second the next line may appear; it stands for the datagram held back and the new
    // one.
    clock.advance(1000);
    sendFrom("127.0.0.1", wrong);
    sim->run(20);
    ASSERT_EQ(lines.filter("incorrect length of UDP packet: ").size(), 2);
    EXPECT_TRUE(lines.filter("incorrect length of UDP packet: ").last().endsWith(" (2 times)"));

    // Other data is ignored.
    sendFrom("127.0.0.1", QByteArray("XYZ"));
    sim->run(20);
    EXPECT_EQ(sim->xsim()->counters.badLengths, 3u);
}

TEST_F(XSimTest, AStepReadsAtMostSixteenDatagrams)
{
    sim->run(20);
    // Of 20 waiting datagrams the first step takes 16 and the second the other 4, so a flood
    // cannot hold up one step.
    for (int i = 0; i < 20; ++i)
        sendFrom("127.0.0.1", QByteArray("DATA@"));
    sim->run(20);
    EXPECT_EQ(sim->xsim()->counters.received, 16u);
    sim->run(20);
    EXPECT_EQ(sim->xsim()->counters.received, 20u);
}

TEST(XSimDisabledTest, DisabledLinkOpensNoSocket)
{
    // Built without the fixture; the last argument switches the link off, and updateSim must then
    // neither bind nor send.
    XSim link("127.0.0.1", 0, 9, false);
    link.updateSim();
    EXPECT_EQ(link.boundPort(), 0);
    EXPECT_EQ(link.counters.sent, 0u);
}

} // namespace
