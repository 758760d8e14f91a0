#include "viewers/HtmlRenderer.h"
#include "viewers/RendererConfinement.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if defined(VELA_RENDERER_SANITIZED)
// The leak checker's pass at the end traces the process's threads and reads /proc, which the
// renderer's confinement refuses: it is left out here (the firmware's own process is checked).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
#endif

namespace {

// Only the socket to the viewer stays open: nothing else of the viewer's program (its files,
// serial port, window) is the renderer's to touch.
void closeOtherDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = dirfd(folder);
    int found[256];
    int count = 0;
    while (dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 3 && fd != own && count < 256)
            found[count++] = fd;
    }
    closedir(folder);
    for (int i = 0; i < count; ++i)
        close(found[i]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
#ifndef VELA_RENDERER_SANITIZED
        // Nothing of a page reaches the viewer's terminal (a sanitizer's report excepted).
        dup2(null, 2);
#endif
        if (null > 3)
            close(null);
    }
}

// A signal that ends the renderer ends it also as the first process of a PID namespace of its
// own, where the kernel lets no signal without a handler do so (SIGKILL excepted).
void endBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    _exit(128 + signal);
}

// The program that started the renderer keeps its terminal quiet.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

// The HTML viewer's page renderer: started by the viewer (RendererConfinement::start) with its end
// of a socket as descriptor 3, the data folder and the form it is held in as its arguments.
int main(int argc, char* argv[])
{
    // Ends past its CPU time; it ends on its own when the viewer's socket closes.
    for (int ending : {SIGXCPU, SIGPROF, SIGTERM})
        signal(ending, endBySignal);
    signal(SIGPIPE, SIG_IGN);
    closeOtherDescriptors();
    // Told by its starter, never guessed: without it the renderer reads nothing.
    const RendererConfinement::Form form = RendererConfinement::formOf(argc == 3 ? argv[2] : nullptr);
    if (form == RendererConfinement::Form::UNKNOWN)
        return RendererConfinement::NOT_HELD_EXIT + RendererConfinement::NO_FORM;
    if (argc < 2 || !HtmlRenderer::openDataFolder(argv[1]))
        return 1;
    if (!HtmlRenderer::limitMemory())
        return RendererConfinement::NOT_HELD_EXIT + RendererConfinement::NO_LIMITS;
    qInstallMessageHandler(dropMessage);
    // Paints into an off-screen display only.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    return HtmlRenderer::serve(3, form);
}
