// The applications' saved parameters: the live table, the parked list and the model file's
// "Lua-Props" records, with system.pSave and system.pLoad.
#include "base/Crc16.h"
#include "base/Json.h"
#include "base/MemoryPool.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaGate.h"
#include "lua/libs/LuaSystem.h"
#include "model/Model.h"
#include "model/ModelLimits.h"
#include "model/SwitchItem.h"

#include "lua/state/LuaApi.h"

#include <cstring>
#include <new>

namespace {

constexpr unsigned kMaxArrayElements = 32;
const char* const kSwitchMeta = "SwitchItem";

typedef Lua::DynamicParam Param;

// One pool block: the node, the switch copy, the key, the text; the pointers point into it.
Param* makeNode(uint8_t type, uint32_t appId, const char* key, const char* text, const SwitchItem* item)
{
    const size_t keyBytes = key ? std::strlen(key) + 1 : 0;
    const size_t textBytes = text ? std::strlen(text) + 1 : 0;
    const size_t itemBytes = item ? sizeof(SwitchItem) : 0;
    char* block = static_cast<char*>(tlsf_malloc(sizeof(Param) + itemBytes + keyBytes + textBytes));
    if (!block)
        return nullptr;
    Param* node = reinterpret_cast<Param*>(block);
    char* rest = block + sizeof(Param);
    node->type = type;
    node->appId = appId;
    node->next = nullptr;
    node->value.first = nullptr;
    if (item) {
        node->value.item = new (rest) SwitchItem(*item);
        rest += itemBytes;
    }
    node->key = nullptr;
    if (key) {
        std::memcpy(rest, key, keyBytes);
        node->key = rest;
        rest += keyBytes;
    }
    if (text) {
        std::memcpy(rest, text, textBytes);
        node->value.text = rest;
    }
    return node;
}

// Appends nodes at the end of a list.
struct ListTail {
    Param* head = nullptr;
    Param** tail = &head;

    void add(Param* node)
    {
        if (!node)
            return;
        *tail = node;
        tail = &node->next;
    }
};

// A number as the record's 32-bit integer: 0 without an exact value in that range.
LUA_NEEDS_STATE int32_t integerOf(lua_State* L, int index)
{
    int exact = 0;
    const lua_Integer value = lua_tointegerx(L, index, &exact);
    if (!exact || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

LUA_NEEDS_STATE const SwitchItem* switchOf(lua_State* L, int index)
{
    void* data = luaL_testudata(L, index, kSwitchMeta);
    if (!data || lua_rawlen(L, index) < sizeof(SwitchItem))
        return nullptr;
    return static_cast<const SwitchItem*>(data);
}

// A value as system.pSave admits it: a number, a text under the text rule, a table of at most 32
// such numbers and texts under the keys 1 ... n, or a SwitchItem. The application keeps its
// tables and may change them after storing, so a save checks them again and leaves out what
// fails, and the model file only ever holds what its reader takes back.
LUA_NEEDS_STATE bool storableValue(lua_State* L, int index)
{
    size_t length = 0;
    switch (lua_type(L, index)) {
    case LUA_TNUMBER:
        return true;
    case LUA_TSTRING: {
        const char* text = lua_tolstring(L, index, &length);
        return Lua::checkString(text, length);
    }
    case LUA_TTABLE: {
        index = lua_absindex(L, index);
        lua_Integer count = 0;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            int exact = 0;
            const lua_Integer key = lua_type(L, -2) == LUA_TNUMBER ? lua_tointegerx(L, -2, &exact) : 0;
            const int type = lua_type(L, -1);
            bool ok = ++count <= static_cast<lua_Integer>(kMaxArrayElements) && exact && key == count;
            if (ok && type == LUA_TSTRING) {
                const char* text = lua_tolstring(L, -1, &length);
                ok = Lua::checkString(text, length);
            } else if (ok) {
                ok = type == LUA_TNUMBER;
            }
            if (!ok) {
                lua_pop(L, 2);
                return false;
            }
            lua_pop(L, 1);
        }
        return true;
    }
    case LUA_TUSERDATA:
        return luaL_testudata(L, index, kSwitchMeta) != nullptr;
    default:
        return false;
    }
}

LUA_NEEDS_STATE Param* elementsOf(lua_State* L, int table, uint32_t appId)
{
    ListTail elements;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        const int type = lua_type(L, -1);
        if (type == LUA_TNUMBER || type == LUA_TSTRING) {
            Param* node = type == LUA_TNUMBER ? Param::fromInt(appId, integerOf(L, -1))
                                              : Param::fromString(appId, lua_tostring(L, -1));
            if (!node) {
                lua_pop(L, 2);
                break;
            }
            elements.add(node);
        }
        lua_pop(L, 1);
    }
    return elements.head;
}

struct TableWalk {
    int ref;
    uint32_t appId;
    ListTail list;
};

// Calls visit for each entry of the table of a reference that system.pSave would store, in
// lua_next order, with the key as text and the stack index of the value.
LUA_NEEDS_STATE void forEachParam(lua_State* L, int ref, void (*visit)(lua_State*, const char*, int, void*), void* context)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        lua_pushvalue(L, -2);
        size_t length = 0;
        const char* key = lua_tolstring(L, -1, &length);
        if (key && Lua::checkString(key, length) && storableValue(L, -2))
            visit(L, key, lua_gettop(L) - 1, context);
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
}

