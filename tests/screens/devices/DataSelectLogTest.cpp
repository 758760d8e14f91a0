/*
 * Drives the screen that picks a log: first a list of day folders, then the logs of one day, ten
 * entries to a page. The tests build a Log folder, walk through it with keys and compare the rows,
 * the focus and the files left on disk. Row 0 leads back and the last row leads on, so entries are
 * counted from row 1. A log that is picked is delivered through the string chosen and the result
 * 1, while leaving gives 0.
 */
#include "screens/devices/FormDataSelectLog.h"
#include "tests/screens/devices/DataAnalyzerFixture.h"
#include "model/Timer.h"
#include "ui/dialogs/FormYesNo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <string>
#include <vector>

namespace {

class DataSelectLogTest : public DataAnalyzerFixture
{
protected:
    FormDataSelectLog* openChooser()
    {
        // The chooser writes the path of the picked log into chosen, which belongs to the fixture
        // and so can still be read after the screen has closed.
        return openScreen<FormDataSelectLog>([this] { return new FormDataSelectLog(&chosen); });
    }
    // The texts of the entry rows, and whether the back and next rows show.
    std::vector<std::string> entries(FormDataSelectLog* chooser, bool* back = nullptr, bool* next = nullptr)
    {
        std::vector<std::string> out;
        // Rows 1 to last - 1 are the entries. The back and next rows exist even when hidden, so
        // their visibility has to be asked for separately.
        const int last = chooser->rootFrame->getComponentsCount() - 1;
        for (int row = 1; row < last; ++row)
            out.push_back(rowText(chooser, row));
        if (back)
            *back = chooser->rootFrame->getComponent(0)->isVisible();
        if (next)
            *next = chooser->rootFrame->getComponent(last)->isVisible();
        return out;
    }
    void dayFolders(int count)
    {
        for (int d = 1; d <= count; ++d) {
            char name[24];
            // Two digits for the day make the order of the names the order of the dates: 20240109
            // comes before 20240110.
            std::snprintf(name, sizeof name, "202401%02d", d);
            QDir(QString::fromStdString(harness.dataDir().path())).mkpath(QString("Log/") + name);
        }
    }
    // Deletes the focused entry, answering the question with yes.
    void deleteFocused()
    {
        tap(KEY_3);
        // A failed assertion here leaves only this helper; the test that called it continues.
        ASSERT_NE(dynamic_cast<FormYesNo*>(top<Form>()), nullptr);
        tap(KEY_5);
    }

    String chosen;
};

// Eleven folders leave one entry for the second page. Turning the page either way should put the
// focus on the row that leads back again.
TEST_F(DataSelectLogTest, ElevenDayFoldersMakeTwoPages)
{
    dayFolders(11);
    FormDataSelectLog* chooser = openChooser();
    // Both flags start with the opposite of the expected value, so a flag that was never set would
    // fail the checks.
    bool back = true, next = false;
    std::vector<std::string> first = entries(chooser, &back, &next);
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first.front(), "2024/01/11");
    EXPECT_EQ(first.back(), "2024/01/02");
    EXPECT_FALSE(back);
    EXPECT_TRUE(next);
    EXPECT_EQ(chooser->buttons[2].type, BUTTON_ICON);

    focusRow(chooser->rootFrame, 11);
    tap(KEY_ENTER);
    EXPECT_EQ(entries(chooser, &back, &next), (std::vector<std::string>{"2024/01/01"}));
    EXPECT_TRUE(back);
    EXPECT_FALSE(next);
    // The focus lands on the back row, which is not an entry, so there is nothing to delete. Going
    // back later restores the focus to the next row, 11.
    EXPECT_EQ(chooser->rootFrame->getFocusIndex(), 0);
    EXPECT_EQ(chooser->buttons[2].type, BUTTON_ICON_ALT) << "delete is greyed on the back row";

