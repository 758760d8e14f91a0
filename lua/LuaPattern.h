#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Lua's string patterns, matched by a backtracking matcher that counts its steps: every chunk of
// steps is charged through `spend`, and a refused charge ends the match (OutOfBudget), so no
// pattern can hold the caller longer than its budget.
class LuaPattern
{
public:
    enum Result { Match, NoMatch, Error, OutOfBudget };
    static constexpr int kMaxCaptures = 32;
    static constexpr ptrdiff_t kUnfinished = -1;
    static constexpr ptrdiff_t kPosition = -2;
    // Steps charged together.
    static constexpr uint64_t kChargeSteps = 256;

    struct Capture {
        const char* start;
        ptrdiff_t length;
    };

    // The subject and the pattern (without a leading anchor) stay owned by the caller; `spend`
    // gets a number of steps and answers false when they are not granted. Null: no limit.
    LuaPattern(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
               bool (*spend)(uint64_t steps));

    // Matches the pattern starting exactly at `at` (inside the subject or at its end).
    Result matchAt(const char* at, const char** end);

    // Counts steps of work done outside the matcher (plain searches, copying) against the budget.
    bool charge(uint64_t steps);

    int captureCount() const { return level_; }
    const Capture& capture(int i) const { return captures_[i]; }
    const char* subject() const { return subject_; }
    const char* subjectEnd() const { return subjectEnd_; }
    // The error text after Error.
    const char* errorText() const { return errorText_; }
    uint64_t steps() const { return steps_; }

private:
    const char* doMatch(const char* s, const char* p);
    const char* maxExpand(const char* s, const char* p, const char* ep);
    const char* minExpand(const char* s, const char* p, const char* ep);
    const char* startCapture(const char* s, const char* p, ptrdiff_t what);
    const char* endCapture(const char* s, const char* p);
    const char* matchBalance(const char* s, const char* p);
    const char* matchBackReference(const char* s, int index);
    const char* classEnd(const char* p);
    bool singleMatch(const char* s, const char* p, const char* ep) const;
    bool tick(uint64_t n = 1);
    void fail(const char* text, int number = 0);

    const char* subject_;
    const char* subjectEnd_;
    const char* patternStart_;
    const char* patternEnd_;
    bool (*spend_)(uint64_t);
    int depth_ = 0;
    int level_ = 0;
    Result status_ = NoMatch;
    uint64_t steps_ = 0;
    uint64_t charged_ = 0;
    Capture captures_[kMaxCaptures];
    char errorText_[64] = {};
};

// Replaces find, match, gmatch and gsub of the state's string library by ones on LuaPattern that
// charge their work to the budget of the call in progress.
void openBudgetedPatterns(lua_State* L);
