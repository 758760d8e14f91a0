#include "lua/libs/LuaPattern.h"

#include "lua/state/LuaApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Runs every input through the string library's find, match, gmatch and gsub twice, once with
// the stock library and once with ours, and stops on any difference in results or error messages.
// Input: an operation byte, a start (or count) byte, then the pattern, the subject and the
// replacement separated by zero bytes (the last ones may be missing).

namespace {

// Work granted to one input before the comparison: a pattern that backtracks for ever is left
// out, since the stock library has no bound to stop it.
uint64_t workLeft = 0;

bool grant(uint64_t nanoseconds)
{
    if (nanoseconds > workLeft)
        return false;
    workLeft -= nanoseconds;
    return true;
}

// True when matching the pattern at every position of the subject ends within the grant.
bool bounded(const std::string& subject, const std::string& pattern)
{
    workLeft = 4000000;
    LuaPattern m(subject.data(), subject.size(), pattern.data(), pattern.size(), grant);
    for (size_t at = 0; at <= subject.size(); ++at) {
        const char* end = nullptr;
        const LuaPattern::Result result = m.matchAt(subject.data() + at, &end);
        if (result == LuaPattern::OutOfBudget)
            return false;
        if (result == LuaPattern::Error)
            return true;
    }
    return true;
}

const char* const kHelpers =
    "function call(op, s, p, r, n)\n"
    "  if op == 0 then return string.find(s, p, n)\n"
    "  elseif op == 1 then return string.find(s, p, n, true)\n"
    "  elseif op == 2 then return string.match(s, p, n)\n"
    "  elseif op == 3 then\n"
    "    local f, out, count = string.gmatch(s, p), {}, 0\n"
    "    while count < 200 do\n"
    "      local ok, a, b, c = pcall(f)\n"
    "      if not ok then\n"
    "        out[#out + 1] = 'error ' .. tostring(a) .. ', again ' .. tostring(select(2, pcall(f)))\n"
    "        break\n"
    "      end\n"
    "      if a == nil then break end\n"
    "      out[#out + 1] = tostring(a) .. ',' .. tostring(b) .. ',' .. tostring(c)\n"
    "      count = count + 1\n"
    "    end\n"
    "    return table.concat(out, ';'), count\n"
    "  elseif op == 4 then return string.gsub(s, p, r)\n"
    "  elseif op == 5 then return string.gsub(s, p, r, n)\n"
    "  elseif op == 6 then\n"
    "    return string.gsub(s, p, function(...) local t = table.pack(...)\n"
    "      if t[1] == 'x' then return nil end\n"
    "      if t[1] == 'y' then return false end\n"
    "      if t[1] == 'z' then return {} end\n"
    "      for i = 1, t.n do t[i] = tostring(t[i]) end\n"
    "      return t.n .. '<' .. table.concat(t, '|') .. '>' end)\n"
    "  else return string.gsub(s, p, {a = 'A', b = false, c = 7, d = {}, [1] = 'one'}, n) end\n"
    "end\n";

lua_State* newState(bool ours)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (ours)
        openBudgetedPatterns(L);
    if (luaL_dostring(L, kHelpers) != LUA_OK)
        __builtin_trap();
    return L;
}

// The call's results (or its error) as one text.
std::string run(lua_State* L, int op, const std::string& s, const std::string& p, const std::string& r, int n)
{
    lua_settop(L, 0);
    lua_getglobal(L, "call");
    lua_pushinteger(L, op);
    lua_pushlstring(L, s.data(), s.size());
    lua_pushlstring(L, p.data(), p.size());
    lua_pushlstring(L, r.data(), r.size());
    lua_pushinteger(L, n);
    std::string out;
    if (lua_pcall(L, 5, LUA_MULTRET, 0) != LUA_OK) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out = "error ";
        out.append(text ? text : "?", text ? length : 1);
        lua_settop(L, 0);
        return out;
    }
    for (int i = 1; i <= lua_gettop(L); ++i) {
        out += lua_typename(L, lua_type(L, i));
        out += ' ';
        if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            out.append(text, length);
        }
        out += '\n';
    }
    lua_settop(L, 0);
    return out;
}

std::string piece(const char*& at, const char* end)
{
    const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
    const char* stop = zero ? static_cast<const char*>(zero) : end;
    std::string text(at, static_cast<size_t>(stop - at));
    at = zero ? stop + 1 : end;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* stock = newState(false);
    static lua_State* ours = newState(true);
    if (size < 2)
        return 0;
    const int op = data[0] % 8;
    const int n = static_cast<int8_t>(data[1]);
    const char* at = reinterpret_cast<const char*>(data) + 2;
    const char* const end = reinterpret_cast<const char*>(data) + size;
    const std::string pattern = piece(at, end);
    const std::string subject = piece(at, end);
    const std::string replacement = piece(at, end);
    if (!bounded(subject, pattern))
        return 0;
    if (!pattern.empty() && pattern[0] == '^' && !bounded(subject, pattern.substr(1)))
        return 0;
    const std::string expected = run(stock, op, subject, pattern, replacement, n);
    const std::string got = run(ours, op, subject, pattern, replacement, n);
    if (expected != got) {
        std::fprintf(stderr, "op %d, n %d\nstock:\n%s\nours:\n%s\n", op, n, expected.c_str(), got.c_str());
        __builtin_trap();
    }
    lua_gc(stock, LUA_GCSTEP, 0);
    lua_gc(ours, LUA_GCSTEP, 0);
    return 0;
}
