#pragma once

#include "lua/state/LuaBudget.h"
#include "lua/state/LuaGate.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// A test program's surroundings before its QApplication: the offscreen platform and configuration
// and runtime folders of its own, never the user's, kept for the object's lifetime; and the check
// of who holds the Lua state and of the nesting of the applications' time frames.
class HeadlessEnvironment
{
public:
    HeadlessEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir_.path().toLocal8Bit().constData(), 0);
        // Firmware code that touches the Lua state while a collection holds it (a use that went
        // around the gate) ends the run at once, wherever the test was.
        LuaGate::setHolderCheck(stateTouchedWhileLent);
        // A time frame closed before one opened inside it (frames or budgets that do not nest)
        // ends the run at once too.
        LuaBudget::setNestingCheck(framesOutOfOrder);
        // The allocator's owner of new blocks, kept between the changes that decide it, checked
        // against the one worked out afresh at every new block: a change that forgot to say so
        // ends the run at once too.
        LuaBudget::setOwnerCheck(ownerKeptStale);
    }

    static void stateTouchedWhileLent()
    {
        std::fputs("The Lua state was touched while lent to its collection: a use without LuaGate::Entry\n", stderr);
        std::abort();
    }

    static void framesOutOfOrder()
    {
        std::fputs("A Lua time frame closed before one opened inside it: frames or budgets that do not nest\n", stderr);
        std::abort();
    }

    static void ownerKeptStale()
    {
        std::fputs("The allocator's owner of new blocks was stale: a change of it without LuaBudget::heapOwnerMayChange\n", stderr);
        std::abort();
    }

private:
    QTemporaryDir configHome_;
    QTemporaryDir runtimeDir_;
};
