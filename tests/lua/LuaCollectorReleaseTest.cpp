#include "base/MemoryPool.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "tests/lua/LuaAppFixture.h"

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
// every block its collection freed is free in the pool. Each step leaves one small table more as
// garbage, so that a block left in a batch would show as a step's pool use off the others'.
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
        used.push_back(tlsf_used_size());
    }
    EXPECT_GE(LuaCollector::collections() - before, 40u);
    const Lua::AppData* record = Lua::getAppById(idOf("garbage.lua"));
    ASSERT_TRUE(record && record->status == 0);
    for (size_t step = 8; step < used.size(); ++step)
        EXPECT_EQ(used[step], used[7]) << "step " << step;
}
