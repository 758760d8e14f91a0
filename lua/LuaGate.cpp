#include "lua/LuaGate.h"

#include "lua/LuaCollector.h"
#include "lua/LuaApi.h"

#include <atomic>

namespace {

using LuaGate::Phase;

// The current state and what holds it. Only the firmware thread changes these; the phase is also
// read by the allocator's check.
lua_State* current = nullptr;
bool currentLent = false;
bool currentClosing = false;
bool lentForTest = false;
std::atomic<Phase> phaseNow{Phase::Retired};
int entries = 0;
// States closing now (the current one or retired ones): nothing is lent meanwhile.
int closingNow = 0;
// A collection was lent and not taken back yet (the current state's or a retired one's).
bool lentOut = false;
int heapWhenLent = 0;

// States replaced while lent or in use, closed once their collection is back and no Entry is open.
constexpr int kRetiredRoom = 8;
lua_State* retired[kRetiredRoom];
int retiredCount = 0;

void (*closer)(lua_State*) = nullptr;
void (*takeBackHandler)(const LuaCollector::Result&) = nullptr;
std::atomic<void (*)()> violation{nullptr};

void updatePhase()
{
    Phase phase = Phase::Idle;
    if (!current)
        phase = Phase::Retired;
    else if (currentClosing)
        phase = Phase::Closing;
    else if (currentLent)
        phase = Phase::Lent;
    else if (entries > 0)
        phase = Phase::InCall;
    phaseNow.store(phase, std::memory_order_release);
}

void closeNow(lua_State* L)
{
    const bool isCurrent = L == current;
    ++closingNow;
    if (isCurrent) {
        currentClosing = true;
        updatePhase();
    }
    if (!isCurrent) {
        void* ud = nullptr;
        const lua_Alloc allocate = lua_getallocf(L, &ud);
        lua_setallocf(L, allocate, LuaGate::retiredCloseMark());
    }
    if (closer)
        closer(L);
    if (isCurrent) {
        currentClosing = false;
        current = nullptr;
        updatePhase();
    }
    --closingNow;
}

// The take-back of a collection that is over: the current state is the firmware thread's again
// (and charged); a retired one is closed once nothing uses a state.
void finishTakeBack(const LuaCollector::Result& result)
{
    lentOut = false;
    if (result.state == current && !result.disowned) {
        currentLent = lentForTest;
        updatePhase();
    }
    if (takeBackHandler)
        takeBackHandler(result);
    LuaGate::closeRetired();
}

} // namespace

namespace LuaGate {

Phase phase()
{
    return phaseNow.load(std::memory_order_acquire);
}

bool stateLent()
{
    return phase() == Phase::Lent;
}

bool reclaim()
{
    if (lentOut) {
        LuaCollector::Result result;
        // Tests that count steps exactly wait for it (unless they hold it).
        if (LuaCollector::takeBack(result, LuaCollector::patientForTest()))
            finishTakeBack(result);
    }
    return !currentLent;
}

bool available()
{
    reclaim();
    return current && !currentLent && !currentClosing && closingNow == 0;
}

void waitForState()
{
    if (lentForTest) {
        lentForTest = false;
        currentLent = lentOut && LuaCollector::holds(current);
        updatePhase();
    }
    if (!currentLent)
        return;
    // A collection held by a test is released: the state is needed now.
    LuaCollector::holdCollectionsForTest(false);
    LuaCollector::Result result;
    if (LuaCollector::takeBack(result, true))
        finishTakeBack(result);
}

Entry::Entry() : opened(false)
{
    if (entries == 0 && lentOut)
        reclaim();
    if (!current || currentLent || currentClosing || closingNow > 0)
        return;
    ++entries;
    opened = true;
    updatePhase();
}

Entry::~Entry()
{
    if (!opened)
        return;
    --entries;
    updatePhase();
    if (entries == 0)
        closeRetired();
}

int depth()
{
    return entries;
}

void attach(lua_State* L)
{
    current = L;
    currentLent = false;
    currentClosing = false;
    lentForTest = false;
    updatePhase();
}

void setCloser(void (*handler)(lua_State*))
{
    closer = handler;
}

void setTakeBack(void (*handler)(const LuaCollector::Result&))
{
    takeBackHandler = handler;
}

bool retireCurrent()
{
    if (!current)
        return true;
    if (lentForTest && !lentOut) {
        lentForTest = false;
        currentLent = false;
    }
    const bool waits = currentLent || entries > 0;
    if (waits && retiredCount >= kRetiredRoom) {
        // No room: the lent state is needed back first; one in use is closed where it is.
        if (currentLent)
            return false;
        closeNow(current);
        return true;
    }
    lua_State* L = current;
    if (currentLent) {
        LuaCollector::disown();
        retired[retiredCount++] = L;
    } else if (entries > 0) {
        retired[retiredCount++] = L;
    } else {
        closeNow(L);
    }
    current = nullptr;
    currentLent = false;
    lentForTest = false;
    updatePhase();
    return true;
}

bool closing()
{
    return closingNow > 0;
}

void closeRetired()
{
    if (entries > 0 || closingNow > 0)
        return;
    for (int i = retiredCount - 1; i >= 0; --i) {
        lua_State* state = retired[i];
        if (LuaCollector::holds(state))
            continue;
        for (int j = i + 1; j < retiredCount; ++j)
            retired[j - 1] = retired[j];
        --retiredCount;
        closeNow(state);
    }
}

bool mayLend()
{
    return current && !currentLent && !currentClosing && entries == 0 && closingNow == 0 && !lentOut &&
           !LuaCollector::busy();
}

void lend()
{
    if (!mayLend())
        return;
    currentLent = true;
    lentOut = true;
    updatePhase();
    LuaCollector::lend(current);
    // Tests that count steps exactly take the state back at once.
    if (LuaCollector::patientForTest()) {
        LuaCollector::Result result;
        if (LuaCollector::takeBack(result, true))
            finishTakeBack(result);
    }
}

void setUsedWhenLent(int bytes)
{
    heapWhenLent = bytes;
}

int usedWhenLent()
{
    return heapWhenLent;
}

void setHolderCheck(void (*onViolation)())
{
    violation.store(onViolation);
}

void checkHolder()
{
    if (phaseNow.load(std::memory_order_relaxed) != Phase::Lent || LuaCollector::onCollectorThread())
        return;
    if (void (*handler)() = violation.load(std::memory_order_relaxed))
        handler();
}

void* retiredCloseMark()
{
    static char mark;
    return &mark;
}

void lendForTest(bool lent)
{
    lentForTest = lent;
    currentLent = lent || (lentOut && LuaCollector::holds(current));
    updatePhase();
}

} // namespace LuaGate
