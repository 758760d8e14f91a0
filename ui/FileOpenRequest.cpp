/*
 * Carries a file request from the firmware thread to the window and the chosen path back, using an
 * atomic flag and a fixed buffer. The flag is raised before the waker runs, so a woken window
 * finds the request pending.
 */
#include "ui/FileOpenRequest.h"

#include "base/HostClock.h"
#include "base/ThreadSafety.h"
#include "settings/Config.h"

#include <cstring>
#include <mutex>

std::atomic<bool> fileOpenRequest{false};
char fileName[cFILE_NAME_SIZE] = {};

namespace {

Mutex wakerLock;
void (*waker)(void*) GUARDED_BY(wakerLock) = nullptr;
void* wakerContext GUARDED_BY(wakerLock) = nullptr;

} // namespace

void setFileOpenWaker(void (*wake)(void* context), void* context)
{
    // raiseFileOpen() holds the same lock during its call, so replacing the waker waits until a
    // running call has ended.
    MutexLock guard(wakerLock);
    waker = wake;
    wakerContext = wake ? context : nullptr;
}

void setFileOpenAnswer(const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    // The longest path kept is 4095 bytes plus the terminator.
    if (length == 0 || length >= sizeof fileName) {
        fileName[0] = 0;
        return;
    }
    std::memcpy(fileName, path, length);
    fileName[length] = 0;
}

void raiseFileOpen()
{
    fileOpenRequest.store(true, std::memory_order_release);
    MutexLock guard(wakerLock);
    if (waker)
        waker(wakerContext);
}

bool fileOpenAnswered()
{
    return !fileOpenRequest.load(std::memory_order_acquire);
}

bool requestFileOpen()
{
    raiseFileOpen();
    while (fileOpenRequest.load(std::memory_order_acquire)) {
        if (Config::isTurningOff())
            return false;
        sleepMilliseconds(1);
    }
    return true;
}
