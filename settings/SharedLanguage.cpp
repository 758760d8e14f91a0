/*
 * Publishes the current language code and a flag through atomics, so any thread can read them
 * without touching the locale.
 */
#include "settings/SharedLanguage.h"

#include <atomic>
#include <cstdint>

namespace {

// The code's two letters, the first in the low byte.
std::atomic<uint32_t> letters{'e' | 'n' << 8};
std::atomic<bool> read{false};

} // namespace

std::string sharedLanguage()
{
    const uint32_t code = letters.load();
    const char text[3] = {static_cast<char>(code & 0xff), static_cast<char>(code >> 8 & 0xff), '\0'};
    return text;
}

void setSharedLanguage(const char* code)
{
    // Both letters go into one value, so a reader never sees halves of two codes. A third letter
    // is dropped.
    const uint32_t first = code && code[0] ? static_cast<unsigned char>(code[0]) : 0;
    const uint32_t second = first ? static_cast<unsigned char>(code[1]) : 0;
    letters.store(first | second << 8);
}

bool sharedLanguageRead()
{
    return read.load();
}

void setSharedLanguageRead(bool value)
{
    read.store(value);
}
