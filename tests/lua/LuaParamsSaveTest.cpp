#include "model/Model.h"
#include "tests/lua/LuaFormFixture.h"

#include <memory>
#include <set>

namespace {

// An application in the running firmware that stores values and changes them afterwards: the
// model file holds only what system.pSave would take, and it loads back.
class LuaParamsSaveTest : public LuaFormFixture
{
protected:
    // Saves a model while the application runs and loads the file back; the keys of the
    // application's stored parameters.
    std::set<std::string> savedAndLoadedKeys(size_t* fileSize = nullptr)
    {
        Model model(24);
        model.name.assign("Spoiled");
        model.state = 1;
        int saved = -1;
        harness.runOnFirmware([&] { saved = model.save(true); });
        EXPECT_EQ(saved, 0);
        const std::string text = harness.dataDir().read(std::string("Model/") + model.fileName);
        if (fileSize)
            *fileSize = text.size();
        Model loaded(24);
        EXPECT_EQ(loaded.load(model.fileName, false), 0) << text.substr(0, 300);
        std::set<std::string> keys;
        for (const LuaAppCfg& app : loaded.luaApps) {
            if (app.appId != appId())
                continue;
            for (const Lua::DynamicParam* p = app.params; p; p = p->next)
                keys.insert(p->key);
        }
        return keys;
    }
};

TEST_F(LuaParamsSaveTest, EverySpoiledCaseSavesAndLoadsBack)
{
    ASSERT_EQ(run("keep = {1, 'a'} assert(system.pSave('keep', keep)) assert(system.pSave('n', 5))\n"
                  "long = {1, 'a'} assert(system.pSave('long', long)) long[1] = string.rep('x', 100)\n"
                  "ctrl = {1, 'a'} assert(system.pSave('ctrl', ctrl)) ctrl[2] = 'a\\1b'\n"
                  "holed = {1, 2} assert(system.pSave('holed', holed)) holed[5] = 1\n"
                  "typed = {1, 2} assert(system.pSave('typed', typed)) typed[2] = true\n"
                  "grow = {1} assert(system.pSave('grow', grow)) return true"),
              "true|true");
    // 2,000 elements a step for 60 steps (as many as the pool holds): a file of most of a
    // megabyte before.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(run("local a, n = grow, #grow for i = 1, 2000 do a[n + i] = i end return #a"),
                  "true|" + std::to_string(1 + 2000 * (i + 1)));
    size_t size = 0;
    EXPECT_EQ(savedAndLoadedKeys(&size), (std::set<std::string>{"keep", "n"}));
    EXPECT_LT(size, 100000u);
    EXPECT_EQ(run("return #system.pLoad('grow'), system.pLoad('long')[1]:len()"), "true|120001|100")
        << "the application's own tables stay as it made them";
}

} // namespace
