/*
 * Shows pages through an HtmlPageView, which loads, scrolls and draws them, while this form adds
 * the keys, the scroll bar and the handling of a first page that fails. Answers from the renderer
 * are collected in addViewState, which also decides through the state it adds whether a new paint
 * is due. printForm then draws and records the state it has drawn. lastPaint links both, as the
 * time since then moves the scrolling forward.
 */
#include "viewers/FormHtmlViewer.h"

#include "base/HostClock.h"
#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/ViewState.h"
#include "ui/Frame.h"
#include "ui/main/FormLoad.h"

#include <cstdio>

namespace {

constexpr int kScrollBarWidth = 4;
constexpr int kThumbHeight = 20;
constexpr unsigned char kTrackAlpha = 0x60;

} // namespace

FormHtmlViewer::FormHtmlViewer(const char* openPath) : pathGiven(openPath != nullptr), lastPaint(0)
{
    setButtonIcon(0, &Images::ButtonDown);
    setButtonIcon(1, &Images::ButtonUp);
    setButtonText(4, locale.get(10));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 0, false, false));

    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormWaitLoad(nullptr, nullptr), false);

    if (openPath) {
        open(openPath);
    } else {
        char index[32];
        std::snprintf(index, sizeof index, "Help/%s/index.htm", Locale::pathCode(config.getLanguage()));
        open(index);
        // Only the help index gets a fallback here; for a given path the caller sets one.
        fallBackTo("Help/en/index.htm");
    }
    // Taken after the loading, so that the time spent on it does not count as scrolling time in
    // the first paint.
    lastPaint = tickMilliseconds();
}

Form* FormHtmlViewer::instance(void*)
{
    return new FormHtmlViewer(nullptr);
}

bool FormHtmlViewer::open(const char* newPath)
{
    path = String2(newPath ? newPath : "");
    return viewer.loadHtml(newPath, -1, 0);
}

void FormHtmlViewer::fallBackTo(const char* newPath)
{
    fallback = String2(newPath ? newPath : "");
    // The first page may have failed already, so the check runs at once.
    checkFirstPage();
}

void FormHtmlViewer::closeWhenMissing(const char* name)
{
    missingName = String2(name ? name : "");
}

void FormHtmlViewer::checkFirstPage()
{
    // Whether a page can be read is known when the renderer answers, after the screen opened.
    if (!firstPagePending)
        return;
    if (viewer.hasDocument()) {
        // A document that is still loading keeps the first page pending, so a later failure is
        // still noticed.
        if (!viewer.isLoading())
            firstPagePending = false;
        return;
    }
    if (!fallback.empty()) {
        // Cleared before the load so that it is tried once. The page stays pending: if the
        // fallback fails too, the next check goes on to the closing below.
        const String2 next = fallback;
        fallback.clear();
        path = next;
        viewer.loadFallback(next.c_str());
        return;
    }
    firstPagePending = false;
    // Without a name the screen stays open and printForm shows the error text.
    if (missingName.empty())
        return;
    String message(locale.get(318)->c_str());
    message.append('\n');
    message.append(missingName.c_str());
    Form::setStatusMessage(&message, 3);
    removeForm();
}

int FormHtmlViewer::getTimeout()
{
    return 0;
}

int64_t FormHtmlViewer::returnValue()
{
    return 0;
}

bool FormHtmlViewer::buttonClicked(ButtonCode key, int)
{
    // The setting swaps the directions of UP and DOWN only.
    const bool reversed = config.getReversedNavigation();
    switch (key) {
    case KEY_1:
        viewer.scrollToBottom();
        return false;
    case KEY_2:
        viewer.scrollToTop();
        return false;
    case KEY_ENTER:
        viewer.click();
        return false;
    case KEY_UP:
        viewer.scrollDown(reversed ? -2 : 2);
        return false;
    case KEY_DOWN:
        viewer.scrollDown(reversed ? 2 : -2);
        return false;
    case KEY_ESC:
        // Goes back one page; when there is none to go back to, the form closes. KEY_5 closes it
        // from any page.
        if (!viewer.back())
            removeForm();
        return false;
    case KEY_5:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormHtmlViewer::printForm(DisplayAdapter* view)
{
    const uint32_t now = tickMilliseconds();
    if (!viewer.hasDocument()) {
        setColor(view, CR_TEXT);
        view->string(10, 20, *locale.get(318), FONT_BOLD);
        view->string(10, 40, errorPath(), FONT_NORMAL);
    } else {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is
        // 10 ms.
        viewer.drawHtml(view, static_cast<int>(now - lastPaint));
        printScrollBar(view);
    }
    lastPaint = now;
    paintedState = viewer.viewState();
}

const char* FormHtmlViewer::errorPath() const
{
    // After a link, the page that failed; before, the one the screen was opened with.
    if (viewer.historyCount() > 0)
        return viewer.getBaseUrl();
    // Without a given path, path holds the whole help path, so a short name is shown instead.
    return pathGiven ? path.c_str() : "index.htm";
}

bool FormHtmlViewer::addViewState(ViewState& state)
{
    // Polled first, so that the state added below already includes new answers and a switch to the
    // fallback.
    viewer.poll();
    checkFirstPage();
    // A page at rest starts its next scroll from now, not from its last paint; a scrolling one
    // is painted at the regular pace.
    const uint32_t now = tickMilliseconds();
    // While scrolling, the changing time makes each state differ and so brings the next paint; at
    // rest it is left out and the state can stay equal.
    if (viewer.getCurrentOffset() == viewer.getTargetOffset())
        lastPaint = now;
    else
        state.add(now);
    state.add(viewer.viewState());
    state.add(viewer.hasDocument());
    // An answer may come in after the paint drew and be taken here, as the step notes what the
    // screen shows: the fingerprint would then match a screen that does not show it.
    return paintIsCurrent();
}

void FormHtmlViewer::printScrollBar(DisplayAdapter* view)
{
    const int w = view->getWidth();
    const int h = view->getHeight();
    const int page = viewer.pageHeight();
    // A page that fits needs no bar, and past this point range is above 0, so the division below
    // is defined.
    if (h <= 0 || h >= page)
        return;
    const unsigned highlight = GetColor(CR_HIGHLIGHT);
    view->setColor((highlight & 0x00FFFFFFu) | static_cast<unsigned>(kTrackAlpha) << 24);
    const int x = w - kScrollBarWidth;
    view->filledRectangle(x, 0, kScrollBarWidth, kScrollBarWidth);
    view->filledRectangle(x, h - kScrollBarWidth, kScrollBarWidth, kScrollBarWidth);
    view->line(w - 3, 4, w - 3, h - 5, true);
    view->setColor(highlight);
    // The 28 are the two end squares of 4 and the thumb of 20.
    const long long travel = h - 28;
    const long long offset = -static_cast<long long>(viewer.getCurrentOffset());
    const long long range = page - h;
    // Adding range before dividing by twice the range rounds to the nearest pixel. With h 128 and
    // page 328, travel is 100 and range 200: offset 51 gives 26 and a thumb at 30, while the full
    // offset of 200 gives 104, where the thumb ends at the lower square.
    const int thumb = 4 + static_cast<int>((travel * offset * 2 + range) / (2 * range));
    view->filledRectangle(x, thumb, kScrollBarWidth, kThumbHeight);
}
