/*
 * Exercises picture decoding, pool-backed pixel blocks, resizing, channel swaps and the caches for
 * model and background pictures. Most inputs are generated as PNG or JPEG bytes, written to a
 * temporary directory and decoded, then judged by return code, size and pixel values in blue,
 * green, red order. The cache tests ask once to start a load on another thread, wait for it, and
 * ask again. The last part builds damaged or oversized files and checks that decoding them stays
 * within a small heap and gives the pool its memory back. Pool use, Media::errorText and the
 * caches are process-wide, so tests take a reading or clear the text before the call they judge.
 */
#include "graphics/Media.h"

#include "base/MemoryPool.h"
#include "graphics/PictureLoader.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <lodepng.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using Media::MediaImage;

// A picture file and the size and depth it must decode to, which can be smaller than the stored
// size.
struct DecodeCase
{
    const char* name;
    std::string bytes;
    unsigned width;
    unsigned height;
    unsigned char bpp;
};

TEST(MediaDecode, PicturesDecodeAtTheirScale)
{
    TempDataDir dir;
    // JPEGs are reduced by 2, 4 or 8 and the remainder is dropped: 321 / 2 = 160, 1500 / 8 = 187,
    // 100 / 8 = 12. Halving 641 would still exceed 320, so it is quartered. JPEGs give 24 bits and
    // PNGs 32, and the case of the extension makes no difference.
    const DecodeCase cases[] = {
        {"big.jpg", pictures::jpeg(2000, 1500), 250, 187, 24},
        {"wide.JPEG", pictures::jpeg(321, 200), 160, 100, 24},
        {"screen.jpg", pictures::jpeg(320, 240), 320, 240, 24},
        {"quarter.jpg", pictures::jpeg(641, 100), 160, 25, 24},
        {"tall.jpg", pictures::jpeg(100, 769), 12, 96, 24},
        {"small.png", pictures::png(7, 5), 7, 5, 32},
        {"interlaced.Png", pictures::png(33, 17, pictures::pattern(33, 17, 4), true), 33, 17, 32},
        // 12 MB decoded whole, more than the pool holds: halved, as a JPEG of that size is reduced.
        {"big.png", pictures::png(2000, 1500), 1000, 750, 32},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        // Declared inside the loop so its pixels go back to the pool before the next picture;
        // big.png alone takes 1000 * 750 * 4 = 3,000,000 bytes.
        MediaImage image;
        ASSERT_EQ(0, Media::createImageFromFile(&image, c.name));
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(c.height, image.height);
        EXPECT_EQ(c.bpp, image.bpp);
        EXPECT_NE(nullptr, image.pixels);
    }
}

TEST(MediaDecode, PngTooLargeForThePoolIsReducedByAveraging)
{
    TempDataDir dir;
    // Left half red, right half blue, alpha 200: each 2 x 2 square averages to its half's colour
    // except along the seam, whose squares straddle nothing at an even width.
    const unsigned w = 2000;
    const unsigned h = 1500;
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = x < w / 2 ? 255 : 0;
            // Green alternates by row, so picking one source pixel would give 50 or 100 and only
            // an average gives 75, or 0x4b.
            p[1] = static_cast<unsigned char>(y & 1 ? 100 : 50);
            p[2] = x < w / 2 ? 0 : 255;
            p[3] = 200;
        }
    dir.write("halves.png", pictures::png(w, h, rgba));
    MediaImage image;
    ASSERT_EQ(0, Media::createPngFromFileAlpha(&image, "halves.png"));
    ASSERT_EQ(w / 2, image.width);
    ASSERT_EQ(h / 2, image.height);
    // Output columns 499 and 500 come from source columns 998 to 999 and 1000 to 1001, the last
    // red pair and the first blue one. Output row 100 averages rows 200 and 201.
    const unsigned char* left = image.pixels + (100 * image.width + 499) * 4;
    const unsigned char* right = image.pixels + (100 * image.width + 500) * 4;
    EXPECT_EQ(0, std::memcmp(left, "\x00\x4b\xff\xc8", 4)) << "blue, green (50 and 100 averaged), red, alpha";
    EXPECT_EQ(0, std::memcmp(right, "\xff\x4b\x00\xc8", 4));
}

