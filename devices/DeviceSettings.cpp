/*
 * Loads a device's parameters, lists, hiding rules, commands and one page of items from JSON files
 * in the devices folder, and looks devices up in the database file there. File bytes are gathered
 * first in a DeviceFiles, then parsed from memory; during the parse a filter receives completed
 * values, hands whole sections or rows to the row readers and drops them. A Reading carries the
 * mode, the wanted sections and the error between the load functions and the filter. The device's
 * ids must be set before a parse, because the filters compare against them, and the language is
 * settled by the "Lang" section that precedes the others. A failed load goes through failRead,
 * which empties the settings but keeps the error line.
 */
#include "devices/DeviceSettings.h"

#include "base/DebugLog.h"
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "devices/DeviceJsonFields.h"
#include "devices/DeviceStruct.h"
#include "settings/Config.h"

#include <QtGlobal>

#include <cstring>
#include <new>
#include <strings.h>

using namespace DeviceJsonFields;

namespace {

const char* const cDEVICES_FOLDER = "./Devices";
const char* const cDATABASE = "./Devices/Devices.jsn";

// A filter stops the parse with this code; the reading records why.
const JsonError cFILTER_STOP = 100;

// Reasons inside a read; all but memory end as "Unable to open configuration".
enum ReadError { READ_BAD_VALUE = 1, READ_MISSING = 4, READ_MEMORY = 5 };

// The order is also the index into sectionBits in readSection, so a new kind needs an entry at the
// same position there.
enum SectionKind { SECTION_OTHER, SECTION_LANG, SECTION_PARAMS, SECTION_LISTS, SECTION_HIDDEN, SECTION_COMMANDS,
                   SECTION_PAGE };

// The comparison ignores case. An unknown type is no error: descriptionFilter drops such a section
// and goes on.
SectionKind sectionKind(const char* type)
{
    static const struct { const char* name; SectionKind kind; } kinds[] = {
        {"Lang", SECTION_LANG},         {"Params", SECTION_PARAMS},     {"Lists", SECTION_LISTS},
        {"Hidden", SECTION_HIDDEN},     {"Commands", SECTION_COMMANDS}, {"Page", SECTION_PAGE},
    };
    for (const auto& k : kinds)
        if (strcasecmp(type, k.name) == 0)
            return k.kind;
    return SECTION_OTHER;
}

struct ItemKind
{
    const char* name;
    int32_t type;
};

// Maps the "itemType" text to the item's type. "load" has no row here because readItem handles it
// before the lookup.
const ItemKind itemKinds[] = {
    {"openRow", GuiParam::ITEM_OPEN_ROW}, {"label", GuiParam::ITEM_LABEL},     {"link", GuiParam::ITEM_LINK},
    {"list", GuiParam::ITEM_LIST},        {"int", GuiParam::ITEM_INT},         {"channel", GuiParam::ITEM_CHANNEL},
    {"command", GuiParam::ITEM_COMMAND},  {"button", GuiParam::ITEM_BUTTON},   {"time", GuiParam::ITEM_TIME},
    {"date", GuiParam::ITEM_DATE},        {"input", GuiParam::ITEM_INPUT},     {"hidden", GuiParam::ITEM_HIDDEN},
    {"bitmap", GuiParam::ITEM_BITMAP},    {"chart", GuiParam::ITEM_CHART},     {"text", GuiParam::ITEM_TEXT},
};

// A text that fits into a fixed-size field, else nothing.
void copyLimited(char* out, int size, const String* text)
{
    // Terminating first means a text that is too long leaves an empty field, not a cut one: with
    // size 3, "en" is copied together with its terminator and "eng" gives "".
    out[0] = '\0';
    if (text && text->length() < size)
        std::memcpy(out, text->c_str(), static_cast<size_t>(text->length()) + 1);
}

// "./Devices/" + name + ".jsn" when the name stays inside the folder; 5 otherwise.
int descriptionPath(const char* name, String* path)
{
    String file;
    // A nonzero result of append is a failure and ends like a bad name. The check against leaving
    // the folder is made by joinPath.
    if (!name || !*name || file.append(name) || file.append(".jsn"))
        return 5;
    return joinPath(cDEVICES_FOLDER, file.c_str(), path);
}

bool isTwoLetterCode(const String* text)
{
    return text && text->length() == 2;
}

} // namespace

// State of one parse, passed to the filters as their context. A filter can return just keep or
// drop and a stop code, so the reason for a stop and the things found on the way are left here for
// the caller.
struct DeviceSettings::Reading
{
    // The database modes choose what databaseFilter does with a row. Description reads use
    // descriptionFilter, which does not look at the mode.
    enum Mode { DESCRIPTION, DATABASE_LIST, DATABASE_BASIC, DATABASE_DEFAULTS };

    DeviceSettings* settings = nullptr;
    int mode = DESCRIPTION;
    // LOADED_* bits of the sections this read takes besides "Lang" and "Page".
    uint8_t sections = 0;
    // Set once the items of the wanted page were read without error; loadAll decides by it whether
    // a second file is needed.
    bool pageFound = false;
    // A ReadError. A filter stop with 0 here is a deliberate early end, which readFile reports as
    // success.
    int error = 0;
    // Borrowed from the caller and set for DATABASE_LIST; the other modes leave it null.
    Vector<DeviceDesc>* list = nullptr;
    // Parameter ids named by "load" items. They wait here because the parameters are sorted and
    // mapped after the parse, and loadAll marks them then.
    Vector<uint16_t> loads;

    // Returns false so that a filter can end with one statement: the value is dropped and the
    // parse stops.
    bool fail(int code, JsonError* stop)
    {
        error = code;
        *stop = cFILTER_STOP;
        return false;
    }
};

