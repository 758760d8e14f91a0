/*
 * Checks the handshake by which the firmware thread asks the window for a file. requestFileOpen
 * raises fileOpenRequest and blocks; the other side writes the answer with setFileOpenAnswer and
 * then lowers the flag, or turning off ends the wait. The flag, fileName, the waker and
 * ConfigFlags are shared by the tests, so each test has to leave the flag down.
 */
#include "settings/Config.h"
#include "ui/FileOpenRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(FileOpenRequestTest, FirmwareWaitsForTheAnswer)
{
    bool answered = false;
    std::thread firmware([&] { answered = requestFileOpen(); });
    // The flag must be seen up before it is lowered; lowered too early, the request would go up
    // afterwards and wait for an answer nobody sends.
    while (!fileOpenRequest.load())
        std::this_thread::yield();
    setFileOpenAnswer("/tmp/model.jsn");
    // Lowered only after fileName is filled, with release order, so that a waiter that loads the
    // flag with acquire also sees the name.
    fileOpenRequest.store(false, std::memory_order_release);
    firmware.join();
    EXPECT_TRUE(answered);
    EXPECT_STREQ(fileName, "/tmp/model.jsn");
}

// The window does not poll for the request: raising it wakes the window, which answers from there.
TEST(FileOpenRequestTest, RaisingTheRequestWakesTheWindow)
{
    struct Window {
        std::atomic<int> wakes{0};
    } window;
    // The callback captures nothing and finds its state through the context pointer, so window has
    // to outlive the registration.
    setFileOpenWaker(
        [](void* context) {
            auto* w = static_cast<Window*>(context);
            // The request is up when the window wakes.
            if (fileOpenRequest.load(std::memory_order_acquire))
                w->wakes.fetch_add(1);
        },
        &window);
    bool answered = false;
    std::thread firmware([&] { answered = requestFileOpen(); });
    while (window.wakes.load() == 0)
        std::this_thread::yield();
    setFileOpenAnswer("/tmp/woken.jsn");
    fileOpenRequest.store(false, std::memory_order_release);
    firmware.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(window.wakes.load(), 1);

    // Once cleared, a request wakes nobody.
    setFileOpenWaker(nullptr, &window);
    std::thread again([&] { answered = requestFileOpen(); });
    while (!fileOpenRequest.load())
        std::this_thread::yield();
    fileOpenRequest.store(false, std::memory_order_release);
    again.join();
    EXPECT_EQ(window.wakes.load(), 1);
}

TEST(FileOpenRequestTest, TurningOffEndsTheWait)
{
    // Starts as true so that the false below can only come from requestFileOpen.
    bool answered = true;
    std::thread firmware([&] { answered = requestFileOpen(); });
    while (!fileOpenRequest.load())
        std::this_thread::yield();
    Config::setTurnOff();
    firmware.join();
    EXPECT_FALSE(answered);
    // The mask 0xFFFE clears bit 0 alone and keeps the other flags, so later tests do not start
    // out turning off.
    ConfigFlags.fetch_and(static_cast<uint16_t>(~1u));
    fileOpenRequest.store(false);
}

TEST(FileOpenRequestTest, PathsThatDoNotFitAreNoFile)
{
    // The buffer also holds the terminator, so size - 1 characters is the longest name that fits.
    // One more gives an empty name, not a shortened one.
    const std::string longest(cFILE_NAME_SIZE - 1, 'a');
    setFileOpenAnswer(longest.c_str());
    EXPECT_EQ(std::string(fileName), longest);
    const std::string tooLong(cFILE_NAME_SIZE, 'b');
    setFileOpenAnswer(tooLong.c_str());
    EXPECT_STREQ(fileName, "");
    setFileOpenAnswer(nullptr);
    EXPECT_STREQ(fileName, "");
}

} // namespace
