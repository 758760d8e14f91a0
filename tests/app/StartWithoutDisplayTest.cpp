/*
 * Starts the real emulator as a child process in three environments where no window can open, and
 * judges it by its exit, its error output and what it leaves on disk. The test exists only in
 * builds that define VELA_EMULATOR_PATH.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>
#include <vector>

#ifdef VELA_EMULATOR_PATH

// Without a window system the program says so in its own words and ends with status 1, having
// made nothing, instead of Qt's abort.
TEST(StartWithoutDisplay, EndsWithItsOwnMessageAndStatusOne)
{
    struct Case
    {
        const char* what;
        const char* platform; // nullptr: the default
        const char* display;  // nullptr: not set
        const char* said;
    };
    const std::vector<Case> cases = {
        {"no display", nullptr, nullptr, "no display is set (DISPLAY is empty)"},
        {"a display with no server", nullptr, ":97", "no display answers at DISPLAY=:97"},
        {"a missing platform plugin", "no-such-window-system", ":97",
         "the window system \"no-such-window-system\" it was asked for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so that files made in one cannot show up in the next.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.path());
        // The copy carries the desktop of whoever runs the test; with these left in, the program
        // could find a display and open its window.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        if (c.platform)
            environment.insert("QT_QPA_PLATFORM", c.platform);
        if (c.display)
            environment.insert("DISPLAY", c.display);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(VELA_EMULATOR_PATH, QStringList());
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(program.waitForFinished(20000));
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        // An abort counts as CrashExit, and the exit code means something only after a normal
        // exit.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_TRUE(said.contains(QString("cannot open its window: ") + c.said)) << said.toStdString();
        EXPECT_TRUE(said.contains("QT_QPA_PLATFORM=offscreen")) << said.toStdString();
        // The word comes from Qt's own message about a platform plugin that cannot be initialized.
        EXPECT_FALSE(said.contains("Reinstalling")) << said.toStdString();
        // Hidden entries count too, so a dot file would also fail this.
        EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << "nothing made";
    }
}

#endif
