/*
 * Follows the device parameter editor from its first read to a confirmed or abandoned write, once
 * against the simulator's receiver and once against a scripted peer whose memory and answers the
 * tests set. The editor opens in a loading view, so tests that touch its widgets first wait with
 * stepUntil for the page to appear. A changed value marks its parameter with FLAG_MODIFIED and is
 * sent until a reply group repeats it or three sends have passed; until then noWritePending is
 * false and the closing keys do nothing. The peer tests also check the packets that were sent, and
 * the last ones cover import and export files.
 */
#include "screens/devices/FormDeviceEdit.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "tests/support/DevicePeer.h"
#include "tests/support/FtpDevice.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <QDir>
#include <QImage>

#include <vector>

namespace {

constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;

// The K4 QV receiver of the simulator, detected and opened in the editor.
class DeviceEdit : public DeviceScreensFixture
{
protected:
    // Registers the receiver, waits until it counts as active and opens the editor, which closes
    // itself in its first step for an inactive device. The editor comes back still in its loading
    // view, so callers wait for shown before they use widgets or values.
    FormDeviceEdit* openEditor()
    {
        harness.runOnFirmware([] {
            Model::startEditing();
            deviceSettings.addDevice(K4, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
            model().finishEditing(false);
        });
        // EXPECT instead of ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(stepUntil([] { return deviceSettings.getDeviceState(K4) == 1; }));
        openOnFirmware([] { return new FormDeviceEdit(&model(), &deviceSettings, K4); });
        return dynamic_cast<FormDeviceEdit*>(top());
    }
    // The whole root frame is hidden while values load, so its visibility tells the loading view
    // from the page.
    bool shown(FormDeviceEdit* editor) { return editor->rootFrame->isVisible(); }
    DeviceParam* param(FormDeviceEdit* editor, unsigned short id) { return editor->settings.getParamById(id); }
};

TEST_F(DeviceEdit, LoadingViewThenThePageOfTheDescription)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(shown(editor)) << "loading until the values are read";
    EXPECT_EQ(status(), "Please update your device.") << "firmware 1.1 under the description's 1.2";
    EXPECT_TRUE(editor->outdated);
    String version;
    editor->minimumVersionText(version);
    // The minor number is padded to two digits, so version 1.2 reads as 1.02.
    EXPECT_STREQ(version.c_str(), "Recommended minimum version: 1.02");
    int steps = 0;
    ASSERT_TRUE(stepUntil([&] { ++steps; return shown(editor); }, 300));
    EXPECT_STREQ(editor->settings.name.c_str(), "K4 QV settings");
    EXPECT_EQ(rowLabels(editor, 0), "Receiver");
    EXPECT_TRUE(param(editor, 3)->isValid());
    // Gives a stray write time to show up; without the wait the check could pass before the editor
    // had tried to send anything.
    harness.step(60);
    EXPECT_TRUE(editor->noWritePending) << "the defaults send nothing at opening";
    EXPECT_EQ(top(), editor);
    tap(KEY_5);
    EXPECT_NE(top(), editor) << "Ok closes with nothing pending";
}

TEST_F(DeviceEdit, ChangedIntIsWrittenAndOkWaitsForTheConfirmation)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    harness.runOnFirmware([editor] {
        // Items and widgets share their index, so the box of items[i] is widgets[i]. The cast to
        // Intbox rests on parameter 3 being shown as a number.
        for (unsigned i = 0; i < editor->settings.items.count(); ++i) {
            if (editor->settings.items[i].getParamId() != 3)
                continue;
            auto* box = static_cast<Intbox*>(editor->widgets[i]);
            box->setValue(250, true);
            // The handler is called by hand after the value is set; it marks the parameter at
            // once, before the next step notices the pending write.
            FormDeviceEdit::BoxChanged(editor, box);
        }
    });
    EXPECT_TRUE(param(editor, 3)->flags & DeviceParam::FLAG_MODIFIED);
    harness.step();
    EXPECT_FALSE(editor->noWritePending);
    EXPECT_TRUE(shown(editor)) << "one pending write keeps the page";
    // The three keys go straight to the form in one call, so no step that could confirm the write
    // falls between them.
    harness.runOnFirmware([editor] {
        editor->buttonClicked(KEY_5, 0);
        editor->buttonClicked(KEY_MENU, 0);
        editor->buttonClicked(KEY_1, 0);
    });
    harness.step();
    EXPECT_EQ(top(), editor) << "Ok, the menu key and Back do nothing while the write is pending";
    ASSERT_TRUE(stepUntil([&] { return editor->noWritePending; }, 100));
    // The value is still 250 after the confirmation, so the pending state ended by success and not
    // by falling back to the device's old value.
    EXPECT_EQ(param(editor, 3)->getValue(), 250);
}