namespace {

typedef DeviceSettings::Reading Reading;

// Reads one parameter. The four members are required, and a number outside its range is reported
// like a missing one.
int readParamRow(DeviceSettings& s, Object* row)
{
    int id, addr, size;
    String* spec = Json::findString("spec", row);
    if (!intInRange(row, "paramId", 0, 0xFFFF, &id) || !intInRange(row, "addr", 0, 0xFFFF, &addr) ||
        !intInRange(row, "size", 1, 4, &size) || !spec)
        return READ_MISSING;
    DeviceParam param;
    param.id = static_cast<uint16_t>(id);
    param.addr = static_cast<uint16_t>(addr);
    param.size = static_cast<uint8_t>(size);
    // Each letter adds a flag, in either case and in any order: "RWf" gives read, write and float.
    // Unknown letters are ignored.
    for (const char* c = spec->c_str(); *c; ++c) {
        switch (*c) {
        case 'R': case 'r': param.flags |= DeviceParam::FLAG_READ; break;
        case 'W': case 'w': param.flags |= DeviceParam::FLAG_WRITE; break;
        case 'C': case 'c': param.flags |= DeviceParam::FLAG_C; break;
        case 'F': case 'f': param.flags |= DeviceParam::FLAG_FLOAT; break;
        case 'B': case 'b': param.moreFlags |= DeviceParam::FLAG_B; break;
        case 'D': case 'd': param.moreFlags |= DeviceParam::FLAG_D; break;
        default: break;
        }
    }
    s.params.append(param);
    return 0;
}

// Reads one list of key texts with optional numbers. The whole row is checked before anything is
// allocated, so that from then on running out of memory is the one failure left.
int readListRow(DeviceSettings& s, Object* row)
{
    int id;
    Vector<JsonValue*>* keys = Json::findArray("keys", row);
    // Presence is tested apart from the range, so a missing id and an id out of range give
    // different reasons.
    if (!Json::findInt("id", row) || !keys)
        return READ_MISSING;
    if (!intInRange(row, "id", 0, 0xFFFF, &id) || keys->count() == 0)
        return READ_BAD_VALUE;
    Vector<JsonValue*>* values = Json::findArray("values", row);
    // findArray also gives null for a member of another kind. A list may do without "values", but
    // a number, text or object in its place is an error.
    if (Json::findObject("values", row) || Json::findInt("values", row) || Json::findString("values", row))
        return READ_BAD_VALUE;
    // Keys and values are paired by position, so three keys need three values.
    if (values && values->count() != keys->count())
        return READ_BAD_VALUE;
    for (unsigned i = 0; i < keys->count(); ++i)
        if (!(*keys)[i]->getString())
            return READ_BAD_VALUE;
    if (values) {
        for (unsigned i = 0; i < values->count(); ++i) {
            // Values are stored in 16 bits; checking here makes the later cast lossless. 32767
            // passes, 32768 rejects the row.
            int* v = (*values)[i]->getInt();
            if (!v || *v < INT16_MIN || *v > INT16_MAX)
                return READ_BAD_VALUE;
        }
    }
    DeviceList* list = new (std::nothrow) DeviceList();
    if (!list)
        return READ_MEMORY;
    list->id = static_cast<uint16_t>(id);
    // These calls return nonzero on failure. The first failure turns stored false, which ends the
    // loops and leads to the delete below.
    bool stored = !list->keyPointers.setSize(keys->count());
    for (unsigned i = 0; stored && i < keys->count(); ++i)
        stored = !list->keys.append(*(*keys)[i]->getString());
    for (unsigned i = 0; stored && values && i < values->count(); ++i)
        stored = !list->values.append(static_cast<int16_t>(*(*values)[i]->getInt()));
    // The settings own the list once the append has succeeded; until then it must be deleted here.
    // clearDescription frees the stored ones.
    if (!stored || s.lists.append(list)) {
        delete list;
        return READ_MEMORY;
    }
    return 0;
}

// Adds the numbers of one member to the rule, tagged with their kind, since the kinds share a
// single entries vector.
int appendEntries(HiddenRule* rule, Object* row, const char* key, int32_t kind)
{
    Vector<JsonValue*>* array = Json::findArray(key, row);
    // A missing member adds nothing and is fine; one that is present but no array makes the row
    // invalid.
    if (!array)
        return Json::findInt(key, row) || Json::findString(key, row) || Json::findObject(key, row) ? READ_BAD_VALUE
                                                                                                  : 0;
    for (unsigned i = 0; i < array->count(); ++i) {
        int* value = (*array)[i]->getInt();
        if (!value)
            return READ_BAD_VALUE;
        HiddenRule::Entry entry;
        entry.kind = kind;
        entry.value = *value;
        if (rule->entries.append(entry))
            return READ_MEMORY;
    }
    return 0;
}

int readHiddenRow(DeviceSettings& s, Object* row)
{
    int paramId;
    if (!Json::findInt("paramId", row))
        return READ_MISSING;
    if (!intInRange(row, "paramId", 0, 0xFFFF, &paramId))
        return READ_BAD_VALUE;
    HiddenRule* rule = new (std::nothrow) HiddenRule();
    if (!rule)
        return READ_MEMORY;
    rule->paramId = static_cast<uint16_t>(paramId);
    rule->cond = clampedInt(row, "cond", 0, 3, 0);
    // The calls are chained on result, so the first error skips the rest and leaves one place that
    // frees the rule.
    int result = appendEntries(rule, row, "values", HiddenRule::KIND_VALUES);
    if (!result)
        result = appendEntries(rule, row, "valuesNot", HiddenRule::KIND_VALUES_NOT);
    if (!result)
        result = appendEntries(rule, row, "paramGroup", HiddenRule::KIND_PARAM_GROUP);
    if (!result)
        result = appendEntries(rule, row, "params", HiddenRule::KIND_PARAMS);
    if (!result && s.rules.append(rule))
        result = READ_MEMORY;
    if (result)
        delete rule;
    return result;
}

// Reads one command. An address or id out of range rejects the row, while the size has to be
// present but is clamped: 8 becomes 4.
int readCommandRow(DeviceSettings& s, Object* row)
{
    int addr, id;
    if (!Json::findInt("addr", row) || !Json::findInt("size", row) || !Json::findInt("id", row))
        return READ_MISSING;
    if (!intInRange(row, "addr", 0, 0xFFFF, &addr) || !intInRange(row, "id", 0, 0xFF, &id))
        return READ_BAD_VALUE;
    Command command;
    // Copied from the settings, which is why loadAll sets deviceId before it parses.
    command.deviceId = s.deviceId;
    command.addr = static_cast<uint16_t>(addr);
    command.id = static_cast<uint8_t>(id);
    command.size = static_cast<uint8_t>(clampedInt(row, "size", 1, 4, 1));
    if (clampedInt(row, "enableSwitch", 0, 1, 0))
        command.flags |= Command::FLAG_ENABLE_SWITCH;
    if (clampedInt(row, "proportional", 0, 1, 0))
        command.flags |= Command::FLAG_PROPORTIONAL;
    if (clampedInt(row, "confirm", 0, 1, 0))
        command.flags |= Command::FLAG_CONFIRM;
    command.interval = static_cast<uint8_t>(clampedInt(row, "interval", 0, 255, 0));
    if (int* value = Json::findInt("value", row))
        command.value = *value;
    String* text = Json::findString("text", row);
    // A text over 39 characters is left out and the command is kept without it.
    if (text && text->length() <= 39)
        command.text.assign(*text);
    s.commands.append(command);
    return 0;
}

// The required id of an item ("paramId", "commandId"): missing or outside 16 bits is an error.
bool requiredId(Object* item, const char* key, uint16_t* id)
{
    int value;
    if (!intInRange(item, key, 0, 0xFFFF, &value))
        return false;
    *id = static_cast<uint16_t>(value);
    return true;
}

// A small member clamped into [0, high].
uint8_t byteMember(Object* item, const char* key, int high, int def)
{
    return static_cast<uint8_t>(clampedInt(item, key, 0, high, def));
}

// Packs two members into one byte: align in bit 0, wizard in bits 1 to 7. Align 1 with wizard 3
// gives 1 | 6 = 7; with wizard missing, 127 is used and the result is 1 | 254 = 255.
uint8_t alignWizard(Object* item)
{
    const int align = clampedInt(item, "align", 0, 1, 0);
    const int wizard = clampedInt(item, "wizard", 0, 127, 127);
    return static_cast<uint8_t>(align | (wizard << 1));
}

// Type data of one item; 0 or READ_MISSING.
int readItemData(GuiParam& g, Object* item)
{
    // The item type decides which part of data is filled. Members that an item cannot do without
    // are tested for presence, and smaller ones are clamped or get a default.
    auto& d = g.data;
    switch (g.itemType) {
    case GuiParam::ITEM_OPEN_ROW:
        // The presence test is needed because byteMember would turn a missing count into 0
        // unnoticed. A count of 9 becomes 4.
        if (!Json::findInt("items", item))
            return READ_MISSING;
        d.openRow.items = byteMember(item, "items", 4, 0);
        return 0;
    case GuiParam::ITEM_LABEL:
        d.label.align = byteMember(item, "align", 1, 0);
        d.label.dynamic = byteMember(item, "dynamic", 1, 0);
        return 0;
    case GuiParam::ITEM_LINK:
        if (!Json::findInt("page", item))
            return READ_MISSING;
        d.link.page = byteMember(item, "page", 255, 0);
        d.link.alignWizard = alignWizard(item);
        copyLimited(d.link.file, sizeof d.link.file, Json::findString("file", item));
        return 0;
    case GuiParam::ITEM_LIST:
        if (!requiredId(item, "paramId", &d.list.paramId))
            return READ_MISSING;
        // A channel list needs no "listId" and gets 0. This relies on readItem having set the
        // meaning before it calls here.
        if (g.meaning == GuiParam::MEANING_CHANNEL)
            d.list.listId = 0;
        else if (!requiredId(item, "listId", &d.list.listId))
            return READ_MISSING;
        // Bit 0 holds "dispAll" and bit 1 "confirm", so both together give 3.
        d.list.options = static_cast<uint8_t>(clampedInt(item, "dispAll", 0, 1, 0) |
                                              (clampedInt(item, "confirm", 0, 1, 0) << 1));
        return 0;
    case GuiParam::ITEM_INT: {
        // The limits are taken as full integers without clamping, so just their presence is
        // tested.
        int* low = Json::findInt("min", item);
        int* high = Json::findInt("max", item);
        if (!requiredId(item, "paramId", &d.number.paramId) || !low || !high)
            return READ_MISSING;
        d.number.min = *low;
        d.number.max = *high;
        d.number.decimals = byteMember(item, "decimals", 10, 0);
        d.number.options = byteMember(item, "icon", 1, 0);
        return 0;
    }
    case GuiParam::ITEM_CHANNEL:
        if (!requiredId(item, "paramId", &d.channel.paramId))
            return READ_MISSING;
        d.channel.valueId = static_cast<uint16_t>(clampedInt(item, "valueId", 0, 0xFFFF, 0));
        // A missing "prop" gives 1, unlike most byte members here, which fall back to 0.
        d.channel.prop = byteMember(item, "prop", 255, 1);
        return 0;
    case GuiParam::ITEM_COMMAND: {
        int* value = Json::findInt("value", item);
        if (!requiredId(item, "commandId", &d.command.commandId) || !value)
            return READ_MISSING;
        d.command.value = *value;
        d.command.alignWizard = alignWizard(item);
        d.command.page = byteMember(item, "page", 255, 0);
        return 0;
    }
    case GuiParam::ITEM_BUTTON:
        if (!requiredId(item, "paramId", &d.button.paramId))
            return READ_MISSING;
        // A missing "bitNo" gives 255, which keeps it apart from bit 0.
        d.button.bitNo = byteMember(item, "bitNo", 255, 255);
        return 0;
    case GuiParam::ITEM_TIME:
        if (!requiredId(item, "paramId", &d.time.paramId))
            return READ_MISSING;
        // A missing "hour" counts as 1.
        d.time.hour = byteMember(item, "hour", 255, 1);
        d.time.decimals = byteMember(item, "decimals", 10, 0);
        d.time.align = byteMember(item, "align", 1, 0);
        return 0;
    case GuiParam::ITEM_DATE:
        if (!requiredId(item, "paramId", &d.date.paramId))
            return READ_MISSING;
        d.date.align = byteMember(item, "align", 1, 0);
        return 0;
    case GuiParam::ITEM_INPUT:
        return requiredId(item, "commandId", &d.input.commandId) ? 0 : READ_MISSING;
    case GuiParam::ITEM_HIDDEN:
        return requiredId(item, "paramId", &d.hidden.paramId) ? 0 : READ_MISSING;
    case GuiParam::ITEM_BITMAP:
        d.bitmap.align = byteMember(item, "align", 1, 0);
        d.bitmap.ext = byteMember(item, "ext", 255, 0);
        return 0;
    case GuiParam::ITEM_CHART:
        if (!requiredId(item, "paramId", &d.chart.paramId) || !Json::findInt("values", item))
            return READ_MISSING;
        d.chart.values = byteMember(item, "values", 255, 0);
        // The limits are stored in 16 bits, so 40000 is clamped to 32767 instead of wrapping to a
        // negative number.
        d.chart.min = static_cast<int16_t>(clampedInt(item, "min", INT16_MIN, INT16_MAX, 0));
        d.chart.max = static_cast<int16_t>(clampedInt(item, "max", INT16_MIN, INT16_MAX, 0));
        d.chart.decimals = byteMember(item, "decimals", 10, 0);
        return 0;
    case GuiParam::ITEM_TEXT:
        if (!requiredId(item, "paramId", &d.textItem.paramId) || !Json::findInt("values", item))
            return READ_MISSING;
        d.textItem.values = byteMember(item, "values", 255, 0);
        return 0;
    default:
        return READ_BAD_VALUE;
    }
}

// The parameters a "load" item names are read when the page opens.
int readLoadItem(Reading& r, Object* item)
{
    // The id may be a single number or an array. Numbers outside 16 bits and elements of other
    // kinds are skipped without failing the page; a missing member fails it.
    if (int* one = Json::findInt("paramId", item)) {
        if (*one >= 0 && *one <= 0xFFFF)
            r.loads.append(static_cast<uint16_t>(*one));
        return 0;
    }
    Vector<JsonValue*>* ids = Json::findArray("paramId", item);
    if (!ids)
        return READ_MISSING;
    for (unsigned i = 0; i < ids->count(); ++i) {
        int* id = (*ids)[i]->getInt();
        if (id && *id >= 0 && *id <= 0xFFFF)
            r.loads.append(static_cast<uint16_t>(*id));
    }
    return 0;
}

// Reads one entry of a page: a "load" entry adds ids to r.loads, anything else becomes an item in
// s.items.
int readItem(DeviceSettings& s, Reading& r, JsonValue* value)
{
    Object* item = value->getObject();
    String* type = item ? Json::findString("itemType", item) : nullptr;
    if (!type)
        return READ_MISSING;
    // Must come before the table lookup, which does not know "load" and would reject it. Such an
    // entry puts nothing on the page.
    if (strcasecmp(type->c_str(), "load") == 0)
        return readLoadItem(r, item);
    GuiParam g;
    for (const ItemKind& kind : itemKinds)
        if (strcasecmp(type->c_str(), kind.name) == 0)
            g.itemType = kind.type;
    // No table row matched. Unlike an unknown section type, an unknown item type fails the whole
    // read.
    if (g.itemType == GuiParam::ITEM_NONE)
        return READ_BAD_VALUE;
    // Members common to the item types. Out of range they are clamped and missing they become 0,
    // so none of them can fail the item.
    g.paramGroup = byteMember(item, "paramGroup", 255, 0);
    g.font = clampedInt(item, "font", 0, 4, 0);
    g.width = byteMember(item, "width", 255, 0);
    g.height = byteMember(item, "height", 255, 0);
    g.refresh = static_cast<uint16_t>(clampedInt(item, "refresh", 0, 0xFFFF, 0));
    g.readOnly = clampedInt(item, "rd-only", 0, 1, 0) == 1 ? 1 : 0;
    if (String* text = Json::findString("text", item))
        g.text.assign(*text);
    if (String* showIf = Json::findString("show-if", item))
        g.showIf.assign(*showIf);
    // Has to be settled before readItemData, whose list case depends on it. An unknown meaning
    // leaves the default.
    if (String* meaning = Json::findString("meaning", item)) {
        if (strcasecmp(meaning->c_str(), "channel") == 0)
            g.meaning = GuiParam::MEANING_CHANNEL;
        else if (strcasecmp(meaning->c_str(), "fs-val") == 0)
            g.meaning = GuiParam::MEANING_FS_VAL;
        else if (strcasecmp(meaning->c_str(), "reset") == 0)
            g.meaning = GuiParam::MEANING_RESET;
    }
    // The item is appended after its data was read in full, so a failed one does not reach
    // s.items.
    if (const int result = readItemData(g, item))
        return result;
    s.items.append(g);
    return 0;
}

// Chooses the language from the section's codes and takes the required version for the device's
// protocol.
void readLang(DeviceSettings& s, Object* section, Vector<JsonValue*>* codes)
{
    // A language chosen earlier stays, so a second file and later page loads use the same one;
    // loadAll empties it on a reload.
    if (!s.language[0]) {
        const String* first = nullptr;
        const String* wanted = nullptr;
        for (unsigned i = 0; i < codes->count(); ++i) {
            const String* code = (*codes)[i]->getString();
            if (!isTwoLetterCode(code))
                continue;
            // The first valid code is the fallback. With codes "en" and "de", a configured "de"
            // gives "de" and a configured "fr" gives "en".
            if (!first)
                first = code;
            if (!wanted && strcasecmp(code->c_str(), config.getLanguage()) == 0)
                wanted = code;
        }
        // Without a valid code both pointers are null and the language stays empty, which switches
        // off the language test in checkDevice.
        copyLimited(s.language, sizeof s.language, wanted ? wanted : first);
    }
    // Entries are triples of protocol, major and minor, and the first usable match wins. For
    // protocol 2, [[1,1,0],[2,3,5]] sets reqVerH to 3 and reqVerL to 5.
    Vector<JsonValue*>* versions = Json::findArray("Version", section);
    for (unsigned i = 0; versions && i < versions->count(); ++i) {
        Vector<JsonValue*>* triple = (*versions)[i]->getArray();
        int* protocol = Json::findInt(0, triple);
        int* major = Json::findInt(1, triple);
        int* minor = Json::findInt(2, triple);
        // Widening to 64 bits keeps a negative number in the file from equalling a large unsigned
        // protocol. An incomplete triple is skipped, not an error.
        if (!protocol || !major || !minor || static_cast<int64_t>(*protocol) != s.protocol)
            continue;
        if (*major < 0 || *major > 255 || *minor < 0 || *minor > 255)
            continue;
        s.reqVerH = static_cast<uint8_t>(*major);
        s.reqVerL = static_cast<uint8_t>(*minor);
        break;
    }
}

// The section filter: 1 take the section, 0 skip it, or a read error negated.
int checkDevice(DeviceSettings& s, Object* section, SectionKind kind)
{
    // A section must say which devices it is for: a missing "HW" or "Protocol" is an error, while
    // other ids just skip the section.
    const int hw = matchIds(section, "HW", s.hw);
    if (hw < 0)
        return -READ_MISSING;
    const int protocol = matchIds(section, "Protocol", s.protocol);
    if (protocol < 0)
        return -READ_MISSING;
    if (!hw || !protocol)
        return 0;
    String* lang = Json::findString("Lang", section);
    // Sections without "Lang" serve all languages. While no language is chosen, sections in any
    // language pass, so the "Lang" section has to come before them in the file.
    if (s.language[0] && lang) {
        // Remembers a language in which page 1 exists, for loadAll to fall back on. Once it equals
        // the chosen language it stays; otherwise the last one seen wins. With "fr" chosen and
        // page 1 in "en" and "de", it ends as "de".
        int* page = Json::findInt("pageId", section);
        if (kind == SECTION_PAGE && page && *page == 1 && strcasecmp(s.page1Language, s.language) != 0 &&
            isTwoLetterCode(lang))
            copyLimited(s.page1Language, sizeof s.page1Language, lang);
        if (strcasecmp(lang->c_str(), s.language) != 0)
            return 0;
    }
    int* page = Json::findInt("pageId", section);
    // The name comes from the parameter section or from the page being opened, and the later of
    // them in the file wins. A name that is too long becomes empty.
    const bool titled = kind == SECTION_PARAMS || (kind == SECTION_PAGE && page && *page == s.pageId);
    String* title = Json::findString("Name", section);
    if (titled && title)
        s.name.assign(title->length() <= DeviceSettings::cMAX_NAME ? title->c_str() : "");
    return 1;
}

typedef int (*RowReader)(DeviceSettings&, Object*);

// Stops at the first bad row. Rows read before it stay in the settings until failRead empties
// them; an empty array is fine.
int readRows(DeviceSettings& s, Vector<JsonValue*>* rows, RowReader reader)
{
    for (unsigned i = 0; i < rows->count(); ++i) {
        Object* row = (*rows)[i]->getObject();
        if (!row)
            return READ_BAD_VALUE;
        if (const int result = reader(s, row))
            return result;
    }
    return 0;
}

// Decides whether a completed section is wanted and sends its rows to the matching reader. Returns
// 0 for a section taken or skipped, else a ReadError.
int readSection(DeviceSettings& s, Reading& r, Object* section, SectionKind kind)
{
    // Indexed by SectionKind. A 0 marks kinds that the read's sections mask does not filter:
    // "Lang" and "Page".
    static const uint8_t sectionBits[] = {0, 0, DeviceSettings::LOADED_PARAMS, DeviceSettings::LOADED_LISTS,
                                          DeviceSettings::LOADED_HIDDEN, DeviceSettings::LOADED_COMMANDS, 0};
    Vector<JsonValue*>* data = Json::findArray("Data", section);
    // Handled before the device check, because this section needs no "HW" or "Protocol", and its
    // result is used by that check.
    if (kind == SECTION_LANG) {
        if (!data)
            return READ_MISSING;
        readLang(s, section, data);
        return 0;
    }
    // An unwanted section is left before its members are looked at, so mistakes in it do not fail
    // this read.
    if (sectionBits[kind] && !(r.sections & sectionBits[kind]))
        return 0;
    const int check = checkDevice(s, section, kind);
    // The check gives 0 for skip and a negated error otherwise; turning the sign maps both to this
    // function's result.
    if (check <= 0)
        return -check;
    if (!data)
        return READ_MISSING;
    switch (kind) {
    case SECTION_PARAMS:
        // collectIds empties its target first, so with several matching parameter sections the ids
        // of the last one remain.
        collectIds(section, "HW", 0, 0xFFFF, s.compatibleHw);
        collectIds(section, "Protocol", 0, 0xFF, s.compatibleProtocols);
        return readRows(s, data, readParamRow);
    case SECTION_LISTS:
        return readRows(s, data, readListRow);
    case SECTION_HIDDEN:
        return readRows(s, data, readHiddenRow);
    case SECTION_COMMANDS:
        return readRows(s, data, readCommandRow);
    case SECTION_PAGE: {
        int* page = Json::findInt("pageId", section);
        if (!page)
            return READ_MISSING;
        // Another page of the same device. Its entries are not checked.
        if (*page != s.pageId)
            return 0;
        for (unsigned i = 0; i < data->count(); ++i)
            if (const int result = readItem(s, r, (*data)[i]))
                return result;
        // Set after the loop, so a page with a bad item does not count as found. Further sections
        // for the same page add their items to it.
        r.pageFound = true;
        return 0;
    }
    default:
        return 0;
    }
}

// Sections are handled whole when they complete and then dropped; their rows are kept until then.
bool descriptionFilter(JsonValue* value, JsonError* stop, void* context)
{
    Reading& r = *static_cast<Reading*>(context);
    Object* object = value->getObject();
    String* type = object ? Json::findString("Type", object) : nullptr;
    // Rows and plain values have no "Type". Returning true keeps them in memory until the section
    // around them is complete.
    if (!type)
        return true;
    const SectionKind kind = sectionKind(type->c_str());
    if (kind == SECTION_OTHER)
        return false;
    // The result goes into the Reading, as the stop code alone cannot tell bad content from lack
    // of memory.
    if (const int result = readSection(*r.settings, r, object, kind))
        return r.fail(result, stop);
    return false;
}

// Every object of the database is a row.
bool databaseFilter(JsonValue* value, JsonError* stop, void* context)
{
    Reading& r = *static_cast<Reading*>(context);
    DeviceSettings& s = *r.settings;
    Object* row = value->getObject();
    // Values that are not objects are kept, because they may be members of a row still being
    // parsed.
    if (!row)
        return true;
    int* hw = Json::findInt("HW", row);
    String* name = Json::findString("Name", row);
    String* file = Json::findString("File", row);
    // An incomplete row stops the read in every mode, also when it belongs to some other device.
    if (!hw || !name || !file)
        return r.fail(READ_MISSING, stop);
    // A row without an integer "Protocol" counts as protocol 1.
    const int protocol = Json::findInt("Protocol", row) ? *Json::findInt("Protocol", row) : 1;
    const bool listed = file->length() <= DeviceSettings::cMAX_FILE;
    switch (r.mode) {
    case Reading::DATABASE_LIST:
        // A row whose numbers or file name do not fit is left out of the list; the read goes on.
        if (listed && *hw >= 0 && *hw <= 0xFFFF && protocol >= 0 && protocol <= 0xFF) {
            DeviceDesc desc;
            desc.name.assign(name->length() < desc.name.capacity() ? name->c_str() : "");
            desc.hw = static_cast<uint16_t>(*hw);
            desc.protocol = static_cast<uint8_t>(protocol);
            copyLimited(desc.file, sizeof desc.file, file);
            r.list->append(desc);
        }
        break;
    case Reading::DATABASE_BASIC:
        // The first row with this hardware id wins, whatever its protocol. Stopping with error 0
        // tells readFile that the search succeeded.
        if (listed && static_cast<int64_t>(*hw) == s.hw) {
            s.name.assign(name->length() <= DeviceSettings::cMAX_NAME ? name->c_str() : "");
            copyLimited(s.fileName, sizeof s.fileName, file);
            r.error = 0;
            *stop = cFILTER_STOP;
        }
        break;
    case Reading::DATABASE_DEFAULTS:
        // Here the protocol has to match as well. The parse runs on, so if several rows match, the
        // last one with "Defaults" decides.
        if (static_cast<int64_t>(*hw) == s.hw && static_cast<int64_t>(protocol) == s.protocol) {
            if (String* defaults = Json::findString("Defaults", row)) {
                // A name that would leave the folder counts as no defaults.
                if (joinPath(cDEVICES_FOLDER, defaults->c_str(), &s.defaultsFile))
                    s.defaultsFile.clear();
            }
        }
        break;
    default:
        break;
    }
    // The row has been used, so it is dropped and the whole database need not be held as a tree.
    return false;
}

} // namespace

