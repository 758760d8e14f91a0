#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A path from outside (an application's, a picture it names) in the data folder, reached beneath the folder's handle in one step: an
// open of any mode, a listing, a removal, a rename or a new folder is one call relative to the
// folder (openat2 with RESOLVE_BENEATH) or to the folder holding the last element, itself opened
// beneath it; the last element is a plain name there, never a link followed. Links inside the
// folder are followed while they stay inside, whatever another program swaps meanwhile. The
// program's own files in the folder are no application's, in any spelling that opens them.
//
// Results are errno values (0: done). A path that would leave the folder, or one of the program's
// own files, is refused with EACCES; the empty path is ENOENT, as the C library answers it. These
// calls wait on the file system: they run on a worker, never on the firmware thread. A path too
// long to name a file (namesNoFile) is ENAMETOOLONG before anything else looks at it.
namespace Beneath {

// The program's own files in the data folder (its lock and the lock's temporaries, the record of
// its saves and its new copy, what either moved aside as ".bad", ".bad-2" ...), by a name compared
// as FAT-family cards compare it (ASCII letters of either case).
bool ownName(const char* name, size_t length);
// Whether the last element of path is spelled as one of those names.
bool ownLast(const char* path);
// Whether the last element of path lies in the data folder by its spelling alone ("name",
// "./name"): what else it may name there is for the file system to say.
bool spelledInTop(const char* path);
// Whether a file or folder is one of the program's own files in the data folder.
bool isOwnFile(const struct stat& st);
// Whether a path is too long to name any file: PATH_MAX bytes or more, which the kernel refuses
// as ENAMETOOLONG. Reads at most PATH_MAX bytes of it, so that such a name is answered for what
// a path may be long, whatever its own length.
bool namesNoFile(const char* path);

// The program's own files as a listing of a folder leaves them out, deciding as open does: by
// their names in the data folder itself, by identity anywhere (another spelling, a link).
class OwnInListing
{
public:
    // folder: an open folder beneath the data folder.
    explicit OwnInListing(int folder);
    // Entry `name` of the folder, whose lstat (or followed link's stat) is st.
    bool has(const char* name, const struct stat& st) const;

private:
    bool top_ = false;
    struct stat files_[3];
    unsigned count_ = 0;
};

// Opens path with the flags of open(2) (O_CLOEXEC added, mode 0666 for a new file). O_TRUNC empties
// the file only once it is known to be no program's own; *emptied is what it held then.
int open(const std::string& path, int flags, int* fd, uint64_t* emptied = nullptr);
// Opens a folder for listing; the empty path is the data folder itself.
int openFolder(const std::string& path, int* fd);
// The kind and size of entry `name` of folder `folder` (a path as for openFolder) that is a link:
// followed beneath the data folder; false for one that leads out or nowhere.
bool followLink(const std::string& folder, const char* name, struct stat* st);

// Which path a refusal was for: none (the call's own error), the first or the second.
enum class Refused : uint8_t { None, First, Second };

// As remove(3): a file, a link itself or an empty folder; *freed the bytes of a regular file removed.
int remove(const std::string& path, uint64_t* freed, Refused* refused);
int rename(const std::string& from, const std::string& to, Refused* refused);
int mkdir(const std::string& path, Refused* refused);

// A regular file opened for reading, beneath the data folder in one step (as open), without
// waiting for a FIFO's peer: the descriptor, or -1.
int openRegular(const char* path);

} // namespace Beneath