TEST(MediaDecode, PngPixelsComeOutBlueGreenRedAlpha)
{
    TempDataDir dir;
    dir.write("one.png", pictures::png(1, 1, {10, 20, 30, 40}));
    MediaImage image;
    ASSERT_EQ(0, Media::createPngFromFileAlpha(&image, "one.png"));
    ASSERT_EQ(1u, image.width);
    ASSERT_EQ(1u, image.height);
    EXPECT_EQ(32, image.bpp);
    EXPECT_EQ(0, std::memcmp(image.pixels, "\x1e\x14\x0a\x28", 4));
}

TEST(MediaDecode, JpegPixelsComeOutBlueGreenRed)
{
    TempDataDir dir;
    dir.write("flat.jpg", pictures::jpeg(16, 16));
    MediaImage image;
    ASSERT_EQ(0, Media::createImageFromFile(&image, "flat.jpg"));
    // The pattern's blue is 60 everywhere and its red rises to the right.
    const unsigned char* right = image.pixels + 15 * 3;
    // JPEG is lossy, so values are allowed to be off by 16.
    EXPECT_NEAR(60, image.pixels[0], 16);
    EXPECT_NEAR(255, right[2], 16);
    EXPECT_NEAR(0, image.pixels[2], 16);
}

TEST(MediaDecode, TwentyFourBitPngFromMemoryAndFiles)
{
    TempDataDir dir;
    const std::string png = pictures::png(2, 1, {10, 20, 30, 255, 40, 50, 60, 255});
    unsigned char* pixels = nullptr;
    unsigned w = 0;
    unsigned h = 0;
    // This overload returns a bare pixel block that the caller has to give back with deleteImage.
    // Alpha is dropped, leaving 2 * 3 = 6 bytes.
    ASSERT_EQ(0, Media::createPngFromFlash(reinterpret_cast<const unsigned char*>(png.data()),
                                           static_cast<unsigned>(png.size()), &pixels, &w, &h));
    EXPECT_EQ(2u, w);
    EXPECT_EQ(1u, h);
    EXPECT_EQ(0, std::memcmp(pixels, "\x1e\x14\x0a\x3c\x32\x28", 6));
    unsigned char back[6];
    Media::bgr2rgb(pixels, back, 2, 1);
    EXPECT_EQ(0, std::memcmp(back, "\x0a\x14\x1e\x28\x32\x3c", 6));
    Media::deleteImage(pixels);

    dir.write("two.png", png);
    dir.write("two.jpg", pictures::jpeg(2, 1));
    dir.write("two.bmp", "BM");
    struct Case
    {
        const char* path;
        int result;
    } cases[] = {{"two.png", 0}, {"two.jpg", 0}, {"two.bmp", 7}, {"none.png", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared so that a non-null pointer after the call can only come from it. On the failing
        // cases deleteImage then receives null.
        pixels = nullptr;
        EXPECT_EQ(c.result, Media::createImageFromFile(&pixels, &w, &h, c.path));
        EXPECT_EQ(c.result == 0, pixels != nullptr);
        Media::deleteImage(pixels);
    }
    // The first 20 bytes end inside the header chunk, so the data counts as damaged.
    EXPECT_EQ(5, Media::createPngFromFlash(reinterpret_cast<const unsigned char*>(png.data()), 20, &pixels, &w, &h));
}

// A picture in memory decodes whatever the heap held before: the reading's state starts clear, as
// a file's does (a block freed full of ones is the likeliest one handed out next).
TEST(MediaDecode, AJpegFromMemoryDecodesOnAUsedHeap)
{
    const std::string jpg = pictures::jpeg(8, 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpg.data());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Blocks of 17 sizes, from 4096 to 4352 bytes, are filled and freed, because which one the
        // allocator reuses depends on the size requested. Eight rounds repeat the attempt.
        for (size_t size = 4096; size <= 4096 + 256; size += 16) {
            void* used = std::malloc(size);
            std::memset(used, 0xFF, size);
            std::free(used);
        }
        // One more dirty block is freed last, just before decoding starts to allocate.
        void* used = std::malloc(4096 + 96);
        std::memset(used, 0xFF, 4096 + 96);
        std::free(used);
        Media::MediaImage image;
        EXPECT_EQ(0, Media::createImageFromBytes(&image, bytes, jpg.size(), "memory.jpg"));
        EXPECT_EQ(8u, image.width);
    }
}

