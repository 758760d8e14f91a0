#include "settings/BadFileCopy.h"

#include "base/SafeFile.h"

#include <cstdio>
#include <string>

namespace {

constexpr int cRESULT_SAVE_CONFIG = 18;

} // namespace

int keepBadFileCopy(const char* path)
{
    FILE* in = std::fopen(path, "rb");
    if (!in)
        return 0;
    const std::string target = std::string(path) + ".bad";
    SafeFile out;
    int result = out.open(target.c_str());
    char buffer[512];
    while (result == 0) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n > 0)
            result = out.write(buffer, static_cast<int>(n));
        if (n < sizeof buffer) {
            if (std::ferror(in))
                result = 6;
            break;
        }
    }
    std::fclose(in);
    if (result == 0)
        result = out.commit();
    else
        out.abort();
    return result == 0 ? 0 : cRESULT_SAVE_CONFIG;
}
