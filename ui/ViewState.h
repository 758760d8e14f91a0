#pragma once

#include <cstddef>
#include <cstdint>

// A fingerprint of what a repaint would show: a screen adds the values its paint reads that can
// change without a handler asking for a repaint. While the fingerprint stays the same the step
// skips its regular repaint.
class ViewState
{
public:
    void add(uint64_t value)
    {
        hash = (hash ^ value) * cPRIME;
        hash ^= hash >> 29;
    }
    void add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * cPRIME;
        add(static_cast<uint64_t>(size));
    }
    // A text up to its terminating zero (null adds a mark of its own).
    void addText(const char* text)
    {
        if (!text) {
            add(~0ull);
            return;
        }
        size_t n = 0;
        while (text[n])
            ++n;
        add(text, n);
    }
    uint64_t value() const { return hash; }

private:
    static constexpr uint64_t cPRIME = 0x100000001B3ull;
    uint64_t hash = 0xCBF29CE484222325ull;
};
