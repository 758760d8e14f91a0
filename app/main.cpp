#include "app/MainWindow.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale::c());
    MainWindow mainWindow;
    if (!mainWindow.isReady())
        return 1;
    window.set(&mainWindow);
    hostLog.set(&mainWindow);
    mainWindow.show();
    return application.exec();
}
