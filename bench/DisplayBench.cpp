/*
 * Times text drawing and the publishing of a frame on the shared benchmark display. One benchmark
 * draws a full screen of text, one draws rows in nested views with changing fonts, and one calls
 * only reDraw(), which shows how much of a frame's time is publishing.
 */
#include "bench/BenchDisplay.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Some lines hold multi-byte UTF-8 characters, so drawing is not measured on ASCII alone.
// BM_TextInViews indexes the first ten lines, so the table must not get shorter than that.
const char* const kLines[] = {
    "Model: Extra 300 SP    Timer 1  03:25.4",
    "Ail  +100%  Ele  -35%  Rud  +12%  Thr  80%",
    "Flap  0%  Gear  up  Mode 2  Trim  +4  -7",
    "Čeština: příliš žluťoučký kůň úpěl ódy",
    "Telemetry  12.6 V  54 °C  RSSI  -71 dB",
    "Servo 1  1500 µs  Servo 2  1620 µs  ±",
    "Logical switches  L1 on  L2 off  L3 on",
    "Sequencer  step 3 of 8  «running»",
    "Alarm: receiver voltage below 4.2 V",
    "Flight mode: Thermal  Speed  Landing",
    "Dual rate 75 %  Expo 30 %  Curve 5 pt",
    "The quick brown fox jumps over 12345",
    "Mix 4: Ail → Flap 50 %  offset 0",
};

}

// One frame as a screen draws it: clear, a full screen of text, publish.
static void BM_FullScreenTextRedraw(benchmark::State& state)
{
    Display& display = benchDisplay();
    // The profile is global: it is chosen before GetColor() is asked and set to 0 after the loop,
    // so later benchmarks don't inherit it.
    SetColorProfile(3);
    for (auto _ : state) {
        DisplayAdapter root(&display);
        root.clear();
        root.setColor(GetColor(CR_TEXT));
        int y = 0;
        for (const char* line : kLines) {
            root.string(2, y, line, FONT_NORMAL);
            y += 18;
        }
        display.reDraw();
        benchmark::ClobberMemory();
    }
    SetColorProfile(0);
}
BENCHMARK(BM_FullScreenTextRedraw);

static void BM_ReDrawOnly(benchmark::State& state)
{
    Display& display = benchDisplay();
    for (auto _ : state) {
        display.reDraw();
        benchmark::ClobberMemory();
    }
    // Gives a throughput figure, counting one full buffer for each reDraw().
    state.SetBytesProcessed(state.iterations() * Display::BUFFER_SIZE);
}
BENCHMARK(BM_ReDrawOnly);

static void BM_TextInViews(benchmark::State& state)
{
    Display& display = benchDisplay();
    const Font_Enum faces[] = {FONT_NORMAL, FONT_BOLD, FONT_BIG, FONT_MINI, FONT_MAXI};
    for (auto _ : state) {
        DisplayAdapter root(&display);
        root.clear();
        for (int row = 0; row < 10; ++row) {
            DisplayAdapter view(&root);
            // Each row is shifted by 3 and 24 pixels, so row 9 lies at 27, 216. Ten rows over five
            // fonts use each font twice.
            view.setDimensions(static_cast<short>(row * 3), static_cast<short>(row * 24), 280, 24);
            view.setColor(GetColor(CR_HIGHLIGHT));
            view.filledRectangle(0, 0, 280, 24);
            view.setColor(GetColor(CR_HIGHLIGHT_TEXT));
            view.string(4, 2, kLines[row], faces[row % 5]);
        }
        display.reDraw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TextInViews);
