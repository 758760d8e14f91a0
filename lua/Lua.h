#pragma once

#include <cstdint>

// The Lua application manager, as far as the settings need it.
class Lua
{
public:
    // True while the Lua runtime exists.
    static bool isActive();
    // Re-initialises the applications for the new active model.
    static void init();

    // One parameter an application saved in the model; the list is linked through next.
    struct DynamicParam {
        uint8_t type = 0;
        DynamicParam* next = nullptr;
        DynamicParam* nested = nullptr;

        // Frees a list, nested tables first; accepts null.
        static void destroyList(DynamicParam* list);
    };
};
