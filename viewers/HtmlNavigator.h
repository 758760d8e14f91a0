#pragma once

#include "base/String2.h"

#include <algorithm>
#include <cstdint>
#include <string>

// What a pilot does on a page: link focus, smooth scrolling, anchors ("#name", "page.htm#name")
// and the history of the last pages. It works on the page's geometry alone, so the screen's
// viewer (HtmlPageView, laid out by the renderer process) and the in-process document container
// (HTMLViewer) navigate alike.
//
// Offsets: the page is drawn shifted down by the offset, so it is 0 at the top and negative
// further down; NOT_POSITIONED until the first layout places the page.
class HtmlNavigator
{
public:
    static constexpr int HISTORY_SIZE = 5;
    static constexpr int NOT_POSITIONED = 1;
    // Pixels one scroll key moves: the line height of the normal face.
    static constexpr int LINE_STEP = 18;

    // The laid out page as navigation sees it, and how another page is opened.
    class Page
    {
    public:
        // A layout is there to navigate on.
        virtual bool isLaidOut() const = 0;
        // An HTML page (a text has no links to follow).
        virtual bool isHtml() const = 0;
        virtual int pageHeight() const = 0;
        virtual int linkCount() const = 0;
        // Top and bottom of link i in page coordinates; false for a link without content.
        virtual bool linkBounds(int i, int* top, int* bottom) const = 0;
        // The target of link i, null for a link without one; *dataIndex is the link to focus
        // on the target page (-1 none).
        virtual const char* linkHref(int i, int64_t* dataIndex) const = 0;
        // The top of the element the page names name; false when it names none.
        virtual bool anchorTop(const char* name, int* top) const = 0;
        // The page's folder (with its slash, or empty) and its whole path.
        virtual const char* pageFolder() const = 0;
        virtual String2 pagePath() const = 0;
        // Loads a page inside the data folder with the link to focus and the offset to show (0:
        // placed by its layout); true when it is on its way.
        virtual bool openPage(const char* path, int64_t linkIndex, int scroll) = 0;
        // Shows text as the page that could not be opened.
        virtual void refusePage(const char* text) = 0;

    protected:
        ~Page() = default;
    };

    // A new page is being loaded: nothing focused, offset scroll (or not positioned), and
    // linkIndex focused once the page's links are known. The history stays.
    void startPage(int64_t linkIndex, int scroll);
    // No page.
    void clear() { startPage(-1, 0); }
    // The page's links are known (count of them): the wanted link takes the focus.
    void linksKnown(int count);
    // Shows the element the page names name once the page is placed.
    void setFragment(const std::string& name) { fragment = name; }

    // The page was laid out for a view viewHeight high: placed on its focused link, its earlier
    // offset or the anchor asked for, and kept at its end when it was at the end before.
    void place(const Page& page, int viewHeight);
    // The page was laid out again for the same view (a picture's size became known, or the page
    // was read again): a view at the end stays at the end, a focus past the links is dropped.
    void reflowed(const Page& page);
    // Moves the offset toward the target for elapsedMs of animation; never overshoots.
    void animate(int elapsedMs);

    // +2 moves the focus or the page forward (down), -2 backward.
    void scrollDown(const Page& page, int n);
    // Drops a focus that left the target view.
    void validateLink(const Page& page);
    void scrollToBottom(const Page& page);
    void scrollToTop(const Page& page);
    // Follows the focused link: 1 done or nothing to do, 0 without a followable link.
    int click(Page& page);
    // 0 when the history is empty, else 1 (also when the page fails to load).
    int back(Page& page);

    int getFocusedLink() const { return focusedLink; }
    int getCurrentOffset() const { return currentOffset; }
    int getTargetOffset() const { return targetOffset; }
    int historyCount() const { return historyUsed; }
    int getViewHeight() const { return viewHeight; }

private:
    struct HistoryEntry
    {
        String2 path;
        int64_t linkIndex = -1;
        int32_t scroll = 0;
    };

    // The lowest offset the page may take: its bottom at the view's, but a page shorter than the
    // view stays at the top.
    int lowestOffset(int height) const { return std::min(0, viewHeight - height); }
    bool linkVisible(const Page& page, int index) const;
    void pushHistory(const Page& page);

    int focusedLink = -1;
    int64_t wantedLink = -1;
    int currentOffset = NOT_POSITIONED;
    int targetOffset = NOT_POSITIONED;
    std::string fragment;
    // The view and page height of the last placement; placed is false until the first.
    int viewHeight = 0;
    int placedHeight = 0;
    bool placed = false;
    HistoryEntry history[HISTORY_SIZE];
    int historyUsed = 0;
};
