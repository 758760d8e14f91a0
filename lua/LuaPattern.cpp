/*
 * Runs Lua patterns with a backtracking matcher that counts its own steps, and puts find, match,
 * gmatch and gsub built on it into the global "string" table. Each of them tries start positions
 * from left to right and calls matchAt, which resets the match state and lets doMatch walk the
 * pattern, recursing where it may have to back up. The steps add up in the matcher across these
 * tries and are charged in portions to the budget of the running call. Status, captures and
 * remaining depth are shared by the recursive methods, so whatever a failed branch changed in them
 * is undone before the next branch is tried.
 */
#include "lua/LuaPattern.h"

#include "lua/LuaLibs.h"

#include "lua/LuaApi.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Bounds nested doMatch calls, and so the C++ stack. Captures and repetitions nest a call, while
// plain characters are handled in a loop, so a long literal pattern does not use it up.
constexpr int kMaxDepth = 200;
constexpr char kEscape = '%';
const char* const kSpecials = "^$*+?.([%-";

// An upper-case letter negates its class: "%D" takes what "%d" does not. A character that names no
// class stands for itself, which is how "%." matches a dot.
bool matchClass(int c, int cl)
{
    bool result;
    switch (std::tolower(cl)) {
    case 'a': result = std::isalpha(c) != 0; break;
    case 'c': result = std::iscntrl(c) != 0; break;
    case 'd': result = std::isdigit(c) != 0; break;
    case 'g': result = std::isgraph(c) != 0; break;
    case 'l': result = std::islower(c) != 0; break;
    case 'p': result = std::ispunct(c) != 0; break;
    case 's': result = std::isspace(c) != 0; break;
    case 'u': result = std::isupper(c) != 0; break;
    case 'w': result = std::isalnum(c) != 0; break;
    case 'x': result = std::isxdigit(c) != 0; break;
    case 'z': result = c == 0; break;
    default: return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// `p` at the set's "[", `last` at its closing "]".
bool matchSet(int c, const char* p, const char* last)
{
    // What a hit returns: true for a plain set, false after "^". Running through the whole set
    // without a hit returns the opposite.
    bool inside = true;
    ++p;
    if (*p == '^') {
        inside = false;
        ++p;
    }
    for (; p < last; ++p) {
        if (*p == kEscape) {
            ++p;
            if (matchClass(c, static_cast<unsigned char>(*p)))
                return inside;
        } else if (p[1] == '-' && p + 2 < last) {
            // A "-" makes a range only with a character on both sides inside the set: in "[a-z]"
            // it does, in "[a-]" the third character would be the closing "]", so "a" and "-" are
            // taken singly.
            if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2]))
                return inside;
            p += 2;
        } else if (static_cast<unsigned char>(*p) == c) {
            return inside;
        }
    }
    return !inside;
}

} // namespace

// Keeps the pointers without copying, so subject and pattern must outlive the matcher. Ends are
// held as pointers, not found by a terminator, so zero bytes may occur in both. A null `spend`
// leaves the matching without a budget.
LuaPattern::LuaPattern(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
                       bool (*spend)(uint64_t))
    : subject_(subject), subjectEnd_(subject + subjectLength), patternStart_(pattern),
      patternEnd_(pattern + patternLength), spend_(spend)
{
}

// Collects steps until at least kChargeSteps are due, so that the budget is not called for each
// single step. A smaller rest waits for the next call, also across several matchAt calls on the
// same object.
bool LuaPattern::charge(uint64_t steps)
{
    steps_ += steps;
    if (steps_ - charged_ < kChargeSteps)
        return true;
    const uint64_t due = steps_ - charged_;
    charged_ = steps_;
    if (spend_ && !spend_(due)) {
        status_ = OutOfBudget;
        return false;
    }
    return true;
}

bool LuaPattern::tick(uint64_t n)
{
    // NoMatch doubles as "still going": any other status means an error or a spent budget, and
    // every loop that ticks ends here.
    if (status_ != NoMatch)
        return false;
    return charge(n);
}

