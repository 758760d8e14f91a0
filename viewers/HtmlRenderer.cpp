#include "viewers/HtmlRenderer.h"

#include "base/FileHelpers.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Media.h"
#include "viewers/HTMLViewer.h"
#include "viewers/HtmlRenderProtocol.h"
#include "viewers/RendererConfinement.h"

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace HtmlRenderProtocol;

constexpr uint32_t kMaxRequest = 64 * 1024;
static_assert(MAX_VIEW_WIDTH == Display::WIDTH && MAX_VIEW_HEIGHT == Display::HEIGHT, "the view is the screen's");
static_assert(MAX_LINKS == HTMLViewer::MAX_PAGE_ELEMENTS, "every link of a page can take the focus");

// The data folder's name this renderer was started with.
std::string& startedFor()
{
    static std::string folder;
    return folder;
}

// The CPU time from now on that the request may use: CPU_SECONDS_PER_REQUEST exactly, past it
// SIGPROF ends the process. The CPU rlimit (whole seconds) stays a second further out, in case
// the timer could not be set.
void armCpuLimit()
{
    struct itimerval timer = {};
    timer.it_value.tv_sec = HtmlRenderer::CPU_SECONDS_PER_REQUEST;
    setitimer(ITIMER_PROF, &timer, nullptr);
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    struct rlimit limit;
    if (getrlimit(RLIMIT_CPU, &limit) != 0)
        return;
    limit.rlim_cur = used + HtmlRenderer::CPU_SECONDS_PER_REQUEST + 1;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_CPU, &limit);
}

class Renderer
{
public:
    explicit Renderer(int fd) : fd(fd) {}

    int run()
    {
        std::vector<unsigned char> request;
        for (;;) {
            Header header;
            if (!readAll(fd, &header, sizeof header))
                return 0;
            if (header.size > kMaxRequest)
                return 1;
            request.resize(header.size);
            if (header.size && !readAll(fd, request.data(), header.size))
                return 0;
            armCpuLimit();
            Reader in(request.data(), request.size());
            const bool ok = header.tag == LOAD ? load(in) : header.tag == PAINT ? paint(in) : false;
            if (!ok)
                return 1;
        }
    }

private:
    bool load(Reader& in)
    {
        LoadRequest request;
        if (!readLoad(in, &request))
            return false;
        width = request.width;
        height = request.height;
        // Pages, pictures, style sheets and glyphs are read from the folder this renderer was
        // started for and is held to; a spare that outlived a change of the data folder leaves
        // the request to a renderer started for the new one.
        if (!sameFolder(request.folder))
            return sendMessage(fd, OTHER_FOLDER, std::string());
        SetColorProfile(static_cast<unsigned char>(request.profile));
        // The glyphs the screens draw in this language, and no other's; a page still shows
        // without them.
        FontFile::useLanguage(request.language.c_str(), true);
        viewer.reset();
        viewer.reset(new HTMLViewer());
        viewer->setLanguage(request.language.c_str());
        if (!viewer->loadHtml(request.path.c_str(), -1, 0)) {
            viewer.reset();
            return sendMessage(fd, FAILED, std::string());
        }
        viewer->layoutFor(width, height);
        ++layoutNumber;
        return sendLayout();
    }

    // Whether folder names the folder this renderer was started for. By name: no other path
    // exists for a held renderer (the viewer ends a renderer whose folder was renamed or
    // replaced since, RendererProcesses.h).
    static bool sameFolder(const std::string& folder) { return !folder.empty() && folder == startedFor(); }

    bool sendLayout()
    {
        std::string out;
        putInt(&out, viewer->getType());
        putInt(&out, viewer->pageWidth());
        putInt(&out, viewer->pageHeight());
        putInt(&out, layoutNumber);
        putInt(&out, viewer->linkCount());
        for (int i = 0; i < viewer->linkCount(); ++i) {
            int top = 0;
            int bottom = 0;
            const bool bounded = viewer->linkBounds(i, &top, &bottom);
            putInt(&out, bounded ? 1 : 0);
            putInt(&out, top);
            putInt(&out, bottom);
            const char* dataI = viewer->linkAttribute(i, "data-i");
            putInt(&out, dataI && *dataI ? std::strtoll(dataI, nullptr, 10) : -1);
            const char* href = viewer->linkAttribute(i, "href");
            putInt(&out, href ? 1 : 0);
            putText(&out, href);
        }
        // Anchors past the message's room are left out, the links never.
        std::string anchors;
        int count = 0;
        viewer->forEachAnchor([&](const char* name, int top) {
            if (out.size() + anchors.size() + 512 > MAX_LAYOUT_PAYLOAD || count >= HTMLViewer::MAX_PAGE_ELEMENTS * 2)
                return;
            putText(&anchors, name);
            putInt(&anchors, top);
            ++count;
        });
        putInt(&out, count);
        out += anchors;
        if (out.size() > MAX_LAYOUT_PAYLOAD)
            return sendMessage(fd, FAILED, std::string());
        return sendMessage(fd, LAYOUT, out);
    }

