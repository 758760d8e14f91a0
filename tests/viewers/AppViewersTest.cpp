/*
 * Drives the FM tuner, the picture viewer and the file browser with key presses, then checks which
 * forms are open, what is on the screen and what is left in the data folder. The fixtures build on
 * each other: the common one adds key and file helpers, one fills a picture folder, and one resets
 * the shared device table around each test. Form callbacks called by hand and changes to the
 * device table are run on the firmware through the harness. One form lies beneath those under
 * test, so a count of 1 means that they have all closed.
 */
#include "base/FileWork.h"
#include "devices/DeviceStruct.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "settings/Config.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/PageSettle.h"
#include "tests/ui/ChooserKeys.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "viewers/FormExplorer.h"
#include "viewers/FormFMRadio.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/FormImageData.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

// Picks the format from the extension: .jpg and .JPG get JPEG data and other names get PNG data. A
// file named .bmp therefore holds a PNG picture, and a viewer that passes over it does so by its
// name.
void writePicture(const std::string& path, int w = 16, int h = 12)
{
    QImage picture(w, h, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 40));
    const bool jpeg = path.size() > 4 && (path.substr(path.size() - 4) == ".jpg" || path.substr(path.size() - 4) == ".JPG");
    ASSERT_TRUE(picture.save(QString::fromStdString(path), jpeg ? "JPG" : "PNG")) << path;
}

class AppViewers : public DialogFixture
{
protected:
    // The configuration outlives a test, and while it is locked the viewers do not write their
    // files. A lock left on would make later tests that expect a saved file fail, so it is
    // released with whichever code was set.
    void TearDown() override
    {
        if (config.isLocked())
            config.setLocked(config.lockCode, false);
    }

    // Steps enough for the timer and a paint after a key.
    void key(uint32_t code)
    {
        tap(code);
        harness.step(2);
    }
    std::string data(const char* name) { return harness.dataDir().read(name); }
};

// ---- FM tuner --------------------------------------------------------------------------------

TEST_F(AppViewers, TunerKeepsTheRegionAndAsksOnLeavingWhateverTheAnswer)
{
    // One visit to the tuner: the file before it, the key that answers the question, the region
    // loaded and the exact text of the file afterwards.
    struct Case
    {
        const char* file;
        uint32_t answer;
        int region;
        const char* written;
    };
    // A file without a region and one that cannot be parsed both load as region 0. Leaving
    // rewrites the file after either answer: the space after the colon goes and the unknown key is
    // dropped.
    for (const Case& c : {Case{"{\"Region\": 2}", KEY_ESC, 2, "{\"Region\":2}"},
                          Case{"{\"Other\": 7}", KEY_5, 0, "{\"Region\":0}"},
                          Case{"not json", KEY_5, 0, "{\"Region\":0}"}}) {
        harness.dataDir().write("FMRadio.jsn", c.file);
        harness.open(new FormFMRadio());
        auto* radio = top<FormFMRadio>();
        ASSERT_EQ(formsOpen(), 2);
        EXPECT_STREQ(radio->getTitle()->c_str(), "FM Tuner");
        EXPECT_EQ(radio->region, c.region) << c.file;
        tap(KEY_5);
        ASSERT_EQ(formsOpen(), 3) << "the question is open";
        EXPECT_STREQ(top<FormYesNo>()->question->c_str(), "Disable FM tuner?");
        tap(c.answer);
        // Answering closes the question and the tuner together, taking the count from 3 to 1.
        EXPECT_EQ(formsOpen(), 1) << c.file;
        EXPECT_EQ(data("FMRadio.jsn"), c.written) << c.file;
    }
}

TEST_F(AppViewers, LockedTunerLeavesItsFileAlone)
{
    // The unusual spacing makes a rewrite visible even if it stored the same region 3.
    harness.dataDir().write("FMRadio.jsn", "{ \"Region\" : 3 }");
    config.setLocked(12, true);
    harness.open(new FormFMRadio());
    EXPECT_EQ(top<FormFMRadio>()->region, 3);
    tap(KEY_ESC);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(data("FMRadio.jsn"), "{ \"Region\" : 3 }");
}

