/*
 * Checks what the main page draws and how often it does so: tiles placed into slots and pages, the
 * logo, the header, the telemetry texts and the repaints of a quiet page. The fixtures fill the
 * shared model, open a page on the harness and read either the page's fields or the pixels of the
 * frame; the header and text tests call their functions directly. The last test plays one script
 * twice, with the step shortcuts off and on, and compares the recorded steps. A header given to
 * the form manager has to be taken away again before it is deleted.
 */
#include "base/String.h"
#include "graphics/Display.h"
#include "model/Model.h"
#include "screens/setup/FormModelType.h"
#include "settings/Config.h"
#include "tests/screens/support/WizardKeys.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/FormManager.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormLoad.h"
#include "ui/main/FormMainPage.h"
#include "ui/main/FormStartup.h"
#include "ui/main/TelemetryText.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

namespace {

// This tile covers slots 0 to 3, so it fits on a page only as the first item.
constexpr int cTERMINAL_BOX = 7;

// One entry of a displayed-item list; doubleHeight becomes FLAG_DOUBLE_SIZE once the item has been
// added.
struct Item
{
    DisplayedType kind;
    short id;
    bool doubleHeight;
};

// TearDown deletes the header while the harness still exists, so a test that gave it to the form
// manager calls setHeader(nullptr) first.
class MainPage : public ::testing::Test
{
protected:
    static constexpr int cSLOT = 4;

    // The harness starts without a page, because most tests set up the items or the logo file
    // before they open one.
    void SetUp() override
    {
        timerButtonState = 0;
        harness.start();
    }
    void TearDown() override { delete header; }

    // Replaces the list of flight mode 0 in a single edit, so the firmware gets the new list as a
    // whole.
    void setItems(const std::vector<Item>& items)
    {
        Model& model = config.model;
        Model::startEditing();
        model.flightModes[0].displayedItems.clear();
        for (const Item& item : items) {
            ASSERT_EQ(model.addDisplayedItem(0, item.kind, item.id), 0);
            if (item.doubleHeight) {
                // The item just added is the last one, so its index is count() - 1.
                TimerTelemList* added =
                    model.getDisplayedItem(static_cast<short>(model.flightModes[0].displayedItems.count() - 1), 0);
                added->kind |= TimerTelemList::FLAG_DOUBLE_SIZE;
            }
        }
        model.finishEditing(false);
    }
    // Asks for each slot separately. The result holds an index into the item list where an item
    // starts and -1 elsewhere, also in slots covered by a larger tile.
    std::vector<int> slotsOf(FormMainPage& page, int pageNumber)
    {
        std::vector<int> result;
        for (int slot = 0; slot < FormMainPage::SLOTS; ++slot)
            result.push_back(page.getDisplayIndex(pageNumber, slot));
        return result;
    }
    // The harness takes the new form; the pointer returned is a view of the active form and is
    // good only while that page stays open.
    FormMainPage* openPage()
    {
        harness.open(new FormMainPage());
        return static_cast<FormMainPage*>(harness.manager()->getActiveForm());
    }
    // The text is the current page counted from one, a slash and the number of pages.
    std::string counter(FormMainPage* page)
    {
        String text;
        page->appendPageCounter(text);
        return text.c_str();
    }
    // Pixels in a rectangle of the back buffer that differ from its top-left pixel.
    int inkIn(int x, int y, int w, int h)
    {
        const QImage image = harness.frame();
        // The corner stands for the background, so a rectangle has to begin where nothing is
        // drawn. An area of one colour gives 0.
        const QRgb ground = image.pixel(x, y);
        int n = 0;
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                n += image.pixel(xx, yy) != ground;
        return n;
    }

    // A second flight mode, "Thermal", on host slot cSLOT, which starts at its low end.
    void addThermalOnSlot()
    {
        Model::startEditing();
        FlightMode second;
        second.label.assign("Thermal");
        second.modeSwitch.loadSwitch(cSLOT + 1, -1, false, false, true, false, 0, true);
        ASSERT_EQ(config.model.addFlightMode(second), 0);
        config.model.finishEditing(false);
        // At the low end the mode switch is off, so flight mode 0 stays active until a test sends
        // 4000.
        harness.inputs().set(cSLOT, -4000);
    }

