#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count (its interface header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

namespace soak {

// Growth of the C heap and of the pool from after the start-up to the end of the run that still
// counts as the same level: the run's own bookkeeping, caches filled once (glyphs, pictures),
// the message line.
constexpr size_t cHEAP_TOLERANCE = 256 * 1024;
constexpr size_t cPOOL_TOLERANCE = 16 * 1024;

// Bytes of the C heap in use: glibc's own count, or the address sanitizer's when it owns malloc.
inline size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

inline const char* heapCounterName()
{
#if defined(__SANITIZE_ADDRESS__)
    return "asan";
#else
    return "glibc";
#endif
}

struct Percentiles {
    float p50 = 0;
    float p99 = 0;
    float p999 = 0;
    float max = 0;
};

// Nearest-rank percentiles of the step times (the vector is sorted in place).
inline Percentiles percentiles(std::vector<float>& times)
{
    Percentiles result;
    if (times.empty())
        return result;
    std::sort(times.begin(), times.end());
    const auto rank = [&times](double p) {
        size_t index = static_cast<size_t>(p * static_cast<double>(times.size()));
        return times[std::min(index, times.size() - 1)];
    };
    result.p50 = rank(0.50);
    result.p99 = rank(0.99);
    result.p999 = rank(0.999);
    result.max = times.back();
    return result;
}

} // namespace soak
