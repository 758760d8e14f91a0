#include "lua/libs/LuaPattern.h"

#include "lua/state/LuaLibs.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kMaxDepth = 200;
constexpr char kEscape = '%';
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr char kClassLetters[] = "acdglpsuwxz";
constexpr int kClassCount = 11;
// Bytes scanned between two charges in the loops that cannot stop on their own.
constexpr ptrdiff_t kChunk = 64 * 1024;

// The class of a letter after "%": its index among kClassLetters, plus kClassCount for the
// complement (an upper-case letter); -1 for a byte that stands for itself.
struct ClassIndex {
    signed char of[256];
    constexpr ClassIndex() : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = -1;
        for (int i = 0; i < kClassCount; ++i) {
            of[static_cast<unsigned char>(kClassLetters[i])] = static_cast<signed char>(i);
            of[static_cast<unsigned char>(kClassLetters[i] - 'a' + 'A')] = static_cast<signed char>(i + kClassCount);
        }
    }
};
constexpr ClassIndex kClassIndex;

bool inClass(int c, int letter)
{
    switch (letter) {
    case 'a': return std::isalpha(c) != 0;
    case 'c': return std::iscntrl(c) != 0;
    case 'd': return std::isdigit(c) != 0;
    case 'g': return std::isgraph(c) != 0;
    case 'l': return std::islower(c) != 0;
    case 'p': return std::ispunct(c) != 0;
    case 's': return std::isspace(c) != 0;
    case 'u': return std::isupper(c) != 0;
    case 'w': return std::isalnum(c) != 0;
    case 'x': return std::isxdigit(c) != 0;
    default: return c == 0;
    }
}

// The bytes of every class as bitmaps, made again when the C locale's table changes (the classes
// follow the locale like the stock library's).
struct ClassTables {
    const void* table = nullptr;
    uint32_t bits[2 * kClassCount][8];
};

const uint32_t (*classTables())[8]
{
    thread_local ClassTables tables;
    const void* table = *__ctype_b_loc();
    if (tables.table != table) {
        std::memset(tables.bits, 0, sizeof tables.bits);
        for (int i = 0; i < kClassCount; ++i) {
            for (int c = 0; c < 256; ++c) {
                const bool in = inClass(c, kClassLetters[i]);
                tables.bits[in ? i : i + kClassCount][c >> 5] |= 1u << (c & 31);
            }
        }
        tables.table = table;
    }
    return tables.bits;
}

inline bool hasBit(const uint32_t* bits, int c)
{
    return (bits[c >> 5] >> (c & 31)) & 1u;
}

inline void setBit(uint32_t* bits, int c)
{
    bits[c >> 5] |= 1u << (c & 31);
}

inline bool optionalSuffix(char c)
{
    return c == '*' || c == '?' || c == '-';
}

} // namespace

LuaPattern::LuaPattern(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
                       bool (*spend)(uint64_t))
    : subject_(subject), subjectEnd_(subject + subjectLength), patternStart_(pattern),
      patternEnd_(pattern + patternLength), spend_(spend), classBits_(classTables()),
      smallSubject_(subjectLength <= kSmallSubject)
{
}

bool LuaPattern::settle()
{
    if (status_ != NoMatch)
        return false;
    const uint64_t due = steps_ - charged_;
    charged_ = steps_;
    nextCharge_ = steps_ + kChargeSteps;
    if (spend_ && !spend_(due)) {
        status_ = OutOfBudget;
        nextCharge_ = 0;
        return false;
    }
    return true;
}

bool LuaPattern::flush()
{
    if (status_ == OutOfBudget)
        return false;
    if (steps_ == charged_)
        return true;
    const uint64_t due = steps_ - charged_;
    charged_ = steps_;
    nextCharge_ = steps_ + kChargeSteps;
    if (spend_ && !spend_(due)) {
        status_ = OutOfBudget;
        nextCharge_ = 0;
        return false;
    }
    return true;
}

void LuaPattern::fail(const char* text, int number)
{
    if (status_ != NoMatch)
        return;
    status_ = Error;
    nextCharge_ = 0;
    std::snprintf(errorText_, sizeof errorText_, text, number);
}

LuaPattern::Result LuaPattern::matchAt(const char* at, const char** end)
{
    rearm();
    level_ = 0;
    depth_ = kMaxDepth;
    const char* e = doMatch(at, patternStart_);
    if (status_ != NoMatch)
        return status_;
    if (!e)
        return NoMatch;
    *end = e;
    return Match;
}

// The end of the set at `p` ("[") just past its "]", or null (and the error) when it has none or
// the budget refused the scan.
const char* LuaPattern::setEnd(const char* p)
{
    const char* charged = p;
    ++p;
    if (p < patternEnd_ && *p == '^')
        ++p;
    // The first character of a set is taken as it is, even a "]".
    do {
        if (p >= patternEnd_) {
            charge(static_cast<uint64_t>(p - charged) * kByteCost);
            fail("malformed pattern (missing ']')");
            return nullptr;
        }
        if (p - charged >= kChunk) {
            if (!charge(static_cast<uint64_t>(p - charged) * kByteCost))
                return nullptr;
            charged = p;
        }
        const char d = *p++;
        if (d == kEscape && p < patternEnd_)
            ++p;
    } while (p >= patternEnd_ || *p != ']');
    return charge(static_cast<uint64_t>(p - charged) * kByteCost) ? p + 1 : nullptr;
}

// Tests a byte against the set between `p` ("[") and `last` ("]") item by item: the way of sets
// beyond the cache, charged per byte of the set scanned.
bool LuaPattern::scanSet(int c, const char* p, const char* last)
{
    const char* const start = p;
    bool inside = true;
    ++p;
    if (*p == '^') {
        inside = false;
        ++p;
    }
    bool found = false;
    for (; p < last && !found; ++p) {
        if (*p == kEscape) {
            ++p;
            const int index = kClassIndex.of[static_cast<unsigned char>(*p)];
            found = index < 0 ? static_cast<unsigned char>(*p) == c : hasBit(classBits_[index], c);
        } else if (p[1] == '-' && p + 2 < last) {
            found = static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2]);
            p += 2;
        } else {
            found = static_cast<unsigned char>(*p) == c;
        }
    }
    charge(kStepCost + static_cast<uint64_t>(p - start) * kByteCost);
    return found == inside;
}

