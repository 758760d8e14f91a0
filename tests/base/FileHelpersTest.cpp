/*
 * Runs the file functions on real files in a TempDataDir and pins their result codes, 0 being
 * success. Relative paths start at the working directory, which TempDataDir sets, until
 * useDataFolder opens a folder to take its place; tests that change either one put it back.
 * LogCapture gathers the debug log through a global pointer, because Qt's handler is a plain
 * function. Much of the rest holds the rules for links, FIFOs, oversized files and paths that
 * would leave the data folder.
 */
#include "base/FileHelpers.h"
#include "base/String.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

// Points into the living LogCapture and is null otherwise. There can be one at a time: a second
// would take the pointer over and clear it when it ends.
std::vector<std::string>* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (captured)
        captured->push_back(message.toStdString());
}

// Collects the debug log while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        // The list is in place before the handler is installed and let go after it is removed, so
        // no message in between is lost.
        captured = &lines;
        QLoggingCategory::setFilterRules("vela.files.debug=true");
        previous_ = qInstallMessageHandler(capture);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        captured = nullptr;
    }
    std::vector<std::string> lines;

private:
    QtMessageHandler previous_;
};

// lstat looks at the path itself, so a link to a folder is not a folder here.
bool isDir(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// With lstat a dangling link exists, where stat would report it missing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string text(const String& s)
{
    return s.c_str();
}

// Reads a file to its end with one Buffer128 kept across the calls, as it holds bytes read ahead
// of the line returned. lastResult gets the code that ended the loop and stays untouched if the
// file does not open. The limit of 1000 lines stops a reader that fails to report the end.
std::vector<std::string> bufferedLines(const char* path, int* lastResult)
{
    FILE* f = nullptr;
    std::vector<std::string> lines;
    if (openFileRead(path, &f) != 0)
        return lines;
    Buffer128 buffer = {};
    String line;
    int result;
    while ((result = readLineBuffered(&line, &f, &buffer, false)) == 0 && lines.size() < 1000)
        lines.push_back(text(line));
    *lastResult = result;
    closeFile(&f);
    return lines;
}

} // namespace

TEST(FileHelpers, NamesAndDates)
{
    EXPECT_STREQ(getExt("a.b.wav"), "wav");
    EXPECT_STREQ(getExt("readme"), "");
    // The last dot counts even when it belongs to a folder's name.
    EXPECT_STREQ(getExt("dir.v2/readme"), "v2/readme");
    // The ending must be .WAV in capitals, with its dot.
    EXPECT_TRUE(isSoundFile("X.WAV"));
    EXPECT_FALSE(isSoundFile("x.wav"));
    EXPECT_FALSE(isSoundFile("X.WAVE"));
    EXPECT_FALSE(isSoundFile("WAV"));

    // The year since 1980 starts at bit 9, the month at bit 5, and the day fills the low bits: 41
    // * 512 + 7 * 32 + 1 = 21217.
    EXPECT_EQ(createFATDate(2021, 7, 1), 21217);
    unsigned short year = 0;
    unsigned char month = 0;
    unsigned char day = 0;
    getDate(21217, &year, &month, &day);
    EXPECT_EQ(year, 2021);
    EXPECT_EQ(month, 7);
    EXPECT_EQ(day, 1);
    // 2107 is the last year that fits, 1980 + 127 in seven bits.
    getDate(createFATDate(2107, 12, 31), &year, &month, &day);
    EXPECT_EQ(year, 2107);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);

    char name[] = "Model1.jsn";
    EXPECT_EQ(struprt(name), name);
    EXPECT_STREQ(name, "MODEL1.JSN");

    // Both kinds of slash separate folders; a path without either becomes empty.
    String path("./Model/sub\\file.jsn");
    upperDir(path);
    EXPECT_EQ(text(path), "./Model/sub");
    upperDir(path);
    EXPECT_EQ(text(path), "./Model");
    String bare("file");
    upperDir(bare);
    EXPECT_EQ(text(bare), "");
}

