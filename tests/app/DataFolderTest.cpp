/*
 * Checks how the program's data folder is created, filled, renewed and cleaned at a start. Tests
 * arrange files with write() below a temporary directory, call DataFolder, chiefly prepare(), and
 * compare what read() finds with the files built into the Qt resources. Settings decide the path:
 * their version tells whether calibration and languages are set up again, while help pages are
 * looked after at a start either way. Later tests add links, pipes and forked processes that end
 * in the middle of a save. Process-wide hooks, such as the message handler and the sync call, are
 * put back right after the call under test.
 */
#include "app/DataFolder.h"
#include "app/HelpPageText.h"
#include "base/FileHelpers.h"
#include "base/FileDigest.h"
#include "base/SafeFile.h"
#include "base/SaveRecord.h"
#include "settings/BadFileCopy.h"
#include "tests/support/TempDataDir.h"
#include "ui/Form.h"
#include "viewers/TxHelp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray builtIn(const QString& name)
{
    QFile file(":/Resources/" + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A data folder below a temporary working directory; the old working directory returns after.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before any test code, since builtIn() and many tests open ":/" paths themselves.
        DataFolder::initBuiltInFiles();
        folder = QString::fromStdString(temp.path()) + "/VELA-Atelon/Emulator";
    }

    QString file(const QString& relative) const { return QDir(folder).filePath(relative); }
    // A missing file and an empty one both read as empty bytes. Where the difference matters, a
    // test also asks QFileInfo whether the file exists.
    QByteArray read(const QString& relative) const
    {
        QFile f(file(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Makes the parent folders first, so a test can start from nothing. An existing link is
    // followed, so the bytes land in its target. The file is closed on return, so the code under
    // test sees all of it. A failed assertion here ends only this helper; the test goes on.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(file(relative)).absolutePath());
        QFile f(file(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Must stay above base: members are initialised in the order of declaration, and base takes
    // its value from temp.
    TempDataDir temp;
    QString base = QString::fromStdString(temp.path());
    // Not constant on purpose: file(), read() and write() look it up at each call, so a test can
    // move them all to another folder by assigning it.
    QString folder;
};

TEST_F(DataFolderTest, PathIsUnderTheUserConfigurationDirectory)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", base.toLocal8Bit());
    EXPECT_EQ(DataFolder::path(), base + "/VELA-Atelon/Emulator");
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(DataFolderTest, FreshFolderIsCreatedFilledAndEntered)
{
    ASSERT_TRUE(DataFolder::needsSetUp(folder));
    ASSERT_TRUE(DataFolder::prepare(folder));

    // The working directory is reported with links resolved, so the expected path must be
    // canonical as well; a temporary directory reached through a link would differ otherwise.
    EXPECT_EQ(QDir::currentPath(), QFileInfo(folder).canonicalFilePath());
    for (const char* sub : {"Model", "Log", "Img", "Lang", "Apps"})
        EXPECT_TRUE(QFileInfo(file(sub)).isDir()) << sub;
    EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));
    EXPECT_EQ(read("Config.jsn"), builtIn("Config.jsn"));
    for (const char* code : DataFolder::cLANGUAGE_CODES) {
        const QString lang = QString("Lang/") + code + "/lang.jsn";
        EXPECT_EQ(read(lang), builtIn(QString(code) + ".jsn")) << code;
        // Files in Qt resources are read-only, and a plain QFile::copy() hands that on to the
        // copy. The owner must be able to change the copies, so set-up has to give the write
        // permission itself.
        EXPECT_TRUE(QFileInfo(file(lang)).permissions() & QFile::WriteOwner) << code;
    }
    EXPECT_TRUE(QFileInfo(file("Calib.jsn")).permissions() & QFile::WriteOwner);
}

TEST_F(DataFolderTest, SetUpAddsMissingDeviceDescriptionsAndKeepsTheUsers)
{
    write("Devices/Devices.jsn", "[{\"mine\": 1}]");
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_EQ(read("Devices/Devices.jsn"), QByteArray("[{\"mine\": 1}]")) << "a user's file is kept";
    for (const char* name : {"K4 QV.jsn", "TORN QV.jsn", "LUN3.jsn"}) {
        QFile builtInFile(QString(":/Devices/") + name);
        ASSERT_TRUE(builtInFile.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(read(QString("Devices/") + name), builtInFile.readAll()) << name;
        EXPECT_TRUE(QFileInfo(file(QString("Devices/") + name)).permissions() & QFile::WriteOwner) << name;
    }
    QFile database(":/Devices/Devices.jsn");
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    // Takes the user's file away, then calls the copy step alone: the same call that keeps an
    // existing file must fill the gap it leaves.
    QFile::remove(file("Devices/Devices.jsn"));
    DataFolder::copyDeviceFiles(folder);
    EXPECT_EQ(read("Devices/Devices.jsn"), database.readAll()) << "a missing file comes back";
}

TEST_F(DataFolderTest, FreshFolderGetsAHelpPageForEveryHelpNumber)
{
    ASSERT_TRUE(DataFolder::prepare(folder));
    // Entries 0 and 39 are not checked; each other entry has to name a file that exists below
    // Help/en.
    for (int index = 1; index < TxHelp::HTML_FILES_COUNT; ++index) {
        if (index != 39) {
            EXPECT_TRUE(QFileInfo(file(QString("Help/en/") + TxHelp::HTML_FILES[index])).isFile()) << index;
        }
    }
    EXPECT_TRUE(QFileInfo(file("Help/en/help.css")).isFile());
    QDirIterator it(":/Help", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        QFile source(from);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // Swaps the resource prefix for the folder's own: ":/Help/en/index.htm" loses its first
        // seven characters and becomes "Help/en/index.htm".
        const QString to = "Help/" + from.mid(QString(":/Help/").size());
        // Pages get the names of the language file in place of their "{{n}}".
        if (to.endsWith(".htm")) {
            EXPECT_FALSE(read(to).contains("{{")) << to.toStdString();
        } else {
            EXPECT_EQ(read(to), source.readAll()) << to.toStdString();
        }
        // This also notices a page that was not written: a missing file has no permissions,
        // whereas its empty bytes would pass the check for "{{".
        EXPECT_TRUE(QFileInfo(file(to)).permissions() & QFile::WriteOwner) << to.toStdString();
    }
}

// Pages the user edited or removed: edited ones stay, missing ones come back, also when the
// folder is already at the current version and nothing else is set up.
TEST_F(DataFolderTest, MissingHelpPagesAreAddedAndEditedOnesKept)
{
    for (const char* version : {"5.06", "4.24"}) {
        SCOPED_TRACE(version);
        write("Config.jsn", QByteArray("{\"version\": \"") + version + "\"}");
        write("Help/en/index.htm", "<p>mine</p>");
        // In the first round there is nothing to remove, so the result is not checked. In the
        // second round this deletes the page that the first round's prepare() added, because both
        // rounds share one folder.
        QFile::remove(file("Help/en/mainmenu/finetun/vtailmix.htm"));
        write("Help/de/index.htm", "<p>meine</p>");

        ASSERT_TRUE(DataFolder::prepare(folder));
        EXPECT_EQ(read("Help/en/index.htm"), QByteArray("<p>mine</p>"));
        EXPECT_EQ(read("Help/de/index.htm"), QByteArray("<p>meine</p>"));
        // The expected page is worked out after prepare() and from the same folder, so it uses
        // whatever language texts are there. In the 5.06 round no set-up runs, so none has been
        // copied in.
        QFile page(":/Help/en/mainmenu/finetun/vtailmix.htm");
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_EQ(read("Help/en/mainmenu/finetun/vtailmix.htm"),
                  HelpPageText::resolve(page.readAll(), HelpPageText::messageTexts(folder, "en")));
    }
}

// The pages are made durable all at once: a card that fails that sync gets no page and no
// temporary, and the next start adds them all.
TEST_F(DataFolderTest, HelpPagesOfAFailedSyncComeAtTheNextStart)
{
    // setUp() instead of prepare(), which would already add the pages while the sync still works;
    // the Help folder could then not be found without files below.
    ASSERT_TRUE(DataFolder::setUp(folder));
    SafeFileBatch::setSyncAllCall([](int) {
        errno = EIO;
        return -1;
    });
    DataFolder::copyHelpPages(folder);
    // The real call has to be back before prepare(), or the second attempt would fail like the
    // first.
    SafeFileBatch::setSyncAllCall(nullptr);
    // Temporaries begin with a dot, so without QDir::Hidden a forgotten one would go unnoticed.
    QDirIterator left(file("Help"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();

    ASSERT_TRUE(DataFolder::prepare(folder));
    QDirIterator it(":/Help", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString to = "Help/" + it.next().mid(QString(":/Help/").size());
        EXPECT_TRUE(QFileInfo(file(to)).isFile()) << to.toStdString();
    }
}

// A page an earlier build gave, still byte for byte as given, is renewed at the next start; the
// same page edited, at another page's name or behind a link is the pilot's and is kept.
TEST_F(DataFolderTest, EarlierBuiltInHelpPagesAreRenewedAndEditedOnesKept)
{
    QFile fixture(VELA_SOURCE_DIR "/tests/app/data/earlier-dualexpo.htm");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray earlier = fixture.readAll();
    // Works on a copy because replace() changes the array in place. The edit is a single space
    // before each "</p>"; the assertion after it makes sure the fixture has such a tag, as
    // otherwise the edited page would equal the earlier one.
    const QByteArray edited = QByteArray(earlier).replace("</p>", " </p>");
    ASSERT_NE(edited, earlier);
    // The current version means no set-up, so a renewal can come only from the step that looks
    // after the help pages.
    write("Config.jsn", "{\"version\": \"5.06\"}");
    write("Help/en/mainmenu/finetun/dualexpo.htm", earlier);
    write("Help/en/mainmenu/finetun/deltamix.htm", earlier);
    // Right page name and right bytes, but in another language's folder: the place of a page
    // counts as much as its content, so this one stays.
    write("Help/de/mainmenu/finetun/dualexpo.htm", earlier);
    write("Help/en/index.htm", edited);

    ASSERT_TRUE(DataFolder::prepare(folder));
    // Hides the helper function builtIn() for the rest of this test.
    QFile builtIn(":/Help/en/mainmenu/finetun/dualexpo.htm");
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    const QByteArray current = HelpPageText::resolve(builtIn.readAll(), HelpPageText::messageTexts(folder, "en"));
    // If the built-in page still equalled the fixture, a page left alone could not be told from a
    // renewed one.
    ASSERT_NE(current, earlier);
    EXPECT_EQ(read("Help/en/mainmenu/finetun/dualexpo.htm"), current);
    EXPECT_EQ(read("Help/en/mainmenu/finetun/deltamix.htm"), earlier);
    EXPECT_EQ(read("Help/de/mainmenu/finetun/dualexpo.htm"), earlier);
    EXPECT_EQ(read("Help/en/index.htm"), edited);

    const QString page = file("Help/en/mainmenu/finetun/dualexpo.htm");
    write("earlier.htm", earlier);
    ASSERT_TRUE(QFile::remove(page));
    // The link is resolved from the folder it lies in: four steps up from Help/en/mainmenu/finetun
    // is the data folder, so it leads to earlier.htm there. Read through the link, the bytes match
    // an earlier page exactly; only the link itself tells that it must not be renewed.
    ASSERT_EQ(symlink("../../../../earlier.htm", QFile::encodeName(page).constData()), 0) << std::strerror(errno);
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_TRUE(QFileInfo(page).isSymLink());
    EXPECT_EQ(read("earlier.htm"), earlier);
    QDirIterator left(file("Help"), {".*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext());
}

TEST_F(DataFolderTest, HelpPagesAreNotWrittenThroughALinkedHelpFolder)
{
    // Besides choosing the current version, this creates the data folder, which must exist before
    // the link can be made in it.
    write("Config.jsn", "{\"version\": \"5.06\"}");
    const QString outside = base + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(file("Help")).constData()), 0);

    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DataFolderTest, OtherVersionsReplaceCalibrationAndLanguagesButKeepSettings)
{
    // One version far from 5.06 and one just below it: a difference of any size brings the set-up.
    // Config.jsn is kept byte for byte, so it still names the old version afterwards.
    for (const char* version : {"4.24", "5.05"}) {
        SCOPED_TRACE(version);
        const QByteArray settings = QByteArray("{\"version\": \"") + version + "\", \"language\": \"de\"}";
        write("Config.jsn", settings);
        write("Calib.jsn", "[]");
        write("Lang/de/lang.jsn", "[]");
        write("Model/0001Mine.jsn", "{\"mine\": 1}");

        ASSERT_TRUE(DataFolder::needsSetUp(folder));
        ASSERT_TRUE(DataFolder::prepare(folder));
        EXPECT_EQ(read("Config.jsn"), settings);
        EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));
        EXPECT_EQ(read("Lang/de/lang.jsn"), builtIn("de.jsn"));
        EXPECT_EQ(read("Model/0001Mine.jsn"), QByteArray("{\"mine\": 1}"));
    }
}

// The built-in Config.jsn, copied at the first start, itself asks for set-up. Until the settings
// name the current version, each start therefore replaces Calib.jsn again, including changes made
// in between, as the "[]" here shows.
TEST_F(DataFolderTest, SecondStartWithTheBuiltInSettingsSetsUpAgain)
{
    ASSERT_TRUE(DataFolder::prepare(folder));
    write("Calib.jsn", "[]");
    EXPECT_TRUE(DataFolder::needsSetUp(folder));
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));
    EXPECT_EQ(read("Config.jsn"), builtIn("Config.jsn"));
}

// At namespace scope because qInstallMessageHandler() takes a plain function pointer, which cannot
// carry a captured list.
QStringList debugLines;

void collectDebugLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        debugLines << text;
}

TEST_F(DataFolderTest, VersionCheckWritesItsDebugLines)
{
    struct Case {
        const char* settings;
        QStringList lines;
    };
    // A matching version gives one line, another version gives two, the second naming the version
    // wanted. The whole list is compared, so an additional debug line fails the test too.
    const Case cases[] = {
        {"{\"version\": \"4.24\"}",
         {"Version detected: 4.24", "Version does not match. Setting default language for version 5.06"}},
        {"{\"version\": \"5.06\"}", {"Version detected: 5.06"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        write("Config.jsn", c.settings);
        debugLines.clear();
        QLoggingCategory::setFilterRules("vela.host.debug=true");
        // Installed only around the one call, so messages of write() or of the test framework do
        // not get into the list.
        const QtMessageHandler previous = qInstallMessageHandler(collectDebugLine);
        DataFolder::needsSetUp(folder);
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        EXPECT_EQ(debugLines, c.lines);
    }
}

TEST_F(DataFolderTest, CurrentVersionAndNonObjectSettingsLeaveTheFolderAlone)
{
    // Only the first case names the current version. The others are not a JSON object for a strict
    // parser: an array, a text with a comment, a cut-off object and an empty file. The third names
    // 4.24, which would bring a set-up if it could be parsed; since it cannot, the user's files
    // are left alone.
    const QByteArray cases[] = {
        "{\"version\": \"5.06\"}",
        "[1, 2, 3]",
        "// the firmware's own reader allows comments\n{\"version\": \"4.24\"}",
        "{\"version\": ",
        "",
    };
    for (const QByteArray& settings : cases) {
        SCOPED_TRACE(settings.constData());
        write("Config.jsn", settings);
        write("Calib.jsn", "[]");
        EXPECT_FALSE(DataFolder::needsSetUp(folder));
        ASSERT_TRUE(DataFolder::prepare(folder));
        EXPECT_EQ(read("Config.jsn"), settings);
        EXPECT_EQ(read("Calib.jsn"), QByteArray("[]"));
        // Set-up would have made Lang, so its absence shows that none ran, even though prepare()
        // succeeded and entered the folder.
        EXPECT_FALSE(QFileInfo::exists(file("Lang")));
        EXPECT_EQ(QDir::currentPath(), QFileInfo(folder).canonicalFilePath());
    }
}

TEST_F(DataFolderTest, SettingsThatCannotBeOpenedOrLackAVersionAreSetUp)
{
    QDir().mkpath(folder);
    EXPECT_TRUE(DataFolder::needsSetUp(folder));
    // The version has to be a string. A number counts as no version, and unlike a file that does
    // not parse, a readable object without a version is set up.
    write("Config.jsn", "{\"version\": 506}");
    EXPECT_TRUE(DataFolder::needsSetUp(folder));
    write("Config.jsn", "{\"language\": \"en\"}");
    EXPECT_TRUE(DataFolder::needsSetUp(folder));
}

TEST_F(DataFolderTest, ReadOnlyCalibrationIsReplaced)
{
    ASSERT_TRUE(DataFolder::prepare(folder));
    write("Calib.jsn", "[]");
    // Comes after write(), which needs to open the file for writing. The replacement must not
    // depend on the old file being writable.
    QFile::setPermissions(file("Calib.jsn"), QFile::ReadOwner);
    write("Config.jsn", "{\"version\": \"4.24\"}");

    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));
    EXPECT_TRUE(QFileInfo(file("Calib.jsn")).permissions() & QFile::WriteOwner);
}

TEST_F(DataFolderTest, FailedCopiesAreNotFatalAndKeepTheOldFile)
{
    // A folder where a language file should go cannot be replaced by a file.
    QDir().mkpath(file("Lang/fr/lang.jsn"));
    // There is no Config.jsn, so set-up runs. The language that cannot be written must neither
    // make prepare() fail nor keep another language or the calibration from being copied.
    write("Calib.jsn", "[]");
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_TRUE(QFileInfo(file("Lang/fr/lang.jsn")).isDir());
    EXPECT_EQ(read("Lang/zh/lang.jsn"), builtIn("zh.jsn"));
    EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));

    // Even with overwriting allowed, a source that cannot be opened must leave the target whole,
    // so the target may not be emptied or removed before the source has been read.
    EXPECT_FALSE(DataFolder::copyFile(":/Resources/missing.jsn", file("Calib.jsn"), true));
    EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));
}

