/*
 * Runs listings, downloads and deletes of DeviceFTP against a simulated device and checks the
 * final state, the packets sent and the files on disk. A test starts an operation and then repeats
 * step(): the peer answers, finished file work is collected, and updateDeviceFTP moves the
 * operation on. Replies come from the script of FtpDevice or from a handler the test puts into
 * peer.onOther. A finished operation blocks the next start until resetOperation(), so tests with
 * several operations reset in between.
 */
#include "base/FileWork.h"
#include "devices/DeviceFTP.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/DevicePeer.h"
#include "tests/support/FtpDevice.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Four different bytes, so the packets show the order: the id travels lowest byte first, as 78 56
// 34 12.
constexpr uint32_t cID = 0x12345678u;

class DeviceFtpTest : public ::testing::Test
{
protected:
    // The file work runs at once on the test's thread: a step sees its result (the worker's own
    // order and waits are tested with the hung share).
    void SetUp() override
    {
        FileWork::setInline(true);
        peer.add(cID, "FILES");
        link.addDevice(cID, 0, 0x0100, 0, 0, 1, 0, "FILES", 0, 1, 0x04);
        link.getDeviceById(cID)->state = 1;
        device.id = cID;
        peer.onOther = [this](const DevicePacket& request) { return device(request); };
    }
    void TearDown() override
    {
        // Checked after every test, whatever way its operation ended: modelEditing must be back at
        // 0. The inline switch is global too and is put back for the tests that follow.
        EXPECT_EQ(modelEditing, 0);
        FileWork::setInline(false);
    }

    // One bus step, then one step of the operation; its result.
    bool step()
    {
        peer.step(20);
        // The file worker's results come back between two steps, as in the firmware's step.
        FileWork::collect();
        // Comes last, so the operation sees this step's reply and file result at once. Peer and
        // operation are given the same 20 ms; the step counts in the timeout test rest on that (50
        // steps make 1000 ms).
        return ftp.updateDeviceFTP(20);
    }
    // Steps until the operation has settled (done, failed or cancelled); the steps taken.
    int settle(int limit = 400)
    {
        // Steps before it looks, so the smallest result is 1. FTP_IDLE counts as settled, so an
        // operation has to be started first. The default limit stands for 400 * 20 = 8000 ms; -1
        // means it was still running then.
        for (int i = 1; i <= limit; ++i) {
            step();
            const FtpState s = ftp.state();
            if (s == FTP_IDLE || s == FTP_FAILED || s == FTP_CANCELLED)
                return i;
        }
        return -1;
    }
    // Bytes 1 on of every packet sent with the command: the sequence number varies.
    std::vector<DevicePacket> sentBodies(uint8_t command) const
    {
        std::vector<DevicePacket> out;
        for (const DevicePacket& p : peer.sentWith(command))
            out.emplace_back(p.begin() + 1, p.end());
        return out;
    }

    // Members are destroyed in reverse order: ftp goes first, while the link it points to and the
    // data folder still exist.
    TempDataDir dir;
    DeviceStruct link;
    DevicePeer peer{link};
    FtpDevice device;
    DeviceFTP ftp{&config.model, &link};
};

// The finish query as sentBodies returns it, without the sequence number: command, length 5, then
// the four id bytes and a zero.
const DevicePacket cPRG = {CMD_PRG, 5, 0x78, 0x56, 0x34, 0x12, 0};

DevicePacket ack(uint8_t block)
{
    return {CMD_ACK, 1, block};
}