TEST(FileHelpers, OpenWriteReadCloseAndLog)
{
    TempDataDir dir;
    LogCapture log;
    // Not null on purpose, so the null checked below must come from the failed open.
    FILE* f = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(openFileRead("./missing.bin", &f), 5);
    EXPECT_EQ(f, nullptr);

    ASSERT_EQ(openFileWrite("./data.bin", &f), 0);
    EXPECT_EQ(writeFile("0123456789", 10, &f), 0);
    EXPECT_EQ(closeFile(&f), 0);
    // closeFile does not clear the pointer, so it is of no use until another open sets it.
    EXPECT_NE(f, nullptr);

    ASSERT_EQ(openFileRead("./data.bin", &f), 0);
    EXPECT_EQ(fSize(&f), 10u);
    char buf[16] = {};
    int count = -1;
    EXPECT_EQ(readFile(buf, 4, &f, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(fTell(&f), 4u);
    // Asking for the size must not move the position, which is 4 before and after.
    EXPECT_EQ(fSize(&f), 10u);
    EXPECT_EQ(fTell(&f), 4u);
    EXPECT_FALSE(isEOF(&f));
    // Six bytes are left of the sixteen asked for. That is no error: count tells how many came,
    // and now the end is reported.
    EXPECT_EQ(readFile(buf, 16, &f, &count), 0);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_TRUE(isEOF(&f));
    // Seeking beyond the end of the 10-byte file is accepted.
    EXPECT_EQ(fSeek(100, &f), 0);
    EXPECT_EQ(fTell(&f), 100u);
    closeFile(&f);

    // The failed open at the start leaves no line in the log.
    const std::vector<std::string> expected = {"Opened file (write): ./data.bin", "File closed",
                                               "Opened file (read): ./data.bin", "File closed"};
    EXPECT_EQ(log.lines, expected);
}

TEST(FileHelpers, ShortWriteIsReported)
{
    TempDataDir dir;
    dir.write("ro.bin", "x");
    FILE* f = nullptr;
    ASSERT_EQ(openFileRead("ro.bin", &f), 0);
    // The file is open for reading, so not a byte can be written.
    EXPECT_EQ(writeFile("abc", 3, &f), 2);
    closeFile(&f);

    // On Linux each write to /dev/full fails for want of space; systems without it skip this part.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(openFileWrite("/dev/full", &f), 0);
        // One mebibyte is more than stdio buffers, so writeFile itself meets the failure.
        const std::string big(1 << 20, 'z');
        EXPECT_EQ(writeFile(big.data(), static_cast<int>(big.size()), &f), 2);
        closeFile(&f);
        // A small write only reaches the buffer; the failure shows when it is flushed.
        ASSERT_EQ(openFileWrite("/dev/full", &f), 0);
        EXPECT_EQ(writeFile("a", 1, &f), 0);
        EXPECT_EQ(closeFile(&f), 2);
    }
}

TEST(FileHelpers, FileMoveAndDelete)
{
    TempDataDir dir;
    dir.write("a.txt", "a");
    EXPECT_EQ(moveFile("a.txt", "b.txt"), 0);
    EXPECT_TRUE(dir.exists("b.txt"));
    EXPECT_EQ(moveFile("a.txt", "c.txt"), 2);
    EXPECT_EQ(unlinkFile("b.txt"), 0);
    EXPECT_EQ(unlinkFile("b.txt"), 2);
    dir.write("full/x", "x");
    // A folder with a file in it is refused and can be removed once the file is gone.
    EXPECT_EQ(unlinkEmptyDir("full"), 2);
    EXPECT_EQ(unlinkFile("full/x"), 0);
    EXPECT_EQ(unlinkEmptyDir("full"), 0);
}

TEST(FileHelpers, MoveFileNewNeverReplaces)
{
    TempDataDir dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    ASSERT_EQ(symlink("gone.txt", "link.txt"), 0);
    // A plain rename would silently replace the target. Here a taken name gives 5 and a missing
    // source 2, so a caller can tell them apart.
    EXPECT_EQ(moveFileNew("a.txt", "b.txt"), 5);
    EXPECT_EQ(moveFileNew("a.txt", "link.txt"), 5) << "a dangling link takes the name too";
    EXPECT_EQ(dir.read("a.txt"), "a");
    EXPECT_EQ(dir.read("b.txt"), "b");
    EXPECT_EQ(moveFileNew("a.txt", "c.txt"), 0);
    EXPECT_FALSE(dir.exists("a.txt"));
    EXPECT_EQ(dir.read("c.txt"), "a");
    EXPECT_EQ(moveFileNew("a.txt", "d.txt"), 2) << "nothing to move";
    EXPECT_EQ(moveFileNew(nullptr, "d.txt"), 2);
}

TEST(FileHelpers, ReadLineTrimsAndReportsTheEnd)
{
    TempDataDir dir;
    // A carriage return and a line feed each end a line, so the pair after abc yields an extra
    // empty line.
    dir.write("lines.txt", "  abc\t\r\n\v x y \f\nlast");
    FILE* f = nullptr;
    ASSERT_EQ(openFileRead("lines.txt", &f), 0);
    String line;
    // Starts as true, so the false after the first line must have been written by readLine.
    bool atEnd = true;
    EXPECT_EQ(readLine(&line, &f, &atEnd, true), 0);
    EXPECT_EQ(text(line), "abc");
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(readLine(&line, &f, &atEnd, true), 0);
    EXPECT_EQ(text(line), "");
    EXPECT_EQ(readLine(&line, &f, &atEnd, true), 0);
    EXPECT_EQ(text(line), "x y");
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(readLine(&line, &f, &atEnd, true), 0);
    EXPECT_EQ(text(line), "last");
    // The end is reported together with the last line, which still returns 0.
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(readLine(nullptr, &f, &atEnd, true), 1);
    EXPECT_EQ(readLine(&line, nullptr, &atEnd, true), 1);
    closeFile(&f);

    dir.write("long.txt", std::string(300, 'L') + "\nnext\n");
    ASSERT_EQ(openFileRead("long.txt", &f), 0);
    // Of 300 characters 254 are returned. The other 46 are skipped up to the line break, so the
    // next call starts with the next line.
    EXPECT_EQ(readLine(&line, &f, &atEnd, false), 0);
    EXPECT_EQ(text(line), std::string(254, 'L'));
    EXPECT_EQ(readLine(&line, &f, &atEnd, false), 0);
    EXPECT_EQ(text(line), "next");
    closeFile(&f);
}

TEST(FileHelpers, ReadLineBufferedReturnsEveryLineThenFive)
{
    TempDataDir dir;
    // 127 characters and the break fill 128 bytes exactly, so the following line begins in a new
    // chunk.
    const std::string chunk = std::string(127, 'c') + "\n";
    // An empty file has no lines, a lone break makes one empty line, and a last line without a
    // break still counts. The line of 120 characters and its break leave 7 bytes in the chunk, so
    // the next line must be pieced together from two. A line of 400 is cut to 254 and its rest
    // dropped.
    const struct
    {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"line1\nline22\nline33\n", {"line1", "line22", "line33"}},
        {"first\nsecond\nthird", {"first", "second", "third"}},
        {"", {}},
        {"\n", {""}},
        {"a\r\nb\n", {"a", "", "b"}},
        {chunk, {std::string(127, 'c')}},
        {chunk + chunk + "tail", {std::string(127, 'c'), std::string(127, 'c'), "tail"}},
        {std::string(120, 'x') + "\nspans the chunk edge\nend\n",
         {std::string(120, 'x'), "spans the chunk edge", "end"}},
        {std::string(400, 'y') + "\nz\n", {std::string(254, 'y'), "z"}},
    };
    for (const auto& c : cases) {
        dir.write("f.txt", c.content);
        int last = -1;
        EXPECT_EQ(bufferedLines("f.txt", &last), c.lines) << c.content.size();
        // 5 means the end was reached; -1 would mean the file did not open, 0 that the line limit
        // stopped the loop.
        EXPECT_EQ(last, 5);
    }
}

