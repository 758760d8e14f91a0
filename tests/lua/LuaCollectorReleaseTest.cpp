#include "base/MemoryPool.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "tests/lua/LuaAppFixture.h"

#include "base/Threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class LuaCollectorReleaseTest : public LuaAppFixture
{
protected:
    void TearDown() override
    {
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
    }
};

} // namespace

// The collection thread gives its freed blocks to the pool in batches: when the state comes back,
// every block its collection freed is the pool's (free, or kept for the next small requests). Each
// step leaves one small table more as garbage, so that a block left in a batch would show as a
// step's blocks handed out off the others'.
TEST_F(LuaCollectorReleaseTest, EveryBlockACollectionFreedIsThePoolsWhenTheStateComesBack)
{
    Vector<LuaAppCfg> list;
    ASSERT_EQ(loadApps({{"garbage.lua", "local n = 1000\n"
                                        "return { loop = function() for i = 1, n do local t = {} end n = n + 1 end }"}},
                       {"garbage.lua"}, list),
              0);
    LuaGate::waitForState();
    LuaCollector::setPatientForTest(true);
    std::vector<size_t> used;
    const unsigned before = LuaCollector::collections();
    for (int step = 0; step < 40; ++step) {
        {
            LuaGate::Tick tick;
            Lua::runStep(Lua::APP_LOOP, 0);
        }
        LuaGate::waitForState();
        used.push_back(memoryPool().handedOutSize());
    }
    EXPECT_GE(LuaCollector::collections() - before, 40u);
    const Lua::AppData* record = Lua::getAppById(idOf("garbage.lua"));
    ASSERT_TRUE(record && record->status == 0);
    for (size_t step = 8; step < used.size(); ++step)
        EXPECT_EQ(used[step], used[7]) << "step " << step;
}

// The hand-over between the firmware thread and the collection thread misses no wake: each step's
// collection is lent at the tick's end and waited for at once, while another thread waits for the
// end of whatever collection is out. A lost wake leaves one of them asleep for good.
TEST_F(LuaCollectorReleaseTest, EveryLentCollectionIsWaitedForAndTakenBackBesideAnotherWaiter)
{
    Vector<LuaAppCfg> list;
    ASSERT_EQ(loadApps({{"garbage.lua", "return { loop = function() local t = {} end }"}}, {"garbage.lua"}, list), 0);
    LuaGate::waitForState();
    std::atomic<bool> stop{false};
    std::atomic<unsigned> awaited{0};
    std::thread other = startThread(ThreadKind::LuaOutside, [&stop, &awaited]() {
        while (!stop.load()) {
            LuaCollector::awaitEndForTest();
            awaited.fetch_add(1);
        }
    });
    const unsigned before = LuaCollector::collections();
    constexpr unsigned kSteps = 300;
    for (unsigned step = 0; step < kSteps; ++step) {
        {
            LuaGate::Tick tick;
            Lua::runStep(Lua::APP_LOOP, 0);
        }
        EXPECT_TRUE(LuaCollector::busy()) << "step " << step;
        LuaGate::waitForState();
        EXPECT_FALSE(LuaCollector::busy()) << "step " << step;
    }
    stop.store(true);
    other.join();
    EXPECT_EQ(LuaCollector::collections() - before, kSteps);
    EXPECT_GT(awaited.load(), 0u);
    const Lua::AppData* record = Lua::getAppById(idOf("garbage.lua"));
    ASSERT_TRUE(record && record->status == 0);
}