// The language fields are set in the initialisers because reset leaves them alone.
DeviceSettings::DeviceSettings()
    : hw(0), protocol(0), reqVerL(0), reqVerH(0), verL(0), verH(0), deviceId(0), pageId(0), errorLine(0),
      name(cMAX_NAME + 1), loaded(0), fileName(), language(), page1Language()
{
    reset();
}

DeviceSettings::~DeviceSettings()
{
    clearDescription();
}

// Empties what belongs to the device description and keeps the page: its items, its loaded bit and
// the chosen language stay.
void DeviceSettings::clearDescription()
{
    params.clear();
    paramMap.clear();
    // The vectors hold plain pointers to objects allocated by the row readers, so these are
    // deleted before the vectors are emptied.
    for (DeviceList* list : lists)
        delete list;
    lists.clear();
    for (HiddenRule* rule : rules)
        delete rule;
    rules.clear();
    commands.clear();
    compatibleHw.clear();
    compatibleProtocols.clear();
    loaded &= LOADED_PAGE;
}

// Returns to the state without a device. The ids become 0, so the next loadAll for a real device
// sees a difference and reads the full description again.
void DeviceSettings::reset()
{
    hw = 0;
    protocol = 0;
    reqVerL = reqVerH = 0;
    verL = verH = 0;
    deviceId = 0;
    pageId = 0;
    errorLine = 0;
    name.clear();
    fileName[0] = '\0';
    clearDescription();
    items.clear();
    defaultsFile.clear();
    // Comes after clearDescription, which preserves the page bit; the items are gone here, so that
    // bit must go too.
    loaded = 0;
}

