/*
 * Drives the file selection screen with key taps over real files and folders, checking what it
 * lists, where it goes and what it hands back. The fixture builds a small Img tree, and open()
 * puts the screen over the form already there, so two open forms mean the screen is up. One
 * String, target, carries the start path in and the current folder or chosen file out, which is
 * why the tests read it after a key. A screen has to be closed before open() is used again, since
 * with a third form open() returns null.
 */
#include "base/String.h"
#include "settings/Locale.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// KEY_UP moves the focus to the following row, so repeated taps walk down the list, not up.
constexpr uint32_t KEY_NEXT = KEY_UP;
const char* const cPICTURES = "jpg,jpeg,png";

class FileChooser : public DialogFixture
{
protected:
    // Under the picture filter only a.JPG and Sub/c.png should show; the other files are left out
    // for a wrong extension, no extension, a 15-character name and a leading dot. The upper-case
    // JPG has to match the lower-case filter.
    void SetUp() override
    {
        DialogFixture::SetUp();
        mkdir("Img", 0755);
        mkdir("Img/Sub", 0755);
        for (const char* name : {"Img/a.JPG", "Img/b.txt", "Img/noext", "Img/abcdefghijk.jpg", "Img/.hidden.jpg",
                                 "Img/Sub/c.png"})
            touch(name, 3000);
    }

    static void touch(const std::string& name, int bytes)
    {
        // Opening for output truncates, so an existing file ends with exactly this many bytes, and
        // 0 leaves an empty file.
        std::ofstream out(name, std::ios::binary);
        out << std::string(static_cast<size_t>(bytes), 'x');
    }
    FormSelectFile* open(const char* path, const char* ext = cPICTURES, bool browse = true, bool del = false,
                         bool hide = false, bool dates = false)
    {
        target.assign(path);
        // The form works on target through the pointer, so target is filled first and lives in the
        // fixture. The constructor takes browse last, while this helper takes it right after the
        // filter.
        harness.open(new FormSelectFile(&target, ext, del, hide, dates, browse));
        return formsOpen() == 2 ? static_cast<FormSelectFile*>(harness.manager()->getActiveForm()) : nullptr;
    }
    static std::vector<std::string> names(FormSelectFile* f)
    {
        std::vector<std::string> out;
        for (const FileEntry& e : f->entries)
            out.push_back(e.name);
        return out;
    }
    // Row 0 is the back row, so the entry under the focus is pageStart + row - 1: with pageStart
    // 20, row 1 is entry 20. A row past the end of the list reads as <next>.
    static std::string focusedName(FormSelectFile* f)
    {
        const int row = f->rootFrame->getFocusIndex();
        if (row <= 0)
            return "<back>";
        const int index = f->pageStart + row - 1;
        return index < static_cast<int>(f->entries.count()) ? f->entries[static_cast<unsigned>(index)].name : "<next>";
    }
    // Slot 1 holds the name and slot 2 the size or date. The casts are unchecked, so row and slot
    // have to point at a label inside a real row.
    static std::string cell(FormSelectFile* f, int row, int slot)
    {
        auto* r = static_cast<Row*>(f->rootFrame->getComponent(row));
        return static_cast<Label*>(r->getComponent(slot))->text.c_str();
    }
    // Stops after 30 taps, so a missing name fails the check instead of looping for ever. A failed
    // ASSERT returns only from this helper; the calling test goes on.
    void focusEntry(FormSelectFile* f, const char* name)
    {
        for (int i = 0; i < 30 && focusedName(f) != name; ++i)
            tap(KEY_NEXT);
        ASSERT_EQ(focusedName(f), name);
    }

    String target;
};

TEST_F(FileChooser, BrowsesUpToTheTopAndEscapesOut)
{
    FormSelectFile* f = open("./Img");
    ASSERT_NE(f, nullptr);
    // The special entries come first, then folders, then files.
    EXPECT_EQ(names(f), (std::vector<std::string>{"...", "..", "Sub", "a.JPG"}));
    EXPECT_STREQ(target.c_str(), "./Img");
    // Row 1 is the "..." entry; its first slot shows a text from the locale instead of the raw
    // name.
    EXPECT_EQ(cell(f, 1, 0), locale.get(16)->c_str());
    focusEntry(f, "..");
    tap(KEY_ENTER);
    EXPECT_STREQ(target.c_str(), ".");
    EXPECT_EQ(focusedName(f), "Img") << "the folder just left";
    EXPECT_EQ(names(f)[1], "..");
    // While browsing, ESC climbs one folder and closes the screen only at the top, where target is
    // empty. From ./Img that takes three presses: to ".", to the empty path, then out.
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_STREQ(target.c_str(), "");
    EXPECT_EQ(names(f)[1], "Img") << "no .. at the top";
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);
    EXPECT_STREQ(target.c_str(), "");
}

