#include "settings/BadFileCopy.h"

#include "base/FileHelpers.h"
#include "base/SafeFile.h"

#include <string>

#include <sys/stat.h>

namespace {

constexpr int cRESULT_SAVE_CONFIG = 18;

} // namespace

int keepBadFileCopy(const char* path)
{
    // Nothing to keep: no file, a dangling link, or no regular file (a FIFO or device read
    // would block or never end). The save then replaces the entry by a regular file.
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (st.st_size > static_cast<off_t>(cMAX_WHOLE_FILE_SIZE))
        return cRESULT_SAVE_CONFIG;
    FILE* in = nullptr;
    if (openFileRead(path, &in) != 0)
        return cRESULT_SAVE_CONFIG;
    const std::string target = std::string(path) + ".bad";
    SafeFile out;
    int result = out.open(target.c_str());
    unsigned copied = 0;
    char buffer[512];
    while (result == 0) {
        int count = 0;
        result = readFile(buffer, static_cast<int>(sizeof buffer), &in, &count);
        if (result != 0 || count <= 0)
            break;
        // A file that grew past the limit since it was checked is not copied.
        copied += static_cast<unsigned>(count);
        if (copied > cMAX_WHOLE_FILE_SIZE) {
            result = 4;
            break;
        }
        result = out.write(buffer, count);
    }
    closeFile(&in);
    if (result == 0)
        result = out.commit();
    else
        out.abort();
    return result == 0 ? 0 : cRESULT_SAVE_CONFIG;
}
