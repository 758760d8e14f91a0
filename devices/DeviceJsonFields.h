#pragma once

#include "base/Json.h"

#include <cstdint>

// Member reading shared by the device description and settings files. Numbers are checked
// against their range, never cut to a narrower type.
namespace DeviceJsonFields {

typedef Vector<JsonKeyValue*> Object;

// 1 when the member ("HW", "Protocol") is the wanted number or an array holding it, 0 when it
// names others, -1 when it is missing or of another kind.
int matchIds(Object* object, const char* key, int64_t wanted);

// The member when present, an integer and inside [low, high]: true and *value set.
bool intInRange(Object* object, const char* key, int low, int high, int* value);

// The member clamped into [low, high]; def when missing or not an integer.
int clampedInt(Object* object, const char* key, int low, int high, int def);

// The compatible ids of a "HW" or "Protocol" member that fit [low, high], in file order.
template <typename T>
void collectIds(Object* object, const char* key, int low, int high, Vector<T>& out)
{
    out.clear();
    if (int* one = Json::findInt(key, object)) {
        if (*one >= low && *one <= high)
            out.append(static_cast<T>(*one));
        return;
    }
    Vector<JsonValue*>* array = Json::findArray(key, object);
    if (!array)
        return;
    for (unsigned i = 0; i < array->count(); ++i) {
        int* id = (*array)[i]->getInt();
        if (id && *id >= low && *id <= high)
            out.append(static_cast<T>(*id));
    }
}

} // namespace DeviceJsonFields