LUA_NEEDS_STATE void addNode(lua_State* L, const char* key, int value, void* context)
{
    TableWalk* walk = static_cast<TableWalk*>(context);
    Param* node = nullptr;
    switch (lua_type(L, value)) {
    case LUA_TNUMBER:
        node = Param::fromInt(walk->appId, key, integerOf(L, value));
        break;
    case LUA_TSTRING:
        node = Param::fromString(walk->appId, key, lua_tostring(L, value));
        break;
    case LUA_TTABLE: {
        Param* elements = elementsOf(L, value, walk->appId);
        node = Param::fromArray(walk->appId, key, elements);
        if (!node)
            Param::destroyList(elements);
        break;
    }
    case LUA_TUSERDATA:
        if (const SwitchItem* item = switchOf(L, value))
            node = Param::fromSwitch(walk->appId, key, *item);
        break;
    default:
        break;
    }
    walk->list.add(node);
}

// The table of a reference as a list.
LUA_NEEDS_STATE void tableToList(lua_State* L, void* context)
{
    forEachParam(L, static_cast<TableWalk*>(context)->ref, addNode, context);
}

// A table's list under the manager's trap; when the trap fires the partial list goes.
Param* listOfTable(int ref, uint32_t appId)
{
    // A model save cannot go without the tables: it waits for a collection holding the state.
    LuaGate::waitForState();
    TableWalk walk{ref, appId, ListTail()};
    if (Lua::protect(tableToList, &walk))
        return walk.list.head;
    Param::destroyList(walk.list.head);
    return nullptr;
}

void writeElement(Json& json, const Param* element)
{
    if (element->type == Param::TypeInt)
        json.addInt(element->value.integer);
    else if (element->type == Param::TypeString)
        json.addString(element->value.text);
}

// Triples of a parked list.
void writeList(Json& json, const Param* list)
{
    for (const Param* node = list; node; node = node->next) {
        if (!node->key)
            continue;
        json.addString(node->key);
        json.addInt(node->type);
        switch (node->type) {
        case Param::TypeInt:
        case Param::TypeString:
            writeElement(json, node);
            break;
        case Param::TypeSwitch:
            Model::saveSwitch(json, *node->value.item);
            break;
        default:
            json.openArray();
            for (const Param* element = node->value.first; element; element = element->next)
                writeElement(json, element);
            json.closeArray();
            break;
        }
    }
}

struct TableWrite {
    Json* json;
    int ref;
};

LUA_NEEDS_STATE void writeValue(Json& json, lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER)
        json.addInt(integerOf(L, index));
    else
        json.addString(lua_tostring(L, index));
}

LUA_NEEDS_STATE void writeEntry(lua_State* L, const char* key, int value, void* context)
{
    Json& json = *static_cast<TableWrite*>(context)->json;
    const int type = lua_type(L, value);
    const SwitchItem* item = type == LUA_TUSERDATA ? switchOf(L, value) : nullptr;
    if (type != LUA_TNUMBER && type != LUA_TSTRING && type != LUA_TTABLE && !item)
        return;
    json.addString(key);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        json.addInt(type == LUA_TNUMBER ? Param::TypeInt : Param::TypeString);
        writeValue(json, L, value);
    } else if (item) {
        json.addInt(Param::TypeSwitch);
        Model::saveSwitch(json, *item);
    } else {
        json.addInt(Param::TypeArray);
        json.openArray();
        lua_pushnil(L);
        while (lua_next(L, value)) {
            if (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING)
                writeValue(json, L, lua_gettop(L));
            lua_pop(L, 1);
        }
        json.closeArray();
    }
}

