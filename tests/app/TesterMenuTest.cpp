#include "app/MainWindow.h"
#include "tests/support/TempDataDir.h"
#include "tests/tools/DebugLog.h"
#include "tools/AudioTester.h"
#include "tools/ExpressionTester.h"
#include "tools/Voicetester.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A quit asked outside the application's own loop stays asked in this process: every event loop
// started after it (another test's, a dialog's) would end at once. The application's loop, run
// once and ended, takes it back.
void forgetAskedQuit()
{
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}

// The Tools handlers of a window without firmware; the menu entries of the testers are gone.
class TesterMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray(temp.path().c_str()));
        w = new MainWindow(nullptr, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void TearDown() override
    {
        delete w;
        qputenv("XDG_CONFIG_HOME", savedHome);
    }

    void choose(const char* handler) { ASSERT_TRUE(QMetaObject::invokeMethod(w, handler)); }

    TempDataDir temp;
    QByteArray savedHome;
    MainWindow* w = nullptr;
};

} // namespace

TEST_F(TesterMenuTest, EachChoiceOpensANewTesterOwnedByTheWindow)
{
    choose("on_actionAudio_tester_triggered");
    choose("on_actionAudio_tester_triggered");
    choose("on_actionExpression_evaluator_triggered");
    choose("on_actionVoice_Tester_triggered");
    const QList<AudioTester*> audio = w->findChildren<AudioTester*>();
    ASSERT_EQ(audio.size(), 2);
    EXPECT_NE(audio[0], audio[1]);
    auto* expression = w->findChild<ExpressionTester*>();
    auto* voice = w->findChild<Voicetester*>();
    ASSERT_TRUE(expression && voice);
    for (QWidget* tester : {static_cast<QWidget*>(audio[0]), static_cast<QWidget*>(expression),
                            static_cast<QWidget*>(voice)}) {
        EXPECT_TRUE(tester->isVisible()) << tester->objectName().toStdString();
        EXPECT_FALSE(tester->isModal()) << tester->objectName().toStdString();
    }
    EXPECT_TRUE(audio[0]->isWindow());

    const QPointer<AudioTester> first = audio[0];
    delete w;
    w = nullptr;
    EXPECT_TRUE(first.isNull()) << "the testers go with the window";
}

TEST_F(TesterMenuTest, TestsRunTheThreeSelfTestsAndEndTheEventLoop)
{
    DebugLog log;
    QEventLoop loop;
    QTimer::singleShot(0, w, [this, &loop] {
        choose("on_actionTests_triggered");
        // Queued behind the handler: ends the loop with 1 only where the handler did not end it.
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(1); });
    });
    EXPECT_EQ(loop.exec(), 0);
    forgetAskedQuit();
    QEventLoop after;
    QTimer::singleShot(0, &after, [&after] { after.exit(2); });
    EXPECT_EQ(after.exec(), 2) << "a later loop runs";

    const QStringList headers = {"+------ String Test --------+", "+------ Vector Test --------+",
                                 "+------ Test of Form Components --------+", "+----- ISIND ------------+"};
    int at = -1;
    for (const QString& header : headers) {
        const int next = log.lines.indexOf(header);
        EXPECT_GT(next, at) << header.toStdString();
        at = next;
    }
    EXPECT_EQ(log.lines.last().left(8), "30,4deg ");
}
