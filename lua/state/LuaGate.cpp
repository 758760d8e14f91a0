#include "lua/state/LuaGate.h"

#include "lua/state/LuaBudget.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaApi.h"

#include <atomic>
#include <thread>

namespace {

using LuaGate::Phase;

// States replaced while lent or in use, closed once their collection is back and no Entry is open.
constexpr int kRetiredRoom = 8;

// The lending state machine. Only the firmware thread changes it; the phase is also read by the
// allocator's check on any thread.
struct Gate {
    // The current state and what holds it.
    lua_State* current = nullptr;
    bool currentLent = false;
    bool currentClosing = false;
    bool lentForTest = false;
    std::atomic<Phase> phase{Phase::Retired};
    // Entries open now, and the guarded sequences among them.
    int entries = 0;
    int guarded = 0;
    // States closing now (the current one or retired ones): nothing is lent meanwhile.
    int closingNow = 0;
    // A collection was lent and not taken back yet (the current state's or a retired one's).
    bool lentOut = false;
    int heapWhenLent = 0;
    // States attached so far, and their count when the collection out was lent: a take-back is the
    // current state's only when it was lent for it.
    unsigned attached = 0;
    unsigned lentFor = 0;
    lua_State* retired[kRetiredRoom] = {};
    int retiredCount = 0;
    // Ticks in progress; a collection due at the end of the innermost one; that end is running it.
    int ticks = 0;
    bool collectionDue = false;
    bool tickEnding = false;

    void (*closer)(lua_State*) = nullptr;
    void (*takeBackHandler)(const LuaCollector::Result&) = nullptr;
    void (*lender)() = nullptr;
    // The thread that holds the current state when it is not lent: the one that attached it.
    std::atomic<std::thread::id> holder{};

    void updatePhase()
    {
        Phase now = Phase::Idle;
        if (!current)
            now = Phase::Retired;
        else if (currentClosing)
            now = Phase::Closing;
        else if (currentLent)
            now = Phase::Lent;
        else if (entries > 0)
            now = Phase::InCall;
        phase.store(now, std::memory_order_release);
    }

