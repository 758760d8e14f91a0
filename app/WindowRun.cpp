#include "app/WindowRun.h"

#include "app/DataFolder.h"
#include "app/FolderLock.h"
#include "app/FolderLockWatch.h"
#include "app/FolderStart.h"
#include "app/MainWindow.h"
#include "base/FileWork.h"
#include "graphics/PictureLoader.h"
#include "viewers/RendererProcesses.h"

#include <QApplication>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// How long the end waits for the folder's lock to be released before it leaves that to the
// lock's thread.
constexpr int cLOCK_RELEASE_MS = 1000;

// The lock's release was left to its thread.
std::atomic<bool> lockLeftHeld{false};

int runWindow(QApplication& application, FolderLock& folderLock)
{
    // The folder is locked, prepared and entered, and the icon found, where the window's thread
    // does not wait for a file system that stops answering.
    FolderStart start;
    if (!FolderLockWatch::claim(folderLock, DataFolder::path(), &start))
        return 1;
    MainWindow mainWindow(nullptr, true, &start);
    if (!mainWindow.isReady())
        return 1;
    mainWindow.showFolderWarning(folderLock.problemNote());
    // A lock removed or replaced while the program runs is put back, or the clash reported, and a
    // folder that does not answer is said, all without the window's thread waiting for it.
    FolderLockWatch lockWatch(folderLock, mainWindow, DataFolder::path());
    window.set(&mainWindow);
    hostLog.set(&mainWindow);
    mainWindow.show();
    return application.exec();
}

} // namespace

int runEmulatorWindow(QApplication& application)
{
    // Every temporary this program makes there, the lock's first, is recorded there.
    DataFolder::recordSavesIn(DataFolder::path());
    // Held until the window and its firmware thread have ended and saved, then released where
    // the end does not wait for a folder that stops answering (left to its thread then).
    auto* folderLock = new FolderLock(DataFolder::path());
    const int code = runWindow(application, *folderLock);
    // No page renderer outlives the program (each also ends with the thread that started it).
    RendererProcesses::instance().endAll();
    if (folderLock->releaseWithin(cLOCK_RELEASE_MS))
        delete folderLock;
    else
        lockLeftHeld.store(true);
    return code;
}

int leaveWhileHeld(int code)
{
    if (!lockLeftHeld.load() && !FileWork::busy() && PictureLoader::busy() == 0)
        return code;
    std::fflush(nullptr);
    std::_Exit(code);
}
