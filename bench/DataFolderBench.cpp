#include "app/DataFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

// A fresh data folder's set-up: settings, language and glyph files, devices and every language's
// help pages, all durable on disk (one run is one new folder).
void BM_FreshDataFolderSetUp(benchmark::State& state)
{
    DataFolder::initBuiltInFiles();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir base;
        const QString folder = base.path() + "/VELA-Atelon/Emulator";
        state.ResumeTiming();
        DataFolder::setUp(folder);
        DataFolder::copyHelpPages(folder);
        state.PauseTiming();
        base.remove();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshDataFolderSetUp)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
