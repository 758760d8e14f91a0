#pragma once

#include "graphics/Display.h"

#include <QApplication>

#include <cstdlib>

// The display tells its frames through the application's event loop: it needs an application
// object, headless here.
inline Display& headlessDisplay()
{
    static int argc = 1;
    static char name[] = "vela_headless";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    static Display* display = new Display();
    (void)app;
    return *display;
}
