/*
 * Drives the analyzer screen through key presses and checks rows, option lists, records and the
 * settings file Analyzer.jsn. A test writes logs or settings into the harness's data folder, opens
 * the analyzer and then looks both at its fields and at what the file holds after leaving.
 * Settings are read when the screen opens, so files have to be in place before openAnalyzer().
 * Code that changes the analyzer directly runs through harness.runOnFirmware, and the modified
 * flag decides whether such a change is written on leaving.
 */
#include "screens/devices/FormDataAnalyzerConfig.h"
#include "screens/devices/FormDataGraph.h"
#include "screens/devices/FormDataSelectLog.h"
#include "tests/screens/devices/DataAnalyzerFixture.h"
#include "ui/Frame.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <string>
#include <vector>

namespace {

class DataAnalyzerTest : public DataAnalyzerFixture
{
protected:
    // Copies the option strings so that a whole list can be compared at once. Entry 0 is the "no
    // choice" text "...»", so the first parameter of a log is option 1.
    static std::vector<std::string> optionTexts(FormDataAnalyzer* analyzer)
    {
        std::vector<std::string> out;
        for (String* text : analyzer->options)
            out.push_back(text->c_str());
        return out;
    }
    // Reads the text the select box displays, not the stored record, so a test using it notices a
    // box that was not refreshed after another log was opened.
    static std::string shown(FormDataAnalyzer* analyzer, int series)
    {
        return analyzer->boxes[series]->shownText();
    }
    // Opens the log at path in the open analyzer, as a choice in the log list does.
    void openPath(FormDataAnalyzer* analyzer, const char* path)
    {
        // The path has to be set before openLog(), which reads it. Setting modified by hand marks
        // the new path as a change, so that leaving the screen writes Analyzer.jsn.
        harness.runOnFirmware([analyzer, path] {
            analyzer->logPath.assign(path);
            analyzer->openLog();
            analyzer->modified = 1;
        });
    }
    void choose(FormDataAnalyzer* analyzer, int series, int option)
    {
        // The three series boxes are rows 5 to 7, so series 2 is row 7. The row needs the focus
        // first because the choice is made with keys, starting from the option that is chosen now.
        focusRow(analyzer->rootFrame, 5 + series);
        ScreenKeys::choose(analyzer->chosenOption(series), option);
    }
};

TEST_F(DataAnalyzerTest, WithoutALogOnlyTheLogRowShowsAndEnterOpensTheChooser)
{
    FormDataAnalyzer* analyzer = openAnalyzer();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(rowText(analyzer, 2), "...");
    // Rows 0 to 2 are the ones that stay visible without a log; the settings and series rows below
    // are hidden.
    for (int row = 0; row < analyzer->rootFrame->getComponentsCount(); ++row)
        EXPECT_EQ(analyzer->rootFrame->getComponent(row)->isVisible(), row < 3) << row;
    EXPECT_EQ(analyzer->buttons[3].type, BUTTON_ICON_ALT);
    // KEY_4 belongs to buttons[3], which was just found greyed. The tap shows that the key is
    // refused as well, not only drawn differently.
    tap(KEY_4);
    EXPECT_EQ(top<Form>(), analyzer) << "no graph without a log";
    tap(KEY_ENTER);
    EXPECT_NE(dynamic_cast<FormDataSelectLog*>(top<Form>()), nullptr);
    tap(KEY_1);
    EXPECT_EQ(top<Form>(), analyzer);
    tap(KEY_ESC);
    EXPECT_FALSE(harness.dataDir().exists("Analyzer.jsn")) << "nothing changed, nothing written";
}

TEST_F(DataAnalyzerTest, OptionsOfALogAndTheChoicesOfEachModel)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    // Parameter 1 is described without a row for parameter 0, which would carry the device's name.
    // That is why the option expected below has nothing in front of its colon.
    std::string other = "# Other\n" + describe(0x30001, 1, "Voltage", "V") + sample(1000, 0x30001, 1, 5);
    harness.dataDir().write("Log/20240101/11-00-00.log", other);
    harness.dataDir().write("Log/20240101/12-00-00.log", varioLog("GLIDER"));