TEST_F(DeviceEdit, BitmapItemsShowPngAndJpegPictures)
{
    const std::string img = harness.dataDir().path() + "/Img";
    // QImage::save does not create directories, so the folder has to exist first.
    QDir().mkpath(QString::fromStdString(img));
    QImage picture(12, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(img + "/pic.png")));
    ASSERT_TRUE(picture.save(QString::fromStdString(img + "/pic.jpg")));
    // This description takes the place of the usual one and must be written before the editor
    // opens. HW 1697 is 0x06A1, the type openEditor registers. The two items name the same picture
    // without an extension and differ in ext alone, so they reach the two files saved above.
    harness.dataDir().write("Devices/K4 QV.jsn", R"([
        {"Type": "Params", "HW": 1697, "Protocol": 1, "Data": [{"paramId": 1, "addr": 0, "size": 1, "spec": "R"}]},
        {"Type": "Page", "HW": 1697, "Protocol": 1, "pageId": 1, "Name": "Pictures", "Data": [
            {"itemType": "bitmap", "text": "Img/pic", "ext": 2},
            {"itemType": "bitmap", "text": "Img/pic", "ext": 4}]}])");
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    // The page can be visible before its pictures are loaded, so a few more steps pass before the
    // boxes are checked.
    harness.step(3);
    ASSERT_EQ(editor->widgets.count(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        auto* box = dynamic_cast<Bitmapbox*>(editor->widgets[i]);
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(box->path.c_str());
        EXPECT_EQ(box->loadResult, 0);
        EXPECT_NE(box->media.pixels, nullptr);
        EXPECT_EQ(box->media.width, 12u);
    }
}

// A reply is a row of groups, made up of a two byte address with the low byte first, a length and
// that many data bytes. A group that does not fit the payload, or does not cover the parameter,
// must leave the value alone.
TEST_F(DeviceEdit, ReplyGroupsAreReadOnlyInsideThePayload)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    struct Case
    {
        const char* name;
        std::vector<unsigned char> payload;
        int expected;
    };
    // Parameter 3 lives at address 2 with 2 bytes; parameter 4 follows at 4.
    const Case cases[] = {
        {"whole group", {0x02, 0x00, 0x02, 0x34, 0x12}, 0x1234},
        {"group past the payload", {0x02, 0x00, 0x04, 0x34, 0x12}, 7},
        {"head cut short", {0x02, 0x00}, 7},
        {"parameter past its group", {0x02, 0x00, 0x01, 0x34}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.runOnFirmware([&] {
            DeviceParam* p = param(editor, 3);
            // 7 occurs in none of the payloads, so finding it afterwards proves that nothing was
            // stored.
            p->value = 7;
            // The table is const, so readData gets a modifiable copy of the payload.
            std::vector<unsigned char> data = c.payload;
            editor->readData(data.data(), static_cast<unsigned char>(data.size()), false);
        });
        EXPECT_EQ(param(editor, 3)->getValue(), c.expected);
    }
}

