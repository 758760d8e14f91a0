/*
 * Times the redraw of one frame filled with many kinds of widget, through the same nested display
 * adapters on each pass. A counter local to the benchmark rises with each paint and reaches the
 * labels' expressions through a callback, so their texts have to be formatted anew. One paint runs
 * before the heap count is taken, which keeps first-time work out of the figures.
 */
#include "bench/BenchDisplay.h"
#include "bench/HeapCounter.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "ui/Frame.h"
#include "ui/widgets/Channelbox.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Timebox.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// "volt()" and "cell(n)" read a counter that moves at every paint, so the texts change.
int benchNames(const char* name, int count, int* args, bool* found, void* context)
{
    // The context is the tick variable of the benchmark, read anew at each call: volt() runs from
    // 1180 to 1219, and cell(2) from 3720 to 3726.
    const int tick = *static_cast<int*>(context);
    *found = true;
    if (std::strcmp(name, "volt") == 0)
        return 1180 + tick % 40;
    if (std::strcmp(name, "cell") == 0 && count == 1)
        return 3700 + args[0] * 10 + tick % 7;
    *found = false;
    // Names not handled above end here with found false; tick() in the third label template is one
    // of them.
    return 0;
}

} // namespace

// One repaint of a list of twelve mixed widgets, four of them formatted labels with two
// expressions each.
static void BM_WidgetFrameRepaint(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    int tick = 0;
    // The strings, the pointer array and tick are declared before the frame, whose widgets are
    // given their addresses; locals are destroyed in reverse order, so these outlive it.
    String options[3] = {String("Normal"), String("Thermal"), String("Landing")};
    String* optionList[3] = {&options[0], &options[1], &options[2]};
    String percent("%");

    Frame frame(320, 185, 2, false, true);
    const char* templates[4] = {"Pack {volt()}2 V  cell {cell(1)}3 V", "Cells {cell(2)}3/{cell(3)}3 V",
                                "Flags {volt()}4X / {tick()}", "Sum {volt()+cell(4)} raw {cell(5)}X"};
    for (const char* text : templates) {
        auto* label = new LabelFormatted(text, FONT_NORMAL);
        label->setExprParser(benchNames, &tick);
        frame.addComponent(label);
    }
    auto* bar = new Intbox(-100, 100, 35, 1, 4, &percent, FONT_NORMAL);
    bar->showBar = 1;
    bar->centeredBar = 1;
    frame.addComponent(bar);
    frame.addComponent(new Intbox32(0, 356400000, 123456, 1000, 6, nullptr, FONT_NORMAL));
    frame.addComponent(new Selectbox(optionList, 3, FONT_NORMAL, true));
    frame.addComponent(new Datebox(2024, 2, 29, FONT_NORMAL));
    frame.addComponent(new Timebox(true, -3723000, FONT_NORMAL));
    auto* channel = new Channelbox(5, FONT_NORMAL);
    channel->text.assign("1500 us");
    frame.addComponent(channel);
    frame.addComponent(new Label("Outputs", FONT_BOLD));
    frame.addComponent(new LinkSmall("More >>", -1, FONT_NORMAL));
    frame.setFocus(true);

    auto paint = [&] {
        // Raised before drawing, so no two paints in a run see the same tick.
        ++tick;
        DisplayAdapter root(&display);
        root.clear();
        DisplayAdapter view(&root);
        // The same 320 by 185 as the frame itself, placed 30 down.
        view.setDimensions(0, 30, 320, 185);
        frame.printComponent(&view, false);
    };
    paint();
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        paint();
    // A total over the run; divide by the iterations for the cost of one repaint.
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
}

BENCHMARK(BM_WidgetFrameRepaint)->Unit(benchmark::kMicrosecond);