TEST_F(DeviceFtpTest, ListingsEndAsTheDeviceAnswers)
{
    struct Case
    {
        const char* what;
        // A reply holds the command and its payload only; the length byte is not part of it. In a
        // CMD_DAT reply the payload starts with the block number.
        std::vector<FtpDevice::Reply> script;
        FtpState state;
        std::vector<std::string> names; // "/" marks a folder
        std::vector<uint32_t> sizes;
        // The block that ends a listing is not acknowledged: with two entries and an end in block
        // 3, only blocks 1 and 2 are. A block that breaks the listing gets no acknowledgement
        // either.
        std::vector<DevicePacket> acks;
    };
    const std::vector<Case> cases = {
        {"a file, a folder, a one-byte end",
         {FtpDevice::entry(1, 100, "a.txt"), FtpDevice::entry(2, -1, "logs"), FtpDevice::end(3)},
         FTP_IDLE,
         {"a.txt", "logs/"},
         {100, 0},
         {ack(1), ack(2)}},
        {"the ENDF marker",
         {FtpDevice::entry(1, 7, "b"), {CMD_DAT, 2, 'E', 'N', 'D', 'F'}},
         FTP_IDLE,
         {"b"},
         {7},
         {ack(1)}},
        {"an empty folder", {FtpDevice::end(1)}, FTP_IDLE, {}, {}, {}},
        {"block 3 while 2 is expected",
         {FtpDevice::entry(1, 1, "a"), FtpDevice::entry(3, 1, "c")},
         FTP_FAILED,
         {},
         {},
         {ack(1)}},
        {"an entry shorter than six bytes", {{CMD_DAT, 1, 100, 0, 0, 0}}, FTP_FAILED, {}, {}, {}},
        {"an entry without its terminator", {{CMD_DAT, 1, 1, 0, 0, 0, 'a', 'b'}}, FTP_FAILED, {}, {}, {}},
        {"ERR midway", {FtpDevice::entry(1, 1, "a"), {CMD_ERR, 9}}, FTP_FAILED, {}, {}, {ack(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ftp.resetOperation();
        peer.sent.clear();
        device.script = c.script;
        ASSERT_EQ(ftp.listFiles(cID, ""), 0);
        EXPECT_EQ(link.detectionEnabled, 0);
        ASSERT_GT(settle(), 0);
        EXPECT_EQ(ftp.state(), c.state);
        // Success and failure differ here. A failed listing turns detection on again by itself, a
        // successful one leaves it off until resetOperation().
        EXPECT_EQ(link.detectionEnabled, c.state == FTP_IDLE ? 0 : 1) << "a listing keeps it until the reset";
        EXPECT_EQ(sentBodies(CMD_LST), std::vector<DevicePacket>({{CMD_LST, 5, 0x78, 0x56, 0x34, 0x12, 0}}));
        EXPECT_EQ(sentBodies(CMD_ACK), c.acks);
        unsigned char operation = FTP_NONE;
        if (c.state == FTP_IDLE) {
            EXPECT_TRUE(ftp.operationFinished(&operation));
            EXPECT_EQ(operation, FTP_LIST);
            // The finish query goes out exactly once, and only after a complete listing; the
            // failing cases below must send none.
            EXPECT_EQ(sentBodies(CMD_PRG), std::vector<DevicePacket>({cPRG}));
            const Vector<FileFolder>* list = ftp.getFileList();
            ASSERT_NE(list, nullptr);
            std::vector<std::string> names;
            std::vector<uint32_t> sizes;
            for (const FileFolder& e : *list) {
                names.push_back(std::string(e.name.c_str()) + (e.isFolder() ? "/" : ""));
                // A folder's entry carries -1 as its size but is listed with 0, as the first case
                // expects for "logs/".
                sizes.push_back(e.size);
            }
            EXPECT_EQ(names, c.names);
            EXPECT_EQ(sizes, c.sizes);
            ftp.resetOperation();
            EXPECT_EQ(link.detectionEnabled, 1);
        } else {
            EXPECT_FALSE(ftp.operationFinished(&operation));
            EXPECT_EQ(ftp.getFileList(), nullptr);
            EXPECT_TRUE(sentBodies(CMD_PRG).empty());
        }
    }
}

TEST_F(DeviceFtpTest, DeleteWaitsForTheDevicesFinish)
{
    // Two busy answers, then the finish: the operation has to ask three times, which prgAsked
    // confirms below.
    device.prgBusy = 2;
    ASSERT_EQ(ftp.deleteFile("old.log", cID), 0);
    EXPECT_EQ(link.detectionEnabled, 1) << "polling goes on during a delete";
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_IDLE);
    // Length 12 is four id bytes, the seven characters of "old.log" and the terminating zero.
    EXPECT_EQ(sentBodies(CMD_DEL),
              std::vector<DevicePacket>({{CMD_DEL, 12, 0x78, 0x56, 0x34, 0x12, 'o', 'l', 'd', '.', 'l', 'o', 'g', 0}}));
    EXPECT_EQ(device.prgAsked, 3);

    ftp.resetOperation();
    device.delStatus = 1;
    ASSERT_EQ(ftp.deleteFile("old.log", cID), 0);
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_FAILED) << "a refused delete fails";
}

TEST_F(DeviceFtpTest, SilenceFailsTheOperationASecondAfterTheLastReply)
{
    // No answer at all to the request.
    device.silent = true;
    ASSERT_EQ(ftp.receiveFile("a.bin", "a.bin", cID, 10), 0);
    int steps = settle();
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    // 50 steps of 20 ms are the full second; the two further steps leave room for the start and
    // for the step that notices the timeout.
    EXPECT_GE(steps, 50);
    EXPECT_LE(steps, 52);

    // The last block arrives, but PRG keeps reporting busy.
    ftp.resetOperation();
    device.silent = false;
    device.prgBusy = -1;
    device.file("0123456789");
    ASSERT_EQ(ftp.receiveFile("a.bin", "a.bin", cID, 10), 0);
    steps = settle();
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    // Busy answers kept coming, yet the operation settled within the limit of settle(): a device
    // that is busy for good cannot hold it open.
    EXPECT_GT(device.prgAsked, 10);
    EXPECT_GE(steps, 50);
    EXPECT_FALSE(dir.exists("a.bin")) << "an unfinished download leaves no file";

    // Left idle, the finished operation turns into failed a second later as well.
    ftp.resetOperation();
    device.prgBusy = 0;
    ASSERT_EQ(ftp.listFiles(cID, ""), 0);
    device.script = {FtpDevice::end(1)};
    ASSERT_GT(settle(), 0);
    ASSERT_EQ(ftp.state(), FTP_IDLE);
    // 60 steps are 1200 ms, enough to pass the second without a reply.
    for (int i = 0; i < 60; ++i)
        step();
    EXPECT_EQ(ftp.state(), FTP_FAILED);
}

TEST_F(DeviceFtpTest, StartChecks)
{
    // With four id bytes and the terminator, a name of 22 characters makes a payload of 27 bytes
    // in a request laid out like the delete above. One character more is refused with 7 before
    // anything starts.
    const std::string name22(22, 'n');
    const std::string name23(23, 'n');
    EXPECT_EQ(ftp.deleteFile(name23.c_str(), cID), 7);
    EXPECT_EQ(ftp.listFiles(cID, name23.c_str()), 7);
    EXPECT_EQ(ftp.receiveFile(name23.c_str(), "x", cID, 0), 7);
    EXPECT_EQ(ftp.receiveFile("a", "x", cID, -1), 7);
    // Code 5 stands for a local target that is refused, 7 for bad arguments or an operation still
    // set. The last path begins inside the data folder and leaves it only through its second "..",
    // so a look at the first characters would not catch it.
    for (const char* outside : {"../x", "/tmp/x", "a\\b", "", "Export/../../x"})
        EXPECT_EQ(ftp.receiveFile("a", outside, cID, 1), 5) << outside;
    // A missing folder is not created for the download; the start fails.
    EXPECT_EQ(ftp.receiveFile("a", "missing/x", cID, 1), 5);

    device.file("abc");
    ASSERT_EQ(ftp.receiveFile(name22.c_str(), "x", cID, 3), 0);
    ASSERT_GT(settle(), 0);
    ASSERT_EQ(ftp.state(), FTP_IDLE);
    // Finished, but still set: nothing else starts until the reset.
    EXPECT_EQ(ftp.listFiles(cID, ""), 7);
    EXPECT_EQ(ftp.deleteFile("a", cID), 7);
    ftp.resetOperation();
    EXPECT_EQ(ftp.listFiles(cID, ""), 0);
}

TEST_F(DeviceFtpTest, ProgressAndCancel)
{
    device.file(std::string(60, 'z'));
    ASSERT_EQ(ftp.receiveFile("z", "z.bin", cID, 25), 0);
    // Both start at 1, so the zeros expected in FTP_FINISHING prove that the call really wrote
    // them.
    unsigned done = 1;
    unsigned total = 1;
    for (int i = 0; i < 200 && ftp.state() != FTP_FINISHING; ++i) {
        step();
        ASSERT_TRUE(ftp.getOperationProgress(&done, &total));
        // The device sends 60 bytes although 25 were announced; the total stays 25 until the
        // finishing phase, where it becomes 0.
        EXPECT_EQ(total, ftp.state() == FTP_FINISHING ? 0u : 25u) << "the announced size, never checked";
    }
    ASSERT_EQ(ftp.state(), FTP_FINISHING);
    EXPECT_EQ(done, 0u);

    ftp.cancelOperation();
    EXPECT_EQ(ftp.state(), FTP_CANCELLED);
    EXPECT_EQ(link.detectionEnabled, 1);
    EXPECT_FALSE(ftp.getOperationProgress(&done, &total));
    // Starts with a value the call must overwrite: even when it returns false it sets FTP_NONE.
    unsigned char operation = 9;
    EXPECT_FALSE(ftp.operationFinished(&operation));
    EXPECT_EQ(operation, FTP_NONE);
    EXPECT_FALSE(dir.exists("z.bin"));

    // A device that is no longer active reports no progress.
    ftp.resetOperation();
    ASSERT_EQ(ftp.listFiles(cID, ""), 0);
    link.getDeviceById(cID)->state = 0;
    EXPECT_FALSE(ftp.getOperationProgress(&done, &total));
}

// The download safety: an existing target keeps its bytes unless the transfer completes.
class DownloadSafety : public DeviceFtpTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since it registers the device and installs the scripted
        // handler that the file below is served through.
        DeviceFtpTest::SetUp();
        dir.write("Export/a.txt", cOLD);
        device.file(std::string(100, 'N'));
    }
    void expectUntouched()
    {
        EXPECT_EQ(dir.read("Export/a.txt"), cOLD);
        // Lists the target's own folder, so a temporary left beside the target fails the test even
        // when the old bytes are intact.
        EXPECT_EQ(folderEntries("Export"), std::vector<std::string>({"a.txt"})) << "no temporary is left";
    }
    const std::string cOLD = "old bytes\n";
};

