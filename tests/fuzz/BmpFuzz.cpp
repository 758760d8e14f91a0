// Feeds arbitrary bytes to the BMP reader through a file, as the firmware reads pictures.

#include "graphics/Image.h"
#include "graphics/Media.h"
#include "graphics/MediaFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One private file per process, made once; the decoders pick their format by its extension.
    static const std::string file = [] {
        char name[] = "/tmp/vela-fuzz-XXXXXX.bmp";
        const int fd = mkstemps(name, 4);
        if (fd < 0)
            return std::string();
        close(fd);
        return std::string(name);
    }();
    if (file.empty())
        return 0;
    const char* path = file.c_str();
    FILE* out = std::fopen(path, "wb");
    if (!out)
        return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written)
        return 0;
    Image* image = nullptr;
    if (LoadBitmap(path, &image) == 0)
        std::free(image);
    return 0;
}