// `text` is a printf format, so a percent sign in a message is written "%%". The first failure is
// kept.
void LuaPattern::fail(const char* text, int number)
{
    if (status_ != NoMatch)
        return;
    status_ = Error;
    std::snprintf(errorText_, sizeof errorText_, text, number);
}

LuaPattern::Result LuaPattern::matchAt(const char* at, const char** end)
{
    // Makes one object usable for many start positions. The step counters are left alone, so that
    // a pattern failing everywhere still pays for all its tries.
    status_ = NoMatch;
    level_ = 0;
    depth_ = kMaxDepth;
    const char* e = doMatch(at, patternStart_);
    // Checked before the null result, since an error and a spent budget also come back as null.
    // `end` is written only on a match.
    if (status_ != NoMatch)
        return status_;
    if (!e)
        return NoMatch;
    *end = e;
    return Match;
}

// Finds where one pattern item ends, which is where a repetition suffix would stand: for "%d+" it
// returns the "+". It also checks the item's form, so matchClass and matchSet can read it without
// checks of their own.
const char* LuaPattern::classEnd(const char* p)
{
    const char c = *p++;
    if (c == kEscape) {
        if (p >= patternEnd_) {
            fail("malformed pattern (ends with '%%')");
            return nullptr;
        }
        return p + 1;
    }
    if (c == '[') {
        if (p < patternEnd_ && *p == '^')
            ++p;
        // The first character of a set is taken as it is, even a "]".
        do {
            if (p >= patternEnd_) {
                fail("malformed pattern (missing ']')");
                return nullptr;
            }
            // An escape takes the next character along, so the "]" in "[%]]" does not close the
            // set. If that runs to the pattern's end, the loop goes round once more to report the
            // missing bracket.
            const char d = *p++;
            if (d == kEscape && p < patternEnd_)
                ++p;
        } while (p >= patternEnd_ || *p != ']');
        return p + 1;
    }
    return p;
}