TEST_F(DataFolderTest, CopyWithoutOverwriteKeepsAnExistingFile)
{
    QDir().mkpath(folder);
    write("Config.jsn", "mine");
    QFile::setPermissions(file("Config.jsn"), QFile::ReadOwner);
    // Keeping an existing file counts as success. The call still has an effect: the owner's write
    // permission, taken away just above, comes back while the content stays.
    EXPECT_TRUE(DataFolder::copyFile(":/Resources/Config.jsn", file("Config.jsn"), false));
    EXPECT_EQ(read("Config.jsn"), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo(file("Config.jsn")).permissions() & QFile::WriteOwner);
}

TEST_F(DataFolderTest, FolderThatCannotBeCreatedFailsAndStaysOutside)
{
    // A regular file in the middle of a path makes creating folders below it fail whatever rights
    // the user has, which a folder without write permission would not do for root.
    write("blocker", "a file where a folder should be");
    const QString blocked = file("blocker") + "/VELA-Atelon/Emulator";
    const QString before = QDir::currentPath();
    EXPECT_FALSE(DataFolder::prepare(blocked));
    EXPECT_EQ(QDir::currentPath(), before);
}

} // namespace

namespace {

// Uses lstat(), which looks at the link itself, so a link to a regular file gives false, as does a
// missing path. QFileInfo::isFile() would follow the link and could not show that it was replaced.
bool isRegular(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QStringList warningLines;

void collectWarningLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warningLines << text;
}

// A built-in file left out says why: its folder could not be made (a file stands where the folder
// should be), or its folder is a link out of the data folder.
TEST_F(DataFolderTest, AFileLeftOutSaysWhetherItsFolderIsMissingOrLeadsOut)
{
    const QString outside = base + "/outside";
    QDir().mkpath(outside + "/cz");
    const QString missing = "Not written, its folder is missing: ";
    const QString out = "Not written, its folder leads out of the data folder: ";
    // The "%1" in said stands for the case's folder, filled in when comparing. notSaid is the
    // start of the other reason, so each case also proves that the two are not mixed up.
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> arrange;
        QString said;
        QString notSaid;
    };
    const Case cases[] = {
        {"a file at the folder's name",
         [](const QString& f) {
             QDir().mkpath(f);
             QFile lang(f + "/Lang");
             // Opening for writing creates an empty file named Lang, so the folder Lang/en cannot
             // be made.
             lang.open(QIODevice::WriteOnly);
         },
         missing + "%1/Lang/en/lang.jsn", out},
        {"a link out",
         [&](const QString& f) {
             QDir().mkpath(f + "/Lang");
             QFile::link(outside + "/cz", f + "/Lang/cz");
         },
         out + "%1/Lang/cz/lang.jsn", missing},
    };
    const QString root = folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so the file named Lang of the first is not in the way
        // of the second. The reference points into the array, so the subtraction gives the index:
        // "Emulator-0", then "Emulator-1".
        folder = root + "-" + QString::number(&c - cases);
        c.arrange(folder);
        warningLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarningLine);
        DataFolder::prepare(folder);
        qInstallMessageHandler(previous);
        const std::string said = warningLines.join('\n').toStdString();
        EXPECT_TRUE(warningLines.contains(c.said.arg(folder))) << said;
        EXPECT_TRUE(warningLines.filter(c.notSaid).isEmpty()) << said;
    }
    EXPECT_TRUE(QDir(outside + "/cz").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A link in the place of a file is replaced by a regular file, and its target stays as it was, or
// stays missing if it did not exist. A link in the place of a folder is kept, and the files that
// belong below it are left out, as with Lang/cz. The rest of the set-up goes on.
TEST_F(DataFolderTest, SetUpNeverWritesThroughALinkNorOutOfTheFolder)
{
    const QString outside = base + "/outside";
    QDir().mkpath(outside + "/cz");
    QDir().mkpath(folder + "/Lang");
    QFile keep(outside + "/calib.jsn");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("theirs");
    keep.close();
    // Opening this link for writing would create the missing file outside, and opening it for
    // reading fails, which is what makes the start run a set-up here.
    ASSERT_TRUE(QFile::link(outside + "/config.jsn", file("Config.jsn")));  // dangling
    ASSERT_TRUE(QFile::link(outside + "/calib.jsn", file("Calib.jsn")));
    ASSERT_TRUE(QFile::link(outside + "/cz", file("Lang/cz")));
    QDir().mkpath(file("Lang/de"));
    ASSERT_TRUE(QFile::link(outside + "/de.jsn", file("Lang/de/lang.jsn")));  // dangling

    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_FALSE(QFile::exists(outside + "/config.jsn"));
    EXPECT_TRUE(isRegular(file("Config.jsn")));
    EXPECT_EQ(read("Config.jsn"), builtIn("Config.jsn"));
    QFile theirs(outside + "/calib.jsn");
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("theirs"));
    EXPECT_TRUE(isRegular(file("Calib.jsn")));
    EXPECT_EQ(read("Calib.jsn"), builtIn("Calib.jsn"));
    EXPECT_FALSE(QFile::exists(outside + "/cz/lang.jsn"));
    EXPECT_FALSE(QFile::exists(outside + "/de.jsn"));
    EXPECT_TRUE(isRegular(file("Lang/de/lang.jsn")));
    EXPECT_EQ(read("Lang/en/lang.jsn"), builtIn("en.jsn"));
}