TEST_F(DeviceEdit, ThreeUnconfirmedWritesGiveTheValueUp)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    harness.runOnFirmware([&] {
        DeviceParam* p = param(editor, 3);
        p->storeValue(300);
        p->flags |= DeviceParam::FLAG_MODIFIED;
        // writeSends runs parallel to settings.params, so the parameter's offset in that list is
        // also the index of its counter.
        const unsigned index = static_cast<unsigned>(p - editor->settings.params.begin());
        // A well-formed group for address 2 that holds 5 instead of the 300 just stored, so it
        // answers the write without confirming it.
        unsigned char other[] = {0x02, 0x00, 0x02, 0x05, 0x00};
        for (int send = 1; send <= 3; ++send) {
            // No packet is really sent here, so the counter is set by hand to what one, two and
            // three sends would leave. The reply to the third clears the flag and replaces 300
            // with the 5 from the device.
            editor->writeSends[index] = static_cast<uint8_t>(send);
            editor->readData(other, sizeof other, true);
        }
    });
    DeviceParam* p = param(editor, 3);
    EXPECT_FALSE(p->flags & DeviceParam::FLAG_MODIFIED);
    EXPECT_EQ(p->getValue(), 5) << "takes the device's value";
    EXPECT_EQ(status(), "Unable to write parameters");
}

TEST_F(DeviceEdit, ThreeByteValuesRoundTrip)
{
    DeviceParam p;
    p.size = 3;
    p.flags = DeviceParam::FLAG_VALID;
    // The bytes run from low to high, so these make 0xFFFFFE. The top bit of the third byte is the
    // sign, which has to be extended to give -2 and not 16777214.
    const unsigned char bytes[] = {0xFE, 0xFF, 0xFF};
    p.value = FormDeviceEdit::decodeValue(bytes, 3);
    EXPECT_EQ(p.getValue(), -2);
    unsigned char out[3] = {};
    FormDeviceEdit::encodeValue(p, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 3), std::vector<unsigned char>(bytes, bytes + 3));
    const unsigned char positive[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(FormDeviceEdit::decodeValue(positive, 3), 0x030201u);
    // Five is not a size a value can have and decodes to 0. The array holds just three bytes, so
    // the size has to be turned down before any byte is read.
    EXPECT_EQ(FormDeviceEdit::decodeValue(positive, 5), 0u);
}

TEST_F(DeviceEdit, InactiveDeviceClosesInTheFirstStep)
{
    harness.runOnFirmware([] {
        Model::startEditing();
        // Unlike openEditor, this does not wait for the device to become active, and the id is not
        // the simulator's receiver, so the editor finds it inactive.
        deviceSettings.addDevice(0x4242, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
        model().finishEditing(false);
    });
    // Remembered before the editor opens, to prove that closing uncovers the same form again.
    Form* below = top();
    openOnFirmware([] { return new FormDeviceEdit(&model(), &deviceSettings, 0x4242); });
    harness.step();
    EXPECT_EQ(top(), below) << "closed in its first step";
    EXPECT_EQ(status(), "Device disconnected");
}


TEST_F(DeviceEdit, PageStackGoesBackAndDropsTheOldestRecord)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    std::vector<int> pages;
    harness.runOnFirmware([&] {
        editor->goToPage(2, "");
        // Page 255 means back: the stack grows to pages 1 and 2 and then shrinks to page 1, hence
        // the first count of 1.
        editor->goToPage(255, "");
        pages.push_back(static_cast<int>(editor->pages.count()));
        // Sixteen more pages on top of page 1 would make 17 records. The stack keeps 16 and drops
        // the oldest, so its first record is now page 2.
        for (int page = 2; page <= 17; ++page)
            editor->goToPage(static_cast<unsigned char>(page), "");
        pages.push_back(static_cast<int>(editor->pages.count()));
        pages.push_back(editor->pages[0].page);
        // Fifteen steps back leave one of the sixteen records, page 2, and the editor stays open
        // until the key press below.
        for (int back = 0; back < 15; ++back)
            editor->goBackPage();
        pages.push_back(static_cast<int>(editor->pages.count()));
        pages.push_back(editor->pages[0].page);
    });
    EXPECT_EQ(pages, (std::vector<int>{1, 16, 2, 1, 2}));
    EXPECT_EQ(top(), editor);
    tap(KEY_1);
    EXPECT_NE(top(), editor) << "Back closes from the oldest remaining page";
}

