// A page renderer taken over by a page, for the tests: started and held as vela-html-renderer is
// (its data folder as argument, the viewer's socket as descriptor 3), it then does what the code
// of a page could, chosen by the name of the page the viewer asks it to load:
// - "flood...": lays the page out, then answers a band request with layouts without end;
// - "spin-idle...": lays the page out and paints its band, then ignores its CPU limits and spins
//   while idle;
// - "spin-load...": ignores its CPU limits and spins instead of laying the page out.
// Anything else is laid out as an empty page of one screen.

#include "base/FileHelpers.h"
#include "viewers/HtmlRenderProtocol.h"
#include "viewers/HtmlRenderer.h"
#include "viewers/RendererConfinement.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace HtmlRenderProtocol;

std::string layout(int number)
{
    std::string out;
    putInt(&out, 1);    // HTML
    putInt(&out, 320);  // width
    putInt(&out, 2000); // height
    putInt(&out, number);
    putInt(&out, 0); // links
    putInt(&out, 0); // anchors
    return out;
}

// Out of every limit a process may reach: its timer disarmed, its CPU-time signals ignored,
// its soft CPU limit raised as far as it goes; then it works for good.
[[noreturn]] void spin()
{
    ::signal(SIGXCPU, SIG_IGN);
    ::signal(SIGPROF, SIG_IGN);
    const itimerval none = {};
    ::setitimer(ITIMER_PROF, &none, nullptr);
    rlimit cpu = {};
    if (::getrlimit(RLIMIT_CPU, &cpu) == 0) {
        cpu.rlim_cur = cpu.rlim_max;
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    volatile unsigned long counter = 0;
    for (;;)
        counter = counter + 1;
}

} // namespace

int main(int argc, char* argv[])
{
    ::signal(SIGPIPE, SIG_IGN);
    if (argc < 3 || !HtmlRenderer::openDataFolder(argv[1]) || !HtmlRenderer::limitMemory())
        return 1;
    const int held = RendererConfinement::confine(dataFolderDescriptor(), RendererConfinement::formOf(argv[2]));
    if (held != RendererConfinement::CONFINED)
        return RendererConfinement::NOT_HELD_EXIT + held;
    constexpr int fd = 3;
    std::string page;
    int number = 1;
    int width = MAX_VIEW_WIDTH;
    for (;;) {
        Header header;
        if (!readAll(fd, &header, sizeof header) || header.size > 64 * 1024)
            return 0;
        std::vector<unsigned char> request(header.size);
        if (header.size && !readAll(fd, request.data(), header.size))
            return 0;
        Reader in(request.data(), request.size());
        if (header.tag == LOAD) {
            LoadRequest load;
            if (!readLoad(in, &load))
                return 1;
            page = load.path;
            if (page.rfind("spin-load", 0) == 0)
                spin();
            width = load.width;
            if (!sendMessage(fd, LAYOUT, layout(number)))
                return 0;
        } else if (header.tag == PAINT) {
            PaintRequest paint;
            if (!readPaint(in, &paint))
                return 1;
            if (page.rfind("flood", 0) == 0)
                while (sendMessage(fd, LAYOUT, layout(++number))) {
                }
            std::string band;
            for (const int value : {paint.top, paint.rows, width, paint.focus, number})
                putInt(&band, value);
            band.append(static_cast<size_t>(paint.rows) * static_cast<size_t>(width) * 3, '\x40');
            putInt(&band, 0);
            if (!sendMessage(fd, BAND, band))
                return 0;
            if (page.rfind("spin-idle", 0) == 0)
                spin();
        } else {
            return 1;
        }
    }
}
