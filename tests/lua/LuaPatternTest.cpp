#include "lua/libs/LuaPattern.h"

#include <gtest/gtest.h>
#include "lua/state/LuaApi.h"

#include <string>

namespace {

// Evaluates an expression under pcall and writes its results (or its error) as one text.
std::string evaluate(lua_State* L, const std::string& expression)
{
    const std::string chunk = "local r = table.pack(pcall(function() return " + expression +
                              " end))\n"
                              "local out = {}\n"
                              "for i = 1, r.n do\n"
                              "  local v = r[i]\n"
                              "  out[#out + 1] = type(v) == 'string' and string.format('%q', v) or tostring(v)\n"
                              "end\n"
                              "return table.concat(out, ' ')";
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
        const std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "chunk failed: " + error;
    }
    const std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

// The same cases in a state with the stock string library and in one with ours.
class LuaPatternTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stock = luaL_newstate();
        ours = luaL_newstate();
        luaL_openlibs(stock);
        luaL_openlibs(ours);
        openBudgetedPatterns(ours);
        // A gsub callback that collects the captures it gets.
        const char* helper = "function joined(...) return table.concat({...}, ',') end";
        luaL_dostring(stock, helper);
        luaL_dostring(ours, helper);
    }
    void TearDown() override
    {
        lua_close(stock);
        lua_close(ours);
    }

    lua_State* stock = nullptr;
    lua_State* ours = nullptr;
};