// ---- Picture viewer --------------------------------------------------------------------------

class SlideShow : public AppViewers
{
protected:
    void SetUp() override
    {
        AppViewers::SetUp();
        mkdir("Img", 0755);
        // Three files belong to the show, in the order a, B, c whatever their case. The other
        // entries are decoys: a .bmp name, a dot file and a folder with a picture's extension.
        writePicture("Img/a.png");
        writePicture("Img/B.jpg");
        writePicture("Img/c.PNG");
        writePicture("Img/d.bmp");
        writePicture("Img/.hidden.png");
        mkdir("Img/sub.png", 0755);
    }
    // Null when another form is on top, so it also tells whether the viewer is still the active
    // form.
    FormImageData* viewer() { return dynamic_cast<FormImageData*>(harness.manager()->getActiveForm()); }
    // Gives a readable text once the viewer is gone, so a comparison fails with a message and no
    // null pointer is followed.
    std::string shown() { return viewer() ? viewer()->path.c_str() : "<closed>"; }
};

TEST_F(SlideShow, StepsInCaseInsensitiveOrderWithWrapAround)
{
    harness.open(new FormImageData("./Img/c.PNG"));
    ASSERT_NE(viewer(), nullptr);
    EXPECT_FALSE(viewer()->buttonsShown()) << "full screen";
    EXPECT_EQ(viewer()->height, 240);
    EXPECT_EQ(harness.manager()->getHeader(), nullptr);
    EXPECT_EQ(viewer()->result, 0);
    // A step to another picture is ignored until the current one has been painted, so the first
    // picture gets its paint before any key.
    harness.step(2);
    key(KEY_UP);
    EXPECT_EQ(shown(), "./Img/a.png") << "forward from the last wraps";
    key(KEY_DOWN);
    EXPECT_EQ(shown(), "./Img/c.PNG") << "backward from the first wraps";
    key(KEY_DOWN);
    EXPECT_EQ(shown(), "./Img/B.jpg") << "B sorts between a and c";

    std::set<std::string> seen;
    // Six steps go round the three pictures twice, enough for a decoy in the list to turn up.
    for (int i = 0; i < 6; ++i) {
        key(KEY_UP);
        seen.insert(shown());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"./Img/a.png", "./Img/B.jpg", "./Img/c.PNG"})) << "no bmp, hidden or folder";
}

TEST_F(SlideShow, AStepWaitsForThePaintOfTheNewPicture)
{
    harness.open(new FormImageData("./Img/a.png"));
    harness.step(2);
    ASSERT_TRUE(viewer()->painted);
    // Both keys are handled in one firmware call with no paint between them. The first moves from
    // a.png to B.jpg; the second finds B.jpg not yet painted and is dropped, otherwise c.PNG would
    // be shown.
    harness.runOnFirmware([this] {
        viewer()->buttonClicked(KEY_UP, 1);
        viewer()->buttonClicked(KEY_UP, 1);
    });
    EXPECT_EQ(shown(), "./Img/B.jpg");
}

// With the file worker on its thread the next picture is shown only once its folder listing is in;
// a key while the listing is on its way does not skip a picture.
TEST_F(SlideShow, TheNextPictureIsShownOnceItsListingIsIn)
{
    harness.saveFilesInline(false);
    struct Inline
    {
        FirmwareHarness& harness;
        // Runs even when an ASSERT leaves the test early. Work still with the file thread is
        // finished before saving goes back to inline, so the next test starts with neither pending
        // jobs nor the threaded mode.
        ~Inline()
        {
            FileWork::finishAll();
            harness.saveFilesInline(true);
        }
    } backInline{harness};
    harness.open(new FormImageData("./Img/a.png"));
    FormImageData* form = viewer();
    ASSERT_NE(form, nullptr);
    // The limit of 500 steps turns a paint that does not come into a failed assertion instead of
    // an endless loop.
    for (int i = 0; i < 500 && !form->painted; ++i)
        harness.step();
    ASSERT_TRUE(form->painted);
    harness.runOnFirmware([form] {
        form->buttonClicked(KEY_UP, 1);
        form->buttonClicked(KEY_UP, 1);
    });
    EXPECT_EQ(shown(), "./Img/a.png") << "not before the listing is in";
    for (int i = 0; i < 500 && shown() == "./Img/a.png"; ++i)
        harness.step();
    EXPECT_EQ(shown(), "./Img/B.jpg");
    // Gives a second key that had been queued time to take effect; the show would then have moved
    // on to c.PNG.
    harness.step(20);
    EXPECT_EQ(shown(), "./Img/B.jpg") << "the second key came while the listing was on its way";
}

