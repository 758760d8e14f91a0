// What applications register with the firmware, and the entries that call them back.
#include "base/FileHelpers.h"
#include "base/Vector.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaLibs.h"
#include "model/TimerTelemList.h"
#include "model/file/ModelList.h"
#include "model/telemetry/TelemetryLog.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Both constants go into the start of each log line through appendLogRowHeader, for the variable
// descriptions as for the value rows, so a change here alters both kinds of line alike.
constexpr unsigned short kDeviceLow = 12345;
constexpr unsigned short kDeviceHigh = 57890;

// The position comes from the distance between the record's address and the first element, which
// needs getAppById to return a pointer into luaScriptData itself, not a copy. An unknown id gives
// -1, which callers must test before indexing.
int positionOf(unsigned id)
{
    Lua::AppData* record = Lua::getAppById(id);
    return record ? static_cast<int>(record - &Lua::luaScriptData[0]) : -1;
}

struct Size {
    int width;
    int height;
};

// The caller's Size is only borrowed for the call. The return value tells how many arguments were
// pushed, so it must change together with the pushes.
LUA_NEEDS_STATE int pushSize(lua_State* L, void* context)
{
    const Size* size = static_cast<Size*>(context);
    lua_pushinteger(L, size->width);
    lua_pushinteger(L, size->height);
    return 2;
}

// The last picture an application drew into each place it is shown (a window may be shown on
// several tiles and in the header), put back when a paint is skipped for the step's budget.
struct KeptPicture {
    uint32_t appId = 0;
    // Telemetry windows use their index, 1 or 2, and forms use 16 plus theirs, 16 to 18, so a
    // window and a form of one application never share an entry.
    unsigned slot = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The value of keptClock when the entry was last matched or claimed. Entries never used stay
    // at 0 and so are taken before a real picture is replaced.
    unsigned used = 0;
    std::vector<unsigned char> pixels;
};

constexpr unsigned kKeptPictures = 12;
KeptPicture kept[kKeptPictures];
unsigned keptClock = 0;

// The view's rectangle on the screen; false when nothing of it is.
bool screenRect(const DisplayAdapter& view, int* x, int* y, int* width, int* height)
{
    *x = std::max<int>(view.getAbsoluteX(), 0);
    *y = std::max<int>(view.getAbsoluteY(), 0);
    *width = std::min<int>(view.getAbsoluteX() + view.getWidth(), Display::WIDTH) - *x;
    *height = std::min<int>(view.getAbsoluteY() + view.getHeight(), Display::HEIGHT) - *y;
    // The rectangle is clipped to the screen: a view at x = -10 that is 50 wide gives x = 0 and
    // width 40. A view wholly outside ends with a width or height of zero or less.
    return *width > 0 && *height > 0;
}

// Finds the entry for exactly this application, slot and rectangle, so a window that moved or was
// resized counts as another picture. Without a match, `make` replaces the entry used longest ago,
// whose old pixels remain until the caller overwrites them; otherwise the result is null and
// nothing is evicted.
KeptPicture* keptFor(uint32_t appId, unsigned slot, int x, int y, int width, int height, bool make)
{
    KeptPicture* oldest = &kept[0];
    for (KeptPicture& picture : kept) {
        if (picture.appId == appId && picture.slot == slot && picture.x == x && picture.y == y &&
            picture.width == width && picture.height == height) {
            picture.used = ++keptClock;
            return &picture;
        }
        if (picture.used < oldest->used)
            oldest = &picture;
    }
    if (!make)
        return nullptr;
    oldest->appId = appId;
    oldest->slot = slot;
    oldest->x = x;
    oldest->y = y;
    oldest->width = width;
    oldest->height = height;
    oldest->used = ++keptClock;
    return oldest;
}