// Reads a file once per path. A failed read is stored with its result, so it is not tried again
// and the parse can report it.
void DeviceFiles::read(const char* path)
{
    if (!path || find(path))
        return;
    File file;
    file.path = path;
    file.result = readWholeFile(path, &file.bytes);
    files.push_back(std::move(file));
}

const DeviceFiles::File* DeviceFiles::find(const char* path) const
{
    for (const File& file : files)
        if (file.path == path)
            return &file;
    return nullptr;
}

// With files_ set, the answer comes from the files read ahead and the disk is not touched; a path
// that was not read ahead gives null. Otherwise the file is read into own, which must live as long
// as the returned pointer is used.
const DeviceFiles::File* DeviceSettings::fileOf(const char* path, DeviceFiles& own) const
{
    if (files_)
        return files_->find(path);
    own.read(path);
    return own.find(path);
}

// Parses one file with the filter for its kind. Returns 0, 5 when the file cannot be read or
// memory ran out, or 19 for faulty content, with errorLine set on failure.
int DeviceSettings::readFile(const char* path, Reading& reading, bool database)
{
    DeviceFiles own;
    const DeviceFiles::File* file = fileOf(path, own);
    Json json;
    if (!file || file->result != 0) {
        // Where a parse that cannot open its file stands.
        errorLine = json.line;
        return 5;
    }
    // The parser reads straight from the stored bytes, so file, and own behind it, must outlive
    // the parse.
    JsonMemory input;
    input.data = file->bytes.data();
    input.size = file->bytes.size();
    const JsonError result =
        json.Parse(ReadMemory, database ? databaseFilter : descriptionFilter, &input, &reading);
    // A stop without an error is the early end of a database search, not a failure.
    if (result == JSON_OK || (result == cFILTER_STOP && reading.error == 0))
        return 0;
    errorLine = json.line;
    if (result == JSON_ERROR_IO)
        return 5;
    if (result == JSON_ERROR_MEMORY || (result == cFILTER_STOP && reading.error == READ_MEMORY))
        return 5;
    return 19;
}

