// The console writers: standard streams, the window's log pane and the ring of the Console screen.
#include "base/HostLog.h"
#include "lua/Lua.h"

#include <cstring>

HostLog hostLog;

char Lua::lines[11][62] = {};
uint8_t Lua::currentLine = 0;
uint8_t Lua::currentChar = 0;

namespace {

// A line's 62 bytes hold up to 60 characters, a terminator at index 60 at the latest, and the
// error flag at 61, so text never reaches the flag.
constexpr int kLineBytes = 60;
constexpr int kFlag = 61;
constexpr int kLines = 11;

// Moving on overwrites the oldest of the eleven lines, as the index wraps from 10 to 0.
void nextLine(bool error)
{
    Lua::lines[Lua::currentLine][Lua::currentChar] = '\0';
    Lua::currentLine = static_cast<uint8_t>((Lua::currentLine + 1) % kLines);
    Lua::currentChar = 0;
    Lua::lines[Lua::currentLine][0] = '\0';
    Lua::lines[Lua::currentLine][kFlag] = error ? 1 : 0;
}

} // namespace

void Lua::putInRing(const char* text, bool error)
{
    char* line = lines[currentLine];
    // A line is either error or normal text. When the kind changes, a begun line is ended first,
    // while an empty one is just flagged anew.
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
        // Wrapping waits for the 61st character, so 60 characters followed by a newline take one
        // line and leave no blank one.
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

void writestring(const char* text, bool error)
{
    if (!error) {
        std::fputs(text, stdout);
        if (std::strchr(text, '\n'))
            std::fflush(stdout);
        hostLog.append(text, static_cast<int>(std::strlen(text)));
    }
    // Error text goes to the ring alone here, as lua_writestringerror has already sent it to
    // standard error and the log.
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
    // The ring gets at most the 127 characters that fit the buffer, even when the message was
    // longer.
    writestring(buffer, true);
}
