#include "lua/LuaPattern.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Steps granted to one input: a pattern that backtracks for ever is cut off like the budget
// cuts it off in the firmware.
uint64_t stepsLeft = 0;

bool grant(uint64_t steps)
{
    if (steps > stepsLeft)
        return false;
    stepsLeft -= steps;
    return true;
}

} // namespace

// Input: the pattern, a zero byte, the subject. The pattern is tried at every position of the
// subject as find does, and every capture is read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, size);
    const size_t patternLength = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
    const char* subject = zero ? bytes + patternLength + 1 : bytes + size;
    const size_t subjectLength = size - (subject - bytes);
    stepsLeft = 200000;
    LuaPattern m(subject, subjectLength, bytes, patternLength, grant);
    for (size_t at = 0; at <= subjectLength; ++at) {
        const char* end = nullptr;
        const LuaPattern::Result result = m.matchAt(subject + at, &end);
        if (result == LuaPattern::Error || result == LuaPattern::OutOfBudget)
            break;
        if (result != LuaPattern::Match)
            continue;
        if (end < subject + at || end > subject + subjectLength)
            __builtin_trap();
        for (int i = 0; i < m.captureCount(); ++i) {
            const LuaPattern::Capture& c = m.capture(i);
            if (c.length >= 0 && (c.start < subject || c.start + c.length > subject + subjectLength))
                __builtin_trap();
        }
    }
    return 0;
}
