/*
 * Turns JPEG and PNG data into packed 8-bit pixels, stored blue first, and provides the pixel
 * allocator, scaler and decoding limits behind that. The file extension picks the decoder: JPEG
 * goes to the libjpeg code, while a PNG is read whole, decoded by LodePNG, reduced if necessary
 * and then has its red and blue swapped. Limits and error text are kept per thread, whereas the
 * replaceable clock and the choice between pool and C heap hold for the whole process. Pixel
 * blocks can come from either allocator, so they must be released with deleteImage. An image
 * object receives its pixels and size only once decoding has succeeded.
 */
#include "graphics/Media.h"

#include "base/Btea.h"
#include "base/FileHelpers.h"
#include "base/MemoryPool.h"
#include "base/MessageText.h"

#include <lodepng.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace Media {

// One text per thread, so decoders running side by side don't overwrite each other's message.
// Success does not clear it, and results for null arguments or an unknown extension leave it as it
// was, so read it only after a decoding failure.
thread_local String errorText;

namespace {

// Null selects the process clock in cpuTimeNs.
std::atomic<int64_t (*)()> cpuClock{nullptr};
// An absolute clock reading, not a duration; -1 means no deadline.
thread_local int64_t decodeUntilNs = -1;
// The limits are compared with a strict greater-than, so UINT64_MAX stands for no limit.
thread_local uint64_t decodeMaxFileBytes = UINT64_MAX;
thread_local uint64_t decodeMaxPixels = UINT64_MAX;
// Says which clock the deadline was measured on: the thread's own or the one behind cpuTimeNs. The
// two readings are not comparable.
thread_local bool decodeThreadClock = false;

}