// `ep` is the item's end from classEnd, so for a set `ep - 1` is its closing bracket. At the
// subject's end nothing matches, not even ".".
bool LuaPattern::singleMatch(const char* s, const char* p, const char* ep) const
{
    if (s >= subjectEnd_)
        return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.': return true;
    case kEscape: return matchClass(c, static_cast<unsigned char>(p[1]));
    case '[': return matchSet(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

// Matches the pattern from `p` on against the subject from `s` on and returns the end of the
// match, or null. Plain items advance both pointers in the loop; captures and repetitions hand
// over the whole remaining pattern and their result is final.
const char* LuaPattern::doMatch(const char* s, const char* p)
{
    // The early return skips the restoring increment below; this does no harm, as the error ends
    // the match and matchAt sets the depth anew.
    if (depth_-- == 0) {
        fail("pattern too complex");
        return nullptr;
    }
    const char* result = nullptr;
    for (;;) {
        if (!tick())
            break;
        if (p == patternEnd_) {
            result = s;
            break;
        }
        if (*p == '(') {
            result = p + 1 < patternEnd_ && p[1] == ')' ? startCapture(s, p + 2, kPosition)
                                                          : startCapture(s, p + 1, kUnfinished);
            break;
        }
        if (*p == ')') {
            result = endCapture(s, p + 1);
            break;
        }
        // Only a "$" at the very end is an anchor; elsewhere it falls through and matches itself.
        if (*p == '$' && p + 1 == patternEnd_) {
            result = s == subjectEnd_ ? s : nullptr;
            break;
        }
        if (*p == kEscape && p + 1 < patternEnd_ && p[1] == 'b') {
            s = matchBalance(s, p + 2);
            if (!s)
                break;
            // Skips "%b" and its two delimiters.
            p += 4;
            continue;
        }
        if (*p == kEscape && p + 1 < patternEnd_ && p[1] == 'f') {
            p += 2;
            if (p >= patternEnd_ || *p != '[') {
                fail("missing '[' after '%%f' in pattern");
                break;
            }
            const char* ep = classEnd(p);
            if (!ep)
                break;
            // Both edges of the subject count as a zero byte. "%f[%a]" on "1ab" holds before the
            // "a" (the "1" is outside the set, the "a" inside) and fails before the "b". No
            // subject character is consumed.
            const int before = s == subject_ ? 0 : static_cast<unsigned char>(s[-1]);
            const int current = s < subjectEnd_ ? static_cast<unsigned char>(*s) : 0;
            if (matchSet(before, p, ep - 1) || !matchSet(current, p, ep - 1))
                break;
            p = ep;
            continue;
        }
        if (*p == kEscape && p + 1 < patternEnd_ && std::isdigit(static_cast<unsigned char>(p[1]))) {
            s = matchBackReference(s, static_cast<unsigned char>(p[1]));
            if (!s)
                break;
            p += 2;
            continue;
        }
        const char* ep = classEnd(p);
        if (!ep)
            break;
        const char suffix = ep < patternEnd_ ? *ep : '\0';
        if (!singleMatch(s, p, ep)) {
            // These suffixes accept zero repetitions, so the item is skipped together with its
            // suffix; with "+" or no suffix the match fails.
            if (suffix == '*' || suffix == '?' || suffix == '-') {
                p = ep + 1;
                continue;
            }
            break;
        }
        if (suffix == '?') {
            // Tries with the character taken first; only if the rest then fails does the loop go
            // on without it.
            const char* r = doMatch(s + 1, ep + 1);
            if (r || status_ != NoMatch) {
                result = r;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (suffix == '+') {
            // The first repetition has already matched, so the rest of a "+" is a "*" from the
            // next character.
            result = maxExpand(s + 1, p, ep);
            break;
        }
        if (suffix == '*') {
            result = maxExpand(s, p, ep);
            break;
        }
        if (suffix == '-') {
            result = minExpand(s, p, ep);
            break;
        }
        ++s;
        p = ep;
    }
    ++depth_;
    // An error or a spent budget overrides any result.
    return status_ == NoMatch ? result : nullptr;
}

// Takes as many characters as fit, then gives them back one by one until the rest matches. "a*ab"
// on "aaab" takes three, fails on "ab" at the "b", gives one back and ends at offset 4.
const char* LuaPattern::maxExpand(const char* s, const char* p, const char* ep)
{
    ptrdiff_t count = 0;
    while (singleMatch(s + count, p, ep)) {
        ++count;
        // This scan runs without doMatch, so it counts its own steps.
        if (!tick())
            return nullptr;
    }
    for (; count >= 0; --count) {
        const char* r = doMatch(s + count, ep + 1);
        if (r || status_ != NoMatch)
            return r;
    }
    return nullptr;
}

// Tries the rest first and takes one more character only when that fails: "a-b" on "aab" tries "b"
// at offsets 0, 1 and 2. The doMatch call in each round counts the steps.
const char* LuaPattern::minExpand(const char* s, const char* p, const char* ep)
{
    for (;;) {
        const char* r = doMatch(s, ep + 1);
        if (r || status_ != NoMatch)
            return r;
        if (!singleMatch(s, p, ep))
            return nullptr;
        ++s;
    }
}

// Matches the rest of the pattern from inside the capture, so that a failure can drop the capture
// again before the caller tries another way.
const char* LuaPattern::startCapture(const char* s, const char* p, ptrdiff_t what)
{
    if (level_ >= kMaxCaptures) {
        fail("too many captures");
        return nullptr;
    }
    captures_[level_].start = s;
    captures_[level_].length = what;
    ++level_;
    const char* r = doMatch(s, p);
    if (!r)
        --level_;
    return r;
}

const char* LuaPattern::endCapture(const char* s, const char* p)
{
    int open = level_ - 1;
    // The innermost open capture is closed: in "((a)b)" the first ")" closes the second capture,
    // the last one passes over it to the first.
    while (open >= 0 && captures_[open].length != kUnfinished)
        --open;
    if (open < 0) {
        fail("invalid pattern capture");
        return nullptr;
    }
    captures_[open].length = s - captures_[open].start;
    const char* r = doMatch(s, p);
    if (!r)
        captures_[open].length = kUnfinished;
    return r;
}

const char* LuaPattern::matchBalance(const char* s, const char* p)
{
    if (p + 1 >= patternEnd_) {
        fail("malformed pattern (missing arguments to '%%b')");
        return nullptr;
    }
    if (s >= subjectEnd_ || *s != *p)
        return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < subjectEnd_) {
        if (!tick())
            return nullptr;
        // The closing delimiter is tested first, so with two equal ones, as in "%b''", the next
        // occurrence ends the match. "%b()" on "(a(b)c)" counts 1, 2, 1, 0 and ends at offset 7.
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

const char* LuaPattern::matchBackReference(const char* s, int digit)
{
    // "%1" is index 0; "%0" gives -1 and is refused, as is a capture that is still open.
    const int index = digit - '1';
    if (index < 0 || index >= level_ || captures_[index].length == kUnfinished) {
        fail("invalid capture index %%%d", index + 1);
        return nullptr;
    }
    const ptrdiff_t length = captures_[index].length;
    if (length < 0 || subjectEnd_ - s < length)
        return nullptr;
    // The comparison grows with the captured text, so its length is charged beforehand.
    if (!tick(static_cast<uint64_t>(length)))
        return nullptr;
    return std::memcmp(captures_[index].start, s, static_cast<size_t>(length)) == 0 ? s + length : nullptr;
}

namespace {

// Estimated cost of one matcher step, in nanoseconds of the budget.
constexpr uint64_t kNsPerStep = 9;

// With a whole budget of 10 ms, a call that did nothing else would have about 1.1 million steps.
bool spendSteps(uint64_t steps)
{
    return spendBudget(steps * kNsPerStep);
}

// Raises the Lua error of a match that did not end normally.
[[noreturn]] void raiseFailure(lua_State* L, LuaPattern& m, LuaPattern::Result result)
{
    if (result == LuaPattern::OutOfBudget)
        raiseKilled(L);
    luaL_error(L, "%s", m.errorText());
    // luaL_error does not return but is not declared so; the loop keeps the promise of
    // [[noreturn]].
    for (;;) {
    }
}

// Turns a Lua position into one counted from 1, negative ones from the end: with length 5, -1
// gives 5 and -7 gives 1. A position past the end is passed on for the caller to check.
size_t startPosition(lua_Integer position, size_t length)
{
    if (position > 0)
        return static_cast<size_t>(position);
    if (position == 0)
        return 1;
    // Adding 1 before negating keeps the smallest integer from overflowing.
    if (static_cast<size_t>(-(position + 1)) >= length)
        return 1;
    return length + static_cast<size_t>(position) + 1;
}

bool hasSpecials(const char* p, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // strchr also finds the terminator of kSpecials, so a zero byte has to be ruled out first.
        if (p[i] != '\0' && std::strchr(kSpecials, p[i]))
            return true;
    }
    return false;
}

void pushCapture(lua_State* L, const LuaPattern& m, int i, const char* s, const char* e)
{
    if (i >= m.captureCount()) {
        // Without captures, index 0 means the whole match; any higher index is an error.
        if (i != 0)
            luaL_error(L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
        return;
    }
    const LuaPattern::Capture& c = m.capture(i);
    // A pattern such as "(a" can match to its end with the capture still open; it is reported only
    // here.
    if (c.length == LuaPattern::kUnfinished)
        luaL_error(L, "unfinished capture");
    if (c.length == LuaPattern::kPosition)
        lua_pushinteger(L, static_cast<lua_Integer>(c.start - m.subject() + 1));
    else
        lua_pushlstring(L, c.start, static_cast<size_t>(c.length));
}

// The captures of a match, or the whole match when the pattern has none (s null: none at all).
int pushCaptures(lua_State* L, const LuaPattern& m, const char* s, const char* e)
{
    const int count = m.captureCount() == 0 && s ? 1 : m.captureCount();
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(L, m, i, s, e);
    return count;
}

int findOrMatch(lua_State* L, bool find)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const size_t init = startPosition(luaL_optinteger(L, 3, 1), length);
    // One past the last character is still allowed, since an empty match can lie there.
    if (init > length + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !hasSpecials(p, patternLength))) {
        // Serves only as the step counter of the plain search; it never matches anything.
        LuaPattern counter(s, length, p, patternLength, spendSteps);
        const char* from = s + init - 1;
        const size_t left = length - (init - 1);
        if (patternLength == 0) {
            lua_pushinteger(L, static_cast<lua_Integer>(init));
            lua_pushinteger(L, static_cast<lua_Integer>(init) - 1);
            return 2;
        }
        if (patternLength <= left) {
            const char* at = from;
            // The last place where the text still fits, so memcmp stays inside the subject.
            const char* const last = from + (left - patternLength);
            while (at <= last) {
                const char* hit = static_cast<const char*>(std::memchr(at, p[0], static_cast<size_t>(last - at) + 1));
                // memchr is quick, so 16 bytes passed over count as one step, plus one for the
                // round: a hit 160 bytes on costs 11 steps.
                if (!counter.charge(1 + static_cast<uint64_t>((hit ? hit : last) - at) / 16))
                    raiseKilled(L);
                if (!hit)
                    break;
                if (std::memcmp(hit, p, patternLength) == 0) {
                    lua_pushinteger(L, static_cast<lua_Integer>(hit - s + 1));
                    lua_pushinteger(L, static_cast<lua_Integer>(hit - s) + static_cast<lua_Integer>(patternLength));
                    return 2;
                }
                at = hit + 1;
            }
        }
        lua_pushnil(L);
        return 1;
    }
    // The matcher itself knows no "^" outside sets, so it is cut off here and limits the search to
    // one start.
    const bool anchor = patternLength > 0 && *p == '^';
    if (anchor) {
        ++p;
        --patternLength;
    }
    LuaPattern m(s, length, p, patternLength, spendSteps);
    const char* at = s + init - 1;
    for (;;) {
        const char* e = nullptr;
        const LuaPattern::Result result = m.matchAt(at, &e);
        if (result == LuaPattern::Match) {
            if (find) {
                lua_pushinteger(L, static_cast<lua_Integer>(at - s + 1));
                // An end offset counted from 0 and exclusive equals a last position counted from
                // 1: "l+" in "hello" spans offsets 2 to 4 and returns 3 and 4.
                lua_pushinteger(L, static_cast<lua_Integer>(e - s));
                return pushCaptures(L, m, nullptr, nullptr) + 2;
            }
            return pushCaptures(L, m, at, e);
        }
        if (result != LuaPattern::NoMatch)
            raiseFailure(L, m, result);
        // The subject's end is tried too, for patterns that match nothing there.
        if (anchor || at >= s + length)
            break;
        ++at;
    }
    lua_pushnil(L);
    return 1;
}

int strFind(lua_State* L)
{
    return findOrMatch(L, true);
}

int strMatch(lua_State* L)
{
    return findOrMatch(L, false);
}

// Kept between the steps of one iterator, as offsets from the subject's start. `hasLast` tells "no
// match yet" from a match that ended at offset 0.
struct GmatchState {
    size_t next;
    size_t lastEnd;
    bool hasLast;
};

int gmatchStep(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    // The strings live as upvalues of the closure, which keeps them from being collected while the
    // iterator exists.
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    GmatchState* state = static_cast<GmatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    LuaPattern m(s, length, p, patternLength, spendSteps);
    for (size_t at = state->next; at <= length; ++at) {
        const char* e = nullptr;
        const LuaPattern::Result result = m.matchAt(s + at, &e);
        // A match ending where the previous one ended is empty and passed over. "%a*" on "ab "
        // gives "ab", rejects the empty match at offset 2 and accepts the one at 3.
        if (result == LuaPattern::Match && !(state->hasLast && static_cast<size_t>(e - s) == state->lastEnd)) {
            state->next = state->lastEnd = static_cast<size_t>(e - s);
            state->hasLast = true;
            return pushCaptures(L, m, s + at, e);
        }
        if (result != LuaPattern::Match && result != LuaPattern::NoMatch)
            raiseFailure(L, m, result);
    }
    // Past the end, so further calls return nothing at once.
    state->next = length + 1;
    return 0;
}

int strGmatch(lua_State* L)
{
    // Also turns a number argument into a string in place, so the steps find strings in their
    // upvalues.
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments, so that exactly subject, pattern and state become the three upvalues.
    lua_settop(L, 2);
    GmatchState* state = static_cast<GmatchState*>(lua_newuserdata(L, sizeof(GmatchState)));
    state->next = 0;
    state->lastEnd = 0;
    state->hasLast = false;
    lua_pushcclosure(L, gmatchStep, 3);
    return 1;
}

void addReplacementText(lua_State* L, luaL_Buffer* b, const LuaPattern& m, const char* s, const char* e)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != kEscape) {
            luaL_addchar(b, text[i]);
            continue;
        }
        ++i;
        // A "%" at the very end reads as a zero byte and ends in the error below.
        const char c = i < length ? text[i] : '\0';
        if (c == kEscape) {
            luaL_addchar(b, c);
        } else if (c == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            pushCapture(L, m, c - '1', s, e);
            // A position capture is an integer and has to become text; the original beneath is
            // removed because luaL_addvalue takes the top value.
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(b);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
    }
}

// A function receives all captures, a table is indexed with the first one (the whole match if
// there are none), and text is expanded. A nil or false result keeps the matched text.
void addReplacement(lua_State* L, luaL_Buffer* b, const LuaPattern& m, const char* s, const char* e, int type)
{
    if (type == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int n = pushCaptures(L, m, s, e);
        lua_call(L, n, 1);
    } else if (type == LUA_TTABLE) {
        pushCapture(L, m, 0, s, e);
        lua_gettable(L, 3);
    } else {
        addReplacementText(L, b, m, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int strGsub(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int type = lua_type(L, 3);
    // By default no limit in effect: an empty match before each character and one at the end make
    // length + 1.
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchor = patternLength > 0 && *p == '^';
    if (anchor) {
        ++p;
        --patternLength;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    LuaPattern m(s, length, p, patternLength, spendSteps);
    const char* at = s;
    const char* lastMatch = nullptr;
    const char* const end = s + length;
    lua_Integer count = 0;
    while (count < most) {
        const char* e = nullptr;
        const LuaPattern::Result result = m.matchAt(at, &e);
        if (result != LuaPattern::Match && result != LuaPattern::NoMatch)
            raiseFailure(L, m, result);
        // Refusing an end equal to the last one stops an empty match from repeating on the spot.
        // With an empty pattern, "ab" and "-" give "-a-b-" and 3: after each insertion one
        // character is copied and the search moves on.
        if (result == LuaPattern::Match && e != lastMatch) {
            ++count;
            addReplacement(L, &b, m, at, e, type);
            at = lastMatch = e;
        } else if (at < end) {
            luaL_addchar(&b, *at++);
        } else {
            break;
        }
        if (anchor)
            break;
    }
    // The rest is copied in one piece, after a limit, an anchor or the end of the subject, and
    // charged at 16 bytes a step.
    if (!m.charge(static_cast<uint64_t>(end - at) / 16))
        raiseKilled(L);
    luaL_addlstring(&b, at, static_cast<size_t>(end - at));
    luaL_pushresult(&b);
    lua_pushinteger(L, count);
    return 2;
}

} // namespace

// Overwrites the four entries in the existing table and leaves its other functions alone. The
// string library has to be open already; without a "string" table nothing is installed.
void openBudgetedPatterns(lua_State* L)
{
    lua_getglobal(L, "string");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    static const luaL_Reg functions[] = {
        {"find", strFind}, {"match", strMatch}, {"gmatch", strGmatch}, {"gsub", strGsub}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}
