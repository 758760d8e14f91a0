// The desktop tools' file dialogs (FileChooser::ask): one per window at a time, the answer only to a
// window that is still there, and a dialog that could not be shown said in a box.

#include "app/FileChooser.h"
#include "tests/support/FakeFileChooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Runs the loop until done(), however long a loaded machine takes; says every 30 s that it still
// waits, so that a wait that never ends shows itself at ctest's timeout.
void runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    qint64 sayAt = 30000;
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (waited.elapsed() >= sayAt) {
            std::fprintf(stderr, "still running the loop after %lld s for what the test waits for\n",
                         static_cast<long long>(sayAt / 1000));
            sayAt += 30000;
        }
    }
}

} // namespace

TEST(ToolFileChooserTest, OneDialogPerWindowAndTheAnswerOnlyToAWindowStillThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chooseNow = dir.path() + "/choose-now";
    const FakeFileChooser chooser("/tmp/chosen.txt", QString(), chooseNow);
    auto tool = std::make_unique<QWidget>();
    QStringList answers;
    const auto ask = [&] {
        FileChooser::ask(tool.get(), FileChooser::Mode::Open, "Open", "All files(*.*)",
                         [&answers](const QString& path) { answers << path; });
    };
    ask();
    ask();
    runUntil([&] { return chooser.starts().size() >= 5; });
    ASSERT_TRUE(QFile(chooseNow).open(QIODevice::WriteOnly));
    runUntil([&] { return !answers.isEmpty(); });
    EXPECT_EQ(answers, QStringList({"/tmp/chosen.txt"}));
    EXPECT_EQ(chooser.starts().size(), 5) << "the second ask came while the first dialog was open";

    // Once answered, the window may ask again; a window gone before the answer gets none.
    ask();
    tool.reset();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(answers.size(), 1);
}

TEST(ToolFileChooserTest, ADialogThatCannotBeShownIsSaidInABox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileChooser::setProgram(dir.path() + "/no-such-chooser");
    QWidget tool;
    QString said;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&said] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    closer.start(10);
    bool answered = false;
    FileChooser::ask(&tool, FileChooser::Mode::Save, "Save", "All files(*.*)",
                     [&answered](const QString&) { answered = true; });
    runUntil([&said] { return !said.isEmpty(); });
    FileChooser::setProgram(QString());
    EXPECT_TRUE(said.startsWith("The file dialog could not be shown")) << said.toStdString();
    EXPECT_FALSE(answered);
}