// A set as a bitmap, made once per matcher for the first sets of the pattern.
bool LuaPattern::decodeSet(const char* p, Item& item)
{
    for (int i = 0; i < setCount_; ++i) {
        if (sets_[i].start == p) {
            item.end = sets_[i].end;
            item.bits = sets_[i].bits;
            item.kind = kBits;
            return true;
        }
    }
    const char* end = setEnd(p);
    if (!end)
        return false;
    item.end = end;
    if (setCount_ == kSetCache || smallSubject_) {
        item.set = p;
        item.kind = kScan;
        return true;
    }
    if (!charge(static_cast<uint64_t>(end - p) * kSetByteCost))
        return false;
    Set& set = sets_[setCount_++];
    set.start = p;
    set.end = end;
    std::memset(set.bits, 0, sizeof set.bits);
    const char* const last = end - 1;
    const char* q = p + 1;
    const bool negated = *q == '^';
    if (negated)
        ++q;
    for (; q < last; ++q) {
        if (*q == kEscape) {
            ++q;
            const int index = kClassIndex.of[static_cast<unsigned char>(*q)];
            if (index < 0) {
                setBit(set.bits, static_cast<unsigned char>(*q));
            } else {
                for (int w = 0; w < 8; ++w)
                    set.bits[w] |= classBits_[index][w];
            }
        } else if (q[1] == '-' && q + 2 < last) {
            for (int c = static_cast<unsigned char>(q[0]); c <= static_cast<unsigned char>(q[2]); ++c)
                setBit(set.bits, c);
            q += 2;
        } else {
            setBit(set.bits, static_cast<unsigned char>(*q));
        }
    }
    if (negated) {
        for (uint32_t& w : set.bits)
            w = ~w;
    }
    item.bits = set.bits;
    item.kind = kBits;
    return true;
}

// The single-character item at `p`; false (and the error) when it is malformed.
bool LuaPattern::decode(const char* p, Item& item)
{
    switch (*p) {
    case kEscape: {
        if (p + 1 >= patternEnd_) {
            fail("malformed pattern (ends with '%%')");
            return false;
        }
        const int index = kClassIndex.of[static_cast<unsigned char>(p[1])];
        if (index < 0) {
            item.literal = static_cast<unsigned char>(p[1]);
            item.kind = kLiteral;
        } else {
            item.bits = classBits_[index];
            item.kind = kBits;
        }
        item.end = p + 2;
        return true;
    }
    case '[': return decodeSet(p, item);
    case '.':
        item.kind = kAny;
        item.end = p + 1;
        return true;
    default:
        item.literal = static_cast<unsigned char>(*p);
        item.kind = kLiteral;
        item.end = p + 1;
        return true;
    }
}

// True when the item at `p` is a single character that must be there (no "*", "?" or "-" after
// it) and can be told without side effects: a literal, a class or a set already made.
bool LuaPattern::peekMandatory(const char* p, Item& item) const
{
    if (p >= patternEnd_)
        return false;
    switch (*p) {
    case '(':
    case ')':
    case '.':
        return false;
    case '$':
        if (p + 1 == patternEnd_)
            return false;
        item.literal = '$';
        item.kind = kLiteral;
        item.end = p + 1;
        break;
    case '[': {
        int i = 0;
        while (i < setCount_ && sets_[i].start != p)
            ++i;
        if (i == setCount_)
            return false;
        item.bits = sets_[i].bits;
        item.kind = kBits;
        item.end = sets_[i].end;
        break;
    }
    case kEscape: {
        if (p + 1 >= patternEnd_)
            return false;
        const unsigned char c = static_cast<unsigned char>(p[1]);
        if (c == 'b' || c == 'f' || std::isdigit(c))
            return false;
        const int index = kClassIndex.of[c];
        if (index < 0) {
            item.literal = c;
            item.kind = kLiteral;
        } else {
            item.bits = classBits_[index];
            item.kind = kBits;
        }
        item.end = p + 2;
        break;
    }
    default:
        item.literal = static_cast<unsigned char>(*p);
        item.kind = kLiteral;
        item.end = p + 1;
        break;
    }
    return item.end >= patternEnd_ || !optionalSuffix(*item.end);
}

// The mandatory item that decides whether doMatch(s, p) fails at once, looking through one ")"
// that closes a capture: the depth that such a call needs, or 0 when there is none. Passing over a
// call that would fail this way changes nothing: it neither errs nor leaves a trace.
const char* LuaPattern::nextMandatory(const char* p, Item& item) const
{
    if (depth_ < 1)
        return nullptr;
    if (p < patternEnd_ && *p == ')') {
        int open = level_ - 1;
        while (open >= 0 && captures_[open].length != kUnfinished)
            --open;
        if (open < 0 || depth_ < 2)
            return nullptr;
        ++p;
    }
    return peekMandatory(p, item) ? p : nullptr;
}

inline bool LuaPattern::test(int c, const Item& item)
{
    switch (item.kind) {
    case kAny: return true;
    case kLiteral: return c == item.literal;
    case kBits: return hasBit(item.bits, c);
    default: return scanSet(c, item.set, item.end - 1);
    }
}

inline bool LuaPattern::single(const char* s, const Item& item)
{
    return s < subjectEnd_ && test(static_cast<unsigned char>(*s), item);
}

