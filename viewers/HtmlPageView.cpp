#include "viewers/HtmlPageView.h"

#include "base/FileHelpers.h"
#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "viewers/HTMLViewer.h"
#include "viewers/HtmlRenderProtocol.h"
#include "viewers/RendererConfinement.h"
#include "viewers/RendererProcesses.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

using namespace HtmlRenderProtocol;

// Real time, not the firmware's clock: the renderer runs on the host's.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool executable(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An idle renderer left by a closed viewer or given back by one below, taken by the next one: a
// page opens without waiting for a process to start. Firmware thread only.
int sparePid = 0;
int spareSocket = -1;

// The one page view that holds a renderer besides the spare: the one that last asked (the screen
// on top). With the spare, at most two renderers run however many viewers are open.
HtmlPageView* holder = nullptr;

// Whether an idle renderer can take a request: false once it ended (then reaped and *pid 0, so
// that no signal reaches a reused id) or was stopped (its caller ends it).
bool idleRendererUsable(int* pid)
{
    bool stopped = false;
    if (RendererProcesses::instance().running(*pid, &stopped))
        return RendererProcesses::instance().heldToDataFolder(*pid);
    if (!stopped)
        *pid = 0;
    return false;
}

// Ends a renderer without waiting for it: one in uninterruptible sleep ends when that sleep does.
void endRenderer(int* pid, int* socket)
{
    if (*socket >= 0)
        ::close(*socket);
    *socket = -1;
    RendererProcesses::instance().end(*pid);
    *pid = 0;
}

// The data folder: this process's working folder, by name (asking the kernel for the name reads
// nothing of the folder itself).
std::string dataFolderName()
{
    char folder[4096];
    return ::getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}

} // namespace

namespace {

// The program started as renderer instead of the one beside this program (tests), or empty.
std::string& rendererProgram()
{
    static std::string program;
    return program;
}

} // namespace

void HtmlPageView::useRendererProgram(const std::string& program)
{
    rendererProgram() = program;
}

const std::string& HtmlPageView::rendererPath()
{
    if (!rendererProgram().empty())
        return rendererProgram();
    static const std::string path = [] {
        const char* const name = "vela-html-renderer";
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            std::string beside(self);
            const size_t slash = beside.find_last_of('/');
            beside = beside.substr(0, slash + 1) + name;
            if (executable(beside))
                return beside;
        }
#ifdef VELA_HTML_RENDERER_DIR
        const std::string built = std::string(VELA_HTML_RENDERER_DIR) + "/" + name;
        if (executable(built))
            return built;
#endif
        return std::string();
    }();
    return path;
}

HtmlPageView::HtmlPageView() = default;

HtmlPageView::~HtmlPageView()
{
    releaseRenderer();
}

int HtmlPageView::startRenderer()
{
    justStarted = false;
    // Asked only between requests: an own renderer that ended or stalled while idle is replaced.
    if (socket >= 0) {
        if (idleRendererUsable(&pid))
            return START_DONE;
        stopRenderer();
    }
    if (startTicket != 0)
        return takeStarted();
    // The view that asks takes the renderer from the one that held it, whose idle renderer
    // becomes the spare taken here.
    if (holder && holder != this)
        holder->releaseRenderer();
    pageInRenderer = false;
    if (spareSocket >= 0) {
        int sparedPid = sparePid;
        int sparedSocket = spareSocket;
        sparePid = 0;
        spareSocket = -1;
        if (idleRendererUsable(&sparedPid)) {
            socket = sparedSocket;
            pid = sparedPid;
            holder = this;
            return START_DONE;
        }
        // Ended or stopped meanwhile: a new one is started instead.
        endRenderer(&sparedPid, &sparedSocket);
    }
    // Renderers still dying (stuck in a read of a share that stopped answering) take their
    // places until they are gone.
    if (!RendererProcesses::instance().mayStart())
        return START_LATER;
    const std::string& path = rendererPath();
    const std::string folder = dataFolderName();
    if (path.empty() || folder.empty())
        return START_FAILED;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return START_FAILED;
    // The renderer opens the data folder itself (a share that hangs holds it, not this thread) and
    // is held to it from then on; it is given only its end of the socket. Its start runs on the
    // starter's thread: this one takes the result at a later step.
    startTicket = RendererProcesses::instance().start({path, folder}, ends[1]);
    startingSocket = ends[0];
    holder = this;
    return START_LATER;
}