// The same receiver as a scripted peer: its memory holds the values, its status can refuse.
class DeviceEditPeer : public DeviceEdit
{
protected:
    void SetUp() override
    {
        DeviceEdit::SetUp();
        harness.runOnFirmware([this] {
            // Type, version and features repeat what openEditor passes to addDevice, so both
            // describe the same receiver.
            DevicePeer::Unit& unit = peer.add(K4, "K4 QV");
            unit.hw = 0x06A1;
            unit.verH = 1;
            unit.verL = 1;
            unit.features = 5;
            // Parameter 3 takes addresses 2 and 3 with the low byte first, so it reads as 0x0134,
            // which is 308.
            unit.memory[2] = 0x34;
            unit.memory[3] = 0x01;
            harness.manager()->setDeviceLink(&peerLink);
        });
    }
    void TearDown() override
    {
        // The manager must let go of the link before the fixture ends, because peerLink is a
        // member and is destroyed with it.
        harness.runOnFirmware([this] { harness.manager()->setDeviceLink(nullptr); });
        DeviceEdit::TearDown();
    }
    // Cuts off the packet head: 7 bytes for a read, 8 for a write, which has a flags byte in
    // between. A packet no longer than the head gives an empty result, so the iterator never
    // passes the end.
    static DevicePacket payloadOf(const DevicePacket& packet, size_t from)
    {
        return packet.size() > from ? DevicePacket(packet.begin() + static_cast<long>(from), packet.end()) : DevicePacket{};
    }

    // peerLink refers to peer, and members are built in the order they are declared, so peer has
    // to stay first.
    DevicePeer peer{deviceSettings};
    PeerDeviceLink peerLink{peer};
};

TEST_F(DeviceEditPeer, FirstReadGroupsContiguousParametersAndShowsTheDevicesValues)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    // A request lists groups of address and length: 00 00 0D asks for 13 bytes from 0, and 14 00
    // 02 for two bytes from 20. With a three byte head per group, the reply takes 3 + 13 + 3 + 2 =
    // 21 bytes.
    const std::vector<DevicePacket> reads = peer.sentTo(CMD_RDD, K4);
    ASSERT_FALSE(reads.empty());
    // Every readable parameter: 1 to 7 at addresses 0..12 in one group, then 8 at 20, the reply
    // within 22 bytes.
    EXPECT_EQ(payloadOf(reads.front(), 7), (DevicePacket{0x00, 0x00, 0x0D, 0x14, 0x00, 0x02}));
    EXPECT_EQ(param(editor, 3)->getValue(), 0x0134);
    harness.step(60);
    EXPECT_TRUE(peer.sentTo(CMD_WRI, K4).empty()) << "the defaults row writes nothing at opening";
    const size_t readsBefore = peer.sentTo(CMD_RDD, K4).size();
    tap(KEY_3);
    // The page may still be visible right after the key press, so the wait also demands a new read
    // request; otherwise it could end before the reload began.
    ASSERT_TRUE(stepUntil([&] { return shown(editor) && peer.sentTo(CMD_RDD, K4).size() > readsBefore; }, 300));
    harness.step(60);
    EXPECT_TRUE(peer.sentTo(CMD_WRI, K4).empty()) << "nor after a reload";
}

