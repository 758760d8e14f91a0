#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// A fuzz target runs in a private temporary data folder, made the working directory on first
// use and removed at exit. Each input starts from an empty folder.
namespace fuzz {

// Empties the data folder (entering it first when needed) and creates the given sub-folders.
void freshDataFolder(std::initializer_list<const char*> folders = {});
// Writes bytes to a file below the data folder, creating its folders.
void writeFile(const std::string& relative, const uint8_t* data, size_t size);
void writeFile(const std::string& relative, const std::string& text);

// The fuzzer's bytes for a JSON reader callback, in the chunks the file reader hands out or,
// with shortChunks, now and then in short ones so that tokens straddle refills.
struct MemoryInput
{
    const uint8_t* data;
    size_t size;
    size_t position;
    bool shortChunks;
};
int readMemory(unsigned char* buffer, int size, bool start, const void* context);

// One record of an input made of an operation byte, a length byte and up to that many bytes
// (fewer at the end of the input).
struct Record
{
    uint8_t op;
    size_t size;
    unsigned char bytes[256];
};
// Reads the record at `at` and moves `at` past it; false when no whole head is left.
bool nextRecord(const uint8_t* data, size_t size, size_t& at, Record& record);

} // namespace fuzz
