#pragma once

#include "base/Crc16.h"
#include "base/String.h"
#include "base/Threads.h"
#include "base/Vector.h"
#include "lua/state/LuaCollector.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/screens/FormLuaDebug.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaGate.h"
#include "settings/Config.h"
#include "tests/support/MachineQueue.h"
#include "tests/lua/LuaJob.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"

#include <gtest/gtest.h>
#include "lua/state/LuaApi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

// An application registering form 1 for the main menu; its callbacks note what they got in the
// list "calls" and hand on to the globals build, onKey, onPrint and onClose. Its loop runs the
// chunk left in "job" under pcall ("result"), and raises once when "fail" is set.
inline const char* luaFormApp()
{
    return "calls = {}\n"
           "local function note(s) calls[#calls + 1] = s end\n"
           "local function call(name, ...) local f = _G[name] if f then return f(...) end end\n"
           "function initForm(n, p) note('init ' .. n .. ' ' .. p) call('build', n, p) end\n"
           "function keyForm(k) note('key ' .. k) call('onKey', k) end\n"
           "function printForm(w, h) call('onPrint', w, h) end\n"
           "function closeForm() note('close') call('onClose') end\n"
           "return { init = function()\n"
           "  system.registerForm(1, 1, 'First', initForm, keyForm, printForm, closeForm)\n"
           "end, loop = function()\n"
           "  if fail then fail = nil error('broken') end\n"
           "  local j = job\n"
           "  if j then job = nil result = table.pack(pcall(j)) end\n"
           "end }\n";
}

// A started firmware with the application loaded; keys, steps and Lua chunks between steps.
class LuaFormFixture : public ::testing::Test
{
protected:
    static constexpr const char* kFile = "form.lua";

    void SetUp() override
    {
        Lua::clearTextLines();
        config.setDebug(0);
        config.setLuaLimit(1);
        harness.start();
        loadApp(luaFormApp());
    }

    void TearDown() override
    {
        if (harness.finished())
            Lua::close();
        else
            harness.runOnFirmware([] { Lua::close(); });
        Lua::luaState = 0;
    }

    static unsigned appId() { return getCrc16Init(kFile, static_cast<unsigned>(std::strlen(kFile)), 0); }

    void loadApp(const std::string& source)
    {
        harness.dataDir().write(std::string("Apps/") + kFile, source);
        apps.clear();
        LuaAppCfg app;
        app.appId = appId();
        apps.append(app);
        harness.runOnFirmware([this] {
            Lua::loadApps(&apps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
    }

    // Runs a chunk directly in the state (definitions only: no application is current).
    void lua(const std::string& code)
    {
        LuaGate::waitForState();
        LuaGate::Entry entry;
        ASSERT_TRUE(entry.open());
        ASSERT_EQ(luaL_dostring(entry.state(), code.c_str()), LUA_OK) << lua_tostring(entry.state(), -1);
    }

    // Runs a chunk inside the application's loop at the next step; its results joined by "|".
    std::string run(const std::string& code)
    {
        const std::string failed = LuaJob::put(code, "job", "result");
        if (!failed.empty())
            return failed;
        harness.step();
        LuaJob::finishWaiting(
            [this] {
                LuaCollector::awaitEndForTest();
                harness.step();
            },
            [] { return waitingCallCount() > 0; });
        return LuaJob::results("result", true);
    }

    // Runs the job in the loop of a freshly loaded application; the step's wall time in ms.
    double stepWith(const std::string& job)
    {
        loadApp(luaFormApp());
        EXPECT_EQ(LuaJob::put(job, "job", "result"), "");
        Lua::clearTextLines();
        EXPECT_TRUE(harness.step());
        // The step's own wall time: what the machine kept from the firmware thread is no bound's.
        return harness.lastTurnMs();
    }

    // The firmware thread's CPU time so far, in ms.
    double firmwareCpuMs()
    {
        timespec now{};
        harness.runOnFirmware([&now] { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now); });
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    // The job's step stops the application as the watchdog stops it, within a bound on its work
    // that leaves room for a slow machine, and the firmware steps on. Each job's waits would not end
    // on their own within the test (a silent peer, a sleep without end, a loop of reads), so a step
    // that returned had them cut. A job whose calls wait for the file system (waitsOutside) may
    // instead meet the step's wall bound first on a busy machine, where the waits outweigh its
    // work: then its call is cut short there, as any wait past that bound.
    void expectKilledAndSteppingOn(const char* name, const std::string& job, bool waitsOutside = false)
    {
        SCOPED_TRACE(name);
        const double cpuBefore = firmwareCpuMs();
        const double turn = stepWith(job);
        const double cpu = firmwareCpuMs() - cpuBefore;
        RecordProperty(name, std::to_string(turn));
        ASSERT_NE(record(), nullptr);
        if (waitsOutside && record()->status == 0) {
            EXPECT_GE(turn, 150.0) << "cut short only at the step's wall bound";
        } else {
            EXPECT_EQ(record()->status, 4) << "stopped as the watchdog stops it";
            EXPECT_TRUE(ringHas("Script killed"));
        }
        // A whole budget is 10 ms of work.
        EXPECT_LT(cpu, 1000.0) << "the step's work on the firmware thread";
        EXPECT_TRUE(harness.step());
        EXPECT_TRUE(harness.step());
    }

    // What the callbacks noted, joined by ",".
    std::string calls() { return run("return table.concat(calls, ',')").substr(5); }

    // Opens form index of the application with a parameter, as a link would.
    FormLuaApp* openForm(unsigned param = 7, unsigned char index = 1)
    {
        harness.runOnFirmware([param, index] {
            FormManager::instance(nullptr)->addForm(new FormLuaApp(appId(), index, String("First"), param), true);
        });
        return dynamic_cast<FormLuaApp*>(top());
    }

    Form* top() { return harness.manager()->getActiveForm(); }
    int formsOpen() { return harness.manager()->getFormsCount(); }
    Lua::AppData* record() { return Lua::getAppById(appId()); }
    bool consoleShown() { return dynamic_cast<FormLuaDebug*>(top()) != nullptr; }
    bool ringHas(const char* text)
    {
        for (int age = 0; age <= 10; ++age) {
            if (std::strstr(Lua::getTextLine(age), text))
                return true;
        }
        return false;
    }

    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }

    FirmwareHarness harness;
    Vector<LuaAppCfg> apps;
};
