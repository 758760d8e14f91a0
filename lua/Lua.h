#pragma once

// The Lua application manager, as far as the settings need it.
class Lua
{
public:
    // True while the Lua runtime exists.
    static bool isActive();
    // Re-initialises the applications for the new active model.
    static void init();
};
