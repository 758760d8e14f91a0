// Pages that read the data folder as they open, while the tests' share stops answering: the data
// analyser (its settings, the log's header, a graph window), a device page's BMP picture and a
// device's application. The step keeps its pace, the status line says that the folder does not
// answer, and what was read shows once it answers. The worst step is printed beside a bound far
// below the hang.

#include "base/FileWork.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "screens/devices/FormDataGraph.h"
#include "screens/devices/FormDeviceEdit.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "tests/support/HeldShareSteps.h"
#include "tests/support/HoldingShare.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Selectbox.h"
#include "tests/support/ModelApps.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int cHOLD_MS = 5000;
constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;
constexpr uint32_t cPAGER = 0x00000300u;
// Used for writing the log, for the path in Analyzer.jsn and for the expected logPath, so the
// three cannot drift apart.
constexpr const char* cLOG = "Log/20260101/10-00-00.log";

// The text is cut at 127 characters, far more than a log row needs. A format may use fewer than
// the four values, as printf ignores surplus arguments: pagesLog() passes a spare 0 as d.
std::string row(const char* format, unsigned a, unsigned b, int c, int d)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// A log of model "Pages": a vario's altitude and speed each second for ten minutes.
std::string pagesLog()
{
    std::string log = "# Pages\n";
    log += "000000000;0000700002;0;Vario;\n000000000;0000700002;1;Altitude;m\n000000000;0000700002;2;Speed;m/s\n";
    // The speed row comes half a second after the altitude row, so the times rise throughout. For
    // t = 98 the rows are 000098000 with altitude 98 % 97 = 1 and 000098500 with speed 98 % 13 =
    // 7; the last row is at 600500.
    for (unsigned t = 1; t <= 600; ++t) {
        log += row("%09u;0000700002;%u;1;0;%d\n", t * 1000, 1, static_cast<int>(t % 97), 0);
        log += row("%09u;0000700002;%u;1;0;%d\n", t * 1000 + 500, 2, static_cast<int>(t % 13), 0);
    }
    return log;
}