TEST(FileHelpers, ReadLineBufferedTrimsAndChecksArguments)
{
    TempDataDir dir;
    dir.write("t.txt", " \t key = 1 \t\n");
    FILE* f = nullptr;
    ASSERT_EQ(openFileRead("t.txt", &f), 0);
    Buffer128 buffer = {};
    String line;
    EXPECT_EQ(readLineBuffered(&line, &f, nullptr, true), 1);
    EXPECT_EQ(readLineBuffered(nullptr, &f, &buffer, true), 1);
    EXPECT_EQ(readLineBuffered(&line, &f, &buffer, true), 0);
    EXPECT_EQ(text(line), "key = 1");
    EXPECT_EQ(readLineBuffered(&line, &f, &buffer, true), 5);
    EXPECT_EQ(buffer.end, 1);

    // Starting afresh after a seek reads from the new place.
    ASSERT_EQ(fSeek(3, &f), 0);
    // The buffer still holds bytes and the end mark from before the seek, so it has to be cleared
    // along with it.
    buffer = Buffer128{};
    EXPECT_EQ(readLineBuffered(&line, &f, &buffer, false), 0);
    // Offset 3 is the k of key. Without trimming, the blank and tab at the end stay.
    EXPECT_EQ(text(line), "key = 1 \t");
    closeFile(&f);
}