TEST_F(DownloadSafety, SuccessReplacesTheTarget)
{
    ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
    // Until the device reports its finish the old file stays.
    for (int i = 0; i < 200 && ftp.state() != FTP_FINISHING; ++i)
        step();
    ASSERT_EQ(ftp.state(), FTP_FINISHING);
    EXPECT_EQ(dir.read("Export/a.txt"), cOLD);
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_IDLE);
    EXPECT_EQ(dir.read("Export/a.txt"), std::string(100, 'N'));
    EXPECT_EQ(folderEntries("Export").size(), 1u);
}

// On the file worker, as in the program: every block is acknowledged as it comes, and the
// operation ends only once the worker's commit (or its failure) came back, however many steps the
// device has finished before.
TEST_F(DownloadSafety, OnTheWorkerTheOperationEndsOnceTheFileLanded)
{
    FileWork::setInline(false);
    struct Case
    {
        const char* what;
        std::string content;
        FtpState end;
    };
    const Case cases[] = {
        {"a whole file", std::string(100, 'N'), FTP_IDLE},
        {"a write the worker refuses", "\x1bLua" + std::string(96, 'N'), FTP_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ftp.resetOperation();
        device.file(c.content);
        // Read anew for each case: the first case replaces the file, so the refused one must leave
        // those 100 N bytes, not the text from SetUp.
        const std::string before = dir.read("Export/a.txt");
        ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
        for (int i = 0; i < 400 && ftp.state() != FTP_IDLE && ftp.state() != FTP_FAILED; ++i) {
            step();
            // Once the device finished, the file is the worker's until its result came back.
            if (ftp.state() == FTP_FINISHING)
                FileWork::finishAll();
        }
        FileWork::finishAll();
        EXPECT_EQ(ftp.state(), c.end);
        EXPECT_EQ(dir.read("Export/a.txt"), c.end == FTP_IDLE ? c.content : before);
        EXPECT_EQ(folderEntries("Export").size(), 1u) << "no temporary is left";
    }
}

TEST_F(DownloadSafety, ErrCancelAndCloseLeaveTheTarget)
{
    // Two replies of the file go out before the error, so the transfer fails when it is already
    // under way.
    device.script.insert(device.script.begin() + 2, FtpDevice::Reply{CMD_ERR});
    ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    expectUntouched();

    ftp.resetOperation();
    device.file(std::string(100, 'N'));
    ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
    for (int i = 0; i < 3; ++i)
        step();
    ftp.cancelOperation();
    expectUntouched();

    ftp.resetOperation();
    {
        // A second DeviceFTP that is destroyed in mid-transfer, when the block ends; its
        // destructor has to drop the unfinished file. step() drives only the fixture's ftp, so the
        // loop moves the peer and this object itself.
        DeviceFTP other(&config.model, &link);
        ASSERT_EQ(other.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
        for (int i = 0; i < 3; ++i) {
            peer.step(20);
            other.updateDeviceFTP(20);
        }
    }
    expectUntouched();
}

TEST_F(DownloadSafety, AWriteFailingMidwayFailsTheOperation)
{
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with an error instead. This has to be in place before the limit is
    // lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit drops, to 50 of the 100 bytes to come; the hard limit stays, so the
    // saved one can be restored.
    limited.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int started = ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100);
    const int steps = started == 0 ? settle() : 0;
    // Limit and handler are restored before the first assertion, because a failing ASSERT leaves
    // the function and would keep the limit for the tests after it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(started, 0);
    ASSERT_GT(steps, 0);
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    expectUntouched();
}

// A device's file never becomes a precompiled Lua chunk: one beginning with the chunk mark is
// refused; the mark further in is an ordinary byte.
TEST_F(DownloadSafety, AFileBeginningWithTheChunkMarkIsRefused)
{
    device.file("\x1bLua" + std::string(96, 'N'));
    ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    expectUntouched();

    ftp.resetOperation();
    // Again 100 bytes (1 + 4 + 95), with the mark starting at the second byte, so only its
    // position differs from the refused file.
    const std::string inner = "N\x1bLua" + std::string(95, 'N');
    device.file(inner);
    ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_IDLE);
    EXPECT_EQ(dir.read("Export/a.txt"), inner);
}