// Triples of a live table.
LUA_NEEDS_STATE void writeTable(lua_State* L, void* context)
{
    forEachParam(L, static_cast<TableWrite*>(context)->ref, writeEntry, context);
}

LUA_NEEDS_STATE void pushNode(lua_State* L, const Param* node)
{
    switch (node->type) {
    case Param::TypeInt:
        lua_pushinteger(L, node->value.integer);
        break;
    case Param::TypeString:
        lua_pushstring(L, node->value.text);
        break;
    case Param::TypeSwitch: {
        void* data = lua_newuserdata(L, sizeof(SwitchItem));
        new (data) SwitchItem(*node->value.item);
        luaL_setmetatable(L, kSwitchMeta);
        break;
    }
    default: {
        lua_newtable(L);
        lua_Integer index = 0;
        for (const Param* element = node->value.first; element; element = element->next) {
            ++index;
            if (element->type != Param::TypeInt && element->type != Param::TypeString)
                continue;
            pushNode(L, element);
            lua_rawseti(L, -2, index);
        }
        break;
    }
    }
}

struct TableBuild {
    const Param* list;
    int ref;
};

LUA_NEEDS_STATE void buildTable(lua_State* L, void* context)
{
    TableBuild* build = static_cast<TableBuild*>(context);
    lua_newtable(L);
    for (const Param* node = build->list; node; node = node->next) {
        if (!node->key)
            continue;
        pushNode(L, node);
        lua_setfield(L, -2, node->key);
    }
    build->ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

LUA_NEEDS_STATE bool checkedKey(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text && Lua::checkString(text, length);
}

// A table of at most 32 numbers and texts under the keys 1 ... n in walk order.
LUA_NEEDS_STATE bool isStorableArray(lua_State* L, int table)
{
    lua_Integer count = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        if (++count > static_cast<lua_Integer>(kMaxArrayElements)) {
            lua_pop(L, 2);
            return false;
        }
        if (lua_type(L, -2) != LUA_TNUMBER)
            luaL_argerror(L, 2, lua_pushfstring(L, "number expected, got %s", luaL_typename(L, -2)));
        int exact = 0;
        const lua_Integer key = lua_tointegerx(L, -2, &exact);
        const int type = lua_type(L, -1);
        const bool valueOk = type == LUA_TNUMBER || (type == LUA_TSTRING && checkedKey(L, -1));
        if (!exact || key != count || !valueOk) {
            lua_pop(L, 2);
            return false;
        }
        lua_pop(L, 1);
    }
    return true;
}

} // namespace

LUA_NEEDS_STATE int luaSystemPSave(lua_State* L)
{
    Lua::AppData* record = luaRunningApp(L);
    luaL_checkstring(L, 1);
    if (lua_gettop(L) < 2)
        lua_settop(L, 2);
    const int type = lua_type(L, 2);
    switch (type) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        if (!checkedKey(L, 1) || (type == LUA_TSTRING && !checkedKey(L, 2)))
            return 0;
        break;
    case LUA_TTABLE:
        if (!checkedKey(L, 1) || !isStorableArray(L, 2))
            return 0;
        break;
    case LUA_TNIL:
        if (!checkedKey(L, 1))
            return 0;
        break;
    default:
        if (type != LUA_TUSERDATA || !luaL_testudata(L, 2, kSwitchMeta))
            return luaL_error(L, "Integer, string, array or SwitchItem expected!");
        if (!checkedKey(L, 1))
            return 0;
        break;
    }
    record->paramsCopyDue = type == LUA_TTABLE ? 2 : record->paramsCopyDue > 1 ? 2 : 1;
    if (record->paramsRef == Lua::kNoRef) {
        lua_newtable(L);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_rawset(L, -3);
        record->paramsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, record->paramsRef);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_pushboolean(L, 1);
    return 1;
}

LUA_NEEDS_STATE int luaSystemPLoad(lua_State* L)
{
    Lua::AppData* record = luaRunningApp(L);
    luaL_checkstring(L, 1);
    const bool hasDefault = lua_gettop(L) >= 2;
    if (record->paramsRef != Lua::kNoRef && checkedKey(L, 1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, record->paramsRef);
        lua_pushvalue(L, 1);
        if (lua_istable(L, -2) && lua_rawget(L, -2) != LUA_TNIL) {
            if (lua_istable(L, -1))
                record->paramsCopyDue = 2;
            return 1;
        }
    }
    if (!hasDefault)
        return 0;
    lua_pushvalue(L, 2);
    return 1;
}