int DeviceSettings::failRead(int result)
{
    // reset sets errorLine to 0, so the line is saved first and put back for the caller's message.
    const int32_t line = errorLine;
    reset();
    errorLine = line;
    return result;
}

// Reads the database and lists it in one go. A caller that wants the disk access elsewhere uses
// readDatabase and the overload that takes the files.
int DeviceSettings::getDeviceDatabase(Vector<DeviceDesc>& list)
{
    DeviceFiles files;
    readDatabase(&files);
    return getDeviceDatabase(list, files);
}

void DeviceSettings::readDatabase(DeviceFiles* out)
{
    out->read(cDATABASE);
}

int DeviceSettings::getDeviceDatabase(Vector<DeviceDesc>& list, const DeviceFiles& files)
{
    // Borrowed for this call. It is set back to null because the caller's files may be gone by the
    // next read.
    files_ = &files;
    const int result = readDatabaseList(list);
    files_ = nullptr;
    return result;
}

int DeviceSettings::readDatabaseList(Vector<DeviceDesc>& list)
{
    // Listing the database discards whatever device these settings held. Rows are added to the
    // caller's list, which is not emptied first.
    reset();
    Reading reading;
    reading.settings = this;
    reading.mode = Reading::DATABASE_LIST;
    reading.list = &list;
    if (const int result = readFile(cDATABASE, reading, true))
        return failRead(result);
    return 0;
}