    FormDataAnalyzer* analyzer = openAnalyzer();
    openPath(analyzer, "./Log/20240101/10-00-00.log");
    EXPECT_EQ(status(), "Glider");
    EXPECT_EQ(optionTexts(analyzer),
              (std::vector<std::string>{"...\xC2\xBB", "Vario: Altitude  [m]", "Vario: Speed  [m/s]"}));
    EXPECT_EQ(analyzer->buttons[3].type, BUTTON_ICON);
    EXPECT_TRUE(analyzer->rootFrame->getComponent(7)->isVisible());
    // Series 0 takes Speed and series 2 takes Altitude, while series 1 stays empty. The gap shows
    // later that choices return to their own series instead of moving up.
    choose(analyzer, 0, 2);
    choose(analyzer, 2, 1);
    EXPECT_TRUE(powerFormDisabled);
    EXPECT_EQ(analyzer->records[0].ids[0], 0x20007u);
    EXPECT_EQ(analyzer->records[0].params[0], 2);

    // A device without a name row; its options begin with ": ".
    openPath(analyzer, "./Log/20240101/11-00-00.log");
    EXPECT_EQ(optionTexts(analyzer), (std::vector<std::string>{"...\xC2\xBB", ": Voltage  [V]"}));
    EXPECT_EQ(shown(analyzer, 0), "...\xC2\xBB");
    // The record of the log just opened moves to the front, so Glider's slides from index 0 to 1
    // with its choices kept.
    EXPECT_EQ(analyzer->records[1].modelName, "Glider");

    // The same model in other letter case takes its record back with its choices.
    openPath(analyzer, "./Log/20240101/12-00-00.log");
    // Glider is at the front again and Other has moved to index 1. No second record was made for
    // "GLIDER", since names are compared without regard to case.
    EXPECT_EQ(analyzer->currentRecord, &analyzer->records[0]);
    EXPECT_EQ(shown(analyzer, 0), "Vario: Speed  [m/s]");
    EXPECT_EQ(shown(analyzer, 1), "...\xC2\xBB");
    EXPECT_EQ(shown(analyzer, 2), "Vario: Altitude  [m]");
    EXPECT_EQ(analyzer->records[1].modelName, "Other");
}

// The three colour samples sit in the number column, each with background on both sides: the
// choice's text, "...»" included, begins right of it instead of under it.
TEST_F(DataAnalyzerTest, ColourSamplesStayClearOfTheChoiceTexts)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    FormDataAnalyzer* analyzer = openAnalyzer();
    openPath(analyzer, "./Log/20240101/10-00-00.log");
    // Lets the screen repaint with the opened log before the frame is captured.
    harness.step(20);
    ASSERT_EQ(shown(analyzer, 0), "...\xC2\xBB");
    const QImage shot = harness.frame();
    // Bars at (30, 87 / 109 / 131) of the frame's inner view, 30 x 5, below the 32 px title.
    Frame* frame = analyzer->rootFrame;
    // Expected positions are worked out from the frame's padding, so a change of padding moves the
    // bars and the checks together.
    const int left = frame->padding + 30;
    for (int series = 0; series < 3; ++series) {
        // The bars are 22 px apart: with a padding of p they start at y = 119 + p, 141 + p and 163
        // + p.
        const int top = 32 + frame->padding + 87 + 22 * series;
        // Probes the middle column of each of the bar's five lines. A grey value below 250 means
        // that something darker than white was drawn there.
        for (int y = top; y < top + 5; ++y)
            EXPECT_LT(qGray(shot.pixel(left + 15, y)), 250) << "the sample of series " << series + 1;
        // Over the whole row, nothing drawn against the sample's ends.
        const int rowTop = 32 + frame->padding + frame->getComponentsTop(5 + series);
        // The bar covers left to left + 29, so left + 30 is the first column past it. The limit of
        // 200 accepts a light row background but not the dark pixels of a text.
        for (int y = rowTop; y < rowTop + frame->getComponent(5 + series)->getHeight(); ++y)
            for (int x : {left - 2, left - 1, left + 30, left + 31, left + 32, left + 34, left + 36, left + 38})
                EXPECT_GE(qGray(shot.pixel(x, y)), 200) << "ink beside the sample of series " << series + 1 << " at " << x
                                                        << ", " << y;
    }
}