LUA_NEEDS_STATE Lua::AppData* luaRunningApp(lua_State* L)
{
    Lua::AppData* record = Lua::getCurrentApp();
    if (!record)
        luaL_error(L, "App not running!");
    return record;
}

Lua::DynamicParam* Lua::DynamicParam::fromInt(uint32_t appId, const char* key, int32_t value)
{
    Param* node = makeNode(TypeInt, appId, key, nullptr, nullptr);
    if (node)
        node->value.integer = value;
    return node;
}

Lua::DynamicParam* Lua::DynamicParam::fromString(uint32_t appId, const char* key, const char* text)
{
    return makeNode(TypeString, appId, key, text ? text : "", nullptr);
}

Lua::DynamicParam* Lua::DynamicParam::fromSwitch(uint32_t appId, const char* key, const SwitchItem& item)
{
    return makeNode(TypeSwitch, appId, key, nullptr, &item);
}

Lua::DynamicParam* Lua::DynamicParam::fromArray(uint32_t appId, const char* key, DynamicParam* firstElement)
{
    Param* node = makeNode(TypeArray, appId, key, nullptr, nullptr);
    if (node)
        node->value.first = firstElement;
    return node;
}

Lua::DynamicParam* Lua::DynamicParam::fromInt(uint32_t appId, int32_t value)
{
    return fromInt(appId, nullptr, value);
}

Lua::DynamicParam* Lua::DynamicParam::fromString(uint32_t appId, const char* text)
{
    return fromString(appId, nullptr, text);
}

void Lua::DynamicParam::destroyList(DynamicParam* list)
{
    while (list) {
        DynamicParam* next = list->next;
        if (list->type == TypeArray)
            destroyList(list->value.first);
        tlsf_free(list);
        list = next;
    }
}

Lua::DynamicParam* Lua::DynamicParam::copyList(const DynamicParam* list)
{
    ListTail copy;
    for (const Param* node = list; node; node = node->next) {
        switch (node->type) {
        case TypeInt:
            copy.add(fromInt(node->appId, node->key, node->value.integer));
            break;
        case TypeString:
            copy.add(fromString(node->appId, node->key, node->value.text));
            break;
        case TypeSwitch:
            copy.add(fromSwitch(node->appId, node->key, *node->value.item));
            break;
        default: {
            Param* elements = copyList(node->value.first);
            Param* array = fromArray(node->appId, node->key, elements);
            if (!array)
                destroyList(elements);
            copy.add(array);
            break;
        }
        }
    }
    return copy.head;
}

bool Lua::checkString(const char* text)
{
    return text && checkString(text, std::strlen(text));
}

bool Lua::checkString(const char* text, size_t length)
{
    if (!text || length >= 64)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) < 32)
            return false;
    return true;
}

unsigned Lua::getIdFromString(const char* name)
{
    return name ? getCrc16Init(name, static_cast<unsigned>(std::strlen(name)), 0) : 0;
}

Lua::DynamicParam* Lua::appDataToDynamic(AppData& record)
{
    if (record.status == 0 && record.paramsRef != kNoRef && isActive() && !LuaGate::mayUse(LuaGate::WhileLent::Copy))
        return DynamicParam::copyList(record.paramsCopy);
    if (record.status == 0 && record.paramsRef != kNoRef)
        return isActive() ? listOfTable(record.paramsRef, record.appId) : nullptr;
    return DynamicParam::copyList(record.parked);
}

void Lua::parkParams(AppData& record)
{
    if (!isActive() || record.paramsRef == kNoRef)
        return;
    DynamicParam* list = listOfTable(record.paramsRef, record.appId);
    DynamicParam::destroyList(record.parked);
    record.parked = list;
}

LUA_NEEDS_STATE void Lua::copyParamsForLend(lua_State* L)
{
    for (unsigned i = 0; i < luaScriptData.count(); ++i) {
        AppData& record = luaScriptData[i];
        if (record.paramsCopyDue == 0 || record.status != 0 || record.paramsRef == kNoRef)
            continue;
        TableWalk walk{record.paramsRef, record.appId, ListTail()};
        forEachParam(L, record.paramsRef, addNode, &walk);
        DynamicParam::destroyList(record.paramsCopy);
        record.paramsCopy = walk.list.head;
        if (record.paramsCopyDue == 1)
            record.paramsCopyDue = 0;
    }
}

