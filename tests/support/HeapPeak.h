#pragma once

#include <cstddef>

// Measures the C heap's high-water mark over a stretch of code: bytes taken with malloc, calloc
// and realloc while tracking is on, less the bytes freed. Linking this in replaces the program's
// malloc family with counting wrappers around glibc's own; under the address or thread sanitizer,
// which own malloc, it counts through the sanitizer's allocation hooks instead.
class HeapPeak
{
public:
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // The largest number of bytes in use at once since construction.
    size_t peak() const;
};