// After a paint: keeps what it drew; after a skipped one: puts the last picture back.
void keepOrRestore(DisplayAdapter* view, uint32_t appId, unsigned slot, bool skipped)
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!view || !view->getDisplay() || !screenRect(*view, &x, &y, &width, &height))
        return;
    unsigned char* screen = view->getFrameBuffer();
    const size_t row = static_cast<size_t>(width) * 3;
    // Only a completed paint may claim an entry. A skipped one has nothing to store and must not
    // push out another window's picture.
    KeptPicture* picture = keptFor(appId, slot, x, y, width, height, !skipped);
    if (!picture)
        return;
    if (!skipped)
        picture->pixels.resize(row * static_cast<size_t>(height));
    else if (picture->pixels.size() != row * static_cast<size_t>(height))
        return;
    // The screen's rows are Display::WIDTH pixels apart while the copy is packed to the clipped
    // width, so each row is copied on its own, at three bytes per pixel.
    for (int r = 0; r < height; ++r) {
        unsigned char* line = screen + (static_cast<size_t>(y + r) * Display::WIDTH + static_cast<size_t>(x)) * 3;
        unsigned char* copy = picture->pixels.data() + row * static_cast<size_t>(r);
        if (skipped)
            std::memcpy(line, copy, row);
        else
            std::memcpy(copy, line, row);
    }
}

} // namespace

// Window indexes count from 1, so index 2 lives in telemetry[1]. A registered window stores its
// own index there; a mismatch means the place is not in use and gives null.
Lua::TelemetryWindow* Lua::getTelemetry(unsigned int id, unsigned char index)
{
    if ((index != 1 && index != 2) || luaScriptData.count() == 0)
        return nullptr;
    AppData* record = getAppById(id);
    if (!record || record->telemetry[index - 1].index != index)
        return nullptr;
    return &record->telemetry[index - 1];
}

// Returns 1 for an unknown application or index and 3 while applications are disabled. A paint
// skipped for a lent state returns 0, so the caller sees it as success.
int Lua::runPrintTelemetry(unsigned int id, unsigned char index, DisplayAdapter* view)
{
    const int position = positionOf(id);
    if (position < 0 || (index != 1 && index != 2))
        return 1;
    if (isDisabled())
        return 3;
    // While a collection holds the state the paint is skipped: the last picture stays.
    if (!LuaGate::mayUse(LuaGate::WhileLent::Skip)) {
        keepOrRestore(view, id, index, true);
        return 0;
    }
    Size size{view ? view->getWidth() : 0, view ? view->getHeight() : 0};
    const int rc = runGuardedCall(static_cast<unsigned>(position), luaScriptData[position].telemetry[index - 1].printRef,
                                  view, pushSize, &size, false);
    // A paint that failed is neither kept nor restored, so the last good picture stays available.
    // On success lastCallSkipped tells whether the application really drew or its old picture must
    // be put back.
    if (rc == 0)
        keepOrRestore(view, id, index, lastCallSkipped());
    return rc;
}

void Lua::appendLuaTelemetry(Vector<String*>& names, Vector<TimerTelemList>& items)
{
    for (unsigned i = 0; i < luaScriptData.count(); ++i) {
        for (const AppTelemetry& window : luaScriptData[i].telemetry) {
            if (window.index == 0)
                continue;
            String* label = new String(window.label);
            // The list owns the label once append returns 0; on failure it is still ours to
            // delete.
            if (names.append(label) != 0)
                delete label;
            TimerTelemList item;
            item.kind = static_cast<unsigned char>(window.size == 2 ? 12 : 4);
            // The application id and the window index stored below are the pair getTelemetry looks
            // a window up by.
            item.itemId = static_cast<int>(luaScriptData[i].appId);
            item.param = window.index;
            items.append(item);
        }
    }
}

// Index 0 is the immediate form, which belongs to one application at a time; 1 and 2 are the
// registered forms. The immediate form can be returned with a position of -1 when its application
// has no record, so callers check both results.
Lua::AppForm* Lua::getForm(unsigned id, unsigned char formIndex, int* position)
{
    *position = -1;
    if (formIndex == 0) {
        if (id == 0 || id != immediateAppID || immediateForm.index == 0)
            return nullptr;
        *position = positionOf(id);
        return &immediateForm;
    }
    if (formIndex > 2)
        return nullptr;
    const int at = positionOf(id);
    if (at < 0 || luaScriptData[at].forms[formIndex - 1].index != formIndex)
        return nullptr;
    *position = at;
    return &luaScriptData[at].forms[formIndex - 1];
}