    tap(KEY_ENTER);
    EXPECT_EQ(entries(chooser, &back, &next), first);
    EXPECT_FALSE(back);
    EXPECT_EQ(chooser->rootFrame->getFocusIndex(), 11);
}

// The edge of paging: exactly ten entries fill a page without leading to an empty second one.
TEST_F(DataSelectLogTest, TenEntriesHaveNoNextRow)
{
    dayFolders(10);
    bool next = true;
    EXPECT_EQ(entries(openChooser(), nullptr, &next).size(), 10u);
    EXPECT_FALSE(next);
}

TEST_F(DataSelectLogTest, LogsOfADayNewestFirstWithTheirModelNames)
{
    harness.dataDir().write("Log/20240101/12-30-05.log", "# My Glider\n");
    harness.dataDir().write("Log/20240101/12-30-05_01.log", "no comment\n");
    // An extension in capitals counts as a log too. The content is one long line without a newline
    // or the "# " that starts a model name.
    harness.dataDir().write("Log/20240101/09-00-00.LOG", std::string(1500, 'x'));
    harness.dataDir().write("Log/20240101/notes.txt", "x");
    harness.dataDir().write("Log/20240101/.hidden.log", "x");
    harness.dataDir().write("Log/loose.log", "x");
    harness.dataDir().write("Log/2021-07-01/x.log", "x");
    // Reading a FIFO without a writer would block, so looking for the model name must not open it
    // that way.
    ASSERT_EQ(mkfifo((harness.dataDir().path() + "/Log/20240101/13-00-00.log").c_str(), 0600), 0);

    FormDataSelectLog* chooser = openChooser();
    // The file directly in Log is not a day. A folder whose name is not eight digits is shown with
    // its name unchanged.
    EXPECT_EQ(entries(chooser), (std::vector<std::string>{"2024/01/01", "2021-07-01"}));
    focusRow(chooser->rootFrame, 1);
    tap(KEY_ENTER);
    const std::vector<std::string> logs = entries(chooser);
    // The text file and the hidden log are left out. Of two logs with the same time, the one with
    // the suffix _01 counts as newer and comes first.
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0].substr(0, 9), "13:00:00|") << "a FIFO is listed but not read";
    EXPECT_EQ(logs[1].substr(0, 12), "12:30:05_01|");
    EXPECT_EQ(logs[2].substr(0, 20), "12:30:05  My Glider|");
    EXPECT_EQ(logs[3].substr(0, 9), "09:00:00|");

    // Row 3 is logs[2], because row 0 is the back row. The result is the path of the file and not
    // the text shown.
    focusRow(chooser->rootFrame, 3);
    tap(KEY_ENTER);
    EXPECT_EQ(result(), 1);
    EXPECT_EQ(chosen, "./Log/20240101/12-30-05.log");
}

TEST_F(DataSelectLogTest, EscapeLeavesTheDayFolderAtItsRow)
{
    dayFolders(3);
    FormDataSelectLog* chooser = openChooser();
    focusRow(chooser->rootFrame, 2);
    // KEY_5 opens the folder in the same way as KEY_ENTER. The folder is empty, so there are no
    // entries, yet the chooser remains open.
    tap(KEY_5);
    EXPECT_TRUE(entries(chooser).empty());
    // Inside a folder escape goes up one level and returns to the row it was opened from. On the
    // list of days, KEY_1 below closes the chooser with result 0.
    tap(KEY_ESC);
    EXPECT_EQ(entries(chooser).size(), 3u);
    EXPECT_EQ(chooser->rootFrame->getFocusIndex(), 2);
    tap(KEY_1);
    EXPECT_NE(top<Form>(), chooser);
    EXPECT_EQ(result(), 0);
}