TEST_F(SlideShow, FadesInAndMovesOnEveryFiveSeconds)
{
    harness.open(new FormImageData("./Img/a.png"));
    FormImageData* form = viewer();
    // Starts the fade and the slide time from zero, whatever the timer did while the form was
    // opening. Each callback adds 5 to the opacity, so 50 of them give 250 and the next reaches
    // the full 255.
    harness.runOnFirmware([form] {
        form->opacity = 0;
        form->slideMs = 0;
        for (int i = 0; i < 50; ++i)
            form->timerCallback();
    });
    EXPECT_EQ(form->opacity, 250);
    harness.runOnFirmware([form] { form->timerCallback(); });
    EXPECT_EQ(form->opacity, 255);
    // Adds 198 callbacks to the 51 already made, which is 249 in all and one short of the change.
    // At 20 ms each, the 250th completes five seconds, moves to the next picture and starts its
    // fade and slide time from zero.
    harness.runOnFirmware([form] {
        for (int i = 51; i < 249; ++i)
            form->timerCallback();
    });
    EXPECT_EQ(shown(), "./Img/a.png");
    harness.runOnFirmware([form] { form->timerCallback(); });
    EXPECT_EQ(shown(), "./Img/B.jpg");
    EXPECT_EQ(form->slideMs, 0u);
    EXPECT_EQ(form->opacity, 0);
}

TEST_F(SlideShow, ACorruptPictureShowsItsErrorAndTheShowGoesOn)
{
    // The name sorts between B.jpg and c.PNG, because the dot comes before the digit 0. Its
    // extension puts it in the show, while its content makes the decoding fail.
    harness.dataDir().write("Img/b0.png", "not a picture at all");
    harness.open(new FormImageData("./Img/B.jpg"));
    FormImageData* form = viewer();
    ASSERT_NE(form, nullptr);
    harness.runOnFirmware([form] {
        form->slideMs = 0;
        for (int i = 0; i < 250; ++i)
            form->timerCallback();
    });
    ASSERT_EQ(shown(), "./Img/b0.png");
    EXPECT_NE(form->result, 0);
    EXPECT_EQ(form->image.pixels, nullptr);
    harness.step(2);
    const QImage frame = harness.frame();
    bool text = false;
    // Looks for a pixel that differs from the corner pixel, taken as background, in the area where
    // the message begins. Both loops end at the first hit.
    for (int y = 10; y < 24 && !text; ++y)
        for (int x = 50; x < 120 && !text; ++x)
            text = frame.pixel(x, y) != frame.pixel(0, 0);
    EXPECT_TRUE(text) << "\"Error code: \" is drawn at (50, 10)";
    // A picture that failed keeps its place for the same 250 callbacks as a good one, and the next
    // picture clears the error result.
    harness.runOnFirmware([form] {
        form->slideMs = 0;
        for (int i = 0; i < 250; ++i)
            form->timerCallback();
    });
    EXPECT_EQ(shown(), "./Img/c.PNG");
    EXPECT_EQ(form->result, 0);
}