    bool paint(Reader& in)
    {
        PaintRequest request;
        if (!viewer || !readPaint(in, &request))
            return false;
        const int top = request.top;
        const int rows = request.rows;
        const int focus = request.focus;
        viewer->focusLink(focus);
        // Pictures decode in half the request's CPU time; those left are drawn in the next band.
        viewer->images().setDecodeBudget(HtmlRenderer::CPU_SECONDS_PER_REQUEST * 1000 / 2);
        int deferredBefore = 0;
        std::string out;
        // A picture whose size becomes known lays the page out again: the new layout goes first
        // and the band is painted again on it (each picture does so once).
        for (int attempt = 0;; ++attempt) {
            deferredBefore = viewer->images().deferredCount();
            out.clear();
            putInt(&out, top);
            putInt(&out, rows);
            putInt(&out, width);
            putInt(&out, focus);
            putInt(&out, layoutNumber);
            bool relaid = false;
            for (int done = 0; done < rows;) {
                const int chunk = std::min(Display::HEIGHT, rows - done);
                display.clear();
                DisplayAdapter root(&display);
                DisplayAdapter view(&root);
                view.setDimensions(0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(chunk));
                relaid |= viewer->drawRows(&view, top + done);
                const unsigned char* buffer = display.getFrameBuffer();
                size_t at = out.size();
                out.resize(at + static_cast<size_t>(chunk) * static_cast<size_t>(width) * 3);
                for (int y = 0; y < chunk; ++y) {
                    const unsigned char* p = buffer + y * Display::BYTES_PER_ROW;
                    for (int x = 0; x < width; ++x, p += 3) {
                        out[at++] = static_cast<char>(p[2]);
                        out[at++] = static_cast<char>(p[1]);
                        out[at++] = static_cast<char>(p[0]);
                    }
                }
                done += chunk;
            }
            if (!relaid || attempt >= 64)
                break;
            ++layoutNumber;
            if (!sendLayout())
                return false;
        }
        putInt(&out, viewer->images().deferredCount() > deferredBefore ? 1 : 0);
        return sendMessage(fd, BAND, out);
    }

    int fd;
    Display display;
    std::unique_ptr<HTMLViewer> viewer;
    int width = Display::WIDTH;
    int height = Display::HEIGHT;
    int layoutNumber = 0;
};

} // namespace

bool HtmlRenderer::openDataFolder(const char* folder)
{
    if (folder)
        startedFor() = folder;
    // No core file, whatever the core pattern (a piped one ignores the core size limit).
    const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return folder && *folder && useDataFolder(folder) == 0 && dataFolderDescriptor() != AT_FDCWD
           && ::chdir("/") == 0 && undumpable;
}

bool HtmlRenderer::limitMemory()
{
    // A renderer ended by a limit leaves no core file, wherever it runs.
    struct rlimit core = {0, 0};
    bool set = setrlimit(RLIMIT_CORE, &core) == 0;
#ifndef VELA_RENDERER_SANITIZED
    struct rlimit data = {MAX_DATA_BYTES, MAX_DATA_BYTES};
    set = set && setrlimit(RLIMIT_DATA, &data) == 0;
    struct rlimit address = {MAX_ADDRESS_BYTES, MAX_ADDRESS_BYTES};
    set = set && setrlimit(RLIMIT_AS, &address) == 0;
#endif
    return set;
}

int HtmlRenderer::serve(int fd, RendererConfinement::Form form)
{
    // The page's pictures are decoded in this process's own memory, not in the pool.
    Media::usePictureHeap(true);
    Renderer renderer(fd);
    // Held from here on: what the process set up (Qt, its display) is done, no page read yet. One
    // not fully held ends at once; its exit status says why (RendererProcesses tells it once).
    const int held = RendererConfinement::confine(dataFolderDescriptor(), form);
    if (held != RendererConfinement::CONFINED)
        return RendererConfinement::NOT_HELD_EXIT + held;
    openBeneathByOpenat();
    return renderer.run();
}
