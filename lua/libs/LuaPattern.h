#pragma once

#include "lua/state/LuaGate.h"
#include <cstddef>
#include <cstdint>

struct lua_State;

// Lua's string patterns, matched by a backtracking matcher that charges the work it does: every
// step, byte compared or copied and set item scanned adds its estimated nanoseconds, charged in
// chunks through `spend`, and a refused charge ends the match (OutOfBudget), so no pattern can hold
// the caller longer than its budget.
class LuaPattern
{
public:
    enum Result { Match, NoMatch, Error, OutOfBudget };
    static constexpr int kMaxCaptures = 32;
    static constexpr ptrdiff_t kUnfinished = -1;
    static constexpr ptrdiff_t kPosition = -2;
    // Nanoseconds of work charged together.
    static constexpr uint64_t kChargeSteps = 1024;

    // Estimated cost of the work, in nanoseconds: a step of the matcher, a byte tested on its
    // own, a set's byte compiled; the bytes compared or copied, and those a search for one byte
    // passes, per nanosecond.
    static constexpr uint64_t kStepCost = 4;
    static constexpr uint64_t kByteCost = 1;
    static constexpr uint64_t kSetByteCost = 2;
    static constexpr uint64_t kBlockBytes = 16;
    static constexpr uint64_t kScanBytes = 64;

    struct Capture {
        const char* start;
        ptrdiff_t length;
    };

    // The subject and the pattern (without a leading anchor) stay owned by the caller; `spend`
    // gets nanoseconds of work and answers false when they are not granted. Null: no limit.
    LuaPattern(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
               bool (*spend)(uint64_t nanoseconds));

    // Matches the pattern starting exactly at `at` (inside the subject or at its end).
    Result matchAt(const char* at, const char** end);

    // The first position at or after `from` where the pattern's first item can match: positions
    // before it can be passed over without trying them. Null when no position is left, or when
    // the budget refused the search (status() OutOfBudget).
    const char* candidate(const char* from);

    // Counts work done outside the matcher (searches, copying) against the budget.
    bool charge(uint64_t nanoseconds)
    {
        steps_ += nanoseconds;
        return steps_ < nextCharge_ || settle();
    }
    // Charges what is not charged yet; false when refused.
    bool flush();
    // Clears the end of the last match (an error or a refusal) before the matcher is used again.
    void rearm()
    {
        if (status_ != NoMatch) {
            status_ = NoMatch;
            nextCharge_ = charged_ + kChargeSteps;
        }
    }

    Result status() const { return status_; }
    int captureCount() const { return level_; }
    const Capture& capture(int i) const { return captures_[i]; }
    const char* subject() const { return subject_; }
    const char* subjectEnd() const { return subjectEnd_; }
    // The error text after Error.
    const char* errorText() const { return errorText_; }
    // Work counted so far, in nanoseconds.
    uint64_t steps() const { return steps_; }

    // Nanoseconds the library functions charged to budgets so far, in this process.
    static uint64_t nanosecondsCharged();
    // For tests: off, plain searches test grouped positions with SSE2 alone, as on processors
    // without AVX2 (on by default where the processor has it).
    static void setWideScan(bool on);

private:
    enum Kind : uint8_t { kAny, kLiteral, kBits, kScan };
    // One single-character item: its end in the pattern and how it matches.
    struct Item {
        const char* end;
        const uint32_t* bits;
        const char* set;
        int literal;
        Kind kind;
    };
    struct Set {
        const char* start;
        const char* end;
        uint32_t bits[8];
    };
    static constexpr int kSetCache = 8;
    // Over a subject this short, sets are tested where they stand and every position is tried:
    // making a set's bitmap or choosing a filter costs more than the few bytes they would save.
    static constexpr size_t kSmallSubject = 32;

    const char* doMatch(const char* s, const char* p);
    const char* maxExpand(const char* s, const Item& item);
    const char* minExpand(const char* s, const Item& item);
    const char* startCapture(const char* s, const char* p, ptrdiff_t what);
    const char* endCapture(const char* s, const char* p);
    const char* matchBalance(const char* s, const char* p);
    const char* matchBackReference(const char* s, int index);
    bool decode(const char* p, Item& item);
    bool decodeSet(const char* p, Item& item);
    bool peekMandatory(const char* p, Item& item) const;
    const char* nextMandatory(const char* p, Item& item) const;
    bool single(const char* s, const Item& item);
    bool test(int c, const Item& item);
    bool scanSet(int c, const char* p, const char* last);
    const char* setEnd(const char* p);
    void chooseFilter();
    bool settle();
    void fail(const char* text, int number = 0);

    const char* subject_;
    const char* subjectEnd_;
    const char* patternStart_;
    const char* patternEnd_;
    bool (*spend_)(uint64_t);
    const uint32_t (*classBits_)[8];
    bool smallSubject_;
    int depth_ = 0;
    int level_ = 0;
    Result status_ = NoMatch;
    uint64_t steps_ = 0;
    uint64_t charged_ = 0;
    uint64_t nextCharge_ = kChargeSteps;
    int setCount_ = 0;
    // What candidate() passes over: -1 not chosen yet, 0 nothing, 1 all but `filter_.literal`,
    // 2 the bytes not in `filter_.bits`.
    int filterKind_ = -1;
    Item filter_ = {};
    Capture captures_[kMaxCaptures];
    Set sets_[kSetCache];
    char errorText_[64] = {};
};

// Replaces find, match, gmatch and gsub of the state's string library by ones on LuaPattern that
// charge their work to the budget of the call in progress.
LUA_NEEDS_STATE void openBudgetedPatterns(lua_State* L);
