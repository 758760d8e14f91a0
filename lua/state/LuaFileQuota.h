#pragma once

#include <cstdint>

// What each application holds of the data folder, keyed by the application: its open handles
// (files and folder iterators) and the bytes its writes added. Every application has the same
// bounds, so one that takes more gets the error alone, and no application's writes take the last
// free space of the file system the program's own saves need. Owner 0 stands for application
// code whose application is not known (a finalizer the collection runs): it shares one account.
namespace LuaFileQuota {

struct Bounds {
    // Handles one application may hold open at once.
    unsigned handles;
    // Bytes one application's writes may add to the data folder while the program runs (less
    // what it freed again by emptying or removing files).
    uint64_t bytes;
    // Free space of the data folder's file system that no application write may take.
    uint64_t reserve;
};

constexpr Bounds kBounds{32, 64ull << 20, 32ull << 20};

// A new handle of `owner`; false, with errno EMFILE, when it already holds its bound.
bool takeHandle(unsigned owner);
void releaseHandle(unsigned owner);

// Before a write of `owner` that adds `bytes` to the data folder: false, with errno EDQUOT at its
// own bound or ENOSPC where the free space would fall below the reserve, and nothing is counted.
bool addBytes(unsigned owner, uint64_t bytes);
// Bytes `owner` freed again (emptied or removed files): taken off what it added, down to nothing.
void freeBytes(unsigned owner, uint64_t bytes);

unsigned handlesOf(unsigned owner);
uint64_t bytesOf(unsigned owner);

// For tests: other bounds; the free space of the data folder's file system (null: the file
// system's own); every account emptied.
void setBounds(const Bounds& bounds);
void setFreeSpace(uint64_t (*freeSpace)());
void reset();

} // namespace LuaFileQuota