void Lua::backupAppParams(Vector<LuaAppCfg>* list)
{
    if (!isActive() || !list)
        return;
    for (LuaAppCfg& entry : *list) {
        DynamicParam::destroyList(entry.params);
        entry.params = nullptr;
        if (AppData* record = getAppById(entry.appId))
            entry.params = appDataToDynamic(*record);
    }
}

int Lua::dynamicToLuaTable(const DynamicParam* list)
{
    if (!isActive() || !list)
        return kNoRef;
    LuaGate::waitForState();
    TableBuild build{list, kNoRef};
    return protect(buildTable, &build) ? build.ref : kNoRef;
}

void Lua::saveAppData(Json& json, AppData& record)
{
    if (record.status != 0 || record.paramsRef == kNoRef) {
        writeList(json, record.parked);
        return;
    }
    if (!LuaGate::mayUse(LuaGate::WhileLent::Copy)) {
        writeList(json, record.paramsCopy);
        return;
    }
    TableWrite write{&json, record.paramsRef};
    protect(writeTable, &write);
}

void Lua::saveJson(Json& json, Vector<LuaAppCfg>* list)
{
    json.openArray();
    const bool active = isActive();
    const unsigned count = active ? luaScriptData.count() : (list ? list->count() : 0);
    for (unsigned i = 0; i < count; ++i) {
        json.openObject();
        json.addStringMember("Type", "Lua-Props");
        json.addIntMember("appID", static_cast<int>(active ? luaScriptData[i].appId : (*list)[i].appId));
        json.openObjectVar("data");
        json.openArray();
        if (active)
            saveAppData(json, luaScriptData[i]);
        else
            writeList(json, (*list)[i].params);
        json.closeArray();
        json.closeObjectVar();
        json.closeObject();
    }
    json.closeArray();
}

int Lua::loadFromJson(Model* model, Vector<JsonKeyValue*>* object)
{
    int* appId = Json::findInt("appID", object);
    Vector<JsonValue*>* data = Json::findArray("data", object);
    if (!model || !appId || !data)
        return 1;
    const uint32_t id = static_cast<uint32_t>(*appId);
    ListTail list;
    for (int k = 0;; ++k) {
        String* key = Json::findString(3 * k, data);
        if (!key)
            break;
        int* type = Json::findInt(3 * k + 1, data);
        if (!type) {
            DynamicParam::destroyList(list.head);
            return 1;
        }
        const int at = 3 * k + 2;
        switch (*type) {
        case DynamicParam::TypeInt:
            if (int* value = Json::findInt(at, data))
                list.add(DynamicParam::fromInt(id, key->c_str(), *value));
            break;
        case DynamicParam::TypeString:
            if (String* text = Json::findString(at, data))
                list.add(DynamicParam::fromString(id, key->c_str(), text->c_str()));
            break;
        case DynamicParam::TypeSwitch: {
            SwitchItem item(true);
            String* text = Json::findString(at, data);
            if (text && Model::loadSwitch(text, item))
                list.add(DynamicParam::fromSwitch(id, key->c_str(), item));
            break;
        }
        case DynamicParam::TypeArray: {
            Vector<JsonValue*>* array = Json::findArray(at, data);
            if (!array)
                break;
            ListTail elements;
            for (unsigned e = 0; e < array->count(); ++e) {
                int* number = Json::findInt(static_cast<int>(e), array);
                String* text = number ? nullptr : Json::findString(static_cast<int>(e), array);
                DynamicParam* element = number ? DynamicParam::fromInt(id, *number)
                                        : text ? DynamicParam::fromString(id, text->c_str())
                                               : nullptr;
                if (!element)
                    break;
                elements.add(element);
            }
            DynamicParam* node = DynamicParam::fromArray(id, key->c_str(), elements.head);
            if (!node)
                DynamicParam::destroyList(elements.head);
            list.add(node);
            break;
        }
        default:
            break;
        }
    }
    LuaAppCfg entry;
    entry.appId = id;
    entry.params = list.head;
    if (model->luaApps.count() >= cMAX_LUA_APPS || model->luaApps.append(entry) != 0)
        DynamicParam::destroyList(list.head);
    return 0;
}
