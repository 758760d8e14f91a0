#include "lua/LuaCollector.h"

namespace {

bool lentForTest = false;

} // namespace

namespace LuaCollector {

bool stateLent()
{
    return lentForTest;
}

void waitForState() {}

void lendForTest(bool lent)
{
    lentForTest = lent;
}

} // namespace LuaCollector
