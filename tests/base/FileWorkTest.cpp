#include "base/FileWork.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// While the worker is held, work of the same file is replaced by the newest bytes and every done
// of that file hears the result of the write that stood for it; work of other files and keyless
// work keep their order; dones run only on the collecting thread.
TEST(FileWork, WritesInOrderAndOnlyTheNewestBytesOfAFile)
{
    ASSERT_FALSE(FileWork::isInline());
    Gate gate;
    std::vector<std::string> written;
    std::vector<std::string> heard;
    const std::thread::id collector = std::this_thread::get_id();
    bool doneElsewhere = false;
    const auto write = [&written](const std::string& what, int result) {
        return [&written, what, result] {
            written.push_back(what);
            return result;
        };
    };
    const auto hear = [&](const std::string& what) {
        return [&, what](int result) {
            doneElsewhere = doneElsewhere || std::this_thread::get_id() != collector;
            heard.push_back(what + "=" + std::to_string(result));
        };
    };
    FileWork::post("", [&gate] {
        gate.pass();
        return 0;
    });
    gate.waitEntered();
    EXPECT_TRUE(FileWork::busy());
    FileWork::post("Config.jsn", write("settings 1", 0), hear("settings 1"));
    FileWork::post("Model/a.jsn", write("model a", 2), hear("model a"));
    FileWork::post("", write("log row 1", 0));
    FileWork::post("Config.jsn", write("settings 2", 0), hear("settings 2"));
    FileWork::post("", write("log row 2", 0));
    FileWork::post("Config.jsn", write("settings 3", 18), hear("settings 3"));
    FileWork::collect();
    EXPECT_TRUE(heard.empty()) << "nothing finished while the worker is held";
    gate.open();
    FileWork::finishAll();
    EXPECT_FALSE(FileWork::busy());
    EXPECT_EQ(FileWork::state(), FileWork::State::Idle);
    EXPECT_EQ(written, (std::vector<std::string>{"settings 3", "model a", "log row 1", "log row 2"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"settings 1=18", "settings 2=18", "settings 3=18", "model a=2"}));
    EXPECT_FALSE(doneElsewhere);
}

// A job that waits past the bound makes the worker say that the folder does not answer; a word
// for the status line sent from the worker reaches the collecting thread.
TEST(FileWork, SaysWhenTheFolderDoesNotAnswer)
{
    Gate gate;
    bool said = false;
    FileWork::post("", [&] {
        FileWork::onCollect([&said] { said = FileWork::isWorkerThread() == false; });
        gate.pass();
        return 0;
    });
    gate.waitEntered();
    EXPECT_NE(FileWork::state(), FileWork::State::Idle);
    // Waited for by state, not by time: the bound passes on any machine.
    while (FileWork::state() != FileWork::State::NotAnswering)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FileWork::collect();
    EXPECT_TRUE(said);
    gate.open();
    FileWork::finishAll();
    EXPECT_EQ(FileWork::state(), FileWork::State::Idle);
}

// Inline, as the screens' tests run: work and done at once on the caller's thread.
TEST(FileWork, InlineRunsAtOnce)
{
    FileWork::setInline(true);
    int result = -1;
    FileWork::post("Config.jsn", [] { return 7; }, [&result](int r) { result = r; });
    FileWork::setInline(false);
    EXPECT_EQ(result, 7);
}
