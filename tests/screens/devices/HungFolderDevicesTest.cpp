// The device screens' ordinary actions while the data folder's share stops answering (the tests'
// own FUSE share that holds every request): the firmware's step keeps its pace, the status line
// says that the folder does not answer, and each action ends once it answers (read-only here, so
// what would be written fails and is said). The worst step is printed beside a bound far below the
// hang.

#include "base/FileWork.h"
#include "screens/devices/FormDataSelectLog.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "screens/devices/FormOXNTelemetry.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "tests/support/DevicePeer.h"
#include "tests/support/FtpDevice.h"
#include "tests/support/HeldShareSteps.h"
#include "tests/support/HoldingShare.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace {

// Handed to runHeld as the hold for each case: five seconds, so a step that waited for the share
// would stand out plainly from one at its ordinary pace.
constexpr int cHOLD_MS = 5000;
constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;
constexpr uint32_t cFILES = 0x00C0FFEEu;

// A receiver with its description and a device that offers files, both scripted peers on the
// firmware's device link; the firmware works in the share.
class HungFolderDevices : public DeviceScreensFixture
{
protected:
    // The receiver is brought online and the description file written before folder.copyIn() and
    // folder.mount(), so each case starts from a settled state. A failed ASSERT here skips the
    // test body but not TearDown, which is why TearDown checks share before using it.
    void SetUp() override
    {
        DeviceScreensFixture::SetUp();
        harness.runOnFirmware([this] {
            DevicePeer::Unit& unit = peer.add(K4, "K4 QV");
            // Hardware 0x06A1, version numbers 1 and 2 and features 5 are repeated in the
            // addDevice call below, so the peer and the model's entry describe the same unit.
            // Change them together.
            unit.hw = 0x06A1;
            unit.verH = 1;
            unit.verL = 2;
            unit.features = 5;
            peer.add(cFILES, "FILES").features = 0x04;
            files.id = cFILES;
            // Passes requests on to the scripted file device, whose id was set just above. What a
            // case gives to files.listing() or files.file() is then what the browser gets.
            peer.onOther = [this](const DevicePacket& request) { return files(request); };
            harness.manager()->setDeviceLink(&peerLink);
            Model::startEditing();
            deviceSettings.addDevice(K4, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 2, 1, 5);
            deviceSettings.addDevice(cFILES, 0, 0x0100, 0, 0, 1, 0, "FILES", 0, 1, 0x04);
            // The file device is marked as present by hand, while the receiver has to reach state
            // 1 by stepping, which the wait below checks.
            deviceSettings.getDeviceById(cFILES)->state = 1;
            model().finishEditing(false);
        });
        ASSERT_TRUE(stepUntil([] { return deviceSettings.getDeviceState(K4) == 1; }));
        // The servo-telemetry description of the model's built-in servo packets.
        harness.dataDir().write("Devices/TELEM.jsn", R"([{"Type": "Telem", "Protocol": 1, "Name": "Test servo",
            "Data": [{"addr": 0, "size": 2, "label": "Position", "unit": ""}]}])");
        ASSERT_TRUE(folder.copyIn());
        folder.mount();
    }
    // The order matters: the share is released first, since finishAll() would otherwise wait for
    // work that the share still holds. Two steps then let the firmware run once more before the
    // folder is taken away.
    void TearDown() override
    {
        if (share)
            share->release();
        FileWork::finishAll();
        harness.step(2);
        folder.leave();
        // peerLink is a member of this fixture and is destroyed before the base class, so the
        // manager must drop its pointer to it here.
        harness.runOnFirmware([this] { harness.manager()->setDeviceLink(nullptr); });
        DeviceScreensFixture::TearDown();
    }

    void beat() { watch.beat(); }
    void onFirmware(std::function<void()> action) { watch.onFirmware(std::move(action)); }
    void press(uint32_t key) { watch.tap(key); }
    bool beatUntil(int ms, const std::function<bool()>& done) { return watch.beatUntil(ms, done); }
    bool beatUntil(const std::function<bool()>& done) { return watch.beatUntil(done); }
    // A key right after a wait closed by itself is taken as aimed at the wait: the next is pressed
    // once that time is over.
    void pressAfterWait(uint32_t key)
    {
        // The result is not checked: if the time does not run out the key is pressed all the same,
        // and the case's later check of the active form shows whether it was taken.
        beatUntil([this] { return harness.manager()->lateAnswerTime <= 0; });
        press(key);
    }
    bool sourceHas(const std::string& name) const { return folder.sourceHas(name); }
    // Gives nullptr when another form is on top, so it also serves as the question whether a given
    // page is the active one.
    template <class T> T* topOf() { return dynamic_cast<T*>(harness.manager()->getActiveForm()); }
    // A page can be the active form while its root frame is still hidden, so being on top is not
    // enough to say that its files have come. Null counts as not shown.
    static bool shown(Form* form) { return form && form->rootFrame->isVisible(); }
    // Returns as soon as the form is added, without waiting for its files; callers wait with
    // shown() before they press keys meant for the page.
    FormDeviceEdit* openEditor()
    {
        onFirmware([] { FormManager::instance(nullptr)->addForm(new FormDeviceEdit(&model(), &deviceSettings, K4), true); });
        return topOf<FormDeviceEdit>();
    }
    FormFileTransferDialog* openBrowser()
    {
        onFirmware([] {
            FormManager::instance(nullptr)->addForm(new FormFileTransferDialog(&config.model, &deviceSettings, cFILES), true);
        });
        return topOf<FormFileTransferDialog>();
    }

    // Must stay ahead of source and share, which are references into it. Being a reference, share
    // also sees the pointer that is set after construction.
    SharedDataFolder folder{harness};
    QTemporaryDir& source = folder.source;
    std::unique_ptr<HoldingShare>& share = folder.share;
    DevicePeer peer{deviceSettings};
    PeerDeviceLink peerLink{peer};
    FtpDevice files;
    StepWatch watch{harness};
    Form* bottom = nullptr;
    // The log list gets the address of this string, so it lives in the fixture and not in the
    // lambda that opens the list.
    String chosen;
};

} // namespace