// A device that answers every acknowledgement with another full block, without end.
TEST_F(DownloadSafety, ADeviceThatNeverEndsTheFileFailsAtTheCeiling)
{
    const std::string bytes(26, 'E');
    uint8_t block = 0;
    peer.onOther = [&](const DevicePacket& request) -> DevicePacket {
        if (request.size() < 3 || (request[1] != CMD_RDF && request[1] != CMD_ACK))
            return {};
        // The read request gets block 1, and each acknowledgement gets the next number, whatever
        // block it names.
        block = request[1] == CMD_RDF ? 1 : static_cast<uint8_t>(block + 1);
        // The length counts the block number and the 26 data bytes: 27, or 30 bytes for the whole
        // packet.
        DevicePacket reply = {request[0], CMD_DAT, static_cast<uint8_t>(1 + bytes.size()), block};
        reply.insert(reply.end(), bytes.begin(), bytes.end());
        return reply;
    };
    // Up to the ceiling a file may be longer than the device announced; one byte more fails.
    ftp.setReceiveCeiling(100 * 26);
    ASSERT_EQ(ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100), 0);
    for (int i = 0; i < 200 && ftp.state() == FTP_SENT; ++i)
        step();
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    EXPECT_EQ(ftp.failureCode(), 6);
    // The ceiling is 2600 bytes: 100 blocks of 26 fit exactly and are acknowledged. Block 101
    // would pass it, so it fails the operation without an acknowledgement.
    EXPECT_EQ(sentBodies(CMD_ACK).size(), 100u);
    expectUntouched();
}