TEST_F(SlideShow, AKeyBringsTheSoftKeysAndTheHeaderBackForTwoSeconds)
{
    // Full screen takes the header away from the manager, so its pointer is noted before the
    // viewer opens. Later comparisons then show that the very same header came back, not just some
    // header.
    Form* header = nullptr;
    harness.runOnFirmware([&header] { header = FormManager::instance(nullptr)->getHeader(); });
    harness.open(new FormImageData("./Img/a.png"));
    key(KEY_4);
    ASSERT_TRUE(viewer()->buttonsShown());
    EXPECT_EQ(harness.manager()->getHeader(), header);
    EXPECT_FALSE(powerFormDisabled);
    // 95 steps of 20 ms are 1.9 seconds, just short of the limit; five more pass two seconds and
    // the viewer returns to full screen.
    harness.step(95);
    EXPECT_TRUE(viewer()->buttonsShown());
    harness.step(5);
    EXPECT_FALSE(viewer()->buttonsShown());
    EXPECT_EQ(viewer()->height, 240);
    EXPECT_TRUE(powerFormDisabled);

    // The soft keys have gone by now, so the first press only brings them back and the second
    // opens the menu.
    key(KEY_1);
    key(KEY_1);
    EXPECT_TRUE(viewer()->rootFrame->isVisible()) << "KEY_1 with the soft keys shown opens the menu";
    EXPECT_EQ(viewer()->buttons[0].type, BUTTON_ICON_ALT);
    // Three seconds is longer than the soft keys last without the menu.
    harness.step(150);
    EXPECT_TRUE(viewer()->buttonsShown()) << "the menu keeps the soft keys";
    key(KEY_ESC);
    EXPECT_FALSE(viewer()->rootFrame->isVisible());
    ASSERT_NE(viewer(), nullptr) << "ESC first hides the menu";
    key(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(harness.manager()->getHeader(), header);
    EXPECT_FALSE(powerFormDisabled);
    EXPECT_FALSE(harness.dataDir().exists("Images.jsn")) << "opened on a picture: nothing remembered";
}

TEST_F(SlideShow, FolderModeStartsInTheDataFolderAndRemembersThePicture)
{
    writePicture("a.png");
    writePicture("z.png");
    // Without a path the show starts from "./Img", which is a folder here and not a picture. In
    // the data folder a.png sorts before that name and z.png after it, so z.png comes first.
    harness.open(new FormImageData(nullptr));
    EXPECT_EQ(shown(), "./z.png") << "the first picture after \"./Img\"";
    // In full screen the first press brings the soft keys back and the second closes the viewer,
    // which then stores its path.
    key(KEY_5);
    key(KEY_5);
    ASSERT_EQ(formsOpen(), 1);
    EXPECT_EQ(data("Images.jsn"), "{\"Path\":\"./z.png\"}");

    harness.dataDir().write("Images.jsn", "{\"Path\":\"./Img/B.jpg\"}");
    harness.open(new FormImageData(nullptr));
    EXPECT_EQ(shown(), "./Img/B.jpg");
    harness.step(2);
    key(KEY_UP);
    EXPECT_EQ(shown(), "./Img/c.PNG");
    // Locking after the step to c.PNG means there is a new path to store; the file must still name
    // B.jpg after closing.
    config.setLocked(3, true);
    key(KEY_5);
    key(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(data("Images.jsn"), "{\"Path\":\"./Img/B.jpg\"}") << "locked: untouched";
}

TEST_F(SlideShow, AKeptPathLeavingTheDataFolderIsNotUsed)
{
    harness.open(new FormImageData("./Img/a.png"));
    FormImageData* form = viewer();
    // These kept paths climb out of the folder, start at the root or hold a backslash, and each
    // makes the viewer fall back to its default folder. The four backslashes in the source are two
    // in the file, which JSON reads as one.
    for (const char* kept : {"../outside/x.png", "/etc/x.png", "Img\\\\a.png", ""}) {
        harness.dataDir().write("Images.jsn", std::string("{\"Path\":\"") + kept + "\"}");
        harness.runOnFirmware([form] {
            // Overwrites the result of the pass before, so that "./Img" has to come from this call
            // of loadData.
            form->path.assign("unchanged");
            form->loadData();
        });
        EXPECT_STREQ(form->path.c_str(), "./Img") << kept;
    }
    // A relative path without the leading "./" is taken as it is written.
    harness.dataDir().write("Images.jsn", "{\"Path\":\"Img/c.PNG\"}");
    harness.runOnFirmware([form] { form->loadData(); });
    EXPECT_STREQ(form->path.c_str(), "Img/c.PNG");
}

TEST_F(SlideShow, AFolderWithoutPicturesShowsTheMenu)
{
    mkdir("Empty", 0755);
    harness.dataDir().write("Empty/notes.txt", "x");
    // Opened on a file that is no picture, in a folder that has none, the viewer has nothing to
    // show. It goes straight to the menu instead of full screen, and the result stays 0 because no
    // picture failed to decode.
    harness.open(new FormImageData("./Empty/notes.txt"));
    ASSERT_NE(viewer(), nullptr);
    EXPECT_TRUE(viewer()->buttonsShown());
    EXPECT_TRUE(viewer()->rootFrame->isVisible());
    EXPECT_EQ(viewer()->result, 0);
    key(KEY_ENTER);
    EXPECT_NE(dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm()), nullptr) << "the chooser";
    tap(KEY_ESC);
    EXPECT_NE(viewer(), nullptr);
}

// ---- File browser ----------------------------------------------------------------------------

class FileBrowser : public AppViewers
{
protected:
    // The device table belongs to the model and not to the fixture, so it is emptied before and
    // after each test. The reset in TearDown comes before the base class's own part.
    void SetUp() override
    {
        AppViewers::SetUp();
        harness.runOnFirmware([] { Model::getDeviceStruct()->reset(true); });
    }
    void TearDown() override
    {
        harness.runOnFirmware([] { Model::getDeviceStruct()->reset(true); });
        AppViewers::TearDown();
    }
    // Touches the device table directly, so callers run it inside runOnFirmware. By default a
    // device offers files; passing 0 as features makes one that the tree leaves out.
    static void add(unsigned id, const char* name, unsigned parent = 0, unsigned char ext = 0,
                    unsigned char features = FormExplorer::cFEATURE_FILES)
    {
        Model::getDeviceStruct()->addDevice(id, 0, static_cast<unsigned short>(id), parent, ext, 1, 2, name, 1, 0,
                                            features);
    }
    FormExplorer* explorer() { return dynamic_cast<FormExplorer*>(harness.manager()->getActiveForm()); }
    Row* row(int line) { return static_cast<Row*>(explorer()->rootFrame->getComponent(line)); }
    FormSelectFile* chooser() { return dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm()); }
    // ESC climbs the chooser's folders and closes it at the top.
    void leaveChooser()
    {
        // Four presses cover the folder depths used here; a chooser that stays open is left for
        // the caller's next check to report.
        for (int i = 0; i < 4 && chooser(); ++i)
            tap(KEY_ESC);
    }
    // Moves the chooser's focus to the entry and takes it.
    void choose(const char* name)
    {
        // A failed ASSERT leaves this helper but not the calling test, which is why callers check
        // the active form after choosing.
        FormSelectFile* f = chooser();
        ASSERT_NE(f, nullptr);
        auto focused = [f] { return focusedEntry(f); };
        for (int i = 0; i < 20 && focused() != name; ++i)
            tap(KEY_UP);
        ASSERT_EQ(focused(), name);
        tap(KEY_ENTER);
    }
    // The slot depends on the row: a top device has its label in slot 0 and its state picture in
    // slot 1, while a child has an indent, a tree picture and then the label in slot 2.
    static std::string labelText(Row* r, int slot) { return static_cast<Label*>(r->getComponent(slot))->text.c_str(); }
};