    FirmwareHarness harness;
    FormHeader* header = nullptr;
};

// Built-in item 1 takes one slot, or two with double height.
const Item normal{DISPLAYED_BUILT_IN, 1, false};
const Item tall{DISPLAYED_BUILT_IN, 1, true};
const Item terminal{DISPLAYED_BUILT_IN, cTERMINAL_BOX, false};

TEST_F(MainPage, PlacementWalkFillsSlotsAndPages)
{
    struct Case
    {
        const char* name;
        std::vector<Item> items;
        int lastPage;
        std::vector<std::vector<int>> pages;
    };
    // Slots 0 and 1 form the left column, 2 to 5 the right one, and a double tile needs two free
    // slots in the same column. In the first case item 0 takes slot 0, the double item cannot
    // start in slot 1, takes 2 and 3, and item 2 lands in slot 4.
    const Case cases[] = {
        {"double second starts at slot 2", {normal, tall, normal}, 0, {{0, -1, 1, -1, 2, -1}}},
        {"terminal box not first moves on",
         {normal, terminal, normal},
         1,
         {{0, -1, -1, -1, -1, -1}, {1, -1, -1, -1, 2, -1}}},
        {"terminal box first", {terminal, normal, normal, normal}, 1, {{0, -1, -1, -1, 1, 2}, {3, -1, -1, -1, -1, -1}}},
        {"six fill one page", {normal, normal, normal, normal, normal, normal}, 0, {{0, 1, 2, 3, 4, 5}}},
        {"seven take two", {normal, normal, normal, normal, normal, normal, normal}, 1, {{0, 1, 2, 3, 4, 5}, {6}}},
        {"double at slot 5 moves on",
         {normal, normal, normal, normal, normal, tall},
         1,
         {{0, 1, 2, 3, 4, -1}, {5, -1, -1, -1, -1, -1}}},
        {"empty list", {}, 0, {{-1, -1, -1, -1, -1, -1}}},
    };
    // The page is never opened: the placement is worked out from the model's current list, which
    // changes under the same object from case to case.
    FormMainPage page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setItems(c.items);
        EXPECT_EQ(page.getMaxTelemetryIndex(), c.lastPage);
        for (size_t p = 0; p < c.pages.size(); ++p) {
            std::vector<int> expected = c.pages[p];
            // Rows may be given short: {6} becomes 6 followed by five times -1.
            expected.resize(FormMainPage::SLOTS, -1);
            EXPECT_EQ(slotsOf(page, static_cast<int>(p)), expected) << "page " << p;
            int walked[FormMainPage::SLOTS];
            // The walk that fills a whole page at once has to agree with the separate questions
            // for each slot.
            page.getPageSlots(static_cast<int>(p), walked);
            EXPECT_EQ(std::vector<int>(walked, walked + FormMainPage::SLOTS), expected) << "page " << p << " in one walk";
        }
        // A page number one past the last is allowed and gives -1 in each slot.
        int past[FormMainPage::SLOTS];
        page.getPageSlots(static_cast<int>(c.pages.size()), past);
        EXPECT_EQ(std::vector<int>(past, past + FormMainPage::SLOTS), std::vector<int>(FormMainPage::SLOTS, -1));
    }
}

TEST_F(MainPage, EmptyListShowsOnePageWithTheLogos)
{
    setItems({});
    QImage logo(40, 30, QImage::Format_ARGB32);
    logo.fill(QColor(200, 30, 30));
    // Writing this empty file brings the Img folder into being, since QImage::save creates no
    // folders.
    harness.dataDir().write("Img/keep", "");
    // The name ends in .bin, so Qt cannot tell the format from it and PNG is named explicitly. The
    // file has to be there before the page opens, because a failed load is not repeated.
    ASSERT_TRUE(logo.save(QString::fromStdString(harness.dataDir().path() + "/Img/logo.bin"), "PNG"));
    FormMainPage* page = openPage();
    harness.step(3);
    EXPECT_EQ(counter(page), "1/1");
    // A result of 0 means the logo was loaded.
    EXPECT_EQ(page->logoResult, 0);
    EXPECT_EQ(page->logo.width, 40u);
    // Half of 155 is 77 and half of 95 is 47, so the pixel checked below lies in the middle of the
    // 40 x 30 logo, whose red value is 200.
    const QImage frame = harness.frame();
    // The logo is centred in the lower right area of the page (155 x 95 from (165, 90)).
    EXPECT_EQ(QColor(frame.pixel(165 + 77, 90 + 47)).red(), 200);
    EXPECT_GT(inkIn(0, 0, 320, 85), 1000) << "the banner at the top";
}

