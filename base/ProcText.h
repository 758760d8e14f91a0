#pragma once

#include <cstddef>

#include <fcntl.h>
#include <unistd.h>

// Reads the start of a small kernel text file (/proc) into text, NUL-terminated: true when it
// held anything. Opened at each reading, so no descriptor stays with a thread or process that ends.
inline bool readProcText(const char* path, char* text, size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, text, size - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    return true;
}