// Fills in the name and file name for a hardware id. Success does not mean that a row was found:
// without one, the result is 0 and fileName is empty.
int DeviceSettings::loadBasicSettings(int hwId, int protocolId)
{
    reset();
    hw = static_cast<uint32_t>(hwId);
    protocol = static_cast<uint32_t>(protocolId);
    // Without both ids there is nothing to look up, and the emptied settings count as success.
    if (hwId == 0 || protocolId == 0)
        return 0;
    Reading reading;
    reading.settings = this;
    reading.mode = Reading::DATABASE_BASIC;
    if (const int result = readFile(cDATABASE, reading, true))
        return failRead(result);
    qCDebug(lcDevices, "Device id: %u, Filename: %s, Name: %s", hw, fileName, name.c_str());
    return 0;
}

int DeviceSettings::loadAllSettings(Device* device, unsigned char page, const char* file, bool reload)
{
    DeviceFiles files;
    // Without a device nothing is read, and loadAll answers the null with 2.
    if (device)
        readDescription(*device, file, &files);
    return loadAllSettings(device, page, file, reload, files);
}

// Gathers the files that loadAll may ask for. The two must agree: a path that loadAll wants but
// this does not read ends there as a failed read.
void DeviceSettings::readDescription(const Device& device, const char* file, DeviceFiles* out)
{
    // The device's name may fill its array without a terminator; the extra zeroed byte ends it.
    char deviceName[sizeof device.name + 1] = {};
    std::memcpy(deviceName, device.name, sizeof device.name);
    String path;
    if (descriptionPath(deviceName, &path) == 0)
        out->read(path.c_str());
    if (file && *file && descriptionPath(file, &path) == 0)
        out->read(path.c_str());
    out->read(cDATABASE);
    // The database's row of this device names its defaults file.
    DeviceSettings scratch;
    // A second settings object searches the database bytes just read, so that this function can
    // stay static and change no loaded device.
    scratch.hw = device.hw;
    scratch.protocol = device.protocol;
    scratch.files_ = out;
    if (scratch.findDefaultsFile() == 0 && !scratch.defaultsFile.isEmpty())
        out->read(scratch.defaultsFile.c_str());
}

