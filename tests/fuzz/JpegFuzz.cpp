// Feeds arbitrary bytes to the JPEG decoder through a file, as the firmware reads pictures.

#include "graphics/Media.h"
#include "tests/fuzz/FuzzFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzFile(data, size, "jpg");
    if (!path)
        return 0;
    Media::MediaImage image;
    Media::createImageFromFile(&image, path);
    return 0;
}