TEST(FileHelpers, FolderListingAndFileInfo)
{
    TempDataDir dir;
    dir.write("list/one.txt", "12345");
    DIR* d = nullptr;
    ASSERT_EQ(openDir("list", &d), 0);
    std::set<std::string> names;
    FileFolder entry;
    int files = 0;
    while (readDir("list", &d, &entry) == 0) {
        names.insert(text(entry.name));
        if (entry.name == "one.txt") {
            ++files;
            EXPECT_FALSE(entry.isFolder());
            EXPECT_EQ(entry.size, 5u);
            // Taken in UTC like the listed date. The day may turn between writing the file and
            // this check, so a difference of 1 passes.
            const time_t now = time(nullptr);
            struct tm utc;
            gmtime_r(&now, &utc);
            const unsigned short today = createFATDate(static_cast<unsigned short>(utc.tm_year + 1900),
                                                       static_cast<unsigned char>(utc.tm_mon + 1),
                                                       static_cast<unsigned char>(utc.tm_mday));
            EXPECT_LE(today - entry.date, 1);
        } else {
            EXPECT_TRUE(entry.isFolder()) << text(entry.name);
        }
    }
    // The folder's own entries . and .. are listed too, and the loop above expects them to be
    // folders.
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "one.txt"}));
    EXPECT_EQ(files, 1);
    EXPECT_EQ(closeDir(&d), 0);
    EXPECT_EQ(d, nullptr);
    // The first close set the pointer to null, and closing null succeeds.
    EXPECT_EQ(closeDir(&d), 0);
    EXPECT_EQ(openDir("nowhere", &d), 5);

    // An empty path lists the data folder itself.
    ASSERT_EQ(openDir("", &d), 0);
    bool sawList = false;
    while (readDir("", &d, &entry) == 0)
        sawList = sawList || (entry.name == "list" && entry.isFolder());
    closeDir(&d);
    EXPECT_TRUE(sawList);

    FileFolder info;
    // The 77 shows that a failed fileInfo leaves the entry as it was.
    info.size = 77;
    EXPECT_FALSE(fileInfo("list/none", &info));
    EXPECT_EQ(info.size, 77u);
    EXPECT_TRUE(fileInfo("list/one.txt", &info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_TRUE(fileInfo("list", &info));
    EXPECT_TRUE(info.isFolder());
}

TEST(FileHelpers, CreateDirRecursiveMakesEveryFolder)
{
    TempDataDir dir;
    // With true the last part is a file name, and only the folders above it are made; with false
    // it becomes a folder as well.
    EXPECT_EQ(createDirRecursive("./Log/2021/07/file.log", true), 0);
    EXPECT_TRUE(isDir("Log/2021/07"));
    EXPECT_FALSE(exists("Log/2021/07/file.log"));
    EXPECT_EQ(createDirRecursive("./Log/2021/07/file.log", false), 0);
    EXPECT_TRUE(isDir("Log/2021/07/file.log"));
    EXPECT_EQ(createDirRecursive("Img/", false), 0);
    EXPECT_TRUE(isDir("Img"));
    EXPECT_EQ(createDirRecursive("./", false), 0);
    createDir("Img");
    EXPECT_TRUE(isDir("Img"));
}

TEST(FileHelpers, CreateDirRecursiveRefusesPathsThatLeaveTheDataFolder)
{
    TempDataDir dir;
    ASSERT_EQ(createDirRecursive("inside/deeper", false), 0);
    // One folder down, so that a path escaping through .. would land in the temporary folder,
    // where the checks below can find it.
    ASSERT_EQ(chdir("inside"), 0);
    const std::string escape = "escape" + std::to_string(getpid());
    // Refused are .. as a whole part of the path, behind either kind of slash, absolute paths,
    // even one into the temporary folder, and a name of 300 characters.
    const std::string refused[] = {
        "../" + escape,
        "./../" + escape,
        "a/../../" + escape + "/x",
        "..",
        dir.path() + "/" + escape,
        "/" + escape,
        "a\\..\\" + escape,
        std::string(300, 'n'),
    };
    for (const std::string& path : refused) {
        EXPECT_EQ(createDirRecursive(path.c_str(), false), 5) << path;
        EXPECT_EQ(createDirRecursive(path.c_str(), true), 5) << path;
    }
    EXPECT_FALSE(exists("../" + escape));
    EXPECT_FALSE(exists(dir.path() + "/" + escape));
    // Nothing is made before the whole path has been judged: a, the valid start of one refused
    // path, is not there either.
    EXPECT_FALSE(exists("a"));
    EXPECT_FALSE(exists("a\\..\\" + escape));
    EXPECT_EQ(createDirRecursive(nullptr, false), 5);
    // Two dots at the start of a longer name are no step upwards.
    EXPECT_EQ(createDirRecursive("..hidden/x", false), 0);
    EXPECT_TRUE(isDir("..hidden/x"));
    // Back to the folder that TempDataDir had set.
    ASSERT_EQ(chdir(".."), 0);
}

TEST(FileHelpers, UnlinkDirRemovesEverything)
{
    TempDataDir dir;
    dir.write("tree/a.txt", "a");
    dir.write("tree/b.txt", "b");
    dir.write("tree/sub/c.txt", "c");
    dir.write("tree/sub/deeper/d.txt", "d");
    EXPECT_EQ(unlinkDir("tree"), 0);
    EXPECT_FALSE(exists("tree"));
    EXPECT_EQ(unlinkDir("tree"), 5);
    // openDir takes an empty path for the data folder itself, so accepting it here would mean
    // deleting all of it.
    EXPECT_EQ(unlinkDir(""), 5);
    dir.write("plain.txt", "p");
    // A path that is no folder is refused and left in place.
    EXPECT_EQ(unlinkDir("plain.txt"), 5);
    EXPECT_TRUE(exists("plain.txt"));
}

TEST(FileHelpers, UnlinkDirRemovesLinksWithoutFollowingThem)
{
    TempDataDir dir;
    dir.write("outside/keep.txt", "keep");
    dir.write("tree/file.txt", "f");
    // A relative target is read from the link's own folder, so ../outside lies next to tree.
    ASSERT_EQ(symlink("../outside", "tree/dirlink"), 0);
    ASSERT_EQ(symlink("../outside/keep.txt", "tree/filelink"), 0);
    ASSERT_EQ(symlink("missing", "tree/dangling"), 0);
    EXPECT_EQ(unlinkDir("tree"), 0);
    EXPECT_FALSE(exists("tree"));
    EXPECT_EQ(dir.read("outside/keep.txt"), "keep");

    // The same rule for the path handed in: the link goes, the folder it names stays.
    ASSERT_EQ(symlink("outside", "toplink"), 0);
    EXPECT_EQ(unlinkDir("toplink"), 0);
    EXPECT_FALSE(exists("toplink"));
    EXPECT_EQ(dir.read("outside/keep.txt"), "keep");
}

TEST(FileHelpers, UnlinkDirFailsOnPathsLongerThanItsBuffer)
{
    TempDataDir dir;
    const std::string longName(100, 'n');
    // deep and two names of 100 make 4 + 1 + 100 + 1 + 100 = 206 characters at the inner folder.
    dir.write("deep/" + longName + "/" + longName + "/x.txt", "x");
    EXPECT_EQ(unlinkDir("deep"), 2);
    EXPECT_TRUE(exists("deep/" + longName));

    const std::string longTop = std::string(130, 't');
    // No such folder exists, which would give 5; the 2 shows that the length is refused first.
    EXPECT_EQ(unlinkDir(longTop.c_str()), 2);
}

TEST(FileHelpers, JoinPathKeepsNamesInsideTheirFolder)
{
    // A slash is added only where the folder lacks one, and an empty or null folder leaves the
    // name bare. A part that is .. is refused rather than worked out, so even a/.., which would
    // stay in the folder, fails.
    const struct
    {
        const char* folder;
        const char* name;
        int result;
        const char* joined;
    } cases[] = {
        {"./Model", "plane.jsn", 0, "./Model/plane.jsn"},
        {"./Log/", "2021/07/a.log", 0, "./Log/2021/07/a.log"},
        {"", "Config.jsn", 0, "Config.jsn"},
        {nullptr, "a", 0, "a"},
        {"./Img", "..logo.bin", 0, "./Img/..logo.bin"},
        {"./Model", "", 5, "unchanged"},
        {"./Model", nullptr, 5, "unchanged"},
        {"./Model", "/etc/passwd", 5, "unchanged"},
        {"./Model", "../Config.jsn", 5, "unchanged"},
        {"./Model", "a/../../b", 5, "unchanged"},
        {"./Model", "a/..", 5, "unchanged"},
        {"./Model", "..", 5, "unchanged"},
        {"./Model", "a\\b", 5, "unchanged"},
    };
    for (const auto& c : cases) {
        // The old text must survive a refusal.
        String out("unchanged");
        EXPECT_EQ(joinPath(c.folder, c.name, &out), c.result) << (c.name ? c.name : "(null)");
        EXPECT_EQ(text(out), c.joined);
    }
    String out;
    EXPECT_EQ(joinPath("./Model", std::string(260, 'x').c_str(), &out), 5);
    EXPECT_EQ(joinPath("./Model", "a", nullptr), 5);
    String fits;
    // 3 + 1 + 250 = 254 characters just fit; the name of 260 above comes to 268.
    EXPECT_EQ(joinPath("./M", std::string(250, 'x').c_str(), &fits), 0);
    EXPECT_EQ(fits.length(), 254);
}

// Relative paths are read from the working directory again when the test ends.
struct DataFolderReset
{
    // Done in a destructor because a failed ASSERT returns early, and the setting would reach into
    // later tests.
    ~DataFolderReset() { useDataFolder(nullptr); }
};

// The same rule with the data folder as the working directory and with it opened while the working
// directory is another folder, whose own "out" and "Logs" would give other answers.
TEST(FileHelpers, JoinPathResolvedFollowsOnlyLinksThatStayInside)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // Here out is a real folder and no link, so a lookup in the wrong place would accept it.
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath("out/deeper"));
    TempDataDir dir;
    dir.write("Logs/a.txt", "a");
    const std::string out = outside.path().toStdString();
    // out leads outside and in stays inside; dangling names something missing outside, which is
    // refused all the same when followed.
    ASSERT_EQ(symlink(out.c_str(), "out"), 0);
    ASSERT_EQ(symlink("Logs", "in"), 0);
    ASSERT_EQ(symlink((out + "/none").c_str(), "dangling"), 0);
    ASSERT_EQ(symlink("Logs/a.txt", "file"), 0);
    const struct
    {
        const char* name;
        // With false a link in last place is judged as the link itself, so out passes. The slash
        // in out/ makes it followed nevertheless.
        bool followLast;
        int result;
    } cases[] = {
        {"Logs/a.txt", true, 0},
        {"Logs/new.txt", true, 0},
        {"in/a.txt", true, 0},
        {"in", true, 0},
        {"file", true, 0},
        {"no/such/folder.txt", true, 0},
        {"out", true, 5},
        {"out/", false, 5},
        {"out/a.txt", true, 5},
        {"out/a.txt", false, 5},
        {"out/deeper/a.txt", true, 0}, // a missing folder: nothing can be reached there
        {"dangling", true, 5},
        {"dangling/a.txt", false, 5},
        {"out", false, 0}, // the link itself, not what it names
        {"dangling", false, 0},
        {"../x", false, 5},
    };
    // Declared after dir and so destroyed before it: the data folder is released before
    // TempDataDir ends.
    DataFolderReset reset;
    // The working directory has to come first, since the opened folder stays set for the rest of
    // the test.
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "opened" : "working directory");
        if (opened) {
            ASSERT_EQ(chdir(elsewhere.path().toLocal8Bit().constData()), 0);
            ASSERT_EQ(useDataFolder(dir.path().c_str()), 0);
        }
        for (const auto& c : cases) {
            String joined("unchanged");
            EXPECT_EQ(joinPathResolved(c.name, c.followLast, &joined), c.result) << c.name << " " << c.followLast;
            // The result is the name as given behind ./, with its links left in and not replaced
            // by their targets.
            EXPECT_EQ(text(joined), c.result == 0 ? std::string("./") + c.name : "unchanged") << c.name;
        }
    }
}

