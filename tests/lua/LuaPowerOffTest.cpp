#include "lua/state/Lua.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaAppCfg.h"
#include "screens/setup/FormSelectModel.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/main/FormPower.h"

#include "lua/state/LuaApi.h"

namespace {

// The running firmware with an application that asks for Select Model in every loop call, beside
// one that counts its loops: the pilot can still turn the transmitter off.
class LuaPowerOffTest : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        const TempDataDir& data = harness.dataDir();
        data.write("Apps/chooser.lua", "return { loop = function() system.openExternal(':selectModel') end }");
        data.write("Apps/heart.lua", "return { loop = function() beats = (beats or 0) + 1 end }");
        harness.runOnFirmware([] {
            config.model.luaApps.clear();
            for (const char* name : {"chooser.lua", "heart.lua"}) {
                LuaAppCfg app;
                app.appId = Lua::getIdFromString(name);
                config.model.luaApps.append(app);
            }
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
    }

    void TearDown() override
    {
        if (!harness.finished()) {
            harness.runOnFirmware([] {
                Lua::close();
                config.model.luaApps.clear();
            });
        }
        ConfigFlags.fetch_and(static_cast<uint16_t>(~0x0001u));
    }

    // Steps until the firmware loop ends; false when it still runs after `limit` steps.
    bool endsWithin(int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (!harness.step())
                return true;
        }
        return false;
    }
};

TEST_F(LuaPowerOffTest, SelectModelAskedInEveryLoopNeitherHidesNorCancelsTheShutdown)
{
    harness.step(5);
    ASSERT_NE(dynamic_cast<FormSelectModel*>(top<Form>()), nullptr) << "the application opens Select Model";

    harness.press(KEY_POWER);
    harness.step(2);
    harness.release();
    harness.step(20);
    ASSERT_NE(dynamic_cast<FormPower*>(top<Form>()), nullptr) << "the power screen stays on top";
    harness.press(KEY_5);
    harness.step();
    harness.release();
    EXPECT_TRUE(endsWithin(500)) << "\"Yes\" ends the program";
    EXPECT_TRUE(Config::isTurningOff());
}

// Asked for on the power screen only after the pilot's "Yes" (the applications run until the
// save closes them): the shutdown still goes through.
TEST_F(LuaPowerOffTest, SelectModelAskedRightAfterYesDoesNotCancelTheShutdown)
{
    harness.dataDir().write("Apps/chooser.lua",
                            "return { loop = function() if go then system.openExternal(':selectModel') end end }");
    harness.runOnFirmware([] {
        Lua::close();
        Lua::loadApps(&config.model.luaApps, false);
        Lua::runStep(Lua::APP_INIT, 0);
    });
    harness.step(3);
    harness.press(KEY_POWER);
    harness.step(2);
    harness.release();
    harness.step(5);
    ASSERT_NE(dynamic_cast<FormPower*>(top<Form>()), nullptr);
    harness.press(KEY_5);
    harness.step();
    harness.release();
    harness.runOnFirmware([] {
        if (heldState()) {
            lua_pushboolean(heldState(), 1);
            lua_setglobal(heldState(), "go");
        }
    });
    EXPECT_TRUE(endsWithin(500)) << "\"Yes\" ends the program";
    EXPECT_TRUE(Config::isTurningOff());
}

} // namespace