const char* const kCases[] = {
    // find: plain, init, anchors, specials, captures
    "('hello world'):find('o w')",
    "('hello world'):find('o', 6)",
    "('hello world'):find('l', -3)",
    "('hello'):find('', 10)",
    "('hello'):find('', 6)",
    "('hello'):find('l', -100)",
    "('a.b'):find('.', 1, true)",
    "('a+b'):find('+', 1, true)",
    "('hello'):find('^h')",
    "('hello'):find('^e')",
    "('hello'):find('o$')",
    "('hel$lo'):find('l$l')",
    "('hello'):find('(l)(l)')",
    "('hello'):find('()ll()')",
    "('  key = value  '):find('^%s*(%w+)%s*=%s*(%w+)%s*$')",
    "('x'):find('')",
    "(''):find('')",
    "(''):find('^$')",
    "('a\\0b'):find('\\0')",
    "('a\\0b'):find('%z')",
    "('a\\0b'):find('[\\0]')",
    // match: classes, sets, quantifiers
    "('2024-01-05'):match('(%d+)-(%d+)-(%d+)')",
    "('Hello World'):match('%u%l+')",
    "('abc123'):match('%a+')",
    "('abc123'):match('%A+')",
    "('tab\\there'):match('%c')",
    "('a,b;c'):match('%p')",
    "('0x1F'):match('%x+$')",
    "('  pad'):match('%S+')",
    "('word_1 two'):match('[%w_]+')",
    "('abcdef'):match('[b-d]+')",
    "('abcdef'):match('[^b-d]+', 2)",
    "('a]b'):match('[]]')",
    "('a^b'):match('[a^]+')",
    "('a-b'):match('[a-]+')",
    "('x-y'):match('[%-]')",
    "('aaab'):match('a-b')",
    "('aaab'):match('a*')",
    "('aaab'):match('a+b')",
    "('b'):match('a?b')",
    "('ab'):match('a?b')",
    "('aaa'):match('^(a-)a$')",
    "('<<a>>'):match('<(.-)>')",
    "('<<a>>'):match('<(.*)>')",
    "('x = 1'):match('()=()')",
    "('hello'):match('.-(l+)(.*)')",
    "('hello'):match('((h)(e))')",
    // back references, %b, %f
    "('abcabc'):match('(abc)%1')",
    "('say \"hi\" ok'):match('([\"\\'])(.-)%1')",
    "('f(a(b)c)d'):match('%b()')",
    "('f(a(b)c'):match('%b()')",
    "('[[x]]'):match('%b[]')",
    "('THE (quick) fox'):find('%f[%a]%a+')",
    "('THE (quick) fox'):match('%f[%l]%a+')",
    "('end'):match('%f[%z]')",
    "('x end'):find('%f[%a]%a+%f[%A]')",
    // gmatch, anchors included
    "(function() local t = {} for w in ('one two  three'):gmatch('%a+') do t[#t + 1] = w end return table.concat(t, '|') end)()",
    "(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end return table.concat(t, '|') end)()",
    "(function() local t = {} for p in ('abc'):gmatch('()') do t[#t + 1] = p end return table.concat(t, '|') end)()",
    "(function() local t = {} for w in ('^a^b'):gmatch('^%a') do t[#t + 1] = w end return table.concat(t, '|') end)()",
    "(function() local t = {} for w in ('hello'):gmatch('l*') do t[#t + 1] = '<' .. w .. '>' end return table.concat(t) end)()",
    "(function() local t = {} for w in ('ab12'):gmatch('%d$') do t[#t + 1] = w end return table.concat(t, '|') end)()",
    // gsub: string, table and function replacements, limits, anchors
    "('hello world'):gsub('o', '0')",
    "('hello world'):gsub('(%w+)', '<%1>')",
    "('hello world'):gsub('%w+', '%0 %0', 1)",
    "('hello'):gsub('', '-')",
    "('abc'):gsub('%w', '%%')",
    "('hello world'):gsub('(%w+) (%w+)', '%2 %1')",
    "('abc'):gsub('b', 5)",
    "('$name is $age'):gsub('%$(%w+)', {name = 'Ann', age = 7})",
    "('$name $none'):gsub('%$(%w+)', {name = 'Ann'})",
    "('$x'):gsub('%$(%w+)', {x = false})",
    "('a b c'):gsub('%a', function(c) return c:upper() end)",
    "('a b c'):gsub('%a', function(c) if c == 'b' then return nil end return '.' end)",
    "('k1=v1 k2=v2'):gsub('(%w+)=(%w+)', joined)",
    "('abc'):gsub('()b()', joined)",
    "('aaa'):gsub('^a', 'b')",
    "('hello world'):gsub('o', 'X', 0)",
    "('hello world'):gsub('o', 'X', -1)",
    "('hello world'):gsub('%w*', 'x')",
    "('abc'):gsub('.', {a = 1, b = true})",
    "('abc'):gsub('(b)', '[%1%1]')",
    "('x'):gsub('x', '%0%0%0')",
    // first items searched ahead, runs before a certain byte, lazy runs before a literal
    "('x = 1, yy = 22'):find('(%a+) = (%d+)', 3)",
    "('no digits here'):find('%d+')",
    "('abc'):find('[^%a]')",
    "('a1b2'):match('()[%d]()')",
    "('(()'):find('%b()')",
    "('xx(a)'):find('(%b())')",
    "('aaa'):find('%ba')",
    "('key=value'):match('(%w+)=')",
    "('key=value'):match('(%w*)=(%w*)$')",
    "('a.b.c'):match('(.-)%.(.*)')",
    "('<a><b>'):match('(.-)>')",
    "('abc'):match('.-$')",
    "('abc'):match('.-x')",
    "('a$b'):match('.*$b')",
    "('a$b'):match('a$')",
    "('path/to/file.txt'):match('([^/]*)%.(%w+)$')",
    "('aXbXc'):gsub('X', '%%')",
    "('hello world'):gsub('o', 'o', 1)",
    "('  a  b  '):gsub('%s+', '_')",
    "('x1y22z'):gsub('%d+', function(d) return '<' .. d .. '>' end)",
    "('1 2 3'):gsub('%d', {['1'] = 'one', ['3'] = 3})",
    "(function() local t = {} for k, v in ('a=1;bb=22;=3;c='):gmatch('(%w+)=(%w+)') do t[#t + 1] = k .. v end return table.concat(t, '|') end)()",
    "(function() local t = {} for w in ('^x^y'):gmatch('%^%a') do t[#t + 1] = w end return table.concat(t, '|') end)()",
    "(function() local f = ('abc'):gmatch('b%') local _, e1 = pcall(f) local _, e2 = pcall(f) return e1 .. '|' .. e2 end)()",
    "(function() local f = ('a(b'):gmatch('%b()') local _, e1 = pcall(f) return e1, f() end)()",
    "('abcdefghijk'):match('[a][b][c][d][e][f][g][h][i][j][k]')",
    "('abcdefghijk'):match('[a-c]+[d-f]+[g]?[h][i-j]*[k]-$')",
    "('f(o)o'):find('%f[%a]%a+')",
    "('caf\xe9 na\xefve'):match('[\x80-\xff]+')",
    "('\0\1\2'):find('[%z%c]+')",
    "('aaaaaaaaaaaaaaaaaaaaab'):find(('a'):rep(20), 1, true)",
    "(('a'):rep(5000) .. 'b'):find(('a'):rep(50) .. 'b', 3, true)",
    "(('ab'):rep(3000) .. 'abc'):find(('ab'):rep(30) .. 'c')",
    "(('ab'):rep(3000)):find(('ab'):rep(30) .. 'c')",
    "('abc'):find('b', 10, true)",
    "('abc'):find('', 4)",
    // sets and filters over subjects past the short ones, whose sets are tested in place
    "(('x1y22 '):rep(20)):gsub('[%d]+', '#')",
    "(('abc def '):rep(10)):match('([^%s]+)%s*$')",
    "(('a-b_c '):rep(10)):find('[_%-]+c', 20)",
    "(('volt=-11.5 '):rep(5)):match('(%w+)=(%-?[%d.]+)', 30)",
    "(('k=v; '):rep(10)):gsub('(%w)=(%w)', '%2=%1')",
    // errors: the same messages
    "('a'):find('%')",
    "('a'):find('[a')",
    "('a'):find('[a%')",
    "('a'):find('(a')",
    "('a'):find('a)')",
    "('a'):find('%1')",
    "('a'):find('(a)%2')",
    "('a'):find('%0')",
    "('a'):find('%b')",
    "('a'):find('%ba')",
    "('a'):find('%fa')",
    "('a'):gsub('a', '%2')",
    "('a'):gsub('(a)', '%2')",
    "('a'):gsub('a', '%x')",
    "('a'):gsub('a', '%')",
    "('a'):gsub('a', true)",
    "('a'):gsub('a', {a = {}})",
    "('a'):gsub('(a', 'b')",
    "('a'):match(string.rep('(', 33) .. 'a' .. string.rep(')', 33))",
    "('a'):rep(300):match(string.rep('a?', 300) .. string.rep('a', 300))",
    "string.find(nil, 'a')",
    "string.gsub('a', 'a')",
};

