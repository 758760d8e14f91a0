#pragma once

#include <string>

// How many copies of one file are kept: "<path>.bad", "<path>.bad-2" … "<path>.bad-9".
constexpr int cBAD_COPY_NAMES = 9;

// Keeps a file that failed to load beside itself before it is overwritten, under the first free
// of its numbered names, so an earlier copy is never replaced; a copy that already holds the same
// bytes is enough. Each new copy is told on standard error and the status line. keptAs (may be
// null) receives the copy's path, "" when nothing was kept.
// 0 when the copy is safe, or there is nothing to keep (no entry, a dangling link, a FIFO or
// device); 18 when it could not be written, the file is over cMAX_WHOLE_FILE_SIZE, or every name
// holds another copy (the reason is then this thread's lastWriteFailure()).
int keepBadFileCopy(const char* path, std::string* keptAs = nullptr);

// The name of the n-th copy of path (1 … cBAD_COPY_NAMES).
std::string badCopyName(const char* path, int n);

// Tells on standard error and the status line the edits of other programs that the start's sweep
// found in what a killed save left, and where each is now, and the files only named like such a
// leftover that it kept in sight (SafeFile::takeKeptLeftovers).
void reportKeptEdits();
