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

} // namespace fuzz
