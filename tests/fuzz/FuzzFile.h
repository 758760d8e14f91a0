#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// Puts the fuzzer's bytes into one private file per process (made once in $TMPDIR or /tmp,
// ending in ".<ext>" with a three-letter ext, removed at exit) so that readers of picture files
// can be fed as the firmware feeds them. Null when the file cannot be written.
inline const char* fuzzFile(const uint8_t* data, size_t size, const char* ext)
{
    struct TempFile
    {
        std::string path;
        ~TempFile()
        {
            if (!path.empty())
                unlink(path.c_str());
        }
    };
    static const TempFile file = [ext] {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/vela-fuzz-XXXXXX." + ext;
        const int fd = mkstemps(&name[0], 4);
        if (fd < 0)
            return TempFile();
        close(fd);
        return TempFile{name};
    }();
    if (file.path.empty())
        return nullptr;
    FILE* out = std::fopen(file.path.c_str(), "wb");
    if (!out)
        return nullptr;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return nullptr;
    return file.path.c_str();
}
