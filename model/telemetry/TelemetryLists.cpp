/*
 * Builds the texts of a telemetry chooser together with entries that tell what each text stands
 * for, and formats memory sizes. appendTelemetry picks the sections by the bits of what, and each
 * helper creates a text and hands it to addEntry with its entry. The sections that read the model
 * run inside one editing session, while the others also work without a model.
 */
#include "model/telemetry/TelemetryLists.h"

#include "base/MemoryPool.h"
#include "base/String.h"
#include "devices/DeviceStruct.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "model/TimerTelemList.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr int cMESSAGE_EMPTY_CHOICE = 25;
constexpr int cMESSAGE_TIMER = 182;
constexpr int cMESSAGE_PIN = 694;
constexpr unsigned char cDATE_TIME = 5;
constexpr unsigned char cGPS = 9;
constexpr int cSERVO_TELEMETRY_ID = 14;
constexpr int cBUILT_IN_900 = 13;

struct BuiltInItem {
    int code;
    int message;
};

// Main-screen items in list order; the memory figure follows only in debug mode.
constexpr BuiltInItem BUILT_IN_ITEMS[] = {
    {1, 65}, {4, 258}, {9, 259}, {2, 377}, {cBUILT_IN_900, 377}, {5, 303}, {7, 395}, {10, 446}, {8, 115}, {11, 620},
};
constexpr BuiltInItem MEMORY_ITEM = {6, 387};

const char* message(int number)
{
    // A missing text becomes an empty string, so callers can append the result without a null
    // check.
    const String* text = locale.get(number);
    return text ? text->c_str() : "";
}

// Keeps both lists aligned: a text the list cannot take is freed, its entry still goes in.
void addEntry(Vector<String*>& texts, Vector<TimerTelemList>& entries, String* text, DisplayedType kind, int id,
              unsigned char param)
{
    if (texts.append(text) != 0)
        delete text;
    entries.append(TimerTelemList(kind, id, param));
}

// Appends a fixed-size field that may fill its whole array.
void appendField(String& text, const char* field, size_t size, bool plain)
{
    // The zeroed copy supplies the terminator a full field lacks. Fields of 16 bytes or more are
    // cut to 15 so that the last zero survives.
    char copy[16] = {};
    std::memcpy(copy, field, size < sizeof copy ? size : sizeof copy - 1);
    appendStringFromVelabox(text, copy, plain);
}

void appendBuiltIn(Vector<String*>& texts, Vector<TimerTelemList>& entries, const BuiltInItem& item)
{
    String* text = new (std::nothrow) String(message(item.message));
    // Without memory neither list gets anything, so their positions still match.
    if (!text)
        return;
    // This item shares message 377 with code 2, and the suffix tells the two apart.
    if (item.code == cBUILT_IN_900)
        text->append(" 900MHz");
    addEntry(texts, entries, text, DISPLAYED_BUILT_IN, item.code, 0);
}

void appendTimers(Model* model, Vector<String*>& texts, Vector<TimerTelemList>& entries)
{
    for (const Timer& timer : model->timers) {
        String* text = new (std::nothrow) String(message(cMESSAGE_TIMER));
        if (!text)
            return;
        text->append(": ");
        text->append(timer.label.isEmpty() ? message(cMESSAGE_EMPTY_CHOICE) : timer.label.c_str());
        addEntry(texts, entries, text, DISPLAYED_TIMER, timer.id, 0);
    }
}

void appendSensors(Model* model, Vector<String*>& texts, Vector<TimerTelemList>& entries, unsigned char what)
{
    Vector<Telemetry>& store = model->telemetry;
    // The loop needs a sensor's name item (parameter 0) ahead of its other parameters, which it
    // takes from the sort order.
    if (!store.isSorted())
        store.sort();
    const Telemetry* name = nullptr;
    for (const Telemetry& item : store) {
        if (item.param == 0) {
            name = &item;
            continue;
        }
        if ((item.dataType == cDATE_TIME || item.dataType == cGPS) && !(what & LIST_DATE_AND_GPS))
            continue;
        String* text = new (std::nothrow) String();
        if (!text)
            return;
        // The remembered name may belong to an earlier sensor, so a sensor without a name item
        // gets no prefix. With one, the text reads like "Vario: Altitude [m]".
        if (name && name->id == item.id) {
            appendField(*text, name->label, sizeof name->label, false);
            text->append(": ");
        }
        appendField(*text, item.label, sizeof item.label, false);
        text->append(" [");
        // The unit is either the converted one for display or the one stored with the item.
        if (what & LIST_DISPLAY_UNITS)
            appendStringFromVelabox(*text, item.getConvertedUnit());
        else
            appendField(*text, item.unit, sizeof item.unit, false);
        text->append("]");
        addEntry(texts, entries, text, DISPLAYED_TELEMETRY, static_cast<int>(item.id), item.param);
    }
}