TEST_F(FileBrowser, ListsTheDevicesOfferingFilesAsATree)
{
    harness.open(new FormExplorer());
    ASSERT_NE(explorer(), nullptr);
    EXPECT_STREQ(explorer()->getTitle()->c_str(), "File Browser");
    ASSERT_EQ(explorer()->rootFrame->getComponentsCount(), 1);
    EXPECT_STREQ(static_cast<LinkSmall*>(explorer()->rootFrame->getComponent(0))->text.c_str(), "SD Card");

    // Two of these four devices get a row, 100 and its child 101. Device 200 offers no files and
    // 300 is not listed either, so with the SD card there are three lines.
    harness.runOnFirmware([] {
        add(100, "Receiver", 0, 2);
        add(200, "NoFiles", 0, 0, 0);
        add(300, "", 0);
        add(101, "Sensor", 100);
    });
    harness.step();
    ASSERT_EQ(explorer()->rootFrame->getComponentsCount(), 3) << "within one timer tick";
    Row* top = row(1);
    // Names are padded to 14 characters, here 8 letters and 6 spaces, before the number in
    // brackets. The child was added with 0 for that number and shows no brackets.
    EXPECT_EQ(labelText(top, 0), "Receiver      [2]");
    EXPECT_EQ(static_cast<PictureBox*>(top->getComponent(1))->image, &Images::RejectSmall);
    Row* child = row(2);
    EXPECT_EQ(child->getComponent(0)->width, 8) << "indented by 8";
    EXPECT_EQ(static_cast<PictureBox*>(child->getComponent(1))->image, &Images::TreeL);
    EXPECT_EQ(labelText(child, 2), "Sensor        ");
    ASSERT_EQ(explorer()->rows.count(), 2u);
    EXPECT_EQ(explorer()->rows[1].id, 101u);

    // State 1 shows the confirm picture; state 2 goes back to the reject picture without removing
    // the row or its child.
    harness.runOnFirmware([] { Model::getDeviceStruct()->getDeviceById(100)->state = 1; });
    harness.step();
    EXPECT_EQ(static_cast<PictureBox*>(row(1)->getComponent(1))->image, &Images::ConfirmSmall);
    harness.runOnFirmware([] { Model::getDeviceStruct()->getDeviceById(100)->state = 2; });
    harness.step();
    EXPECT_EQ(explorer()->rootFrame->getComponentsCount(), 3) << "a silent device keeps its row";
    EXPECT_EQ(static_cast<PictureBox*>(row(1)->getComponent(1))->image, &Images::RejectSmall);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(FileBrowser, TheChooserOpensPicturesAsNamedAndSkipsSounds)
{
    mkdir("Img", 0755);
    writePicture("Img/photo.png");
    harness.dataDir().write("Img/beep.wav", "RIFF");
    harness.open(new FormExplorer());
    // Sets the folder in which the chooser opens. It is set again before each visit, so a test
    // does not depend on where the last visit ended.
    explorer()->lastPath.assign("./Img");
    tap(KEY_ENTER);
    ASSERT_NE(chooser(), nullptr);
    EXPECT_STREQ(chooser()->getTitle()->c_str(), "File Browser");
    leaveChooser();
    EXPECT_EQ(formsOpen(), 2) << "ESC in the chooser returns to the tree";
    ASSERT_NE(explorer(), nullptr);

    explorer()->lastPath.assign("./Img");
    tap(KEY_ENTER);
    choose("beep.wav");
    EXPECT_EQ(formsOpen(), 3) << "a sound is not opened: the chooser again";
    ASSERT_NE(chooser(), nullptr);
    leaveChooser();
    ASSERT_NE(explorer(), nullptr);

    explorer()->lastPath.assign("./Img");
    tap(KEY_ENTER);
    choose("photo.png");
    auto* viewer = dynamic_cast<FormImageData*>(harness.manager()->getActiveForm());
    ASSERT_NE(viewer, nullptr);
    EXPECT_STREQ(viewer->path.c_str(), "./Img/photo.png") << "the name keeps its case";
    EXPECT_EQ(viewer->result, 0);
    EXPECT_NE(viewer->image.pixels, nullptr);
    // The picture viewer is in full screen, so one ESC brings the soft keys back and the other
    // closes it.
    tap(KEY_ESC);
    tap(KEY_ESC);
    ASSERT_NE(chooser(), nullptr) << "the viewer returns to the chooser";
    leaveChooser();
    EXPECT_NE(explorer(), nullptr);
}

TEST_F(FileBrowser, ATelemetryLogShowsAsTextAndAnUnknownKindSaysWhy)
{
    mkdir("Log", 0755);
    mkdir("Log/20261215", 0755);
    harness.dataDir().write("Log/20261215/12-22-46.log",
                            "# Glider\n000000000;1234557890;51;Height;m\n");
    harness.dataDir().write("Log/20261215/dump.bin", "\x01\x02");
    harness.open(new FormExplorer());

    // The log is shown in the same viewer as HTML pages. The .bin file opens no viewer: the
    // chooser is on top again and the reason stands in the status message.
    explorer()->lastPath.assign("./Log/20261215");
    tap(KEY_ENTER);
    choose("12-22-46.log");
    auto* viewer = dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->hasDocument());
    harness.step(3);
    tap(KEY_5);
    ASSERT_NE(chooser(), nullptr);

    choose("dump.bin");
    ASSERT_NE(chooser(), nullptr);
    EXPECT_STREQ(Form::getStatusMessage(), "Method unsupported");
    leaveChooser();
    EXPECT_NE(explorer(), nullptr);
}