TEST_F(DeviceFtpTest, AListingWithoutEndFailsAtItsEntryLimit)
{
    uint8_t block = 0;
    peer.onOther = [&](const DevicePacket& request) -> DevicePacket {
        if (request.size() < 3 || (request[1] != CMD_LST && request[1] != CMD_ACK))
            return {};
        // The number is one byte and goes from 255 to 0, so a long listing keeps its blocks in
        // sequence only with wrapping on both sides.
        block = request[1] == CMD_LST ? 1 : static_cast<uint8_t>(block + 1);
        const FtpDevice::Reply entry = FtpDevice::entry(block, 10, "same.txt");
        DevicePacket reply = {request[0], entry[0], static_cast<uint8_t>(entry.size() - 1)};
        reply.insert(reply.end(), entry.begin() + 1, entry.end());
        return reply;
    };
    ASSERT_EQ(ftp.listFiles(cID, ""), 0);
    // The limit of settle() grows with the entry limit, as each entry needs a round trip; the 100
    // on top leave room for start and end.
    ASSERT_GT(settle(static_cast<int>(DeviceFTP::cMaxListEntries) + 100), 0);
    EXPECT_EQ(ftp.state(), FTP_FAILED);
    EXPECT_EQ(ftp.failureCode(), 6);
    EXPECT_EQ(sentBodies(CMD_ACK).size(), DeviceFTP::cMaxListEntries);
    EXPECT_EQ(link.detectionEnabled, 1);

    // The next operation starts without the old failure.
    ftp.resetOperation();
    device.listing({{"a.txt", 1}});
    // Gives the scripted device its place back; the endless handler above would otherwise answer
    // the next listing too.
    peer.onOther = [this](const DevicePacket& request) { return device(request); };
    ASSERT_EQ(ftp.listFiles(cID, ""), 0);
    EXPECT_EQ(ftp.failureCode(), 0);
    ASSERT_GT(settle(), 0);
    EXPECT_EQ(ftp.state(), FTP_IDLE);
}