class HungFolderPages : public DeviceScreensFixture
{
protected:
    // All the files are written before folder.copyIn() and folder.mount(), and the receiver is
    // online by then, so the cases themselves only read.
    void SetUp() override
    {
        DeviceScreensFixture::SetUp();
        harness.dataDir().write(cLOG, pagesLog());
        // Names the log as the last one used, so opening the analyser alone leads to two reads in
        // a row: these settings, then the log's header.
        harness.dataDir().write("Analyzer.jsn", std::string("{\"Path\": \"./") + cLOG + "\"}");
        // Two bytes for each of the two rows, one bit a pixel: 16 pixels, the width that the
        // picture case checks.
        harness.dataDir().write("Img/tree.bmp", pictures::bmp(16, 2, {"\xF0\x0F", "\x0F\xF0"}, true));
        // HW 1697 is 0x06A1 in decimal (6 * 256 + 10 * 16 + 1), the hardware number that K4 is
        // added with below. If the two differ, the description no longer fits the device.
        harness.dataDir().write("Devices/K4 QV.jsn", R"([
            {"Type": "Params", "HW": 1697, "Protocol": 1, "Data": [{"paramId": 1, "addr": 0, "size": 1, "spec": "R"}]},
            {"Type": "Page", "HW": 1697, "Protocol": 1, "pageId": 1, "Name": "Picture", "Data": [
                {"itemType": "bitmap", "text": "Img/tree", "ext": 0}]}])");
        // init registers a form, which is what the application test expects to find open. The
        // script's name is the same as that of the device cPAGER.
        harness.dataDir().write("Apps/Pager.lua",
                                "return { name = 'Pager', version = '1', init = function()\n"
                                "  system.registerForm(1, 1, 'Pager', function() end) end,\n"
                                "  loop = function() end }");
        harness.runOnFirmware([] {
            Model::startEditing();
            deviceSettings.addDevice(K4, 0, 0x06A1, 0, 0, 1, 6, "K4 QV", 1, 1, 5);
            deviceSettings.addDevice(cPAGER, 0, 0x0200, 0, 0, 1, 2, "Pager", 0, 1, 0);
            model().finishEditing(false);
        });
        ASSERT_TRUE(stepUntil([] { return deviceSettings.getDeviceState(K4) == 1; }));
        ASSERT_TRUE(folder.copyIn());
        folder.mount();
        harness.saveFilesInline(false);
        // Pictures loaded inline would be read within the step itself, and the step would then
        // wait for the share. TearDown turns inline loading on again.
        harness.loadPicturesInline(false);
        bottom = top();
    }
    // Release comes first so that finishAll() does not wait for held work. The folder is left
    // before the model's applications are ended, which is done on the firmware as it is for other
    // changes to its state.
    void TearDown() override
    {
        if (share)
            share->release();
        FileWork::finishAll();
        harness.step(2);
        folder.leave();
        harness.loadPicturesInline(true);
        harness.runOnFirmware([] {
            endModelApps();
        });
        DeviceScreensFixture::TearDown();
    }

    void press(uint32_t key) { watch.tap(key); }
    bool beatUntil(int ms, const std::function<bool()>& done) { return watch.beatUntil(ms, done); }
    bool beatUntil(const std::function<bool()>& done) { return watch.beatUntil(done); }
    template <class T> T* topOf() { return dynamic_cast<T*>(top()); }
    FormDataAnalyzer* openAnalyzer()
    {
        watch.onFirmware([] { FormManager::instance(nullptr)->addForm(FormDataAnalyzer::instance(nullptr), true); });
        return topOf<FormDataAnalyzer>();
    }
    // An open log is not enough: the three options show that the header of the log from pagesLog()
    // has been read too. A null analyser counts as not shown.
    static bool logShown(FormDataAnalyzer* analyzer)
    {
        return analyzer && analyzer->isLogOpen() && analyzer->options.count() == 3;
    }
    // Back to the screen the test started on.
    void leave()
    {
        // Waits before each ESC, since a key that follows closely on a wait is taken as meant for
        // that wait. Five tries bound the loop, so a page that will not close fails the ASSERT
        // below instead of hanging the test.
        for (int i = 0; i < 5 && top() != bottom; ++i) {
            beatUntil([this] { return harness.manager()->lateAnswerTime <= 0; });
            press(KEY_ESC);
        }
        ASSERT_EQ(top(), bottom);
    }

    SharedDataFolder folder{harness};
    std::unique_ptr<HoldingShare>& share = folder.share;
    StepWatch watch{harness};
    Form* bottom = nullptr;
};

} // namespace

