#pragma once

#include <string>
#include <vector>

// The last write of this thread that failed: which file, and the system's error number (0 when
// the failure had none, such as a refused name). Writers note it where they fail, so that the
// caller that only sees a result code can still say which file failed and why.
struct WriteFailure
{
    std::string path;
    int error = 0;
    // Why, where the system gave no error (empty otherwise).
    std::string reason;
    // Files that were left unsaved because this failure stopped the saves that follow it.
    std::vector<std::string> notSaved;
};

void noteWriteFailure(const char* path, int error);
void noteWriteFailure(const char* path, const char* reason);
// Takes over a failure noted on another thread (the file worker's) as this thread's.
void noteWriteFailure(const WriteFailure& failure);
// Adds a file that was not saved because of the failure noted last.
void noteNotSaved(const char* path);
const WriteFailure& lastWriteFailure();
void clearWriteFailure();
// The system's words for an error number ("No space left on device"); empty for 0.
std::string errorText(int error);