TEST_F(DataSelectLogTest, DeletingTheOnlyEntryOfTheSecondPageGoesBack)
{
    dayFolders(11);
    // The oldest day is alone on the second page. The log in it shows that a folder is deleted
    // together with its contents.
    harness.dataDir().write("Log/20240101/10-00-00.log", "x");
    FormDataSelectLog* chooser = openChooser();
    focusRow(chooser->rootFrame, 11);
    tap(KEY_ENTER);
    focusRow(chooser->rootFrame, 1);
    deleteFocused();
    EXPECT_FALSE(harness.dataDir().exists("Log/20240101"));
    bool back = true;
    // The second page would now be empty, so the first is shown, with its ten entries and no back
    // row.
    EXPECT_EQ(entries(chooser, &back).size(), 10u);
    EXPECT_FALSE(back);
}

TEST_F(DataSelectLogTest, DeletionStaysInsideTheDataFolder)
{
    QTemporaryDir outside;
    const std::string away = outside.path().toStdString();
    ASSERT_TRUE(QDir(outside.path()).mkpath("day"));
    FILE* f = std::fopen((away + "/day/10-00-00.log").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    QDir(QString::fromStdString(harness.dataDir().path())).mkpath("Log");
    // The day folder in Log is a link to a folder outside the data folder, so its log can be
    // listed but lies elsewhere.
    ASSERT_EQ(symlink((away + "/day").c_str(), (harness.dataDir().path() + "/Log/20240102").c_str()), 0);

    FormDataSelectLog* chooser = openChooser();
    focusRow(chooser->rootFrame, 1);
    tap(KEY_ENTER);
    ASSERT_EQ(entries(chooser).size(), 1u) << "listing through a link stays";
    focusRow(chooser->rootFrame, 1);
    deleteFocused();
    // Deleting a file reached through the link has to fail, leaving both the file and its row.
    EXPECT_EQ(status(), "Device failure");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(away + "/day/10-00-00.log")));
    EXPECT_EQ(entries(chooser).size(), 1u);

    tap(KEY_ESC);
    focusRow(chooser->rootFrame, 1);
    // Deleting the link from the list of days is allowed, as the link itself is inside the data
    // folder. isSymLink() asks about the link and not about its target.
    deleteFocused();
    EXPECT_FALSE(QFileInfo(QString::fromStdString(harness.dataDir().path() + "/Log/20240102")).isSymLink());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(away + "/day/10-00-00.log"))) << "the link went, not its target";
}

TEST_F(DataSelectLogTest, DeletingAsksForTheLockFirst)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", "x");
    config.setLocked(57, true);
    FormDataSelectLog* chooser = openChooser();
    focusRow(chooser->rootFrame, 1);
    // KEY_3 opens the lock screen instead of the yes/no question. Leaving it without unlocking
    // returns to the chooser with the log still there.
    tap(KEY_3);
    ASSERT_NE(top<Form>(), chooser) << "the lock screen opens";
    tap(KEY_ESC);
    EXPECT_EQ(top<Form>(), chooser);
    EXPECT_TRUE(harness.dataDir().exists("Log/20240101/10-00-00.log"));
}

TEST_F(DataSelectLogTest, DeletingStopsLoggingFirst)
{
    harness.dataDir().write("Log/20240101/10-00-00.log", "x");
    // Remembered and put back at the end, so that the changed setting does not reach later tests.
    const uint32_t status = config.logStatus;
    config.logStatus = LOGGING_OFF;
    // Starts from 1, so the 0 expected after the deletion can only come from the deletion having
    // stopped logging.
    timerButtonState = 1;
    FormDataSelectLog* chooser = openChooser();
    focusRow(chooser->rootFrame, 1);
    tap(KEY_ENTER);
    focusRow(chooser->rootFrame, 1);
    deleteFocused();
    EXPECT_EQ(timerButtonState, 0);
    EXPECT_FALSE(harness.dataDir().exists("Log/20240101/10-00-00.log"));
    EXPECT_TRUE(entries(chooser).empty());
    config.logStatus = status;
}

} // namespace