TEST_F(FileChooser, EntersAFolderAndChoosesAFileOrNone)
{
    FormSelectFile* f = open("./Img");
    focusEntry(f, "Sub");
    tap(KEY_ENTER);
    EXPECT_STREQ(target.c_str(), "./Img/Sub");
    focusEntry(f, "c.png");
    tap(KEY_5);
    EXPECT_EQ(result(), 1);
    EXPECT_STREQ(target.c_str(), "./Img/Sub/c.png");

    f = open("./Img/Sub/c.png");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(target.c_str(), "./Img/Sub") << "a file's path lists its folder";
    EXPECT_EQ(focusedName(f), "c.png");
    // Key 2 jumps to "...", which stands for no file: accepting it still gives result 1, but with
    // an empty target.
    tap(KEY_2);
    EXPECT_EQ(focusedName(f), "...");
    tap(KEY_5);
    EXPECT_EQ(result(), 1);
    EXPECT_STREQ(target.c_str(), "");

    f = open("./Img");
    // Key 1 cancels at once instead of climbing as ESC does, and leaves the folder in target.
    tap(KEY_1);
    EXPECT_EQ(result(), 0);
    EXPECT_STREQ(target.c_str(), "./Img");
}

TEST_F(FileChooser, PagesOfTwentyWithoutBrowsing)
{
    mkdir("Many", 0755);
    for (int i = 0; i < 45; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Many/f%02d.jsn", i);
        touch(name, 10);
    }
    touch("Many/other.txt", 10);
    FormSelectFile* f = open("./Many", "jsn", false);
    // 45 matching files plus "..." make 46; other.txt fails the filter. A full page has 22 rows:
    // back, 20 entries and next.
    ASSERT_EQ(f->entries.count(), 46u);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 22);
    EXPECT_FALSE(f->rootFrame->getComponent(0)->isVisible());
    EXPECT_EQ(cell(f, 20, 1), "f18.jsn");
    // The back row is hidden on the first page, so the focus starts on row 1 and 20 taps reach the
    // next row, 21. On the second page it starts on the visible back row, so the same way takes 21
    // taps.
    for (int i = 0; i < 20; ++i)
        tap(KEY_NEXT);
    tap(KEY_ENTER);
    EXPECT_EQ(f->pageStart, 20);
    EXPECT_EQ(cell(f, 1, 1), "f19.jsn");
    EXPECT_EQ(f->rootFrame->getFocusIndex(), 0);
    for (int i = 0; i < 21; ++i)
        tap(KEY_NEXT);
    tap(KEY_ENTER);
    EXPECT_EQ(f->pageStart, 40);
    EXPECT_EQ(f->rootFrame->getComponentsCount(), 8) << "entries 40-45, back and a hidden next row";
    EXPECT_FALSE(f->rootFrame->getComponent(7)->isVisible());
    EXPECT_EQ(cell(f, 6, 1), "f44.jsn");
    tap(KEY_ESC);
    EXPECT_EQ(result(), 0);
}

TEST_F(FileChooser, FilterSizesDatesAndHiddenExtensions)
{
    mkdir("Apps", 0755);
    touch("Apps/Pilot.lua", 2048);
    touch("Apps/Tool.LC2", 0);
    touch("Apps/readme.txt", 5);
    struct tm when = {};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 6 mean July 2021. timegm reads the
    // fields as UTC, and half past midnight lies close enough to the day's edge that a zone west
    // of UTC would show 30 June.
    when.tm_year = 121;
    when.tm_mon = 6;
    when.tm_mday = 1;
    when.tm_hour = 0;
    when.tm_min = 30;
    const struct utimbuf times = {timegm(&when), timegm(&when)};
    ASSERT_EQ(utime("Apps/Pilot.lua", &times), 0);

    FormSelectFile* f = open("./Apps", "lua,LC,lc2,thisIsAVeryLongExtensionList", false, false, true);
    // The overlong last extension still counts as a filter. Matching ignores case, so lc2 lets
    // Tool.LC2 through.
    EXPECT_EQ(f->filterCount, 4);
    EXPECT_EQ(names(f), (std::vector<std::string>{"...", "Pilot.lua", "Tool.LC2"}));
    EXPECT_EQ(cell(f, 2, 1), "Pilot");
    EXPECT_EQ(cell(f, 2, 2), "2.0KB");
    EXPECT_EQ(cell(f, 3, 2), "0.0KB");
    tap(KEY_ESC);

    f = open("./Apps", "lua", false, false, false, true);
    EXPECT_EQ(cell(f, 2, 1), "Pilot.lua");
    EXPECT_EQ(cell(f, 2, 2), "2021/07/01");
    tap(KEY_ESC);

    f = open("./Apps", nullptr, false);
    EXPECT_EQ(f->entries.count(), 4u) << "no filter lists every file";
    tap(KEY_ESC);
}