TEST_F(LuaPatternTest, GivesTheResultsAndErrorsOfLuasOwnLibrary)
{
    for (const char* expression : kCases)
        EXPECT_EQ(evaluate(ours, expression), evaluate(stock, expression)) << expression;
}

// Searches for text without specials take several ways (the first byte's search, for short text
// in spans of candidates compared word by word, groups of positions tested at once with their
// tails, 64 at a time with AVX2 or 16 with SSE2, windows of 1 MB, memmem once many candidates
// share a long prefix with the text): each must find what the stock library finds.
class PlainSearch : public LuaPatternTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        LuaPatternTest::SetUp();
        LuaPattern::setWideScan(GetParam());
    }
    void TearDown() override
    {
        LuaPattern::setWideScan(true);
        LuaPatternTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(WideScan, PlainSearch, ::testing::Bool());

TEST_P(PlainSearch, FindsWhatLuasOwnFinds)
{
    const char* subjects = "runs = ('a'):rep(100000)\n"
                           "halves = ('ab'):rep(50000)\n"
                           "hay = ('haystack '):rep(20000) .. 'needle'\n"
                           "big = ('x'):rep(1048576 + 5) .. 'yz'\n"
                           "sparse = ('v' .. ('.'):rep(200)):rep(100) .. 'vx'\n"
                           "function tails(n) local t = {} for k = 1, 40 do local s = ('ab'):rep(k) .. n\n"
                           "  t[#t + 1] = tostring(s:find(n)) .. '/' .. tostring(s:find('b' .. n:sub(1, 1))) end\n"
                           "  return table.concat(t, ',') end\n"
                           "function ends(n, from, to) local t = {} for k = from, to do\n"
                           "  t[#t + 1] = tostring((('a'):rep(k) .. 'ca'):find(n)) end return table.concat(t, ',') end\n"
                           // Every length a short text is compared in, found or missed by one byte
                           // at its end, its middle or its second byte, ending at the subject's end.
                           "function lengths(subject) local t = {} for n = 1, 18 do\n"
                           "  local text = subject:sub(-n)\n"
                           "  for _, v in ipairs({text, text:sub(1, -2) .. '#', text:sub(1, n // 2) .. '#' .. text:sub(n // 2 + 2),\n"
                           "      text:sub(1, 1) .. '#' .. text:sub(3)}) do\n"
                           "    t[#t + 1] = tostring(subject:find(v:sub(1, n))) end end\n"
                           "  return table.concat(t, ',') end\n"
                           // Telemetry-like text: a common first word every `gap` bytes.
                           "function tele(gap, tail) return ('volt 11.8 ' .. ('r 87 alt 340 '):rep(80):sub(1, gap - 10))\n"
                           "  :rep(20000 // gap) .. tail end";
    ASSERT_EQ(luaL_dostring(stock, subjects), LUA_OK);
    ASSERT_EQ(luaL_dostring(ours, subjects), LUA_OK);
    const char* const cases[] = {
        "runs:find('aaaaaca')",
        "(runs .. 'aaaca'):find('aaaaaca')",
        "runs:find(('a'):rep(100) .. 'ca')",
        "(runs .. 'ca' .. runs):find(('a'):rep(100) .. 'ca' .. ('a'):rep(50))",
        "(runs .. 'ca'):find(('a'):rep(100) .. 'ca')",
        "(runs .. 'ca'):find(('a'):rep(300) .. 'ca', 500)",
        "hay:find('haystacks')",
        "hay:find('needle')",
        "hay:find('stack h', 100)",
        "hay:find('k n')",
        "hay:find('e', -1)",
        "halves:find('bb')",
        "(halves .. 'b'):find('bb')",
        "halves:find('ba', -5)",
        "halves:find('abababababababababababababababababx')",
        "big:find('yz')",
        "big:find('xy')",
        "big:find('xxy', 1048570)",
        "big:find('xyz', 1, true)",
        "big:find('zz')",
        // Short texts whose first byte comes seldom, over several spans of candidates.
        "sparse:find('vx')",
        "sparse:find('v.x')",
        "sparse:find('v..', 9000)",
        "sparse:find('.v', 8190)",
        "sparse:find('x', -1)",
        "(sparse .. 'v'):find('xv')",
        "(sparse .. 'v'):find('vv')",
        "tails('abc')",
        "tails('aa')",
        "tails(('ab'):rep(9) .. 'c')",
        // The first position memmem takes, wherever the switch comes.
        "ends(('a'):rep(100) .. 'ca', 600, 1100)",
        "('abc'):find('c', 10)",
        "('abc'):find('', 4)",
        "(''):find('a')",
        "lengths(hay)",
        "lengths(('ab'):rep(300))",
        "lengths(big)",
        // Dense and sparse first words; the text at every offset of a group of 64.
        "tele(24, ''):find('volt 1234')",
        "tele(24, 'volt 1234'):find('volt 1234')",
        "tele(100, 'volt 12'):find('volt 1234')",
        "tele(400, 'volt 1234 x'):find('volt 1234')",
        "tele(2000, 'volt 1234'):find('volt 1234')",
        "tele(100, ''):find('volt 11.8 r')",
        "tele(100, ''):find('volt 11.8 r', 5000)",
        "(function() local t = {} for k = 0, 70 do\n"
        "  t[#t + 1] = tostring((tele(24, '') .. ('.'):rep(k) .. 'volt 1234' .. ('.'):rep(k)):find('volt 1234')) end\n"
        "  return table.concat(t, ',') end)()",
    };
    for (const char* expression : cases)
        EXPECT_EQ(evaluate(ours, expression), evaluate(stock, expression)) << expression;
}

// Near the depth limit the short cuts of the matcher must neither hide nor add the error.
TEST_F(LuaPatternTest, ShortCutsKeepTheDepthLimit)
{
    // Tails that match at once: a failing one would backtrack through every choice of "a?".
    const char* const tails[] = {"a*x", "a+x", "(a*)x", "a-x", ".-x", "a*x%.", "[a]*x", "[^y]*$", "(a*)()"};
    for (int n = 195; n <= 201; ++n) {
        for (const char* tail : tails) {
            const std::string expression =
                "(('a'):rep(300) .. 'x.'):match(('a?'):rep(" + std::to_string(n) + ") .. '" + tail + "')";
            EXPECT_EQ(evaluate(ours, expression), evaluate(stock, expression)) << expression;
        }
    }
}

// A budget of 20 us that notes every nanosecond offered to it.
uint64_t offered = 0;

bool grantSome(uint64_t nanoseconds)
{
    offered += nanoseconds;
    return offered <= 20000;
}

TEST(LuaPatternCoreTest, EveryKindOfWorkEndsWhenTheBudgetRefuses)
{
    struct Case {
        const char* name;
        std::string subject;
        std::string pattern;
    };
    const Case cases[] = {
        {"backtracking", std::string(3000, 'a'), ".-.-.-b"},
        {"long runs", std::string(1000000, 'a'), "a*a*b"},
        {"unbalanced", std::string(1000000, '('), "%b()"},
        {"long set", "abc", "[" + std::string(1000000, 'x') + "]"},
        {"long set of classes", "abc", "[" + std::string(1000000, 'x').replace(0, 2, "%c") + "]"},
        {"back reference", std::string(1000000, 'a'), "(a*)%1%1b"},
        {"uncached sets", std::string(100000, 'a'), "[a][a][a][a][a][a][a][a][" + std::string(100000, 'x') + "]-b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offered = 0;
        LuaPattern m(c.subject.data(), c.subject.size(), c.pattern.data(), c.pattern.size(), grantSome);
        const char* end = nullptr;
        LuaPattern::Result result = LuaPattern::NoMatch;
        for (const char* at = c.subject.data(); result == LuaPattern::NoMatch && at <= m.subjectEnd(); ++at)
            result = m.matchAt(at, &end);
        EXPECT_EQ(result, LuaPattern::OutOfBudget);
        // Stopped at the first refusal: at most one chunk of work was done past the budget.
        EXPECT_LT(offered, 20000 + 64 * 1024 * LuaPattern::kSetByteCost);
        EXPECT_LE(m.steps(), offered + LuaPattern::kChargeSteps);
    }

    LuaPattern unlimited(cases[0].subject.data(), cases[0].subject.size(), "a-$", 3, nullptr);
    const char* end = nullptr;
    EXPECT_EQ(unlimited.matchAt(cases[0].subject.data(), &end), LuaPattern::Match);
    EXPECT_EQ(end, cases[0].subject.data() + cases[0].subject.size());
}

} // namespace
