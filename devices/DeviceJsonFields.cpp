/*
 * Finds integer members of a parsed JSON object and either matches them against an id, rejects
 * them outside a range or clamps them into it, leaving the caller to choose how strictly a bad
 * value is treated.
 */
#include "devices/DeviceJsonFields.h"

namespace DeviceJsonFields {

int matchIds(Object* object, const char* key, int64_t wanted)
{
    if (int* one = Json::findInt(key, object))
        return *one == wanted ? 1 : 0;
    Vector<JsonValue*>* array = Json::findArray(key, object);
    if (!array)
        return -1;
    for (unsigned i = 0; i < array->count(); ++i) {
        // Elements that are not integers are passed over, so ["a", 7] still matches 7.
        int* id = (*array)[i]->getInt();
        if (id && *id == wanted)
            return 1;
    }
    return 0;
}

bool intInRange(Object* object, const char* key, int low, int high, int* value)
{
    int* member = Json::findInt(key, object);
    if (!member || *member < low || *member > high)
        return false;
    *value = *member;
    return true;
}

int clampedInt(Object* object, const char* key, int low, int high, int def)
{
    int* member = Json::findInt(key, object);
    if (!member)
        return def;
    if (*member < low)
        return low;
    if (*member > high)
        return high;
    return *member;
}

} // namespace DeviceJsonFields
