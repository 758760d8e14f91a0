#pragma once

#include <cstdint>

class Json;
class Model;
struct JsonKeyValue;
struct LuaAppCfg;
template <typename T>
class Vector;

// The Lua application manager, as far as the settings need it.
class Lua
{
public:
    // True while the Lua runtime exists.
    static bool isActive();
    // Re-initialises the applications for the new active model.
    static void init();
    // Writes the model's applications as the array of the open member "Lua".
    static void saveJson(Json& json, Vector<LuaAppCfg>* apps);
    // Reads one "Lua-Props" record into the model's application list; 0 lets the load go on.
    static int loadFromJson(Model* model, Vector<JsonKeyValue*>* object);

    // One parameter an application saved in the model; the list is linked through next.
    struct DynamicParam {
        uint8_t type = 0;
        DynamicParam* next = nullptr;
        DynamicParam* nested = nullptr;

        // Frees a list, nested tables first; accepts null.
        static void destroyList(DynamicParam* list);
    };
};
