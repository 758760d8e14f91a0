// The "system" library: the transmitter's state and settings for applications, their
// registrations, sounds, device requests and the screens they ask for.
#include "lua/libs/LuaSystem.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaHeldEvents.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"

#include "base/Clock.h"
#include "base/Crc16.h"
#include "base/FileHelpers.h"
#include "base/HostClock.h"
#include "base/Vector.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "model/ModelLimits.h"
#include "model/ModelServo.h"
#include "model/SwitchItem.h"
#include "model/Telemetry.h"
#include "model/runtime/FreeSixIMU.h"
#include "model/runtime/TransmitterVariant.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include "lua/state/LuaApi.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Provides the `system` table for Lua scripts. Its functions check their Lua arguments, read or
// change the global config with its model and controls, and push the results. Where an
// EditingBracket is used, arguments are checked before it opens and tables are built after it
// closes, from local copies, because a Lua error leaves a function by a jump. Callbacks are kept
// as registry references in application records, the immediate form or the log variable list.
// deviceRequest queues a command with a code made of application id and reference; LuaQvBusTick
// later takes the answers, runs the callbacks and releases the references.
const char* const kSwitchMeta = "SwitchItem";
// getInputs and getInputsVal size their local arrays by this and ignore arguments beyond it.
constexpr int kMaxNames = 8;
// Used in both directions: deviceRequest raises an error for a longer request, and LuaQvBusTick
// cuts a longer answer.
constexpr int kMaxRequestBytes = 30;
constexpr unsigned kServoTelemetrySensor = 14;
constexpr int kPinMessage = 694;
constexpr int kVibrationMessages = 630;
// Lies outside the -100 to 100 that setVario stores otherwise, so it cannot be mistaken for an
// output value.
constexpr short kVarioSilent = 16383;
// The model's editing bracket for one read or change; closed again before Lua values are built.
// A bracket the caller already holds is left to the caller. Not a lock: a mark of the firmware
// thread's own (Model::startEditingIf) that tells the model's step code an edit is in progress.
class EditingBracket
{
public:
    // held_ remembers whether this object opened the bracket. An inner bracket gets false and
    // leaves the closing to the outer one.
    EditingBracket() : held_(Model::startEditingIf()) {}
    ~EditingBracket() { release(); }
    // A copy would carry held_ along and close the same bracket a second time.
    EditingBracket(const EditingBracket&) = delete;
    EditingBracket& operator=(const EditingBracket&) = delete;

    // May be called early and more than once: held_ is cleared, so the destructor that follows
    // finds nothing to close. Early returns rely on the destructor instead.
    void release()
    {
        if (held_)
            config.model.finishEditing(false);
        held_ = false;
    }

private:
    bool held_;
};

void writeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line is cut to a length whose writing cannot hold the step, whatever an application passes.
void writeLine(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf returns the length the whole text would have had, so 512 or more means it was cut.
    // The text then fills indexes 0 to 510 with the terminator at 511, and the newline replaces
    // the character at 510.
    if (static_cast<size_t>(length) >= sizeof line)
        line[sizeof line - 2] = '\n';
    writeStandardOutput(line, std::strlen(line));
}

const char* message(int number)
{
    String* text = locale.get(static_cast<LocaleMessages>(number));
    // A message that is not found becomes an empty string, so callers can append or print the
    // result without a null test.
    return text ? text->c_str() : "";
}

LUA_NEEDS_STATE void setInt(lua_State* L, const char* key, lua_Integer value)
{
    // The four set functions expect the table on top of the stack. The pushed value moves it to
    // -2, and lua_setfield pops the value again, leaving the table on top for the next call.
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

LUA_NEEDS_STATE void setNumber(lua_State* L, const char* key, float value)
{
    lua_pushnumber(L, static_cast<lua_Number>(value));
    lua_setfield(L, -2, key);
}

LUA_NEEDS_STATE void setString(lua_State* L, const char* key, const char* value)
{
    // lua_pushstring turns a null pointer into nil, and setting a field to nil would leave the key
    // out of the table.
    lua_pushstring(L, value ? value : "");
    lua_setfield(L, -2, key);
}

LUA_NEEDS_STATE void setBool(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

lua_Integer clampInt(lua_Integer value, lua_Integer low, lua_Integer high)
{
    return value < low ? low : (value > high ? high : value);
}

float toUnit(int value)
{
    // 4000 becomes 1.0 and -2000 becomes -0.5. createSwitch uses the same scale the other way
    // round for its threshold.
    return static_cast<float>(value) / 4000.0f;
}

// A callback argument: a function gives a new reference, nil (or an absent optional one) keeps
// the old; anything else is the argument error.
LUA_NEEDS_STATE void storeCallback(lua_State* L, int arg, int32_t& ref, bool required)
{
    // An explicit nil passes even for a required callback; only a missing argument is then an
    // error. The reference already in ref is not released here, so a caller that replaces a
    // callback does that first.
    const int type = lua_type(L, arg);
    if (type == LUA_TFUNCTION) {
        lua_pushvalue(L, arg);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
        return;
    }
    if (type == LUA_TNIL || (type == LUA_TNONE && !required))
        return;
    luaL_argerror(L, arg, "nil or function expected");
}

LUA_NEEDS_STATE void releaseRef(lua_State* L, int32_t& ref)
{
    // A held key or close still calls it: released behind that event.
    if (ref != Lua::kNoRef && LuaHeldEvents::carries(ref))
        LuaHeldEvents::release(ref);
    else if (ref != Lua::kNoRef)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    // The caller's variable is reset through the reference parameter, so releasing it again does
    // nothing.
    ref = Lua::kNoRef;
}

LUA_NEEDS_STATE void releaseForm(lua_State* L, Lua::AppForm& form)
{
    releaseRef(L, form.initRef);
    releaseRef(L, form.keyRef);
    releaseRef(L, form.printRef);
    releaseRef(L, form.closeRef);
}

// ---- Information ----

LUA_NEEDS_STATE int getCPU(lua_State* L)
{
    lua_pushinteger(L, Lua::instructionsPercent);
    return 1;
}

LUA_NEEDS_STATE int getTime(lua_State* L)
{
    lua_pushinteger(L, Config::getTimestamp());
    return 1;
}

LUA_NEEDS_STATE int getTimeCounter(lua_State* L)
{
    static bool started = false;
    static int64_t recorded = 0;
    static int64_t wallAtStart = 0;
    static uint32_t ticksAtStart = 0;
    HostClock& clock = hostClock();
    // The first call fixes the starting point, and later calls add the milliseconds since then. A
    // later change of the wall clock therefore does not make the counter jump.
    if (!started) {
        started = true;
        wallAtStart = clock.epochSeconds() * 1000;
        ticksAtStart = clock.milliseconds();
        std::srand(static_cast<unsigned>(wallAtStart & 0xFFFFFFFF));
        // The zero point lies a random number of milliseconds before the start, so the first call
        // returns that random number and not 0.
        recorded = wallAtStart - std::rand();
    }
    // The unsigned 32-bit difference stays right when the tick counter wraps once: from 4294967290
    // to 4 it gives 10.
    const int64_t now = wallAtStart + static_cast<uint32_t>(clock.milliseconds() - ticksAtStart);
    // The result is cut to 32 bits and read as signed, so 2147483647 is followed by -2147483648.
    // Scripts get a counter for measuring differences, not a date.
    lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(now - recorded)));
    return 1;
}

LUA_NEEDS_STATE int getDateTime(lua_State* L)
{
    RTC_t time{};
    config.getDateTime(&time);
    lua_createtable(L, 0, 7);
    setInt(L, "year", time.year);
    setInt(L, "mon", time.month);
    setInt(L, "day", time.day);
    setInt(L, "hour", time.hour);
    setInt(L, "min", time.min);
    setInt(L, "sec", time.sec);
    setBool(L, "dst", time.dst != 0);
    return 1;
}

