#ifndef FILESTR_H
#define FILESTR_H

#include <strings.h>

// One sound-file name: at most 14 bytes and the terminator.
struct Filestr
{
    char name[15];

    // Choice lists are sorted without regard to case.
    bool operator>(const Filestr& other) const { return strncasecmp(name, other.name, sizeof name) > 0; }
};

#endif