// The analyzer keeps five records ordered by last use. Six logs of different models are opened in
// turn, so the first one, A, has to drop out.
TEST_F(DataAnalyzerTest, ASixthModelPushesOutTheLeastRecentlyUsed)
{
    const char* names[] = {"A", "B", "C", "D", "E", "F"};
    for (int m = 0; m < 6; ++m)
        harness.dataDir().write(std::string("Log/20240101/0") + std::to_string(m) + "-00-00.log", varioLog(names[m]));
    FormDataAnalyzer* analyzer = openAnalyzer();
    for (int m = 0; m < 6; ++m) {
        const std::string path = std::string("./Log/20240101/0") + std::to_string(m) + "-00-00.log";
        openPath(analyzer, path.c_str());
        // Only A gets a choice, so that its loss can be seen when A's log is opened again at the
        // end.
        if (m == 0)
            choose(analyzer, 1, 1);
    }
    std::vector<std::string> kept;
    for (const ParamSensorModel& record : analyzer->records)
        kept.push_back(record.modelName.c_str());
    // The last model opened comes first: F takes index 0 and B, the oldest one left, index 4.
    EXPECT_EQ(kept, (std::vector<std::string>{"F", "E", "D", "C", "B"}));
    // A now gets a fresh record. Had the old one survived, series 1 would still show Altitude,
    // which is option 1.
    openPath(analyzer, "./Log/20240101/00-00-00.log");
    EXPECT_EQ(shown(analyzer, 1), "...\xC2\xBB") << "model A was forgotten";
}

TEST_F(DataAnalyzerTest, AMissingLogClearsThePathAndShowsTheOpenError)
{
    // The settings name a log that was never written, so opening the screen itself runs into the
    // error without any key press.
    harness.dataDir().write("Analyzer.jsn", "{\"Path\":\"./Log/20240101/gone.log\"}");
    FormDataAnalyzer* analyzer = openAnalyzer();
    EXPECT_TRUE(analyzer->logPath.isEmpty());
    EXPECT_EQ(status(), "Error opening file");
    EXPECT_EQ(analyzer->buttons[3].type, BUTTON_ICON_ALT);
    tap(KEY_ESC);
    // Position 1 is directly after the opening brace, so Path is the first member and is empty.
    // The test never sets modified, so clearing the path has to count as a change by itself.
    EXPECT_EQ(harness.dataDir().read("Analyzer.jsn").find("\"Path\":\"\""), 1u);
}

TEST_F(DataAnalyzerTest, AFifoNamedAsTheLastLogFailsToOpenAtOnce)
{
    QDir(QString::fromStdString(harness.dataDir().path())).mkpath("Log/20240101");
    // Opening a FIFO for reading normally blocks until a writer appears. Nobody writes here, so a
    // plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((harness.dataDir().path() + "/Log/20240101/10-00-00.log").c_str(), 0600), 0);
    harness.dataDir().write("Analyzer.jsn", "{\"Path\":\"./Log/20240101/10-00-00.log\"}");
    FormDataAnalyzer* analyzer = openAnalyzer();
    EXPECT_TRUE(analyzer->logPath.isEmpty());
    EXPECT_EQ(status(), "Error opening file");
}

TEST_F(DataAnalyzerTest, ALogWithoutEndToItsHeaderIsRefusedAsCorrupted)
{
    // A sparse file of zeros: no line ever ends, let alone a description.
    const std::string log = harness.dataDir().path() + "/Log/20240101/10-00-00.log";
    harness.dataDir().write("Log/20240101/10-00-00.log", "# Huge\n");
    // Grows the 7-byte file to 256 MiB. The added range reads as zeros, so after "# Huge" a line
    // begins that has no newline, and the header reader must give up by itself.
    ASSERT_EQ(truncate(log.c_str(), off_t(256) << 20), 0);
    harness.dataDir().write("Analyzer.jsn", "{\"Path\":\"./Log/20240101/10-00-00.log\"}");
    FormDataAnalyzer* analyzer = openAnalyzer();
    EXPECT_TRUE(analyzer->logPath.isEmpty()) << "not opened again next time";
    EXPECT_EQ(status(), "File corrupted");
    EXPECT_EQ(analyzer->buttons[3].type, BUTTON_ICON_ALT);
}