// Each ordinary action of the device screens that reads or writes the data folder, while it holds.
TEST_F(HungFolderDevices, OrdinaryActionsDoNotWaitForTheFolder)
{
    SKIP_WITHOUT_SHARE(*share);
    bottom = harness.manager()->getActiveForm();
    // Each case has three parts: preparation while the share still answers, the one action done
    // under the hold, and the checks once it answers. An ASSERT inside a part leaves only that
    // lambda, so the loop at the end checks for itself that the case came back to the starting
    // form.
    const HeldAction cases[] = {
        {"device settings opened",
         [] {},
         [&] { openEditor(); },
         [&] {
             auto* editor = topOf<FormDeviceEdit>();
             ASSERT_NE(editor, nullptr);
             EXPECT_TRUE(beatUntil([editor] { return shown(editor); })) << "the page once its files came";
             EXPECT_STREQ(editor->settings.name.c_str(), "K4 QV settings");
             press(KEY_ESC);
         }},
        {"device opened from the explorer",
         [&] {
             onFirmware([] { FormManager::instance(nullptr)->addForm(FormDevices::instance(nullptr), true); });
             auto* explorer = topOf<FormDevices>();
             ASSERT_NE(explorer, nullptr);
             // Stays -1 if the receiver has no row, which the ASSERT below catches before the
             // value is used as a focus position.
             int row = -1;
             for (unsigned i = 0; i < explorer->rowMap.count(); ++i)
                 if (explorer->rowMap[i].id == K4)
                     row = static_cast<int>(i);
             ASSERT_GE(row, 0);
             onFirmware([explorer, row] { explorer->rootFrame->setFocus(true, row); });
         },
         [&] { press(KEY_ENTER); },
         [&] {
             // The top form is looked up anew at each beat, because the explorer may still be on
             // top, or a wait, before the settings page comes.
             EXPECT_TRUE(beatUntil([this] { return shown(topOf<FormDeviceEdit>()); })) << "its settings";
             pressAfterWait(KEY_ESC);
             ASSERT_NE(topOf<FormDevices>(), nullptr);
             press(KEY_ESC);
         }},
        {"device settings exported",
         [&] {
             FormDeviceEdit* editor = openEditor();
             ASSERT_NE(editor, nullptr);
             ASSERT_TRUE(beatUntil([editor] { return shown(editor); }));
             // These keys lead to the text box for the export's name, so only its confirmation
             // falls under the hold.
             press(KEY_2);
             press(KEY_ENTER);
             ASSERT_NE(topOf<FormTextbox>(), nullptr);
         },
         [&] { press(KEY_5); },
         [&] {
             EXPECT_TRUE(beatUntil([this] { return topOf<FormDeviceEdit>() != nullptr; })) << "back at the page";
             // The page being back on top does not mean the write has ended. Once no file work is
             // left, one more beat lets the firmware take the result and set the status line.
             EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
             beat();
             // The message may be null, and a std::string must not be built from a null pointer,
             // so an empty text stands in and the comparison simply fails.
             const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
             EXPECT_EQ(message, "Unable to save configuration") << "the failure is said";
             EXPECT_FALSE(sourceHas("Export/K4 QV.jsn"));
             pressAfterWait(KEY_ESC);
         }},
        {"file browser opened",
         [&] { files.listing({{"a.txt", 45}}); },
         [&] { openBrowser(); },
         [&] {
             auto* browser = topOf<FormFileTransferDialog>();
             ASSERT_NE(browser, nullptr);
             EXPECT_TRUE(beatUntil([browser] { return shown(browser) && browser->list.count() == 1; }))
                 << "the device's list";
             press(KEY_ESC);
         }},
        {"download asked",
         [&] {
             files.listing({{"a.txt", 45}});
             auto* browser = openBrowser();
             ASSERT_NE(browser, nullptr);
             ASSERT_TRUE(beatUntil([browser] { return shown(browser) && browser->list.count() == 1; }));
             press(KEY_2);
             ASSERT_NE(topOf<FormYesNo>(), nullptr);
             press(KEY_5);
             ASSERT_NE(topOf<FormTextbox>(), nullptr);
             // 45 bytes, the same size that the listing gives for a.txt, set before the last key
             // starts the transfer.
             files.file(std::string(45, 'n'));
         },
         [&] { press(KEY_5); },
         [&] {
             EXPECT_TRUE(beatUntil([this] { return topOf<FormFileTransferDialog>() != nullptr; })) << "the wait ended";
             auto* browser = topOf<FormFileTransferDialog>();
             ASSERT_NE(browser, nullptr);
             // Two separate waits: first the browser must be on top again, then its frame must be
             // visible, which marks the end of the operation.
             EXPECT_TRUE(beatUntil([browser] { return shown(browser); })) << "the operation ended";
             // The share is read-only: the file could not be made, which is said.
             const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
             EXPECT_EQ(message, "Error opening file");
             EXPECT_FALSE(sourceHas("Export/a.txt"));
             pressAfterWait(KEY_ESC);
         }},
        {"servo telemetry chooser opened",
         [] {},
         [&] { onFirmware([] { FormManager::instance(nullptr)->addForm(new FormOXNTelemetry(&config.model, 0), true); }); },
         [&] {
             auto* chooser = topOf<FormOXNTelemetry>();
             ASSERT_NE(chooser, nullptr);
             // Waits for the exact number of components, not for visibility, since the rows depend
             // on the description that SetUp put in Devices/TELEM.jsn.
             EXPECT_TRUE(beatUntil([chooser] { return chooser->rootFrame->getComponentsCount() == 2; }))
                 << "the built-in servo on both pins, named from the description";
             press(KEY_ESC);
         }},
        {"log deleted in the log list",
         [&] {
             // Made directly in the share's source directory, since the mounted folder is
             // read-only. With -p the parent Log is made as well, and an existing folder is no
             // error.
             ASSERT_EQ(std::system(("mkdir -p '" + source.path().toStdString() + "/Log/20260101'").c_str()), 0);
             onFirmware([this] { FormManager::instance(nullptr)->addForm(new FormDataSelectLog(&chosen), true); });
             auto* list = topOf<FormDataSelectLog>();
             ASSERT_NE(list, nullptr);
             ASSERT_TRUE(beatUntil([list] { return list->total == 1; }));
             // Finds the log's row by trying: each component is focused in turn and KEY_3 pressed.
             // The loop stops as soon as the question appears, so no further KEY_3 reaches the
             // question itself.
             for (int row = 0; row < list->rootFrame->getComponentsCount() && !topOf<FormYesNo>(); ++row) {
                 onFirmware([list, row] { list->rootFrame->setFocus(true, row); });
                 press(KEY_3);
             }
             ASSERT_NE(topOf<FormYesNo>(), nullptr) << "Really delete?";
         },
         [&] { press(KEY_5); },
         [&] {
             EXPECT_TRUE(beatUntil([this] { return topOf<FormDataSelectLog>() != nullptr; })) << "the wait ended";
             // The share is read-only: the folder stays, and the failure is said.
             const std::string message = Form::getStatusMessage() ? Form::getStatusMessage() : "";
             EXPECT_EQ(message, "Device failure");
             EXPECT_TRUE(sourceHas("Log/20260101"));
             pressAfterWait(KEY_ESC);
         }},
    };
    for (const HeldAction& c : cases) {
        SCOPED_TRACE(c.what);
        runHeld(watch, *share, c, cHOLD_MS);
        // All cases share one fixture, so the next may only start from the same form. This wait
        // gives the last ESC time to close its page; the ASSERT after it ends the test if a page
        // was left open, as later cases would then send their keys to the wrong form.
        beatUntil([this] { return harness.manager()->getActiveForm() == bottom; });
        ASSERT_EQ(harness.manager()->getActiveForm(), bottom);
    }
}