TEST_F(DeviceEditPeer, AcknowledgementsWithoutGroupsEndTheWriteAfterThreeSends)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    const size_t writesBefore = peer.sentTo(CMD_WRI, K4).size();
    harness.runOnFirmware([&] {
        // Parameters 1 and 2 are one byte each at addresses 0 and 1. Both are marked in one call,
        // so the editor can send them as one group.
        for (const auto& change : {std::make_pair(1, 5), std::make_pair(2, 1)}) {
            DeviceParam* p = param(editor, static_cast<unsigned short>(change.first));
            p->storeValue(change.second);
            p->flags |= DeviceParam::FLAG_MODIFIED;
        }
    });
    ASSERT_TRUE(stepUntil([&] { return peer.sentTo(CMD_WRI, K4).size() > writesBefore; }, 100));
    // Packets are recorded in the order they were sent, so the old count is the index of the first
    // new write.
    const DevicePacket write = peer.sentTo(CMD_WRI, K4)[writesBefore];
    ASSERT_GE(write.size(), 8u);
    EXPECT_EQ(write[7], 0x02) << "flags";
    EXPECT_EQ(payloadOf(write, 8), (DevicePacket{0x00, 0x00, 0x02, 0x05, 0x01})) << "adjacent values in one group";
    // The peer acknowledges with its status only, which confirms nothing.
    ASSERT_TRUE(stepUntil([&] { return editor->noWritePending && !(param(editor, 1)->flags & DeviceParam::FLAG_MODIFIED); }, 200));
    EXPECT_EQ(peer.sentTo(CMD_WRI, K4).size(), writesBefore + 3);
    EXPECT_EQ(status(), "Unable to write parameters");
    // Long enough for a fourth send to appear if the editor had not given up.
    harness.step(50);
    EXPECT_EQ(peer.sentTo(CMD_WRI, K4).size(), writesBefore + 3) << "no endless writing";
    // The peer did store the bytes, it just never repeated them in a reply. The read that follows
    // the failure therefore finds 5, although the status line reports an error.
    EXPECT_EQ(param(editor, 1)->getValue(), 5) << "read back from the device";
    EXPECT_EQ(peer.unit(K4)->memory[1], 1);
    tap(KEY_5);
    EXPECT_NE(top(), editor) << "Ok works again";
}

TEST_F(DeviceEditPeer, RefusedReadClosesAndLeavesNothingQueued)
{
    // Set before the editor opens, so its first read is already refused.
    harness.runOnFirmware([&] { peer.unit(K4)->status = 1; });
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // The editor is gone once this holds, so its pointer may still be compared but no longer
    // followed.
    ASSERT_TRUE(stepUntil([&] { return top() != editor; }, 100));
    Form* below = top();
    EXPECT_EQ(status(), "Unable to read parameters");
    // Counted after the editor has closed; any later rise would come from a request it left
    // behind.
    const size_t reads = peer.sentTo(CMD_RDD, K4).size();
    const size_t writes = peer.sentTo(CMD_WRI, K4).size();
    harness.step(50);
    EXPECT_EQ(peer.sentTo(CMD_RDD, K4).size(), reads) << "no request of the editor is left in the queue";
    EXPECT_EQ(peer.sentTo(CMD_WRI, K4).size(), writes);
    EXPECT_EQ(top(), below);
}

TEST_F(DeviceEditPeer, ButtonTogglesItsBitOrTheWholeValue)
{
    struct Case
    {
        const char* name;
        uint8_t bitNo;
        uint8_t written;
    };
    // Page 2's button holds parameter 7 at address 12; the device holds 0x05 there.
    const Case cases[] = {{"bit 3", 3, 0x0D}, {"no bit", 255, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves 0x0D in the peer's memory, so the starting value is put back for
        // each pass.
        harness.runOnFirmware([&] { peer.unit(K4)->memory[12] = 0x05; });
        FormDeviceEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        harness.runOnFirmware([&] { editor->goToPage(2, ""); });
        // Parameter 7 belongs to a page opened just now, so a visible frame alone does not prove
        // that its value has been read.
        ASSERT_TRUE(stepUntil([&] { return shown(editor) && param(editor, 7)->isValid(); }, 300));
        ASSERT_EQ(param(editor, 7)->getValue(), 5);
        harness.runOnFirmware([&] {
            for (unsigned i = 0; i < editor->settings.items.count(); ++i) {
                GuiParam& item = editor->settings.items[i];
                if (item.itemType != GuiParam::ITEM_BUTTON)
                    continue;
                // The bit number is changed in the loaded item, so both cases run on the same page
                // description.
                item.data.button.bitNo = c.bitNo;
                FormDeviceEdit::ButtonClicked(editor, editor->widgets[i]);
            }
        });
        EXPECT_EQ(param(editor, 7)->getValue(), c.written);
        ASSERT_TRUE(stepUntil([&] { return editor->noWritePending && peer.unit(K4)->memory[12] == c.written; }, 100));
        // Closes the editor directly and lets a step pass, so the next pass opens a new one
        // instead of stacking it on this one.
        harness.runOnFirmware([editor] { editor->removeForm(); });
        harness.step();
    }
}

TEST_F(DeviceEditPeer, ListConfirmAnsweredNoKeepsTheDevicesValue)
{
    // 10 differs from the 5 chosen later, which makes it visible whether the old value returns.
    harness.runOnFirmware([&] { peer.unit(K4)->memory[0] = 10; });
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    KeyValueSelectbox* box = nullptr;
    for (unsigned i = 0; i < editor->settings.items.count(); ++i) {
        if (editor->settings.items[i].itemType == GuiParam::ITEM_LIST && editor->settings.items[i].getParamId() == 1)
            box = static_cast<KeyValueSelectbox*>(editor->widgets[i]);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->selectedValue(), 10);
    const size_t writes = peer.sentTo(CMD_WRI, K4).size();
    harness.runOnFirmware([&] {
        box->setValue(5);
        // Changing this list opens a question first; the parameter is marked as modified only
        // after a Yes, so No has nothing to undo but the box itself.
        FormDeviceEdit::BoxChanged(editor, box);
    });
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr) << "Apply changes?";
    tap(KEY_1);
    ASSERT_EQ(top(), editor);
    EXPECT_EQ(box->selectedValue(), 10) << "back to the device's value";
    EXPECT_FALSE(param(editor, 1)->flags & DeviceParam::FLAG_MODIFIED);
    harness.step(60);
    EXPECT_EQ(peer.sentTo(CMD_WRI, K4).size(), writes) << "nothing written";
    EXPECT_EQ(peer.unit(K4)->memory[0], 10);
}

