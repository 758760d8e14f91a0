// Adding an application while a reload's files are still on their way: none runs in that moment,
// yet the model lists ten already, so "add" stays refused and the list keeps ten entries.

#include "base/FileWork.h"
#include "lua/screens/FormLuaSettings.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "settings/Config.h"
#include "tests/support/StandInScreen.h"
#include "tests/ui/DialogFixture.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "tests/support/ModelApps.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

// Holds the file worker until opened: what is handed to it meanwhile stays on its way.
class WorkerGate
{
public:
    void close()
    {
        // The job occupies the worker until the gate opens, so jobs posted later queue up behind
        // it. It uses this object's members and must have ended before the gate is destroyed.
        FileWork::post("", [this] {
            std::unique_lock<std::mutex> lock(mutex);
            // Testing the flag on each wake-up covers stray wake-ups and a gate that was opened
            // before the job even began.
            changed.wait(lock, [this] { return open_; });
            return 0;
        });
    }
    void open()
    {
        {
            // Setting the flag under the lock keeps the job from missing the notification between
            // its test of the flag and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            open_ = true;
        }
        changed.notify_all();
    }
    ~WorkerGate() { open(); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open_ = false;
};

class AppsAddWhileReloading : public DialogFixture
{
protected:
    void TearDown() override
    {
        // The gate has to open first, or finishAll would wait for a worker that is itself waiting
        // for the gate. This also covers a test that stopped early at a failed ASSERT.
        gate.open();
        FileWork::finishAll();
        harness.saveFilesInline(true);
        harness.runOnFirmware([] {
            endModelApps(true);
        });
    }

    WorkerGate gate;
};

} // namespace

TEST_F(AppsAddWhileReloading, AddStaysRefusedUntilTheReloadIsIn)
{
    harness.dataDir().write("Apps/extra.lua", "return { init = function() end, loop = function() end }");
    harness.runOnFirmware([this] {
        config.model.luaApps.clear();
        for (int i = 0; i < 10; ++i) {
            const std::string name = "app" + std::to_string(i) + ".lua";
            harness.dataDir().write("Apps/" + name, "return { init = function() end, loop = function() end }");
            LuaAppCfg app;
            app.appId = Lua::getIdFromString(name.c_str());
            config.model.luaApps.append(app);
        }
        Lua::loadApps(&config.model.luaApps, false);
        Lua::runStep(Lua::APP_INIT, 0);
    });
    harness.open(new StandInScreen(549, 0, false));
    harness.open(new FormLuaSettings());
    auto* screen = top<FormLuaSettings>();
    ASSERT_EQ(screen->rootFrame->getComponentsCount(), 10);
    const int forms = formsOpen();

    // The reload's file work has to go to the worker that the gate holds; done inline, it would be
    // over before the key below could be tried.
    harness.saveFilesInline(false);
    gate.close();
    tap(KEY_2);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top<Form>()), nullptr);
    tap(KEY_5);
    ASSERT_EQ(top<Form>(), screen);
    // This is the moment under test: no application is loaded, yet the model still lists ten. A
    // limit taken from the running applications would let an eleventh in.
    ASSERT_EQ(Lua::getApp(0), nullptr) << "the reload's files are on their way";
    EXPECT_EQ(screen->buttons[2].type, BUTTON_ICON_ALT);

    tap(KEY_3);
    EXPECT_EQ(dynamic_cast<FormSelectFile*>(top<Form>()), nullptr) << "no chooser";
    EXPECT_EQ(formsOpen(), forms);
    EXPECT_EQ(config.model.luaApps.count(), 10u);

    gate.open();
    // The steps let the firmware take in the files as the worker delivers them. The bound of 500
    // turns a reload that never ends into a failure instead of a hang.
    for (int i = 0; i < 500 && !Lua::getApp(9); ++i)
        harness.step();
    ASSERT_NE(Lua::getApp(9), nullptr) << "the reload is in";
    EXPECT_EQ(screen->buttons[2].type, BUTTON_ICON_ALT);
    EXPECT_EQ(config.model.luaApps.count(), 10u);
}
