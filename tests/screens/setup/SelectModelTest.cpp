/*
 * Puts model files into the data folder, opens Select Model and drives it with keys, then compares
 * the list, the files on disk, the active model and the name kept in the settings. The page is
 * built on a timer after opening, so tests open it through a helper that steps the firmware before
 * any key is pressed. Several tests read the drawn frame instead and find the focused row by its
 * colour. A second fixture with a harness of its own shows the screen in two languages and can
 * keep pictures of it.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/setup/FormSelectModel.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/setup/SetupFixture.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int cCORRUPT_MESSAGE = 334;

class SelectModel : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO, {{FUNC_AILERON, "Active"}});
        active().name.assign("Active");
    }
    FormSelectModel* openScreen()
    {
        // With false the screen opens without first saving the active model, so the files are just
        // those a test wrote.
        harness.open(new FormSelectModel(false));
        harness.step(6);
        auto* screen = top<FormSelectModel>();
        EXPECT_FALSE(screen->firstBuild) << "the first tick built the page";
        return screen;
    }
    // Presses F5 and answers the file dialog with that path (none when null).
    void loadFile(const char* path)
    {
        tap(KEY_5);
        // A true result means that a dialog was really waiting, so this also proves that the key
        // opened one.
        ASSERT_TRUE(harness.answerFileOpen(path)) << "the firmware waits for the dialog";
        // The screen takes the answer at its next timer, within 100 ms.
        harness.step(6);
    }
    // Writes a model named `name` with that file name into ./Model; its file's text.
    std::string writeModel(const char* name, const char* file, ModelType type)
    {
        // A model apart from the active one, so writing files leaves the active model as SetUp
        // made it.
        Model model(config.getChannels());
        model.name.assign(name);
        model.modelType = type;
        std::strcpy(model.fileName, file);
        model.state = 1;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(model.save(true), 0);
        return harness.dataDir().read(std::string("Model/") + file);
    }
};

TEST_F(SelectModel, CancelledDialogChangesNothing)
{
    FormSelectModel* screen = openScreen();
    loadFile(nullptr);
    EXPECT_EQ(top<FormSelectModel>(), screen);
    // With no model file there is no row: Enter opens the dialog too.
    tap(KEY_ENTER);
    // That there is a dialog to answer shows that Enter opened it.
    ASSERT_TRUE(harness.answerFileOpen(nullptr));
    harness.step(6);
    EXPECT_EQ(top<FormSelectModel>(), screen);
    EXPECT_STREQ(active().name.c_str(), "Active");
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(SelectModel, CorruptFileShowsItsCodeAndKeepsTheModel)
{
    // The text ends inside an array, so it cannot be parsed as JSON.
    harness.dataDir().write("Other/bad.jsn", "{\"Global\": [1, 2");
    openScreen();
    loadFile((harness.dataDir().path() + "/Other/bad.jsn").c_str());
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(cCORRUPT_MESSAGE)->c_str());
    EXPECT_STREQ(active().name.c_str(), "Active");
    // The single function is the aileron from SetUp; a load that had begun to fill the active
    // model before failing would show here.
    EXPECT_EQ(active().functions.count(), 1u);
    EXPECT_EQ(formsOpen(), 2);
}

TEST_F(SelectModel, FileFromAnotherFolderNeverOverwritesTheOneInModel)
{
    // The same file name is written twice. The first text is kept and copied to Other, then the
    // second model replaces it in Model, so two different models share one name in two folders.
    const std::string glider = writeModel("Glider", "0005Glider.jsn", MODEL_HELI);
    harness.dataDir().write("Other/0005Glider.jsn", glider);
    const std::string unrelated = writeModel("Unrelated", "0005Glider.jsn", MODEL_AERO);

    openScreen();
    loadFile((harness.dataDir().path() + "/Other/0005Glider.jsn").c_str());
    EXPECT_EQ(formsOpen(), 1) << "every screen closes after a load";
    EXPECT_STREQ(active().name.c_str(), "Glider");
    EXPECT_EQ(active().modelType, static_cast<uint32_t>(MODEL_HELI));
    // A file from outside Model has no entry the settings could name, so the setting stays empty
    // until the model is saved.
    EXPECT_STREQ(config.getModelFile(), "");

    // This save is the moment at which the file in Model could be overwritten; the model must get
    // a new name instead.
    ASSERT_EQ(saveAll(), 0);
    EXPECT_EQ(harness.dataDir().read("Model/0005Glider.jsn"), unrelated);
    EXPECT_STRNE(active().fileName, "0005Glider.jsn");
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + active().fileName));
}

TEST_F(SelectModel, FileInModelKeepsItsName)
{
    writeModel("Glider", "0005Glider.jsn", MODEL_HELI);
    openScreen();
    loadFile((harness.dataDir().path() + "/Model/0005Glider.jsn").c_str());
    EXPECT_STREQ(active().name.c_str(), "Glider");
    EXPECT_STREQ(active().fileName, "0005Glider.jsn");
}

TEST_F(SelectModel, ListsTheModelFilesAndMarksTheActiveOne)
{
    // Written in reverse, so the order Alfa, Zeta below must come from the file names and not from
    // the order of writing.
    writeModel("Zeta", "0002Zeta.jsn", MODEL_COPTER);
    writeModel("Alfa", "0001Alfa.jsn", MODEL_HELI);
    harness.dataDir().write("Model/0003Bad.jsn", "{\"Global\":");
    config.setModelFile("0002Zeta.jsn");
    FormSelectModel* screen = openScreen();
    ASSERT_NE(screen->list, nullptr);
    ASSERT_EQ(screen->list->count(), 3u);
    EXPECT_EQ(screen->total, 3);
    EXPECT_STREQ((*screen->list)[0].name.c_str(), "Alfa");
    EXPECT_STREQ((*screen->list)[1].name.c_str(), "Zeta");
    // A file that cannot be parsed yields no model name, so the entry shows its file name.
    EXPECT_STREQ((*screen->list)[2].name.c_str(), "0003Bad.jsn");
    Frame* frame = screen->getComponent();
    // Row 0 is the back row and entry n of the page is on row n; Zeta is the second entry.
    EXPECT_EQ(frame->getFocusIndex(), 2) << "the active model's row";
    // The tick is a fifth component that only the active row has; the other rows stop at four.
    EXPECT_EQ(static_cast<Row*>(frame->getComponent(2))->getComponentsCount(), 5) << "with the tick";
    EXPECT_EQ(static_cast<Row*>(frame->getComponent(1))->getComponentsCount(), 4);
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON_ALT) << "the active model cannot be deleted";
    tap(KEY_4);
    EXPECT_EQ(formsOpen(), 2) << "no question for the active model";
    EXPECT_TRUE(harness.dataDir().exists("Model/0002Zeta.jsn"));

    config.setModelFile(nullptr);
    // Closed and opened again so that the page is built without an active entry.
    tap(KEY_ESC);
    screen = openScreen();
    EXPECT_EQ(screen->getComponent()->getFocusIndex(), 1) << "no active entry: the first row that can take focus";
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON) << "deletion allowed";
    // Button 1 belongs to KEY_2, which moves an entry up; the first entry has nowhere to go.
    EXPECT_EQ(screen->buttons[1].type, BUTTON_ICON_ALT) << "first entry of all";
    EXPECT_EQ(screen->buttons[2].type, BUTTON_TEXT_ALT) << "copying does nothing and is shown so";
    tap(KEY_3);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_FALSE(screen->getComponent()->getComponent(0)->isVisible()) << "no back row on the first page";
    // Back row, three entries, next row: the next row is component 4 here.
    EXPECT_FALSE(screen->getComponent()->getComponent(4)->isVisible()) << "nor a next row on the last";
    tap(KEY_ESC);
}

TEST_F(SelectModel, EnterLoadsTheFocusedModelAndNamesItInTheSettings)
{
    writeModel("Alfa", "0001Alfa.jsn", MODEL_HELI);
    writeModel("Beta", "0002Beta.jsn", MODEL_COPTER);
    openScreen();
    focusRow(2);
    tap(KEY_ENTER);
    harness.step(3);
    EXPECT_EQ(formsOpen(), 1) << "every screen closes after a load";
    EXPECT_STREQ(active().name.c_str(), "Beta");
    EXPECT_EQ(active().modelType, static_cast<uint32_t>(MODEL_COPTER));
    EXPECT_STREQ(active().fileName, "0002Beta.jsn");
    EXPECT_STREQ(config.getModelFile(), "0002Beta.jsn");
    // Read from the file, because the check above would also pass if the setting had changed only
    // in memory.
    EXPECT_NE(harness.dataDir().read("Config.jsn").find("0002Beta.jsn"), std::string::npos) << "the next start loads it";
}

TEST_F(SelectModel, AnUnreadableRowSaysWhyAndKeepsTheModelAndTheFile)
{
    harness.dataDir().write("Model/0001Bad.jsn", "{\"Global\":{\"Type\":\"Global\",\"Name\":");
    FormSelectModel* screen = openScreen();
    ASSERT_EQ(screen->list->count(), 1u);
    // An entry that cannot be read carries the reason in its description, where the list shows it
    // before anyone tries to load it.
    EXPECT_STREQ((*screen->list)[0].description.c_str(), locale.get(cCORRUPT_MESSAGE)->c_str());
    focusRow(1);
    tap(KEY_ENTER);
    harness.step(3);
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(cCORRUPT_MESSAGE)->c_str());
    EXPECT_STREQ(active().name.c_str(), "Active");
    EXPECT_EQ(formsOpen(), 2);
    // The file must stay byte for byte: a failed load may neither repair nor replace it.
    EXPECT_EQ(harness.dataDir().read("Model/0001Bad.jsn"), "{\"Global\":{\"Type\":\"Global\",\"Name\":");
    tap(KEY_ESC);
}

TEST_F(SelectModel, AFileNamedTooLongIsShownAndSaysWhyItStays)
{
    writeModel("Alfa", "0001Alfa.jsn", MODEL_HELI);
    const std::string wechsel = "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Wechsel\",\"Model-Type\":1}}";
    // 0003Wechsel.jsn has 4 + 7 + 4 = 15 characters, one over the limit. The content is valid, so
    // the entry still shows its model name and only the file name stands in the way.
    harness.dataDir().write("Model/0003Wechsel.jsn", wechsel);
    FormSelectModel* screen = openScreen();
    ASSERT_EQ(screen->list->count(), 2u);
    EXPECT_STREQ((*screen->list)[1].name.c_str(), "Wechsel");
    const std::string said = std::string("File name over 14 characters\n0003Wechsel.jsn");
    focusRow(2);
    // Asked for directly on the firmware thread, so the buttons match the row that has just been
    // focused.
    harness.runOnFirmware([screen] { screen->checkButtons(); });
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON_ALT) << "Delete greyed";
    // Enter, delete and both moves say why and change nothing.
    const auto clearStatus = [this] {
        // Clears the status line before each key; otherwise the message of the key before would
        // satisfy the check.
        harness.runOnFirmware([] { Form::setStatusMessage(static_cast<const char*>(nullptr), 0); });
    };
    for (uint32_t key : {KEY_ENTER, KEY_4, KEY_2}) {
        SCOPED_TRACE(key);
        clearStatus();
        tap(key);
        harness.step(3);
        EXPECT_EQ(formsOpen(), 2) << "no question, no load";
        EXPECT_STREQ(Form::getStatusMessage(), said.c_str());
    }
    clearStatus();
    focusRow(1);
    // KEY_1 moves the focused model down. Alfa would change places with the entry below, whose
    // file has to stay as it is.
    tap(KEY_1);
    harness.step(6);
    EXPECT_STREQ(Form::getStatusMessage(), said.c_str()) << "nor is the row above moved down onto it";
    EXPECT_STREQ(active().name.c_str(), "Active");
    EXPECT_EQ(harness.dataDir().read("Model/0003Wechsel.jsn"), wechsel);
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Alfa.jsn"));
    tap(KEY_ESC);
}

TEST_F(SelectModel, DeleteRemovesTheFileAfterTheQuestion)
{
    writeModel("Alfa", "0001Alfa.jsn", MODEL_HELI);
    writeModel("Beta", "0002Beta.jsn", MODEL_AERO);
    // Alfa is made the active model, as the active one cannot be deleted and the test deletes
    // Beta.
    config.setModelFile("0001Alfa.jsn");
    FormSelectModel* screen = openScreen();
    focusRow(2);
    tap(KEY_4);
    // Bottom screen, Select Model and the question make three.
    ASSERT_EQ(formsOpen(), 3) << "the question";
    tap(KEY_1);
    EXPECT_TRUE(harness.dataDir().exists("Model/0002Beta.jsn")) << "no keeps the file";
    // The first question was closed by "no", so it is opened once more and answered with yes.
    tap(KEY_4);
    tap(KEY_5);
    harness.step(6);
    EXPECT_FALSE(harness.dataDir().exists("Model/0002Beta.jsn"));
    ASSERT_EQ(screen->list->count(), 1u);
    EXPECT_STREQ((*screen->list)[0].name.c_str(), "Alfa");
    EXPECT_TRUE(harness.dataDir().exists("Model/0001Alfa.jsn"));
    tap(KEY_ESC);
}

TEST_F(SelectModel, MovingAModelRenamesTheFilesAndTheTickFollows)
{
    writeModel("Alfa", "0001Alfa.jsn", MODEL_HELI);
    // Both files carry the number 0001. Swapping equal numbers would change nothing, so the move
    // has to give the files numbers that really put Beta first.
    writeModel("Beta", "0001Beta.jsn", MODEL_AERO);
    config.setModelFile("0001Alfa.jsn");
    FormSelectModel* screen = openScreen();
    ASSERT_EQ(screen->getComponent()->getFocusIndex(), 1);
    tap(KEY_1);
    harness.step(6);
    EXPECT_STREQ((*screen->list)[0].name.c_str(), "Beta");
    EXPECT_STREQ((*screen->list)[1].name.c_str(), "Alfa");
    EXPECT_EQ(screen->getComponent()->getFocusIndex(), 2) << "the focus moves with the model";
    // The rename changes the active model's file name, and the settings must name the new one or
    // the next start would look for a file that is gone.
    EXPECT_STREQ(config.getModelFile(), (*screen->list)[1].fileName);
    EXPECT_EQ(static_cast<Row*>(screen->getComponent()->getComponent(2))->getComponentsCount(), 5) << "the tick moved";
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + (*screen->list)[0].fileName));
    // KEY_2 moves the model back up; the settings have to follow this rename too.
    tap(KEY_2);
    harness.step(6);
    EXPECT_STREQ((*screen->list)[0].name.c_str(), "Alfa");
    EXPECT_STREQ(config.getModelFile(), (*screen->list)[0].fileName);
    tap(KEY_ESC);
}

TEST_F(SelectModel, EnterOnTheNextAndBackRowsTurnsThePage)
{
    // A page holds 20 entries, so 23 files make one full page and a second one with three.
    for (int i = 1; i <= 23; ++i) {
        char file[16];
        std::snprintf(file, sizeof file, "%04dM.jsn", i);
        harness.dataDir().write(std::string("Model/") + file,
                                "{\"Global\":{\"Type\":\"Global\",\"Name\":\"M" + std::to_string(i) + "\"}}");
    }
    FormSelectModel* screen = openScreen();
    Frame* frame = screen->getComponent();
    ASSERT_EQ(screen->list->count(), 20u);
    // The next row is the last component of the frame. It is looked up by the count, because its
    // index depends on how many entries the page has.
    const int next = frame->getComponentsCount() - 1;
    ASSERT_TRUE(frame->getComponent(next)->isVisible());
    focusRow(next);
    tap(KEY_ENTER);
    harness.step(6);
    // pageStart counts from 0 and the entry's number from 1, so the page starting at 20 begins
    // with number 21.
    EXPECT_EQ(screen->pageStart, 20);
    ASSERT_EQ(screen->list->count(), 3u);
    EXPECT_STREQ((*screen->list)[0].name.c_str(), "M21");
    EXPECT_EQ((*screen->list)[0].number, 21);
    EXPECT_TRUE(frame->getComponent(0)->isVisible());
    // The count is read again here, as the shorter page need not have its next row at the index
    // used before.
    EXPECT_FALSE(frame->getComponent(frame->getComponentsCount() - 1)->isVisible());
    EXPECT_EQ(formsOpen(), 2) << "no file dialog, no load";

    focusRow(0);
    tap(KEY_ENTER);
    harness.step(6);
    EXPECT_EQ(screen->pageStart, 0);
    EXPECT_STREQ((*screen->list)[0].name.c_str(), "M1");

    // Deleting the last page's only entry steps back a page.
    for (int file : {22, 23})
        ASSERT_EQ(std::remove((harness.dataDir().path() + "/Model/00" + std::to_string(file) + "M.jsn").c_str()), 0);
    focusRow(frame->getComponentsCount() - 1);
    tap(KEY_ENTER);
    harness.step(6);
    ASSERT_EQ(screen->pageStart, 20);
    // Turning the page reads the folder again: with 22 and 23 removed, only M21 is left on the
    // second page.
    ASSERT_EQ(screen->list->count(), 1u);
    focusRow(1);
    tap(KEY_4);
    tap(KEY_5);
    harness.step(6);
    EXPECT_FALSE(harness.dataDir().exists("Model/0021M.jsn"));
    // After the deletion 20 files remain and a page starting at 20 would be empty, so the screen
    // must go back to the page starting at 0.
    EXPECT_EQ(screen->pageStart, 0);
    EXPECT_EQ(screen->total, 20);
    EXPECT_EQ(screen->list->count(), 20u);
    EXPECT_EQ(frame->getFocusIndex(), 20) << "the last entry";
    tap(KEY_ESC);
}

// The first run of rows below the title where column x is not the background (the colour most of
// the column has): the focused row.
std::pair<int, int> markedRows(const QImage& image, int x)
{
    // Counts how often each colour occurs in the column. The most frequent one is taken as
    // background, which holds as long as the focused row covers less of the column than the rest.
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        ++counts[image.pixel(x, y)];
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    // Starts at 40 to pass the title, whose colours would otherwise be taken for the marked row.
    int first = 40;
    while (first < image.height() && image.pixel(x, first) == background)
        ++first;
    // The run ends at the first change of colour. If nothing is marked, first reaches the image
    // height and no pixel is read; the pair is then equal, which callers rule out by asking for a
    // difference over 10.
    int last = first;
    while (last + 1 < image.height() && image.pixel(x, last + 1) == image.pixel(x, first))
        ++last;
    // Both ends are inclusive: rows 60 to 79 come back as {60, 79}, a difference of 19.
    return {first, last};
}

// The focused row's description band is drawn inside that row, near the top and the bottom of
// the list, and never over the row above or below it.
TEST_F(SelectModel, TheDescriptionBandStaysInItsRow)
{
    const char* files[] = {"0001A.jsn", "0002B.jsn", "0003C.jsn", "0004D.jsn", "0005E.jsn", "0006F.jsn"};
    for (const char* file : files) {
        Model model(config.getChannels());
        model.name.assign(file);
        // file[4] is the letter after the four digits, so only 0005E.jsn gets the line of wide
        // letters that needs the most room.
        model.description.assign(file[4] == 'E' ? "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"
                                                : "Short one");
        std::strcpy(model.fileName, file);
        model.state = 1;
        ASSERT_EQ(model.save(true), 0);
    }
    FormSelectModel* screen = openScreen();
    // The first row, then the last three, where a band placed without regard to the list's edge
    // would leave its row. Row 5 has the wide text.
    for (int row : {1, 4, 5, 6}) {
        SCOPED_TRACE(row);
        focusRow(row);
        harness.step(10);
        const QImage with = harness.frame();
        // The same row is drawn again without its description, so the pixels that differ between
        // the two frames are the band. Row 1 shows entry 0, hence the row - 1.
        harness.runOnFirmware([screen, row] { (*screen->list)[static_cast<unsigned>(row - 1)].description.clear(); });
        harness.step(10);
        const QImage without = harness.frame();
        // Measured in the frame without the band, which could otherwise interrupt the colour run
        // in column 8.
        const std::pair<int, int> focused = markedRows(without, 8);
        ASSERT_GT(focused.second - focused.first, 10) << "the focused row is marked";
        // The bounds start inside out, so the first differing pixel sets all of them. If none
        // differs, bottom stays -1 and the check after the loops fails.
        int top = with.height();
        int bottom = -1;
        int left = with.width();
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "the band was drawn";
        EXPECT_GE(top, focused.first);
        EXPECT_LE(bottom, focused.second);
        EXPECT_GE(left, 40) << "the number stays visible";
    }
    tap(KEY_ESC);
}

// The row's number and name stand apart ("1 heli", not "1heli").
TEST_F(SelectModel, NumberAndNameStandApart)
{
    writeModel("heli", "0001heli.jsn", MODEL_HELI);
    openScreen();
    focusRow(1);
    harness.step(2);
    const QImage image = harness.frame();
    const std::pair<int, int> row = markedRows(image, 8);
    ASSERT_GT(row.second - row.first, 10);
    // The row's own colour, taken halfway down at column 8; a pixel of another colour counts as
    // ink.
    const QRgb ground = image.pixel(8, (row.first + row.second) / 2);
    // One entry for each of the first 120 columns, true when the column has ink somewhere in the
    // row.
    std::vector<bool> ink;
    for (int x = 0; x < 120; ++x) {
        bool any = false;
        // Inside the row's edges, which may be drawn in another shade.
        for (int y = row.first + 2; y <= row.second - 2; ++y)
            any = any || image.pixel(x, y) != ground;
        ink.push_back(any);
    }
    // Ink runs from the row's left edge: the number, then the name after a gap.
    int x = 8;
    // Skips the blank start, then the number, then counts the blank columns after it. The number
    // here is the single digit 1, so the first run of ink is the whole number; with two digits the
    // gap between them would be measured instead.
    while (x < 120 && !ink[static_cast<size_t>(x)])
        ++x;
    while (x < 120 && ink[static_cast<size_t>(x)])
        ++x;
    int gap = 0;
    while (x < 120 && !ink[static_cast<size_t>(x)]) {
        ++gap;
        ++x;
    }
    EXPECT_GE(gap, 6);
    // At 120 the scan ran off the strip without meeting the name, and the gap counted above would
    // prove nothing.
    EXPECT_LT(x, 120) << "the name follows";
    tap(KEY_ESC);
}

// The general model's one-bit picture shows on the focused row's highlight too.
TEST_F(SelectModel, TheTypePictureShowsOnTheFocusedRow)
{
    writeModel("Glider", "0001Glid.jsn", MODEL_GENERAL);
    openScreen();
    focusRow(1);
    harness.step(2);
    const QImage image = harness.frame();
    const std::pair<int, int> row = markedRows(image, 8);
    ASSERT_GT(row.second - row.first, 10);
    const QRgb ground = image.pixel(8, (row.first + row.second) / 2);
    // Counts the pixels in columns 250 to 299 that differ from the highlight. A one-bit picture
    // drawn in the highlight's own colour would leave this at 0.
    int ink = 0;
    for (int x = 250; x < 300; ++x)
        for (int y = row.first + 2; y <= row.second - 2; ++y)
            ink += image.pixel(x, y) != ground;
    EXPECT_GT(ink, 20);
    tap(KEY_ESC);
}

// Number, name, date, the type picture at its whole width and the active mark beside it fit
// the row: the picture is neither cut nor drawn under the mark.
TEST_F(SelectModel, TypePictureAndActiveMarkFitTheRow)
{
    writeModel("heli", "0001heli.jsn", MODEL_HELI);
    // Set before the screen opens, so the row is built with the active mark as its fifth column.
    config.setModelFile("0001heli.jsn");
    FormSelectModel* screen = openScreen();
    Frame* frame = screen->getComponent();
    auto* row = static_cast<Row*>(frame->getComponent(1));
    ASSERT_EQ(row->getComponentsCount(), 5);
    // Column 3 holds the type picture; a narrower column would cut it.
    EXPECT_GE(row->columnWidths[3], static_cast<short>(Images::ModelHeliSmall.width));
    int total = 0;
    for (int i = 0; i < 5; ++i)
        total += row->columnWidths[i];
    // The padding is taken off on both sides, so the five columns together must fit into what is
    // left of the frame's width.
    EXPECT_LE(total, frame->width - 2 * frame->padding);
    tap(KEY_ESC);
}

TEST_F(SelectModel, KeysWaitForTheFirstBuild)
{
    // Opened by hand, because openScreen steps the firmware until the page is built and this test
    // needs the moment before.
    harness.open(new FormSelectModel(false));
    auto* screen = top<FormSelectModel>();
    ASSERT_TRUE(screen->firstBuild);
    // Called directly rather than through a key press, as tapping a key would step the firmware
    // and could bring on the build.
    harness.runOnFirmware([screen] { EXPECT_FALSE(screen->buttonClicked(KEY_ESC, 1)); });
    harness.step(6);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
}

} // namespace

#include "app/DataFolder.h"
#include "tests/support/LanguageHarness.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/main/FormHeader.h"

#include <QDir>

#include <cstdlib>

namespace {

// Select Model in each language over a folder of real model files, kept for a person to look at
// when VELA_SCREENSHOT_DIR is set.
class SelectModelScreens : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        installBuiltInLanguages(harness);
        harness.start();
        useLanguage(harness, GetParam());
    }
    void TearDown() override
    {
        // The manager lets go of the header on the firmware thread before it is deleted, so no
        // later step can draw a freed object. If the test stopped before creating one, the delete
        // of a null pointer does nothing.
        harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
        delete header;
        // Goes back to English so that the chosen language does not carry over into the next test.
        useLanguage(harness, "en");
        resetGlyphFiles();
    }
    void keep(const std::string& name)
    {
        const char* folder = std::getenv("VELA_SCREENSHOT_DIR");
        // Without the variable no picture is written, yet the test still opens the screen and
        // walks through all its rows.
        if (!folder)
            return;
        QDir().mkpath(folder);
        EXPECT_TRUE(harness.savePng(std::string(folder) + "/select-model-" + GetParam() + "-" + name + ".png"));
    }
    void tap(uint32_t key)
    {
        // The step between press and release lets the firmware see the key down, and the second
        // step lets it see the key go up.
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    void focusRow(int row)
    {
        harness.runOnFirmware([this, row] { harness.manager()->getActiveForm()->getComponent()->setFocus(true, row); });
        harness.step(2);
    }
    void writeModel(const char* name, const char* description, const char* file, ModelType type)
    {
        Model model(config.getChannels());
        model.name.assign(name);
        model.description.assign(description);
        model.modelType = type;
        std::strcpy(model.fileName, file);
        model.state = 1;
        ASSERT_EQ(model.save(true), 0);
    }

    FirmwareHarness harness;
    // Kept in the fixture rather than in the test, so that TearDown can delete it even when the
    // test ends early.
    FormHeader* header = nullptr;
};

} // namespace

TEST_P(SelectModelScreens, RealModelsWithTheirDescriptions)
{
    // Two files share the number 0001, and the last two written below are a cut-off file and one
    // whose name has 15 characters, so the pictures show the awkward entries beside the ordinary
    // ones.
    writeModel("heli", "Trex 450", "0001heli.jsn", MODEL_HELI);
    writeModel("Quad", "Racer 5 inch", "0001Quad.jsn", MODEL_COPTER);
    writeModel("Extra 300", "Aerobatics", "0002Extr.jsn", MODEL_AERO);
    writeModel("Glider", "", "0003Glid.jsn", MODEL_GENERAL);
    harness.dataDir().write("Model/0004Bad.jsn", "{\"Global\":{\"Type\":\"Glo");
    harness.dataDir().write("Model/0005Wechsel.jsn", "{\"Global\":{\"Type\":\"Global\",\"Name\":\"Wechsel\"}}");
    harness.runOnFirmware([] { config.setModelFile("0001Quad.jsn"); });
    header = new FormHeader();
    harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
    harness.open(new FormSelectModel(false));
    harness.step(6);
    keep("active");
    // Six files fill rows 1 to 6: row 4 is Glider, row 5 the unreadable file and row 6 the one
    // with the long name.
    focusRow(4);
    keep("bottom");
    focusRow(5);
    keep("unreadable");
    focusRow(6);
    keep("too-long");
    // Enter is refused on this row, so the next picture shows the reason in the status line with
    // the list still open.
    tap(KEY_ENTER);
    harness.step(2);
    keep("too-long-enter");
    tap(KEY_ESC);
}

// The language code becomes the end of each test's name, so a failure or a filter can name the
// language.
INSTANTIATE_TEST_SUITE_P(Languages, SelectModelScreens, ::testing::Values("en", "fr"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
