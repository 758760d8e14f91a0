#pragma once

#include "base/String2.h"
#include "viewers/HtmlNavigator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DisplayAdapter;

// The HTML viewer as the screen uses it: the page is laid out and painted by a renderer process of
// our own (vela-html-renderer, HtmlRenderer.h) under a CPU-time and a memory limit, which sends
// back the page's size, its links and anchors, and pictures of bands of the page. The firmware
// never waits for it nor reads the page's files (the renderer does, held to the data folder): a
// renderer is ended without waiting for it to go (RendererProcesses.h), answers are taken when
// they are there, a band is shown as it arrives, and a
// page whose renderer passes its limits (HtmlRenderer::CPU_SECONDS_PER_REQUEST, the wall bounds
// below) or ends while it works fails as an unreadable page does; one that ends or stalls while
// idle is replaced unseen. Only the view that last asked (the screen on top) holds a renderer,
// besides one idle spare. Link focus, scrolling, anchors and the history are this side's, in its
// navigator (HtmlNavigator.h): the renderer only lays out and paints.
//
// Memory: the firmware side holds one band of at most BAND_SCREENS screens (a second while one
// arrives) and the link and anchor tables, in all at most MAX_HELD_BYTES, none of it from the
// shared pool; the layout and the page's pictures live in the renderer.
class HtmlPageView : private HtmlNavigator::Page
{
public:
    enum DocumentType : int { DOC_NONE = 0, DOC_HTML = 1, DOC_TEXT = 2 };
    static constexpr int HISTORY_SIZE = HtmlNavigator::HISTORY_SIZE;
    static constexpr int NOT_POSITIONED = HtmlNavigator::NOT_POSITIONED;
    // Real time a renderer may take for a page's load and first layout (counted from the
    // pilot's open: loadHtml, a fallback page included, and a renderer's start-up), and for a
    // band, without using any CPU time meanwhile (a stalled renderer). One that worked in the
    // last RECENT_WORK_MS of that time was only slowed by a busy machine and gets the bound again,
    // up to MAX_WALL_MS in all; its work itself is bounded by its CPU limit. Work before that (a
    // renderer's start-up ahead of a read that hangs) does not stretch the bound.
    static constexpr int LOAD_WALL_MS = 3000;
    static constexpr int PAINT_WALL_MS = 2000;
    static constexpr int MAX_WALL_MS = 30000;
    static constexpr int RECENT_WORK_MS = 1000;
    static constexpr int BAND_SCREENS = 3;
    static constexpr size_t MAX_HELD_BYTES = 2u * 1024 * 1024;
    // What one poll takes of the renderer's answers at most: messages, and bytes (a whole band
    // and a whole layout).
    static constexpr int MAX_POLL_MESSAGES = 4;
    static constexpr size_t MAX_POLL_BYTES = 1024 * 1024;
    // Layouts a band request may bring before its band (each picture whose size became known
    // lays the page out again, HtmlRenderer.cpp); one more ends the renderer.
    static constexpr int MAX_RELAYOUTS = 64;

    HtmlPageView();
    ~HtmlPageView();
    HtmlPageView(const HtmlPageView&) = delete;
    HtmlPageView& operator=(const HtmlPageView&) = delete;

    // Checks the page's name (no file is read here) and asks for its layout at the next paint;
    // linkIndex is the link to focus (-1 none), a non-zero scroll the offset to show. True when
    // the page is on its way; a page the renderer cannot read or lay out (missing, too large or
    // deep, out of the data folder) drops the document when its answer comes.
    bool loadHtml(const char* path, int64_t linkIndex, int scroll);
    // loadHtml of a page shown instead of the one just opened (a help page missing in the chosen
    // language): the load's bound goes on from that open.
    bool loadFallback(const char* path);
    // Takes the renderer's answers, animates the scroll and draws the band that covers the view.
    void drawHtml(DisplayAdapter* view, int elapsedMs);
    // Takes the renderer's answers without waiting; true when what the view shows may change.
    bool poll();
    // A fingerprint of what the next paint would show.
    uint64_t viewState() const;

    void scrollDown(int n);
    void validateLink();
    // 1 done or nothing to do, 0 without a followable link.
    int click();
    int back();
    void scrollToBottom();
    void scrollToTop();
    void removeDocument();

    // A page is loading or laid out.
    bool hasDocument() const { return phase == LOADING || phase == READY; }
    // Its layout has not arrived yet.
    bool isLoading() const { return phase == LOADING; }
    // Nothing asked of the renderer is outstanding.
    bool isSettled() const { return awaiting == NOTHING && !bandWanted(); }
    int getType() const { return type; }
    int pageHeight() const override { return phase == READY ? pageHeightPx : 0; }
    int pageWidth() const { return phase == READY ? pageWidthPx : 0; }
    int getCurrentOffset() const { return navigator.getCurrentOffset(); }
    int getTargetOffset() const { return navigator.getTargetOffset(); }
    int getFocusedLink() const { return navigator.getFocusedLink(); }
    int linkCount() const override { return static_cast<int>(links.size()); }
    bool linkBounds(int i, int* top, int* bottom) const override;
    int historyCount() const { return navigator.historyCount(); }
    const char* getBaseUrl() const { return baseUrl.c_str(); }
    const char* getFileName() const { return fileName.c_str(); }
    int getClientWidth() const { return clientWidth; }
    int getClientHeight() const { return clientHeight; }
    // Bytes this side holds for the page now (band, buffers, tables).
    size_t heldBytes() const;
    // The renderer's process id, 0 when none runs.
    int rendererPid() const { return pid; }

