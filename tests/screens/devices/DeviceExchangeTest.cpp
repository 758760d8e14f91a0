/*
 * Runs the device editor against a scripted peer and checks both the bytes it sends and what it
 * shows. A test writes a JSON description with describe(), may fill the peer's memory through
 * unit(), and then calls open(), which registers the device, waits for it to answer and puts the
 * editor on top. From there the tests step the harness, wait for the editor's frame to become
 * visible, and compare the recorded packets with the expected groups. A group is a two-byte
 * address, low byte first, a size byte and, in writes, the data. Editor state is changed inside
 * runOnFirmware(), and the peer's memory is shared by both sides of a test.
 */
#include "screens/devices/FormDeviceEdit.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "tests/support/DevicePeer.h"
#include "tests/support/FtpDevice.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <string>
#include <vector>

namespace {

// payloads() filters on this id, so a test that opens its device under another id gets nothing
// from it.
constexpr uint32_t ID = 0x51000001u;
// The JSON built by page() and describe() spells out 1800 as text, so a change here has to be made
// there as well.
constexpr unsigned short HW = 1800;

// The spec text goes in unescaped, so a quote or backslash in it would break the JSON.
std::string param(int id, int addr, int size, const char* spec)
{
    return "{\"paramId\":" + std::to_string(id) + ",\"addr\":" + std::to_string(addr) + ",\"size\":" +
           std::to_string(size) + ",\"spec\":\"" + spec + "\"}";
}

// The items come as one string of comma-separated JSON objects without the outer brackets, which
// are added here. An empty string gives a page with no items.
std::string page(int id, const std::string& items)
{
    return "{\"Type\":\"Page\",\"HW\":1800,\"Protocol\":1,\"pageId\":" + std::to_string(id) + ",\"Name\":\"Page " +
           std::to_string(id) + "\",\"Data\":[" + items + "]}";
}

// A device of hardware 1800 on the scripted peer, described by a file of its own name.
class DescribedDevice : public DeviceScreensFixture
{
protected:
    void SetUp() override
    {
        DeviceScreensFixture::SetUp();
        // The link is swapped on the firmware side after the base set-up, because the manager has
        // to exist before it can be pointed at the peer.
        harness.runOnFirmware([this] { harness.manager()->setDeviceLink(&peerLink); });
    }
    void TearDown() override
    {
        // Detaches the link before the base tear-down and before the peer members are destroyed,
        // so the manager is not left with a pointer to a dead object.
        harness.runOnFirmware([this] { harness.manager()->setDeviceLink(nullptr); });
        DeviceScreensFixture::TearDown();
    }