int HtmlPageView::takeStarted()
{
    const pid_t child = RendererProcesses::instance().startResult(startTicket);
    if (child == 0)
        return START_LATER;
    startTicket = 0;
    const int end = startingSocket;
    startingSocket = -1;
    if (child < 0) {
        ::close(end);
        if (holder == this)
            holder = nullptr;
        return START_FAILED;
    }
    const int flags = fcntl(end, F_GETFL);
    fcntl(end, F_SETFL, flags | O_NONBLOCK);
    socket = end;
    pid = child;
    holder = this;
    justStarted = true;
    return START_DONE;
}

void HtmlPageView::releaseRenderer()
{
    if (socket >= 0 && awaiting == NOTHING && spareSocket < 0 && idleRendererUsable(&pid)) {
        spareSocket = socket;
        sparePid = pid;
        socket = -1;
        pid = 0;
    }
    stopRenderer();
    // What was asked is asked again of a renderer when the view next needs it: a page's layout
    // at the next paint (with a bound of its own then), a page shown laid out again before its
    // next band.
    if (phase == LOADING) {
        layoutAsked = false;
        openedAtMs = -1;
    }
}

void HtmlPageView::stopRenderer()
{
    endRenderer(&pid, &socket);
    // A renderer still starting is ended once started.
    if (startTicket != 0)
        RendererProcesses::instance().abandon(startTicket);
    startTicket = 0;
    if (startingSocket >= 0)
        ::close(startingSocket);
    startingSocket = -1;
    if (holder == this)
        holder = nullptr;
    pageInRenderer = false;
    awaiting = NOTHING;
    incoming.clear();
    incoming.shrink_to_fit();
    incomingUsed = 0;
}

bool HtmlPageView::send(uint32_t tag, const std::string& payload)
{
    if (startRenderer() != START_DONE)
        return false;
    std::string message;
    const Header header = {tag, static_cast<uint32_t>(payload.size())};
    message.append(reinterpret_cast<const char*>(&header), sizeof header);
    message += payload;
    // Requests are small: the socket's buffer takes them whole, or the renderer is not reading.
    // A renderer whose CPU life has no room for the request is replaced (the caller asks again).
    if (!RendererProcesses::instance().working(pid)) {
        stopRenderer();
        return false;
    }
    const ssize_t n = ::send(socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(message.size()))
        return true;
    stopRenderer();
    return false;
}

bool HtmlPageView::fail()
{
    const String2 shown = baseUrl + fileName.c_str();
    stopRenderer();
    removeDocument();
    baseUrl = shown;
    return false;
}

void HtmlPageView::removeDocument()
{
    // A renderer still busy with the old page is ended; an idle one serves the next.
    if (awaiting != NOTHING)
        stopRenderer();
    links.clear();
    links.shrink_to_fit();
    anchors.clear();
    anchors.shrink_to_fit();
    navigator.clear();
    baseUrl.clear();
    fileName.clear();
    clientWidth = clientHeight = 0;
    pageWidthPx = pageHeightPx = 0;
    type = DOC_NONE;
    phase = NONE;
    layoutAsked = false;
    // The old band stays on the screen until the new page's arrives.
    bandLayout = -1;
    bandStale = false;
}

bool HtmlPageView::loadFallback(const char* path)
{
    const int64_t opened = openedAtMs;
    const bool loading = loadHtml(path, -1, 0);
    openedAtMs = opened;
    return loading;
}

bool HtmlPageView::loadHtml(const char* path, int64_t linkIndex, int scroll)
{
    openedAtMs = nowMs();
    String2 requested(path ? path : "");
    removeDocument();
    auto failWith = [this, &requested] {
        removeDocument();
        baseUrl = requested;
        return false;
    };
    String2 resolved;
    bool html = false;
    // Judged by its name alone: the page's file is the renderer's to read (a share that hangs
    // holds that process, never this thread), and one it cannot read fails as it arrives.
    if (splitPagePath(requested.c_str(), &resolved, &baseUrl, &fileName, &html) != 0)
        return failWith();
    type = html ? DOC_HTML : DOC_TEXT;
    phase = LOADING;
    navigator.startPage(linkIndex, scroll);
    return true;
}