// Each page opened while the share holds, and what it shows once it answers.
TEST_F(HungFolderPages, OpeningPagesDoesNotWaitForTheFolder)
{
    SKIP_WITHOUT_SHARE(*share);
    // The first part of a case runs while the share answers, the second under the hold, the third
    // after it. Each third part ends with leave(), so the next case starts from the same screen.
    const HeldAction cases[] = {
        {"data analyser opened with its last log",
         [] {},
         [&] { openAnalyzer(); },
         [&] {
             auto* analyzer = topOf<FormDataAnalyzer>();
             ASSERT_NE(analyzer, nullptr);
             EXPECT_TRUE(beatUntil([analyzer] { return logShown(analyzer); })) << "settings, then the header";
             EXPECT_EQ(std::string(analyzer->logPath.c_str()), std::string("./") + cLOG);
             leave();
         }},
        {"data graph opened",
         [&] {
             FormDataAnalyzer* analyzer = openAnalyzer();
             ASSERT_TRUE(beatUntil([analyzer] { return logShown(analyzer); }));
             // Picks an entry for the first box before the graph is opened; the checks below look
             // at curve 0, which would have nothing to show without a choice.
             watch.onFirmware([analyzer] { analyzer->boxes[0]->setIndex(1); });
         },
         [&] { press(KEY_4); },
         [&] {
             auto* graph = topOf<FormDataGraph>();
             ASSERT_NE(graph, nullptr);
             EXPECT_TRUE(beatUntil([graph] { return graph->counts[0] > 0; })) << "the window once read";
             EXPECT_EQ(graph->points[0][0].time, 0u);
             // With one altitude value a second, a last point beyond 55000 ms means that about a
             // minute was read, not just the first few rows.
             EXPECT_GT(graph->points[0][graph->counts[0] - 1].time, 55000u);
             leave();
         }},
        {"device page with a BMP picture opened",
         [] {},
         [&] {
             watch.onFirmware([] {
                 FormManager::instance(nullptr)->addForm(new FormDeviceEdit(&model(), &deviceSettings, K4), true);
             });
         },
         [&] {
             auto* editor = topOf<FormDeviceEdit>();
             ASSERT_NE(editor, nullptr);
             Bitmapbox* box = nullptr;
             EXPECT_TRUE(beatUntil([&] {
                 // Looked up afresh at every beat, because the page's widgets appear only after
                 // its description is read and the image later still. box keeps the last result
                 // for the checks after the wait.
                 box = editor->widgets.count() == 1 ? dynamic_cast<Bitmapbox*>(editor->widgets[0]) : nullptr;
                 return box && box->image;
             })) << "the picture drawn once it came";
             if (box) {
                 EXPECT_EQ(box->loadResult, 0);
                 EXPECT_EQ(box->image->width, 16);
             }
             leave();
         }},
    };
    for (const HeldAction& c : cases) {
        SCOPED_TRACE(c.what);
        runHeld(watch, *share, c, cHOLD_MS);
    }
}

// A device's application whose file was read just before the share stopped answering: loading it
// and opening its form holds no step.
TEST_F(HungFolderPages, ADeviceApplicationReadBeforeTheHangLoadsWithoutWaiting)
{
    SKIP_WITHOUT_SHARE(*share);
    watch.onFirmware([] { FormManager::instance(nullptr)->addForm(FormDevices::instance(nullptr), true); });
    auto* explorer = topOf<FormDevices>();
    ASSERT_NE(explorer, nullptr);
    int pager = -1;
    for (unsigned i = 0; i < explorer->rowMap.count(); ++i)
        if (explorer->rowMap[i].id == cPAGER)
            pager = static_cast<int>(i);
    ASSERT_GE(pager, 0);
    watch.onFirmware([explorer, pager] { explorer->rootFrame->setFocus(true, pager); });
    // Pressed and released by hand with a single beat between, not through press(), so that no
    // further step runs and takes the file before the hold begins.
    harness.press(KEY_ENTER);
    watch.beat();
    harness.release();
    // Looked up and read, not yet taken: the firmware takes it at its next steps.
    while (FileWork::busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Clears the callers noted during preparation, so that only requests made from the hold
    // onwards can count against the steps.
    share->forgetCallers();
    share->hold();
    const auto held = std::chrono::steady_clock::now();
    std::string askedByStep;
    {
        // Lets the share answer again after cHOLD_MS while the loop below keeps stepping. The
        // worst step is reset first, so the preparation does not count in it.
        ShareReleaser releaser(*share, cHOLD_MS);
        watch.worstMs = 0;
        while (!releaser.released())
            watch.beat();
        // Taken right after the release, before the later beats, and kept in a string outside the
        // block so that it can be checked at the end.
        askedByStep = watch.askedByStepThreads(*share);
    }
    beatUntil([] { return !FileWork::busy(); });
    // The hang is measured from just after hold() up to this print, so it also includes the wait
    // for the remaining file work and can exceed 5000 ms.
    std::printf("device application read before the hang: worst step %.1f ms during a %.0f ms hang\n",
                watch.worstMs,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - held).count());
    EXPECT_EQ(askedByStep, "") << "no step waits for the share";
    auto* app = topOf<FormLuaApp>();
    ASSERT_NE(app, nullptr) << "its form opened";
    // The form alone does not show which script it belongs to, so the application is also looked
    // up by the id derived from its file name.
    ASSERT_NE(Lua::getAppById(Lua::getIdFromString("Pager.lua")), nullptr);
    leave();
}