// With the data folder opened, reads, listings, file details and the folder checks take their
// relative paths from it, not from the working directory, and keep to it by its handle when it is
// renamed meanwhile.
TEST(FileHelpers, AnOpenedDataFolderIsReadWhateverTheWorkingDirectory)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const std::string other = elsewhere.path().toStdString();
    TempDataDir dir;
    dir.write("Help/page.htm", "inside");
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath("Help"));
    // The same relative path with another text, so a read from the working directory shows at
    // once.
    FILE* decoy = std::fopen((other + "/Help/page.htm").c_str(), "wb");
    ASSERT_NE(decoy, nullptr);
    std::fputs("the working directory's", decoy);
    std::fclose(decoy);
    const std::string data = dir.path();
    ASSERT_EQ(chdir(other.c_str()), 0);

    DataFolderReset reset;
    ASSERT_EQ(useDataFolder(data.c_str()), 0);
    // Called before the rename, after it and after the refused folders, to show that none of these
    // changes where reads go. An ASSERT inside leaves the lambda, not the test.
    auto readsTheDataFolder = [&] {
        std::string bytes;
        EXPECT_EQ(readWholeFile("Help/page.htm", &bytes), 0);
        EXPECT_EQ(bytes, "inside");
        FILE* file = nullptr;
        ASSERT_EQ(openFileRead("./Help/page.htm", &file), 0);
        char buffer[32] = {};
        int count = 0;
        EXPECT_EQ(readFile(buffer, sizeof buffer - 1, &file, &count), 0);
        EXPECT_STREQ(buffer, "inside");
        closeFile(&file);
        FileFolder info;
        EXPECT_TRUE(fileInfo("Help/page.htm", &info));
        EXPECT_EQ(info.size, 6u);
        DIR* d = nullptr;
        ASSERT_EQ(openDir("Help", &d), 0);
        std::set<std::string> names;
        while (readDirConfined("Help", &d, &info) != 5)
            names.insert(text(info.name));
        closeDir(&d);
        EXPECT_EQ(names, (std::set<std::string>{".", "..", "page.htm"}));
        EXPECT_TRUE(resolvesInsideDataFolder("Help/page.htm"));
        // An absolute path to the other folder's page counts as outside, although the relative one
        // is the same.
        EXPECT_FALSE(resolvesInsideDataFolder((other + "/Help/page.htm").c_str()));
        String joined;
        EXPECT_EQ(joinPathResolved("Help/page.htm", true, &joined), 0);
    };
    readsTheDataFolder();
    // The path given to useDataFolder no longer exists now, so a lookup by name would fail.
    ASSERT_EQ(std::rename(data.c_str(), (data + "-moved").c_str()), 0);
    readsTheDataFolder();
    ASSERT_EQ(std::rename((data + "-moved").c_str(), data.c_str()), 0);

    // A path that is no folder leaves the setting as it was.
    EXPECT_EQ(useDataFolder((data + "/Help/page.htm").c_str()), 5);
    EXPECT_EQ(useDataFolder((data + "/none").c_str()), 5);
    readsTheDataFolder();

    // Back to the working directory.
    useDataFolder(nullptr);
    std::string bytes;
    EXPECT_EQ(readWholeFile("Help/page.htm", &bytes), 0);
    EXPECT_EQ(bytes, "the working directory's");
    // Back into the data folder, where TempDataDir had put the test.
    ASSERT_EQ(chdir(data.c_str()), 0);
}

