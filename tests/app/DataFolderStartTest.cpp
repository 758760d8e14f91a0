/*
 * Tests how the data folder is found and set up at start, and what is said when that fails. The
 * first tests call DataFolder directly with prepared environments, blocked paths and paths at the
 * length limit. The later ones go through MainWindow and the emulator program itself, with a
 * configuration folder that is a file or a share that holds its answers. Environment variables and
 * standard error belong to the whole process, so helpers swap them around the code under test.
 */
#include "app/DataFolder.h"
#include "app/MainWindow.h"
#include "tests/support/HoldingShare.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace {

// What the call writes to standard error.
std::string stderrOf(const std::function<void()>& call)
{
    std::fflush(stderr);
    char name[] = "/tmp/vela-stderr-XXXXXX";
    const int capture = ::mkstemp(name);
    // Redirecting descriptor 2 itself also catches text that is written past the C stream, and the
    // duplicate keeps the real standard error to go back to.
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    call();
    // Flushed while descriptor 2 still leads to the capture file, or buffered text would come out
    // on the real standard error.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buffer[4096];
    ::lseek(capture, 0, SEEK_SET);
    // The writes left the shared file offset at the end, hence the rewind before this loop. It
    // stops at 0, the end of the file, or at -1, an error.
    for (ssize_t n; (n = ::read(capture, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(capture);
    ::unlink(name);
    return text;
}

// Sets or removes the two variables the configuration directory comes from; they come back after.
class ConfigEnvironment
{
public:
    ConfigEnvironment() : xdg_(qgetenv("XDG_CONFIG_HOME")), home_(qgetenv("HOME")) {}
    ~ConfigEnvironment()
    {
        qputenv("XDG_CONFIG_HOME", xdg_);
        qputenv("HOME", home_);
    }
    static void set(const char* name, const char* value)
    {
        // Null removes the variable while "" sets it to empty; the cases below use both, as the
        // two states are different inputs.
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

private:
    QByteArray xdg_;
    QByteArray home_;
};

QString accountHome()
{
    // Asks the account database and not HOME, which gives the cases an expected value that does
    // not depend on the variables they change.
    const passwd* account = getpwuid(getuid());
    return account ? QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir)) : QString();
}

TEST(DataFolderStart, ConfigurationDirectoryFollowsTheXdgRules)
{
    struct Case
    {
        const char* name;
        const char* xdg;
        const char* home;
        QString expected;
    } cases[] = {
        {"an absolute XDG_CONFIG_HOME", "/srv/conf/", "/home/pilot", "/srv/conf"},
        {"a relative XDG_CONFIG_HOME is ignored", "conf", "/home/pilot", "/home/pilot/.config"},
        {"an empty XDG_CONFIG_HOME is ignored", "", "/home/pilot", "/home/pilot/.config"},
        {"neither set: the account's home, not the root folder", nullptr, nullptr, accountHome() + "/.config"},
        {"a relative HOME: the account's home", nullptr, "pilot", accountHome() + "/.config"},
    };
    // Without an account home the expected paths would shrink to "/.config", below the root
    // folder, and the last two cases would prove nothing.
    ASSERT_FALSE(accountHome().isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the two calls below, because it remembers the values it finds when it is
        // constructed.
        ConfigEnvironment restore;
        ConfigEnvironment::set("XDG_CONFIG_HOME", c.xdg);
        ConfigEnvironment::set("HOME", c.home);
        QString problem;
        EXPECT_EQ(DataFolder::configHome(&problem), QDir::cleanPath(c.expected));
        EXPECT_EQ(DataFolder::path(), QDir::cleanPath(c.expected) + "/VELA-Atelon/Emulator");
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
}

// Each start-up failure names the path that failed and the system's reason; the working
// directory stays where it was.
TEST(DataFolderStart, FailuresSayWhatAndWhere)
{
    TempDataDir temp;
    const QString base = QString::fromStdString(temp.path());
    temp.write("file", "a file where a folder should be");
    temp.write("conf/VELA-Atelon/Emulator", "a file where the data folder should be");
    ScratchMount readOnly(64);
    const QString mounted = QString::fromStdString(readOnly.path());
    if (readOnly.mounted()) {
        ASSERT_TRUE(readOnly.setReadOnly(true)) << readOnly.reason();
    }
    struct Case
    {
        const char* name;
        QString folder;
        QString problem;
    } cases[] = {
        {"configuration directory is a file", base + "/file/VELA-Atelon/Emulator", base + "/file: Not a directory"},
        {"data folder is a file", base + "/conf/VELA-Atelon/Emulator",
         base + "/conf/VELA-Atelon/Emulator: Not a directory"},
        {"read-only parent", mounted + "/VELA-Atelon/Emulator", mounted + "/VELA-Atelon: Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The read-only case needs a file system of its own. Where none could be mounted, the
        // reason is printed and the case passed over instead of failing.
        if (c.folder.startsWith(mounted) && !readOnly.mounted()) {
            std::printf("skipped, no tmpfs of its own: %s\n", readOnly.reason().c_str());
            continue;
        }
        const QString before = QDir::currentPath();
        QString problem;
        EXPECT_FALSE(DataFolder::prepare(c.folder, &problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(QDir::currentPath(), before);
    }
    if (readOnly.mounted())
        readOnly.setReadOnly(false);
}

// A folder of `length` bytes below `base`, made of 200-byte names.
QString folderOfLength(const QString& base, int length)
{
    QString path = base;
    // Each round adds a slash and up to 200 letters, which stays below the usual limit of 255
    // bytes for one name. From 50 bytes to 300: left is 249, so 200 are added and the path has
    // 251; then left is 48, which makes 300.
    while (path.size() < length) {
        const int left = length - path.size() - 1;
        path += '/' + QString(std::min(left, 200), QChar('d'));
    }
    return path;
}

int filesBelow(const QString& folder)
{
    int count = 0;
    // Hidden files are asked for explicitly, since the iterator would leave them out of the count
    // otherwise.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

TEST(DataFolderStart, PathTooLongForItsFilesIsRefusedAndTheLongestAllowedIsSetUpWhole)
{
    TempDataDir temp;
    const QString base = QString::fromStdString(temp.path());
    const int limit = DataFolder::maxPathLength();
    // With Linux's PATH_MAX of 4096 the two checks allow a limit from 3697 to 4035: low enough to
    // leave room for file names, high enough not to refuse usable folders.
    EXPECT_LT(limit, PATH_MAX - 60) << "room for the set-up files and their temporaries";
    EXPECT_GT(limit, PATH_MAX - 400);

    QString problem;
    const QString tooLong = folderOfLength(base, limit + 1);
    EXPECT_FALSE(DataFolder::prepare(tooLong, &problem));
    EXPECT_EQ(problem, QString("The folder's path is too long: %1 bytes, at most %2.").arg(limit + 1).arg(limit));
    // One byte over the limit is still below PATH_MAX, so the system could find this folder if it
    // had been made, and its absence means something.
    EXPECT_FALSE(QDir(tooLong).exists()) << "nothing is half made";

    const QString normal = base + "/normal";
    const QString longest = folderOfLength(base + "/long", limit);
    // folderOfLength counts characters while the limit counts bytes. The two agree as long as the
    // temporary path is plain ASCII, which this makes sure of.
    ASSERT_EQ(QFile::encodeName(longest).size(), limit);
    ASSERT_TRUE(DataFolder::prepare(normal, &problem)) << problem.toStdString();
    ASSERT_TRUE(DataFolder::prepare(longest, &problem)) << problem.toStdString();
    // The folder with the short path gives the number to expect, so the test needs no change when
    // set-up files are added.
    EXPECT_EQ(filesBelow(longest), filesBelow(normal)) << "every set-up file is there";
}

// Without a screen no box waits for a click: the text goes to standard error and the start
// ends; with one, the box names the folder and the reason.
TEST(DataFolderStart, ErrorNamesTheFolderAndTheReasonWithoutWaiting)
{
    TempDataDir temp;
    temp.write("file", "a file where the configuration folder should be");
    ConfigEnvironment restore;
    const QString xdg = QString::fromStdString(temp.path()) + "/file";
    qputenv("XDG_CONFIG_HOME", xdg.toLocal8Bit());

    bool boxShown = false;
    QTimer closer;
    // Guards against a hang: a modal box would run its own event loop, in which this timer still
    // fires, notes the box and accepts it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxShown = true;
            box->accept();
        }
    });
    closer.start(10);
    const std::string said = stderrOf([] {
        MainWindow w(nullptr, false);
        EXPECT_FALSE(w.isReady());
    });
    EXPECT_FALSE(boxShown);
    const QString details = xdg + "/VELA-Atelon/Emulator\n" + xdg + ": Not a directory";
    // The whole output is compared, so one extra line on standard error fails the test too.
    EXPECT_EQ(said, "Error creating user data: " + details.toStdString() + "\n");

    // Built without being shown, so its texts can be read with no click to wait for. It has no
    // parent, which leaves the pointer here to delete it.
    std::unique_ptr<QMessageBox> box(MainWindow::userDataErrorBox(details, nullptr));
    EXPECT_EQ(box->text(), "Error creating user data");
    EXPECT_EQ(box->informativeText(), details);
}

} // namespace

#ifdef VELA_EMULATOR_PATH

// The configuration folder itself on a share that does not answer: Qt's own set-up reads it
// before any window exists, so the program says on standard error what it waits for, before Qt
// starts waiting, and goes on once the share answers.
TEST(DataFolderStart, AConfigurationFolderThatDoesNotAnswerIsSaidBeforeAnyWindow)
{
    QTemporaryDir source;
    QTemporaryDir mount;
    ASSERT_TRUE(source.isValid() && mount.isValid());
    const QString home = mount.path() + "/config";
    HoldingShare share(source.path().toStdString(), home.toStdString());
    SKIP_WITHOUT_SHARE(share);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    // Held before the program starts, so that its first look into the configuration folder already
    // has to wait.
    share.hold();
    program.start(VELA_EMULATOR_PATH, QStringList());
    ASSERT_TRUE(program.waitForStarted());
    QString said;
    // However loaded the machine, the words come before anything else the program could say.
    for (int i = 0; i < 600 && !said.contains("does not answer"); ++i) {
        // Up to 600 rounds of at most 100 ms give about a minute, and the loop ends as soon as the
        // words are there. The output is collected in one string because the message may arrive in
        // pieces.
        program.waitForReadyRead(100);
        said += QString::fromLocal8Bit(program.readAllStandardError());
    }
    // Released before the kill, because a process waiting inside the share cannot end until its
    // request is answered.
    share.release();
    program.kill();
    program.waitForFinished(60000);
    // Checked after the program has been stopped, so that a failure here does not leave it
    // running.
    EXPECT_TRUE(said.contains("The configuration folder " + home + " does not answer.")) << said.toStdString();
    EXPECT_TRUE(said.contains("XDG_CONFIG_HOME")) << said.toStdString();
}

#endif