// CPU time used by all threads of the process together, unless setCpuClock installed another
// source. A failing system clock reads as 0, which lies past no deadline.
int64_t cpuTimeNs()
{
    if (int64_t (*clock)() = cpuClock.load(std::memory_order_relaxed))
        return clock();
    timespec used{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0)
        return 0;
    // The seconds are widened before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns
    // give 2000000005.
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// Passing null goes back to the process clock. Relaxed order is enough because the pointer
// publishes no other data. The function may be called from any thread that decodes.
void setCpuClock(int64_t (*clock)())
{
    cpuClock.store(clock, std::memory_order_relaxed);
}

// CPU time of the calling thread alone; a clock installed with setCpuClock has no influence here.
int64_t threadCpuTimeNs()
{
    timespec used{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return 0;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// Saves the thread's current limits and puts its own in their place. A nested bound replaces the
// outer one entirely, even where the outer one is tighter. Bounds must end on the thread that made
// them, in reverse order, or the wrong values are restored.
DecodeBound::DecodeBound(int64_t untilNs, bool threadClock, uint64_t maxFileBytes, uint64_t maxPixels)
    : previous(decodeUntilNs), previousBytes(decodeMaxFileBytes), previousPixels(decodeMaxPixels),
      previousThreadClock(decodeThreadClock)
{
    // Every negative time becomes the single "no deadline" value; 0 is a real deadline that any
    // later reading passes.
    decodeUntilNs = untilNs < 0 ? -1 : untilNs;
    decodeThreadClock = threadClock;
    decodeMaxFileBytes = maxFileBytes;
    decodeMaxPixels = maxPixels;
}

DecodeBound::~DecodeBound()
{
    decodeUntilNs = previous;
    decodeThreadClock = previousThreadClock;
    decodeMaxFileBytes = previousBytes;
    decodeMaxPixels = previousPixels;
}

// A picture of exactly the limit is still accepted.
bool DecodeBound::tooLarge(uint64_t pixels)
{
    return pixels > decodeMaxPixels;
}

// Without a deadline the first test fails and no clock is read, so decoders can call this often at
// little cost.
bool DecodeBound::passed()
{
    return decodeUntilNs >= 0 && (decodeThreadClock ? threadCpuTimeNs() : cpuTimeNs()) > decodeUntilNs;
}

bool DecodeBound::tooLong(uint64_t bytes)
{
    return bytes > decodeMaxFileBytes;
}

namespace {

// Case is ignored, so "jpg" and "JPG" choose the same decoder.
bool extensionIs(const char* path, const char* ext)
{
    return strcasecmp(getExt(path), ext) == 0;
}

void setError(int message)
{
    errorText.assign(messageText(message));
}

// Works in place; bytes is the step from pixel to pixel (3 or 4). Green and alpha stay put, and a
// second call restores the first order.
void swapFirstAndThird(unsigned char* pixels, unsigned w, unsigned h, unsigned bytes)
{
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i, pixels += bytes) {
        const unsigned char t = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = t;
    }
}

// Bytes of filtered scanlines a PNG of this header inflates to (interlaced passes included).
uint64_t inflatedSize(unsigned w, unsigned h, unsigned bitsPerPixel, bool interlaced)
{
    // Each row is one filter byte plus its pixels rounded up to whole bytes: 10 pixels of 1 bit
    // take 1 + 2 = 3 bytes. An empty pass has no rows and so no filter bytes either.
    auto passBytes = [bitsPerPixel](uint64_t pw, uint64_t ph) {
        return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bitsPerPixel + 7) / 8);
    };
    if (!interlaced)
        return passBytes(w, h);
    // First column and row of the seven Adam7 passes, and the distance between the pixels each
    // pass takes.
    static const unsigned startX[7] = {0, 4, 0, 2, 0, 1, 0};
    static const unsigned startY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const unsigned stepX[7] = {8, 8, 4, 4, 2, 2, 1};
    static const unsigned stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Counts the columns of the pass, rounding up. In the second pass (start 4, step 8) a
        // width of 5 gives 8 / 8 = 1 and a width of 4 gives 7 / 8 = 0. Adding the step before
        // subtracting the start keeps the unsigned value from wrapping.
        const uint64_t pw = (static_cast<uint64_t>(w) + stepX[p] - startX[p] - 1) / stepX[p];
        const uint64_t ph = (static_cast<uint64_t>(h) + stepY[p] - startY[p] - 1) / stepY[p];
        total += passBytes(pw, ph);
    }
    return total;
}

// Where createImage takes pixels (usePictureHeap).
std::atomic<bool> pictureHeap{false};

} // namespace

// Takes an uninitialised block for packed rows without padding. Null means a side below 1, a depth
// other than 24 or 32, or no room.
unsigned char* createImage(int w, int h, unsigned char bpp)
{
    if (w <= 0 || h <= 0 || (bpp != 24 && bpp != 32))
        return nullptr;
    // Computed in 64 bits, where two int sides times 4 bytes cannot overflow; the check below then
    // keeps the size_t casts exact on 32-bit targets.
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * (bpp / 8u);
    if (bytes > SIZE_MAX / 2)
        return nullptr;
    if (pictureHeap.load(std::memory_order_relaxed))
        return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
    return static_cast<unsigned char*>(tlsf_malloc(static_cast<size_t>(bytes)));
}

void deleteImage(unsigned char* pixels)
{
    if (!pixels)
        return;
    // The address decides, not the current usePictureHeap setting, so a block taken before the
    // setting changed still goes back to its own allocator.
    if (memoryPool().owns(pixels))
        tlsf_free(pixels);
    else
        std::free(pixels);
}

// Applies to blocks taken afterwards, on every thread; existing ones remain valid.
void usePictureHeap(bool on)
{
    pictureHeap.store(on, std::memory_order_relaxed);
}

bool picturesOnHeap()
{
    return pictureHeap.load(std::memory_order_relaxed);
}

