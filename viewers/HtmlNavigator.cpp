/*
 * Tracks the focused link, the scroll offset and a short history, reading geometry through Page. A
 * load runs startPage, then linksKnown, then place; after that, scrolling and clicking change
 * targetOffset or the focus, and animate walks currentOffset toward the target. Bounds come from
 * lowestOffset, so place must have set viewHeight before scrolling means anything.
 */
#include "viewers/HtmlNavigator.h"

#include "viewers/HTMLViewer.h"

#include <cstdlib>

void HtmlNavigator::startPage(int64_t linkIndex, int scroll)
{
    focusedLink = -1;
    wantedLink = linkIndex;
    // A scroll of 0 counts as no request: the positive NOT_POSITIONED lets place choose the offset
    // from the focused link, while a negative one is restored there.
    currentOffset = targetOffset = scroll != 0 ? scroll : NOT_POSITIONED;
    fragment.clear();
    viewHeight = 0;
    placedHeight = 0;
    placed = false;
}

void HtmlNavigator::linksKnown(int count)
{
    // The range is checked on the 64-bit value, before the cast could cut it. The wish is used up
    // either way, so a later call cannot bring back an old link.
    if (wantedLink >= 0 && wantedLink < count)
        focusedLink = static_cast<int>(wantedLink);
    wantedLink = -1;
    if (focusedLink >= count)
        focusedLink = -1;
}

void HtmlNavigator::place(const Page& page, int height)
{
    const int pageHeight = page.pageHeight();
    // Worked out before viewHeight and placedHeight are overwritten, because it compares the
    // target with the end of the previous layout.
    const bool atBottom = placed && targetOffset == viewHeight - placedHeight;
    viewHeight = height;
    placedHeight = pageHeight;
    placed = true;
    const int bottom = lowestOffset(pageHeight);
    if (atBottom && focusedLink >= 0)
        currentOffset = bottom;
    int m = 0;
    int top = 0;
    int linkBottom = 0;
    // The lowest priority of three: a known offset and then an anchor replace it below. The link's
    // top goes to mid-view, within the page: view 400, page 3000 and top 1000 give 200 - 1000 =
    // -800, while top 100 would give +100 and becomes 0.
    if (focusedLink >= 0 && page.linkBounds(focusedLink, &top, &linkBottom))
        m = std::max(std::min(height / 2 - top, 0), bottom);
    if (currentOffset <= 0)
        m = std::max(currentOffset, bottom);
    int anchor = 0;
    if (!fragment.empty() && page.anchorTop(fragment.c_str(), &anchor))
        m = std::max(std::min(-anchor, 0), bottom);
    fragment.clear();
    currentOffset = targetOffset = m;
}

void HtmlNavigator::reflowed(const Page& page)
{
    // Laid out anew from a page changed on disk, it may have fewer links.
    if (focusedLink >= page.linkCount())
        focusedLink = -1;
    const int pageHeight = page.pageHeight();
    if (placed && targetOffset == viewHeight - placedHeight)
        targetOffset = lowestOffset(pageHeight);
    placedHeight = pageHeight;
}

void HtmlNavigator::animate(int elapsedMs)
{
    const int d = currentOffset - targetOffset;
    if (d == 0)
        return;
    const int distance = std::abs(d);
    int stepSize = 1;
    // The step is proportional to the distance, so the movement slows down near its end: 16 ms at
    // 100 pixels give 1600 / 64 = 25. Below a product of 128 it is one pixel a call.
    if (static_cast<long long>(elapsedMs) * distance >= 128)
        stepSize = static_cast<int>(std::min<long long>(distance, static_cast<long long>(elapsedMs) * distance / 64));
    stepSize = std::max(1, std::min(stepSize, distance));
    currentOffset += d > 0 ? -stepSize : stepSize;
}

bool HtmlNavigator::linkVisible(const Page& page, int index) const
{
    int top = 0;
    int bottom = 0;
    if (!page.linkBounds(index, &top, &bottom))
        return false;
    // Tested against the target offset, not the animated one, so quick key presses act on where
    // the page is going.
    return top > -targetOffset && bottom + 2 < viewHeight - targetOffset;
}