TEST_F(MainPage, LogoGivesWayOnlyToAnItemStartingInTheLowerRight)
{
    struct Case
    {
        const char* name;
        std::vector<Item> items;
        bool logo;
    };
    // What counts is where an item starts: a double tile in slot 3 also covers slot 4, yet the
    // logo stays, while a single tile starting in slot 4 takes its place.
    const Case cases[] = {
        {"double item from slot 3 reaches down", {normal, normal, normal, tall}, true},
        {"item at slot 4", {normal, normal, normal, normal, normal}, false},
    };
    QImage logo(40, 30, QImage::Format_ARGB32);
    logo.fill(QColor(200, 30, 30));
    harness.dataDir().write("Img/keep", "");
    ASSERT_TRUE(logo.save(QString::fromStdString(harness.dataDir().path() + "/Img/logo.bin"), "PNG"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setItems(c.items);
        openPage();
        harness.step(3);
        const QImage frame = harness.frame();
        EXPECT_EQ(QColor(frame.pixel(165 + 77, 90 + 47)).red() == 200, c.logo);
        // Removes the page before the next case, which opens a new one that loads the logo and
        // lays out its own items.
        harness.runOnFirmware([this] { harness.manager()->getActiveForm()->removeForm(); });
        harness.step(2);
    }
}

TEST_F(MainPage, FailedLogoIsNeverTriedAgain)
{
    setItems({normal});
    FormMainPage* page = openPage();
    // There is no logo file yet, so these steps use up the page's one attempt.
    harness.step(3);
    EXPECT_NE(page->logoResult, 0);
    QImage logo(10, 10, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    harness.dataDir().write("Img/keep", "");
    ASSERT_TRUE(logo.save(QString::fromStdString(harness.dataDir().path() + "/Img/logo.bin"), "PNG"));
    // A good file is there now. Ten steps later the result is still a failure and no pixels are
    // held, so the page did not go back to it.
    harness.step(10);
    EXPECT_NE(page->logoResult, 0);
    EXPECT_EQ(page->logo.pixels, nullptr);
}

TEST_F(MainPage, SoftKeysPageThroughTheItems)
{
    // Thirteen single tiles at six to a page make 6 + 6 + 1, so three pages.
    setItems(std::vector<Item>(13, normal));
    FormMainPage* page = openPage();
    harness.step(2);
    EXPECT_EQ(counter(page), "1/3");
    // F2 pages back and F3 pages on. The alternative icon marks the direction in which there is no
    // further page.
    EXPECT_EQ(page->buttons[1].type, BUTTON_ICON_ALT);
    // The third press changes nothing: paging stops at the last page and does not wrap round to
    // the first.
    for (const char* expected : {"2/3", "3/3", "3/3"}) {
        harness.press(KEY_3);
        harness.step();
        harness.release();
        harness.step();
        EXPECT_EQ(counter(page), expected);
    }
    EXPECT_EQ(page->buttons[2].type, BUTTON_ICON_ALT);
    EXPECT_EQ(page->buttons[1].type, BUTTON_ICON);
    harness.press(KEY_2);
    harness.step();
    harness.release();
    harness.step();
    EXPECT_EQ(counter(page), "2/3");
}

TEST_F(MainPage, TickFollowsTheActiveFlightMode)
{
    addThermalOnSlot();
    FormMainPage* page = openPage();
    harness.step(2);
    EXPECT_EQ(page->flightModeIndex, 0);
    harness.inputs().set(cSLOT, 4000);
    // The counter is a single byte and wraps round, so the check is for a difference and not for a
    // larger value.
    const uint8_t before = page->paintCounter;
    harness.step(2);
    // The model's own mode is asserted first, so a switch that did not act is told apart from a
    // page that did not follow.
    ASSERT_EQ(config.model.actualFlightMode, 1);
    EXPECT_EQ(page->flightModeIndex, 1);
    EXPECT_NE(page->paintCounter, before);
}

TEST_F(MainPage, FreshDataFolderStartsThroughTheWizardIntoTheMainPage)
{
    // Without fast startup the startup form appears, which the loop below has to leave with F5.
    config.setFastStartup(false);
    // No model of this name is written to the folder, so the start leads into the wizard.
    config.setModelFile("0001Test.jsn");
    ASSERT_EQ(config.save(), 0);
    ASSERT_EQ(config.control.save(), 0);
    header = new FormHeader();
    harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
    harness.open(new FormLoad());
    // The path is not scripted step by step: each round answers whichever form is on top and runs
    // a step otherwise. It ends once a single form is left, or after 100 rounds, and the assert
    // below tells the two apart.
    for (int i = 0; i < 100 && harness.manager()->getFormsCount() > 1; ++i) {
        if (dynamic_cast<FormStartup*>(harness.manager()->getActiveForm())) {
            harness.press(KEY_5);
            harness.step();
            harness.release();
        } else if (dynamic_cast<FormModelType*>(harness.manager()->getActiveForm())) {
            // The wizard run yields the model named Aaaa, stored as 0001Aaaa.jsn, which the checks
            // below look for.
            WizardKeys(harness).makeModel(4, 0);
        }
        harness.step();
    }
    ASSERT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Aaaa.jsn"));
    FormMainPage* page = openPage();
    harness.step(3);
    EXPECT_STREQ(config.model.name.c_str(), "Aaaa");
    EXPECT_EQ(counter(page), "1/1");
    // The 30 skips the strip at the top that belongs to the header.
    EXPECT_GT(inkIn(6, 30 + 96, 150, 20), 20) << "the model box shows the model's name";
    EXPECT_GT(inkIn(0, 0, 320, 29), 20) << "the header is drawn";
    harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
}

// The small texts of the antenna and timer tiles stand where the transmitter puts them: each is
// drawn in its small face but placed by its width in a larger one. Each region of the painted
// page must equal the same region painted over with its background and just that text there.
TEST_F(MainPage, SmallTextsOfTheAntennaAndTimerTilesArePlacedByTheirReferenceFace)
{
    Model::startEditing();
    config.model.timers.clear();
    Timer timer;
    timer.label.assign("Flight");
    ASSERT_EQ(config.model.addTimer(timer), 0);
    // A timer tile refers to its timer by id, so the id is read back from the model after the
    // timer was added.
    const short timerId = config.model.getTimer(0)->id;
    config.model.finishEditing(false);
    // Slot 0 (5, 0): antenna; slot 1 (5, 45): timer; slots 2 and 3 (165, 0): tall antenna.
    setItems({{DISPLAYED_BUILT_IN, 2, false}, {DISPLAYED_TIMER, timerId, false}, {DISPLAYED_BUILT_IN, 2, true}});
    FormMainPage* page = openPage();
    harness.step(3);
    const QImage shown = harness.frame();

    // The left edge is 145 less the width of the tenths in FONT_BIG. It also bounds the compared
    // region, which keeps the larger digits before it out of the comparison.
    const int tenthsLeft = 145 - Font::getFontWidth(FONT_BIG, ".0", -1);
    struct Case
    {
        const char* name;
        int tileX, tileY;
        const char* text;
        int x, y;
        // The region compared, in the tile: nothing else is drawn in it.
        int left, top, right, bottom;
    };
    // Were A1 16 pixels wide in FONT_BOLD, it would start at 23 - 16 = 7. Drawn in the narrower
    // FONT_MINI from there, it ends short of 23, so measuring with the wrong face would shift it.
    const Case cases[] = {
        {"A1 ends at 23 in face 1", 5, 0, "A1", 23 - Font::getFontWidth(FONT_BOLD, "A1", -1), 27, 1, 26, 25, 40},
        {"A2 ends at 68 in face 1", 5, 0, "A2", 68 - Font::getFontWidth(FONT_BOLD, "A2", -1), 27, 37, 26, 70, 40},
        {"tall A1 at y 42", 165, 0, "A1", 23 - Font::getFontWidth(FONT_BOLD, "A1", -1), 42, 1, 41, 25, 55},
        {"tenths end at 145 in face 2", 5, 45, ".0", tenthsLeft, 27, tenthsLeft, 26, 146, 40},
    };
    // The cases are given relative to their tile; the page's own position turns them into screen
    // coordinates.
    const int originX = page->x;
    const int originY = page->y;
    // Builds the reference on top of the live picture: each region is filled with its background
    // and gets its text back. The frame to be judged was copied before, so it is not touched.
    harness.runOnFirmware([&] {
        DisplayAdapter screen(harness.display());
        for (const Case& c : cases) {
            const int x = originX + c.tileX;
            const int y = originY + c.tileY;
            // The background comes from the region's top-left pixel, so the region has to begin
            // beside the text.
            const QColor ground(shown.pixel(x + c.left, y + c.top));
            screen.setColor(static_cast<unsigned char>(ground.red()), static_cast<unsigned char>(ground.green()),
                            static_cast<unsigned char>(ground.blue()), 255);
            screen.filledRectangle(x + c.left, y + c.top, static_cast<unsigned>(c.right - c.left),
                                   static_cast<unsigned>(c.bottom - c.top));
            Form::setColor(&screen, CR_TEXT);
            screen.string(x + c.x, y + c.y, c.text, FONT_MINI);
        }
    });
    // Taken without a step in between, because a repaint by the page would wipe out the reference.
    const QImage expected = harness.frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect region(originX + c.tileX + c.left, originY + c.tileY + c.top, c.right - c.left,
                           c.bottom - c.top);
        // This reads the reference picture, so two blank regions cannot pass as equal.
        EXPECT_GT(inkIn(region.x(), region.y(), region.width(), region.height()), 0) << "the text is there";
        EXPECT_EQ(shown.copy(region), expected.copy(region));
    }
}

// The whole screen of a main page with header and five tiles against its stored picture.
TEST_F(MainPage, GoldenScreenWithHeader)
{
    Model::startEditing();
    // The model's name is part of the picture, so it needs a fixed value for the comparison with
    // the stored one.
    config.model.name.assign("Extra 300");
    config.model.finishEditing(false);
    setItems({{DISPLAYED_BUILT_IN, 1, false},
              {DISPLAYED_BUILT_IN, 10, false},
              {DISPLAYED_BUILT_IN, 4, false},
              {DISPLAYED_BUILT_IN, 2, false},
              {DISPLAYED_BUILT_IN, 9, true}});
    header = new FormHeader();
    harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
    openPage();
    harness.step(10);
    // The frame is taken while the header is still attached; removing it first would change the
    // picture.
    const QImage frame = harness.frame();
    harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
    expectGolden(frame, "MainPage.png");
}

TEST(Header, SignalLevels)
{
    // The values sit on both sides of a threshold: 91 gives five bars and 90 four, 11 gives one
    // and 10 none.
    const int cases[][2] = {{100, 5}, {91, 5}, {90, 4}, {11, 1}, {10, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FormHeader::getSignalLevel(c[0]), c[1]) << c[0] << " %";
}

TEST(Header, VolumeChangeShowsOnlyOnceArmedForTenTicks)
{
    Model::startEditing();
    // State 0 stands for a model that is not loaded yet, during which the header stays unarmed.
    config.model.state = 0;
    config.model.finishEditing(false);
    FormHeader header;
    const unsigned char volume = config.getVolumeValue(VOLUME_MASTER);
    header.timerCallback();
    // Picks a value sure to differ from the present one: 6 if the volume is 5, otherwise 5.
    config.setVolumeValue(VOLUME_MASTER, static_cast<unsigned char>(volume == 5 ? 6 : 5));
    header.timerCallback();
    EXPECT_EQ(header.volumeTicks(), 0) << "a change before the model loaded shows nothing";
    EXPECT_FALSE(header.isArmed());

    config.model.state = 1;
    // This call arms the header at the volume as it is now, so only changes from here on are
    // shown.
    header.timerCallback();
    EXPECT_TRUE(header.isArmed());
    // Putting the original volume back is also the change that has to be shown.
    config.setVolumeValue(VOLUME_MASTER, volume);
    int shown = 0;
    // The first call notices the change and the tenth brings the ticks down to 0, which gives a
    // count of 10. The bound of 50 ends the loop should the ticks never run out.
    do {
        header.timerCallback();
        ++shown;
    } while (header.volumeTicks() > 0 && shown < 50);
    EXPECT_EQ(shown, 10);
    config.model.state = 0;
}

TEST(Header, LinkCountersStartSilent)
{
    // Values from 2000 up count as silent. The counters are globals, so this holds only while
    // nothing run earlier in the same process has brought them down.
    EXPECT_GE(packetTimeout1, 2000);
    EXPECT_GE(packetTimeout2, 2000);
    EXPECT_GE(packetTimeout900, 2000);
}

TEST(TelemetryText, ValueShowsOnlyWhileTheModelRuns)
{
    Telemetry item(500, 1);
    // The raw value 1234 with one decimal becomes 123.4.
    item.setValue(0, 1234, 1);
    const int savedState = config.model.state;
    // State 3 is the last value that still hides the text and 4 shows it. The old state is kept
    // and put back because the configuration is shared between tests.
    config.model.state = 3;
    String text;
    EXPECT_FALSE(appendTelemetryValue(text, item)) << "not before the model runs";
    config.model.state = 4;
    EXPECT_TRUE(appendTelemetryValue(text, item));
    EXPECT_STREQ(text.c_str(), "123.4");
    // This item was never given a value, so it stays hidden even in state 4.
    Telemetry never(501, 1);
    EXPECT_FALSE(isTelemetryShown(never)) << "never received";
    config.model.state = savedState;
}

} // namespace

namespace {

TEST(TelemetryText, GpsHemisphereOnlyWhereTheTextHasThePosition)
{
    struct Case
    {
        unsigned char decimals;
        const char* expected;
    };
    // The decimals field picks the letter here: 0 is N, 1 is E and 3 is W. The values 4 and 200
    // lie beyond the letters, so the coordinate is written without one.
    const Case cases[] = {{0, "49°12.345'N"}, {1, "49°12.345'E"}, {3, "49°12.345'W"}, {4, "49°12.345'"},
                          {200, "49°12.345'"}};
    for (const Case& c : cases) {
        Telemetry item(600, 2);
        // The upper 16 bits hold the degrees and the lower ones thousandths of a minute: 49 and
        // 12345 read as 49 degrees and 12.345 minutes.
        item.startValue = (49 << 16) | 12345;
        item.decimals = c.decimals;
        String text;
        appendGpsCoordinate(text, item);
        EXPECT_STREQ(text.c_str(), c.expected) << int(c.decimals);
    }
}

TEST(TelemetryText, DateOrTime)
{
    struct Case
    {
        int value;
        unsigned char decimals;
        const char* expected;
    };
    // Three numbers are packed from bit 16, bit 8 and bit 0 up. With decimals 1 they are day,
    // month and year, so 14, 12, 26 gives 2026/12/14; with 0 they are hours, minutes and seconds,
    // and an hour of 0 is left out.
    const Case cases[] = {
        {(14 << 16) | (12 << 8) | 26, 1, "2026/12/14"},
        {(18 << 16) | (5 << 8) | 9, 0, "18:05:09"},
        {(0 << 16) | (5 << 8) | 9, 0, "05:09"},
    };
    for (const Case& c : cases) {
        Telemetry item(600, 3);
        item.startValue = c.value;
        item.decimals = c.decimals;
        String text;
        appendDateTime(text, item);
        EXPECT_STREQ(text.c_str(), c.expected);
    }
}

} // namespace

// An idle page costs no paints; whatever moves on it shows at the next regular repaint.
class IdleMainPage : public MainPage
{
protected:
    // Sets the model to state 4, the one in which telemetry values show, and puts a stopped timer
    // and one built-in tile on the page. The closing ten steps let the paints of opening pass, so
    // that the tests count from a quiet page.
    void SetUp() override
    {
        MainPage::SetUp();
        Model::startEditing();
        Model& model = config.model;
        model.timers.clear();
        Timer timer;
        timer.label.assign("Flight");
        ASSERT_EQ(model.addTimer(timer), 0);
        const short timerId = model.getTimer(0)->id;
        model.state = 4;
        model.finishEditing(false);
        setItems({{DISPLAYED_TIMER, timerId, false}, {DISPLAYED_BUILT_IN, 1, false}});
        header = new FormHeader();
        harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
        page = openPage();
        harness.step(10);
    }
    // The header leaves the form manager first, because the base class deletes it.
    void TearDown() override
    {
        harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
        timerButtonState = 0;
        MainPage::TearDown();
    }
    // Repaints and published frames during n steps.
    std::pair<unsigned, unsigned> during(int n)
    {
        // Both counters run on from earlier steps, so the differences are returned, paints first
        // and frames second.
        const unsigned paints = harness.manager()->getRedrawCount();
        const unsigned frames = harness.display()->frameNumber();
        harness.step(n);
        return {harness.manager()->getRedrawCount() - paints, harness.display()->frameNumber() - frames};
    }

    FormMainPage* page = nullptr;
};

TEST_F(IdleMainPage, PaintsAndPublishesAtMostTwoFramesInOneHundredSteps)
{
    const auto idle = during(100);
    EXPECT_LE(idle.first, 2u) << "paints";
    EXPECT_LE(idle.second, 2u) << "frames";
}

// With nothing that moves on the page or in the header, the seconds passing cost no paint; what
// blinks or counts with the clock repaints exactly when it would look different.
TEST_F(IdleMainPage, PassingSecondsRepaintOnlyWhatShowsThem)
{
    // The warning voltage and the time offset are changed on the way and put back before the quiet
    // stretches are checked.
    const short warning = config.getWarningVoltage();
    const int32_t offset = config.timeOffset;
    EXPECT_EQ(during(500), std::make_pair(0u, 0u)) << "ten quiet seconds";

    // The header's clock shows the seconds: one paint and one frame per second, none between.
    harness.runOnFirmware([] { config.timeOffset = 1; });
    // Showing the clock costs paints of its own; ten steps let them pass before the count begins.
    harness.step(10);
    // At 20 ms a step, 250 steps are five seconds, so five paints are expected. The range of 4 to
    // 6 allows for where the stretch begins within a second.
    const auto clock = during(250);
    EXPECT_GE(clock.first, 4u);
    EXPECT_LE(clock.first, 6u);
    EXPECT_EQ(clock.second, clock.first);
    harness.runOnFirmware([offset] { config.timeOffset = offset; });
    harness.step(10);
    EXPECT_EQ(during(250).first, 0u) << "the clock hidden again";

    // A battery below its warning blinks with the second (and its alarm's message counts down
    // beside it): a paint at each change, not at each step.
    harness.runOnFirmware([] { config.setWarningVoltage(32000); });
    harness.step(10);
    // Compared with the frame 250 steps later. Five seconds is an odd number, so the blink is then
    // in its other phase; after an even number the two frames could look alike.
    const QImage shown = harness.frame();
    const auto blinking = during(250);
    EXPECT_GE(blinking.first, 4u);
    EXPECT_LE(blinking.first, 12u);
    EXPECT_NE(harness.frame(), shown) << "five seconds on: the other half of the blink";
    harness.runOnFirmware([warning] { config.setWarningVoltage(warning); });
    harness.step(10);
    EXPECT_EQ(during(250).first, 0u);
}

TEST_F(IdleMainPage, MovedControlShowsAtTheNextRegularRepaint)
{
    addThermalOnSlot();
    // Adding the flight mode may itself cause paints; sixty steps let them pass before the page is
    // taken as quiet.
    harness.step(60);
    const QImage before = harness.frame();
    EXPECT_LE(during(50).first, 1u);

    harness.inputs().set(cSLOT, 4000);
    // Two steps have to be enough for the change to be noticed, painted and published, and it may
    // cost one frame only.
    const auto moved = during(2);
    EXPECT_GE(moved.first, 1u);
    EXPECT_EQ(moved.second, 1u) << "the new flight mode is on the published frame";
    EXPECT_NE(harness.frame(), before);
}

TEST_F(IdleMainPage, RunningTimerKeepsTheFramesComing)
{
    harness.press(KEY_4);
    harness.step();
    harness.release();
    harness.step();
    ASSERT_EQ(timerButtonState, 1);
    // Fifty steps are one second and hold ten tenths; nine allows for a tenth that falls on the
    // edge of the stretch.
    const auto running = during(50);
    EXPECT_GE(running.first, 9u) << "a paint for every new tenth";
    EXPECT_GE(running.second, 9u) << "a new tenth every 100 ms";

    harness.press(KEY_4);
    harness.step();
    harness.release();
    // The extra steps take in the last paint that stopping causes, so that it does not count
    // against the quiet page.
    harness.step(5);
    ASSERT_EQ(timerButtonState, 0);
    EXPECT_LE(during(100).first, 2u) << "stopped again, the page goes quiet";
}

// A start switch still on after the timers were stopped holds its timer when F4 starts them
// again (it counts only after the switch goes off and on): the tile must not look like it runs.
TEST_F(IdleMainPage, StartKeyWithTheStartSwitchStillOnShowsTheTimerHeld)
{
    auto f4 = [this] {
        harness.press(KEY_4);
        harness.step();
        harness.release();
        harness.step();
    };
    // The time is in milliseconds and is read inside an edit, as the changes are made, because the
    // firmware counts it up meanwhile.
    auto timeOf = [] {
        Model::startEditing();
        const int ms = config.model.getTimer(0)->currentTime;
        config.model.finishEditing(false);
        return ms;
    };
    // The mark's place on the first tile, below the header.
    auto markArea = [this] { return harness.frame().copy(8, 53, 20, 20); };
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.getTimer(0)->startSwitch.loadSwitch(cSLOT + 1, -1, false, false, true, false, 0, true);
        config.model.finishEditing(false);
    });
    harness.inputs().set(cSLOT, -4000);
    harness.step(5);
    // The tile before anything runs, as the picture without a mark that the later ones are
    // compared with.
    const QImage plain = markArea();

    harness.inputs().set(cSLOT, 4000);
    // Fifty steps are 1000 ms, so more than 900 leaves room for the steps it takes until the timer
    // starts.
    harness.step(50);
    ASSERT_EQ(timerButtonState, 1) << "the switch started the timers";
    EXPECT_GT(timeOf(), 900);
    EXPECT_EQ(markArea(), plain) << "a running timer shows no mark";

    // The first press stops the timers while the switch stays on. The second sets the button state
    // again, but the timer waits for its switch to go off and on.
    f4();
    ASSERT_EQ(timerButtonState, 0);
    f4();
    ASSERT_EQ(timerButtonState, 1);
    const int held = timeOf();
    harness.step(50);
    EXPECT_EQ(timeOf(), held) << "the timer stays put";
    EXPECT_NE(markArea(), plain) << "and its tile says so";

    // Three steps with the switch off are enough to be noticed; switching on again then releases
    // the timer, which goes on from the time it was held at.
    harness.inputs().set(cSLOT, -4000);
    harness.step(3);
    harness.inputs().set(cSLOT, 4000);
    harness.step(50);
    EXPECT_GT(timeOf(), held + 900) << "off and on starts it";
    EXPECT_EQ(markArea(), plain);
}