TEST_F(DataFolderTest, SettingsThatAreNoFileAreNotReadAndLeaveNoLeftovers)
{
    QDir().mkpath(folder);
    // Neither blocks nor reads without end.
    ASSERT_EQ(mkfifo(QFile::encodeName(file("pipe")).constData(), 0600), 0);
    // Opening a pipe for reading waits until someone writes to it, so a check that just opened the
    // settings would hang. Here the pipe counts as settings that cannot be opened, hence set-up.
    ASSERT_TRUE(QFile::link(file("pipe"), file("Config.jsn")));
    EXPECT_TRUE(DataFolder::needsSetUp(folder));
    QFile::remove(file("Config.jsn"));
    ASSERT_TRUE(QFile::link("/dev/urandom", file("Config.jsn")));
    EXPECT_TRUE(DataFolder::needsSetUp(folder));
    // Removes the link, not the device. It has to be gone before fopen(), which would otherwise
    // follow it.
    QFile::remove(file("Config.jsn"));
    FILE* big = std::fopen(QFile::encodeName(file("Config.jsn")).constData(), "wb");
    ASSERT_NE(big, nullptr);
    // Makes the file one byte longer than the limit without writing its content. A regular file
    // that is too large is treated like one that does not parse: no set-up, so it is not replaced.
    ASSERT_EQ(ftruncate(fileno(big), cMAX_WHOLE_FILE_SIZE + 1), 0);
    std::fclose(big);
    EXPECT_FALSE(DataFolder::needsSetUp(folder));
}