TEST(FileHelpers, TraceBufLogsSixteenBytesALine)
{
    LogCapture log;
    char bytes[18];
    // The values reach 255, so the later ones are negative where char is signed; they still have
    // to print as two digits.
    for (int i = 0; i < 18; ++i)
        bytes[i] = static_cast<char>(i * 15);
    TraceBuf10(bytes, 18);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].substr(0, 20), " 0x00 0x0F 0x1E 0x2D");
    // Sixteen bytes of five characters each, a blank before each one included.
    EXPECT_EQ(log.lines[0].size(), 80u);
    EXPECT_EQ(log.lines[1], " 0xF0 0xFF");
}

namespace {

// A sparse file of the given size: no disk space, any size.
void makeSparse(const std::string& path, off_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // ftruncate sets the length without writing, and the gap reads as zeros.
    ASSERT_EQ(ftruncate(fileno(f), size), 0);
    std::fclose(f);
}

} // namespace

TEST(FileHelpers, OnlyRegularFilesAreOpenedForReadingAndNothingBlocks)
{
    TempDataDir dir;
    dir.write("real.jsn", "{}");
    ASSERT_EQ(mkfifo("fifo.jsn", 0600), 0);
    // Links are judged by what they name: the one to a FIFO or device is refused, the one to a
    // regular file opens below.
    ASSERT_EQ(symlink("fifo.jsn", "to-fifo.jsn"), 0);
    ASSERT_EQ(symlink("real.jsn", "to-real.jsn"), 0);
    ASSERT_EQ(symlink("/dev/zero", "to-zero.jsn"), 0);
    ASSERT_EQ(mkdir("folder.jsn", 0700), 0);
    // Each refusal comes at once: a FIFO without a writer would block a plain open.
    for (const char* path : {"fifo.jsn", "to-fifo.jsn", "to-zero.jsn", "folder.jsn", "/dev/null"}) {
        FILE* f = reinterpret_cast<FILE*>(1);
        EXPECT_EQ(openFileRead(path, &f), 5) << path;
        EXPECT_EQ(f, nullptr) << path;
        EXPECT_EQ(openWholeFileRead(path, &f), 5) << path;
        // Old content must be gone after a refusal, or a caller could take it for the file's.
        std::string bytes = "old";
        EXPECT_EQ(readWholeFile(path, &bytes), 5) << path;
        EXPECT_EQ(bytes, "") << path;
    }
    FILE* f = nullptr;
    ASSERT_EQ(openFileRead("to-real.jsn", &f), 0);
    char buf[4] = {};
    int count = 0;
    EXPECT_EQ(readFile(buf, 4, &f, &count), 0);
    EXPECT_EQ(std::string(buf, count), "{}");
    closeFile(&f);
}