void HtmlPageView::requestLayout()
{
    LoadRequest request;
    request.profile = config.getColorProfile();
    const char* language = config.getLanguage();
    request.language = language && isLanguageCode(language) ? language : "";
    request.width = clientWidth;
    request.height = clientHeight;
    request.path = (baseUrl + fileName.c_str()).c_str();
    // The data folder the renderer must be held to: one started for another answers OTHER_FOLDER.
    request.folder = dataFolderName();
    layoutAsked = true;
    const bool waiting = awaiting == RENDERER_SLOT;
    int started = startRenderer();
    const bool fresh = justStarted;
    const std::string payload = started == START_LATER ? std::string() : writeLoad(request);
    bool sent = started == START_DONE && send(LOAD, payload);
    if (started == START_DONE && !sent && !fresh) {
        // A renderer that ended while idle, just before the request, is replaced once.
        started = startRenderer();
        sent = started == START_DONE && send(LOAD, payload);
    }
    if (started == START_LATER) {
        // Waits for the renderer to start, or for a dying one to go first, within the load's bound
        // (not restarted while waiting).
        awaiting = RENDERER_SLOT;
        if (!waiting)
            startWallBound(LOAD_WALL_MS, phase == LOADING ? openedAtMs : -1);
        return;
    }
    if (!sent) {
        fail();
        return;
    }
    awaiting = LAYOUT_ANSWER;
    // A page being opened is bounded from the pilot's open; one laid out again (its renderer
    // ended while it was shown) from now.
    startWallBound(LOAD_WALL_MS, phase == LOADING ? openedAtMs : -1);
}

bool HtmlPageView::bandCovers(int from, int to) const
{
    return !bandStale && bandLayout == layoutNumber && bandWidth == clientWidth
           && bandFocus == navigator.getFocusedLink() && bandTop <= from && bandTop + bandRows >= to;
}

bool HtmlPageView::bandWanted() const
{
    if (phase != READY || pageHeightPx <= 0)
        return false;
    const int currentOffset = navigator.getCurrentOffset();
    const int from = std::max(0, -currentOffset);
    const int to = std::min(pageHeightPx, -currentOffset + clientHeight);
    return from < to && !bandCovers(from, to);
}

void HtmlPageView::requestBand()
{
    if (socket >= 0 && !idleRendererUsable(&pid))
        stopRenderer();
    if (!pageInRenderer || socket < 0) {
        // The page's renderer ended, stalled or went to another view: a new one lays the page
        // out again, the view keeping its place, and is then asked for the band.
        bandStale = true;
        requestLayout();
        return;
    }
    const int rows = std::max(1, std::min(pageHeightPx, BAND_SCREENS * clientHeight));
    // The view in the middle, or toward the end the scroll goes.
    const int currentOffset = navigator.getCurrentOffset();
    const int targetOffset = navigator.getTargetOffset();
    int top = -currentOffset - clientHeight;
    if (targetOffset > currentOffset)
        top -= clientHeight / 2;
    else if (targetOffset < currentOffset)
        top += clientHeight / 2;
    top = std::max(0, std::min(top, pageHeightPx - rows));
    PaintRequest request;
    request.top = top;
    request.rows = rows;
    request.focus = navigator.getFocusedLink();
    if (!send(PAINT, writePaint(request))) {
        bandStale = true;
        requestLayout();
        return;
    }
    awaiting = BAND_ANSWER;
    relayouts = 0;
    startWallBound(PAINT_WALL_MS);
}