TEST_F(DataFolderTest, StartRemovesWhatKilledSavesLeftAndKeepsALinkedModelFolder)
{
    const QString synced = base + "/synced";
    QDir().mkpath(synced);
    ASSERT_TRUE(DataFolder::prepare(folder));
    // The link needs the name Model, which prepare() has just given to a real folder.
    QDir(folder + "/Model").removeRecursively();
    ASSERT_TRUE(QFile::link(synced, file("Model")));
    // A writer of this program that has ended: the record of its saves names it.
    const pid_t child = fork();
    // _exit() skips the destructors and exit handlers the child got from the test process, so the
    // child cannot clear away the temporary directory. The exit status reports whether the writer
    // was recorded.
    if (child == 0)
        _exit(SaveRecord::noteWriter() ? 0 : 1);
    ASSERT_GT(child, 0);
    int status = 1;
    // Waiting also releases the process number. A child that has ended but was not waited for
    // would still appear to exist, and its files would not be those of a dead writer.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString dead = QString::number(child);
    // A temporary is named after its target, the writer's process and a counter: for process 4711
    // this is ".Config.jsn.4711-0.tmp".
    write(".Config.jsn." + dead + "-0.tmp", "partial");
    write("Model/.0001Test.jsn." + dead + "-3.tmp", "partial");
    write("Lang/en/.lang.jsn." + dead + "-1.tmp", "partial");
    write("tmp", "a model");
    write("Model/0001Test.jsn", "{}");
    // Any folder may be written: set-up, downloads, exports and applications.
    const QStringList elsewhere = {"Help/en/sound/.syssnd.htm." + dead + "-68.tmp", "Devices/.dev.jsn." + dead + "-2.tmp",
                                   "Log/.export.jsn." + dead + "-1.tmp", "Apps/a/b/c/.data.txt." + dead + "-9.tmp"};
    for (const QString& name : elsewhere)
        write(name, "partial");
    // The parent of the test process is still running, so a temporary with its number may belong
    // to a save in progress and must survive.
    const QString running = "Img/.Screen001.png." + QString::number(getppid()) + "-1.tmp";
    write(running, "still being written");
    // A folder linked out of the data folder is not entered.
    QDir().mkpath(base + "/outside");
    ASSERT_TRUE(QFile::link(base + "/outside", file("Apps/outside")));
    QFile outsideFile(base + "/outside/.x." + dead + "-1.tmp");
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();

    ASSERT_TRUE(DataFolder::prepare(folder));
    for (const QString& name : elsewhere)
        EXPECT_FALSE(QFile::exists(file(name))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(file(running)));
    EXPECT_TRUE(QFile::exists(outsideFile.fileName()));
    EXPECT_FALSE(QFile::exists(file(".Config.jsn." + dead + "-0.tmp")));
    // Model is the exception to links out of the folder: it is followed, and the leftover in its
    // target is removed, while the model saved there and the link itself stay. The link below Apps
    // is not followed, so the leftover behind it remains.
    EXPECT_FALSE(QFile::exists(synced + "/.0001Test.jsn." + dead + "-3.tmp"));
    EXPECT_FALSE(QFile::exists(file("Lang/en/.lang.jsn." + dead + "-1.tmp")));
    EXPECT_FALSE(QFile::exists(file("tmp")));
    EXPECT_TRUE(QFile::exists(synced + "/0001Test.jsn"));
    EXPECT_TRUE(QFileInfo(file("Model")).isSymLink());
}