const char* LuaPattern::doMatch(const char* s, const char* p)
{
    if (depth_-- == 0) {
        fail("pattern too complex");
        return nullptr;
    }
    const char* result = nullptr;
    for (;;) {
        if (!charge(kStepCost))
            break;
        if (p == patternEnd_) {
            result = s;
            break;
        }
        const char c = *p;
        if (c == '(') {
            result = p + 1 < patternEnd_ && p[1] == ')' ? startCapture(s, p + 2, kPosition)
                                                          : startCapture(s, p + 1, kUnfinished);
            break;
        }
        if (c == ')') {
            result = endCapture(s, p + 1);
            break;
        }
        if (c == '$' && p + 1 == patternEnd_) {
            result = s == subjectEnd_ ? s : nullptr;
            break;
        }
        if (c == kEscape && p + 1 < patternEnd_) {
            const char d = p[1];
            if (d == 'b') {
                s = matchBalance(s, p + 2);
                if (!s)
                    break;
                p += 4;
                continue;
            }
            if (d == 'f') {
                p += 2;
                if (p >= patternEnd_ || *p != '[') {
                    fail("missing '[' after '%%f' in pattern");
                    break;
                }
                Item set;
                if (!decodeSet(p, set))
                    break;
                const int before = s == subject_ ? 0 : static_cast<unsigned char>(s[-1]);
                const int current = s < subjectEnd_ ? static_cast<unsigned char>(*s) : 0;
                if (test(before, set) || !test(current, set))
                    break;
                p = set.end;
                continue;
            }
            if (d >= '0' && d <= '9') {
                s = matchBackReference(s, static_cast<unsigned char>(d));
                if (!s)
                    break;
                p += 2;
                continue;
            }
        }
        Item item;
        if (!decode(p, item))
            break;
        const char* const ep = item.end;
        const char suffix = ep < patternEnd_ ? *ep : '\0';
        if (!single(s, item)) {
            if (optionalSuffix(suffix)) {
                p = ep + 1;
                continue;
            }
            break;
        }
        if (suffix == '?') {
            const char* r = doMatch(s + 1, ep + 1);
            if (r || status_ != NoMatch) {
                result = r;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (suffix == '+') {
            result = maxExpand(s + 1, item);
            break;
        }
        if (suffix == '*') {
            result = maxExpand(s, item);
            break;
        }
        if (suffix == '-') {
            result = minExpand(s, item);
            break;
        }
        ++s;
        p = ep;
    }
    ++depth_;
    return status_ == NoMatch ? result : nullptr;
}

const char* LuaPattern::maxExpand(const char* s, const Item& item)
{
    const char* const rest = item.end + 1;
    // The longest run of the item, counted in chunks so that a long one is charged as it goes.
    const char* e = s;
    if (item.kind == kAny) {
        e = subjectEnd_;
    } else {
        while (e < subjectEnd_) {
            const char* const stop = subjectEnd_ - e > kChunk ? e + kChunk : subjectEnd_;
            const char* const from = e;
            if (item.kind == kLiteral) {
                const char c = static_cast<char>(item.literal);
                while (e < stop && *e == c)
                    ++e;
            } else if (item.kind == kBits) {
                const uint32_t* const bits = item.bits;
                while (e < stop && hasBit(bits, static_cast<unsigned char>(*e)))
                    ++e;
            } else {
                while (e < stop && status_ == NoMatch && scanSet(static_cast<unsigned char>(*e), item.set, item.end - 1))
                    ++e;
            }
            if (!charge(static_cast<uint64_t>(e - from) * kByteCost))
                return nullptr;
            if (e < stop)
                break;
        }
    }
    if (depth_ > 0) {
        // Rests that can only match at one length, or only where a certain byte follows.
        if (rest == patternEnd_)
            return charge(kStepCost) ? e : nullptr;
        if (*rest == '$' && rest + 1 == patternEnd_)
            return charge(kStepCost) && e == subjectEnd_ ? e : nullptr;
        Item next;
        if (nextMandatory(rest, next)) {
            if (!charge(static_cast<uint64_t>(e - s) * kByteCost))
                return nullptr;
            for (const char* at = e;; --at) {
                if (single(at, next)) {
                    const char* r = doMatch(at, rest);
                    if (r || status_ != NoMatch)
                        return r;
                }
                if (at == s)
                    break;
            }
            return nullptr;
        }
    }
    for (const char* at = e;; --at) {
        const char* r = doMatch(at, rest);
        if (r || status_ != NoMatch)
            return r;
        if (at == s)
            return nullptr;
    }
}

const char* LuaPattern::minExpand(const char* s, const Item& item)
{
    const char* const rest = item.end + 1;
    Item next;
    const bool skip = nextMandatory(rest, next) != nullptr;
    if (skip && item.kind == kAny && next.kind == kLiteral) {
        // Any byte up to the first one that the rest can start with.
        const char* const from = s;
        s = static_cast<const char*>(std::memchr(s, next.literal, static_cast<size_t>(subjectEnd_ - s)));
        if (!charge(static_cast<uint64_t>((s ? s : subjectEnd_) - from) / kScanBytes + 2 * kStepCost))
            return nullptr;
        while (s) {
            const char* r = doMatch(s, rest);
            if (r || status_ != NoMatch)
                return r;
            const char* const after = s + 1;
            s = static_cast<const char*>(std::memchr(after, next.literal, static_cast<size_t>(subjectEnd_ - after)));
            if (!charge(static_cast<uint64_t>((s ? s : subjectEnd_) - after) / kScanBytes + 2 * kStepCost))
                return nullptr;
        }
        return nullptr;
    }
    for (;;) {
        if (!skip || single(s, next)) {
            const char* r = doMatch(s, rest);
            if (r || status_ != NoMatch)
                return r;
        } else if (!charge(kByteCost)) {
            return nullptr;
        }
        if (!single(s, item))
            return nullptr;
        ++s;
    }
}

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
    const char* q = s + 1;
    for (;;) {
        // Scanned in chunks, each charged before the next: a long unbalanced run is stopped.
        const char* const stop = subjectEnd_ - q > kChunk ? q + kChunk : subjectEnd_;
        const char* const from = q;
        for (; q < stop; ++q) {
            const char c = *q;
            if (c == close) {
                if (--depth == 0)
                    return charge(static_cast<uint64_t>(q - from + 1) * kByteCost / 2) ? q + 1 : nullptr;
            } else if (c == open) {
                ++depth;
            }
        }
        if (!charge(static_cast<uint64_t>(q - from) * kByteCost / 2) || q == subjectEnd_)
            return nullptr;
    }
}

const char* LuaPattern::matchBackReference(const char* s, int digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= level_ || captures_[index].length == kUnfinished) {
        fail("invalid capture index %%%d", index + 1);
        return nullptr;
    }
    const ptrdiff_t length = captures_[index].length;
    if (length < 0 || subjectEnd_ - s < length)
        return nullptr;
    if (!charge(kStepCost + static_cast<uint64_t>(length) / kBlockBytes))
        return nullptr;
    return std::memcmp(captures_[index].start, s, static_cast<size_t>(length)) == 0 ? s + length : nullptr;
}