int DeviceSettings::loadAllSettings(Device* device, unsigned char page, const char* file, bool reload,
                                    const DeviceFiles& files)
{
    files_ = &files;
    const int result = loadAll(device, page, file, reload);
    files_ = nullptr;
    return result;
}

// Loads the description when the device changed, then the asked page. Returns 0, 2 without a
// usable device, 6 when the page is not found, or the error of the read.
int DeviceSettings::loadAll(Device* device, unsigned char page, const char* file, bool reload)
{
    name.clear();
    fileName[0] = '\0';
    // A page change on the same device keeps the parameters, lists, rules and commands and reads
    // just the new page.
    const bool full = !device || reload || device->hw != hw || device->protocol != protocol;
    if (full) {
        clearDescription();
        // A change of device without a reload keeps the chosen language.
        if (reload)
            language[0] = page1Language[0] = '\0';
    }
    // The items go in both cases, as they belong to the page that was open before.
    items.clear();
    loaded &= static_cast<uint8_t>(~LOADED_PAGE);
    if (!device)
        return 2;
    // Copied before the parse, because the filters match sections against hw and protocol and the
    // command rows take deviceId.
    deviceId = device->id;
    hw = device->hw;
    protocol = device->protocol;
    verL = device->verL;
    verH = device->verH;
    errorLine = 0;
    if (hw == 0 || protocol == 0)
        return 2;
    pageId = page;

    char deviceName[sizeof device->name + 1] = {};
    std::memcpy(deviceName, device->name, sizeof device->name);
    Reading reading;
    reading.settings = this;
    String path;
    if (full) {
        // The first pass takes all sections from the device's own file, and the page too when it
        // is there.
        reading.sections = LOADED_PARAMS | LOADED_LISTS | LOADED_HIDDEN | LOADED_COMMANDS;
        int result = descriptionPath(deviceName, &path);
        if (!result)
            result = readFile(path.c_str(), reading, false);
        if (result)
            return failRead(result);
        // The page is missing in the chosen language, so the second pass tries the language in
        // which page 1 was seen. With "fr" chosen and page 1 in "de", the file is read again for
        // "de".
        if (!reading.pageFound && page1Language[0])
            std::memcpy(language, page1Language, sizeof language);
    }
    // The second pass looks in the named file, or again in the device's own. For a page change
    // this is the single pass, and it takes no sections besides "Lang" and "Page".
    if (!reading.pageFound) {
        const char* second = file && *file ? file : deviceName;
        String secondPath;
        int result = descriptionPath(second, &secondPath);
        // The device's own file has given its lists and commands already.
        reading.sections = full && !(secondPath == path) ? (LOADED_LISTS | LOADED_COMMANDS) : 0;
        if (!result)
            result = readFile(secondPath.c_str(), reading, false);
        if (result)
            return failRead(result);
        // Neither pass had the page. The whole settings are emptied, not just the page.
        if (!reading.pageFound)
            return failRead(6);
    }

    // Sorting comes before rebuildParamMap, which records positions; sorting afterwards would make
    // them point at other parameters.
    params.sort();
    loaded = LOADED_PARAMS | LOADED_PAGE | LOADED_LISTS | LOADED_HIDDEN | LOADED_COMMANDS;
    rebuildParamMap();
    // Marks the parameters of "load" items for reading. Ids that the description does not contain
    // are ignored.
    for (uint16_t id : reading.loads) {
        if (DeviceParam* param = getParamById(id))
            param->flags |= DeviceParam::FLAG_READ | DeviceParam::FLAG_READ_REQUEST;
    }
    // Without a database the description still serves: no defaults then.
    if (full && findDefaultsFile() == 0)
        applyDefaults();
    return 0;
}

