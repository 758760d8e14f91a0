#include "ui/FileOpenRequest.h"

#include "base/HostClock.h"
#include "settings/Config.h"

#include <cstring>

std::atomic<bool> fileOpenRequest{false};
char fileName[cFILE_NAME_SIZE] = {};

void setFileOpenAnswer(const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    if (length == 0 || length >= sizeof fileName) {
        fileName[0] = 0;
        return;
    }
    std::memcpy(fileName, path, length);
    fileName[length] = 0;
}

bool requestFileOpen()
{
    fileOpenRequest.store(true, std::memory_order_release);
    while (fileOpenRequest.load(std::memory_order_acquire)) {
        if (Config::isTurningOff())
            return false;
        sleepMilliseconds(1);
    }
    return true;
}