namespace {

// The member pointer chooses which callback of the form runs, so init, key and close share the
// same checks. A missing form gives 1, but a form that registered no such callback gives 0, as
// that is not an error.
int runFormCallback(unsigned id, unsigned char formIndex, int Lua::AppForm::*ref, const char* format, int a, int b)
{
    int position = -1;
    Lua::AppForm* form = Lua::getForm(id, formIndex, &position);
    if (!form || position < 0)
        return 1;
    if (form->*ref == Lua::kNoRef)
        return 0;
    return Lua::runLuaCb(id, form->*ref, format, a, b);
}

} // namespace

int Lua::runInitForm(unsigned id, unsigned char formIndex, int a, int b)
{
    // The first argument is cut to 8 bits before the application sees it: 256 arrives as 0 and -1
    // as 255.
    return runFormCallback(id, formIndex, &AppForm::initRef, "ii", static_cast<uint8_t>(a), b);
}

int Lua::runKeypressed(unsigned id, unsigned char formIndex, int key)
{
    return runFormCallback(id, formIndex, &AppForm::keyRef, "i", key, 0);
}

int Lua::runCloseForm(unsigned id, unsigned char formIndex)
{
    return runFormCallback(id, formIndex, &AppForm::closeRef, "", 0, 0);
}

int Lua::runPrintForm(unsigned id, unsigned char formIndex, DisplayAdapter* view)
{
    int position = -1;
    AppForm* form = getForm(id, formIndex, &position);
    if (!form || position < 0)
        return 1;
    if (isDisabled())
        return 3;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Skip)) {
        keepOrRestore(view, id, 16u + formIndex, true);
        return 0;
    }
    Size size{view ? view->getWidth() : 0, view ? view->getHeight() : 0};
    const int rc = runGuardedCall(static_cast<unsigned>(position), form->printRef, view, pushSize, &size, false);
    if (rc == 0)
        keepOrRestore(view, id, 16u + formIndex, lastCallSkipped());
    return rc;
}

// The frames of the data stream are never handed to applications here: nothing is kept.
void Lua::publishQVStream(const unsigned char*, unsigned char) {}

int Lua::runSaveLogfileHeader(String& line, FILE** file)
{
    for (unsigned i = 0; i < luaLoggedData.count(); ++i) {
        const AppLogVar& var = luaLoggedData[i];
        // Variables whose application is gone are left out, but `i` still advances, so the others
        // keep their numbers.
        if (var.appId == 0 || !getAppById(var.appId))
            continue;
        line.clear();
        appendLogRowHeader(line, 0, kDeviceLow, kDeviceHigh);
        // The first variable is number 51. appendGroup computes the same number from the same
        // index, which is what ties a value to its description; change both together.
        line.uint2string(50 + i + 1);
        line.append(';');
        String label(var.label);
        String ascii;
        String::toAscii(label, &ascii);
        safeString(ascii);
        line.append(ascii);
        line.append(';');
        if (var.unit[0]) {
            String unit(var.unit);
            String unitAscii;
            String::toAscii(unit, &unitAscii);
            safeString(unitAscii);
            line.append(unitAscii);
        } else {
            line.append(' ');
        }
        line.append('\n');
        if (writeFile(line.c_str(), line.length(), file) != 0)
            return -1;
    }
    line.clear();
    return 0;
}