// Builds the index from parameter id to position in params. If id 30 is at position 0 and id 10 at
// 1, the entries are (30, 0) and (10, 1) before the sort. It must run again after params changes
// its order or content.
void DeviceSettings::rebuildParamMap()
{
    paramMap.clear();
    for (unsigned i = 0; i < params.count(); ++i) {
        DeviceParamIndex entry;
        entry.id = params[i].id;
        entry.index = static_cast<uint16_t>(i);
        paramMap.append(entry);
    }
    paramMap.sort();
}

// Needs hw and protocol to be set. A database without a matching row gives 0 with defaultsFile
// empty, so callers test both.
int DeviceSettings::findDefaultsFile()
{
    defaultsFile.clear();
    Reading reading;
    reading.settings = this;
    reading.mode = Reading::DATABASE_DEFAULTS;
    return readFile(cDATABASE, reading, true);
}

// Without a defaults file, or when its import fails, the parameters' valid flags stay as they are.
void DeviceSettings::applyDefaults()
{
    // The database read has ended: the import opens the one JSON file handle on its own.
    if (defaultsFile.isEmpty() || importValues(defaultsFile.c_str(), true) != 0)
        return;
    // Readable parameters stay unknown, so the editor reads them from the device.
    for (DeviceParam& param : params)
        if (!param.isReadable())
            param.flags |= DeviceParam::FLAG_VALID;
}

// Applies the defaults to the description already loaded. Unlike in loadAll, an unreadable
// database is an error here, and it empties the settings.
int DeviceSettings::loadDeviceDefaults()
{
    if (const int result = findDefaultsFile())
        return failRead(result);
    applyDefaults();
    return 0;
}
