/*
 * Keeps one failure record per thread: noting a failure replaces the whole record, list of unsaved
 * files included, and noteNotSaved() then adds to that list until the next failure or a clear.
 */
#include "base/WriteFailure.h"

#include <cstring>

namespace {

thread_local WriteFailure lastFailure;

} // namespace

void noteWriteFailure(const char* path, int error)
{
    lastFailure.path = path ? path : "";
    lastFailure.error = error;
    lastFailure.reason.clear();
    lastFailure.notSaved.clear();
}

void noteWriteFailure(const char* path, const char* reason)
{
    // Has to come first: it empties the reason, so a text set before it would be lost.
    noteWriteFailure(path, 0);
    lastFailure.reason = reason ? reason : "";
}

void noteWriteFailure(const WriteFailure& failure)
{
    lastFailure = failure;
}

void noteNotSaved(const char* path)
{
    if (!path || !*path)
        return;
    lastFailure.notSaved.push_back(path);
}

const WriteFailure& lastWriteFailure()
{
    // This is the thread's live record: its next note or clear changes what the caller's reference
    // shows.
    return lastFailure;
}

void clearWriteFailure()
{
    lastFailure.path.clear();
    lastFailure.error = 0;
    lastFailure.reason.clear();
    lastFailure.notSaved.clear();
}

std::string errorText(int error)
{
    if (error == 0)
        return std::string();
    char buffer[128];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}