namespace {

// State shared by the functions that build one row. `groups` counts those in the unfinished line,
// and `result` turns to -1 on a failed write and stays so while later groups are still added.
struct LogRow {
    String* line;
    FILE** file;
    unsigned time;
    int groups;
    int result;
};

LUA_NEEDS_STATE int pushNumber(lua_State* L, void* context)
{
    lua_pushinteger(L, *static_cast<int*>(context));
    return 1;
}

// The unsigned 32-bit pattern of a value; a float without an exact integer value gives 0.
LUA_NEEDS_STATE uint32_t valuePattern(lua_State* L, int index)
{
    // An integer keeps its low 32 bits, so -1 gives 4294967295. A float or numeric string must
    // have an exact integer value: 3.0 gives 3 and 2.5 gives 0.
    lua_Integer value = 0;
    if (lua_isinteger(L, index)) {
        value = lua_tointeger(L, index);
    } else {
        int exact = 0;
        value = lua_tointegerx(L, index, &exact);
        if (!exact)
            value = 0;
    }
    return static_cast<uint32_t>(value);
}

// The last value each log variable gave, written while a collection holds the state.
struct LoggedValue {
    uint32_t appId = 0;
    bool valid = false;
    int decimals = 0;
    uint32_t value = 0;
};

// Indexed like luaLoggedData. The application id is stored with the value so that keptRow does not
// write one application's value for a variable that now belongs to another.
LoggedValue lastLogged[Lua::kMaxLogVars];

// Appends variable i's group to the row; five groups make a line.
void appendGroup(LogRow* row, unsigned i, int decimals, uint32_t value)
{
    String& line = *row->line;
    // An empty line means a new one starts, at the first group or after a flush, and it needs its
    // own header. Twelve groups thus give lines of five, five and two, the last written by
    // runSaveLogfile.
    if (line.isEmpty())
        appendLogRowHeader(line, row->time, kDeviceLow, kDeviceHigh);
    else
        line.append(';');
    line.uint2string(50 + i + 1);
    line.append(";1;");
    line.int2string(decimals);
    line.append(';');
    line.uint2string(value);
    if (++row->groups == 5) {
        line.append('\n');
        if (writeFile(line.c_str(), line.length(), row->file) != 0)
            row->result = -1;
        line.clear();
        row->groups = 0;
    }
}

void keptRow(LogRow* row)
{
    for (unsigned i = 0; i < Lua::luaLoggedData.count(); ++i) {
        const Lua::AppLogVar& var = Lua::luaLoggedData[i];
        const LoggedValue& last = lastLogged[i];
        if (var.appId != 0 && last.valid && last.appId == var.appId && positionOf(var.appId) >= 0)
            appendGroup(row, i, last.decimals, last.value);
    }
}

LUA_NEEDS_STATE void rowBody(lua_State* L, void* context)
{
    LogRow* row = static_cast<LogRow*>(context);
    for (unsigned i = 0; i < Lua::luaLoggedData.count(); ++i) {
        // Copied, so that the fields read here stay the same while the application's callback
        // runs.
        const Lua::AppLogVar var = Lua::luaLoggedData[i];
        if (var.appId == 0)
            continue;
        const int position = positionOf(var.appId);
        if (position < 0)
            continue;
        int number = static_cast<int>(i + 1);
        const int base = lua_gettop(L);
        if (!Lua::callAppWithResults(L, static_cast<unsigned>(position), var.callbackRef, 2, pushNumber, &number))
            continue;
        LoggedValue& last = lastLogged[i];
        last.appId = var.appId;
        // Cleared before the results are examined: if they are not numeric, or the conversion
        // below raises an error, keptRow must not repeat an outdated value.
        last.valid = false;
        if (lua_type(L, base + 1) == LUA_TNUMBER || (lua_type(L, base + 1) == LUA_TSTRING && lua_isnumber(L, base + 1))) {
            // A missing or nil second result means no decimals. One that cannot be converted to an
            // integer raises a Lua error, which ends rowBody before the remaining variables are
            // asked.
            const lua_Integer decimals = lua_isnoneornil(L, base + 2) ? 0 : luaL_checkinteger(L, base + 2);
            const uint32_t value = valuePattern(L, base + 1);
            last.valid = true;
            last.decimals = static_cast<int>(decimals);
            last.value = value;
            appendGroup(row, i, static_cast<int>(decimals), value);
        }
        // Drops both results so that each variable starts from the same stack height and the stack
        // does not grow with their number.
        lua_settop(L, base);
    }
}

} // namespace

int Lua::runSaveLogfile(String& line, FILE** file, unsigned int time)
{
    if (!isActive())
        return 3;
    if (!luaAppsInitialized)
        return 0;
    if (isDisabled())
        return 3;
    line.clear();
    LogRow row{&line, file, time, 0, 0};
    // While a collection holds the state the row has the values the applications last gave.
    const bool lent = !LuaGate::mayUse(LuaGate::WhileLent::Copy);
    if (lent)
        keptRow(&row);
    else if (!runGuardedBody(rowBody, &row))
        return isDisabled() ? 3 : 0;
    // Writes the last line of one to four groups. When the count was a multiple of five,
    // appendGroup has already written everything, and no bare newline is added.
    if (row.groups > 0) {
        line.append('\n');
        if (writeFile(line.c_str(), line.length(), file) != 0)
            row.result = -1;
        line.clear();
    }
    // Asked again because the callbacks just ran and applications may have been disabled since the
    // check at the top.
    if (isDisabled())
        return 3;
    if (!lent)
        doGC();
    return row.result;
}
