#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Counts what this test process holds: its page renderer children and its open descriptors.
namespace census {

// Children of this process running the page renderer (zombies not yet reaped included).
inline int rendererChildren()
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return -1;
    int count = 0;
    const long self = static_cast<long>(getpid());
    while (dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '0' || *name > '9')
            continue;
        const std::string path = std::string("/proc/") + name + "/stat";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            continue;
        char line[512] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[n] = '\0';
        // "pid (comm) state ppid ...": the name may hold spaces, so it is read up to the last ')'.
        const char* open = std::strchr(line, '(');
        const char* close = std::strrchr(line, ')');
        if (!open || !close || close < open)
            continue;
        const std::string comm(open + 1, static_cast<size_t>(close - open - 1));
        char state = 0;
        long parent = 0;
        if (std::sscanf(close + 1, " %c %ld", &state, &parent) != 2)
            continue;
        if (parent == self && comm.compare(0, 14, "vela-html-rend") == 0)
            ++count;
    }
    closedir(proc);
    return count;
}

inline int openDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(folder);
    return count - 1;
}

// The state letter of a process ('T' stopped, 'Z' ended and not reaped), 0 when it is gone.
inline char processState(int pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0;
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    const char* close = std::strrchr(line, ')');
    char state = 0;
    return close && std::sscanf(close + 1, " %c", &state) == 1 ? state : 0;
}

} // namespace census