// The size is recorded even when no block could be had, so test pixels before using the image.
MediaImage::MediaImage(unsigned w, unsigned h, unsigned char depth)
    : width(w), height(h), bpp(depth), pixels(nullptr)
{
    if (w <= INT_MAX && h <= INT_MAX)
        pixels = createImage(static_cast<int>(w), static_cast<int>(h), depth);
}

MediaImage::~MediaImage()
{
    deleteImage(pixels);
}

// Clearing the pointer keeps the destructor or a second reset from freeing the block again. The
// depth is kept.
void MediaImage::reset()
{
    deleteImage(pixels);
    pixels = nullptr;
    width = 0;
    height = 0;
}

// The result is 0 in every case; a failed allocation shows only as null target->pixels. The
// target's pointer is overwritten without being released, so pass a target that holds no block.
int MediaImage::getResized(MediaImage* target, unsigned w, unsigned h, ResizeOperation op) const
{
    if (!target)
        return 0;
    // An equal size needs no scaling and is copied directly, whatever the operation.
    if (w == width && h == height) {
        unsigned char* block = createImage(static_cast<int>(w), static_cast<int>(h), bpp);
        target->pixels = block;
        if (!block)
            return 0;
        if (pixels)
            std::memcpy(block, pixels, static_cast<size_t>(w) * h * (bpp / 8u));
        target->width = w;
        target->height = h;
        target->bpp = bpp;
        return 0;
    }
    // Shrinks one side of the box to keep the picture's proportions, comparing cross products
    // instead of fractions. For 640 x 480 into 320 x 320, wH is 153600 and Wh is 204800, so h
    // becomes 153600 / 640 = 240.
    if (op == Fit) {
        const uint32_t wH = static_cast<uint32_t>(w) * height;
        const uint32_t Wh = static_cast<uint32_t>(width) * h;
        if (wH < Wh && width != 0)
            h = wH / width;
        else if (wH > Wh && height != 0)
            w = Wh / height;
    } else if (op != Stretch) {
        // An operation other than Fit or Stretch leaves the target untouched.
        return 0;
    }
    target->pixels = w <= INT_MAX && h <= INT_MAX ? createImage(static_cast<int>(w), static_cast<int>(h), bpp)
                                                  : nullptr;
    if (!target->pixels)
        return 0;
    target->width = w;
    target->height = h;
    target->bpp = bpp;
    if (pixels)
        resizeBilinear(pixels, static_cast<int>(width), static_cast<int>(height), target->pixels, static_cast<int>(w),
                       static_cast<int>(h), bpp);
    return 0;
}

// Maps each target pixel back into the source and blends the four pixels around that point. Both
// pictures must be packed without row padding and have the same depth; with 32 bits alpha is
// blended like a colour.
void resizeBilinear(const unsigned char* src, int srcW, int srcH, unsigned char* dst, int dstW, int dstH,
                    unsigned char bpp)
{
    if (dstW < 1 || dstH < 1 || srcW < 1 || srcH < 1 || !src || !dst)
        return;
    const int b = bpp / 8;
    const int channels = b == 4 ? 4 : 3;
    // Using srcW - 1 keeps sample points inside the source: 3 columns stretched to 4 give a step
    // of 0.5 and samples at 0, 0.5, 1 and 1.5.
    const float fx = static_cast<float>(srcW - 1) / dstW;
    const float fy = static_cast<float>(srcH - 1) / dstH;
    for (int i = 0; i < dstH; ++i) {
        const float sy = i * fy;
        const int y0 = static_cast<int>(sy);
        const float ty = sy - y0;
        // On the last row, or in a source of one row, the lower neighbour is the row itself, so
        // nothing past the picture is read.
        const int y1 = y0 + 1 < srcH ? y0 + 1 : srcH - 1;
        for (int j = 0; j < dstW; ++j) {
            const float sx = j * fx;
            const int x0 = static_cast<int>(sx);
            const float tx = sx - x0;
            const int x1 = x0 + 1 < srcW ? x0 + 1 : srcW - 1;
            const unsigned char* p = src + (static_cast<size_t>(y0) * srcW + x0) * b;
            const unsigned char* q = src + (static_cast<size_t>(y0) * srcW + x1) * b;
            const unsigned char* r = src + (static_cast<size_t>(y1) * srcW + x0) * b;
            const unsigned char* s = src + (static_cast<size_t>(y1) * srcW + x1) * b;
            unsigned char* out = dst + (static_cast<size_t>(i) * dstW + j) * b;
            for (int c = 0; c < channels; ++c) {
                // The four weights add up to 1. With ty 0 and tx 0.5, neighbours of 100 and 200
                // give 150; the cast drops any fraction.
                const float v = q[c] * tx * (1 - ty) + p[c] * (1 - tx) * (1 - ty) + r[c] * ty * (1 - tx)
                                + s[c] * tx * ty;
                out[c] = static_cast<unsigned char>(v);
            }
        }
    }
}