// The filter of candidate(): the pattern's first item, looking through opening captures, when it
// is a single character that must be there and is well formed (a malformed one errs where the
// first position is tried, so it must be tried).
void LuaPattern::chooseFilter()
{
    filterKind_ = 0;
    const char* p = patternStart_;
    for (int opened = 0; p < patternEnd_ && *p == '(' && opened < 8; ++opened)
        p += p + 1 < patternEnd_ && p[1] == ')' ? 2 : 1;
    if (p >= patternEnd_)
        return;
    if (*p == kEscape && p + 1 < patternEnd_ && p[1] == 'b') {
        if (p + 3 < patternEnd_) {
            filter_.literal = static_cast<unsigned char>(p[2]);
            filterKind_ = 1;
        }
        return;
    }
    if (*p == '[') {
        // Only a well-formed set: look for its end without the error.
        const char* q = p + 1;
        if (q < patternEnd_ && *q == '^')
            ++q;
        do {
            if (q >= patternEnd_)
                return;
            if (*q++ == kEscape && q < patternEnd_)
                ++q;
        } while (q >= patternEnd_ || *q != ']');
        if (!decodeSet(p, filter_))
            return;
    }
    Item item;
    if (!peekMandatory(p, item))
        return;
    filter_ = item;
    filterKind_ = item.kind == kLiteral ? 1 : item.kind == kBits ? 2 : 0;
}

const char* LuaPattern::candidate(const char* from)
{
    if (filterKind_ < 0 && smallSubject_) {
        filterKind_ = 0;
    } else if (filterKind_ < 0) {
        const int depth = depth_;
        depth_ = kMaxDepth;
        chooseFilter();
        depth_ = depth;
    }
    if (filterKind_ == 0)
        return from;
    const char* s = from;
    if (filterKind_ == 1) {
        // A near one without the call of a search.
        const char* const near = subjectEnd_ - s > 8 ? s + 8 : subjectEnd_;
        const char c = static_cast<char>(filter_.literal);
        for (; s < near; ++s) {
            if (*s == c)
                return charge(kByteCost) ? s : nullptr;
        }
    }
    while (s < subjectEnd_) {
        const char* const stop = subjectEnd_ - s > kChunk ? s + kChunk : subjectEnd_;
        const char* const start = s;
        if (filterKind_ == 1) {
            const char* hit = static_cast<const char*>(std::memchr(s, filter_.literal, static_cast<size_t>(stop - s)));
            s = hit ? hit : stop;
            if (!charge(kStepCost + static_cast<uint64_t>(s - start) / kScanBytes))
                return nullptr;
        } else {
            const uint32_t* const bits = filter_.bits;
            while (s < stop && !hasBit(bits, static_cast<unsigned char>(*s)))
                ++s;
            if (!charge(kStepCost + static_cast<uint64_t>(s - start) * kByteCost / 2))
                return nullptr;
        }
        if (s < stop)
            return s;
    }
    return nullptr;
}

namespace {

// Work of the library functions around the matcher, in nanoseconds: a call (its arguments and
// results), a value pushed and a replacement made.
constexpr uint64_t kCallCost = 30;
constexpr uint64_t kPushCost = 15;
constexpr uint64_t kReplaceCost = 10;
// Bytes a plain search covers between two charges.
constexpr ptrdiff_t kSearchWindow = 1 << 20;

uint64_t totalCharged = 0;

bool spendWork(uint64_t nanoseconds)
{
    totalCharged += nanoseconds;
    return spendBudget(nanoseconds);
}

LUA_NEEDS_STATE inline void charged(lua_State* L, LuaPattern& m, uint64_t nanoseconds)
{
    if (!m.charge(nanoseconds))
        raiseKilled(L);
}

LUA_NEEDS_STATE void settled(lua_State* L, LuaPattern& m)
{
    if (!m.flush())
        raiseKilled(L);
}

// Raises the Lua error of a match that did not end normally.
[[noreturn]] LUA_NEEDS_STATE void raiseFailure(lua_State* L, LuaPattern& m, LuaPattern::Result result)
{
    if (result == LuaPattern::OutOfBudget || !m.flush())
        raiseKilled(L);
    luaL_error(L, "%s", m.errorText());
    for (;;) {
    }
}

// The next position from `at` where a match can start, or null when none is left.
LUA_NEEDS_STATE const char* nextCandidate(lua_State* L, LuaPattern& m, const char* at)
{
    const char* next = m.candidate(at);
    if (!next && m.status() == LuaPattern::OutOfBudget)
        raiseKilled(L);
    return next;
}

size_t startPosition(lua_Integer position, size_t length)
{
    if (position > 0)
        return static_cast<size_t>(position);
    if (position == 0)
        return 1;
    if (static_cast<size_t>(-(position + 1)) >= length)
        return 1;
    return length + static_cast<size_t>(position) + 1;
}

struct SpecialBytes {
    bool of[256];
    constexpr SpecialBytes() : of()
    {
        for (const char* c = kSpecials; *c; ++c)
            of[static_cast<unsigned char>(*c)] = true;
    }
};
constexpr SpecialBytes kSpecialBytes;

bool hasSpecials(const char* p, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (kSpecialBytes.of[static_cast<unsigned char>(p[i])])
            return true;
    }
    return false;
}

LUA_NEEDS_STATE void pushCapture(lua_State* L, LuaPattern& m, int i, const char* s, const char* e)
{
    if (i >= m.captureCount()) {
        if (i != 0)
            luaL_error(L, "invalid capture index %%%d", i + 1);
        charged(L, m, kPushCost + static_cast<uint64_t>(e - s) / LuaPattern::kBlockBytes);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
        return;
    }
    const LuaPattern::Capture& c = m.capture(i);
    if (c.length == LuaPattern::kUnfinished)
        luaL_error(L, "unfinished capture");
    if (c.length == LuaPattern::kPosition) {
        charged(L, m, kPushCost);
        lua_pushinteger(L, static_cast<lua_Integer>(c.start - m.subject() + 1));
    } else {
        charged(L, m, kPushCost + static_cast<uint64_t>(c.length) / LuaPattern::kBlockBytes);
        lua_pushlstring(L, c.start, static_cast<size_t>(c.length));
    }
}

// The captures of a match, or the whole match when the pattern has none (s null: none at all).
LUA_NEEDS_STATE int pushCaptures(lua_State* L, LuaPattern& m, const char* s, const char* e)
{
    const int count = m.captureCount() == 0 && s ? 1 : m.captureCount();
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(L, m, i, s, e);
    return count;
}

// Work of a search outside the matcher, charged in chunks as the matcher charges its own.
struct WorkCharge {
    lua_State* L;
    uint64_t due;

    void add(uint64_t nanoseconds) LUA_NEEDS_STATE
    {
        due += nanoseconds;
        if (due >= LuaPattern::kChargeSteps)
            settle();
    }
    void settle() LUA_NEEDS_STATE
    {
        const uint64_t now = due;
        due = 0;
        if (!spendWork(now))
            raiseKilled(L);
    }
};

