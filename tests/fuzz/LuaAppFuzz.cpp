// Feeds arbitrary text to the application loader as an application file, then runs its steps.

#include "lua/state/Lua.h"
#include "tests/fuzz/FuzzFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

// Applications reach files through their io library: they run in a folder of their own, never
// in the folder the fuzzer was started from.
static bool enterScratchFolder()
{
    static std::string name;
    const char* folder = std::getenv("TMPDIR");
    name = std::string(folder && *folder ? folder : "/tmp") + "/vela-fuzz-lua-XXXXXX";
    if (!mkdtemp(&name[0]) || chdir(name.c_str()) != 0)
        return false;
    // Removed at exit when the applications left nothing in it.
    std::atexit([] { rmdir(name.c_str()); });
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool scratch = enterScratchFolder();
    if (!scratch)
        return 0;
    // Precompiled chunks are trusted input: only a file that begins with the chunk mark is one,
    // and only the user puts such a file into the applications' folder.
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