    // For tests and the fuzz target, which play the renderer: the page's layout counts as asked
    // for a view of width x height (assumeBandAsked: a band), and handleMessage takes one answer
    // (false for a broken one or one out of the protocol's order).
    void assumeAskedFor(int width, int height);
    void assumeBandAsked();
    bool handleMessage(uint32_t tag, const unsigned char* data, size_t size);

    // The renderer program beside the running one (or in the build folder); empty when missing.
    static const std::string& rendererPath();
    // For tests: renderers started from now on run program instead; empty: the one above.
    static void useRendererProgram(const std::string& program);

private:
    // The page as the navigator sees it.
    bool isLaidOut() const override { return phase == READY; }
    bool isHtml() const override { return type == DOC_HTML; }
    const char* linkHref(int i, int64_t* dataIndex) const override;
    bool anchorTop(const char* name, int* top) const override;
    const char* pageFolder() const override { return baseUrl.c_str(); }
    String2 pagePath() const override { return baseUrl + fileName.c_str(); }
    bool openPage(const char* path, int64_t linkIndex, int scroll) override { return loadHtml(path, linkIndex, scroll); }
    void refusePage(const char* text) override;

    enum Phase { NONE, LOADING, READY };
    // RENDERER_SLOT: a layout to ask for as soon as a renderer is there: the one starting for this
    // view, or a new one once a dying renderer leaves room for it.
    enum Awaiting { NOTHING, LAYOUT_ANSWER, BAND_ANSWER, RENDERER_SLOT };
    enum Start { START_DONE, START_LATER, START_FAILED };

    struct Link
    {
        bool bounded = false;
        int top = 0;
        int bottom = 0;
        int64_t dataIndex = -1;
        bool hasHref = false;
        std::string href;
    };
    struct Anchor
    {
        std::string name;
        int top = 0;
    };
    bool fail();
    // A key acts on the page: one no renderer holds any more is laid out again for the next paint.
    void keyTaken();
    // START_LATER while this view's renderer is starting, or while renderers still dying fill the
    // bound (RendererProcesses); a start is only asked for here, never waited for.
    int startRenderer();
    // The result of this view's start, once there.
    int takeStarted();
    void stopRenderer();
    // Gives the renderer up (an idle one becomes the spare) for another view to take.
    void releaseRenderer();
    bool send(uint32_t tag, const std::string& payload);
    void requestLayout();
    void requestBand();
    // The wall bound of the request just sent, counted from fromMs (now when negative), and
    // whether it passed (see LOAD_WALL_MS).
    void startWallBound(int ms, int64_t fromMs = -1);
    bool wallBoundPassed();
    bool bandWanted() const;
    bool bandCovers(int from, int to) const;
    bool takeLayout(const unsigned char* data, size_t size);
    bool takeBand(const unsigned char* data, size_t size);

    int type = DOC_NONE;
    Phase phase = NONE;
    String2 baseUrl;
    String2 fileName;
    int clientWidth = 0;
    int clientHeight = 0;
    int pageWidthPx = 0;
    int pageHeightPx = 0;
    std::vector<Link> links;
    std::vector<Anchor> anchors;
    HtmlNavigator navigator;

    // The renderer and what it was asked.
    int pid = 0;
    int socket = -1;
    // The start asked for this view's renderer (RendererProcesses::start), 0 when none, and this
    // side's end of the socket it is started with.
    unsigned startTicket = 0;
    int startingSocket = -1;
    // The renderer was started for the request being sent (one that fails is not replaced).
    bool justStarted = false;
    // The renderer has this page laid out (a new one is asked for the layout before a band).
    bool pageInRenderer = false;
    // The renderer asked for the page's layout answered that it is held to another data folder.
    bool otherFolderAnswered = false;
    Awaiting awaiting = NOTHING;
    int64_t deadline = 0;
    // When the pilot opened the page being loaded (loadHtml); -1 once its renderer went to another
    // view (the layout asked again is bounded from then).
    int64_t openedAtMs = -1;
    int64_t finalDeadline = 0;
    int wallBound = 0;
    int64_t rendererCpuNs = -1;
    bool layoutAsked = false;
    int layoutNumber = 0;
    // Layouts taken since the band was asked for.
    int relayouts = 0;
    std::vector<unsigned char> incoming;
    size_t incomingUsed = 0;

    // The band shown: rows bandTop ... bandTop + bandRows of the page at layout bandLayout.
    std::vector<unsigned char> band;
    int bandTop = 0;
    int bandRows = 0;
    int bandWidth = 0;
    int bandFocus = -1;
    int bandLayout = -1;
    // The band came from a renderer since replaced: shown in place until the new one's arrives.
    bool bandStale = false;
    unsigned bandSerial = 0;
};