// Costs of a plain search: a candidate (the call that found it and a comparison of up to
// kPrefixBytes), a group of 16 positions whose first and last bytes are tested at once, and a
// byte passed by the C library's memmem, whose worst cases (a few positions tried per byte) come
// near it.
constexpr uint64_t kCandidateCost = 6;
constexpr size_t kPrefixBytes = 16;
constexpr uint64_t kGroupCost = 2;
constexpr uint64_t kMemmemByteCost = 8;
// Bytes compared past the prefixes before the rest goes to memmem.
constexpr uint64_t kDeepBytes = 64 * 1024;
// Bytes of candidates a short pattern's search covers between two charges: at first, and at
// most once the text has shown its candidates to be sparse (each such span doubles the next);
// and the candidates after which a span ends in any case.
constexpr ptrdiff_t kShortSpan = 8192;
constexpr ptrdiff_t kLongSpan = 256 * 1024;
constexpr uint64_t kSpanCandidates = 4096;
// Candidates found by memchr, and the bytes per candidate under which they count as dense: below
// these gaps the grouped scan costs less than memchr's search and call per candidate, with room
// for a busy machine (measured side by side, they break even near 400 to 850 bytes with AVX2,
// the less the busier the caches, and near 100 with SSE2 alone).
constexpr uint64_t kDenseAfter = 16;
constexpr uint64_t kDenseGapWide = 256;
constexpr uint64_t kDenseGapNarrow = 64;

// Compares the candidate's bytes from `from` to before `to` with the pattern's: the first
// kPrefixBytes at the candidate's cost, the rest charged and counted in `deep`.
LUA_NEEDS_STATE bool sameBytes(WorkCharge& work, const char* c, const char* p, size_t from, size_t to, uint64_t* deep)
{
    const size_t near = std::min(to, from + kPrefixBytes);
    if (near > from && std::memcmp(c + from, p + from, near - from) != 0)
        return false;
    if (to == near)
        return true;
    const size_t rest = to - near;
    work.add(rest / LuaPattern::kBlockBytes);
    *deep += rest;
    return std::memcmp(c + near, p + near, rest) == 0;
}

// A pattern of at most kPrefixBytes bytes, compared with a candidate as two words that may overlap
// (its first and last 8 or 4 bytes) instead of a call of memcmp: most candidates of a short
// search are tested here, and the call cost more than the test.
class ShortText
{
public:
    ShortText(const char* p, size_t length) : p_(p), length_(length), width_(length >= 8 ? 8 : length >= 4 ? 4 : 0)
    {
        if (width_ != 0) {
            head_ = load(p);
            tail_ = load(p + length - width_);
        }
    }
    // Whether the `length` bytes at `c`, all inside the subject, are the pattern's.
    bool at(const char* c) const
    {
        if (width_ == 0)
            return length_ < 2 || (c[1] == p_[1] && c[length_ - 1] == p_[length_ - 1]);
        return ((load(c) ^ head_) | (load(c + length_ - width_) ^ tail_)) == 0;
    }

private:
    uint64_t load(const char* c) const
    {
        if (width_ == 8) {
            uint64_t word;
            std::memcpy(&word, c, 8);
            return word;
        }
        uint32_t word;
        std::memcpy(&word, c, 4);
        return word;
    }

    const char* p_;
    size_t length_;
    size_t width_;
    uint64_t head_ = 0;
    uint64_t tail_ = 0;
};

// Whether the candidate `c` of a pair scan (first and last bytes matched) is the pattern.
LUA_NEEDS_STATE inline bool pairCandidate(WorkCharge& work, const char* c, const char* p, size_t patternLength, const ShortText* text,
                          uint64_t* deep)
{
    work.add(kCandidateCost);
    return text ? text->at(c) : sameBytes(work, c, p, 1, patternLength - 1, deep);
}

#if defined(__x86_64__)
// Bytes of positions the wide scan tests between two charges.
constexpr ptrdiff_t kPairBlock = 4096;

bool wideScanOff = false;

bool hasWideScan()
{
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return wide && !wideScanOff;
}

// pairScan's groups 64 positions at a time, on processors with AVX2; the positions of a group
// are tested for the whole pattern in order, so the first match is the one found.
LUA_NEEDS_STATE __attribute__((target("avx2"))) const char* pairScanWide(WorkCharge& work, const char** at, const char* stop,
                                                        const char* p, size_t patternLength, const ShortText* text,
                                                        uint64_t* deep)
{
    const __m256i first = _mm256_set1_epi8(p[0]);
    const __m256i last = _mm256_set1_epi8(p[patternLength - 1]);
    const char* s = *at;
    while (stop - s >= 64 && *deep <= kDeepBytes) {
        const char* const blockEnd = stop - s > kPairBlock ? s + kPairBlock : stop;
        const char* const start = s;
        for (; blockEnd - s >= 64 && *deep <= kDeepBytes; s += 64) {
            const char* const b = s + patternLength - 1;
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32));
            const uint32_t m0 = static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, last))));
            const uint32_t m1 = static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, last))));
            for (uint64_t mask = m0 | static_cast<uint64_t>(m1) << 32; mask; mask &= mask - 1) {
                const char* c = s + __builtin_ctzll(mask);
                if (pairCandidate(work, c, p, patternLength, text, deep)) {
                    work.add(static_cast<uint64_t>(s - start) / 32 * kGroupCost);
                    *at = c + 1;
                    return c;
                }
            }
        }
        work.add(static_cast<uint64_t>(s - start) / 32 * kGroupCost);
    }
    *at = s;
    return nullptr;
}
#endif

#if defined(__SSE2__)
// The positions from `*at` on whose first and last bytes are the pattern's (at least two bytes),
// many at a time while a whole group lies before `stop`: the first whose other bytes match too,
// or null with `*at` past the groups tested. Stops early once `deep` passes kDeepBytes.
LUA_NEEDS_STATE const char* pairScan(WorkCharge& work, const char** at, const char* stop, const char* p, size_t patternLength,
                     uint64_t* deep)
{
    const ShortText shortText(p, patternLength);
    const ShortText* const text = patternLength <= kPrefixBytes ? &shortText : nullptr;
#if defined(__x86_64__)
    if (hasWideScan()) {
        if (const char* hit = pairScanWide(work, at, stop, p, patternLength, text, deep))
            return hit;
    }
#endif
    const __m128i first = _mm_set1_epi8(p[0]);
    const __m128i last = _mm_set1_epi8(p[patternLength - 1]);
    const char* s = *at;
    for (; stop - s >= 16 && *deep <= kDeepBytes; s += 16) {
        work.add(kGroupCost);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + patternLength - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        for (; mask; mask &= mask - 1) {
            const char* c = s + __builtin_ctz(mask);
            if (pairCandidate(work, c, p, patternLength, text, deep)) {
                *at = c + 1;
                return c;
            }
        }
    }
    *at = s;
    return nullptr;
}
#endif