bool HtmlPageView::poll()
{
    // An idle renderer that ended or stalled is let go; the view asks a new one when it needs one.
    if (awaiting == NOTHING && socket >= 0 && !idleRendererUsable(&pid))
        stopRenderer();
    if (awaiting == RENDERER_SLOT) {
        requestLayout();
        if (phase == NONE)
            return true;
        if (awaiting == RENDERER_SLOT) {
            if (!wallBoundPassed())
                return false;
            fail();
            return true;
        }
    }
    if (awaiting == NOTHING || socket < 0)
        return false;
    bool changed = false;
    // Bounded per poll, in messages and in bytes, whatever the renderer sends: the rest waits in
    // the socket for the next poll (the request's wall bound goes on meanwhile).
    int messages = 0;
    size_t taken = 0;
    while (messages < MAX_POLL_MESSAGES && taken < MAX_POLL_BYTES) {
        if (incoming.size() < sizeof(Header))
            incoming.resize(sizeof(Header));
        const size_t want = std::min(incoming.size() - incomingUsed, MAX_POLL_BYTES - taken);
        const ssize_t n = ::recv(socket, incoming.data() + incomingUsed, want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            // The renderer ended while it worked on the request: it passed a limit or crashed on
            // the page (one that had ended before was not given the request).
            fail();
            return true;
        }
        incomingUsed += static_cast<size_t>(n);
        taken += static_cast<size_t>(n);
        if (incomingUsed < sizeof(Header))
            continue;
        Header header;
        std::memcpy(&header, incoming.data(), sizeof header);
        const uint32_t limit = header.tag == LAYOUT ? MAX_LAYOUT_PAYLOAD : MAX_PAYLOAD;
        if (header.size > limit) {
            fail();
            return true;
        }
        const size_t total = sizeof header + header.size;
        if (incoming.size() < total) {
            incoming.resize(total);
            continue;
        }
        if (incomingUsed < total)
            continue;
        incomingUsed = 0;
        ++messages;
        changed = true;
        if (!handleMessage(header.tag, incoming.data() + sizeof header, header.size)) {
            fail();
            return true;
        }
        incoming.resize(sizeof(Header));
        incoming.shrink_to_fit();
        if (awaiting == NOTHING) {
            // Answered: from now on the renderer is idle, and watched as such.
            RendererProcesses::instance().idle(pid);
            break;
        }
        // Handed to a renderer still starting (one held to another folder answered).
        if (socket < 0)
            break;
    }
    if (awaiting != NOTHING && wallBoundPassed()) {
        fail();
        return true;
    }
    return changed;
}

void HtmlPageView::startWallBound(int ms, int64_t fromMs)
{
    const int64_t now = nowMs();
    const int64_t from = fromMs < 0 ? now : std::min(fromMs, now);
    wallBound = ms;
    deadline = from + ms;
    finalDeadline = from + MAX_WALL_MS;
    // Past its bound already (a fallback after a page that stalled): no work of a renderer that
    // starts now stretches it.
    rendererCpuNs = now > deadline ? -1 : RendererProcesses::cpuNs(pid);
}

bool HtmlPageView::wallBoundPassed()
{
    const int64_t now = nowMs();
    if (now < deadline - RECENT_WORK_MS) {
        // Only work in the bound's last part stretches it: not a renderer's start-up.
        rendererCpuNs = RendererProcesses::cpuNs(pid);
        return false;
    }
    if (now <= deadline)
        return false;
    // Work done since the last look: starved by the machine, not stalled.
    const int64_t used = RendererProcesses::cpuNs(pid);
    const bool worked = used >= 0 && rendererCpuNs >= 0 && used > rendererCpuNs;
    if (!worked || now > finalDeadline)
        return true;
    rendererCpuNs = used;
    deadline = now + wallBound;
    return false;
}

void HtmlPageView::assumeAskedFor(int width, int height)
{
    clientWidth = width;
    clientHeight = height;
    layoutAsked = true;
    awaiting = LAYOUT_ANSWER;
}

void HtmlPageView::assumeBandAsked()
{
    awaiting = BAND_ANSWER;
    relayouts = 0;
}

