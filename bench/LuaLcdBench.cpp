#include "base/Crc16.h"
#include "base/Vector.h"
#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/DisplayAdapter.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// A telemetry window's print callback: 50 texts, 20 lines, a kept 256-point polygon and a
// 100 x 100 picture.
const char* const kPainter =
    "local shape = lcd.renderer()\n"
    "for i = 0, 255 do\n"
    "  local a, r = i * math.pi / 128, (i % 2 == 0) and 60 or 25\n"
    "  shape:addPoint(160 + r * math.cos(a), 120 + r * math.sin(a))\n"
    "end\n"
    "local picture = lcd.createImage(100, 100)\n"
    "function paint(w, h)\n"
    "  lcd.setColor(255, 255, 255)\n"
    "  for i = 0, 49 do lcd.drawText((i % 5) * 60, (i // 5) * 22, 'Text 123') end\n"
    "  for i = 0, 19 do lcd.drawLine(0, i * 12, w - 1, h - 1 - i * 12) end\n"
    "  lcd.setColor(40, 120, 220)\n"
    "  shape:renderPolygon(0.8)\n"
    "  lcd.drawImage(10, 10, picture)\n"
    "end\n"
    "return { init = function() end }\n";

void BM_LuaPaintTelemetryWindow(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QDir().mkpath("Apps");
    QFile file("Apps/paint.lua");
    file.open(QIODevice::WriteOnly);
    file.write(kPainter);
    file.close();
    Vector<LuaAppCfg> list;
    LuaAppCfg app;
    app.appId = getCrc16Init("paint.lua", 9, 0);
    list.append(app);
    Lua::loadApps(&list, false);
    Lua::runStep(Lua::APP_INIT, 0);
    // The init step's collection may still hold the state: it is needed back first.
    LuaGate::waitForState();
    Lua::AppData* record = Lua::getAppById(app.appId);
    bool kept = false;
    if (record) {
        LuaGate::Entry entry;
        if (entry.open()) {
            lua_getglobal(entry.state(), "paint");
            record->telemetry[0].index = 1;
            record->telemetry[0].printRef = luaL_ref(entry.state(), LUA_REGISTRYINDEX);
            kept = true;
        }
    }
    if (!kept) {
        state.SkipWithError("the painter was not loaded");
        Lua::close();
        QDir::setCurrent(old);
        return;
    }
    DisplayAdapter screen(&benchDisplay());
    DisplayAdapter window(&screen);
    window.setDimensions(0, 0, 320, 240);
    Lua::runPrintTelemetry(app.appId, 1, &window);
    // Each paint runs in a tick of its own, as on the firmware thread: the step begins (its budget
    // afresh), the window is painted, and the tick's end lends the state to its collection, which
    // is over before the next tick. Only the paint is timed; "paints" counts the calls that painted.
    const unsigned long before = heapAllocationCount();
    unsigned long paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LuaGate::waitForState();
        {
            LuaGate::Tick tick;
            Lua::runStep(Lua::APP_LOOP, 0);
            const bool available = LuaGate::available();
            state.ResumeTiming();
            const int rc = Lua::runPrintTelemetry(app.appId, 1, &window);
            state.PauseTiming();
            paints += rc == 0 && available && !lastCallSkipped() ? 1 : 0;
        }
        state.ResumeTiming();
    }
    state.counters["paints"] = benchmark::Counter(static_cast<double>(paints), benchmark::Counter::kAvgIterations);
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["memUsed"] = Lua::getMemUsed();
    Lua::close();
    QDir::setCurrent(old);
}
BENCHMARK(BM_LuaPaintTelemetryWindow)->Unit(benchmark::kMicrosecond);

} // namespace