uint64_t denseGap()
{
#if defined(__x86_64__)
    if (hasWideScan())
        return kDenseGapWide;
#endif
    return kDenseGapNarrow;
}

// A search for the pattern's bytes as they are. As the stock library does: each occurrence of
// the first byte found by memchr, then the rest compared (for short text in a loop without calls
// but memchr's, charged once a span). Where the first byte comes often, many positions are
// tested at once for the first and last bytes; where many candidates share a long prefix with
// the pattern, so that comparing costs more than searching, memmem takes the rest.
LUA_NEEDS_STATE int plainFind(lua_State* L, const char* s, size_t length, size_t init, const char* p, size_t patternLength)
{
    WorkCharge work = {L, kCallCost};
    const char* at = s + init - 1;
    const char* const end = s + length;
    const char* hit = patternLength == 0 ? at : nullptr;
    const char* const from = at;
    uint64_t deep = 0;
    uint64_t candidates = 0;
    bool dense = false;
    ptrdiff_t span = kShortSpan;
    const ShortText text(p, patternLength);
    if (patternLength == 1 && end - at <= kShortSpan) {
        // One byte in a short text: the search is one memchr, as the stock library's.
        hit = static_cast<const char*>(std::memchr(at, p[0], static_cast<size_t>(end - at)));
        work.add(static_cast<uint64_t>(end - at) / LuaPattern::kScanBytes + kCandidateCost);
        at = end;
    }
    while (!hit && static_cast<size_t>(end - at) >= patternLength) {
        const char* const last = end - patternLength;
        const char* const stop = last - at >= kSearchWindow ? at + kSearchWindow : last + 1;
        if (deep > kDeepBytes) {
            const size_t span = static_cast<size_t>(stop - at) + patternLength - 1;
            work.add(span * kMemmemByteCost + patternLength / LuaPattern::kBlockBytes);
            hit = static_cast<const char*>(memmem(at, span, p, patternLength));
            at = stop;
            continue;
        }
#if defined(__SSE2__)
        if (dense && stop - at >= 16) {
            hit = pairScan(work, &at, stop, p, patternLength, &deep);
            continue;
        }
#endif
        if (patternLength <= kPrefixBytes) {
            // A short pattern: memchr for the first byte and the rest compared in place; charged,
            // and tested for dense candidates, once a span.
            const char* c = at;
            uint64_t found = 0;
            for (;;) {
                const char* first = static_cast<const char*>(std::memchr(c, p[0], static_cast<size_t>(stop - c)));
                if (!first) {
                    c = stop;
                    break;
                }
                ++found;
                if (patternLength == 1 || text.at(first)) {
                    hit = first;
                    c = first;
                    break;
                }
                c = first + 1;
                if (c - at >= span || found >= kSpanCandidates)
                    break;
            }
            work.add(static_cast<uint64_t>(c - at) / LuaPattern::kScanBytes + found * kCandidateCost);
            at = hit ? hit + 1 : c;
            candidates += found;
            dense = candidates >= kDenseAfter && static_cast<uint64_t>(at - from) < candidates * denseGap();
            if (!dense && span < kLongSpan)
                span *= 2;
            continue;
        }
        const char* first = static_cast<const char*>(std::memchr(at, p[0], static_cast<size_t>(stop - at)));
        if (!first) {
            work.add(static_cast<uint64_t>(stop - at) / LuaPattern::kScanBytes + kCandidateCost);
            at = stop;
            continue;
        }
        work.add(static_cast<uint64_t>(first - at) / LuaPattern::kScanBytes + kCandidateCost);
        // Most candidates differ at once: their second byte is tested without a call.
        if (first[1] == p[1] && sameBytes(work, first, p, 2, patternLength, &deep)) {
            hit = first;
            break;
        }
        at = first + 1;
        dense = ++candidates >= kDenseAfter && static_cast<uint64_t>(at - from) < candidates * denseGap();
    }
    work.settle();
    if (!hit) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, static_cast<lua_Integer>(hit - s + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(hit - s) + static_cast<lua_Integer>(patternLength));
    return 2;
}

LUA_NEEDS_STATE int findOrMatch(lua_State* L, bool find)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int given = lua_gettop(L);
    const size_t init = given < 3 ? 1 : startPosition(luaL_optinteger(L, 3, 1), length);
    if (init > length + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && ((given >= 4 && lua_toboolean(L, 4)) || !hasSpecials(p, patternLength)))
        return plainFind(L, s, length, init, p, patternLength);
    const bool anchor = patternLength > 0 && *p == '^';
    if (anchor) {
        ++p;
        --patternLength;
    }
    LuaPattern m(s, length, p, patternLength, spendWork);
    charged(L, m, kCallCost);
    const char* at = s + init - 1;
    for (;;) {
        if (!anchor && !(at = nextCandidate(L, m, at)))
            break;
        const char* e = nullptr;
        const LuaPattern::Result result = m.matchAt(at, &e);
        if (result == LuaPattern::Match) {
            int count;
            if (find) {
                lua_pushinteger(L, static_cast<lua_Integer>(at - s + 1));
                lua_pushinteger(L, static_cast<lua_Integer>(e - s));
                count = pushCaptures(L, m, nullptr, nullptr) + 2;
            } else {
                count = pushCaptures(L, m, at, e);
            }
            settled(L, m);
            return count;
        }
        if (result != LuaPattern::NoMatch)
            raiseFailure(L, m, result);
        if (anchor || at >= s + length)
            break;
        ++at;
    }
    settled(L, m);
    lua_pushnil(L);
    return 1;
}

LUA_NEEDS_STATE int strFind(lua_State* L)
{
    return findOrMatch(L, true);
}

LUA_NEEDS_STATE int strMatch(lua_State* L)
{
    return findOrMatch(L, false);
}

// The iterator's state: its matcher (over the subject and pattern its upvalues keep), the next
// position to try and the end of the last match.
struct GmatchState {
    LuaPattern m;
    size_t next;
    size_t lastEnd;
    bool hasLast;
};