TEST_F(IdleMainPage, StatusMessageShowsAndLeavesAtOnce)
{
    harness.runOnFirmware([] { Form::setStatusMessage("Cleared", 1); });
    EXPECT_EQ(during(2).second, 1u);
    // Lets the message run out and its removal be painted before the quiet stretch is counted.
    harness.step(100);
    EXPECT_LE(during(100).second, 2u) << "gone, and quiet again";
}

namespace {

// What a pilot sees after each step: the repaints, the published frames and the back buffer.
struct StepView
{
    // Paints and frames are running totals, not counts for one step, so a single extra paint shows
    // in the later steps as well.
    unsigned paints;
    unsigned frames;
    uint64_t pixels;
    int page;
    bool operator==(const StepView& other) const
    {
        return paints == other.paints && frames == other.frames && pixels == other.pixels && page == other.page;
    }
};

// The 64-bit FNV-1a hash over the image's bytes, so a step keeps one number instead of a whole
// picture. Padding at the end of rows counts too, so hashes compare only between images of the
// same size and format.
uint64_t pixelHash(const QImage& image)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    const uchar* bits = image.constBits();
    for (qsizetype i = 0; i < image.sizeInBytes(); ++i)
        hash = (hash ^ bits[i]) * 0x100000001B3ull;
    return hash;
}