TEST_F(DownloadSafety, AReadOnlyFolderRefusesTheStart)
{
    // The folder loses its write permission, not the file: the target's own mode is left alone,
    // and the start must still fail.
    ASSERT_EQ(chmod("Export", 0555), 0);
    // Root passes every permission check; a plain user's file system id does not.
    const int previous = setfsuid(65534);
    // setfsuid changes the calling thread only. That is enough here because the fixture runs the
    // file work inline, on this thread.
    const int result = ftp.receiveFile("a.txt", "./Export/a.txt", cID, 100);
    setfsuid(static_cast<uid_t>(previous));
    chmod("Export", 0755);
    EXPECT_EQ(result, 5);
    expectUntouched();
}

TEST_F(DeviceFtpTest, RandomRepliesInEveryState)
{
    // The fixed seed repeats the same sequence in each run. No single result is checked; the test
    // asks that any mix of replies is survived and that the reset at the end turns detection on
    // again.
    std::mt19937 random(51);
    const uint8_t commands[] = {CMD_DAT, CMD_ERR, CMD_DEL, CMD_PRG};
    peer.onOther = [&](const DevicePacket& request) {
        DevicePacket reply = {request[0], commands[random() % 4], 0};
        const bool withId = random() % 2 == 0;
        if (withId)
            reply.insert(reply.end(), {0x78, 0x56, 0x34, 0x12});
        // Keeps a reply within 30 bytes: after the three header bytes 27 are left, or 23 when the
        // id was added.
        const size_t room = 30 - reply.size();
        const size_t n = std::min<size_t>(random() % 28, room);
        // About a quarter of the bytes are drawn from 0 to 3, so that low block numbers, zero
        // status bytes and terminators turn up often enough to get past the first checks.
        for (size_t i = 0; i < n; ++i)
            reply.push_back(static_cast<uint8_t>(random() % 4 == 0 ? random() % 4 : random()));
        // Filled in last, when the size is known, so the length is right even though the content
        // is random.
        reply[2] = static_cast<uint8_t>(reply.size() - 3);
        return reply;
    };
    for (int i = 0; i < 10000; ++i) {
        const FtpState s = ftp.state();
        // Besides settled operations, each 97th step cuts off a running one. As 97 leaves 1 when
        // divided by 3, successive cuts go through all three kinds of start below.
        if (s == FTP_IDLE || s == FTP_FAILED || s == FTP_CANCELLED || i % 97 == 0) {
            ftp.resetOperation();
            switch (i % 3) {
            case 0:
                ftp.listFiles(cID, "");
                break;
            case 1:
                ftp.receiveFile("r", "r.bin", cID, 5);
                break;
            default:
                ftp.deleteFile("r", cID);
                break;
            }
        }
        step();
        unsigned done = 0;
        unsigned total = 0;
        ftp.getOperationProgress(&done, &total);
    }
    ftp.resetOperation();
    EXPECT_EQ(link.detectionEnabled, 1);
}

} // namespace
