#pragma once

#include "base/Buffer128.h"
#include "base/FileFolder.h"

#include <dirent.h>

#include <cstdio>
#include <string>

class String;

// The firmware's only way to the file system. Paths are relative to the data folder (the
// working directory, or for reading the folder useDataFolder opened). Results: 0 done, 1 missing argument, 2 write, rename or delete failed,
// 4 file too large, 5 cannot open, refused path or nothing more, 6 short read or failed seek.

// Files read whole at start (settings, calibration, models, language files, sound lists) and
// the ".bad" copies of them hold at most this many bytes.
constexpr unsigned cMAX_WHOLE_FILE_SIZE = 16u * 1024 * 1024;

// Opens regular files only (a link to one is followed, below a folder of useDataFolder only
// within it); a FIFO, device or folder gives 5 at once, without waiting for a writer.
int openFileRead(const char* path, FILE** handle);
// openFileRead, and 4 for a file over cMAX_WHOLE_FILE_SIZE (left closed).
int openWholeFileRead(const char* path, FILE** handle);
// The bytes of a regular file of at most cMAX_WHOLE_FILE_SIZE bytes, without trace lines:
// 0, 4 too large, 5 cannot open or no regular file, 6 read error (bytes then empty).
int readWholeFile(const char* path, std::string* bytes);
// Truncates or creates a file and never follows a link at path (5); a FIFO without a reader
// gives 5 at once. Whole files are written with SafeFile instead.
int openFileWrite(const char* path, FILE** handle);
// Creates a new file for writing; 5 when the name is taken or cannot be created.
int openFileWriteNew(const char* path, FILE** handle);
// Closes the stream but leaves the handle as it is; 2 when buffered data could not be written.
int closeFile(FILE** handle);
int readFile(char* buffer, int size, FILE** handle, int* count);
// 2 when fewer bytes than asked were written.
int writeFile(const char* data, int size, FILE** handle);
int fSeek(unsigned int offset, FILE** handle);
unsigned int fTell(FILE** handle);
// The size, or 0xFFFFFFFF for a file that is larger.
unsigned int fSize(FILE** handle);
bool isEOF(FILE** handle);
int moveFile(const char* from, const char* to);
// As moveFile, but never replaces: 5 when anything (a dangling link too) is at `to`.
int moveFileNew(const char* from, const char* to);
int unlinkFile(const char* path);
int unlinkEmptyDir(const char* path);

int readLine(String* line, FILE** handle, bool* atEnd, bool trim);
// 5 once every line of the file, the last chunk's included, has been returned. With a budget,
// every block read from the file takes its size from *budget; 3 (the line unfinished) once a
// block is due and the budget cannot pay for it.
int readLineBuffered(String* line, FILE** handle, Buffer128* buffer, bool trim, unsigned int* budget = nullptr);

int openDir(const char* path, DIR** handle);
int readDir(const char* folder, DIR** handle, FileFolder* entry, int unused = 0);
int closeDir(DIR** handle);
// As readDir, but a symbolic link is described by its target only when that resolves inside the
// data folder: 0 read, 3 this item is to be skipped (an outside or dangling link, details that
// cannot be read), 5 nothing more.
int readDirConfined(const char* folder, DIR** handle, FileFolder* entry);
// True when the path exists and, with every link resolved, lies inside the data folder.
bool resolvesInsideDataFolder(const char* path);
bool fileInfo(const char* path, FileFolder* entry);
int createDir(const char* path);
// Creates the folders along a relative path inside the data folder; 5 for a path that could
// leave it (absolute, a backslash, a ".." element) or that is too long.
int createDirRecursive(const char* path, bool lastIsFile);
// Deletes a folder and everything in it; symbolic links are removed, never followed.
int unlinkDir(const char* path);

// Reads, folder listings, file details and the data folder checks below take relative paths from
// folder instead of the working directory (a process that works elsewhere, the page renderer);
// nullptr goes back to the working directory. Files read below such a folder are opened beneath
// its handle in one step (openat2 with RESOLVE_BENEATH): a path or link that leads out of it,
// even one swapped in a moment before, opens nothing. Writes stay with the working directory. 0, or 5
// when folder cannot be opened as a folder (the setting is then unchanged).
int useDataFolder(const char* folder);
// The folder useDataFolder opened, or AT_FDCWD.
int dataFolderDescriptor();
// For a process the kernel holds to that folder (the page renderer, RendererConfinement.h),
// whose system-call filter sees openat's flags but not openat2's: files below it are opened with
// openat from then on, the kernel's walls keeping them beneath it.
void openBeneathByOpenat();

// For its life on this thread, the reads that take a path (openFileRead, readWholeFile and what
// calls them) read the regular file fd from its start for `path`, and open no other: a reader that
// takes a path reads the file its caller opened by the caller's rule (base/Beneath.h), never a
// name looked up again. fd stays the caller's.
class ReadOpened
{
public:
    ReadOpened(const char* path, int fd);
    ~ReadOpened();
    ReadOpened(const ReadOpened&) = delete;
    ReadOpened& operator=(const ReadOpened&) = delete;

private:
    const char* previousPath_;
    int previousFd_;
};

// True for a name that stays inside the folder it is joined to: relative, no backslash, no ".."
// element. Names from files, devices and scripts pass this before they reach the disk.
bool isConfinedName(const char* name);
// folder + '/' + name when the name is confined and not empty, else 5 (out is then unchanged).
int joinPath(const char* folder, const char* name, String* out);
// joinPath(".", name) under the file chooser's rule for links: an existing path must resolve
// inside the data folder (a dangling link is refused); a path not there yet, or with followLast
// false the entry itself (removing and renaming never follow a link at the end), is judged by
// its folder. 5 for a refused path (out is then unchanged).
int joinPathResolved(const char* name, bool followLast, String* out);
// The data folder's lock file, held by the running program.
constexpr const char* cFOLDER_LOCK_FILE = ".vela-emulator.lock";
// True when a path of joinPathResolved is the lock file of the data folder (the current folder)
// or another file only this program writes there (the record of its saves, SaveRecord): by its
// name in that folder, or with followLast through a link to it.
bool isFolderLockPath(const char* path, bool followLast);

const char* getExt(const char* name);
bool isSoundFile(const char* name);
char* struprt(char* text);
void getDate(unsigned short date, unsigned short* year, unsigned char* month, unsigned char* day);
unsigned short createFATDate(unsigned short year, unsigned char month, unsigned char day);
void upperDir(String& path);
void TraceBuf10(const char* data, int size);
