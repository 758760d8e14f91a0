#include "app/DataFolder.h"
#include "app/MyThread.h"
#include "base/WriteFailure.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>

#include <unistd.h>

// What standard error says after a failed save: each file by its path in the data folder as it
// now stands (after a rename too), the settings left unsaved after the model, the reason where the
// system gave none, and the folder's own path with a word that it is gone when it was removed.
TEST(FailedSaveText, NamesEveryUnsavedFileByItsRealPath)
{
    TempDataDir back; // the working directory comes back after the test
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    const QString folder = DataFolder::path();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chdir(QFile::encodeName(folder).constData()), 0);

    noteWriteFailure("./Model/0001Test.jsn", ENOSPC);
    noteNotSaved("./Config.jsn");
    EXPECT_EQ(failedSaveText(20), "Could not save " + folder + "/Model/0001Test.jsn: No space left on device\n"
                                  "Could not save " + folder + "/Config.jsn either: it is saved only after the file above.\n");

    const QString moved = folder + "-moved";
    ASSERT_EQ(rename(QFile::encodeName(folder).constData(), QFile::encodeName(moved).constData()), 0);
    noteWriteFailure("./Config.jsn", "another program was still writing it");
    EXPECT_EQ(failedSaveText(18), "Could not save " + moved + "/Config.jsn: another program was still writing it\n");

    ASSERT_EQ(rmdir(QFile::encodeName(moved).constData()), 0);
    noteWriteFailure("./Model/0001Test.jsn", ENOENT);
    noteNotSaved("./Config.jsn");
    EXPECT_EQ(failedSaveText(20), "Could not save " + folder + "/Model/0001Test.jsn: No such file or directory\n"
                                  "Could not save " + folder + "/Config.jsn either: it is saved only after the file above.\n"
                                  "The data folder " + folder + " was removed while this program ran.\n");
    clearWriteFailure();
    if (oldHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldHome);
}