TEST_F(FileChooser, DeleteAfterTheQuestionKeepsTheFocusRow)
{
    for (const char* name : {"Img/d.jpg", "Img/e.jpg"})
        touch(name, 10);
    FormSelectFile* f = open("./Img", cPICTURES, true, true);
    focusEntry(f, "..");
    harness.step(5);
    EXPECT_EQ(f->buttons[3].type, BUTTON_ICON_ALT) << "no delete on a folder";
    focusEntry(f, "d.jpg");
    harness.step(5);
    EXPECT_EQ(f->buttons[3].type, BUTTON_ICON);
    // d.jpg is entry 4 and so on row 5. Once it is deleted, e.jpg moves up to entry 4 and the same
    // row; when e.jpg goes too, row 5 is gone and the focus falls back to a.JPG on row 4.
    const int row = f->rootFrame->getFocusIndex();
    tap(KEY_4);
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_1);
    EXPECT_EQ(access("Img/d.jpg", F_OK), 0) << "no keeps the file";
    tap(KEY_4);
    tap(KEY_5);
    EXPECT_NE(access("Img/d.jpg", F_OK), 0);
    EXPECT_EQ(f->rootFrame->getFocusIndex(), row);
    EXPECT_EQ(focusedName(f), "e.jpg");
    focusEntry(f, "e.jpg");
    tap(KEY_4);
    tap(KEY_5);
    EXPECT_EQ(focusedName(f), "a.JPG") << "the last row was deleted: the row before";
    EXPECT_EQ(formsOpen(), 2);
}

TEST_F(FileChooser, DeleteInAReadOnlyFolderReportsDeviceFailure)
{
    FormSelectFile* f = open("./Img", cPICTURES, true, true);
    focusEntry(f, "a.JPG");
    ASSERT_EQ(chmod("Img", 0555), 0);
    // Removing a file needs write permission on its folder, which root does not need. setfsuid
    // acts on the calling thread alone, so the switch has to run on the firmware thread, where the
    // delete happens.
    const bool root = geteuid() == 0;
    if (root)
        harness.runOnFirmware([] { setfsuid(65534); });
    tap(KEY_4);
    tap(KEY_5);
    if (root)
        harness.runOnFirmware([] { setfsuid(0); });
    // The mode and the user id are put back before the checks, so a failing check leaves neither
    // changed.
    chmod("Img", 0755);
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(315)->c_str());
    EXPECT_EQ(access("Img/a.JPG", F_OK), 0);
    EXPECT_EQ(focusedName(f), "a.JPG");
}

TEST_F(FileChooser, StaysInsideTheDataFolder)
{
    // Paths that lead out, name the top in a roundabout way or use a backslash all open at the
    // top, where target is empty and one ESC closes the screen.
    for (const char* path : {"../..", "/etc", "Img/../..", "./Img/..", "Img\\..", "./.", "/"}) {
        SCOPED_TRACE(path);
        FormSelectFile* f = open(path);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(target.c_str(), "");
        EXPECT_EQ(names(f)[1], "Img");
        tap(KEY_ESC);
    }
    ASSERT_EQ(symlink("/etc", "Img/outdir"), 0);
    ASSERT_EQ(symlink("/etc/hostname.jpg", "Img/outfile.jpg"), 0);
    ASSERT_EQ(symlink("/tmp", "outtop"), 0);
    ASSERT_EQ(symlink("missing.jpg", "Img/dangling.jpg"), 0);
    ASSERT_EQ(symlink("a.JPG", "Img/inside.jpg"), 0);
    ASSERT_EQ(symlink("Sub", "Img/SubLink"), 0);
    // The dangling link may come first or last: it hides nothing either way.
    FormSelectFile* f = open("./Img");
    // Links that leave the data folder or lead nowhere are not listed. Links that stay inside are,
    // and SubLink sorts among the folders because its target is one.
    EXPECT_EQ(names(f), (std::vector<std::string>{"...", "..", "Sub", "SubLink", "a.JPG", "inside.jpg"}));
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);

    // The start path falls back to the folder that holds the link: ./Img here, the top for outtop.
    // Hence three ESC presses here and one there.
    f = open("./Img/outdir");
    EXPECT_STREQ(target.c_str(), "./Img") << "a folder outside is not entered";
    tap(KEY_ESC);
    tap(KEY_ESC);
    tap(KEY_ESC);
    f = open("outtop");
    EXPECT_STREQ(target.c_str(), "");
    tap(KEY_ESC);

    // Deleting a link removes the link, never its target.
    f = open("./Img", cPICTURES, true, true);
    focusEntry(f, "inside.jpg");
    tap(KEY_4);
    tap(KEY_5);
    struct stat st;
    // lstat looks at the link itself, while access on a.JPG shows that the file it pointed to
    // survived.
    EXPECT_NE(lstat("Img/inside.jpg", &st), 0);
    EXPECT_EQ(access("Img/a.JPG", F_OK), 0);
}

} // namespace
