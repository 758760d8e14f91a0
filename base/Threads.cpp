#include "base/Threads.h"

#include <pthread.h>

#include <string>

const char* threadName(ThreadKind kind)
{
    switch (kind) {
    case ThreadKind::Firmware:
        return "vela-firmware";
    case ThreadKind::LuaCollection:
        return "vela-lua-gc";
    case ThreadKind::LuaOutside:
        return "vela-lua-calls";
    case ThreadKind::Pictures:
        return "vela-pictures";
    case ThreadKind::RendererReaper:
        return "vela-reaper";
    case ThreadKind::LockRefresher:
        return "vela-lock-keep";
    case ThreadKind::LockTaker:
        return "vela-lock-take";
    case ThreadKind::HomeLook:
        return "vela-home-look";
    case ThreadKind::FileWork:
        return "vela-file-work";
    }
    return "vela";
}

void nameThisThread(ThreadKind kind)
{
    pthread_setname_np(pthread_self(), threadName(kind));
}

std::string currentThreadName()
{
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return std::string();
    return name;
}