namespace {

const char* const cPILOT_EDIT = "{\"Global\": \"the pilot's edit\"}";

// Ended right after the exchange of names, with the pilot's editor having saved the file just
// before it (when editFirst).
bool editBeforeTheExchange = true;

// Takes the place of the call that swaps the names of the new file and the target. After the swap
// the target holds the new bytes, and the temporary holds what the target had a moment before: the
// pilot's edit, or the old content when no edit was asked for.
int exchangeAndDie(const char* temp, const char* target)
{
    if (editBeforeTheExchange) {
        FILE* file = std::fopen(target, "wb");
        if (!file || std::fputs(cPILOT_EDIT, file) < 0 || std::fclose(file) != 0)
            _exit(2);
    }
    ::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE);
    // Ends the process at once, so nothing after the exchange can compare, put back or clean up.
    // Status 0 means this point was reached, 2 that a preparation failed, and 3, in the caller,
    // that commit() returned.
    _exit(0);
}

// Saves "ours" over path, which holds "judged", in a process ended inside the exchange of names.
void saveKilledInTheExchange(const QString& path, bool edit)
{
    // Set before fork(), so the child gets the value with its copy of the memory. The exchange
    // call is changed in the child only, which leaves later saves of the test process as they are.
    editBeforeTheExchange = edit;
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = fork();
    if (child == 0) {
        SafeFile::setExchangeCall(exchangeAndDie);
        FileDigester judged;
        judged.add("judged", 6);
        SafeFile file;
        if (file.open(name.constData()) != 0 || file.write("ours", 4) != 0)
            _exit(2);
        // Tells the save which content it replaces. With an edit the target no longer has this
        // digest at the exchange; without one it still has.
        file.expect(judged.result());
        file.commit();
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

// A save ended between the exchange of names and the put-back, while the pilot's editor saved the
// same file: the next start puts the pilot's edit back in place and says so; a temporary with the
// program's own bytes is removed as before.
TEST_F(DataFolderTest, StartPutsBackAnEditThatAKilledSaveHeldAndSaysSo)
{
    ASSERT_TRUE(DataFolder::prepare(folder));
    write("Model/0001Test.jsn", "judged");
    write("Log/a.jsn", "judged");
    saveKilledInTheExchange(file("Model/0001Test.jsn"), true);
    saveKilledInTheExchange(file("Log/a.jsn"), false);
    QDirIterator before(folder, {".*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int left = 0;
    while (before.hasNext()) {
        const QString path = before.next();
        ++left;
        if (path.contains("0001Test")) {
            EXPECT_EQ(QFile(path).size(), static_cast<qint64>(std::strlen(cPILOT_EDIT))) << "the edit went aside";
        }
    }
    // One temporary for each killed save. Without this check, the later search for leftovers could
    // pass because there had been none.
    ASSERT_EQ(left, 2);

    SafeFile::takeKeptLeftovers();
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_EQ(read("Model/0001Test.jsn"), QByteArray(cPILOT_EDIT));
    // The temporary of this save held "judged", the very content the save meant to replace, so the
    // new bytes stay and the temporary goes.
    EXPECT_EQ(read("Log/a.jsn"), QByteArray("ours"));
    QDirIterator after(folder, {".*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(after.hasNext()) << after.next().toStdString();

    testing::internal::CaptureStderr();
    reportKeptEdits();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(Form::getStatusMessage(), "Another program's edit kept\nModel/0001Test.jsn");
    EXPECT_NE(said.find("Another program saved Model/0001Test.jsn while this program was saving it"),
              std::string::npos) << said;
    EXPECT_NE(said.find("it is back in place now"), std::string::npos) << said;
    // The status message outlives the test, so it is cleared for the next one. The cast tells the
    // compiler which type the null pointer has.
    Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
}

// A file someone made under the name of a marked temporary of the model's save, with a mark that
// names the model's own digest as the bytes the save wrote (an application's io.open makes it empty):
// the start leaves the model as it was, keeps that file in sight, and says so in words that are
// true of it.
TEST_F(DataFolderTest, StartLeavesThePilotsFileWhenALeftoverOnlyLooksLikeOne)
{
    ASSERT_TRUE(DataFolder::prepare(folder));
    const QByteArray model = "{\"Global\":{\"Name\":\"Test\"}}";
    write("Model/0001Test.jsn", model);
    FileDigester digester;
    digester.add(model.constData(), model.size());
    // The first 8 bytes of the digest give 16 hexadecimal characters, and the name below carries
    // them twice, so the mark has 32. The file itself is empty and does not have the digest its
    // name claims.
    const QByteArray mark = QByteArray(reinterpret_cast<const char*>(digester.result().bytes), 8).toHex();
    write("Model/.0001Test.jsn.999999-1." + mark + mark + ".tmp", "");

    SafeFile::takeKeptLeftovers();
    ASSERT_TRUE(DataFolder::prepare(folder));
    EXPECT_EQ(read("Model/0001Test.jsn"), model);
    // Needed beside the next check, because read() gives empty bytes for a missing file as well.
    EXPECT_TRUE(QFileInfo::exists(file("Model/0001Test.jsn.edit")));
    EXPECT_EQ(read("Model/0001Test.jsn.edit"), QByteArray());

    testing::internal::CaptureStderr();
    reportKeptEdits();
    const std::string said = testing::internal::GetCapturedStderr();
    // Both phrases belong to a real edit that was put back. Here nothing was moved into place, so
    // neither may appear.
    EXPECT_EQ(said.find("back in place"), std::string::npos) << said;
    EXPECT_EQ(said.find("Another program saved"), std::string::npos) << said;
    EXPECT_NE(said.find("which no save of this program left: Model/0001Test.jsn is left as it was, and that file is "
                        "kept as Model/0001Test.jsn.edit"),
              std::string::npos)
        << said;
    Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
}
