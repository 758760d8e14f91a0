#include "base/MemoryPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

// One allocation and its release on the firmware pool, per block size.
static void BM_PoolMallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = tlsf_malloc(size);
        benchmark::DoNotOptimize(p);
        tlsf_free(p);
    }
}
BENCHMARK(BM_PoolMallocFree)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Arg(1 << 20);

// The same pair while a few thousand blocks of mixed sizes keep the pool fragmented.
static void BM_PoolMallocFreeFragmented(benchmark::State& state)
{
    std::mt19937 random(1);
    std::vector<void*> live;
    for (int i = 0; i < 4000; ++i)
        live.push_back(tlsf_malloc(16 + random() % 1500));
    for (size_t i = 0; i < live.size(); i += 3) {
        tlsf_free(live[i]);
        live[i] = nullptr;
    }
    std::vector<size_t> sizes(1024);
    for (size_t& s : sizes)
        s = 8 + random() % 3000;
    size_t n = 0;
    for (auto _ : state) {
        void* p = tlsf_malloc(sizes[n++ & 1023]);
        benchmark::DoNotOptimize(p);
        tlsf_free(p);
    }
    for (void* p : live)
        tlsf_free(p);
}
BENCHMARK(BM_PoolMallocFreeFragmented);

// The C library's allocator on the same pattern, for comparison.
static void BM_SystemMallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_SystemMallocFree)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Arg(1 << 20);

// A step of an application on a pool of its own: 3,000 small requests (Lua's objects, 24 to 104
// bytes) in a pool that a mixed heap with every other block freed left in pieces, then their
// release in another order (the collection). Timed: the requests, as the firmware step makes them;
// the releases, apart (BM_PoolStepPatternRelease), as the collection thread made them one lock each
// and makes them now, a batch under one lock (BM_PoolStepPatternReleaseBatched).
enum class Timed { Requests, Releases, BatchedReleases };

static void stepPattern(benchmark::State& state, Timed timed)
{
    static constexpr size_t kBytes = size_t(8) << 20;
    std::unique_ptr<unsigned char[]> memory(new unsigned char[kBytes]);
    MemoryPool pool(memory.get(), kBytes);
    std::mt19937 random(1);
    std::vector<void*> kept;
    for (int i = 0; i < 20000; ++i)
        kept.push_back(pool.allocate(16 + random() % 200));
    for (size_t i = 0; i < kept.size(); i += 2)
        pool.release(kept[i]);
    std::vector<size_t> sizes(3000);
    for (size_t& s : sizes)
        s = 24 + (random() % 6) * 16;
    std::vector<void*> live(sizes.size());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < sizes.size(); ++i)
            live[i] = pool.allocate(sizes[i]);
        benchmark::DoNotOptimize(live.data());
        const auto made = std::chrono::steady_clock::now();
        std::shuffle(live.begin(), live.end(), random);
        const auto shuffled = std::chrono::steady_clock::now();
        if (timed == Timed::BatchedReleases) {
            MemoryPool::ReleaseBatch batch(pool);
            for (size_t i = 0; i < live.size(); ++i)
                batch.release(live[i], sizes[i]);
        } else {
            for (void* p : live)
                pool.release(p);
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(timed == Timed::Requests ? made - start : end - shuffled).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sizes.size()));
}
static void BM_PoolStepPattern(benchmark::State& state) { stepPattern(state, Timed::Requests); }
static void BM_PoolStepPatternRelease(benchmark::State& state) { stepPattern(state, Timed::Releases); }
static void BM_PoolStepPatternReleaseBatched(benchmark::State& state) { stepPattern(state, Timed::BatchedReleases); }
BENCHMARK(BM_PoolStepPattern)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolStepPatternRelease)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolStepPatternReleaseBatched)->UseManualTime()->Unit(benchmark::kMicrosecond);