void appendServoSlots(Model* model, Vector<String*>& texts, Vector<TimerTelemList>& entries)
{
    for (int slot = 0; slot < cMAX_OXN_PARAMS; ++slot) {
        const OXNParam& p = model->oxnParams[slot];
        // A slot counts as used only when both its device and its pin are set.
        if (p.deviceId == 0 || p.pin == 0)
            continue;
        String* text = new (std::nothrow) String();
        if (!text)
            return;
        if (const Device* device = deviceSettings.getDeviceById(p.deviceId)) {
            appendField(*text, device->name, sizeof device->name, true);
            text->append(" ");
        } else {
            text->append(" ... ");
        }
        text->append(message(cMESSAGE_PIN));
        text->append(" ");
        text->int2string(p.pin);
        text->append(": ");
        appendField(*text, p.label, sizeof p.label, true);
        text->append(" [");
        appendField(*text, p.unit, sizeof p.unit, true);
        text->append("]");
        // The servo slots share one id and differ only in the parameter, which is the slot index
        // plus 1: the first slot is 1.
        addEntry(texts, entries, text, DISPLAYED_BUILT_IN, cSERVO_TELEMETRY_ID, static_cast<unsigned char>(slot + 1));
    }
}

} // namespace

void appendTelemetry(Model* model, Vector<String*>& texts, Vector<TimerTelemList>& entries, unsigned char what)
{
    if (what & LIST_EMPTY) {
        if (String* text = new (std::nothrow) String(message(cMESSAGE_EMPTY_CHOICE)))
            addEntry(texts, entries, text, DISPLAYED_EMPTY, 0, 0);
    }
    if (what & LIST_BUILT_IN) {
        for (const BuiltInItem& item : BUILT_IN_ITEMS)
            appendBuiltIn(texts, entries, item);
        if (config.getDebug())
            appendBuiltIn(texts, entries, MEMORY_ITEM);
    }
    if (what & LIST_LUA)
        Lua::appendLuaTelemetry(texts, entries);
    // The model sections end here when none is wanted or there is no model, before an editing
    // session is opened.
    if (!(what & (LIST_TIMERS | LIST_SENSORS | LIST_SERVO_TELEMETRY)) || !model)
        return;
    const bool opened = Model::startEditingIf();
    if (what & LIST_TIMERS)
        appendTimers(model, texts, entries);
    if (what & LIST_SENSORS)
        appendSensors(model, texts, entries, what);
    if (what & LIST_SERVO_TELEMETRY)
        appendServoSlots(model, texts, entries);
    // Closes the session only if this call opened it, so one already open around the call stays
    // open.
    if (opened)
        model->finishEditing(false);
}

void appendFileSize(String& text, int bytes)
{
    // 64 bits keep the rounding addition from overflowing for sizes near the int limit.
    const int64_t b = bytes;
    if (b > 996352) {
        // Counts tenths of a megabyte, taken as 102 * 1024 bytes, with half a step added to round.
        // 996353 bytes give 1048577 / 104448 = 10, shown as 1.0MB, while 996352 bytes still show
        // as 976.8KB.
        text.int2string(static_cast<int>((b + 52224) / 104448), 1, 0, '.');
        text.append("MB");
    } else {
        // Tenths of a kilobyte are taken as 102 bytes: 1024 gives 1076 / 102 = 10, shown as 1.0KB.
        text.int2string(static_cast<int>((b + 52) / 102), 1, 0, '.');
        text.append("KB");
    }
}

void fillExtRam(String& text, const char* prefix)
{
    // assign replaces the old text, so the same String can be filled again; the sizes are then
    // appended.
    text.assign(prefix);
    appendFileSize(text, static_cast<int>(memoryPool().usedSize()));
    text.append(" / ");
    appendFileSize(text, static_cast<int>(memoryPool().totalSize()));
}

void fillIntRam(String& text, const char* prefix)
{
    // No size is measured here; the prefix is followed by a fixed text.
    text.assign(prefix);
    text.append("N/A");
}

void TurnOff()
{
    Config::setOnline(false);
    Config::setTurnOff();
}