TEST(FileHelpers, WholeFilesOverTheLimitAreRefusedAndSizesDoNotWrap)
{
    TempDataDir dir;
    // The limit itself still passes. One byte more gives 4 and not 5, which sets too large apart
    // from cannot be opened.
    makeSparse("limit.jsn", cMAX_WHOLE_FILE_SIZE);
    makeSparse("over.jsn", cMAX_WHOLE_FILE_SIZE + 1);
    FILE* f = nullptr;
    ASSERT_EQ(openWholeFileRead("limit.jsn", &f), 0);
    EXPECT_EQ(fSize(&f), cMAX_WHOLE_FILE_SIZE);
    closeFile(&f);
    EXPECT_EQ(openWholeFileRead("over.jsn", &f), 4);
    EXPECT_EQ(f, nullptr);
    std::string bytes;
    EXPECT_EQ(readWholeFile("over.jsn", &bytes), 4);
    EXPECT_EQ(readWholeFile("limit.jsn", &bytes), 0);
    EXPECT_EQ(bytes.size(), cMAX_WHOLE_FILE_SIZE);
    // The limit belongs to whole-file reads; openFileRead takes the same file.
    ASSERT_EQ(openFileRead("over.jsn", &f), 0);
    closeFile(&f);

    makeSparse("huge.bin", (off_t(1) << 32) + 16);
    ASSERT_EQ(openFileRead("huge.bin", &f), 0);
    // Cut to 32 bits, 4 GiB and 16 bytes would look like 16, so fSize answers with its largest
    // value.
    EXPECT_EQ(fSize(&f), 0xFFFFFFFFu);
    closeFile(&f);
}