TEST_F(FileBrowser, ATooDeepPageOpensAsTheViewersError)
{
    mkdir("Docs", 0755);
    harness.dataDir().write("Docs/deep.htm", heavy::nested(50000, "div"));
    harness.dataDir().write("Docs/help.htm", heavy::lists(4, 3));
    // One the parser would stop the process on.
    harness.dataDir().write("Docs/svg.htm", "<table><svg><td><title><select></table>");
    harness.open(new FormExplorer());
    // The two pages that cannot be shown come first and the ordinary one last, which also shows
    // that the browser still opens a good page after two failures.
    for (const char* name : {"deep.htm", "svg.htm", "help.htm"}) {
        explorer()->lastPath.assign("./Docs");
        tap(KEY_ENTER);
        choose(name);
        auto* viewer = dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm());
        ASSERT_NE(viewer, nullptr) << name;
        // The page is loaded apart from the key press, so whether there is a document is known
        // only after the page has settled.
        ASSERT_TRUE(settlePage(harness));
        EXPECT_EQ(viewer->hasDocument(), std::string(name) == "help.htm") << name;
        harness.step(3);
        tap(KEY_5);
        ASSERT_NE(chooser(), nullptr) << "the viewer returns to the chooser";
        leaveChooser();
    }
    EXPECT_NE(explorer(), nullptr);
}

} // namespace