// JPEG gives 24-bit pixels and PNG 32-bit. Returns 0 on success, 1 for a null image and 7 for
// another extension. On success the image's pixel pointer is replaced without freeing an earlier
// block.
int createImageFromFile(MediaImage* image, const char* path)
{
    if (!image)
        return 1;
    if (extensionIs(path, "JPG") || extensionIs(path, "JPEG")) {
        unsigned char* pixels = nullptr;
        unsigned w = 0;
        unsigned h = 0;
        const int result = createJpgFromFile(&pixels, &w, &h, path, false);
        if (result == 0) {
            image->pixels = pixels;
            image->width = w;
            image->height = h;
            image->bpp = 24;
        }
        return result;
    }
    if (extensionIs(path, "PNG"))
        return createPngFromFileAlpha(image, path);
    return 7;
}

namespace {

// The whole file in a pool block; the caller frees it.
int readWholeFile(const char* path, unsigned char** buffer, unsigned* size)
{
    FILE* file = nullptr;
    const int result = openFileRead(path, &file);
    if (result != 0) {
        setError(318);
        return result;
    }
    *size = fSize(&file);
    // Checked before a buffer is taken, so a file over the limit costs no memory.
    if (DecodeBound::tooLong(*size)) {
        closeFile(&file);
        setError(318);
        return 5;
    }
    // With the pictures' pixels (usePictureHeap), freed by deleteImage.
    *buffer = pictureHeap.load(std::memory_order_relaxed) ? static_cast<unsigned char*>(std::malloc(*size ? *size : 1))
                                                          : static_cast<unsigned char*>(tlsf_malloc(*size));
    if (!*buffer) {
        closeFile(&file);
        setError(314);
        return 1;
    }
    int count = 0;
    // readFile counts in int, so a larger file is not read at all. That case, a read error and a
    // short read all end below as result 5, with the buffer freed and set to null.
    const int readResult =
        *size > INT_MAX ? 6 : readFile(reinterpret_cast<char*>(*buffer), static_cast<int>(*size), &file, &count);
    closeFile(&file);
    if (readResult != 0 || static_cast<unsigned>(count) < *size) {
        deleteImage(*buffer);
        *buffer = nullptr;
        setError(318);
        return 5;
    }
    return 0;
}

// Largest reduction of a picture the pool cannot hold whole (1/8, as for JPEG), and the most bytes
// its decoding may take on the C heap before it is reduced: a 2000 x 1500 picture at 32 bits. The
// decoding time grows with them (bench/PictureBench.cpp: about 55 ms of CPU for 2000 x 1500, 0.5 s
// for 2896 x 2896), so the ceiling also keeps a step's decoding near what the pool allowed before.
constexpr unsigned kMaxPngShift = 3;
// The limit is 12582912 bytes; 2000 x 1500 x 4 = 12000000 fits.
constexpr uint64_t kMaxPngDecodedBytes = 12u * 1024 * 1024;

// Averages each square of 2^shift pixels of a w x h picture into one pixel of the reduced copy.
void reducePixels(const unsigned char* src, unsigned w, unsigned h, unsigned shift, unsigned bytes,
                  unsigned char* dst)
{
    // Columns and rows that don't fill a whole square are dropped: a width of 1001 at shift 1
    // gives 500, and the last column is not used.
    const unsigned outW = w >> shift;
    const unsigned outH = h >> shift;
    const unsigned side = 1u << shift;
    const unsigned count = side * side;
    for (unsigned y = 0; y < outH; ++y) {
        for (unsigned x = 0; x < outW; ++x) {
            // At most 64 pixels of 255 are added, 16320 per channel, so the sums cannot overflow.
            unsigned sum[4] = {0, 0, 0, 0};
            for (unsigned dy = 0; dy < side; ++dy) {
                const unsigned char* p = src + ((static_cast<size_t>(y) * side + dy) * w + x * side) * bytes;
                for (unsigned dx = 0; dx < side; ++dx, p += bytes)
                    for (unsigned c = 0; c < bytes; ++c)
                        sum[c] += p[c];
            }
            unsigned char* out = dst + (static_cast<size_t>(y) * outW + x) * bytes;
            for (unsigned c = 0; c < bytes; ++c)
                out[c] = static_cast<unsigned char>(sum[c] / count);
        }
    }
}

// PNG bytes into a pool block of 8-bit RGB (bpp 24) or RGBA (bpp 32) pixels. The block is taken
// before LodePNG decodes, so a picture the pool cannot hold is not decoded whole into it: it is
// reduced by halves (to 1/8 at most) until its block can be had, when its decoding stays within
// kMaxPngDecodedBytes; otherwise it is refused without decoding.
int decodePng(const unsigned char* data, size_t size, unsigned char bpp, unsigned char** pixels, unsigned* w,
              unsigned* h, unsigned fitW = 0, unsigned fitH = 0, unsigned* fullW = nullptr, unsigned* fullH = nullptr)
{
    LodePNGState state;
    lodepng_state_init(&state);
    // LodePNG converts whatever colour type the file has to this layout, so the code below handles
    // just 3 or 4 bytes per pixel.
    state.info_raw.colortype = bpp == 32 ? LCT_RGBA : LCT_RGB;
    state.info_raw.bitdepth = 8;
    state.decoder.read_text_chunks = 0;
    state.decoder.remember_unknown_chunks = 0;
    unsigned width = 0;
    unsigned height = 0;
    // Reads only the header, so the size is known before memory is taken for pixels.
    unsigned error = lodepng_inspect(&width, &height, &state, data, size);
    // The size the header names, known also when no room is found for it.
    if (!error && fullW)
        *fullW = width;
    if (!error && fullH)
        *fullH = height;
    // Tests the full size, even if a reduced copy is wanted, because LodePNG has to decode every
    // pixel first.
    if (!error && DecodeBound::tooLarge(static_cast<uint64_t>(width) * height)) {
        lodepng_state_cleanup(&state);
        errorText.assign("PNG picture past its bound");
        return DECODE_CUT;
    }
    unsigned char* block = nullptr;
    unsigned shift = 0;
    uint64_t decodedBytes = 0;
    // Sides beyond int cannot be passed to createImage. The huge byte count makes this end as
    // result 5, a lasting refusal, instead of 1.
    if (!error && (width > INT_MAX || height > INT_MAX))
        decodedBytes = UINT64_MAX;
    if (!error && width <= INT_MAX && height <= INT_MAX) {
        decodedBytes = static_cast<uint64_t>(width) * height * (bpp / 8u);
        // Shown smaller: reduced while it stays at least the size shown.
        if (fitW != 0 || fitH != 0)
            while (shift < kMaxPngShift && (width >> (shift + 1)) >= fitW && (height >> (shift + 1)) >= fitH)
                ++shift;
        // From the heap, a picture is decoded whole only within the ceiling as well: its
        // decoding time grows with it.
        const bool heap = pictureHeap.load(std::memory_order_relaxed);
        // Past the ceiling, a picture is still tried when it goes whole into the pool, where the
        // pool's own size is the limit. Heap pictures and those already reduced to fit are refused
        // at once.
        const bool refused = decodedBytes > kMaxPngDecodedBytes && (heap || shift > 0);
        // Each failed try halves both sides: 1600 x 1200 at 32 bits asks for 7680000 bytes, then
        // 1920000, 480000 and 120000. The break leaves shift at the reduction that found room, and
        // the copying below relies on it.
        for (; !refused && shift <= kMaxPngShift && (shift == 0 || decodedBytes <= kMaxPngDecodedBytes); ++shift) {
            block = createImage(static_cast<int>(width >> shift), static_cast<int>(height >> shift), bpp);
            if (block)
                break;
        }
    }
    if (!error && !block) {
        lodepng_state_cleanup(&state);
        setError(314);
        // Past the ceiling no room would ever do; within it, room may be had later.
        return decodedBytes > kMaxPngDecodedBytes ? 5 : 1;
    }
    unsigned char* decoded = nullptr;
    if (!error) {
        const uint64_t limit =
            inflatedSize(width, height, lodepng_get_bpp(&state.info_png.color), state.info_png.interlace_method != 0);
        // Caps the inflated data at what the header's size and colour type account for, so a
        // stream that holds more cannot keep growing the buffer.
        state.decoder.zlibsettings.max_output_size = static_cast<size_t>(limit);
        error = lodepng_decode(&decoded, &width, &height, &state, data, size);
    }
    lodepng_state_cleanup(&state);
    if (error) {
        // LodePNG's own output comes from the C heap, while block may be from the pool; each must
        // go back its own way.
        std::free(decoded);
        deleteImage(block);
        errorText.assign(lodepng_error_text(error));
        // 83: LodePNG found no room for its own buffers.
        return error == 83 ? 1 : 5;
    }
    if (shift == 0)
        std::memcpy(block, decoded, static_cast<size_t>(width) * height * (bpp / 8u));
    else
        reducePixels(decoded, width, height, shift, bpp / 8u, block);
    std::free(decoded);
    *pixels = block;
    *w = width >> shift;
    *h = height >> shift;
    if (fullW)
        *fullW = width;
    if (fullH)
        *fullH = height;
    return 0;
}

} // namespace