// Follows one unit setting through everything that depends on it: the option text, the saved file
// and the values of the graph's points.
TEST_F(DataAnalyzerTest, FeetOnTheSettingsPageReachOptionsAndGraph)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    FormDataAnalyzer* analyzer = openAnalyzer();
    openPath(analyzer, "./Log/20240101/10-00-00.log");
    choose(analyzer, 0, 1);
    tap(KEY_3);
    auto* page = dynamic_cast<FormDataAnalyzerConfig*>(top<Form>());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rowText(page, 0), "[m]|>>");
    focusRow(page->rootFrame, 0);
    // Moves from option 0, metres, to option 2, feet. The option's index is also the number stored
    // in units and written as "Dist".
    ScreenKeys::choose(0, 2);
    EXPECT_EQ(analyzer->units[UNIT_DISTANCE], 2);
    tap(KEY_5);
    ASSERT_EQ(top<Form>(), analyzer);
    EXPECT_EQ(shown(analyzer, 0), "Vario: Altitude  [ft.]");
    // The analyzer is still open here, so the unit has to be in the file as soon as the settings
    // page has closed.
    EXPECT_NE(harness.dataDir().read("Analyzer.jsn").find("\"Dist\":2"), std::string::npos);

    tap(KEY_4);
    auto* graph = dynamic_cast<FormDataGraph*>(top<Form>());
    ASSERT_NE(graph, nullptr);
    ASSERT_GT(graph->counts[0], 0);
    EXPECT_EQ(graph->points[0][0].time, 0u);
    // The first altitude is 10 m, which makes 32.808 ft. The tolerance absorbs float rounding but
    // would not hide a point left in metres.
    EXPECT_NEAR(graph->points[0][0].value, 10 * 3.2808f, 0.01f);
    tap(KEY_ESC);
    EXPECT_EQ(top<Form>(), analyzer);
}

// Fixes the file format byte for byte, then opens the screen again to show that the same values
// come back.
TEST_F(DataAnalyzerTest, SettingsFileBytesAndReadBack)
{
    FormDataAnalyzer* analyzer = openAnalyzer();
    harness.runOnFirmware([analyzer] {
        analyzer->logPath.assign("./Log/20240101/10-00-00.log");
        analyzer->units[UNIT_SPEED] = 1;
        analyzer->units[UNIT_FLOW] = 3;
        // Records 2 and 4 are filled and those around them stay empty. Empty records are not
        // written, so on reading the two close up to indices 0 and 1.
        ParamSensorModel& first = analyzer->records[2];
        first.modelName.assign("Glider");
        // An id with the top bit set shows the sign handling: it is written as the signed number
        // -2147483647 and has to be read back as 0x80000001.
        first.ids[0] = 0x80000001u;
        first.params[0] = 3;
        first.ids[2] = 0x20007u;
        first.params[2] = 1;
        analyzer->records[4].modelName.assign("Heli");
        analyzer->currentRecord = &analyzer->records[2];
        analyzer->modified = 1;
        EXPECT_EQ(analyzer->saveAnalyzer(), 0);
    });
    // Each Data entry is the model name followed by an id and a parameter for each of the three
    // series. The id 0x20007 appears as 131079, and a series without a choice as 0,0.
    EXPECT_EQ(harness.dataDir().read("Analyzer.jsn"),
              "{\"Path\":\"./Log/20240101/10-00-00.log\",\"Dist\":0,\"Speed\":1,\"Temp\":0,\"Press\":0,\"Vol\":0,"
              "\"Flow\":3,\"Data\":[[\"Glider\",-2147483647,3,0,0,131079,1],[\"Heli\",0,0,0,0,0,0]]}");
    // Without this, leaving the screen could write the file a second time, and the read back would
    // no longer test the bytes compared above.
    harness.runOnFirmware([analyzer] { analyzer->modified = 0; });
    tap(KEY_ESC);

    // The log has to exist before the screen opens again, because a path that cannot be opened is
    // cleared.
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    analyzer = openAnalyzer();
    EXPECT_EQ(analyzer->logPath, "./Log/20240101/10-00-00.log");
    EXPECT_EQ(analyzer->units[UNIT_SPEED], 1);
    EXPECT_EQ(analyzer->records[0].modelName, "Glider");
    EXPECT_EQ(analyzer->records[0].ids[0], 0x80000001u);
    EXPECT_EQ(analyzer->records[1].modelName, "Heli");
    EXPECT_EQ(shown(analyzer, 2), "Vario: Altitude  [m]");
}

