// Feeds arbitrary bytes to the BMP reader through a file, as the firmware reads pictures.

#include "graphics/Image.h"
#include "graphics/MediaFiles.h"
#include "tests/fuzz/FuzzFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzFile(data, size, "bmp");
    if (!path)
        return 0;
    Image* image = nullptr;
    if (LoadBitmap(path, &image) == 0)
        std::free(image);
    return 0;
}