LUA_NEEDS_STATE int gmatchStep(lua_State* L)
{
    GmatchState* state = static_cast<GmatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    LuaPattern& m = state->m;
    // A call after one that raised an error starts afresh, as the stock iterator does.
    m.rearm();
    charged(L, m, kCallCost);
    const char* const s = m.subject();
    const size_t length = static_cast<size_t>(m.subjectEnd() - s);
    for (const char* at = s + std::min(state->next, length + 1); at <= s + length; ++at) {
        if (!(at = nextCandidate(L, m, at)))
            break;
        const char* e = nullptr;
        const LuaPattern::Result result = m.matchAt(at, &e);
        if (result == LuaPattern::Match && !(state->hasLast && static_cast<size_t>(e - s) == state->lastEnd)) {
            state->next = state->lastEnd = static_cast<size_t>(e - s);
            state->hasLast = true;
            const int count = pushCaptures(L, m, at, e);
            settled(L, m);
            return count;
        }
        if (result != LuaPattern::Match && result != LuaPattern::NoMatch)
            raiseFailure(L, m, result);
    }
    state->next = length + 1;
    settled(L, m);
    return 0;
}

LUA_NEEDS_STATE int strGmatch(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    lua_settop(L, 2);
    void* memory = lua_newuserdata(L, sizeof(GmatchState));
    GmatchState* state = new (memory) GmatchState{LuaPattern(s, length, p, patternLength, spendWork), 0, 0, false};
    charged(L, state->m, kCallCost);
    settled(L, state->m);
    lua_pushcclosure(L, gmatchStep, 3);
    return 1;
}

// A replacement string (or number) as text, taken once per call.
struct Replacement {
    const char* text;
    size_t length;
    bool escapes;
};

// The next escape of a replacement text, or null: a short rest is walked in place, since most
// replacements are a few bytes and a call of memchr for each of their escapes costs more.
inline const char* nextEscape(const char* text, const char* end)
{
    if (end - text > 32)
        return static_cast<const char*>(std::memchr(text, kEscape, static_cast<size_t>(end - text)));
    for (; text < end; ++text) {
        if (*text == kEscape)
            return text;
    }
    return nullptr;
}

template <class Out>
LUA_NEEDS_STATE void addReplacementText(lua_State* L, Out& out, LuaPattern& m, const Replacement& r, const char* s,
                                        const char* e)
{
    const char* text = r.text;
    const char* const end = text + r.length;
    charged(L, m, LuaPattern::kStepCost + r.length / LuaPattern::kBlockBytes);
    if (!r.escapes) {
        if (r.length != 0)
            out.add(L, text, r.length);
        return;
    }
    while (text < end) {
        const char* escape = nextEscape(text, end);
        if (!escape) {
            out.add(L, text, static_cast<size_t>(end - text));
            return;
        }
        out.add(L, text, static_cast<size_t>(escape - text));
        text = escape + 1;
        const char c = text < end ? *text : '\0';
        ++text;
        if (c == kEscape) {
            out.addChar(L, c);
        } else if (c == '0') {
            charged(L, m, 2 * LuaPattern::kStepCost + static_cast<uint64_t>(e - s) / LuaPattern::kBlockBytes);
            out.add(L, s, static_cast<size_t>(e - s));
        } else if (c >= '1' && c <= '9') {
            pushCapture(L, m, c - '1', s, e);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            out.addValue(L);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
    }
}

// What a gsub builds, in a luaL_Buffer on the C stack: for a replacement text, which calls nothing.
struct StackText {
    luaL_Buffer b;

    LUA_NEEDS_STATE void add(lua_State*, const char* p, size_t n) { luaL_addlstring(&b, p, n); }
    LUA_NEEDS_STATE void addChar(lua_State*, char c) { luaL_addchar(&b, c); }
    // The value on top, popped.
    LUA_NEEDS_STATE void addValue(lua_State*) { luaL_addvalue(&b); }
    LUA_NEEDS_STATE void push(lua_State*) { luaL_pushresult(&b); }
};

// A gsub call in progress. With a function or a table for replacement it lives in a userdata at
// kGsubState, its text at the end of it and then in a userdata at kGsubText, so that the call of
// that function (or of the table's __index) can wait for a collection and the gsub go on where it
// was, with a matcher made afresh over the subject and pattern held at 1 and 2.
constexpr int kGsubState = 5;
constexpr int kGsubText = 6;

// The text in the userdata at kGsubText, replaced by one twice as large when full.
struct BoxText {
    char* data = nullptr;
    size_t n = 0;
    size_t size = 0;

    LUA_NEEDS_STATE void reserve(lua_State* L, size_t more)
    {
        if (size - n >= more)
            return;
        if (more > SIZE_MAX / 2 - n)
            luaL_error(L, "buffer too large");
        const size_t larger = std::max(size * 2, n + more);
        char* box = static_cast<char*>(lua_newuserdata(L, larger));
        if (n != 0)
            std::memcpy(box, data, n);
        lua_replace(L, kGsubText);
        data = box;
        size = larger;
    }
    LUA_NEEDS_STATE void add(lua_State* L, const char* p, size_t length)
    {
        reserve(L, length);
        if (length != 0)
            std::memcpy(data + n, p, length);
        n += length;
    }
    LUA_NEEDS_STATE void addChar(lua_State* L, char c)
    {
        reserve(L, 1);
        data[n++] = c;
    }
    LUA_NEEDS_STATE void addValue(lua_State* L)
    {
        size_t length = 0;
        const char* p = lua_tolstring(L, -1, &length);
        add(L, p, length);
        lua_pop(L, 1);
    }
    LUA_NEEDS_STATE void push(lua_State* L) { lua_pushlstring(L, data, n); }
};

struct GsubState {
    GsubState(LuaPattern& m, const Replacement& r, int type, bool anchor, lua_Integer most)
        : m(&m), replacement(r), type(type), anchor(anchor), count(0), most(most), at(m.subject()), lastMatch(nullptr),
          matchStart(nullptr)
    {
    }

    // The matcher, on the C stack of the call that goes on.
    LuaPattern* m;
    Replacement replacement;
    int type;
    bool anchor;
    lua_Integer count;
    lua_Integer most;
    // Where the search goes on, and the end of the last match (null: none).
    const char* at;
    const char* lastMatch;
    // The match being replaced: its value is on top once the call for it returns.
    const char* matchStart;
    BoxText text;
};
// Lua frees the userdata without destroying what is in it.
static_assert(std::is_trivially_destructible<GsubState>::value, "a gsub's state is never destroyed");
// The longest chain of __index tables followed for a table replacement, as Lua's own.
constexpr int kIndexChain = 2000;

LUA_NEEDS_STATE int gsubGoesOn(lua_State* L, int status, lua_KContext context);

// Adds the value on top (a function's result or a table's value) for the match s..e.
template <class Out>
LUA_NEEDS_STATE void addReplacementValue(lua_State* L, GsubState& st, Out& out, const char* s, const char* e)
{
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    size_t added = 0;
    lua_tolstring(L, -1, &added);
    charged(L, *st.m, kPushCost + added / LuaPattern::kBlockBytes);
    out.addValue(L);
}

// Pushes the replacement table's value for the key on top (popped), as an index would; an __index
// function is called where its wait for a collection goes on in the gsub.
LUA_NEEDS_STATE void indexReplacement(lua_State* L)
{
    lua_pushvalue(L, 3);
    for (int chain = 0; chain < kIndexChain && lua_istable(L, -1); ++chain) {
        lua_pushvalue(L, -2);
        if (lua_rawget(L, -2) != LUA_TNIL || luaL_getmetafield(L, -2, "__index") == LUA_TNIL) {
            lua_replace(L, -3);
            lua_pop(L, 1);
            return;
        }
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_insert(L, -3);
            lua_insert(L, -2);
            lua_callk(L, 2, 1, 0, gsubGoesOn);
            return;
        }
        lua_replace(L, -2);
    }
    // Not a table (its own metatable's __index), or a chain too long: Lua's own index and errors.
    lua_insert(L, -2);
    lua_gettable(L, -2);
    lua_remove(L, -2);
}

