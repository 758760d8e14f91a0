#include "viewers/HtmlRenderer.h"

#include <QApplication>

#include <cstdlib>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// The HTML viewer's page renderer: started by the viewer with its end of a socket as descriptor 3.
int main(int argc, char* argv[])
{
    // Ends with the viewer's program, and past its CPU time.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 0;
    signal(SIGXCPU, SIG_DFL);
    HtmlRenderer::limitMemory();
    // Paints into an off-screen display only; the viewer's own output stays the viewer's.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    return HtmlRenderer::serve(3);
}
