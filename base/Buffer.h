#pragma once

#include "base/String.h"

#include <cstdint>

// A ring of bytes on the memory pool. It holds at most size - 1 bytes: empty when both indexes
// are equal, full when the write index is one behind the read index.
class Buffer
{
public:
    enum : uint8_t { FlagReady = 1, FlagOwned = 2 };

    Buffer() = default;
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // 1 with an empty ring of size bytes, or 0 (size 0) when the pool has no room.
    int init(uint32_t bytes);
    void deInit();
    void clear();
    uint32_t getFree() const;
    uint32_t getFull() const;
    uint32_t getSize() const { return size; }
    // The number of bytes taken or given.
    uint32_t write(const uint8_t* bytes, uint32_t n);
    uint32_t read(uint8_t* bytes, uint32_t n);
    int readChar(uint8_t* byte);
    // Offsets from the read position, or -1.
    int findElement(uint8_t byte) const;
    int find(const uint8_t* bytes, uint32_t n) const;
    // Moves one line (delimiter included) into text; the number of bytes before the delimiter.
    int readLine(String& text);

private:
    uint8_t at(uint32_t offset) const { return data[(readIndex + offset) % size]; }

    uint32_t size = 0;
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    uint8_t* data = nullptr;
    uint8_t flags = 0;
    uint8_t delimiter = 10;
};
