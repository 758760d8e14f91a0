#include "screens/devices/FormDeviceEdit.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "ui/widgets/Intbox.h"

#include <vector>

namespace {

constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;

// The K4 QV receiver of the simulator, detected and opened in the editor.
class DeviceEdit : public DeviceScreensFixture
{
protected:
    FormDeviceEdit* openEditor()
    {
        harness.runOnFirmware([] {
            Model::startEditing();
            deviceSettings.addDevice(K4, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
            model().finishEditing(false);
        });
        EXPECT_TRUE(stepUntil([] { return deviceSettings.getDeviceState(K4) == 1; }));
        openOnFirmware([] { return new FormDeviceEdit(&model(), &deviceSettings, K4); });
        return dynamic_cast<FormDeviceEdit*>(top());
    }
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
    EXPECT_STREQ(version.c_str(), "Recommended minimum version: 1.02");
    int steps = 0;
    ASSERT_TRUE(stepUntil([&] { ++steps; return shown(editor); }, 300));
    EXPECT_STREQ(editor->settings.name.c_str(), "K4 QV settings");
    EXPECT_EQ(rowLabels(editor, 0), "Receiver");
    EXPECT_TRUE(param(editor, 3)->isValid());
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
        for (unsigned i = 0; i < editor->settings.items.count(); ++i) {
            if (editor->settings.items[i].getParamId() != 3)
                continue;
            auto* box = static_cast<Intbox*>(editor->widgets[i]);
            box->setValue(250, true);
            FormDeviceEdit::BoxChanged(editor, box);
        }
    });
    EXPECT_TRUE(param(editor, 3)->flags & DeviceParam::FLAG_MODIFIED);
    harness.step();
    EXPECT_FALSE(editor->noWritePending);
    EXPECT_TRUE(shown(editor)) << "one pending write keeps the page";
    harness.runOnFirmware([editor] {
        editor->buttonClicked(KEY_5, 0);
        editor->buttonClicked(KEY_MENU, 0);
        editor->buttonClicked(KEY_1, 0);
    });
    harness.step();
    EXPECT_EQ(top(), editor) << "Ok, the menu key and Back do nothing while the write is pending";
    ASSERT_TRUE(stepUntil([&] { return editor->noWritePending; }, 100));
    EXPECT_EQ(param(editor, 3)->getValue(), 250);
}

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
            p->value = 7;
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
        const unsigned index = static_cast<unsigned>(p - editor->settings.params.begin());
        unsigned char other[] = {0x02, 0x00, 0x02, 0x05, 0x00};
        for (int send = 1; send <= 3; ++send) {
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
    const unsigned char bytes[] = {0xFE, 0xFF, 0xFF};
    p.value = FormDeviceEdit::decodeValue(bytes, 3);
    EXPECT_EQ(p.getValue(), -2);
    unsigned char out[3] = {};
    FormDeviceEdit::encodeValue(p, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 3), std::vector<unsigned char>(bytes, bytes + 3));
    const unsigned char positive[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(FormDeviceEdit::decodeValue(positive, 3), 0x030201u);
    EXPECT_EQ(FormDeviceEdit::decodeValue(positive, 5), 0u);
}

TEST_F(DeviceEdit, InactiveDeviceClosesInTheFirstStep)
{
    harness.runOnFirmware([] {
        Model::startEditing();
        deviceSettings.addDevice(0x4242, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
        model().finishEditing(false);
    });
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
        editor->goToPage(255, "");
        pages.push_back(static_cast<int>(editor->pages.count()));
        for (int page = 2; page <= 17; ++page)
            editor->goToPage(static_cast<unsigned char>(page), "");
        pages.push_back(static_cast<int>(editor->pages.count()));
        pages.push_back(editor->pages[0].page);
    });
    EXPECT_EQ(pages, (std::vector<int>{1, 16, 2}));
}

} // namespace
