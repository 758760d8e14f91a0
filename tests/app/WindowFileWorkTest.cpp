// The desktop tools' file work: done runs on the window's thread with what the worker made, in
// the order the work was handed over, and not at all once its context has gone. Run with the real
// worker thread, so that the thread checker sees the hand-over as it happens.

#include "app/WindowFileWork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the window's loop until done() (a broken hand-over never gets there: the bound only ends
// such a run).
template <typename Done>
bool runLoopUntil(Done done)
{
    for (int i = 0; i < 200000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(100);
    }
    return done();
}

} // namespace

TEST(WindowFileWorkTest, ResultsComeBackOnTheWindowThreadInOrder)
{
    QObject context;
    QThread* const windowThread = QThread::currentThread();
    std::vector<std::string> got;
    bool elsewhere = false;
    constexpr int cWORKS = 50;
    for (int i = 0; i < cWORKS; ++i)
        windowFileWork<std::string>(
            &context, [i] { return std::string(64, char('a' + i % 26)) + std::to_string(i); },
            [&](const std::string& made) {
                elsewhere = elsewhere || QThread::currentThread() != windowThread;
                got.push_back(made);
            });
    ASSERT_TRUE(runLoopUntil([&] { return got.size() == cWORKS; }));
    EXPECT_FALSE(elsewhere);
    for (int i = 0; i < cWORKS; ++i)
        EXPECT_EQ(got[i], std::string(64, char('a' + i % 26)) + std::to_string(i));
}

TEST(WindowFileWorkTest, NoDoneOnceItsContextHasGone)
{
    auto gone = std::make_unique<QObject>();
    QObject stays;
    std::promise<void> letGo;
    std::shared_future<void> gate = letGo.get_future().share();
    bool goneDone = false;
    bool staysDone = false;
    windowFileWork<int>(gone.get(), [gate] {
        gate.wait();
        return 1;
    }, [&](const int&) { goneDone = true; });
    gone.reset();
    letGo.set_value();
    // Handed over after the first, so it comes back after it.
    windowFileWork<int>(&stays, [] { return 2; }, [&](const int& result) { staysDone = result == 2; });
    ASSERT_TRUE(runLoopUntil([&] { return staysDone; }));
    EXPECT_FALSE(goneDone);
}