// One scripted run of the main page under its header: controls, a flight mode, the timers,
// a status message, clearing the flight, the clock over a minute, the volume and its control
// changed behind the closed quick settings, which then open and close, and a page switch.
std::vector<StepView> scriptedMainPageRun(bool shortcuts)
{
    constexpr int cMODE_SLOT = 4;
    constexpr int cPAGE_SLOT = 6;
    constexpr int cVOLUME_SLOT = 8;
    // A static setting of the page class, made before the page exists so that the whole run goes
    // one way. It is switched on again at the end for the tests that follow.
    FormMainPage::setStepShortcuts(shortcuts);
    timerButtonState = 0;
    // Both volumes are put back at the end, so that the second run begins with the same settings
    // as the first.
    const unsigned char volume = config.getVolume();
    const unsigned char master = config.getVolumeValue(VOLUME_MASTER);
    std::vector<StepView> seen;
    FirmwareHarness harness;
    harness.start();
    FormHeader* header = new FormHeader();
    harness.runOnFirmware([header] {
        Model& model = config.model;
        Model::startEditing();
        model.timers.clear();
        Timer timer;
        timer.label.assign("Flight");
        model.addTimer(timer);
        model.state = 4;
        model.flightModes[0].displayedItems.clear();
        model.addDisplayedItem(0, DISPLAYED_TIMER, model.getTimer(0)->id);
        // With the timer tile this makes eight single tiles, six on the first page and two on the
        // second, which gives the page switch somewhere to go.
        for (int i = 0; i < 7; ++i)
            model.addDisplayedItem(0, DISPLAYED_BUILT_IN, 1);
        FlightMode second;
        second.label.assign("Thermal");
        second.modeSwitch.loadSwitch(cMODE_SLOT + 1, -1, false, false, true, false, 0, true);
        model.addFlightMode(second);
        model.finishEditing(false);
        FormManager::instance(nullptr)->setHeader(header);
    });
    // Both inputs are low before the page opens, so neither the flight mode nor the page changes
    // until the script moves them.
    harness.inputs().set(cMODE_SLOT, -4000);
    harness.inputs().set(cPAGE_SLOT, -4000);
    harness.open(new FormMainPage());
    const auto* page = static_cast<FormMainPage*>(harness.manager()->getActiveForm());

    // Steps one at a time and records after each. The script runs its steps through here once the
    // page is open, so the two runs give lists of the same length.
    auto steps = [&](int n) {
        for (int i = 0; i < n; ++i) {
            harness.step();
            seen.push_back({harness.manager()->getRedrawCount(), harness.display()->frameNumber(),
                            pixelHash(harness.frame()), page->currentPage});
        }
    };
    auto key = [&](uint32_t mask) {
        harness.press(mask);
        steps(1);
        harness.release();
        steps(3);
    };
    steps(30);
    harness.inputs().set(cMODE_SLOT, 4000);
    steps(10);
    harness.inputs().set(cMODE_SLOT, -4000);
    steps(10);
    key(KEY_4);
    steps(60);
    key(KEY_4);
    steps(10);
    harness.runOnFirmware([] { Form::setStatusMessage("Saved", 1); });
    steps(80);
    // Clearing the flight turns F5 into the data analyzer's key until escape.
    key(KEY_5);
    steps(10);
    key(KEY_ESC);
    steps(10);

    // The header's clock across a minute.
    harness.runOnFirmware([] { config.timeOffset = 1; });
    // The epoch less its remainder by 60 is the start of the minute, and 57 is added: 1000 would
    // become 960 + 57 = 1017. The seconds already run on the harness clock are taken off. The 250
    // steps then add five seconds and pass the full minute.
    harness.clock().setEpoch(harness.clock().epochSeconds() - harness.clock().epochSeconds() % 60 + 57 -
                             harness.clock().milliseconds() / 1000);
    steps(250);
    harness.runOnFirmware([] { config.timeOffset = 0; });
    steps(10);

    // The volume and its control changed behind the closed quick settings show as they open,
    // and the focus left on the volume row moves off it once a control holds the volume.
    key(KEY_1);
    key(KEY_UP);
    key(KEY_UP);
    key(KEY_1);
    harness.runOnFirmware([] { config.setVolume(3); });
    steps(5);
    harness.runOnFirmware([] {
        SwitchItem control;
        control.loadSwitch(cVOLUME_SLOT + 1, -1, false, true, true, false, 0, true);
        config.setVolumeControl(VOLUME_MASTER, control);
    });
    harness.inputs().set(cVOLUME_SLOT, 2000);
    steps(5);
    key(KEY_1);
    steps(10);
    key(KEY_1);
    // An empty switch takes the control away and the volume changes as well, both while the panel
    // is closed, so the next opening has to show the two together.
    harness.runOnFirmware([] {
        config.setVolumeControl(VOLUME_MASTER, SwitchItem());
        config.setVolume(9);
    });
    steps(5);
    key(KEY_1);
    steps(10);
    key(KEY_1);

    // A menu switch pages on.
    harness.runOnFirmware([] {
        Model::startEditing();
        config.model.menuRightSwitch.loadSwitch(cPAGE_SLOT + 1, -1, false, false, true, false, 0, true);
        config.model.finishEditing(false);
    });
    steps(5);
    // The input goes high only after the switch has been loaded and five steps have run, so the
    // page sees it come on.
    harness.inputs().set(cPAGE_SLOT, 4000);
    steps(20);
    harness.inputs().set(cPAGE_SLOT, -4000);
    steps(20);

    // The header is detached through the firmware before it is deleted, as the harness is still
    // alive at that point.
    harness.runOnFirmware([volume, master] {
        FormManager::instance(nullptr)->setHeader(nullptr);
        config.setVolume(volume);
        config.setVolumeValue(VOLUME_MASTER, master);
    });
    delete header;
    timerButtonState = 0;
    FormMainPage::setStepShortcuts(true);
    return seen;
}

} // namespace

// The page's checks that skip work with nothing to do leave every step's picture as it was.
TEST(MainPageShortcuts, ScriptedRunLooksTheSameStepByStep)
{
    // The run without shortcuts does the full work at each step and serves as the reference.
    const std::vector<StepView> full = scriptedMainPageRun(false);
    const std::vector<StepView> quick = scriptedMainPageRun(true);
    // The loop below uses the same index for both lists, so their lengths are asserted first.
    ASSERT_EQ(full.size(), quick.size());
    // Stops at the first step that differs, since the running totals would make the later ones
    // differ as well.
    for (size_t i = 0; i < full.size(); ++i)
        ASSERT_TRUE(full[i] == quick[i]) << "step " << i << ": paints " << full[i].paints << " / " << quick[i].paints
                                         << ", frames " << full[i].frames << " / " << quick[i].frames
                                         << ", page " << full[i].page << " / " << quick[i].page;
    // The script did reach what it meant to show.
    EXPECT_GT(full.back().paints, full.front().paints + 20);
    // The script ends with 20 steps with the page switch on and 20 with it off, so the entry 30
    // from the end lies within the first of these stretches.
    EXPECT_EQ(full[full.size() - 30].page, 1) << "the menu switch paged on";
}
