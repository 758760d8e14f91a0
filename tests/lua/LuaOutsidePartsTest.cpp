// Calls answered in parts (a folder's entries handed out while its worker reads on): the caller
// takes each part as it comes; the rest runs on, counted as a queued close is, until the caller
// waits for it again or gives it up; given up or left past its bound, it is given back once it ends.
#include "lua/state/LuaOutside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool settle(unsigned waiting)
{
    const auto start = Clock::now();
    while (LuaOutside::waiting() != waiting && Clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return LuaOutside::waiting() == waiting;
}

// Publishes part 1, waits for gates[0], publishes part 2, waits for gates[1], ends.
struct Parts : LuaOutside::Call {
    std::atomic<bool>* gates;
    std::atomic<int>* lates;
    std::atomic<unsigned> published{0};
    unsigned wanted = 1;
    Parts(std::atomic<bool>* gates, std::atomic<int>* lates) : gates(gates), lates(lates) { inParts = true; }
    void run() override
    {
        for (unsigned part = 1; part <= 2; ++part) {
            published.store(part, std::memory_order_release);
            progressed();
            while (!gates[part - 1].load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool ready() const override { return published.load(std::memory_order_acquire) >= wanted; }
    unsigned partsSoFar() const override { return published.load(std::memory_order_relaxed); }
    void late() override { ++*lates; }
};

// Opens a gate from another thread a moment later, while the caller waits.
struct Opener {
    std::thread thread;
    explicit Opener(std::atomic<bool>& gate)
        : thread([&gate] {
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              gate = true;
          })
    {
    }
    ~Opener() { thread.join(); }
};

constexpr uint64_t kLong = 5ull * 1000000000;

TEST(LuaOutsidePartsTest, EachPartIsTheCallersAndTheRestRunsOnUntilWaitedForOrGivenUp)
{
    LuaOutside::setBounds({1, 16});
    std::atomic<int> lates{0};

    // Waited for part by part to its end.
    {
        std::atomic<bool> gates[2] = {{false}, {false}};
        auto* parts = new Parts(gates, &lates);
        std::unique_ptr<LuaOutside::Call> call(parts);
        ASSERT_EQ(LuaOutside::run(7, call, kLong), LuaOutside::Outcome::Done);
        EXPECT_TRUE(LuaOutside::running(*parts));
        EXPECT_EQ(parts->published.load(), 1u);
        EXPECT_EQ(LuaOutside::waitingOf(7), 0u) << "nobody waits for the rest: it takes no place of the share";
        std::atomic<bool> open[2] = {{true}, {true}};
        auto* whole = new Parts(open, &lates);
        whole->wanted = 3;
        std::unique_ptr<LuaOutside::Call> other(whole);
        EXPECT_EQ(LuaOutside::run(7, other, kLong), LuaOutside::Outcome::Done) << "the share is the application's";
        EXPECT_FALSE(LuaOutside::running(*whole));
        gates[1] = true;
        {
            Opener opener(gates[0]);
            parts->wanted = 2;
            ASSERT_EQ(LuaOutside::run(7, call, kLong), LuaOutside::Outcome::Done);
            EXPECT_GE(parts->published.load(), 2u);
        }
        parts->wanted = 3;
        ASSERT_EQ(LuaOutside::run(7, call, kLong), LuaOutside::Outcome::Done);
        EXPECT_FALSE(LuaOutside::running(*parts));
        EXPECT_FALSE(LuaOutside::leave(call)) << "an ended call stays the caller's";
        EXPECT_TRUE(call);
    }
    EXPECT_EQ(lates.load(), 0);

    // Given up while it runs: the pool's, given back once it ends.
    {
        std::atomic<bool> gates[2] = {{false}, {false}};
        std::unique_ptr<LuaOutside::Call> call(new Parts(gates, &lates));
        ASSERT_EQ(LuaOutside::run(7, call, kLong), LuaOutside::Outcome::Done);
        EXPECT_TRUE(LuaOutside::leave(call));
        EXPECT_FALSE(call);
        EXPECT_EQ(LuaOutside::waiting(), 1u);
        gates[0] = gates[1] = true;
        ASSERT_TRUE(settle(0));
        EXPECT_EQ(lates.load(), 1);
    }

    // Waited for again past its bound: left running, counted against the application as any
    // call left running, and given back once it ends.
    {
        std::atomic<bool> gates[2] = {{false}, {false}};
        auto* parts = new Parts(gates, &lates);
        std::unique_ptr<LuaOutside::Call> call(parts);
        ASSERT_EQ(LuaOutside::run(7, call, kLong), LuaOutside::Outcome::Done);
        parts->wanted = 2;
        EXPECT_EQ(LuaOutside::run(7, call, 20000000), LuaOutside::Outcome::Late);
        EXPECT_FALSE(call);
        EXPECT_EQ(LuaOutside::waitingOf(7), 1u);
        auto refused = std::unique_ptr<LuaOutside::Call>(new Parts(gates, &lates));
        EXPECT_EQ(LuaOutside::run(7, refused, kLong), LuaOutside::Outcome::Refused);
        gates[0] = gates[1] = true;
        ASSERT_TRUE(settle(0));
        EXPECT_EQ(lates.load(), 2);
    }
    LuaOutside::setBounds(LuaOutside::kBounds);
}

} // namespace
