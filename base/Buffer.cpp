/*
 * Keeps a byte queue in a ring: write adds at writeIndex, read takes at readIndex, and both wrap
 * at size. The searches look without consuming, and readLine uses them to take out one line. Until
 * init succeeds, size is 0 and reads and writes return 0.
 */
#include "base/Buffer.h"

#include "base/MemoryPool.h"

#include <cstring>

Buffer::~Buffer()
{
    deInit();
}

// Earlier contents are released first, even if the new request then fails. A request for 0 bytes
// counts as a failure.
int Buffer::init(uint32_t bytes)
{
    deInit();
    data = static_cast<uint8_t*>(tlsf_malloc(bytes));
    if (!data || bytes == 0) {
        tlsf_free(data);
        data = nullptr;
        return 0;
    }
    size = bytes;
    clear();
    delimiter = 10;
    flags = FlagReady | FlagOwned;
    return 1;
}

void Buffer::deInit()
{
    if (flags & FlagOwned)
        tlsf_free(data);
    data = nullptr;
    flags = 0;
    size = 0;
    clear();
}

void Buffer::clear()
{
    writeIndex = 0;
    readIndex = 0;
}

uint32_t Buffer::getFree() const
{
    if (size == 0)
        return 0;
    if (writeIndex == readIndex)
        return size - 1;
    if (writeIndex < readIndex)
        return readIndex - writeIndex - 1;
    // With size 8, writeIndex 6 and readIndex 2, 4 bytes are held and 8 + 2 - 6 - 1 = 3 are free.
    return size + readIndex - writeIndex - 1;
}

uint32_t Buffer::getFull() const
{
    return size == 0 ? 0 : (size + writeIndex - readIndex) % size;
}

uint32_t Buffer::write(const uint8_t* bytes, uint32_t n)
{
    const uint32_t free = getFree();
    if (n > free)
        n = free;
    if (n == 0 || !bytes)
        return 0;
    // Copies up to the end of the array, then the rest from its start: size 8, writeIndex 6 and n
    // 4 put 2 bytes at 6 and 2 at 0, leaving writeIndex at 2.
    const uint32_t first = n < size - writeIndex ? n : size - writeIndex;
    std::memcpy(data + writeIndex, bytes, first);
    std::memcpy(data, bytes + first, n - first);
    writeIndex = (writeIndex + n) % size;
    return n;
}

uint32_t Buffer::read(uint8_t* bytes, uint32_t n)
{
    const uint32_t full = getFull();
    if (n > full)
        n = full;
    if (n == 0 || !bytes)
        return 0;
    const uint32_t first = n < size - readIndex ? n : size - readIndex;
    std::memcpy(bytes, data + readIndex, first);
    std::memcpy(bytes + first, data, n - first);
    readIndex = (readIndex + n) % size;
    return n;
}

int Buffer::readChar(uint8_t* byte)
{
    return static_cast<int>(read(byte, 1));
}

int Buffer::findElement(uint8_t byte) const
{
    const uint32_t full = getFull();
    for (uint32_t i = 0; i < full; ++i)
        if (at(i) == byte)
            return static_cast<int>(i);
    return -1;
}

int Buffer::find(const uint8_t* bytes, uint32_t n) const
{
    const uint32_t full = getFull();
    if (!bytes || n == 0 || n > full)
        return -1;
    for (uint32_t start = 0; start + n <= full; ++start) {
        uint32_t i = 0;
        while (i < n && at(start + i) == bytes[i])
            ++i;
        if (i == n)
            return static_cast<int>(start);
    }
    return -1;
}

int Buffer::readLine(String& text)
{
    text.clear();
    const uint32_t full = getFull();
    if (full == 0)
        return 0;
    const int end = findElement(delimiter);
    // Without a delimiter the line is incomplete and stays queued, unless the ring is full, when
    // no delimiter could arrive, or at least 255 bytes are waiting.
    if (end < 0 && full != getSize() - 1 && full < 255)
        return 0;
    int before = 0;
    uint8_t byte = 0;
    while (getFull() > 0) {
        // Appended before it is read, so a byte that text refuses stays in the ring for the next
        // call.
        if (text.append(static_cast<char>(at(0))) != 0)
            break;
        readChar(&byte);
        if (byte == delimiter)
            break;
        ++before;
    }
    return before;
}
