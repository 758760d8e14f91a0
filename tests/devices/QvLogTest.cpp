/*
 * Checks the packet trace kept in qv.log and the debug line printed for a buffer. A trace is
 * opened with qv_log_init, filled by the device link or by direct appends, and closed with
 * qv_log_finish. FileWork::finishAll has to come before the file is read, so that queued work has
 * reached the disk. The trace belongs to the whole process and not to a test, which is why the
 * fixture closes it.
 */
#include "base/FileWork.h"
#include "devices/DeviceStruct.h"
#include "devices/QvLog.h"
#include "tests/support/TempDataDir.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string cHEADER = "############## QV_Log ##############\n";

// Global because a Qt message handler is a plain function and cannot carry a list of its own.
std::vector<std::string> debugLines;

void collectDebugLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines.push_back(text.toStdString());
}

class QvLog : public ::testing::Test
{
protected:
    // Also closes the trace when an assertion ends a test early. It runs before the directory
    // member is destroyed.
    ~QvLog() override { qv_log_finish(); }

    TempDataDir dir;
};

TEST_F(QvLog, TracesPacketsSentAndRepliesCollected)
{
    auto link = std::make_unique<DeviceStruct>();
    qv_log_init();
    // The queued packets carry this index onwards: 1F, then 20. The write after reset(false) has
    // 21, so the reset keeps the count.
    link->packetIndex = 0x1F;
    link->updateDevices(20); // RES 1F and TEL 20 queued
    unsigned char length = 0;
    link->getBufferNext(&length);
    link->getBufferNext(&length);
    link->reset(false);
    link->detectionEnabled = 0;
    const unsigned char payload[3] = {0x10, 0x00, 2};
    ASSERT_TRUE(link->addWriteBufferCommand(payload, 3, 0xA1B2C3D4u, 15, 2, true));
    const unsigned char* request = link->getBufferNext(&length);
    // The reply repeats the request's index in its first byte. Its length 6 covers the four id
    // bytes, low byte first, and two more.
    const unsigned char reply[9] = {request[0], 'T', 6, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0x7E};
    link->receivePacket(reply, 9);
    unsigned char data[30];
    unsigned char flags = 0;
    ASSERT_TRUE(link->getResponse(CMD_WRI, 0xA1B2C3D4u, data, &length, &flags));

    const unsigned char oneByte[1] = {0x05};
    const unsigned char servo[4] = {0x00, 'j', 1, 0xFF};
    qv_log_append(oneByte, 1);
    qv_log_append(servo, 4);
    // An empty packet and a null pointer add no line.
    qv_log_append(servo, 0);
    qv_log_append(nullptr, 4);
    qv_log_finish();
    FileWork::finishAll();
    EXPECT_EQ(dir.read("qv.log"), cHEADER
                                      + "RES 1F 40 00 \n"
                                        "TEL 20 3A 00 \n"
                                        "WRI 21 54 08 D4 C3 B2 A1 02 10 00 02 \n"
                                        "WRI 21 54 06 D4 C3 B2 A1 00 7E \n"
                                        "??? 05 \n"
                                        "??? 00 6A 01 FF \n");
}

TEST_F(QvLog, EveryCommandHasItsTag)
{
    const std::string commands = ":@PQRSTUVWXabcdefgh";
    const char* tags[] = {"TEL ", "RES ", "DET ", "KB  ", "KBB ", "HSH ", "WRI ", "UNL ", "LCK ", "RDD ",
                          "RST ", "LST ", "RDF ", "WRF ", "DAT ", "ACK ", "ERR ", "DEL ", "PRG "};
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_STREQ(qv_log_tag(static_cast<unsigned char>(commands[i])), tags[i]) << commands[i];
    EXPECT_STREQ(qv_log_tag('j'), "??? ");
    EXPECT_STREQ(qv_log_tag(0), "??? ");
    EXPECT_STREQ(qv_log_tag('Y'), "??? ");
}

TEST_F(QvLog, OpenedOnceClosedByTheFirstFinishAndStartedAfresh)
{
    const unsigned char tel[3] = {0x1F, ':', 0};
    qv_log_append(tel, 3);
    EXPECT_FALSE(dir.exists("qv.log")) << "nothing is written while closed";
    // Only the first of the two opens takes effect: the header stands once and the line before the
    // second call survives. An open after a finish empties the file.
    qv_log_init();
    qv_log_append(tel, 3);
    qv_log_init();
    qv_log_append(tel, 3);
    qv_log_finish();
    qv_log_append(tel, 3);
    qv_log_finish();
    FileWork::finishAll();
    EXPECT_EQ(dir.read("qv.log"), cHEADER + "TEL 1F 3A 00 \nTEL 1F 3A 00 \n");
    qv_log_init();
    qv_log_finish();
    FileWork::finishAll();
    EXPECT_EQ(dir.read("qv.log"), cHEADER);
}

TEST_F(QvLog, AFolderInTheWayLeavesTheTraceClosed)
{
    // A directory with the name of the trace file makes opening it fail.
    dir.write("qv.log/keep", "x");
    qv_log_init();
    FileWork::finishAll();
    EXPECT_FALSE(qv_log_open());
    const unsigned char tel[3] = {0x1F, ':', 0};
    qv_log_append(tel, 3);
    FileWork::finishAll();
    EXPECT_EQ(dir.read("qv.log/keep"), "x");
}

TEST(PrintBuffer, OneDebugLineOnlyWhileDebugOutputIsOn)
{
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectDebugLine);
    const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    printbuffer("Write p: ", bytes, 3);
    QLoggingCategory::setFilterRules("vela.devices.debug=true");
    printbuffer("Write p: ", bytes, 3);
    // The filter rules and the handler are process-wide, so both are put back before later tests
    // print anything.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
    EXPECT_EQ(debugLines, (std::vector<std::string>{"Write p: 01 AB FF "}));
}

} // namespace
