#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>

namespace Media {

// The result of a decoding stopped by its DecodeBound: no pixels, and no size known.
constexpr int DECODE_CUT = 8;

// The process's CPU time in ns: the clock of DecodeBound and of the page renderer's decoding
// budget.
int64_t cpuTimeNs();
// Test seam: the clock cpuTimeNs reads instead of the process's own (null puts that back).
void setCpuClock(int64_t (*clock)());

// The CPU time of the calling thread in ns: the clock of a DecodeBound on a thread of a process
// that runs others beside it.
int64_t threadCpuTimeNs();

// While one lives, decodings on this thread stop once its clock (cpuTimeNs(), or with
// threadClock threadCpuTimeNs()) passes untilNs (a negative untilNs bounds nothing), or once
// more than maxFileBytes were read from the file, or before a picture of more than maxPixels is
// decoded: a JPEG is looked at as its input is read and
// as its rows are decoded and gives DECODE_CUT; a PNG file longer than maxFileBytes is not read
// (result 5). A PNG is not looked at inside; its decoding is held small by its size ceiling
// instead. Bounds nest: the previous one holds again when this one ends.
class DecodeBound
{
public:
    explicit DecodeBound(int64_t untilNs, bool threadClock = false, uint64_t maxFileBytes = UINT64_MAX,
                         uint64_t maxPixels = UINT64_MAX);
    ~DecodeBound();
    DecodeBound(const DecodeBound&) = delete;
    DecodeBound& operator=(const DecodeBound&) = delete;
    // Whether the bound of this thread, if any, has passed.
    static bool passed();
    // Whether a file of this many bytes, read so far, is past the bound of this thread.
    static bool tooLong(uint64_t bytes);
    // Whether a picture whose header names this many pixels (at the size it is decoded) is past
    // the bound of this thread: it is then refused before its decoding (DECODE_CUT).
    static bool tooLarge(uint64_t pixels);

private:
    int64_t previous;
    uint64_t previousBytes;
    uint64_t previousPixels;
    bool previousThreadClock;
};

enum ResizeOperation : unsigned char {
    Stretch = 0,
    Fit = 1,
};

// The text of the last decoding failure on this thread.
extern thread_local String errorText;

// A pool block for w x h pixels of 3 (bpp 24) or 4 (bpp 32) bytes; null for a size that is
// not positive, any other depth, or an exhausted pool.
unsigned char* createImage(int w, int h, unsigned char bpp);
// Frees pixels of createImage, wherever they came from.
void deleteImage(unsigned char* pixels);
// On, createImage takes pixels from the process's heap instead of the pool: the page renderer,
// a process of its own with its own memory limit, decodes its pictures there.
void usePictureHeap(bool on);
bool picturesOnHeap();

// A decoded picture: 24 (blue, green, red) or 32 (blue, green, red, alpha) bits per pixel,
// rows without padding, top row first; the pixels are a pool block owned by the record.
struct MediaImage
{
    MediaImage() : width(0), height(0), bpp(0), pixels(nullptr) {}
    // A record of that size; its pixels may be null when the pool cannot hold them.
    MediaImage(unsigned w, unsigned h, unsigned char bpp);
    ~MediaImage();
    MediaImage(const MediaImage&) = delete;
    MediaImage& operator=(const MediaImage&) = delete;
    // Frees the pixels; the record becomes 0 x 0 (the depth stays).
    void reset();
    // Fills an empty target with a copy resized to w x h (stretched) or fitted inside it.
    int getResized(MediaImage* target, unsigned w, unsigned h, ResizeOperation op) const;

    unsigned width;
    unsigned height;
    unsigned char bpp;
    unsigned char* pixels;
};

void resizeBilinear(const unsigned char* src, int srcW, int srcH, unsigned char* dst, int dstW, int dstH,
                    unsigned char bpp);

// Decodes a ".jpg"/".jpeg" (24 bits) or ".png" (32 bits) file; 7 for any other extension.
// Results: 0, 1 out of memory, 5 cannot open, read or decode, 6 corrupt JPEG, 7 unsupported,
// DECODE_CUT past a DecodeBound.
int createImageFromFile(MediaImage* image, const char* path);
// The same for a picture shown at fitW x fitH (0 x 0: as large as it comes): it is reduced while
// decoding by halves, to 1/8 at most, as far as it stays at least that size. *fullW x *fullH is
// the size it has decoded without that reduction. Result 1 (no room) also when the pixels could
// not be had, so that the caller may try again later.
int createImageFromFile(MediaImage* image, const char* path, unsigned fitW, unsigned fitH, unsigned* fullW,
                        unsigned* fullH);
// createImageFromFile of a file's bytes read already (name: the file's name, for its kind), so that
// a reader that may wait for a slow file system is not the one that decodes.
int createImageFromBytes(MediaImage* image, const unsigned char* data, size_t size, const char* name);
// Baseline JPEG into 24-bit pixels (a pool block), reduced for large pictures; eighth forces 1/8.
int createJpgFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path, bool eighth);
// The same of a file's bytes.
int createJpgFromBytes(unsigned char** pixels, unsigned* w, unsigned* h, const unsigned char* data, size_t size);
// The same, reduced further while it stays at least fitW x fitH; *fullW x *fullH without that.
int createJpgFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path, unsigned fitW,
                      unsigned fitH, unsigned* fullW, unsigned* fullH);
// PNG into 32-bit pixels; files ending in ".bin" pass the key store's deciphering first. A picture
// the pool cannot hold whole is reduced by halves, to 1/8 at most, as large JPEG pictures are.
int createPngFromFileAlpha(MediaImage* image, const char* path);

// PNG data or files into 24-bit blue, green, red pixels (a pool block); the four-argument
// createImageFromFile also takes JPEG files. Nothing in the firmware calls these.
int createPngFromFlash(const unsigned char* data, unsigned size, unsigned char** pixels, unsigned* w, unsigned* h);
int createPngFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path);
int createImageFromFile(unsigned char** pixels, unsigned* w, unsigned* h, const char* path);
// Copies 3-byte pixels, swapping the first and third byte.
void bgr2rgb(const unsigned char* src, unsigned char* dst, unsigned w, unsigned h);

// Swap the first and third byte of every pixel in place.
void bgr2rgb(unsigned char* pixels, unsigned w, unsigned h);
void rgba2bgra(unsigned char* pixels, unsigned w, unsigned h);

} // namespace Media

// The model picture as decoded (type 0), fitted into 150 x 90 (type 1, also any type above 2)
// or into 42 x 28 (type 2). Loaded once per path (PictureLoader.h): a record without pixels while
// the picture is on its way, and when it failed.
Media::MediaImage* GetModelImage(String& path, unsigned char type);
// The screen background fitted into 320 x 240, loaded once per path as the model picture is.
Media::MediaImage* GetBgImage(String& path);
