// Feeds arbitrary text to the application loader as an application file, then runs its steps.

#include "lua/Lua.h"
#include "tests/fuzz/FuzzFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Precompiled chunks are trusted input (they load only from the applications' folder).
    if (size > 0 && data[0] == 0x1B)
        return 0;
    const char* path = fuzzFile(data, size, "lua");
    if (!path)
        return 0;
    Lua::luaState = 0;
    if (Lua::loadFileAppend(path, 1) == 0) {
        Lua::runStep(Lua::APP_INIT, 0);
        Lua::runStep(Lua::APP_LOOP, 0);
    }
    Lua::close();
    return 0;
}
