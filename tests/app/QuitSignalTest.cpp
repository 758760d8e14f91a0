#include "app/DataFolder.h"
#include "model/Model.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <cstring>
#include <string>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How the data folder's file system is when the signal comes.
enum class Disk { Healthy, Full, ReadOnly, FolderRemoved };

struct QuitCase
{
    const char* name;
    int signal;
    Disk disk;
};

// The real program on a data folder of its own small file system, holding one model and set to
// start without the start-up question; it gets a signal once it has loaded the model.
class QuitSignalTest : public ::testing::TestWithParam<QuitCase>
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_MOUNT(disk);
        folder = QString::fromStdString(disk.path()) + "/VELA-Atelon/Emulator";
        {
            TempDataDir back; // the working directory comes back after the set-up
            ASSERT_TRUE(DataFolder::prepare(folder));
            Model model(24);
            model.name.assign("Tester");
            std::strcpy(model.fileName, "0001Test.jsn");
            model.state = 1;
            // The model's colours differ from the settings' whatever this process's settings
            // hold, so the start changes the settings.
            model.colorProfile = 0;
            ASSERT_EQ(model.save(true), 0);
        }
        QJsonObject settings = QJsonDocument::fromJson(readFile(folder + "/Config.jsn")).object();
        settings["color"] = 1;
        settings["version"] = DataFolder::cVERSION;
        settings["fast-Start"] = 1;
        settings["model-File"] = "0001Test.jsn";
        QFile file(folder + "/Config.jsn");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();
        savedModel = readFile(modelFile());
        ASSERT_FALSE(savedModel.isEmpty());
    }

    QString modelFile() const { return folder + "/Model/0001Test.jsn"; }

    // Starts the program and waits until it has read the model, the last file of its start-up.
    bool startProgram()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(disk.path()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "vela.files.debug=true");
        program.setProcessEnvironment(environment);
        program.start(VELA_EMULATOR_PATH, QStringList());
        if (!program.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!errors.contains("Opened file (read): ./Model/0001Test.jsn") && waited.elapsed() < 30000) {
            program.waitForReadyRead(200);
            errors += program.readAllStandardError();
        }
        // The rest of the start-up reads nothing more; give it time to finish.
        QThread::msleep(1500);
        return errors.contains("0001Test.jsn");
    }

    ScratchMount disk{8192};
    QString folder;
    QByteArray savedModel;
    QProcess program;
    QByteArray errors;
};

TEST_P(QuitSignalTest, SavesOrSaysWhichFileFailedAndWhy)
{
    const QuitCase& c = GetParam();
    // Read-only from the start: a running program holds its folder's lock file open for
    // writing, and the kernel refuses to make a file system with such a file read-only.
    if (c.disk == Disk::ReadOnly) {
        ASSERT_TRUE(disk.setReadOnly(true)) << disk.reason();
    }
    ASSERT_TRUE(startProgram()) << errors.constData();
    if (c.disk == Disk::Full) {
        ASSERT_TRUE(disk.fill());
    }
    if (c.disk == Disk::FolderRemoved) {
        // The running program makes its lock file again where it finds it gone, which may land
        // between the removal of the folder's files and that of the folder: removed again then.
        bool removed = false;
        for (int attempt = 0; attempt < 50 && !removed; ++attempt)
            removed = QDir(folder).removeRecursively();
        ASSERT_TRUE(removed) << QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
    ASSERT_EQ(kill(static_cast<pid_t>(program.processId()), c.signal), 0);
    const bool ended = program.waitForFinished(30000);
    errors += program.readAllStandardError();
    if (c.disk == Disk::ReadOnly)
        disk.setReadOnly(false);
    disk.unfill();
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << errors.constData();
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by its own exit, not by the signal";

    // The model is unchanged and not written; the settings changed at the start (the model's
    // colours) and their save is the one that fails.
    const QString failed = "Could not save " + folder + "/Config.jsn: ";
    if (c.disk == Disk::Healthy) {
        EXPECT_EQ(program.exitCode(), 0) << errors.constData();
        EXPECT_FALSE(errors.contains("Could not save")) << errors.constData();
        const QJsonObject saved = QJsonDocument::fromJson(readFile(folder + "/Config.jsn")).object();
        EXPECT_TRUE(saved.contains("hw")) << "the firmware wrote its settings";
        EXPECT_TRUE(QFile::exists(modelFile()));
        return;
    }
    EXPECT_EQ(program.exitCode(), 1) << errors.constData();
    if (c.disk == Disk::FolderRemoved) {
        // Named by the folder's real path, and said to be gone.
        EXPECT_TRUE(errors.contains((failed + "No such file or directory\n").toUtf8())) << errors.constData();
        EXPECT_TRUE(errors.contains(("The data folder " + folder + " was removed").toUtf8())) << errors.constData();
        EXPECT_FALSE(QDir(folder).exists()) << "nothing made again";
        return;
    }
    const char* reason = c.disk == Disk::Full ? "No space left on device" : "Read-only file system";
    EXPECT_TRUE(errors.contains((failed + reason + "\n").toUtf8())) << errors.constData();
    EXPECT_EQ(readFile(modelFile()), savedModel) << "the model file on disk is the old one, whole";
}

INSTANTIATE_TEST_SUITE_P(RealProgram, QuitSignalTest,
                         ::testing::Values(QuitCase{"TermOnAFullDisk", SIGTERM, Disk::Full},
                                           QuitCase{"InterruptOnAFullDisk", SIGINT, Disk::Full},
                                           QuitCase{"HangUpOnAFullDisk", SIGHUP, Disk::Full},
                                           QuitCase{"TermOnAReadOnlyDisk", SIGTERM, Disk::ReadOnly},
                                           QuitCase{"HangUpOnAHealthyDisk", SIGHUP, Disk::Healthy},
                                           QuitCase{"TermWithTheDataFolderRemoved", SIGTERM, Disk::FolderRemoved}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