    void closeNow(lua_State* L)
    {
        LuaGate::OwnHold hold(L);
        const bool isCurrent = L == current;
        ++closingNow;
        if (isCurrent) {
            currentClosing = true;
            updatePhase();
        } else {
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
        const bool ofCurrent = result.state == current && !result.disowned && lentFor == attached;
        if (ofCurrent) {
            currentLent = lentForTest;
            updatePhase();
            if (takeBackHandler)
                takeBackHandler(result);
        }
        LuaGate::closeRetired();
    }

    void takeBack(bool wait)
    {
        LuaCollector::Result result;
        if (LuaCollector::takeBack(result, wait))
            finishTakeBack(result);
    }
};

Gate gate;

// A use of the state that did not ask the gate first (the test builds count it as a failure).
void forgottenGate()
{
    if (void (*handler)() = LuaGate::holderViolation.load(std::memory_order_relaxed))
        handler();
}

bool onHolderThread()
{
    return gate.holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace

namespace LuaGate {

StateCapability theState;

const State& Entry::state() const
{
    if (!opened)
        forgottenGate();
    return held;
}

OwnHold::OwnHold(const lua_State*)
{
    // The collection thread holds what was lent to it; any other thread, only while it holds the
    // state (no current state: one being made or closed by the thread that makes or retires it).
    if (LuaCollector::onCollectorThread())
        return;
    if (gate.current && !onHolderThread())
        forgottenGate();
}

bool hasState()
{
    return gate.current != nullptr;
}

bool isCurrent(const lua_State* L)
{
    return L && L == gate.current;
}

StateId identity()
{
    StateId id;
    id.n = gate.current ? gate.attached : 0;
    return id;
}

Phase phase()
{
    return gate.phase.load(std::memory_order_acquire);
}

bool stateLent()
{
    return phase() == Phase::Lent;
}

bool reclaim()
{
    // Tests that count steps exactly wait for it (unless they hold it).
    if (gate.lentOut)
        gate.takeBack(LuaCollector::patientForTest());
    return !gate.currentLent;
}

bool available()
{
    reclaim();
    return gate.current && !gate.currentLent && !gate.currentClosing && gate.closingNow == 0;
}

bool mayUse(WhileLent rule)
{
    if (available())
        return true;
    if (rule == WhileLent::Skip)
        LuaBudget::setCallSkipped(true);
    return false;
}

void waitForState()
{
    if (gate.lentForTest) {
        gate.lentForTest = false;
        gate.currentLent = gate.lentOut && LuaCollector::holds(gate.current);
        gate.updatePhase();
    }
    if (!gate.currentLent)
        return;
    // A collection held by a test is released: the state is needed now.
    LuaCollector::holdCollectionsForTest(false);
    gate.takeBack(true);
}

Entry::Entry(Use use) : opened(false), guarded(use == Use::Guarded)
{
    // Only the holder's thread opens one; another thread's use is a forgotten hand-over.
    if (gate.current && !onHolderThread()) {
        forgottenGate();
        return;
    }
    if (gate.entries == 0 && gate.lentOut)
        reclaim();
    if (!gate.current || gate.currentLent || gate.currentClosing || gate.closingNow > 0)
        return;
    ++gate.entries;
    if (guarded)
        ++gate.guarded;
    opened = true;
    held.L = gate.current;
    gate.updatePhase();
}

Entry::~Entry()
{
    if (!opened)
        return;
    --gate.entries;
    if (guarded)
        --gate.guarded;
    gate.updatePhase();
    if (gate.entries == 0)
        closeRetired();
}

int depth()
{
    return gate.entries;
}

int guardedDepth()
{
    return gate.guarded;
}

Tick::Tick()
{
    ++gate.ticks;
}

Tick::~Tick()
{
    --gate.ticks;
    // An Entry lives within one use: one still open when the outermost tick ends is kept beyond
    // it (a member, a static), and no collection would ever be lent again.
    if (gate.ticks == 0 && gate.entries > 0)
        forgottenGate();
    if (!gate.collectionDue)
        return;
    gate.collectionDue = false;
    gate.tickEnding = true;
    if (gate.lender)
        gate.lender();
    gate.tickEnding = false;
}

void setLender(void (*lender)())
{
    gate.lender = lender;
}

bool waitsForTickEnd()
{
    if (gate.ticks == 0 || gate.tickEnding)
        return false;
    gate.collectionDue = true;
    return true;
}

void attach(lua_State* L)
{
    gate.holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    gate.current = L;
    gate.currentLent = false;
    gate.currentClosing = false;
    gate.lentForTest = false;
    ++gate.attached;
    gate.updatePhase();
}

void setCloser(void (*handler)(lua_State*))
{
    gate.closer = handler;
}

void setTakeBack(void (*handler)(const LuaCollector::Result&))
{
    gate.takeBackHandler = handler;
}

bool retireCurrent()
{
    if (!gate.current)
        return true;
    if (gate.lentForTest && !gate.lentOut) {
        gate.lentForTest = false;
        gate.currentLent = false;
    }
    const bool waits = gate.currentLent || gate.entries > 0;
    if (waits && gate.retiredCount >= kRetiredRoom) {
        // No room: the lent state is needed back first; one in use is closed where it is.
        if (gate.currentLent)
            return false;
        gate.closeNow(gate.current);
        return true;
    }
    lua_State* L = gate.current;
    if (gate.currentLent) {
        LuaCollector::disown();
        gate.retired[gate.retiredCount++] = L;
    } else if (gate.entries > 0) {
        gate.retired[gate.retiredCount++] = L;
    } else {
        gate.closeNow(L);
    }
    gate.current = nullptr;
    gate.currentLent = false;
    gate.lentForTest = false;
    gate.updatePhase();
    return true;
}

bool closing()
{
    return gate.closingNow > 0;
}

void closeRetired()
{
    if (gate.entries > 0 || gate.closingNow > 0)
        return;
    for (int i = gate.retiredCount - 1; i >= 0; --i) {
        lua_State* state = gate.retired[i];
        if (LuaCollector::holds(state))
            continue;
        for (int j = i + 1; j < gate.retiredCount; ++j)
            gate.retired[j - 1] = gate.retired[j];
        --gate.retiredCount;
        gate.closeNow(state);
    }
}

bool mayLend()
{
    return gate.current && !gate.currentLent && !gate.currentClosing && gate.entries == 0 &&
           gate.closingNow == 0 && !gate.lentOut && !LuaCollector::busy();
}

void lend()
{
    if (!mayLend())
        return;
    gate.currentLent = true;
    gate.lentOut = true;
    gate.lentFor = gate.attached;
    gate.updatePhase();
    LuaCollector::lend(gate.current);
    // Tests that count steps exactly take the state back at once.
    if (LuaCollector::patientForTest())
        gate.takeBack(true);
}

bool collectInCall(uint64_t boundNs, uint64_t (*charged)(uint64_t), bool* whole)
{
    *whole = false;
    if (!gate.current || gate.entries == 0 || gate.currentLent || gate.currentClosing || gate.closingNow > 0 ||
        gate.lentOut)
        return false;
    gate.currentLent = true;
    gate.lentOut = true;
    gate.lentFor = gate.attached;
    gate.updatePhase();
    if (!LuaCollector::lendWithin(gate.current, boundNs, charged)) {
        gate.currentLent = gate.lentForTest;
        gate.lentOut = false;
        gate.updatePhase();
        return false;
    }
    LuaCollector::Result result;
    LuaCollector::takeBack(result, true);
    *whole = result.whole;
    gate.finishTakeBack(result);
    return true;
}

void setUsedWhenLent(int bytes)
{
    gate.heapWhenLent = bytes;
}

int usedWhenLent()
{
    return gate.heapWhenLent;
}

void setHolderCheck(void (*onViolation)())
{
    holderViolation.store(onViolation);
}

void checkHolder()
{
    // The collection thread works only on a state lent to it (the current one or a retired one).
    // Lent: nobody else allocates; otherwise only the holder's thread (no current state: one
    // being made or closed by the thread that makes or retires it).
    if (LuaCollector::onCollectorThread())
        return;
    const Phase now = gate.phase.load(std::memory_order_relaxed);
    const bool held = now != Phase::Lent && (now == Phase::Retired || onHolderThread());
    if (!held)
        forgottenGate();
}

void* retiredCloseMark()
{
    static char mark;
    return &mark;
}

void holdHere()
{
    gate.holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void lendForTest(bool lent)
{
    gate.lentForTest = lent;
    gate.currentLent = lent || (gate.lentOut && LuaCollector::holds(gate.current));
    gate.updatePhase();
}

} // namespace LuaGate