namespace {

// A short text file opened from the file browser is drawn from the top of the viewer and stays
// there when the pilot turns the wheel or presses the bottom key: nothing to scroll.
TEST_F(FileBrowser, AShortTextStartsAtTheTopAndStaysThere)
{
    mkdir("Docs", 0755);
    harness.dataDir().write("Docs/notes.txt", "First line\nSecond line\nThird line\n");
    harness.open(new FormExplorer());
    explorer()->lastPath.assign("./Docs");
    tap(KEY_ENTER);
    choose("notes.txt");
    auto* viewer = dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->hasDocument());
    // The first row of the content area (below the 32 px title) that holds ink.
    auto firstInkRow = [this] {
        // Scans from below the title to above the bottom 25 rows and leaves out the rightmost
        // columns, where a scroll bar would be taken for text. Returns -1 when nothing dark is
        // found.
        const QImage image = harness.frame();
        for (int y = 32; y < 240 - 25; ++y)
            for (int x = 0; x < 300; ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    return y - 32;
        return -1;
    };
    // The pass with KEY_NONE presses nothing and checks the page as it was opened; the later
    // passes check that each key leaves the offset at 0.
    for (uint32_t key : {KEY_NONE, KEY_UP, KEY_DOWN, KEY_1}) {
        SCOPED_TRACE(key);
        if (key != KEY_NONE)
            tap(key);
        harness.step(20);
        ASSERT_TRUE(settlePage(harness));
        EXPECT_EQ(viewer->viewer.getCurrentOffset(), 0);
        const int ink = firstInkRow();
        EXPECT_GE(ink, 0);
        EXPECT_LT(ink, 30) << "the text begins in the first lines of the view";
        // Pictures are saved only when the environment names a folder for them; the checks do not
        // depend on it.
        if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR"))
            harness.savePng(std::string(folder) + "/ShortText-" + std::to_string(key) + ".png");
    }
    tap(KEY_5);
    leaveChooser();
}

} // namespace