bool HtmlPageView::handleMessage(uint32_t tag, const unsigned char* data, size_t size)
{
    // Only the answers the request allows, in their order: a layout for a load; for a band, the
    // layouts of pictures whose size became known (each once, newer each time), then the band.
    switch (tag) {
    case LAYOUT: {
        const int before = layoutNumber;
        if (awaiting == BAND_ANSWER) {
            if (relayouts >= MAX_RELAYOUTS)
                return false;
            ++relayouts;
        } else if (awaiting != LAYOUT_ANSWER) {
            return false;
        }
        const bool load = awaiting == LAYOUT_ANSWER;
        if (load)
            awaiting = NOTHING;
        otherFolderAnswered = false;
        pageInRenderer = true;
        return takeLayout(data, size) && (load || layoutNumber > before);
    }
    case BAND:
        if (awaiting != BAND_ANSWER)
            return false;
        awaiting = NOTHING;
        return takeBand(data, size);
    case OTHER_FOLDER:
        // Started for the folder before this one: a renderer held to this folder is asked, once.
        if (awaiting != LAYOUT_ANSWER || otherFolderAnswered)
            return false;
        otherFolderAnswered = true;
        stopRenderer();
        requestLayout();
        return phase != NONE;
    default:
        return false;
    }
}

bool HtmlPageView::takeLayout(const unsigned char* data, size_t size)
{
    Reader in(data, size);
    int docType = 0;
    int width = 0;
    int height = 0;
    int number = 0;
    int linkTotal = 0;
    if (!in.getInt(&docType, DOC_HTML, DOC_TEXT) || !in.getInt(&width, 0, 1 << 24) || !in.getInt(&height, 0, 1 << 24)
        || !in.getInt(&number, 0, 1 << 30) || !in.getInt(&linkTotal, 0, HTMLViewer::MAX_PAGE_ELEMENTS))
        return false;
    std::vector<Link> newLinks(static_cast<size_t>(linkTotal));
    for (Link& link : newLinks) {
        int bounded = 0;
        int hasHref = 0;
        if (!in.getInt(&bounded, 0, 1) || !in.getInt(&link.top, -(1 << 24), 1 << 24)
            || !in.getInt(&link.bottom, -(1 << 24), 1 << 24) || !in.getInt(&link.dataIndex)
            || !in.getInt(&hasHref, 0, 1) || !in.getText(&link.href, 1024))
            return false;
        link.bounded = bounded != 0;
        link.hasHref = hasHref != 0;
    }
    int anchorTotal = 0;
    if (!in.getInt(&anchorTotal, 0, HTMLViewer::MAX_PAGE_ELEMENTS * 2))
        return false;
    std::vector<Anchor> newAnchors(static_cast<size_t>(anchorTotal));
    for (Anchor& anchor : newAnchors)
        if (!in.getText(&anchor.name, 256) || !in.getInt(&anchor.top, -(1 << 24), 1 << 24))
            return false;
    if (!in.ok())
        return false;

    const bool first = phase == LOADING;
    links.swap(newLinks);
    anchors.swap(newAnchors);
    pageWidthPx = width;
    pageHeightPx = height;
    layoutNumber = number;
    phase = READY;
    if (first) {
        navigator.linksKnown(linkCount());
        navigator.place(*this, clientHeight);
    } else {
        // A picture's size became known.
        navigator.reflowed(*this);
    }
    return true;
}

bool HtmlPageView::takeBand(const unsigned char* data, size_t size)
{
    Reader in(data, size);
    int top = 0;
    int rows = 0;
    int width = 0;
    int focus = 0;
    int number = 0;
    if (!in.getInt(&top, 0, 1 << 24) || !in.getInt(&rows, 0, BAND_SCREENS * 240) || !in.getInt(&width, 0, 320)
        || !in.getInt(&focus, -1, HTMLViewer::MAX_PAGE_ELEMENTS) || !in.getInt(&number, 0, 1 << 30))
        return false;
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(width) * 3;
    const unsigned char* pixels = in.rest(bytes);
    if (!pixels)
        return false;
    band.assign(pixels, pixels + bytes);
    bandTop = top;
    bandRows = rows;
    bandWidth = width;
    bandFocus = focus;
    bandLayout = number;
    // Pictures still to come: shown as it is and asked for again.
    int more = 0;
    bandStale = in.getInt(&more, 0, 1) && more != 0;
    ++bandSerial;
    return true;
}

bool HtmlPageView::anchorTop(const char* name, int* top) const
{
    for (const Anchor& anchor : anchors) {
        if (anchor.name == name) {
            *top = anchor.top;
            return true;
        }
    }
    return false;
}