TEST_F(DeviceEditPeer, ImportedValuesReachTheDevice)
{
    // The pairs in Data are address and value, not parameter number and value: [2,300] sets
    // parameter 3. 300 is 0x012C, which arrives as 0x2C at address 2 and 0x01 at address 3.
    harness.dataDir().write("Export/Import.jsn", "{\"Type\":\"DevConfig\",\"HW\":[1697],\"Protocol\":[1],\"Name\":\"K4 QV\","
                                                 "\"Data\":[[2,300],[30,3]]}");
    // Makes the peer repeat written values in its replies. With its plain status answers the
    // writes would count as unconfirmed and end in the error text.
    harness.runOnFirmware([&] { peer.unit(K4)->echoWrites = true; });
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 300));
    tap(KEY_2);
    // Export is the option in focus when the menu opens, as askName shows, so one move up reaches
    // the import.
    tap(KEY_UP);
    tap(KEY_ENTER);
    auto* chooser = dynamic_cast<FormSelectFile*>(top());
    ASSERT_NE(chooser, nullptr);
    for (int i = 0; i < 10; ++i) {
        // Row 0 of the chooser is not an entry, hence the - 1: on the first page, focus on row 3
        // means entry 2. The loop ends after ten moves at most, and k is checked because row 0
        // gives -1.
        const int k = chooser->pageStart + chooser->rootFrame->getFocusIndex() - 1;
        if (k >= 0 && k < static_cast<int>(chooser->entries.count()) &&
            std::string(chooser->entries[static_cast<unsigned>(k)].name) == "Import.jsn")
            break;
        tap(KEY_UP);
    }
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr) << "Apply changes?";
    tap(KEY_5);
    ASSERT_EQ(top(), editor);
    // Waiting for the last address of the file together with noWritePending makes sure that both
    // values were sent and confirmed before the checks.
    ASSERT_TRUE(stepUntil([&] { return peer.unit(K4)->memory[30] == 3 && editor->noWritePending && shown(editor); }, 100));
    EXPECT_EQ(peer.unit(K4)->memory[2], 0x2C);
    EXPECT_EQ(peer.unit(K4)->memory[3], 0x01);
    EXPECT_EQ(param(editor, 3)->getValue(), 300);
    EXPECT_NE(status(), "Unable to write parameters") << "confirmed by the device";
}