// The name serves only for its extension. The data stays the caller's, and the image is left alone
// on failure.
int createImageFromBytes(MediaImage* image, const unsigned char* data, size_t size, const char* name)
{
    if (!image || !data)
        return 1;
    unsigned char* pixels = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    unsigned char bpp = 24;
    int result = 7;
    if (extensionIs(name, "JPG") || extensionIs(name, "JPEG")) {
        result = createJpgFromBytes(&pixels, &w, &h, data, size);
    } else if (extensionIs(name, "PNG")) {
        bpp = 32;
        result = decodePng(data, size, 32, &pixels, &w, &h);
        // Needed for PNG alone, since the JPEG decoder already delivers blue first.
        if (result == 0)
            rgba2bgra(pixels, w, h);
    }
    if (result != 0)
        return result;
    image->pixels = pixels;
    image->width = w;
    image->height = h;
    image->bpp = bpp;
    return 0;
}

// Decodes as PNG whatever the extension; only "BIN" gets an extra step first. The result has 32
// bits.
int createPngFromFileAlpha(MediaImage* image, const char* path)
{
    if (!image)
        return 1;
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    int result = readWholeFile(path, &buffer, &size);
    if (result != 0)
        return result;
    if (extensionIs(path, "BIN")) {
        if (const unsigned* key = BTEA_GetKey(2)) {
            // Decodes in place, 128 words of 4 bytes at a time; the negative count selects btea's
            // decoding direction. Of 1100 bytes, the blocks at 0 and 512 are decoded and the last
            // 76 stay as they are. Without a key the data goes on unchanged.
            for (unsigned at = 0; at + 512 <= size; at += 512)
                btea(reinterpret_cast<unsigned*>(buffer + at), -128, key);
        }
    }
    unsigned w = 0;
    unsigned h = 0;
    unsigned char* pixels = nullptr;
    result = decodePng(buffer, size, 32, &pixels, &w, &h);
    // Freed before the result is looked at, so success and failure both release the file's bytes.
    deleteImage(buffer);
    if (result != 0)
        return result;
    image->pixels = pixels;
    image->width = w;
    image->height = h;
    image->bpp = 32;
    rgba2bgra(pixels, w, h);
    return 0;
}