template <class Out>
LUA_NEEDS_STATE void addReplacement(lua_State* L, GsubState& st, Out& out, const char* s, const char* e)
{
    if (st.type == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int n = pushCaptures(L, *st.m, s, e);
        lua_callk(L, n, 1, 0, gsubGoesOn);
    } else if (st.type == LUA_TTABLE) {
        pushCapture(L, *st.m, 0, s, e);
        indexReplacement(L);
    } else {
        addReplacementText(L, out, *st.m, st.replacement, s, e);
        return;
    }
    addReplacementValue(L, st, out, s, e);
}

template <class Out>
LUA_NEEDS_STATE int gsubResult(lua_State* L, GsubState& st, Out& out)
{
    const char* const end = st.m->subjectEnd();
    charged(L, *st.m, static_cast<uint64_t>(end - st.at) / LuaPattern::kBlockBytes);
    out.add(L, st.at, static_cast<size_t>(end - st.at));
    settled(L, *st.m);
    out.push(L);
    lua_pushinteger(L, st.count);
    return 2;
}

template <class Out>
LUA_NEEDS_STATE int gsubSteps(lua_State* L, GsubState& st, Out& out)
{
    LuaPattern& m = *st.m;
    const char* const end = m.subjectEnd();
    while (st.count < st.most) {
        if (!st.anchor) {
            const char* next = nextCandidate(L, m, st.at);
            if (!next)
                break;
            if (next - st.at > 16) {
                charged(L, m, static_cast<uint64_t>(next - st.at) / LuaPattern::kBlockBytes);
                out.add(L, st.at, static_cast<size_t>(next - st.at));
                st.at = next;
            }
            while (st.at < next)
                out.addChar(L, *st.at++);
        }
        const char* e = nullptr;
        const LuaPattern::Result result = m.matchAt(st.at, &e);
        if (result != LuaPattern::Match && result != LuaPattern::NoMatch)
            raiseFailure(L, m, result);
        if (result == LuaPattern::Match && e != st.lastMatch) {
            ++st.count;
            charged(L, m, kReplaceCost);
            st.matchStart = st.at;
            st.at = st.lastMatch = e;
            addReplacement(L, st, out, st.matchStart, e);
        } else if (st.at < end) {
            out.addChar(L, *st.at++);
        } else {
            break;
        }
        if (st.anchor)
            break;
    }
    return gsubResult(L, st, out);
}

// The matcher of the gsub whose subject and pattern are at 1 and 2.
LUA_NEEDS_STATE LuaPattern gsubPattern(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = lua_tolstring(L, 1, &length);
    const char* p = lua_tolstring(L, 2, &patternLength);
    if (patternLength > 0 && *p == '^') {
        ++p;
        --patternLength;
    }
    return LuaPattern(s, length, p, patternLength, spendWork);
}

// Back from a replacement's call that waited for a collection: its value is added and the gsub
// goes on.
LUA_NEEDS_STATE int gsubGoesOn(lua_State* L, int, lua_KContext)
{
    GsubState& st = *static_cast<GsubState*>(lua_touserdata(L, kGsubState));
    LuaPattern m = gsubPattern(L);
    st.m = &m;
    addReplacementValue(L, st, st.text, st.matchStart, st.at);
    if (st.anchor)
        return gsubResult(L, st, st.text);
    return gsubSteps(L, st, st.text);
}

LUA_NEEDS_STATE int strGsub(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int type = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchor = patternLength > 0 && *p == '^';
    if (anchor) {
        ++p;
        --patternLength;
    }
    Replacement replacement = {nullptr, 0, false};
    LuaPattern m(s, length, p, patternLength, spendWork);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        replacement.text = lua_tolstring(L, 3, &replacement.length);
        replacement.escapes = std::memchr(replacement.text, kEscape, replacement.length) != nullptr;
        GsubState st(m, replacement, type, anchor, most);
        StackText out;
        luaL_buffinit(L, &out.b);
        charged(L, m, kCallCost + replacement.length / LuaPattern::kBlockBytes);
        return gsubSteps(L, st, out);
    }
    // Room for a text as long as the subject, up to a few kilobytes, at the state's end.
    const size_t room = std::min<size_t>(length + 16, 2048);
    lua_settop(L, kGsubState - 1);
    GsubState* st = new (lua_newuserdata(L, sizeof(GsubState) + room)) GsubState(m, replacement, type, anchor, most);
    st->text.data = reinterpret_cast<char*>(st + 1);
    st->text.size = room;
    lua_pushnil(L);
    charged(L, m, kCallCost);
    return gsubSteps(L, *st, st->text);
}

} // namespace

uint64_t LuaPattern::nanosecondsCharged()
{
    return totalCharged;
}

void LuaPattern::setWideScan(bool on)
{
#if defined(__x86_64__)
    wideScanOff = !on;
#else
    (void)on;
#endif
}

LUA_NEEDS_STATE void openBudgetedPatterns(lua_State* L)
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