    // Writes "./Devices/<name>.jsn" with these parameters, commands and pages.
    void describe(const char* name, const std::vector<std::string>& params, const std::vector<std::string>& pages,
                  const std::string& commands = "")
    {
        // The outer array opened here is closed only in the final write, so the optional commands
        // and the pages are appended as further elements, each bringing its own leading comma.
        std::string text = "[{\"Type\":\"Params\",\"HW\":[1800],\"Protocol\":1,\"Name\":\"Test\",\"Data\":[";
        for (size_t i = 0; i < params.size(); ++i)
            text += (i ? "," : "") + params[i];
        text += "]}";
        if (!commands.empty())
            text += ",{\"Type\":\"Commands\",\"HW\":1800,\"Protocol\":1,\"Data\":[" + commands + "]}";
        for (const std::string& p : pages)
            text += "," + p;
        harness.dataDir().write(std::string("Devices/") + name + ".jsn", text + "]\n");
    }
    // The peer's unit of the device, made before the editor opens so a test can fill its memory.
    DevicePeer::Unit& unit()
    {
        // The unit is added only on the first call, so later calls return the same one with its
        // memory and settings intact. The name stays empty until open() sets it.
        if (!peer.unit(ID))
            peer.add(ID, "").hw = HW;
        return *peer.unit(ID);
    }
    // Takes over a unit already made by unit(), so memory filled beforehand survives, and adds one
    // otherwise. The table entry goes in between startEditing() and finishEditing(). The result is
    // null if something other than a device editor ends up on top, which is why callers assert on
    // it.
    FormDeviceEdit* open(const char* name, uint32_t id = ID)
    {
        harness.runOnFirmware([this, name, id] {
            DevicePeer::Unit* unit = peer.unit(id) ? peer.unit(id) : &peer.add(id, name);
            unit->name = name;
            unit->hw = HW;
            Model::startEditing();
            deviceSettings.addDevice(id, 0, HW, 0, 0, 1, 0, name, 0, 1, 0);
            model().finishEditing(false);
        });
        // The editor is created only after the device has reached state 1, so the tests start from
        // a device that has answered.
        EXPECT_TRUE(stepUntil([id] { return deviceSettings.getDeviceState(id) == 1; }));
        openOnFirmware([id] { return new FormDeviceEdit(&model(), &deviceSettings, id); });
        return dynamic_cast<FormDeviceEdit*>(top());
    }
    // The tests take a visible frame as the sign that the page's values have arrived, and wait for
    // it before they look at values or packets.
    bool shown(FormDeviceEdit* editor) { return editor->rootFrame->isVisible(); }
    DeviceParam* byId(FormDeviceEdit* editor, unsigned short id) { return editor->settings.getParamById(id); }
    // The editor's requests of one command, payload only (behind the 7-byte head, and the flags
    // byte of a WRI).
    std::vector<DevicePacket> payloads(uint8_t command)
    {
        std::vector<DevicePacket> out;
        const size_t from = command == CMD_WRI ? 8 : 7;
        // A packet no longer than its head yields an empty entry instead of being dropped, so the
        // number of entries still equals the number of requests sent.
        for (const DevicePacket& packet : peer.sentTo(command, ID))
            out.push_back(packet.size() > from ? DevicePacket(packet.begin() + static_cast<long>(from), packet.end())
                                               : DevicePacket{});
        return out;
    }
    // Changes a parameter without going through its widget: stores the value, flags it as modified
    // and clears the countdown, all in one firmware call. With the countdown at zero the write can
    // start on the next step, which the mismatch test relies on.
    void modify(FormDeviceEdit* editor, unsigned short id, int value)
    {
        harness.runOnFirmware([=] {
            DeviceParam* p = byId(editor, id);
            p->storeValue(value);
            p->flags |= DeviceParam::FLAG_MODIFIED;
            editor->pollCountdown = 0;
        });
    }
    // Returns the position of the first item of that type, or -1 if there is none. The command
    // test uses the result as an index into the widgets too, so it counts on both lists having the
    // same order.
    int itemOf(FormDeviceEdit* editor, GuiParam::ItemType type)
    {
        for (unsigned i = 0; i < editor->settings.items.count(); ++i) {
            if (editor->settings.items[i].itemType == type)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Must stay declared before the link, which is constructed from it. Members are destroyed in
    // reverse order, so the link also goes first.
    DevicePeer peer{deviceSettings};
    PeerDeviceLink peerLink{peer};
};

TEST_F(DescribedDevice, AdjoiningParametersAreReadAsOneGroup)
{
    // Parameter 1 covers addresses 10 and 11 and parameter 2 covers 12, so they merge into one
    // group of three bytes. Parameter 3 starts at 20 and needs its own. Only parameter 3 is on the
    // page, yet the other two are read as well.
    describe("Groups", {param(1, 10, 2, "R"), param(2, 12, 1, "R"), param(3, 20, 4, "R")},
             {page(1, "{\"itemType\":\"int\",\"paramId\":3,\"min\":0,\"max\":100}")});
    FormDeviceEdit* editor = open("Groups");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    const std::vector<DevicePacket> reads = payloads(CMD_RDD);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], (DevicePacket{0x0A, 0x00, 0x03, 0x14, 0x00, 0x04}));
}

TEST_F(DescribedDevice, SevenScatteredParametersTakeTwoRequestsOneAfterTheOther)
{
    std::vector<std::string> params;
    // The addresses are 0, 3, 6 up to 18 with one byte each, so a gap of two bytes keeps any two
    // from merging.
    for (int i = 0; i < 7; ++i)
        params.push_back(param(i + 1, 3 * i, 1, "R"));
    describe("Scatter", params, {page(1, "{\"itemType\":\"int\",\"paramId\":7,\"min\":0,\"max\":100}")});
    // Parameter id i + 1 gets the value i + 40, which is why the final loop expects id + 39.
    for (int i = 0; i < 7; ++i)
        unit().memory[static_cast<uint16_t>(3 * i)] = static_cast<uint8_t>(i + 40);
    FormDeviceEdit* editor = open("Scatter");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    const std::vector<DevicePacket> reads = payloads(CMD_RDD);
    ASSERT_EQ(reads.size(), 2u);
    // A one-byte group costs three bytes of head and one of data in the reply. Five groups make
    // 20, and a sixth would make 24 and exceed 22. In the request a group is three bytes, hence
    // 15.
    EXPECT_EQ(reads[0].size(), 15u) << "five groups of four reply bytes fill 20 of 22";
    // The two groups left over are the sixth and seventh parameters, at 3 * 5 = 15 and 3 * 6 = 18.
    EXPECT_EQ(reads[1], (DevicePacket{15, 0, 1, 18, 0, 1}));
    // The second request went out only after the first was answered.
    size_t first = 0, second = 0;
    // Positions are stored one higher than the index, so that zero can mean "not found yet" even
    // for a packet at index 0.
    for (size_t i = 0; i < peer.sent.size(); ++i) {
        if (packetId(peer.sent[i]) == ID && peer.sent[i][1] == CMD_RDD)
            (first ? second : first) = i + 1;
    }
    EXPECT_LT(first, second);
    for (unsigned short id = 1; id <= 7; ++id)
        EXPECT_EQ(byId(editor, id)->getValue(), id + 39);
}

TEST_F(DescribedDevice, AdjoiningChangesTravelInOneWrite)
{
    describe("Writes", {param(1, 30, 2, "RW"), param(2, 32, 2, "RW")},
             {page(1, "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":1000},"
                      "{\"itemType\":\"int\",\"paramId\":2,\"min\":0,\"max\":1000}")});
    // With this set the peer's acknowledgement carries the written group, which the editor
    // compares with what it sent.
    unit().echoWrites = true;
    FormDeviceEdit* editor = open("Writes");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    // No step runs between the two changes, so both are already flagged when the editor looks for
    // something to write.
    modify(editor, 1, 0x0102);
    modify(editor, 2, 0x0304);
    ASSERT_TRUE(stepUntil([&] { return !peer.sentTo(CMD_WRI, ID).empty(); }, 20));
    const DevicePacket write = peer.sentTo(CMD_WRI, ID)[0];
    // Read from the raw packet, because payloads() cuts the flags byte off.
    EXPECT_EQ(write[7], 0x02) << "flags";
    // One group at address 30 with four bytes: 0x0102 travels as 02 01 and 0x0304 as 04 03.
    EXPECT_EQ(payloads(CMD_WRI)[0], (DevicePacket{0x1E, 0x00, 0x04, 0x02, 0x01, 0x04, 0x03}));
    ASSERT_TRUE(stepUntil([&] { return editor->noWritePending && shown(editor); }, 50));
    EXPECT_EQ(peer.sentTo(CMD_WRI, ID).size(), 1u) << "the echo confirms both";
    EXPECT_EQ(unit().memory[33], 0x03);
}

