#pragma once

#include "base/FileVerdict.h"
#include "base/Json.h"

#include <functional>
#include <string>

// Readies a whole-file save of a kind that keeps no record of its file (calibration, the radio
// and pictures lists, timer sound lists, the analyser, device exports): the verdict and the
// kind's policy decide, an unreadable file is kept as "<path>.bad" (or its next free numbered
// name) first, and a missing file is made only under a name that is still free. Write with
// WriteJsonFile and *file afterwards. 0 to write, 18 when the copy failed or another program is
// still writing the file (nothing is to be written then).
int prepareWholeFileSave(FileKind kind, const char* path, JsonFile* file);

// The same save of bytes already serialized, on the file worker: keepBad first keeps the file
// aside (as after a failed load). done (may be null) gets 0 or 18 on the firmware thread, with
// the failure as that thread's lastWriteFailure().
void saveWholeFileInBackground(FileKind kind, const char* path, std::string bytes, bool keepBad,
                               std::function<void(int)> done);
