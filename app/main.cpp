#include "app/DataFolder.h"
#include "app/FolderLock.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale::c());
    // Held until the window and its firmware thread have ended and saved.
    FolderLock folderLock(DataFolder::path());
    if (!folderLock.claim())
        return 1;
    MainWindow mainWindow;
    if (!mainWindow.isReady())
        return 1;
    mainWindow.showFolderWarning(folderLock.problem());
    // A lock removed or replaced while the program runs is put back, or the clash reported.
    QTimer lockWatch;
    QObject::connect(&lockWatch, &QTimer::timeout,
                     [&folderLock, &mainWindow] { mainWindow.showFolderWarning(folderLock.check()); });
    lockWatch.start(FolderLock::cCHECK_MS);
    window.set(&mainWindow);
    hostLog.set(&mainWindow);
    mainWindow.show();
    return application.exec();
}