// Each case is a whole settings file with the path and distance unit expected after reading. Units
// are limited to 0 to 4: 9 becomes 4, -3 becomes 0 and 3 stays. A path outside ./Log, one that
// climbs with "..", or the folder itself comes out empty.
TEST_F(DataAnalyzerTest, SettingsFileValuesAreCheckedWhenRead)
{
    struct Case
    {
        const char* file;
        const char* path;
        int distance;
    };
    const Case cases[] = {
        {"{\"Path\":\"/etc/passwd\",\"Dist\":9}", "", 4},
        {"{\"Path\":\"./Log/../Config.jsn\",\"Dist\":-3}", "", 0},
        {"{\"Path\":\"./Model/a.jsn\"}", "", 0},
        {"{\"Path\":\"./Log\"}", "", 0},
        {"{\"Path\":\"./Log/x/../../../a.log\"}", "", 0},
        {"{\"Path\":\"./Log/20240101/10-00-00.log\",\"Dist\":3}", "./Log/20240101/10-00-00.log", 3},
    };
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    for (const Case& c : cases) {
        harness.dataDir().write("Analyzer.jsn", c.file);
        FormDataAnalyzer* analyzer = openAnalyzer();
        EXPECT_EQ(std::string(analyzer->logPath.c_str()), c.path) << c.file;
        EXPECT_EQ(analyzer->units[UNIT_DISTANCE], c.distance) << c.file;
        // Clears the change mark that a rejected path may have left, so that leaving does not
        // write settings between the cases.
        harness.runOnFirmware([analyzer] { analyzer->modified = 0; });
        tap(KEY_ESC);
    }
}

// Opening a log marks a change, so leaving writes new settings over a file that could not be
// parsed. Its old bytes must then be found unchanged in Analyzer.jsn.bad.
TEST_F(DataAnalyzerTest, ACorruptSettingsFileIsKeptBeforeItIsReplaced)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    harness.dataDir().write("Analyzer.jsn", "{\"Path\": [broken");
    FormDataAnalyzer* analyzer = openAnalyzer();
    openPath(analyzer, "./Log/20240101/10-00-00.log");
    tap(KEY_ESC);
    EXPECT_EQ(harness.dataDir().read("Analyzer.jsn.bad"), "{\"Path\": [broken");
    EXPECT_EQ(harness.dataDir().read("Analyzer.jsn").find("{\"Path\":\"./Log/20240101/10-00-00.log\""), 0u);
}

TEST_F(DataAnalyzerTest, WithTheLockOnChangesHoldButAreNotWritten)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", varioLog("Glider"));
    config.lockCode = 11;
    FormDataAnalyzer* analyzer = openAnalyzer();
    openPath(analyzer, "./Log/20240101/10-00-00.log");
    choose(analyzer, 0, 1);
    // The choice reaches the record in memory although the lock is on; only writing the file is
    // held back, as the check after leaving shows.
    EXPECT_EQ(analyzer->records[0].params[0], 1);
    tap(KEY_ESC);
    EXPECT_FALSE(harness.dataDir().exists("Analyzer.jsn"));
}

} // namespace