TEST(FileHelpers, OpenForWritingNeverFollowsALinkNorWaitsForAReader)
{
    TempDataDir dir;
    dir.write("outside.txt", "keep");
    ASSERT_EQ(symlink("outside.txt", "link.txt"), 0);
    ASSERT_EQ(symlink("missing.txt", "dangling.txt"), 0);
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    // A plain open for writing would empty the target of the first link, create that of the second
    // and wait at the FIFO for a reader.
    for (const char* path : {"link.txt", "dangling.txt", "fifo.txt"}) {
        FILE* f = reinterpret_cast<FILE*>(1);
        EXPECT_EQ(openFileWrite(path, &f), 5) << path;
        EXPECT_EQ(f, nullptr) << path;
    }
    EXPECT_EQ(dir.read("outside.txt"), "keep");
    EXPECT_FALSE(dir.exists("missing.txt"));
}

// Within a ReadOpened, the reads that take a path read the file opened before, from its start,
// however the name changed since; another path opens nothing; after it the name is opened again.
TEST(FileHelpers, AReadOpenedReadsTheOpenedFileAndNoOther)
{
    TempDataDir dir;
    dir.write("pic.png", "opened");
    dir.write("other.png", "other");
    const int fd = ::open("pic.png", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char skip[3];
    // Moves the descriptor three bytes on; the reads below must still return the file from its
    // first byte, twice in a row.
    ASSERT_EQ(::read(fd, skip, sizeof skip), 3);
    // Another file now has the name, while fd keeps the one opened before.
    ASSERT_EQ(::rename("other.png", "pic.png"), 0);
    {
        const ReadOpened reads("pic.png", fd);
        for (int i = 0; i < 2; ++i) {
            std::string bytes;
            EXPECT_EQ(readWholeFile("pic.png", &bytes), 0);
            EXPECT_EQ(bytes, "opened");
        }
        FILE* f = nullptr;
        ASSERT_EQ(openFileRead("pic.png", &f), 0);
        EXPECT_EQ(fSize(&f), 6u);
        closeFile(&f);
        // Even ./pic.png is refused: the path has to be written exactly as it was given to
        // ReadOpened.
        for (const char* other : {"./pic.png", "other.png", "real.png"}) {
            std::string bytes;
            EXPECT_EQ(readWholeFile(other, &bytes), 5) << other;
        }
    }
    std::string bytes;
    EXPECT_EQ(readWholeFile("pic.png", &bytes), 0);
    EXPECT_EQ(bytes, "other");
    ::close(fd);
}
