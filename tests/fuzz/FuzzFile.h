#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// Puts the fuzzer's bytes into one private file per process (made once, ending in ".<ext>" with
// a three-letter ext) so that readers of picture files can be fed as the firmware feeds them.
// Null when the file cannot be written.
inline const char* fuzzFile(const uint8_t* data, size_t size, const char* ext)
{
    static const std::string file = [ext] {
        std::string name = std::string("/tmp/vela-fuzz-XXXXXX.") + ext;
        const int fd = mkstemps(&name[0], 4);
        if (fd < 0)
            return std::string();
        close(fd);
        return name;
    }();
    if (file.empty())
        return nullptr;
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return nullptr;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return nullptr;
    return file.c_str();
}
