/*
 * Converts between files and pictures or sound held in memory: 1-bit BMP in, PNG screenshots and
 * PCM WAV out. A screenshot passes from the frame buffer into a std::string, then into a 24-bit
 * MediaImage, through lodepng and into a SafeFile. The copy comes first, so the slow encoding and
 * disk work no longer touch the display. Both writers open a SafeFile, write to it, and then
 * commit or abort depending on the result of the write.
 */
#include "graphics/MediaFiles.h"

#include "base/FileHelpers.h"
#include "base/SafeFile.h"
#include "base/String.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"
#include "graphics/Media.h"

#include <lodepng.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Builds the value byte by byte, so p needs no alignment: the BMP data offset sits at byte 10 of
// its header. Bytes 36 00 00 00 give 54.
uint32_t le32(const unsigned char* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

void put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Low half first, so the file is little-endian on any host: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(unsigned char* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A short read counts as failure, so callers never use a half-filled buffer.
bool readWhole(FILE** file, unsigned char* buffer, int size)
{
    int count = 0;
    return readFile(reinterpret_cast<char*>(buffer), size, file, &count) == 0 && count == size;
}

// Sets *image only on success; a failing read after the allocation frees the block first.
int loadBitmap(FILE** file, Image** image)
{
    unsigned char header[14];
    if (!readWhole(file, header, sizeof header) || header[0] != 'B' || header[1] != 'M')
        return 7;
    const uint32_t dataOffset = le32(header + 10);
    unsigned char info[40];
    if (!readWhole(file, info, sizeof info) || info[0] < 40)
        return 7;
    const uint32_t infoSize = le32(info);
    const uint32_t width = le32(info + 4);
    const uint32_t height = le32(info + 8);
    // Sizes are read as unsigned, so a negative height (a top-down BMP) becomes huge and is
    // refused here. The side limits are tested before the product, which therefore cannot
    // overflow: 320 x 100 just passes, 320 x 240 does not.
    if (info[14] != 1 || width > 320 || height > 240 || width * height > 32000 || width % 8 != 0)
        return 4;
    bool invert = false;
    // The palette follows the 14-byte file header and the info header; the first test keeps that
    // sum from wrapping.
    if (infoSize > 0xFFFFFFFFu - 14 || fSeek(14 + infoSize, file) != 0)
        return 5;
    unsigned char palette[4];
    // When colour 0 is black, clear bits are the dark ones and must be flipped to give dark pixels
    // as set bits. If the palette cannot be read, the bits stay as they are.
    if (readWhole(file, palette, sizeof palette))
        invert = le32(palette) == 0;
    if (fSeek(dataOffset, file) != 0)
        return 5;
    const unsigned rowBytes = width / 8;
    // BMP rows are padded to 4 bytes: width 72 gives 9 bytes of pixels but 12 in the file. The
    // widest picture, 320, needs 40, exactly the size of row.
    const unsigned fileRow = (rowBytes + 3) & ~3u;
    Image* record = static_cast<Image*>(std::malloc(sizeof(Image) + rowBytes * height));
    if (!record)
        return 1;
    unsigned char* pixels = reinterpret_cast<unsigned char*>(record + 1);
    unsigned char row[40];
    for (unsigned r = 0; r < height; ++r) {
        if (!readWhole(file, row, static_cast<int>(fileRow))) {
            std::free(record);
            return 5;
        }
        // The file stores the bottom row first, so row 0 goes to the end of the block.
        unsigned char* out = pixels + (height - 1 - r) * rowBytes;
        for (unsigned i = 0; i < rowBytes; ++i)
            out[i] = invert ? static_cast<unsigned char>(~row[i]) : row[i];
    }
    record->width = static_cast<unsigned short>(width);
    record->height = static_cast<unsigned short>(height);
    record->bpp = 1;
    record->data = pixels;
    *image = record;
    return 0;
}

// The largest screenshot number in the data folder, or -1 when the folder cannot be read.
int lastScreenshotNumber()
{
    DIR* dir = nullptr;
    if (openDir(".", &dir) != 0 || !dir)
        return -1;
    int highest = 0;
    FileFolder entry;
    for (;;) {
        entry.name.clear();
        entry.flags = 0;
        // An entry that cannot be queried still has its name: it is counted, never skipped over.
        if (readDir(".", &dir, &entry) != 0 && entry.name.isEmpty())
            break;
        const char* name = entry.name.c_str();
        if (name[0] == '.' || entry.isFolder())
            continue;
        if (strncasecmp(name, "SCREEN", 6) != 0 || strcasecmp(getExt(name), "PNG") != 0)
            continue;
        // Counting stops once the number passes 999: "SCREEN1234.PNG" reaches 1234 and is ignored,
        // "screen007.png" gives 7. A name without digits gives 0.
        int number = 0;
        for (const char* p = name + 6; *p >= '0' && *p <= '9' && number <= 999; ++p)
            number = number * 10 + (*p - '0');
        if (number <= 999 && number > highest)
            highest = number;
    }
    closeDir(&dir);
    return highest;
}

} // namespace

int LoadBitmap(const char* path, Image** image)
{
    if (!image)
        return 1;
    FILE* file = nullptr;
    if (openFileRead(path, &file) != 0)
        return 5;
    const int result = loadBitmap(&file, image);
    closeFile(&file);
    return result;
}

int SaveBitmap(DisplayAdapter* view, String* name)
{
    if (!view)
        return 1;
    std::string frame;
    copyFrame(view, &frame);
    std::string chosen;
    const int result = writeScreenshot(frame, &chosen);
    // Appended whatever the result; chosen is still empty if writeScreenshot failed before it
    // settled on a name.
    if (name)
        name->append(chosen.c_str());
    return result;
}

void copyFrame(DisplayAdapter* view, std::string* frame)
{
    frame->assign(reinterpret_cast<const char*>(view->getFrameBuffer()), Display::BUFFER_SIZE);
}

int writeScreenshot(const std::string& pixels, std::string* name)
{
    // The memcpy below takes BUFFER_SIZE bytes from this string, so any other length is refused.
    if (pixels.size() != static_cast<size_t>(Display::BUFFER_SIZE))
        return 1;
    const int highest = lastScreenshotNumber();
    // The next number follows the highest one and gaps are not filled: 1 and 7 on disk give
    // Screen008.png. An empty folder gives 001.
    if (highest < 0 || highest >= 999)
        return 5;
    char fileName[16];
    std::snprintf(fileName, sizeof fileName, "Screen%03d.png", highest + 1);

    Media::MediaImage frame(Display::WIDTH, Display::HEIGHT, 24);
    if (!frame.pixels)
        return 1;
    std::memcpy(frame.pixels, pixels.data(), Display::BUFFER_SIZE);

    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGB;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGB;
    state.info_png.color.bitdepth = 8;
    // Fixed Huffman codes, a 64-byte window and no lazy matching make encoding quicker at the
    // price of a larger file.
    state.encoder.zlibsettings.btype = 1;
    state.encoder.zlibsettings.use_lz77 = 1;
    state.encoder.zlibsettings.windowsize = 64;
    state.encoder.zlibsettings.nicematch = 64;
    state.encoder.zlibsettings.lazymatching = 0;
    unsigned char* png = nullptr;
    size_t size = 0;
    const unsigned error = lodepng_encode(&png, &size, frame.pixels, Display::WIDTH, Display::HEIGHT, &state);
    lodepng_state_cleanup(&state);
    // SafeFile takes the length as an int, hence the upper limit on size.
    if (error || size > 0x7FFFFFFF) {
        std::free(png);
        return 1;
    }
    if (name)
        name->append(fileName);
    SafeFile file;
    int result = file.open(fileName);
    if (result == 0) {
        result = file.write(png, static_cast<int>(size));
        if (result == 0)
            result = file.commitNew();
        else
            file.abort();
    }
    std::free(png);
    return result;
}

// count is the number of samples over all channels together, so 1000 stereo frames are 2000.
int SaveWav(const char* path, short* samples, unsigned count, unsigned rate, unsigned char channels)
{
    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put32(header + 4, count * 2 + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);
    put16(header + 22, channels);
    put32(header + 24, rate);
    put32(header + 28, rate * 2 * channels);
    put16(header + 32, 2u * channels);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, count * 2);
    SafeFile file;
    int result = file.open(path);
    if (result != 0)
        return result;
    result = file.write(header, sizeof header);
    unsigned char chunk[512];
    for (unsigned at = 0; result == 0 && at < count;) {
        unsigned n = 0;
        // The inner loop also advances at. 600 samples go out as 256, 256 and 88; with count 0 the
        // file is just its header.
        for (; n < sizeof chunk / 2 && at < count; ++n, ++at)
            put16(chunk + 2 * n, static_cast<unsigned short>(samples[at]));
        result = file.write(chunk, static_cast<int>(n * 2));
    }
    if (result == 0)
        return file.commit();
    file.abort();
    return result;
}
