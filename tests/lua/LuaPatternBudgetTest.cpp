/*
 * Feeds Lua jobs that loop forever over costly string searches and replacements to the fixture,
 * which must see each one killed while the firmware keeps stepping. A table of routes supplies the
 * jobs, and one loop runs them in turn. A second test holds the other side: a moderate amount of
 * pattern work must finish with its results intact.
 */
#include "tests/lua/LuaFormFixture.h"

#include <chrono>

namespace {

class LuaPatternBudgetTest : public LuaFormFixture
{
};

// The name only labels a failure; the job is the Lua chunk itself. Each one loops on "while true",
// so it can end only by being stopped from outside.
struct Route {
    const char* name;
    const char* job;
};

// Pattern calls whose work was not charged in full: each call, or the loop around it, held the
// step for seconds.
const Route kRoutes[] = {
    {"long set", "local p = '[' .. ('%c'):rep(500000) .. ']' local s = ('abcdefghij'):rep(20) "
                 "while true do string.find(s, p) end"},
    {"long frontier set", "local p = '%f[' .. ('%a'):rep(300000) .. ']' local s = ('ab '):rep(100) "
                          "while true do s:gsub(p, '') end"},
    {"sets past the cache", "local p = ('[a]'):rep(8) .. '[' .. ('%d'):rep(100000) .. 'x]*$' "
                            "local s = ('a'):rep(8) .. ('x'):rep(2000) .. 'y' while true do s:find(p) end"},
    {"plain find of a repetitive text", "local s = ('a'):rep(1000000) local n = ('a'):rep(1000) .. 'b' "
                                        "while true do s:find(n, 1, true) end"},
    {"find without specials", "local s = ('a'):rep(1000000) local n = ('a'):rep(1000) .. 'b' "
                              "while true do s:find(n) end"},
    {"candidates sharing a long prefix", "local s = ('a'):rep(1000000) local n = ('a'):rep(200) .. 'ca' "
                                         "while true do s:find(n) end"},
    {"a candidate at every position", "local s = ('a'):rep(1000000) while true do s:find('aaaaaca') end"},
    {"replacement copies", "local s = ('ab '):rep(3000) local r = ('%0'):rep(50) while true do s:gsub('%w+', r) end"},
    {"unbalanced", "local s = ('('):rep(200000) while true do s:find('%b()') end"},
    {"long runs", "local s = ('a'):rep(1000000) while true do s:find('a*b') end"},
    {"lazy search ahead", "local s = ('x'):rep(1000000) while true do s:find('.-y') end"},
    {"back references", "local s = ('a'):rep(200000) while true do s:find('(a*)%1b') end"},
    {"words of a long text", "local s = ('word '):rep(200000) while true do for w in s:gmatch('%a+') do end end"},
};

TEST_F(LuaPatternBudgetTest, EveryCostlyRouteEndsTheApplicationAndTheFirmwareStepsOn)
{
    for (const Route& route : kRoutes)
        expectKilledAndSteppingOn(route.name, route.job);
}

TEST_F(LuaPatternBudgetTest, OrdinaryPatternWorkFitsTheBudget)
{
    // The text holds 500 copies of two pairs, so gmatch counts 1000. The leading "true" reports a
    // normal end, and find gives just its start, 9, because a call in the middle of a return list
    // is cut to one value.
    EXPECT_EQ(run("local s = ('alpha=1 beta=22 '):rep(500) local n = 0 "
                  "for k, v in s:gmatch('(%a+)=(%d+)') do n = n + 1 end "
                  "return n, (s:gsub('%d+', '#')):sub(1, 10), s:find('beta', 1, true), s:match('^(%a+)')"),
              "true|1000|alpha=# be|9|alpha");
    // Correct results alone would not show that the application was left running, so its status is
    // checked too.
    EXPECT_EQ(record()->status, 0);
}

} // namespace
