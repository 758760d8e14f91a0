#pragma once

#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/support/FirmwareHarness.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/HtmlPageView.h"

#include <chrono>
#include <thread>

// Steps the firmware until the HTML viewer on top has nothing outstanding with its page renderer
// (its layout and the band it shows have arrived, or the page failed, which may close a help
// screen) and the frame shows what arrived: the renderer is a process of its own and runs in real time, not on the harness's
// clock. False after 20 s.
inline bool settlePage(FirmwareHarness& harness)
{
    auto atRest = [&harness] {
        auto* viewer = dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm());
        return !viewer
               || (viewer->viewer.isSettled() && !viewer->viewer.isLoading() && viewer->paintIsCurrent());
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        harness.step();
        if (atRest()) {
            harness.step();
            if (atRest())
                return true;
        }
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Paints a viewer's page into a 320 x 200 view of a cleared display. On the test's thread (a
// display is a widget).
template <typename Viewer>
void paintPage(Display& display, Viewer& viewer)
{
    display.clear();
    DisplayAdapter root(&display);
    DisplayAdapter view(&root);
    view.setDimensions(0, 0, 320, 200);
    viewer.drawHtml(&view, 40);
}

// Paints the page a viewer loaded until its renderer has nothing outstanding (10 s at most), then
// once more; whether a page is shown.
inline bool paintUntilSettled(Display& display, HtmlPageView& viewer)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        paintPage(display, viewer);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (!viewer.isSettled() && std::chrono::steady_clock::now() < end);
    paintPage(display, viewer);
    return viewer.hasDocument();
}