// Export from the options up to the keyboard, which holds the proposed name.
class DeviceEditExport : public DeviceEditPeer
{
protected:
    // Enter right after KEY_2 takes the first option, the export, which asks for a file name. The
    // result is null if something other than the keyboard opened.
    FormTextbox* askName(FormDeviceEdit* editor)
    {
        EXPECT_TRUE(stepUntil([&] { return shown(editor); }, 300));
        tap(KEY_2);
        tap(KEY_ENTER);
        return dynamic_cast<FormTextbox*>(top());
    }
    void type(FormTextbox* keyboard, const char* text)
    {
        // The text is set directly, which replaces the proposed name without typing it key by key.
        harness.runOnFirmware([keyboard, text] { keyboard->text.assign(text); });
        tap(KEY_5);
    }
};

TEST_F(DeviceEditExport, RefusedNamesWriteNothing)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // An empty name and one that would leave the Export folder. Both lead back to the editor, so
    // askName can run again in the next pass.
    for (const char* name : {"", "../x"}) {
        SCOPED_TRACE(name);
        FormTextbox* keyboard = askName(editor);
        ASSERT_NE(keyboard, nullptr);
        type(keyboard, name);
        EXPECT_EQ(top(), editor);
        EXPECT_EQ(status(), "Unable to write parameters");
    }
    EXPECT_FALSE(QFile::exists("x.jsn"));
    // Both places are checked: beside the folder, where "../x" would point, and inside it, where a
    // shortened name would end up.
    EXPECT_FALSE(QFile::exists("Export/x.jsn"));
}

TEST_F(DeviceEditExport, WritesTheReadValuesAndAsksBeforeOverwriting)
{
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    FormTextbox* keyboard = askName(editor);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_STREQ(keyboard->text.c_str(), "K4 QV");
    tap(KEY_5);
    ASSERT_EQ(top(), editor);
    QFile file("Export/K4 QV.jsn");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same format the import reads, with pairs of address and value in rising address order,
    // so [2,308] is parameter 3. Address 20 is read from the device but absent from the file.
    const QByteArray written = file.readAll();
    file.close();
    // The readable and writable parameters by address; parameter 3 holds 0x0134 on the device.
    EXPECT_EQ(written.toStdString(),
              "{\"Type\":\"DevConfig\",\"HW\":[1697],\"Protocol\":[1],\"Name\":\"K4 QV\",\"Data\":"
              "[[0,0],[1,0],[2,308],[6,0],[10,0],[12,0],[30,0],[32,0],[36,0],[41,0]]}");

    // The same name is proposed again and its file now exists, so confirming it leads to a
    // question instead of a write.
    keyboard = askName(editor);
    ASSERT_NE(keyboard, nullptr);
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr) << "the file exists";
    tap(KEY_1);
    EXPECT_NE(dynamic_cast<FormTextbox*>(top()), nullptr) << "No returns to the keyboard";
    tap(KEY_ESC);
    EXPECT_EQ(top(), editor);
}

TEST_F(DeviceEditPeer, SilentParameterIsAskedTenTimesThenThePageShows)
{
    // Parameter 8 lives at address 20. The peer stays silent for it alone, so the other values
    // still arrive.
    harness.runOnFirmware([&] { peer.unit(K4)->unanswered = {20}; });
    FormDeviceEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // A higher limit than in the other tests, because the page appears only after the repeated
    // requests have run out.
    ASSERT_TRUE(stepUntil([&] { return shown(editor); }, 500));
    int asked = 0;
    for (const DevicePacket& read : peer.sentTo(CMD_RDD, K4)) {
        // Groups of three bytes start behind the seven byte head. One is counted when its address
        // is 14 00, which is 20, and the bound keeps i + 2 inside the packet.
        for (size_t i = 7; i + 3 <= read.size(); i += 3)
            asked += read[i] == 0x14 && read[i + 1] == 0x00 ? 1 : 0;
    }
    EXPECT_EQ(asked, FormDeviceEdit::cMAX_READ_TRIES);
    // The page opens without this value: the parameter stays invalid, while its neighbours hold
    // what the device sent.
    EXPECT_FALSE(param(editor, 8)->isValid());
    EXPECT_EQ(param(editor, 3)->getValue(), 0x0134);
}

} // namespace
