/*
 * Times decoding picture files, with or without fitting them into a smaller box, and filling
 * star-shaped polygons. The picture benchmarks write generated files to a temporary folder before
 * their loops, then decode from disk on every pass. The polygon benchmarks draw into a 320 x 240
 * image and compare rebuilding the outline each time with filling an unchanged one.
 */
#include "bench/HeapCounter.h"
#include "graphics/Media.h"
#include "graphics/Poly.h"
#include "tests/graphics/PictureWriters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace {

// A 320 x 240 picture of each kind in a private folder, written once.
std::string pictureFile(const char* ext)
{
    static const std::string folder = [] {
        // The name must be a writable array, because mkdtemp replaces the X characters in place.
        // If no folder can be made, /tmp itself is used.
        char name[] = "/tmp/vela-bench-XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    const std::string path = folder + "/picture." + ext;
    const std::string bytes = std::string(ext) == "png" ? pictures::png(320, 240) : pictures::jpeg(320, 240);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void decodeAndFit(benchmark::State& state, const char* ext)
{
    const std::string path = pictureFile(ext);
    for (auto _ : state) {
        Media::MediaImage decoded;
        if (Media::createImageFromFile(&decoded, path.c_str()) != 0) {
            state.SkipWithError("decoding failed");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
        Media::MediaImage fitted;
        decoded.getResized(&fitted, 150, 90, Media::Fit);
        benchmark::DoNotOptimize(fitted.pixels);
    }
}

void BM_DecodeAndFitPng(benchmark::State& state)
{
    decodeAndFit(state, "png");
}

void BM_DecodeAndFitJpeg(benchmark::State& state)
{
    decodeAndFit(state, "jpg");
}

// Pictures too large for the pool, decoded reduced: range(0) x range(1) pixels, PNG (reduced by
// halves until the pool holds it) and JPEG (reduced by its decoder).
void BM_DecodeReduced(benchmark::State& state, const char* ext)
{
    const unsigned w = static_cast<unsigned>(state.range(0));
    const unsigned h = static_cast<unsigned>(state.range(1));
    // The width in the name, as in picture.png.2000.png, keeps the large file apart from the small
    // one that pictureFile writes.
    const std::string path = pictureFile(ext) + "." + std::to_string(w) + "." + ext;
    std::ofstream(path, std::ios::binary) << (std::string(ext) == "png" ? pictures::png(w, h) : pictures::jpeg(w, h));
    for (auto _ : state) {
        Media::MediaImage decoded;
        if (Media::createImageFromFile(&decoded, path.c_str()) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(decoded.pixels);
        state.counters["width"] = decoded.width;
    }
}

void BM_DecodeReducedPng(benchmark::State& state)
{
    BM_DecodeReduced(state, "png");
}

void BM_DecodeReducedJpeg(benchmark::State& state)
{
    BM_DecodeReduced(state, "jpg");
}

// A 256-point star over the whole screen; range(0) is its number of spikes.
void addStar(Poly& shape, int spikes)
{
    for (int i = 0; i < 256; ++i) {
        const float a = 6.2831853f * i / 256;
        // Switches between the outer and inner radius 2 * spikes times per turn: 16 spikes change
        // every 8 points, 64 every 2. The widest reach is 119 * 1.3 = 154.7 across and 119 down,
        // which stays inside 320 x 240.
        const float r = (i * spikes / 128) % 2 ? 60.0f : 119.0f;
        shape.addPoint(160 + r * 1.3f * std::cos(a), 120 + r * std::sin(a));
    }
}

void BM_PolygonBuildAndFill(benchmark::State& state)
{
    Media::MediaImage screen(320, 240, 24);
    Poly shape(&screen, 0);
    for (auto _ : state) {
        // Without the reset each pass would add another 256 points to the last outline.
        shape.reset();
        addStar(shape, static_cast<int>(state.range(0)));
        shape.renderPolygon(0xFF3060C0);
    }
}

void BM_PolygonRedrawKeptOutline(benchmark::State& state)
{
    Media::MediaImage screen(320, 240, 24);
    Poly shape(&screen, 0);
    addStar(shape, static_cast<int>(state.range(0)));
    // Filled once before the allocation count is read, so the cost of the first fill stays out of
    // it.
    shape.renderPolygon(0xFF3060C0);
    const unsigned long allocations = heapAllocationCount();
    for (auto _ : state)
        shape.renderPolygon(0xFF3060C0);
    // A total over all passes, not an average, so even a single allocation shows.
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - allocations);
    state.counters["builds"] = shape.buildCount();
}

} // namespace

BENCHMARK(BM_DecodeAndFitPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndFitJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReducedPng)->Args({2000, 1500})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReducedJpeg)->Args({4000, 3000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonBuildAndFill)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonRedrawKeptOutline)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
