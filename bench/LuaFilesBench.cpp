// The applications' file calls on a local disk, each step of one application: reads that the
// stream's buffer answers, reads that ask the file system, and a whole open-read-close.
#include "base/Vector.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One application in a temporary data folder with a 64 KiB file of 16-byte lines, "data.txt".
class FileApp
{
public:
    explicit FileApp(const char* source) : old_(QDir::currentPath())
    {
        // Each step runs its applications: no collection holds the state between two steps.
        LuaCollector::setPatientForTest(true);
        QDir::setCurrent(dir_.path());
        QDir().mkpath("Apps");
        QFile data("data.txt");
        data.open(QIODevice::WriteOnly);
        for (int i = 0; i < 4096; ++i)
            data.write("fifteen bytes..\n");
        data.close();
        QFile app("Apps/files.lua");
        app.open(QIODevice::WriteOnly);
        app.write(source);
        app.close();
        LuaAppCfg cfg;
        cfg.appId = Lua::getIdFromString("files.lua");
        list_.append(cfg);
        Lua::loadApps(&list_, false);
        Lua::runStep(Lua::APP_INIT, 0);
    }
    ~FileApp()
    {
        Lua::close();
        LuaCollector::setPatientForTest(false);
        QDir::setCurrent(old_);
    }

private:
    QTemporaryDir dir_;
    QString old_;
    Vector<LuaAppCfg> list_;
};

void run(benchmark::State& state, const char* source, int callsPerStep)
{
    FileApp app(source);
    for (auto _ : state)
        benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
    // Wall time a call, the step's collection shared among them.
    state.counters["call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * callsPerStep,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 2,000 reads of 16 bytes a step, from the start of the file again at its end: cheap reads.
void BM_LuaFileCheapRead(benchmark::State& state)
{
    run(state,
        "local f = io.open('data.txt', 'r')\n"
        "return { loop = function() for i = 1, 2000 do\n"
        "  if #io.read(f, 16) < 16 then io.seek(f, 0) end end end }",
        2000);
}
BENCHMARK(BM_LuaFileCheapRead);

// 2,000 lines a step.
void BM_LuaFileReadLine(benchmark::State& state)
{
    run(state,
        "local f = io.open('data.txt', 'r')\n"
        "return { loop = function() for i = 1, 2000 do\n"
        "  if not io.readline(f) then io.seek(f, 0) end end end }",
        2000);
}
BENCHMARK(BM_LuaFileReadLine);

// 100 reads of 8 KiB a step, each one asking the file system.
void BM_LuaFileLargeRead(benchmark::State& state)
{
    run(state,
        "local f = io.open('data.txt', 'r')\n"
        "return { loop = function() for i = 1, 100 do\n"
        "  if #io.read(f, 8192) < 8192 then io.seek(f, 0) end end end }",
        100);
}
BENCHMARK(BM_LuaFileLargeRead);

// 100 opens, a read of 16 bytes and a close each, a step.
void BM_LuaFileOpenReadClose(benchmark::State& state)
{
    run(state,
        "return { loop = function() for i = 1, 100 do\n"
        "  local f = io.open('data.txt', 'r') io.read(f, 16) io.close(f) end end }",
        100);
}
BENCHMARK(BM_LuaFileOpenReadClose);

} // namespace
