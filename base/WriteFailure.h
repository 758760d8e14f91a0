#pragma once

#include <string>

// The last write of this thread that failed: which file, and the system's error number (0 when
// the failure had none, such as a refused name). Writers note it where they fail, so that the
// caller that only sees a result code can still say which file failed and why.
struct WriteFailure
{
    std::string path;
    int error = 0;
};

void noteWriteFailure(const char* path, int error);
const WriteFailure& lastWriteFailure();
void clearWriteFailure();
// The system's words for an error number ("No space left on device"); empty for 0.
std::string errorText(int error);
