/*
 * Saves the content of an unreadable file under a ".bad" name before the file is written anew, and
 * reports edits by other programs that SafeFile kept. keepBadFileCopy reads the file once, then
 * walks the numbered names until one already holds the same content or is free to take. It returns
 * 0 when the content is kept or there is none to keep, and an error code otherwise. Messages go to
 * standard error in full and to the status line in short form.
 */
#include "settings/BadFileCopy.h"

#include "base/FileDigest.h"
#include "base/FileHelpers.h"
#include "base/SafeFile.h"
#include "base/WriteFailure.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int cRESULT_SAVE_CONFIG = 18;
constexpr int cFILE_CORRUPTED_MESSAGE = 319;
constexpr int cREPAIR_MESSAGE_SECONDS = 5;
constexpr int cEDIT_KEPT_MESSAGE = 595;
constexpr int cEDIT_KEPT_SECONDS = 10;

// The path as a pilot reads it: without a leading "./".
const char* shown(const char* path)
{
    while (path[0] == '.' && path[1] == '/')
        path += 2;
    return path;
}

const char* lastElement(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void reportCopy(const char* path, const std::string& copy)
{
    std::fprintf(stderr, "The file %s could not be read; it is kept as %s, and this program writes the file anew.\n",
                 shown(path), shown(copy.c_str()));
    std::fflush(stderr);
    String text;
    text.assign(*locale.get(cFILE_CORRUPTED_MESSAGE));
    text.append(": ");
    text.append(lastElement(copy.c_str()));
    Form::setStatusMessage(&text, cREPAIR_MESSAGE_SECONDS);
}

} // namespace

// The first copy has no number: for "a.jsn", n = 1 gives "a.jsn.bad" and n = 2 gives
// "a.jsn.bad-2".
std::string badCopyName(const char* path, int n)
{
    std::string name = std::string(path) + ".bad";
    if (n > 1)
        name += "-" + std::to_string(n);
    return name;
}

int keepBadFileCopy(const char* path, std::string* keptAs)
{
    // Cleared first, so a result of 0 with an empty keptAs tells the caller that there was nothing
    // to keep.
    if (keptAs)
        keptAs->clear();
    // Nothing to keep: no file, a dangling link, or no regular file (a FIFO or device read
    // would block or never end). The save then replaces the entry by a regular file.
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Read whole and limited as read, so a file that grew past the limit is not copied.
    std::string bytes;
    if (readWholeFile(path, &bytes) != 0)
        return cRESULT_SAVE_CONFIG;
    // The digest lets each earlier copy be compared with the content in hand, so the same damaged
    // file met again does not use up another name.
    FileDigester digester;
    digester.add(bytes.data(), static_cast<int>(bytes.size()));
    const FileDigest digest = digester.result();
    for (int n = 1; n <= cBAD_COPY_NAMES; ++n) {
        const std::string copy = badCopyName(path, n);
        struct stat taken;
        // lstat does not follow links, so even a dangling link counts as a taken name. A link or
        // directory is never accepted as the copy; the next number is tried.
        if (::lstat(copy.c_str(), &taken) == 0) {
            FileDigest held;
            if (S_ISREG(taken.st_mode) && FileDigest::ofFile(copy.c_str(), &held) && held == digest) {
                if (keptAs)
                    *keptAs = copy;
                return 0;
            }
            continue;
        }
        // Taken only with the whole content: a copy made meanwhile by another program stays.
        SafeFile out;
        int result = out.open(copy.c_str());
        if (result == 0)
            result = out.write(bytes.data(), static_cast<int>(bytes.size()));
        if (result == 0)
            result = out.commitNew();
        else
            out.abort();
        // The name was free at the lstat above but is in use now, so another program took it in
        // between: go on with the next number. The same result without a file at that name is a
        // failure.
        if (result == 5 && FileStamp::of(copy.c_str()).known)
            continue;
        if (result != 0)
            return cRESULT_SAVE_CONFIG;
        if (keptAs)
            *keptAs = copy;
        reportCopy(path, copy);
        return 0;
    }
    // Reached only when every name is taken by something other than this content; no earlier copy
    // is overwritten to make room.
    noteWriteFailure(path, ("it could not be read, and every name for a copy of it (.bad to .bad-"
                            + std::to_string(cBAD_COPY_NAMES) + ") holds an earlier one: remove those that are not needed")
                               .c_str());
    return cRESULT_SAVE_CONFIG;
}

// Reports each kept edit in one of three ways: a file no save of this program left, an edit put
// back in place (keptAs equals target), or an edit kept under another name.
void reportKeptEdits()
{
    const std::vector<SafeFile::KeptLeftover> kept = SafeFile::takeKeptLeftovers();
    for (const SafeFile::KeptLeftover& edit : kept) {
        if (!edit.ours)
            std::fprintf(stderr, "A file named like a temporary of this program's save of %s was found, which no save "
                         "of this program left: %s is left as it was, and that file is kept as %s.\n",
                         shown(edit.target.c_str()), shown(edit.target.c_str()), shown(edit.keptAs.c_str()));
        else if (edit.keptAs == edit.target)
            std::fprintf(stderr, "Another program saved %s while this program was saving it, and this program was "
                         "ended before it put that edit back: it is back in place now.\n", shown(edit.target.c_str()));
        else
            std::fprintf(stderr, "Another program saved %s while this program was saving it, and this program was "
                         "ended before it put that edit back: it is kept as %s.\n", shown(edit.target.c_str()),
                         shown(edit.keptAs.c_str()));
    }
    std::fflush(stderr);
    if (kept.empty())
        return;
    // The first on the status line; standard error names every one.
    String text;
    text.assign(*locale.get(cEDIT_KEPT_MESSAGE));
    text.append('\n');
    text.append(shown(kept.front().keptAs.c_str()));
    if (kept.size() > 1) {
        // Counts the edits beyond the one shown, so three kept edits give " +2"; 16 bytes hold the
        // largest int as well.
        char more[16];
        std::snprintf(more, sizeof more, " +%d", static_cast<int>(kept.size() - 1));
        text.append(more);
    }
    Form::setStatusMessage(&text, cEDIT_KEPT_SECONDS);
}