// Like the overload above, but may return a reduced picture that stays at least fitW x fitH while
// there is room for it. An 800 x 600 PNG for 200 x 150 is halved twice, as a third halving would
// give 100 x 75. For PNG, fullW and fullH receive the header's size; either may be null.
int createImageFromFile(MediaImage* image, const char* path, unsigned fitW, unsigned fitH, unsigned* fullW,
                        unsigned* fullH)
{
    if (!image)
        return 1;
    unsigned char* pixels = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    int result = 7;
    unsigned char bpp = 24;
    if (extensionIs(path, "JPG") || extensionIs(path, "JPEG")) {
        result = createJpgFromFile(&pixels, &w, &h, path, fitW, fitH, fullW, fullH);
    } else if (extensionIs(path, "PNG")) {
        unsigned char* buffer = nullptr;
        unsigned size = 0;
        result = readWholeFile(path, &buffer, &size);
        if (result != 0)
            return result;
        bpp = 32;
        result = decodePng(buffer, size, 32, &pixels, &w, &h, fitW, fitH, fullW, fullH);
        deleteImage(buffer);
        if (result == 0)
            rgba2bgra(pixels, w, h);
    }
    if (result != 0)
        return result;
    image->pixels = pixels;
    image->width = w;
    image->height = h;
    image->bpp = bpp;
    return 0;
}