TEST(MediaDecode, OtherKindsAndMissingFiles)
{
    TempDataDir dir;
    dir.write("pic.bmp", pictures::bmp(8, 1, {"\x0f"}, false));
    // The kind is judged by the name: a well-formed bitmap gives 7, and so does noext, which
    // doesn't exist. A missing file of a known kind gives 5.
    struct Case
    {
        const char* path;
        int result;
    } cases[] = {{"pic.bmp", 7}, {"none.png", 5}, {"none.jpg", 5}, {"noext", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MediaImage image;
        // The text is shared by all decodings, so a message left by an earlier case would pass for
        // this one's.
        Media::errorText.clear();
        EXPECT_EQ(c.result, Media::createImageFromFile(&image, c.path));
        EXPECT_EQ(nullptr, image.pixels);
        if (c.result == 5) {
            EXPECT_FALSE(Media::errorText.isEmpty());
        }
    }
}

TEST(MediaImageTest, BlocksComeFromThePool)
{
    const size_t before = tlsf_used_size();
    {
        MediaImage image(10, 4, 24);
        ASSERT_NE(nullptr, image.pixels);
        EXPECT_TRUE(memoryPool().owns(image.pixels));
        // 10 * 4 pixels of 3 bytes make 120; the pool may round a block up, hence at least.
        EXPECT_GE(memoryPool().blockSize(image.pixels), 120u);
        image.reset();
        EXPECT_EQ(nullptr, image.pixels);
        EXPECT_EQ(0u, image.width);
        // Resetting drops the pixels and the size but keeps the depth.
        EXPECT_EQ(24, image.bpp);
    }
    EXPECT_EQ(before, tlsf_used_size());
    // A zero or negative side, a depth of 16 and an impossible size give null. 60000 * 60000 * 4
    // is 14,400,000,000, which doesn't fit in 32 bits, so a wrapped product must not be mistaken
    // for a small block.
    EXPECT_EQ(nullptr, Media::createImage(0, 4, 24));
    EXPECT_EQ(nullptr, Media::createImage(4, -1, 32));
    EXPECT_EQ(nullptr, Media::createImage(4, 4, 16));
    EXPECT_EQ(nullptr, Media::createImage(60000, 60000, 32));
    MediaImage tooBig(60000, 60000, 32);
    EXPECT_EQ(nullptr, tooBig.pixels);
    // The record keeps the width asked for although it has no pixels, so callers must test pixels,
    // not the size.
    EXPECT_EQ(60000u, tooBig.width);
    Media::deleteImage(nullptr);
}

TEST(MediaImageTest, ResizedSizes)
{
    struct Case
    {
        unsigned w, h;
        unsigned tw, th;
        Media::ResizeOperation op;
        unsigned ew, eh;
    } cases[] = {
        {400, 300, 150, 90, Media::Fit, 120, 90},
        {100, 300, 150, 90, Media::Fit, 30, 90},
        {300, 180, 150, 90, Media::Fit, 150, 90},
        {400, 300, 150, 90, Media::Stretch, 150, 90},
        {40, 30, 40, 30, Media::Fit, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " op " << int(c.op));
        MediaImage source(c.w, c.h, 24);
        std::memset(source.pixels, 77, c.w * c.h * 3);
        MediaImage target;
        EXPECT_EQ(0, source.getResized(&target, c.tw, c.th, c.op));
        EXPECT_EQ(c.ew, target.width);
        EXPECT_EQ(c.eh, target.height);
        EXPECT_EQ(24, target.bpp);
        ASSERT_NE(nullptr, target.pixels);
        // Blending equal values must give 77 again. The very last byte is checked because an edge
        // that was missed or read past the source would show there.
        EXPECT_EQ(77, target.pixels[target.width * target.height * 3 - 1]);
    }
    MediaImage source(4, 4, 32);
    MediaImage untouched;
    // An operation outside the enumeration leaves the target empty.
    source.getResized(&untouched, 2, 2, static_cast<Media::ResizeOperation>(5));
    EXPECT_EQ(nullptr, untouched.pixels);
}

TEST(MediaImageTest, BilinearWeights)
{
    const unsigned char src[] = {0, 0, 0, 200, 100, 50};
    unsigned char dst[9] = {};
    Media::resizeBilinear(src, 2, 1, dst, 3, 1, 24);
    // The step is (2 - 1) / 3 of a source pixel, so the columns lie at 0, 1/3 and 2/3 and
    // fractions are cut off: 200 / 3 = 66, 400 / 3 = 133. The last column therefore doesn't reach
    // the source's 200.
    const unsigned char expected[] = {0, 0, 0, 66, 33, 16, 133, 66, 33};
    EXPECT_EQ(0, std::memcmp(expected, dst, sizeof dst));
    // The last row and column take their missing neighbours from themselves.
    const unsigned char square[] = {0, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0, 100, 100, 100, 100};
    unsigned char out[4 * 4 * 4];
    Media::resizeBilinear(square, 2, 2, out, 4, 4, 32);
    EXPECT_EQ(0, out[0]);
    // The step is 1/4 both ways. Both source rows run from 0 to 100, so column 1 gives 25 whatever
    // the row; offset 3 shows that alpha is blended as well.
    EXPECT_EQ(25, out[(1 * 4 + 1) * 4 + 3]);
    unsigned char none[4] = {9, 9, 9, 9};
    // A target of width 0 must return without dividing by it or writing anything.
    Media::resizeBilinear(square, 2, 2, none, 0, 1, 32);
    EXPECT_EQ(9, none[0]);
}

TEST(MediaImageTest, ChannelSwaps)
{
    unsigned char rgb[] = {1, 2, 3, 4, 5, 6};
    // This form swaps in place, unlike the one with a separate destination; below, alpha keeps its
    // position.
    Media::bgr2rgb(rgb, 2, 1);
    EXPECT_EQ(0, std::memcmp(rgb, "\x03\x02\x01\x06\x05\x04", 6));
    unsigned char rgba[] = {1, 2, 3, 4};
    Media::rgba2bgra(rgba, 1, 1);
    EXPECT_EQ(0, std::memcmp(rgba, "\x03\x02\x01\x04", 4));
}

// The caches load on the loading threads: asked once, then again once the load has ended.
MediaImage* arrived(const std::function<MediaImage*()>& ask)
{
    // The first call just starts the load and its answer is ignored. Polling gives up after 10000
    // sleeps, at least ten seconds, and then returns whatever the cache holds, so a stuck load
    // ends as a failed check, not a hang.
    ask();
    for (int i = 0; i < 10000 && PictureLoader::busy() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ask();
}

// The caches are process-wide, so each case uses names of its own.
TEST(MediaCaches, ModelPictureIsDecodedOncePerPath)
{
    TempDataDir dir;
    dir.write("Plane.png", pictures::png(400, 300));
    String path("Plane.png");
    MediaImage* full = arrived([&] { return GetModelImage(path, 0); });
    ASSERT_NE(nullptr, full->pixels);
    EXPECT_EQ(400u, full->width);

    // Asked for type 2 first: fitted straight from the full picture.
    MediaImage* tiny = GetModelImage(path, 2);
    EXPECT_EQ(37u, tiny->width);
    EXPECT_EQ(28u, tiny->height);
    MediaImage direct;
    full->getResized(&direct, 42, 28, Media::Fit);
    // Byte equality rules out a tiny picture made from a reduced copy, which would blend
    // differently.
    EXPECT_EQ(0, std::memcmp(direct.pixels, tiny->pixels, direct.width * direct.height * 4));

    MediaImage* medium = GetModelImage(path, 7);
    EXPECT_EQ(120u, medium->width);
    EXPECT_EQ(90u, medium->height);
    // Types 7 and 1 share one cached record.
    EXPECT_EQ(medium, GetModelImage(path, 1));

    // Another case of the same path, and a deleted file: served from the cache.
    std::remove("Plane.png");
    String other("PLANE.PNG");
    const size_t used = tlsf_used_size();
    EXPECT_EQ(full, GetModelImage(other, 0));
    EXPECT_NE(nullptr, full->pixels);
    // Unchanged pool use shows that the other spelling didn't add a second copy.
    EXPECT_EQ(used, tlsf_used_size());

    // A path that fails stays empty, even once the file appears.
    String missing("Glider.png");
    // The caches answer a failed load with a record that has no pixels, not with a null pointer,
    // so the arrow is valid here.
    EXPECT_EQ(nullptr, arrived([&] { return GetModelImage(missing, 1); })->pixels);
    dir.write("Glider.png", pictures::png(10, 10));
    // The failure is remembered for the path, not for the type that was asked for: type 1 failed,
    // and type 0 is refused too.
    EXPECT_EQ(nullptr, GetModelImage(missing, 0)->pixels);
}

TEST(MediaCaches, BackgroundIsFittedOnceAndServedWithoutWork)
{
    TempDataDir dir;
    dir.write("Sky.jpg", pictures::jpeg(640, 400));
    String path("Sky.jpg");
    MediaImage* background = arrived([&] { return GetBgImage(path); });
    ASSERT_NE(nullptr, background->pixels);
    EXPECT_EQ(320u, background->width);
    EXPECT_EQ(200u, background->height);
    EXPECT_EQ(24, background->bpp);
    std::remove("Sky.jpg");
    String same("sky.JPG");
    // The string and the pool reading are made before the measurement starts, so the peak covers
    // the lookup alone.
    const size_t used = tlsf_used_size();
    size_t peak;
    {
        HeapPeak heap;
        EXPECT_EQ(background, GetBgImage(same));
        peak = heap.peak();
    }
    // Not one heap allocation is allowed for a cached background, even when the path differs in
    // case.
    EXPECT_EQ(0u, peak);
    EXPECT_EQ(used, tlsf_used_size());
    EXPECT_NE(nullptr, background->pixels);

    String broken("Broken.png");
    dir.write("Broken.png", "not a picture");
    EXPECT_EQ(nullptr, arrived([&] { return GetBgImage(broken); })->pixels);
    // Both paths are answered with the same record, so a pointer kept from an earlier call sees
    // its contents replaced by a later load, here by an empty picture.
    EXPECT_EQ(background, GetBgImage(broken));
}

// A PNG with a valid header and an IDAT that inflates far beyond what the header asks for.
std::string inflateBomb()
{
    std::string zlib = "\x78\x01";
    std::string bits;
    unsigned long long acc = 0;
    int count = 0;
    // Packs bits into bytes from the lowest bit up, as deflate requires. Huffman codes go in with
    // their highest bit first, plain fields such as the block type with their lowest.
    auto put = [&](unsigned value, int n, bool msbFirst) {
        for (int i = 0; i < n; ++i) {
            const unsigned bit = msbFirst ? (value >> (n - 1 - i)) & 1 : (value >> i) & 1;
            acc |= static_cast<unsigned long long>(bit) << count;
            if (++count == 8) {
                zlib += static_cast<char>(acc);
                acc = 0;
                count = 0;
            }
        }
    };
    // The last-block flag, then type 1, fixed Huffman codes, then 0x30, the code for a literal
    // zero byte that the copies below repeat.
    put(1, 1, false);
    put(1, 2, false);
    put(0x30, 8, true);
    // 0xC5 is the code for a copy of 258 bytes and five zero bits mean distance 1. Each pair costs
    // 13 bits, so about 65,000 bytes inflate to 1 + 40000 * 258 = 10,320,001. At 16 x 16 with four
    // bytes a pixel and a filter byte a row, 16 * 65 = 1040 are needed.
    for (int i = 0; i < 40000; ++i) {
        put(0xC5, 8, true);
        put(0, 5, true);
    }
    // Seven zero bits end the block; the byte they leave unfinished is then flushed.
    put(0, 7, true);
    if (count)
        zlib += static_cast<char>(acc);
    zlib += std::string(4, '\0');

    std::string png = pictures::png(16, 16);
    // A chunk begins with its 4-byte length, just before the type name that is searched for.
    const size_t idat = png.find("IDAT") - 4;
    const size_t oldLength = (static_cast<unsigned char>(png[idat]) << 24) | (static_cast<unsigned char>(png[idat + 1]) << 16)
                             | (static_cast<unsigned char>(png[idat + 2]) << 8) | static_cast<unsigned char>(png[idat + 3]);
    std::string chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[i] = static_cast<char>(zlib.size() >> (24 - 8 * i));
    chunk += "IDAT" + zlib + std::string(4, '\0');
    // The checksum covers type and data and finds its extent from the length field, so it has to
    // come after both are in place. Without it the chunk would be refused before inflating.
    lodepng_chunk_generate_crc(reinterpret_cast<unsigned char*>(&chunk[0]));
    // A chunk takes 12 bytes besides its data: length, type and checksum. Skipping 12 + oldLength
    // lands on the next one.
    return png.substr(0, idat) + chunk + png.substr(idat + 12 + oldLength);
}

// Overwrites the size in a 4 x 4 PNG. The header chunk starts at byte 8, with the big-endian width
// at 16 and height at 20; 60000 becomes 00 00 EA 60. Its checksum is renewed so that the size is
// what gets judged, while the pixel data stays that of the small picture.
std::string pngOfSize(unsigned w, unsigned h)
{
    std::string png = pictures::png(4, 4);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    lodepng_chunk_generate_crc(reinterpret_cast<unsigned char*>(&png[8]));
    return png;
}

// Overwrites the size after the baseline frame marker. Two length bytes and one of precision
// follow the marker, so the height is at 5 and the width at 7, 16 bits each. JPEG has no checksum
// to renew.
std::string jpegOfSize(unsigned w, unsigned h)
{
    std::string jpg = pictures::jpeg(16, 16);
    const size_t sof = jpg.find("\xFF\xC0");
    jpg[sof + 5] = static_cast<char>(h >> 8);
    jpg[sof + 6] = static_cast<char>(h);
    jpg[sof + 7] = static_cast<char>(w >> 8);
    jpg[sof + 8] = static_cast<char>(w);
    return jpg;
}

// Takes a copy, so the caller's picture stays intact for the next case; bit runs from 0 to 7.
std::string flipped(std::string bytes, size_t at, int bit)
{
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    return bytes;
}

TEST(MediaHostileFiles, EachGetsItsCodeAnEmptyRecordAndLittleHeap)
{
    TempDataDir dir;
    const std::string png = pictures::png(24, 16);
    const std::string jpg = pictures::jpeg(24, 16);
    struct Case
    {
        std::string name;
        std::string bytes;
        std::vector<int> results;
    };
    // The cuts follow the formats: 8 bytes are the PNG signature, 29 end the header chunk just
    // before its checksum, and the last two of a JPEG are its end marker. Damaged PNGs give 5 and
    // JPEGs 6, but a JPEG too large to be reduced gives 1.
    std::vector<Case> cases = {
        {"empty.png", "", {5}},
        {"sig.png", png.substr(0, 8), {5}},
        {"header.png", png.substr(0, 29), {5}},
        {"half.png", png.substr(0, png.size() / 2), {5}},
        {"end.png", png.substr(0, png.size() - 1), {5}},
        {"huge.png", pngOfSize(60000, 60000), {5}},
        // Past what a reduced decoding may take on the heap (2000 x 1500 at 32 bits): not decoded.
        {"over-ceiling.png", pngOfSize(2100, 1500), {5}},
        {"bomb.png", inflateBomb(), {5}},
        {"empty.jpg", "", {6}},
        {"soi.jpg", jpg.substr(0, 2), {6}},
        {"tables.jpg", jpg.substr(0, 200), {6}},
        {"half.jpg", jpg.substr(0, jpg.size() / 2), {6}},
        {"end.jpg", jpg.substr(0, jpg.size() - 2), {6}},
        {"huge.jpg", jpegOfSize(60000, 60000), {1}},
        {"progressive.jpg", pictures::jpeg(24, 16, true), {6}},
    };
    // Starts past the signature. What follows it is chunk lengths, types, data and checksums, so a
    // single flipped bit must be noticed and decoding may not succeed.
    for (size_t at = 9; at < png.size(); at += png.size() / 7)
        cases.push_back({"flip" + std::to_string(at) + ".png", flipped(png, at, at % 8), {5}});
    // A flipped bit in a JPEG may just change colours, so success is accepted here as well as 6.
    for (size_t at = 3; at < jpg.size(); at += jpg.size() / 9)
        cases.push_back({"flip" + std::to_string(at) + ".jpg", flipped(jpg, at, at % 8), {0, 6}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(c.name, c.bytes);
        MediaImage image;
        Media::errorText.clear();
        const size_t poolBefore = tlsf_used_size();
        int result;
        size_t peak;
        {
            // The scope holds the decoding alone, and the peak is read before it closes; the
            // checks below may allocate freely.
            HeapPeak heap;
            result = Media::createImageFromFile(&image, c.name.c_str());
            peak = heap.peak();
        }
        EXPECT_NE(c.results.end(), std::find(c.results.begin(), c.results.end(), result)) << "result " << result;
        // The limit is 1 MiB, which inflating the whole bomb of over 10 MB would break.
        EXPECT_LT(peak, 1u << 20);
        if (result != 0) {
            EXPECT_EQ(nullptr, image.pixels);
            EXPECT_FALSE(Media::errorText.isEmpty());
            // A failed decoding has to return the pool blocks it took; comparing with the reading
            // from before the call exposes a leak.
            EXPECT_EQ(poolBefore, tlsf_used_size());
        } else {
            EXPECT_EQ(24u, image.width);
        }
    }
}

} // namespace