void HtmlNavigator::scrollDown(const Page& page, int n)
{
    if (!page.isLaidOut())
        return;
    const int count = page.linkCount();
    if (page.isHtml() && count > 0) {
        const int step = n > 0 ? 1 : -1;
        int i = focusedLink >= 0 ? focusedLink + step : (n > 0 ? 0 : count - 1);
        for (; i >= 0 && i < count; i += step) {
            // Links outside the view are passed over; when none is left in this direction, the
            // page scrolls instead, 36 pixels for n = 2.
            if (!linkVisible(page, i))
                continue;
            focusedLink = i;
            return;
        }
    }
    targetOffset -= n * LINE_STEP;
    targetOffset = std::max(std::min(targetOffset, 0), lowestOffset(page.pageHeight()));
    validateLink(page);
}

void HtmlNavigator::validateLink(const Page& page)
{
    if (!page.isHtml() || focusedLink < 0)
        return;
    int top = 0;
    int bottom = 0;
    // Looser than linkVisible: a link partly in view keeps its focus.
    if (page.linkBounds(focusedLink, &top, &bottom) && bottom >= -targetOffset && top <= viewHeight - targetOffset)
        return;
    focusedLink = -1;
}

void HtmlNavigator::scrollToBottom(const Page& page)
{
    if (!page.isLaidOut())
        return;
    targetOffset = lowestOffset(page.pageHeight());
    validateLink(page);
}

void HtmlNavigator::scrollToTop(const Page& page)
{
    if (!page.isLaidOut())
        return;
    targetOffset = 0;
    validateLink(page);
}

void HtmlNavigator::pushHistory(const Page& page)
{
    // A full history gives up its oldest entry by moving the others down one place.
    if (historyUsed == HISTORY_SIZE) {
        for (int i = 1; i < HISTORY_SIZE; ++i)
            history[i - 1] = static_cast<HistoryEntry&&>(history[i]);
        --historyUsed;
    }
    HistoryEntry& entry = history[historyUsed++];
    entry.path = page.pagePath();
    entry.linkIndex = focusedLink;
    entry.scroll = currentOffset;
}

int HtmlNavigator::click(Page& page)
{
    if (!page.isLaidOut() || !page.isHtml())
        return 1;
    if (focusedLink < 0 || focusedLink >= page.linkCount())
        return 0;
    int64_t index = -1;
    const char* href = page.linkHref(focusedLink, &index);
    if (!href)
        return 0;
    // Copied: loading drops the page's link table.
    const std::string target(href);
    const size_t hash = target.find('#');
    const std::string file = target.substr(0, hash);
    const std::string anchor = hash == std::string::npos ? std::string() : target.substr(hash + 1);
    if (file.empty()) {
        // An anchor of this page: scrolled to, as far as the page goes.
        int top = 0;
        if (!anchor.empty() && page.anchorTop(anchor.c_str(), &top)) {
            targetOffset = std::max(std::min(-top, 0), lowestOffset(page.pageHeight()));
            validateLink(page);
        }
        return 1;
    }
    String2 resolved;
    const bool confined = resolvePagePath(page.pageFolder(), file.c_str(), &resolved) == 0;
    // Pushed before the page changes, and for a refused target too, so that back leads out of the
    // refusal. The fragment is set after openPage returns because startPage clears it.
    pushHistory(page);
    if (!confined)
        page.refusePage(target.c_str());
    else if (page.openPage(resolved.c_str(), index, 0))
        fragment = anchor;
    return 1;
}

int HtmlNavigator::back(Page& page)
{
    if (historyUsed == 0)
        return 0;
    HistoryEntry entry = static_cast<HistoryEntry&&>(history[--historyUsed]);
    page.openPage(entry.path.c_str(), entry.linkIndex, entry.scroll);
    return 1;
}
