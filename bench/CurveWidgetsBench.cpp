#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "ui/widgets/Balancebox.h"
#include "ui/widgets/Curvebox.h"

#include <benchmark/benchmark.h>

namespace {

// Paints a widget into a view of the screen, as its list does.
template <class W> void paint(Display& display, W& widget, short height)
{
    DisplayAdapter root(&display);
    root.clear();
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, static_cast<unsigned short>(height));
    widget.printComponent(&view, false);
}

// Repaints the widget; with edit, a point is moved up or down before every paint.
template <class W> void repaintLoop(benchmark::State& state, Display& display, W& box, short height, bool edit)
{
    paint(display, box, height);
    const unsigned long before = heapAllocationCount();
    long rebuilds = 0;
    int flip = 0;
    for (auto _ : state) {
        if (edit)
            box.buttonClicked((flip++ & 1) ? KEY_DOWN : KEY_UP, 1);
        rebuilds += box.rebuild ? 1 : 0;
        paint(display, box, height);
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["rebuilds"] = static_cast<double>(rebuilds);
}

// Arg 0: the curve is unchanged between paints; 1: a point is edited before every paint.
void curveboxRepaint(benchmark::State& state)
{
    SetColorProfile(0);
    Curvebox box(FONT_NORMAL);
    box.setSmooth(true);
    signed char xs[9] = {-100, -75, -50, -25, 0, 25, 50, 75, 100};
    signed char ys[9] = {-100, -60, -45, -10, 0, 20, 55, 70, 100};
    box.setValues(CURVE_9_POINT, xs, ys);
    box.setPoint(1000, 500);
    box.selected = 4;
    repaintLoop(state, benchDisplay(), box, 140, state.range(0) != 0);
}

void balanceboxRepaint(benchmark::State& state)
{
    SetColorProfile(0);
    Balancebox box(FONT_NORMAL);
    signed char values[13] = {-40, -30, -25, -10, -5, 0, 0, 5, 10, 20, 30, 35, 40};
    box.setValues(values);
    box.selected = 6;
    box.setPoint(1200);
    repaintLoop(state, benchDisplay(), box, 100, state.range(0) != 0);
}

} // namespace

BENCHMARK(curveboxRepaint)->Name("BM_CurveboxRepaint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(balanceboxRepaint)->Name("BM_BalanceboxRepaint")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