TEST_F(DescribedDevice, ThreeMismatchingAcknowledgementsEndTheWrite)
{
    describe("Keeps", {param(1, 30, 2, "RW")}, {page(1, "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":1000}")});
    unit().echoWrites = true;
    // The peer leaves these two addresses as they are, so its echo still says 7 while the editor
    // has sent 500, and the comparison fails on each attempt.
    unit().kept = {30, 31};
    unit().memory[30] = 7;
    FormDeviceEdit* editor = open("Keeps");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    modify(editor, 1, 500);
    harness.step();
    EXPECT_FALSE(editor->noWritePending);
    // Both keys are handed to the editor within one firmware call, so no step can complete the
    // write between them.
    harness.runOnFirmware([editor] {
        editor->buttonClicked(KEY_5, 0);
        editor->buttonClicked(KEY_1, 0);
    });
    EXPECT_EQ(top(), editor) << "Ok and Back wait for the confirmation";
    ASSERT_TRUE(stepUntil([&] { return !(byId(editor, 1)->flags & DeviceParam::FLAG_MODIFIED); }, 200));
    EXPECT_EQ(status(), "Unable to write parameters");
    EXPECT_EQ(byId(editor, 1)->getValue(), 7) << "the device's value";
    // The long wait makes sure that no fourth attempt follows the third.
    harness.step(60);
    EXPECT_EQ(peer.sentTo(CMD_WRI, ID).size(), 3u);
    EXPECT_TRUE(editor->noWritePending);
    EXPECT_EQ(static_cast<Intbox*>(editor->widgets[0])->selectedValue(), 7) << "the box shows it";
}

TEST_F(DescribedDevice, ThreeByteValueIsReadSignedAndWrittenWhole)
{
    describe("Three", {param(1, 50, 3, "RW")},
             {page(1, "{\"itemType\":\"int\",\"paramId\":1,\"min\":-100000,\"max\":100000}")});
    unit().echoWrites = true;
    // The bytes FE FF FF are 0xFFFFFE with the low byte first. Extended from bit 23, that is -2;
    // without the sign it would read as 16777214.
    unit().memory[50] = 0xFE;
    unit().memory[51] = 0xFF;
    unit().memory[52] = 0xFF;
    FormDeviceEdit* editor = open("Three");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    // The limits of plus and minus 100000 do not fit into 16 bits, so the item has to get the
    // 32-bit box.
    auto* box = dynamic_cast<Intbox32*>(editor->widgets[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->selectedValue(), -2);
    harness.runOnFirmware([=] {
        box->setValue(70000, true);
        FormDeviceEdit::BoxChanged(editor, box);
    });
    ASSERT_TRUE(stepUntil([&] { return !peer.sentTo(CMD_WRI, ID).empty() && editor->noWritePending; }, 50));
    // 70000 is 0x011170, sent as 70 11 01. The third byte shows that the value was not cut to 16
    // bits.
    EXPECT_EQ(payloads(CMD_WRI)[0], (DevicePacket{50, 0, 3, 0x70, 0x11, 0x01}));
    EXPECT_EQ(unit().memory[52], 0x01);
}

TEST_F(DescribedDevice, RefusedWriteClosesWithTheQueueEmpty)
{
    describe("Refuse", {param(1, 30, 2, "RW")}, {page(1, "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":1000}")});
    Form* below = top();
    FormDeviceEdit* editor = open("Refuse");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    // Set only after the page is up, so the refusal hits the write and not the first read.
    unit().status = 2;
    modify(editor, 1, 9);
    // The editor closes itself here, so from this point its pointer is only compared and must not
    // be dereferenced.
    ASSERT_TRUE(stepUntil([&] { return top() != editor; }, 50));
    EXPECT_EQ(top(), below);
    EXPECT_EQ(status(), "Unable to write parameters");
    harness.runOnFirmware([] {
        for (const DeviceRequest& slot : deviceSettings.requests)
            EXPECT_NE(slot.state, DeviceRequest::PENDING);
    });
    // Reads and writes are counted together, so a retry of either kind during the following 60
    // steps would show up.
    const size_t sent = peer.sentTo(CMD_WRI, ID).size() + peer.sentTo(CMD_RDD, ID).size();
    harness.step(60);
    EXPECT_EQ(peer.sentTo(CMD_WRI, ID).size() + peer.sentTo(CMD_RDD, ID).size(), sent);
}

TEST_F(DescribedDevice, CommandReplyWithoutResetShortensThePayloads)
{
    describe("Command", {param(1, 0, 4, "R"), param(2, 10, 4, "R"), param(3, 20, 4, "R")},
             {page(1, "{\"itemType\":\"command\",\"commandId\":1,\"value\":1,\"text\":\"Beep\"},"
                      "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":100}")},
             "{\"addr\":100,\"size\":1,\"id\":1,\"value\":1,\"text\":\"Beep\"}");
    unit().echoWrites = true;
    FormDeviceEdit* editor = open("Command");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    // Each group returns 3 + 4 = 7 bytes, and three of them make 21.
    ASSERT_EQ(payloads(CMD_RDD).size(), 1u) << "three groups of 7 reply bytes fit in 22";
    const int command = itemOf(editor, GuiParam::ITEM_COMMAND);
    ASSERT_GE(command, 0);
    harness.runOnFirmware([=] { FormDeviceEdit::LinkClicked(editor, editor->widgets[static_cast<unsigned>(command)]); });
    EXPECT_EQ(status(), "Beep");
    // A negative pendingCommand means that no command is waiting for its acknowledgement.
    ASSERT_TRUE(stepUntil([&] { return editor->pendingCommand < 0; }, 50));
    EXPECT_EQ(payloads(CMD_WRI).back(), (DevicePacket{100, 0, 1, 1}));
    EXPECT_TRUE(editor->shortPayloads);
    tap(KEY_3);
    // The frame may still be visible right after the key, so the condition also asks for the two
    // further reads.
    ASSERT_TRUE(stepUntil([&] { return shown(editor) && payloads(CMD_RDD).size() >= 3; }, 100));
    const std::vector<DevicePacket> reads = payloads(CMD_RDD);
    // Two groups return 14 bytes and a third would bring them to 21, over the lower limit of 20.
    // The third group therefore goes into a request of its own.
    EXPECT_EQ(reads[1].size(), 6u) << "within 20 bytes two groups";
    EXPECT_EQ(reads[2], (DevicePacket{20, 0, 4}));
}

TEST_F(DescribedDevice, AcknowledgedCommandOpensItsPageAndWizard)
{
    // Acknowledged with its group (an address no parameter has) or with the status alone.
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "status only");
        describe("Jump", {param(1, 0, 1, "R")},
                 {page(1, "{\"itemType\":\"command\",\"commandId\":1,\"value\":7,\"page\":4,\"wizard\":1,\"text\":\"Go\"}"),
                  page(4, "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":100}")},
                 "{\"addr\":200,\"size\":2,\"id\":1,\"text\":\"Go\"}");
        unit().echoWrites = echo;
        FormDeviceEdit* editor = open("Jump");
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
        harness.runOnFirmware([=] { FormDeviceEdit::LinkClicked(editor, editor->widgets[0]); });
        ASSERT_TRUE(stepUntil([&] { return editor->pages.count() == 2; }, 50));
        // The command entry has no value here, so the 7 comes from the page item and is widened to
        // the two bytes of the command's size. The last write is the one to check, since the
        // second pass still sees the first pass's packets.
        EXPECT_EQ(payloads(CMD_WRI).back(), (DevicePacket{200, 0, 2, 7, 0}));
        EXPECT_EQ(editor->pages[1].page, 4);
        // wizardPage holds the page on which the wizard was started, and zero when none is
        // running.
        EXPECT_EQ(editor->wizardPage, 1);
        EXPECT_LT(editor->pendingCommand, 0);
        tap(KEY_1);
        EXPECT_EQ(editor->wizardPage, 0) << "Back to the starting page ends the wizard";
        tap(KEY_1);
        EXPECT_NE(top(), editor);
    }
}

TEST_F(DescribedDevice, LiveFailSafeBoxSendsItsValueUntilTheFocusLeaves)
{
    describe("Live", {param(1, 30, 2, "RW"), param(2, 40, 1, "RW")},
             {page(1, "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":1000,\"meaning\":\"fs-val\"},"
                      "{\"itemType\":\"int\",\"paramId\":2,\"min\":0,\"max\":100}")});
    unit().echoWrites = true;
    // The bytes 2C 01 make 0x012C, or 300, which is the value the live packets must repeat.
    unit().memory[30] = 0x2C;
    unit().memory[31] = 0x01;
    FormDeviceEdit* editor = open("Live");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    ASSERT_EQ(editor->rootFrame->getFocusIndex(), 0);
    harness.step(5);
    EXPECT_TRUE(editor->liveBox);
    tap(KEY_4);
    ASSERT_TRUE(editor->liveSending);
    // Counted after the key press, so a write caused by the press itself stays out of the
    // difference below.
    const size_t before = peer.sentTo(CMD_WRI, ID).size();
    harness.step(50);
    std::vector<DevicePacket> live;
    for (const DevicePacket& packet : peer.sentTo(CMD_WRI, ID))
        if (packet[7] == 0x04)
            live.push_back(DevicePacket(packet.begin() + 8, packet.end()));
    // Ten packets at 100 ms take one second, so the 50 steps are 20 ms each.
    EXPECT_EQ(peer.sentTo(CMD_WRI, ID).size() - before, 10u) << "every 100 ms, each sent once";
    ASSERT_EQ(live.size(), 10u);
    EXPECT_EQ(live.back(), (DevicePacket{30, 0, 2, 0x2C, 0x01}));
    moveTo(editor, 1);
    harness.step(10);
    EXPECT_FALSE(editor->liveBox);
    EXPECT_FALSE(editor->liveSending);
    const size_t after = peer.sentTo(CMD_WRI, ID).size();
    harness.step(50);
    EXPECT_EQ(peer.sentTo(CMD_WRI, ID).size(), after) << "nothing once the focus has left";
}

TEST_F(DescribedDevice, WizardEndsWhereItBegan)
{
    describe("Wizard", {param(1, 0, 1, "R")},
             {page(1, "{\"itemType\":\"link\",\"page\":3,\"wizard\":1,\"text\":\"Start\"}"),
              page(3, "{\"itemType\":\"link\",\"page\":5,\"text\":\"Next\"}"),
              page(5, "{\"itemType\":\"link\",\"page\":6,\"wizard\":0,\"text\":\"Finish\"}"),
              page(6, "{\"itemType\":\"int\",\"paramId\":1,\"min\":0,\"max\":100}")});
    FormDeviceEdit* editor = open("Wizard");
    ASSERT_NE(editor, nullptr);
    // Waits until the current page is visible and then follows its first item, which is the link
    // on pages 1, 3 and 5. A failed assertion in here leaves only the lambda, and the test itself
    // goes on.
    auto follow = [&] {
        ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
        harness.runOnFirmware([editor] { FormDeviceEdit::LinkClicked(editor, editor->widgets[0]); });
        harness.step();
    };
    auto stack = [editor] {
        std::vector<int> pages;
        for (const FormDeviceEdit::PageRecord& record : editor->pages)
            pages.push_back(record.page);
        return pages;
    };
    follow();
    EXPECT_EQ(editor->wizardPage, 1);
    follow();
    EXPECT_EQ(stack(), (std::vector<int>{1, 3, 5}));
    tap(KEY_5);
    EXPECT_EQ(top(), editor) << "Ok does nothing while the wizard runs";
    follow();
    // The closing link drops pages 3 and 5 and puts page 6 directly on the starting page, so Back
    // from there does not lead into the finished wizard.
    EXPECT_EQ(stack(), (std::vector<int>{1, 6}));
    EXPECT_EQ(editor->wizardPage, 0);

    // Back to the starting page ends a wizard too.
    tap(KEY_1);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    follow();
    EXPECT_EQ(editor->wizardPage, 1);
    tap(KEY_1);
    EXPECT_EQ(stack(), (std::vector<int>{1}));
    EXPECT_EQ(editor->wizardPage, 0);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 100));
    tap(KEY_5);
    EXPECT_NE(top(), editor);
}

TEST_F(DescribedDevice, DescriptionThatCannotBeReadShowsWhy)
{
    struct Case
    {
        const char* name;
        // Null means that no description is written, so the editor has to cope with a missing
        // file.
        const char* file;
        std::string error;
        std::string where;
    };
    const Case cases[] = {
        {"Nobody", nullptr, "Error: Device not recognized", "Nobody.jsn, Line: 1"},
        {"Broken", "[{\"Type\":\"Params\",\n\"HW\":[1800],\n\"Data\":[{\"paramId\": }]}]",
         "Error: Unable to open configuration", "Broken.jsn, Line: 3"},
    };
    uint32_t id = ID;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh id per case keeps the device of the case before from being reused.
        ++id;
        if (c.file)
            harness.dataDir().write(std::string("Devices/") + c.name + ".jsn", c.file);
        Form* below = top();
        FormDeviceEdit* editor = open(c.name, id);
        ASSERT_NE(editor, nullptr);
        harness.step(10);
        EXPECT_TRUE(shown(editor));
        EXPECT_EQ(rowLabels(editor, 0), c.error);
        EXPECT_EQ(rowLabels(editor, 1), c.where);
        EXPECT_TRUE(editor->settings.name.isEmpty());
        tap(KEY_1);
        EXPECT_EQ(top(), below) << "Back closes it";
    }
}

} // namespace
