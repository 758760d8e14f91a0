// The console writers: standard streams, the window's log pane and the ring of the Console screen.
#include "base/HostLog.h"
#include "lua/state/Lua.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

HostLog hostLog;

char Lua::lines[11][62] = {};
uint8_t Lua::currentLine = 0;
uint8_t Lua::currentChar = 0;

namespace {

constexpr int kLineBytes = 60;
constexpr int kFlag = 61;
constexpr int kLines = 11;

void nextLine(bool error)
{
    Lua::lines[Lua::currentLine][Lua::currentChar] = '\0';
    Lua::currentLine = static_cast<uint8_t>((Lua::currentLine + 1) % kLines);
    Lua::currentChar = 0;
    Lua::lines[Lua::currentLine][0] = '\0';
    Lua::lines[Lua::currentLine][kFlag] = error ? 1 : 0;
}

// The bytes of `wanted` that standard output takes now without waiting (a pipe: nothing of it
// stays buffered). A pipe whose reader lags (a test runner, a pager nobody scrolls) would hold
// the firmware's step until it is read: what does not fit into it now is left out there; the
// log pane and the ring still get all of it.
size_t roomOnStandardOutput(size_t wanted, bool* pipe)
{
    struct stat status;
    *pipe = ::fstat(STDOUT_FILENO, &status) == 0 && S_ISFIFO(status.st_mode);
    if (!*pipe)
        return wanted;
    std::fflush(stdout);
    const int size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    int queued = 0;
    if (size <= 0 || ::ioctl(STDOUT_FILENO, FIONREAD, &queued) != 0)
        return wanted;
    // The pipe holds whole pages: the one its reader is in and the one being filled may keep
    // room that no write can use.
    const int kept = 2 * 4096;
    const size_t room = queued + kept >= size ? 0 : static_cast<size_t>(size - queued - kept);
    return wanted < room ? wanted : room;
}

} // namespace

void Lua::putInRing(const char* text, bool error)
{
    char* line = lines[currentLine];
    if ((line[kFlag] != 0) != error) {
        if (currentChar > 0)
            nextLine(error);
        lines[currentLine][kFlag] = error ? 1 : 0;
    }
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            nextLine(error);
            continue;
        }
        if (currentChar >= kLineBytes)
            nextLine(error);
        lines[currentLine][currentChar++] = *p;
    }
    lines[currentLine][currentChar] = '\0';
}

const char* Lua::getTextLine(int age)
{
    if (age < 0 || age > 10)
        return nullptr;
    return lines[(currentLine + 1 + age) % kLines];
}

void Lua::clearTextLines()
{
    for (auto& line : lines) {
        line[0] = '\0';
        line[kFlag] = 0;
    }
    currentLine = 0;
    currentChar = 0;
}

void writeStandardOutput(const char* text, size_t length)
{
    bool pipe = false;
    const size_t room = roomOnStandardOutput(length, &pipe);
    std::fwrite(text, 1, room, stdout);
    if (pipe || std::memchr(text, '\n', room))
        std::fflush(stdout);
}

void writestring(const char* text, bool error)
{
    if (!error) {
        const size_t length = std::strlen(text);
        writeStandardOutput(text, length);
        hostLog.append(text, static_cast<int>(length));
    }
    Lua::putInRing(text, error);
}

void lua_writestring(const char* text, size_t)
{
    writestring(text, false);
}

void lua_writeline()
{
    writestring("\n", false);
}

void lua_writestringerror(const char* format, const void* argument)
{
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, argument);
    if (n >= static_cast<int>(sizeof buffer)) {
        // Standard error and the log pane get the whole text.
        const size_t size = static_cast<size_t>(n) + 1;
        char* whole = new char[size];
        std::snprintf(whole, size, format, argument);
        std::fputs(whole, stderr);
        hostLog.append(whole, n);
        delete[] whole;
    } else if (n > 0) {
        std::fputs(buffer, stderr);
        hostLog.append(buffer, n);
    }
    std::fflush(stderr);
    writestring(buffer, true);
}
