#include "bench/BenchDisplay.h"

#include "graphics/Display.h"

#include <QApplication>

#include <cstdlib>

Display& benchDisplay()
{
    static int argc = 1;
    static char name[] = "vela_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    static Display* display = new Display();
    (void)app;
    return *display;
}