// Gives 24-bit pixels without alpha; the caller releases them with deleteImage.
int createPngFromFlash(const unsigned char* data, unsigned size, unsigned char** pixels, unsigned* w, unsigned* h)
{
    if (!data || !pixels || !w || !h)
        return 1;
    const int result = decodePng(data, size, 24, pixels, w, h);
    // decodePng delivers red first, so this swap produces the blue-first order, despite the
    // function's name.
    if (result == 0)
        bgr2rgb(*pixels, *w, *h);
    return result;
}

int createPngFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path)
{
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    int result = readWholeFile(path, &buffer, &size);
    if (result != 0)
        return result;
    result = createPngFromFlash(buffer, size, pixels, w, h);
    deleteImage(buffer);
    return result;
}

// Both formats give 24 bits here, unlike the MediaImage overloads, where PNG keeps its alpha in 32
// bits.
int createImageFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path)
{
    if (extensionIs(path, "JPG") || extensionIs(path, "JPEG"))
        return createJpgFromFile(pixels, w, h, path, false);
    if (extensionIs(path, "PNG"))
        return createPngFromFile(pixels, w, h, path);
    return 7;
}

// Source and target must be separate buffers: dst[0] is written before src[0] is read, so use the
// overload below to swap in place.
void bgr2rgb(const unsigned char* src, unsigned char* dst, unsigned w, unsigned h)
{
    if (!src || !dst)
        return;
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

void bgr2rgb(unsigned char* pixels, unsigned w, unsigned h)
{
    swapFirstAndThird(pixels, w, h, 3);
}

// The same swap serves both directions, and alpha keeps its place as the fourth byte.
void rgba2bgra(unsigned char* pixels, unsigned w, unsigned h)
{
    swapFirstAndThird(pixels, w, h, 4);
}

} // namespace Media
