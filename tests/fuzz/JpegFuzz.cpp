// Feeds arbitrary bytes to the JPEG decoder through a file, as the firmware reads pictures, and from
// memory, as an application's pictures are decoded.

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
    // The bytes an application's picture was read into, decoded from memory.
    Media::MediaImage fromBytes;
    Media::createImageFromBytes(&fromBytes, data, size, "fuzz.jpg");
    // As the page renderer decodes: on the heap, reduced to the size shown (taken from the data).
    Media::usePictureHeap(true);
    Media::MediaImage shown;
    unsigned fullW = 0;
    unsigned fullH = 0;
    Media::createImageFromFile(&shown, path, size > 0 ? data[0] : 0u, size > 1 ? data[size - 1] : 0u, &fullW, &fullH);
    Media::usePictureHeap(false);
    return 0;
}
