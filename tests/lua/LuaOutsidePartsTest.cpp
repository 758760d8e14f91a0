// Calls answered in parts (a folder's entries handed out while its worker reads on): the caller
// takes each part as it comes; the rest runs on, counted as a queued close is, until the caller
// waits for it again or gives it up; given up or left past its bound, it is given back once it ends.
#include "lua/LuaCollector.h"
#include "lua/LuaOutside.h"
#include "tests/lua/LuaAppFixture.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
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

// The descriptors open once the calls on the workers are done.
int openDescriptors()
{
    settle(0);
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

class LuaListingTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        LuaCollector::setPatientForTest(true);
        ASSERT_EQ(loadApps({{"host.lua", hostApp("host")}}, {"host.lua"}, list), 0);
        ASSERT_EQ(run("io.close(io.open('Apps/host.lua')) return true"), "true|true");
    }

    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
    }

    // A folder of `count` files "<i>" of i % 7 bytes.
    void fill(const std::string& folder, int count)
    {
        ASSERT_EQ(run("return io.mkdir('" + folder + "')"), "true|true");
        for (int i = 0; i < count; ++i)
            data.write(folder + "/" + std::to_string(i), std::string(static_cast<size_t>(i % 7), 'x'));
    }

    Vector<LuaAppCfg> list;
};

// Listings given up after their first entries (their workers read on) close their folders and
// give the handles back: more of them than an application may hold open.
TEST_F(LuaListingTest, ListingsGivenUpGiveTheirFoldersBack)
{
    fill("big", 1500);
    const int before = openDescriptors();
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(run("for i = 1, 15 do for n in dir('big') do break end end return true"), "true|true") << round;
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(openDescriptors(), before);
}

// Two listings read side by side, each across its worker's parts and reads: every entry once,
// with its own size, in each.
TEST_F(LuaListingTest, ListingsReadSideBySideKeepTheirOwnEntries)
{
    fill("a", 1300);
    fill("b", 700);
    ASSERT_EQ(run("a, b, seen, wrong = dir('a'), dir('b'), {a = {}, b = {}}, {} return true"), "true|true");
    const std::string drain = "local left = 0\n"
                              "for k = 1, 150 do\n"
                              "  for which, d in pairs({a = a, b = b}) do\n"
                              "    local name, kind, size = d()\n"
                              "    local i = name and tonumber(name)\n"
                              "    if name then left = left + 1 end\n"
                              "    if i then\n"
                              "      if seen[which][i] or kind ~= 'file' or size ~= i % 7 then wrong[#wrong + 1] = which .. name end\n"
                              "      seen[which][i] = true\n"
                              "    end\n"
                              "  end\n"
                              "end\n"
                              "return left";
    std::string result;
    for (int i = 0; i < 20 && result != "true|0"; ++i)
        result = run(drain);
    EXPECT_EQ(result, "true|0");
    EXPECT_EQ(run("local n = {a = 0, b = 0} for w, s in pairs(seen) do for _ in pairs(s) do n[w] = n[w] + 1 end end\n"
                  "return n.a, n.b, table.concat(wrong, ',')"),
              "true|1300|700|");
}

} // namespace
