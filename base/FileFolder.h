#pragma once

#include "base/String.h"

#include <cstdint>

// One entry of a folder listing or file query.
struct FileFolder
{
    enum : uint8_t { FlagFolder = 1 };

    String name;
    uint8_t flags = 0;
    uint32_t size = 0;
    // FAT form: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day.
    uint16_t date = 0;

    bool isFolder() const { return (flags & FlagFolder) != 0; }
};
