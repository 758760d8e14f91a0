#include "base/MemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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