LUA_NEEDS_STATE int getVersion(lua_State* L)
{
    lua_pushstring(L, "5.06");
    return 1;
}

LUA_NEEDS_STATE int getDeviceType(lua_State* L)
{
    String name;
    appendTxName(name);
    lua_pushstring(L, name.c_str());
    lua_pushinteger(L, 1);
    return 2;
}

LUA_NEEDS_STATE int getLocale(lua_State* L)
{
    lua_pushstring(L, config.getLanguage());
    return 1;
}

LUA_NEEDS_STATE int getUserName(lua_State* L)
{
    lua_pushstring(L, config.getUserName());
    return 1;
}

LUA_NEEDS_STATE int getTxTelemetry(lua_State* L)
{
    Stats stats;
    config.getStats(&stats, false);
    const bool charging = Config::getPowerStatus() & 0x0008;
    lua_createtable(L, 0, 11);
    setNumber(L, "txVoltage", static_cast<float>(stats.voltage) * 0.01f);
    setInt(L, "txBattPercent", stats.percent);
    // The sign carries the direction: a stored current of 500 is given as -500 while charging.
    setInt(L, "txCurrent", charging ? -stats.current : stats.current);
    setNumber(L, "txCapacity", static_cast<float>(stats.capacity) * 0.1f);
    setInt(L, "rx1Percent", txPercent1);
    setInt(L, "rx2Percent", txPercent2);
    setInt(L, "rxBPercent", txPercent900);
    setNumber(L, "rx1Voltage", static_cast<float>(rxVoltage1) * 0.01f);
    setNumber(L, "rx2Voltage", static_cast<float>(rxVoltage2) * 0.01f);
    setNumber(L, "rxBVoltage", static_cast<float>(rxVoltage900) * 0.01f);
    lua_createtable(L, 6, 0);
    // The order is part of what scripts rely on: RSSI[1] to RSSI[4] are the antennas 1 to 4,
    // RSSI[5] and RSSI[6] are 900a and 900b.
    const int8_t antennas[6] = {txAntenna1, txAntenna2, txAntenna3, txAntenna4, txAntenna900a, txAntenna900b};
    for (int i = 0; i < 6; ++i) {
        lua_pushinteger(L, antennas[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "RSSI");
    return 1;
}

// ---- Telemetry ----

LUA_NEEDS_STATE void pushTelemetryValue(lua_State* L, const Telemetry& item)
{
    // Adds its fields to the table on top of the stack and leaves it there. pushTelemetry and
    // getSensorValueByID both create that table first.
    setBool(L, "valid", item.isValid());
    setInt(L, "type", item.dataType);
    // Unsigned, so that the shifts below take plain bytes out of a negative value too.
    const uint32_t raw = static_cast<uint32_t>(item.value);
    if (item.dataType == 5) {
        const uint8_t b0 = raw & 0xFF;
        const uint8_t b1 = (raw >> 8) & 0xFF;
        const uint8_t b2 = (raw >> 16) & 0xFF;
        // Type 5 holds either a date or a time, and decimals tells which. With decimals set, the
        // bytes 24, 3 and 15, lowest first, give the year 2024, month 3, day 15; with decimals 0
        // the same bytes give 15:03:24.
        if (item.decimals != 0) {
            // The year byte is signed and counts from 2000: 24 gives 2024, and 0xFF is -1 and
            // gives 1999.
            setInt(L, "valYear", static_cast<int8_t>(b0) + 2000);
            setInt(L, "valMonth", b1);
            setInt(L, "valDay", b2 & 0x1F);
        } else {
            setInt(L, "valSec", b0);
            setInt(L, "valMin", b1);
            setInt(L, "valHour", b2 & 0x1F);
        }
    } else if (item.dataType == 9) {
        setInt(L, "valGPS", item.value);
    } else {
        float value = static_cast<float>(item.value);
        // Each decimal moves the point one place: 1234 with two decimals becomes about 12.34. With
        // no decimals the value goes out unscaled.
        for (int i = 0; i < item.decimals; ++i)
            value *= 0.1f;
        setNumber(L, "value", value);
        setNumber(L, "min", value);
        setNumber(L, "max", value);
    }
}

LUA_NEEDS_STATE void pushTelemetry(lua_State* L, const Telemetry& item, const char* sensorName)
{
    lua_createtable(L, 0, 12);
    setInt(L, "id", item.id);
    setInt(L, "param", item.param);
    setInt(L, "decimals", item.decimals);
    // Label and unit are converted under the same setting, which is true while flag bit 0x20 is
    // clear.
    const bool plain = !(item.flags & 0x20);
    String label;
    appendStringFromVelabox(label, item.label, plain);
    setString(L, "label", label.c_str());
    String unit;
    appendStringFromVelabox(unit, item.unit, plain);
    setString(L, "unit", unit.c_str());
    setString(L, "sensorName", sensorName);
    pushTelemetryValue(L, item);
}

LUA_NEEDS_STATE bool findSensor(lua_State* L, Telemetry* found)
{
    // Both arguments are read before the bracket opens, since a wrong one raises an error. The
    // item is copied out, so callers hold nothing that points into the model.
    const lua_Integer id = luaL_checkinteger(L, 1);
    const lua_Integer param = luaL_checkinteger(L, 2);
    EditingBracket lock;
    *found = config.model.getTelemetryById(static_cast<unsigned>(id), static_cast<unsigned char>(param));
    lock.release();
    // An item whose id and param are both 0 means that nothing was found; either one alone may be
    // 0.
    return found->id != 0 || found->param != 0;
}

LUA_NEEDS_STATE int getSensorByID(lua_State* L)
{
    Telemetry item;
    if (!findSensor(L, &item)) {
        lua_pushnil(L);
        return 1;
    }
    pushTelemetry(L, item, "");
    return 1;
}

LUA_NEEDS_STATE int getSensorValueByID(lua_State* L)
{
    Telemetry item;
    if (!findSensor(L, &item)) {
        lua_pushnil(L);
        return 1;
    }
    // Room for the most keys pushTelemetryValue sets: valid, type and three value fields.
    lua_createtable(L, 0, 5);
    pushTelemetryValue(L, item);
    return 1;
}

// The device table copied in its order; sortById prepares it for nameOf.
struct DeviceNames {
    Vector<Device> devices;

    bool copyFrom(DeviceStruct* table)
    {
        // A missing table counts as success and leaves the list empty. False means that an append
        // failed part way, and both callers then clear the partial copy.
        if (!table)
            return true;
        for (unsigned i = 0; i < table->devices.count(); ++i)
            if (devices.append(table->devices[i]) != 0)
                return false;
        return true;
    }

    void sortById()
    {
        // An insertion sort. Neighbours swap only when the left id is strictly greater, so entries
        // with equal ids keep their order.
        for (unsigned i = 1; i < devices.count(); ++i)
            for (unsigned j = i; j > 0 && devices[j - 1].id > devices[j].id; --j) {
                Device swap = devices[j - 1];
                devices[j - 1] = devices[j];
                devices[j] = swap;
            }
    }

    const char* nameOf(uint32_t id)
    {
        // Binary search over the range from low up to, but not including, high. It needs sortById
        // to have run, otherwise it can miss ids that are present. The pointer returned leads into
        // this object's own copy and lives no longer than that.
        unsigned low = 0;
        unsigned high = devices.count();
        while (low < high) {
            const unsigned mid = (low + high) / 2;
            if (devices[mid].id == id)
                return devices[mid].name;
            if (devices[mid].id < id)
                low = mid + 1;
            else
                high = mid;
        }
        // Null means that no device has this id; getSensors then leaves the sensor name empty.
        return nullptr;
    }
};

struct PinOwner {
    // 0 marks a slot without an owner. getSensors fills it in for missing entries and tests it
    // before looking up a name.
    uint32_t deviceId;
    uint8_t pin;
};

LUA_NEEDS_STATE int getSensors(lua_State* L)
{
    Vector<Telemetry> items;
    DeviceNames names;
    PinOwner pins[cMAX_OXN_PARAMS];
    EditingBracket lock;
    config.model.getTelemetryAll(items);
    // After a failed copy the sensors are listed without device names, instead of with names for
    // only some of them.
    if (!names.copyFrom(Model::getDeviceStruct()))
        names.devices.clear();
    names.sortById();
    for (unsigned i = 0; i < cMAX_OXN_PARAMS; ++i) {
        const OXNParam* entry = config.model.getOXNTelemetryParam(static_cast<unsigned char>(i));
        // The owners are copied while the bracket is open, because the tables below are built
        // after it has closed.
        pins[i] = entry ? PinOwner{entry->deviceId, entry->pin} : PinOwner{0, 0};
    }
    lock.release();
    // Sorts the local copy, so the bracket need not stay open for it.
    items.sort();

    lua_createtable(L, static_cast<int>(items.count()), 0);
    for (unsigned i = 0; i < items.count(); ++i) {
        const Telemetry& item = items[i];
        String sensorName;
        // An item with param 0 gets no sensor name. Others take the name of the device with their
        // id, except those of the servo sensor, which are named after the device and pin that own
        // their slot.
        if (item.param != 0 && item.id == kServoTelemetrySensor) {
            // Params count from 1 and slots from 0, so param 3 reads pins[2]. The range test comes
            // before the first access to pins.
            const unsigned slot = item.param - 1u;
            const char* device = slot < cMAX_OXN_PARAMS && pins[slot].deviceId != 0 ? names.nameOf(pins[slot].deviceId)
                                                                                  : nullptr;
            if (device) {
                // The name becomes the device, a space, the pin text and the pin number. It stays
                // empty when the slot has no owner or the owner is not in the device table.
                sensorName.append(device);
                sensorName.append(' ');
                sensorName.append(message(kPinMessage));
                sensorName.uint2string(pins[slot].pin);
            }
        } else if (item.param != 0) {
            if (const char* device = names.nameOf(item.id))
                sensorName.append(device);
        }
        pushTelemetry(L, item, sensorName.c_str());
        // Stores the item's table in the list and pops it, so the list is on top again for the
        // next round. Lua lists start at 1, hence the + 1.
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    return 1;
}

// ---- Inputs and outputs ----

// One or two decimal digits at text; -1 when there is none.
int readNumber(const char* text, bool leadingZero)
{
    // With leadingZero "05" reads as 5, which P names allow; O and T names must begin with a digit
    // from 1 to 9.
    if (!(text[0] >= '0' && text[0] <= '9') || (!leadingZero && text[0] == '0'))
        return -1;
    int n = text[0] - '0';
    // The second character is looked at only after a digit, so reading stops at the end of the
    // string. A third digit is ignored: "123" gives 12.
    if (text[1] >= '0' && text[1] <= '9')
        n = n * 10 + (text[1] - '0');
    return n;
}

// Every decimal digit at text, up to the first other character; -1 when there is none.
long readDecimal(const char* text)
{
    if (!(*text >= '0' && *text <= '9'))
        return -1;
    long n = 0;
    // The bound keeps n from overflowing. It is tested before a digit is added, so n ends at
    // 999999 at most: "1234567" stops at 123456, still far above the ranges createSwitch accepts.
    for (; *text >= '0' && *text <= '9' && n < 100000; ++text)
        n = n * 10 + (*text - '0');
    return n;
}

// Control slot of P1 … P10 (larger numbers read slot n - 1); -1 when none.
int proportionalSlot(long n)
{
    // The table is not in plain order: P3 reads slot 3 and P4 slot 2, and P9 and P10 continue at
    // 20 and 21.
    static const int slots[10] = {0, 1, 3, 2, 4, 5, 6, 7, 20, 21};
    if (n >= 1 && n <= 10)
        return slots[n - 1];
    // Above 10 the number maps directly, so P11 gives slot 10, the same slot switchSlot gives for
    // the letter C.
    if (n > 10 && n <= cMAX_CONTROLS)
        return static_cast<int>(n - 1);
    return -1;
}

// Control slot of switch letter A … P; -1 when none.
int switchSlot(char letter)
{
    // A to L give slots 8 to 19. M to P go on at 22 to 25, because 20 and 21 belong to P9 and P10.
    if (letter >= 'A' && letter <= 'L')
        return 8 + (letter - 'A');
    if (letter >= 'M' && letter <= 'P')
        return 22 + (letter - 'M');
    return -1;
}

short controlValue(int slot)
{
    // A negative slot and a slot without an item both read as 0, so callers pass on the -1 of the
    // slot functions untested.
    ControlItem* item = slot >= 0 ? config.control.getItem(slot) : nullptr;
    return item ? item->getValue(true) : 0;
}

// The value of an input name (upper case only); 0 for a name not recognised.
short inputValue(const char* name)
{
    switch (name[0]) {
    case 'P': {
        const int n = readNumber(name + 1, true);
        // "P0" and a P without digits both end at slot -1 and read as 0.
        return controlValue(n > 0 ? proportionalSlot(n) : -1);
    }
    case 'S':
        return controlValue(switchSlot(name[1]));
    case 'C':
        // The tests run left to right and stop at the first mismatch, so a short name is not read
        // past its end. Only one digit counts, and CH1 is input 0.
        if (name[1] == 'H' && name[2] >= '1' && name[2] <= '8')
            return config.control.getPPMInput(static_cast<unsigned char>(name[2] - '1'));
        return 0;
    case 'O': {
        const int n = readNumber(name + 1, false);
        // The number is checked against the servos the model has before it is used as an index; O1
        // is servo 0.
        if (n < 1 || static_cast<unsigned>(n) > config.model.servos.count())
            return 0;
        return config.model.servos[static_cast<unsigned>(n - 1)].getLastValue();
    }
    case 'T': {
        const int n = readNumber(name + 1, false);
        // T1 to T32 read the student inputs 0 to 31.
        if (n < 1 || n > 32)
            return 0;
        return config.control.getStudentInput(static_cast<unsigned char>(n - 1));
    }
    default:
        return 0;
    }
}

LUA_NEEDS_STATE int getInputs(lua_State* L)
{
    int count = lua_gettop(L);
    if (count > kMaxNames)
        count = kMaxNames;
    const char* names[kMaxNames];
    // The names are checked before the bracket opens, since a wrong argument raises an error. The
    // pointers stay valid because the strings remain on the stack as arguments.
    for (int i = 0; i < count; ++i)
        names[i] = luaL_checkstring(L, i + 1);
    short values[kMaxNames];
    EditingBracket lock;
    // All values are read inside one bracket and pushed after it, when Lua may allocate memory.
    for (int i = 0; i < count; ++i)
        values[i] = inputValue(names[i]);
    lock.release();
    for (int i = 0; i < count; ++i)
        lua_pushnumber(L, toUnit(values[i]));
    // One result for each name read, in the same order. An unknown name gives 0, so the positions
    // do not shift.
    return count;
}

LUA_NEEDS_STATE SwitchItem* checkSwitch(lua_State* L, int arg)
{
    // Raises an argument error unless the value is a userdata carrying the metatable that
    // createSwitch sets.
    return static_cast<SwitchItem*>(luaL_checkudata(L, arg, kSwitchMeta));
}

LUA_NEEDS_STATE int getInputsVal(lua_State* L)
{
    int count = lua_gettop(L);
    if (count > kMaxNames)
        count = kMaxNames;
    SwitchItem items[kMaxNames];
    bool given[kMaxNames];
    for (int i = 0; i < count; ++i) {
        // nil is allowed and keeps its place: for (item, nil, item) the script gets a number, nil
        // and a number.
        given[i] = !lua_isnil(L, i + 1);
        // The item is copied, so no Lua call is needed while the bracket is open.
        if (given[i])
            items[i] = *checkSwitch(L, i + 1);
    }
    short values[kMaxNames];
    EditingBracket lock;
    for (int i = 0; i < count; ++i)
        values[i] = given[i] ? items[i].getValue() : 0;
    lock.release();
    for (int i = 0; i < count; ++i) {
        if (given[i])
            lua_pushnumber(L, toUnit(values[i]));
        else
            lua_pushnil(L);
    }
    return count;
}

LUA_NEEDS_STATE int getSwitchInfo(lua_State* L)
{
    // An explicit nil gives no result. A missing argument is not nil to Lua and raises the error
    // in checkSwitch.
    if (lua_isnil(L, 1))
        return 0;
    SwitchItem item = *checkSwitch(L, 1);
    EditingBracket lock;
    const short value = item.getValue();
    // The label is copied inside the bracket because the table that receives it is built after the
    // release.
    String label(item.getLabel());
    lock.release();
    char mode[5];
    int n = 0;
    if (item.flags & SwitchItem::FLAG_PROPORTIONAL_ALLOWED)
        mode[n++] = 'P';
    if (!(item.flags & SwitchItem::FLAG_PROPORTIONAL))
        mode[n++] = 'S';
    if (!(item.flags & SwitchItem::FLAG_CENTERED))
        mode[n++] = 'C';
    if (item.flags & SwitchItem::FLAG_REVERSED)
        mode[n++] = 'I';
    mode[n] = '\0';
    lua_createtable(L, 0, 5);
    setString(L, "label", label.c_str());
    setNumber(L, "value", toUnit(value));
    setBool(L, "proportional", item.flags & SwitchItem::FLAG_PROPORTIONAL);
    setBool(L, "assigned", item.id >= 1 || item.source >= 0);
    setString(L, "mode", mode);
    return 1;
}

LUA_NEEDS_STATE int getServos(lua_State* L)
{
    constexpr int kMaxOutputs = 24;
    short codes[kMaxOutputs];
    short values[kMaxOutputs];
    String labels[kMaxOutputs];
    EditingBracket lock;
    int count = config.getChannels();
    if (count > kMaxOutputs)
        count = kMaxOutputs;
    // More than 16 outputs are listed only when the model has the 24 channel flag: 20 channels
    // without it give 16 entries.
    if (count > 16 && !(config.model.outputFlags & Model::OUTPUT_24_CHANNELS))
        count = 16;
    for (int i = 0; i < count; ++i) {
        // A channel beyond the model's servos is described by a default servo, so the list still
        // has one entry per channel.
        const ModelServo fresh;
        const ModelServo& servo =
            static_cast<unsigned>(i) < config.model.servos.count() ? config.model.servos[static_cast<unsigned>(i)] : fresh;
        codes[i] = servo.code;
        values[i] = servo.getLastValue();
        // The label is made from the servo's code and channel while the bracket is open and kept
        // in a local array for the table built below.
        ModelServo::setServoLabel(&config.model, servo.code, i, &labels[i]);
    }
    lock.release();
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_createtable(L, 0, 3);
        setInt(L, "id", codes[i]);
        setString(L, "label", labels[i].c_str());
        setNumber(L, "value", toUnit(values[i]));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

LUA_NEEDS_STATE int getRawIMU(lua_State* L)
{
    lua_createtable(L, 0, 6);
    static const char* const accel[3] = {"ax", "ay", "az"};
    static const char* const gyro[3] = {"gx", "gy", "gz"};
    for (unsigned char axis = 0; axis < 3; ++axis) {
        setInt(L, accel[axis], config.control.getAccelInput(axis));
        setInt(L, gyro[axis], config.control.getGyroInput(axis));
    }
    return 1;
}

LUA_NEEDS_STATE int getIMU(lua_State* L)
{
    const lua_Integer mode = luaL_optinteger(L, 1, 0);
    float angles[3];
    float raw[3];
    float linear[3];
    EditingBracket lock;
    // Mode 0, the default, takes the angles from the IMU object; any other number takes them from
    // the model's accelerometer data. The acceleration is read the same way in both cases.
    if (mode == 0) {
        imu.getYawPitchRoll(angles);
    } else {
        angles[0] = config.model.accelerometer.roll;
        angles[1] = config.model.accelerometer.pitch;
        angles[2] = config.model.accelerometer.yaw;
    }
    for (unsigned char axis = 0; axis < 3; ++axis)
        raw[axis] = config.control.getAccelInput(axis);
    imu.getRealAccel(linear, raw);
    lock.release();
    lua_createtable(L, 0, 6);
    setNumber(L, "r", angles[0]);
    setNumber(L, "p", angles[1]);
    setNumber(L, "y", angles[2]);
    setNumber(L, "ax", linear[0] / 2000.0f);
    setNumber(L, "ay", linear[1] / 2000.0f);
    setNumber(L, "az", linear[2] / 2000.0f);
    return 1;
}

// ---- Settings ----

LUA_NEEDS_STATE int getProperty(lua_State* L)
{
    // The name is compared with one key after another, case included. A new key that scripts may
    // both read and write needs a branch here and in setProperty.
    const char* key = luaL_checkstring(L, 1);
    if (std::strcmp(key, "Power900High") == 0) {
        lua_pushinteger(L, Config::isBackupPowerHigh() ? 1 : 0);
    } else if (std::strcmp(key, "WirelessMode") == 0) {
        switch (config.getTrainerMode()) {
        case TRAINER_OFF: lua_pushstring(L, "Default"); break;
        case TRAINER_PUPIL: lua_pushstring(L, "Student"); break;
        case TRAINER_TEACHER:
        case TRAINER_TEACHER_PPM: lua_pushstring(L, "Teacher"); break;
        case TRAINER_DOUBLE_PATH: lua_pushstring(L, "DoublePath"); break;
        default: lua_pushnil(L); break;
        }
    } else if (std::strcmp(key, "WirelessEnabled") == 0) {
        lua_pushinteger(L, Config::isOnline() ? 1 : 0);
    } else if (std::strcmp(key, "ModelFile") == 0) {
        lua_pushstring(L, config.getModelFile());
    } else if (std::strcmp(key, "Model") == 0) {
        EditingBracket lock;
        // The name is copied, so that pushing it, which may raise a memory error, happens with the
        // bracket closed.
        String name(config.model.name);
        lock.release();
        lua_pushstring(L, name.c_str());
    } else if (std::strcmp(key, "Volume") == 0) {
        // While sound is off the script sees volume 0, whatever level is stored.
        lua_pushinteger(L, config.isSoundEnabled() ? config.getVolume() : 0);
    } else if (std::strcmp(key, "VolumePlayback") == 0) {
        lua_pushinteger(L, config.getVolumeValue(VOLUME_PLAYBACK));
    } else if (std::strcmp(key, "VolumeBeep") == 0) {
        lua_pushinteger(L, config.getVolumeValue(VOLUME_BEEP));
    } else if (std::strcmp(key, "Backlight") == 0) {
        lua_pushinteger(L, config.getBacklightVal());
    } else if (std::strcmp(key, "Color") == 0) {
        lua_pushinteger(L, config.getColorProfile());
    } else if (std::strcmp(key, "BacklightMode") == 0) {
        lua_pushinteger(L, config.getBacklightMode());
    } else if (std::strcmp(key, "CpuLimit") == 0) {
        lua_pushinteger(L, config.getLuaLimit());
    } else if (std::strcmp(key, "TxMode") == 0) {
        // Scripts count transmitter modes from 1, the configuration from 0.
        lua_pushinteger(L, static_cast<lua_Integer>(config.getMode()) + 1);
    } else {
        // An unknown key gives no result at all, while an unknown trainer mode above gives nil.
        return 0;
    }
    return 1;
}

LUA_NEEDS_STATE int setProperty(lua_State* L)
{
    // Pushes no results. A key that matches no branch is ignored without an error, but the value
    // of a known numeric key must be an integer or an argument error is raised.
    const char* key = luaL_checkstring(L, 1);
    if (std::strcmp(key, "Power900High") == 0) {
        config.setBackupPower(luaL_checkinteger(L, 2) != 0);
    } else if (std::strcmp(key, "WirelessMode") == 0) {
        const char* mode = luaL_checkstring(L, 2);
        const TrainerMode current = config.getTrainerMode();
        TrainerMode wanted;
        if (std::strcmp(mode, "Teacher") == 0)
            wanted = TRAINER_TEACHER;
        else if (std::strcmp(mode, "Student") == 0)
            wanted = TRAINER_PUPIL;
        else if (std::strcmp(mode, "Default") == 0)
            wanted = TRAINER_OFF;
        else
            return 0;
        // Double path mode is not left from here, and an unchanged mode is not set again. Double
        // path cannot be chosen here either, since its name is not among those accepted above.
        if (current != TRAINER_DOUBLE_PATH && current != wanted)
            config.setTrainerMode(wanted);
    } else if (std::strcmp(key, "WirelessEnabled") == 0) {
        Config::setOnline(luaL_checkinteger(L, 2) != 0);
    } else if (std::strcmp(key, "Volume") == 0) {
        // Clamped before the cast: 300 becomes 16, where cutting it to eight bits first would give
        // 44.
        config.setVolume(static_cast<unsigned char>(clampInt(luaL_checkinteger(L, 2), 0, 16)));
    } else if (std::strcmp(key, "VolumePlayback") == 0) {
        config.setVolumeValue(VOLUME_PLAYBACK, static_cast<unsigned char>(clampInt(luaL_checkinteger(L, 2), 0, 100)));
    } else if (std::strcmp(key, "VolumeBeep") == 0) {
        config.setVolumeValue(VOLUME_BEEP, static_cast<unsigned char>(clampInt(luaL_checkinteger(L, 2), 0, 100)));
    } else if (std::strcmp(key, "Backlight") == 0) {
        config.setBacklightVal(static_cast<short>(clampInt(luaL_checkinteger(L, 2), 0, 1000)));
    } else if (std::strcmp(key, "Color") == 0) {
        config.setColorProfile(static_cast<unsigned char>(clampInt(luaL_checkinteger(L, 2), 0, 12)));
    } else if (std::strcmp(key, "BacklightMode") == 0) {
        config.setBacklightMode(static_cast<BacklightMode>(clampInt(luaL_checkinteger(L, 2), 0, 3)));
    } else if (std::strcmp(key, "CpuLimit") == 0) {
        config.setLuaLimit(static_cast<unsigned char>(clampInt(luaL_checkinteger(L, 2), 0, 1)));
    } else if (std::strcmp(key, "QVParser") == 0) {
        Lua::setQVStream(lua_toboolean(L, 2));
    } else if (std::strcmp(key, "AudioRedir") == 0) {
        const char* mode = luaL_checkstring(L, 2);
        static const char* const modes[] = {"Off", "Input", "Output", "Both"};
        // A known mode is just reported on standard output; any other word passes without a
        // message.
        for (const char* known : modes)
            if (std::strcmp(mode, known) == 0)
                writeLine("Lua: Audio redir: %s\n", mode);
    }
    return 0;
}

// ---- Registrations ----

LUA_NEEDS_STATE int registerForm(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = luaL_checkinteger(L, 1);
    const lua_Integer menu = luaL_checkinteger(L, 2);
    const char* title = luaL_checkstring(L, 3);
    Lua::AppForm* form;
    // A menu other than 0 uses one of the application's own two forms. Menu 0 asks for the single
    // immediate form that all applications share.
    if (menu != 0) {
        if (number < 1 || number > 2)
            return 0;
        form = &app->forms[number - 1];
        // Registering the same number again replaces the form, so its four old callbacks are
        // released before the new ones are stored.
        releaseForm(L, *form);
    } else {
        // The shared form is taken while either field is not 0, and a second request then gets no
        // result. Setting the owner here and the index below marks it as taken.
        if (Lua::immediateForm.index != 0 || Lua::immediateAppID != 0)
            return 0;
        form = &Lua::immediateForm;
        Lua::immediateAppID = app->appId;
    }
    form->index = static_cast<uint8_t>(menu != 0 ? number : 1);
    form->menu = static_cast<uint8_t>(menu);
    form->title.assign(title);
    // The first callback must be passed, if only as nil; the other three may be left out.
    storeCallback(L, 4, form->initRef, true);
    storeCallback(L, 5, form->keyRef, false);
    storeCallback(L, 6, form->printRef, false);
    storeCallback(L, 7, form->closeRef, false);
    lua_pushinteger(L, number);
    return 1;
}

LUA_NEEDS_STATE int unregisterForm(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = luaL_checkinteger(L, 1);
    if (number < 1 || number > 2)
        return 0;
    // Only the application's own forms can be given up here; the shared immediate form is not
    // touched.
    Lua::AppForm& form = app->forms[number - 1];
    releaseForm(L, form);
    form.title.clear();
    // Index 0 marks the form as unused, as in the test registerForm makes on the immediate form.
    form.index = 0;
    form.menu = 0;
    return 0;
}

LUA_NEEDS_STATE int registerTelemetry(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = luaL_checkinteger(L, 1);
    const char* label = luaL_checkstring(L, 2);
    const lua_Integer size = luaL_checkinteger(L, 3);
    if (number < 1 || number > 2)
        return 0;
    Lua::AppTelemetry& window = app->telemetry[number - 1];
    // The old callback goes first, because storeCallback below overwrites the reference without
    // releasing it.
    releaseRef(L, window.printRef);
    window.label.assign(label);
    window.index = static_cast<uint8_t>(number);
    window.size = static_cast<uint8_t>(size);
    storeCallback(L, 4, window.printRef, true);
    lua_pushinteger(L, number);
    return 1;
}

LUA_NEEDS_STATE int unregisterTelemetry(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = luaL_checkinteger(L, 1);
    if (number < 1 || number > 2)
        return 0;
    Lua::AppTelemetry& window = app->telemetry[number - 1];
    releaseRef(L, window.printRef);
    window.label.clear();
    // Index 0 marks the window as unused; registerTelemetry stores 1 or 2.
    window.index = 0;
    window.size = 0;
    return 0;
}

void copyCut(char* out, size_t size, const char* text)
{
    std::strncpy(out, text, size - 1);
    // strncpy writes no terminator when the text fills the space, so the last byte is set here. A
    // size of 5 keeps at most four characters; size must be at least 1.
    out[size - 1] = '\0';
}

LUA_NEEDS_STATE int registerLogVariable(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const char* label = luaL_checkstring(L, 1);
    const char* unit = luaL_checkstring(L, 2);
    EditingBracket lock;
    const bool saving = config.model.isTelemetrySaving();
    lock.release();
    // No variable is added while telemetry is being saved; the script gets no result.
    if (saving)
        return 0;
    if (lua_type(L, 3) != LUA_TFUNCTION)
        luaL_argerror(L, 3, "function expected");
    auto& vars = Lua::getLoggedData();
    unsigned slot = 0;
    // Finds the first slot given up by unregisterLogVariable, or the end of the list. Reusing
    // slots leaves the numbers handed out to other variables unchanged.
    while (slot < vars.count() && vars[slot].appId != 0)
        ++slot;
    if (slot == vars.count()) {
        // The limit matters only when no free slot was found; a full list gives the script no
        // result.
        if (vars.count() >= Lua::kMaxLogVars)
            return 0;
        ++vars.n;
    }
    lua_pushvalue(L, 3);
    Lua::AppLogVar& var = vars[slot];
    var.appId = app->appId;
    // luaL_ref pops the copy pushed above and keeps the function in the registry until
    // unregisterLogVariable releases it.
    var.callbackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    copyCut(var.label, sizeof var.label, label);
    copyCut(var.unit, sizeof var.unit, unit);
    // Scripts get the slot counted from 1, and unregisterLogVariable subtracts 1 again.
    lua_pushinteger(L, slot + 1);
    return 1;
}

LUA_NEEDS_STATE int unregisterLogVariable(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = luaL_checkinteger(L, 1);
    auto& vars = Lua::getLoggedData();
    if (number < 1 || number > static_cast<lua_Integer>(vars.count()))
        return 0;
    Lua::AppLogVar& var = vars[static_cast<unsigned>(number - 1)];
    // A variable that belongs to another application, or a slot already free, is left alone.
    if (var.appId != app->appId)
        return 0;
    releaseRef(L, var.callbackRef);
    // The entry stays in the list as a free slot. Removing it would shift the numbers other
    // applications hold.
    var.appId = 0;
    var.label[0] = '\0';
    var.unit[0] = '\0';
    return 0;
}

LUA_NEEDS_STATE lua_Integer checkControlNumber(lua_State* L)
{
    const lua_Integer number = luaL_checkinteger(L, 1);
    // The check makes number - 1 a valid index into luaControls for the three callers. Here a
    // wrong number is an error, whereas the form and window functions return nothing.
    if (number < 1 || number > cMAX_LUA_CONTROLS)
        luaL_argerror(L, 1, "Index out of range");
    return number;
}

LUA_NEEDS_STATE int registerControl(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = checkControlNumber(L);
    const char* name = luaL_checkstring(L, 2);
    const char* label = luaL_checkstring(L, 3);
    // The name is cut to 31 characters before it reaches the model.
    char nameCut[32];
    copyCut(nameCut, sizeof nameCut, name);
    EditingBracket lock;
    LuaControl& control = config.model.luaControls[number - 1];
    // Three cases: a control already bearing this application's id is marked registered again, a
    // free one is claimed, and one held by someone else is left unchanged with no result. In the
    // last case the destructor closes the bracket.
    if (control.appId == app->appId && control.number == number) {
        control.flags |= LuaControl::FLAG_REGISTERED;
    } else if (control.appId == 0 && control.number == 0) {
        control.appId = app->appId;
        control.number = static_cast<unsigned char>(number);
        control.flags |= LuaControl::FLAG_REGISTERED;
    } else {
        return 0;
    }
    control.label.assign(nameCut);
    copyCut(control.shortLabel, sizeof control.shortLabel, label);
    lock.release();
    lua_pushinteger(L, number);
    return 1;
}

LUA_NEEDS_STATE int unregisterControl(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = checkControlNumber(L);
    EditingBracket lock;
    LuaControl& control = config.model.luaControls[number - 1];
    // Only the owner can reset a control; a call for another application's control does nothing.
    if (control.appId == app->appId && control.number == number)
        control.reset();
    return 0;
}

LUA_NEEDS_STATE int setControl(lua_State* L)
{
    Lua::AppData* app = luaRunningApp(L);
    const lua_Integer number = checkControlNumber(L);
    const float value = static_cast<float>(luaL_checknumber(L, 2));
    const lua_Integer time = luaL_checkinteger(L, 3);
    const unsigned char smooth = static_cast<unsigned char>(luaL_optinteger(L, 4, 0));
    EditingBracket lock;
    LuaControl& control = config.model.luaControls[number - 1];
    // Owning the control is not enough: it must also have been registered, which sets the flag.
    // Otherwise the script gets no result instead of true.
    if (control.appId != app->appId || control.number != number || !control.isRegistered())
        return 0;
    control.setValue(value, static_cast<int>(time), smooth);
    lock.release();
    lua_pushboolean(L, 1);
    return 1;
}

// ---- Status line, sound, vibration and vario ----

LUA_NEEDS_STATE int messageBox(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    Form::setStatusMessage(text, static_cast<int>(luaL_optinteger(L, 2, 3)));
    return 0;
}

LUA_NEEDS_STATE int playFile(lua_State* L)
{
    const char* file = luaL_checkstring(L, 1);
    const lua_Integer mode = luaL_optinteger(L, 2, 3);
    writeLine("Lua: Start playback: %s [mode %d]\n", file, static_cast<int>(mode));
    return 0;
}

LUA_NEEDS_STATE int playNumber(lua_State* L)
{
    const float value = static_cast<float>(luaL_checknumber(L, 1));
    clampInt(luaL_checkinteger(L, 2), 0, 4);
    char unit[5];
    char label[15];
    // The unit is cut to 4 characters and the label to 14; missing ones become empty strings.
    copyCut(unit, sizeof unit, luaL_optstring(L, 3, ""));
    copyCut(label, sizeof label, luaL_optstring(L, 4, ""));
    writeLine("Lua: Play number: \"%s = %g%s\"\n", label, static_cast<double>(value), unit);
    lua_pushboolean(L, 1);
    return 1;
}

LUA_NEEDS_STATE int playBeep(lua_State* L)
{
    clampInt(luaL_checkinteger(L, 1), 0, 10);
    clampInt(luaL_checkinteger(L, 2), 200, 10000);
    clampInt(luaL_checkinteger(L, 3), 20, 10000);
    writeLine("Lua: Beep\n");
    return 0;
}

LUA_NEEDS_STATE int playSystemSound(lua_State* L)
{
    const lua_Integer number = luaL_checkinteger(L, 1);
    // Checked as a full Lua integer before the cast to int, so a huge number cannot wrap into the
    // valid range.
    if (number < 0 || number >= cMAX_SYSTEM_SOUNDS)
        luaL_argerror(L, 1, "Not a system sound");
    const char* file = config.getSystemSound(static_cast<int>(number));
    writeLine("Lua: Start playback: %s\n", file ? file : "");
    return 0;
}

LUA_NEEDS_STATE int isPlayback(lua_State* L)
{
    // The play functions above only write a line to standard output, so the answer is false at all
    // times.
    lua_pushboolean(L, 0);
    return 1;
}

LUA_NEEDS_STATE int stopPlayback(lua_State* L)
{
    // Only a missing argument takes this path; an explicit nil goes on to luaL_checkinteger and
    // raises an error.
    if (lua_isnone(L, 1)) {
        writeLine("Lua: Stop playback\n");
        return 0;
    }
    writeLine(luaL_checkinteger(L, 1) == 1 ? "Lua: Stop playback background\n" : "Lua: Stop playback foreground\n");
    return 0;
}

LUA_NEEDS_STATE int vibration(lua_State* L)
{
    const bool right = lua_toboolean(L, 1);
    const lua_Integer pattern = luaL_checkinteger(L, 2);
    // Patterns 1 to 4 become 5 to 8 for the right side: right with pattern 2 starts 6 and prints
    // message 636. Any other number stops the vibration.
    if (pattern >= 1 && pattern <= 4) {
        const int p = static_cast<int>(right ? pattern + 4 : pattern);
        config.startVibration(static_cast<unsigned char>(p));
        writeLine("Lua: Start vibration: %s\n", message(kVibrationMessages + p));
    } else {
        config.startVibration(0);
        writeLine("Lua: Stop vibration\n");
    }
    return 0;
}

LUA_NEEDS_STATE int setVario(lua_State* L)
{
    const float value = static_cast<float>(luaL_checknumber(L, 1));
    const bool flag = lua_toboolean(L, 2);
    const bool silent = lua_toboolean(L, 3);
    const float limited = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    EditingBracket lock;
    Vario* vario = config.model.getVario();
    // The value is stored only in vario mode 3; in other modes the call has no effect and no
    // error.
    if (vario->mode == 3) {
        // The limited value is stored in hundredths, rounded to the nearest: 0.456 becomes 46.
        // Silence takes precedence over the value.
        vario->output = silent ? kVarioSilent : static_cast<short>(std::lround(limited * 100.0f));
        vario->luaFlag = flag;
    }
    return 0;
}

// ---- Devices ----

LUA_NEEDS_STATE int getDevices(lua_State* L)
{
    DeviceNames copy;
    EditingBracket lock;
    // A partial copy is dropped, so the script gets an empty list and not an incomplete one.
    if (!copy.copyFrom(Model::getDeviceStruct()))
        copy.devices.clear();
    lock.release();
    lua_newtable(L);
    lua_Integer index = 0;
    for (unsigned i = 0; i < copy.devices.count(); ++i) {
        const Device& device = copy.devices[i];
        if (device.id == 0)
            continue;
        lua_createtable(L, 0, 3);
        setInt(L, "id", device.id);
        setString(L, "name", device.name);
        setInt(L, "hw", device.hw);
        // index counts the entries kept, not those looked at, so skipped devices leave no holes in
        // the list.
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

LUA_NEEDS_STATE int deviceInfo(lua_State* L)
{
    const lua_Integer id = luaL_checkinteger(L, 1);
    Device device;
    EditingBracket lock;
    DeviceStruct* table = Model::getDeviceStruct();
    // The device is copied because the table may change once the bracket is closed. Without a
    // match the fresh Device stays, and its id of 0 is read as not found.
    if (const Device* found = table ? table->getDeviceById(static_cast<unsigned>(id)) : nullptr)
        device = *found;
    lock.release();
    if (device.id == 0)
        return 0;
    lua_createtable(L, 0, 10);
    setInt(L, "id", device.id);
    // One byte longer than the field, so a name that fills it completely is neither cut nor left
    // without a terminator.
    char name[sizeof device.name + 1];
    copyCut(name, sizeof name, device.name);
    setString(L, "name", name);
    setInt(L, "verH", device.verH);
    setInt(L, "verL", device.verL);
    setInt(L, "parent", device.parent);
    setInt(L, "cntExt", device.cntExt);
    setInt(L, "hw", device.hw);
    setInt(L, "protocol", device.protocol);
    setInt(L, "features", device.features);
    setBool(L, "active", device.state == 1);
    return 1;
}

LUA_NEEDS_STATE int deviceRequest(lua_State* L)
{
    const lua_Integer id = luaL_checkinteger(L, 1);
    unsigned char bytes[kMaxRequestBytes];
    int count = 0;
    // lua_next starts from a nil key. Each round leaves a key and a value on the stack; the value
    // is popped below and the key stays to find the next entry.
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        const lua_Integer value = luaL_checkinteger(L, -1);
        // Also stops a 31st value before it is written past the array. The message counts from 1,
        // so the first value is byte 1.
        if (value < 0 || value > 255 || count >= kMaxRequestBytes)
            luaL_error(L, "Byte %d out of range: %d", count + 1, static_cast<int>(value));
        bytes[count++] = static_cast<unsigned char>(value);
        lua_pop(L, 1);
    }
    // Without a first value there is no command to send.
    if (count == 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // 0 means that no callback was given; luaL_ref returns a positive number for a function.
    int ref = 0;
    uint64_t code = 0;
    Lua::AppData* app = Lua::getCurrentApp();
    if (lua_type(L, 3) == LUA_TFUNCTION && app) {
        lua_pushvalue(L, 3);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    if (app)
        code = (static_cast<uint64_t>(app->appId) << 32) | static_cast<uint32_t>(ref);
    EditingBracket lock;
    DeviceStruct* table = Model::getDeviceStruct();
    // The first byte is passed as the command and the others as its data, hence count - 1; count
    // is at least 1 here.
    const bool queued = table && table->addGeneralBufferCommand(bytes[0], bytes + 1, static_cast<unsigned char>(count - 1),
                                                                static_cast<unsigned>(id), 15, code);
    lock.release();
    // A refused command gets no answer, so LuaQvBusTick would not release its reference; it is
    // released here.
    if (!queued && ref != 0)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_pushboolean(L, queued);
    return 1;
}

LUA_NEEDS_STATE int getDeviceInfo(lua_State* L)
{
    // A table as second argument makes the call a request to the device; otherwise it asks for the
    // stored description.
    if (lua_type(L, 2) == LUA_TTABLE)
        return deviceRequest(L);
    return deviceInfo(L);
}

// ---- Switch items ----

LUA_NEEDS_STATE int createSwitch(lua_State* L)
{
    const char* source = luaL_checkstring(L, 1);
    const char* mode = luaL_checkstring(L, 2);
    float level = static_cast<float>(luaL_optnumber(L, 3, 0));
    level = level < -1.0f ? -1.0f : (level > 1.0f ? 1.0f : level);
    // The level was limited to -1 to 1 before, so the result fits a short: 0.5 gives 2000.
    const short threshold = static_cast<short>(level * 4000.0f);

    bool proportional = false, asSwitch = false, reversed = false, notCentred = false;
    // The letters may come in either case and any order; others are skipped.
    for (const char* c = mode; *c; ++c) {
        switch (*c) {
        case 'P': case 'p': proportional = true; break;
        case 'S': case 's': asSwitch = true; break;
        case 'I': case 'i': reversed = true; break;
        case 'C': case 'c': notCentred = true; break;
        default: break;
        }
    }

    // At most one of these is set by the branches below. When neither is, the item is still
    // created, through setSpecialFunc with -1.
    int slot = -1;
    int special = -1;
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char.
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(source[0])));
    if (first == 'S') {
        slot = switchSlot(static_cast<char>(std::toupper(static_cast<unsigned char>(source[1]))));
    } else if (first == 'P') {
        // Only P1 … P10 name a proportional control here; getInputs reads wider.
        const long n = readDecimal(source + 1);
        if (n >= 1 && n <= 10)
            slot = proportionalSlot(n);
    } else if (first == 'L') {
        const long n = readDecimal(source + 1);
        if (n >= 1 && n <= 24)
            special = static_cast<int>(n - 1);
    } else if (first == 'C' && std::toupper(static_cast<unsigned char>(source[1])) == 'H') {
        const long n = readDecimal(source + 2);
        if (n >= 1 && n <= 8)
            special = static_cast<int>(89 + n);
    }

    EditingBracket lock;
    const ControlItem* control = slot >= 0 ? config.control.getItem(slot) : nullptr;
    // The id is copied inside the bracket; after the release the control pointer is only tested
    // for null.
    const short controlId = control ? control->id : 0;
    lock.release();

    void* data = lua_newuserdata(L, sizeof(SwitchItem));
    // The item is built inside memory that Lua owns and frees. Its metatable has no __gc, so no
    // destructor runs and SwitchItem must not come to own anything that needs one.
    SwitchItem* item = new (data) SwitchItem(proportional, true);
    if (control) {
        // S wins over P: a mode with both letters makes a switch with a threshold.
        if (proportional && !asSwitch)
            item->setProportionalFunc(static_cast<signed char>(slot), controlId);
        else
            item->setSwitchFunc(static_cast<signed char>(slot), controlId, threshold);
    } else {
        item->setSpecialFunc(static_cast<signed char>(special), threshold, -1);
        // A special source becomes proportional only if it allows that, which can be asked only
        // after setSpecialFunc has set the source.
        if (proportional && !asSwitch && item->isProportionalAllowed())
            item->flags |= SwitchItem::FLAG_PROPORTIONAL;
    }
    if (reversed)
        item->flags |= SwitchItem::FLAG_REVERSED;
    // The letter C clears the flag, matching getSwitchInfo, which reports C when the flag is
    // clear.
    if (notCentred)
        item->flags &= static_cast<unsigned char>(~SwitchItem::FLAG_CENTERED);
    // checkSwitch recognises items by this metatable; without it the other switch functions would
    // reject the value.
    luaL_setmetatable(L, kSwitchMeta);
    return 1;
}

// ---- Checksum ----

LUA_NEEDS_STATE int crc(lua_State* L)
{
    size_t length = 0;
    // The length comes from Lua, so zero bytes in the string are part of the checksum.
    const char* text = luaL_checklstring(L, 1, &length);
    // A former result can be passed as the start value to continue a checksum over data that comes
    // in pieces.
    const lua_Integer start = luaL_optinteger(L, 2, 0);
    const char* kind = luaL_optstring(L, 3, "crc16");
    if (std::strcmp(kind, "crc16") != 0)
        return 0;
    unsigned short value = static_cast<unsigned short>(start);
    for (size_t i = 0; i < length; ++i)
        updateCrc16(&value, static_cast<unsigned char>(text[i]));
    lua_pushinteger(L, value);
    return 1;
}

// The names are those scripts call, and the null pair ends the list for luaL_newlib. Adding a
// function also means raising the count in the static_assert below.
const luaL_Reg systemlib[] = {
    {"getCPU", getCPU},
    {"getTime", getTime},
    {"getTimeCounter", getTimeCounter},
    {"getDateTime", getDateTime},
    {"getVersion", getVersion},
    {"getDeviceType", getDeviceType},
    {"getLocale", getLocale},
    {"getTxTelemetry", getTxTelemetry},
    {"getUserName", getUserName},
    {"getSensors", getSensors},
    {"getSensorByID", getSensorByID},
    {"getSensorValueByID", getSensorValueByID},
    {"getInputs", getInputs},
    {"getInputsVal", getInputsVal},
    {"getSwitchInfo", getSwitchInfo},
    {"getRawIMU", getRawIMU},
    {"getIMU", getIMU},
    {"setProperty", setProperty},
    {"getProperty", getProperty},
    {"messageBox", messageBox},
    {"registerTelemetry", registerTelemetry},
    {"registerForm", registerForm},
    {"unregisterTelemetry", unregisterTelemetry},
    {"unregisterForm", unregisterForm},
    {"registerControl", registerControl},
    {"unregisterControl", unregisterControl},
    {"registerLogVariable", registerLogVariable},
    {"unregisterLogVariable", unregisterLogVariable},
    {"setControl", setControl},
    {"pLoad", luaSystemPLoad},
    {"pSave", luaSystemPSave},
    {"vibration", vibration},
    {"playFile", playFile},
    {"playNumber", playNumber},
    {"playBeep", playBeep},
    {"playSystemSound", playSystemSound},
    {"isPlayback", isPlayback},
    {"stopPlayback", stopPlayback},
    {"setVario", setVario},
    {"getDevices", getDevices},
    {"getDeviceInfo", getDeviceInfo},
    {"openExternal", openExternal},
    {"createSwitch", createSwitch},
    {"crc", crc},
    {"getServos", getServos},
    {nullptr, nullptr},
};

struct Constant {
    const char* name;
    lua_Integer value;
};

// These become global variables in Lua, not fields of `system`. The KEY_ values from KEY_1 to
// KEY_DOWN are single bits, so a combination of keys fits one number; a new value must not reuse a
// bit.
const Constant constants[] = {
    {"FONT_NORMAL", 0},     {"FONT_BOLD", 1},         {"FONT_MINI", 3},        {"FONT_BIG", 2},
    {"FONT_MAXI", 4},       {"FONT_GRAYED", 16},      {"FONT_XOR", 32},        {"FONT_OR", 64},
    {"FONT_AND", 128},      {"FONT_REVERSED", 8},     {"MENU_NONE", 0},        {"MENU_MAIN", 1},
    {"MENU_FINE", 2},       {"MENU_ADVANCED", 3},     {"MENU_TELEMETRY", 4},   {"MENU_APPS", 5},
    {"MENU_SYSTEM", 6},     {"MENU_GAMES", 7},        {"SYSTEM", 1},           {"MODEL", 2},
    {"AUDIO_BACKGROUND", 1}, {"AUDIO_IMMEDIATE", 2},  {"AUDIO_QUEUE", 3},      {"SOUND_START", 0},
    {"SOUND_BOUND", 1},     {"SOUND_LOWTXVOLT", 2},   {"SOUND_LOWSIGNAL", 3},  {"SOUND_TELEMLOSS", 11},
    {"SOUND_RANGETEST", 5}, {"SOUND_AUTOTRIM", 6},    {"SOUND_INACT", 7},      {"SOUND_BKUP", 9},
    {"SOUND_RXRESET", 10},  {"KEY_1", 1},             {"KEY_2", 2},            {"KEY_3", 4},
    {"KEY_4", 8},           {"KEY_5", 16},            {"KEY_MENU", 128},       {"KEY_ESC", 32},
    {"KEY_ENTER", 64},      {"KEY_UP", 256},          {"KEY_DOWN", 512},       {"KEY_RELEASED", INT32_MIN},
    {"DISABLED", 0},        {"ENABLED", 1},           {"HIGHLIGHTED", 2},
};

// The size includes the null pair, so 46 entries are 45 functions.
static_assert(sizeof systemlib / sizeof systemlib[0] == 46, "45 functions and the end mark");
static_assert(sizeof constants / sizeof constants[0] == 47, "47 constants");
} // namespace

LUA_NEEDS_STATE int Lua::luaopen_system(lua_State* L)
{
    // The metatable stays in the registry under its name after the pop, where luaL_setmetatable
    // and luaL_checkudata find it. It has no fields and serves only to mark switch items.
    luaL_newmetatable(L, kSwitchMeta);
    lua_pop(L, 1);
    for (const Constant& constant : constants) {
        lua_pushinteger(L, constant.value);
        lua_setglobal(L, constant.name);
    }
    luaL_newlib(L, systemlib);
    return 1;
}

void Lua::LuaQvBusTick()
{
    // Answers wait in the device table while a collection holds the state.
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold))
        return;
    // Nothing answered: nothing to deliver.
    const DeviceStruct* answers = Model::getDeviceStruct();
    // A shortcut for steps without answers, taken only when quietChecks allows it. Otherwise the
    // loop below asks the table itself and returns at the first empty reply.
    if (Config::quietChecks() && answers && !answers->codedReplyReady)
        return;
    // Answers left once the step's budget is spent stay queued for the next step.
    while (!stepBudgetSpent()) {
        uint64_t code = 0;
        unsigned char data[kMaxRequestBytes] = {};
        unsigned char length = 0;
        EditingBracket lock;
        DeviceStruct* table = Model::getDeviceStruct();
        const bool taken = table && table->getResponseWithCode(&code, data, &length);
        // Closed before the callback runs, since the callback may call functions of this library
        // that open a bracket of their own.
        lock.release();
        if (!taken)
            return;
        // Keeps the length within the array for the string built from it below.
        if (length > kMaxRequestBytes)
            length = kMaxRequestBytes;
        // The third byte counts the bytes that follow the first three, and anything after them is
        // cut: with length 20 and data[2] equal to 5, 8 bytes are delivered. A count larger than
        // the data changes nothing.
        if (length > 2 && data[2] + 3 < length)
            length = static_cast<unsigned char>(data[2] + 3);
        // Undoes the packing in deviceRequest: application id above, reference below.
        const unsigned appId = static_cast<unsigned>(code >> 32);
        const int ref = static_cast<int>(static_cast<uint32_t>(code));
        // Reference 0 is a request queued without a callback.
        if (ref == 0 || !isActive())
            continue;
        // Read before the callback runs. If the state is replaced meanwhile the number differs,
        // and the reference would point at something unrelated in the new registry.
        const unsigned gen = getGeneration();
        // An empty answer still runs the callback, but without an argument, so the script learns
        // that its request has ended.
        if (length != 0)
            runLuaCb(appId, ref, "S", reinterpret_cast<const char*>(data), static_cast<int>(length));
        else
            runLuaCb(appId, ref, "");
        // Each answer is delivered once; its reference goes with it, unless the state went meanwhile.
        if (getGeneration() == gen)
            unrefLuaCb(ref);
    }
}

void Lua::setQVStream(bool) {}

int Lua::retrieveQVStream(unsigned char*)
{
    return 0;
}

void Lua::clearStack()
{
    // A collection holding the state gives it back with the stack as the step left it.
    LuaGate::Entry entry;
    // When the state cannot be entered the stack is left as it is, and no error is reported.
    if (!entry.open())
        return;
    lua_settop(entry.state(), 0);
}

void Lua::unrefLuaCb(int ref)
{
    // Does not call luaL_unref itself, because an event still held may carry this reference and
    // needs it until delivered.
    LuaHeldEvents::release(ref);
}