const char* HtmlPageView::linkHref(int i, int64_t* dataIndex) const
{
    if (i < 0 || i >= linkCount())
        return nullptr;
    const Link& link = links[static_cast<size_t>(i)];
    *dataIndex = link.dataIndex;
    return link.hasHref ? link.href.c_str() : nullptr;
}

void HtmlPageView::refusePage(const char* text)
{
    removeDocument();
    baseUrl = String2(text);
}

void HtmlPageView::drawHtml(DisplayAdapter* view, int elapsedMs)
{
    if (!view)
        return;
    poll();
    if (phase == NONE)
        return;
    const int viewWidth = view->getWidth();
    const int viewHeight = view->getHeight();
    if (!layoutAsked || viewWidth != clientWidth || viewHeight != clientHeight) {
        if (phase == READY) {
            // A new view size: laid out again, keeping the place.
            phase = LOADING;
            if (awaiting != NOTHING)
                stopRenderer();
        }
        clientWidth = viewWidth;
        clientHeight = viewHeight;
        requestLayout();
        if (phase == NONE)
            return;
    }

    if (phase == READY) {
        navigator.animate(elapsedMs);
        if (awaiting == NOTHING && bandWanted())
            requestBand();
    }

    // The band drawn where it lies in the view; while a new page loads, the old one stays.
    if (band.empty() || bandWidth <= 0)
        return;
    const bool placed = phase == READY && (bandLayout == layoutNumber || bandStale);
    const int shownTop = placed ? -navigator.getCurrentOffset() : bandTop;
    const int from = std::max(bandTop, shownTop);
    const int to = std::min(bandTop + bandRows, shownTop + viewHeight);
    if (from >= to)
        return;
    const size_t row = static_cast<size_t>(bandWidth) * 3;
    view->bitmap(band.data() + static_cast<size_t>(from - bandTop) * row, 0, from - shownTop, bandWidth, to - from,
                 255, 24);
}

uint64_t HtmlPageView::viewState() const
{
    uint64_t state = static_cast<uint64_t>(phase) | static_cast<uint64_t>(navigator.getFocusedLink() + 1) << 8;
    state ^= static_cast<uint64_t>(static_cast<uint32_t>(navigator.getCurrentOffset())) << 32;
    state ^= static_cast<uint64_t>(static_cast<uint32_t>(navigator.getTargetOffset())) * 0x9E3779B97F4A7C15ull;
    state ^= static_cast<uint64_t>(bandSerial) << 20;
    state ^= static_cast<uint64_t>(static_cast<uint32_t>(layoutNumber)) * 0xC2B2AE3D27D4EB4Full;
    return state;
}

size_t HtmlPageView::heldBytes() const
{
    size_t n = band.capacity() + incoming.capacity();
    n += links.capacity() * sizeof(Link) + anchors.capacity() * sizeof(Anchor);
    for (const Link& link : links)
        n += link.href.capacity();
    for (const Anchor& anchor : anchors)
        n += anchor.name.capacity();
    return n;
}

bool HtmlPageView::linkBounds(int i, int* top, int* bottom) const
{
    if (i < 0 || i >= linkCount() || !links[static_cast<size_t>(i)].bounded)
        return false;
    *top = links[static_cast<size_t>(i)].top;
    *bottom = links[static_cast<size_t>(i)].bottom;
    return true;
}

void HtmlPageView::keyTaken()
{
    // No renderer holds the page any more (it ended, stalled, or went to another view): the page
    // may have changed on disk meanwhile, so a key lays it out anew rather than leave the old
    // band on the screen, even where the band would still cover the view.
    if (phase == READY && !pageInRenderer)
        bandStale = true;
}

void HtmlPageView::scrollDown(int n)
{
    keyTaken();
    navigator.scrollDown(*this, n);
}

void HtmlPageView::validateLink()
{
    navigator.validateLink(*this);
}

void HtmlPageView::scrollToBottom()
{
    keyTaken();
    navigator.scrollToBottom(*this);
}

void HtmlPageView::scrollToTop()
{
    keyTaken();
    navigator.scrollToTop(*this);
}

int HtmlPageView::click()
{
    keyTaken();
    return navigator.click(*this);
}

int HtmlPageView::back()
{
    return navigator.back(*this);
}
