#include "base/WorkerPool.h"
#include "tests/support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits for what the threads do: the verdict is what they did, the bound only ends a test that
// would otherwise never end.
template <class Pred> bool eventually(Pred pred, WorkerPool* nudged = nullptr)
{
    for (int i = 0; i < 60000; ++i) {
        if (pred())
            return true;
        if (nudged)
            nudged->nudge();
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

WorkerPool::Item item(unsigned party, std::function<void()> body, std::string group = std::string())
{
    WorkerPool::Item made;
    made.party = party;
    made.group = std::move(group);
    made.run = [body = std::move(body)](const WorkerPool::Turn&) { body(); };
    return made;
}

} // namespace

// A hostile party whose items all hang holds its own share of threads and its own queue, no more:
// an honest party and the program itself each get their threads at once, beside it and after its
// queue is full; the threads are bounded by the parties' shares.
TEST(WorkerPool, EachPartyKeepsItsShareBesideOneThatHoldsAllOfItsOwn)
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::LuaOutside;
    policy.partyThreads = 2;
    policy.partyQueued = 4;
    WorkerPool pool(policy);

    constexpr unsigned kHostile = 7;
    constexpr unsigned kHonest = 3;
    constexpr unsigned kProgram = 0;
    auto gate = std::make_shared<Gate>();
    std::atomic<int> hostileRan{0};
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(pool.submit(item(kHostile, [gate, &hostileRan] { ++hostileRan; gate->pass(); })),
                  WorkerPool::Taken::Refused);
    ASSERT_TRUE(eventually([&] { return gate->inside() == 2; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.submit(item(kHostile, [gate, &hostileRan] { ++hostileRan; gate->pass(); })),
                  WorkerPool::Taken::Waits);
    EXPECT_EQ(pool.submit(item(kHostile, [] {})), WorkerPool::Taken::Refused) << "past its queue";

    std::atomic<int> honestDone{0};
    std::atomic<int> programDone{0};
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_NE(pool.submit(item(kHonest, [&] { ++honestDone; })), WorkerPool::Taken::Refused);
            EXPECT_NE(pool.submit(item(kProgram, [&] { ++programDone; })), WorkerPool::Taken::Refused);
        }
        EXPECT_TRUE(eventually([&] { return honestDone == 4 * round && programDone == 4 * round; }));
    }
    EXPECT_EQ(hostileRan.load(), 2) << "the hostile party's further items wait for its own threads";
    EXPECT_EQ(pool.busyOf(kHostile), 6);
    EXPECT_LE(pool.threads(), 3 * 2 + 0) << "no thread beyond the shares";

    gate->open();
    EXPECT_TRUE(eventually([&] { return pool.busy() == 0; }));
    EXPECT_EQ(hostileRan.load(), 6);
}

// An item that runs past heldAfter no longer holds the items behind it: a thread is started in
// their place, up to the held bound; its group's items wait until it ends; once it ends, what
// waited runs.
TEST(WorkerPool, AHeldThreadIsReplacedUpToTheBound)
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::Pictures;
    policy.running = 1;
    policy.heldAfter = 20ms;
    policy.held = 2;
    policy.spare = 1;
    WorkerPool pool(policy);

    auto gate = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    std::atomic<int> ran{0};
    ASSERT_NE(pool.submit(item(0, [gate] { gate->pass(); }, "/share")), WorkerPool::Taken::Refused);
    ASSERT_TRUE(eventually([&] { return gate->inside() == 1; }));
    // Behind the held one: an item of its folder waits for it, one of another folder is taken by a
    // thread started in its place.
    ASSERT_NE(pool.submit(item(0, [&ran] { ran += 100; }, "/share")), WorkerPool::Taken::Refused);
    ASSERT_NE(pool.submit(item(0, [&ran] { ++ran; }, "/card")), WorkerPool::Taken::Refused);
    EXPECT_TRUE(eventually([&] { return ran == 1; }, &pool));

    // A second held thread, then the bound: nothing more is started while both hold.
    ASSERT_NE(pool.submit(item(0, [second] { second->pass(); }, "/other")), WorkerPool::Taken::Refused);
    ASSERT_TRUE(eventually([&] { return second->inside() == 1; }, &pool));
    std::this_thread::sleep_for(2 * policy.heldAfter);
    ASSERT_NE(pool.submit(item(0, [&ran] { ran += 10; }, "/card")), WorkerPool::Taken::Refused);
    for (int i = 0; i < 20; ++i) {
        pool.nudge();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(pool.threads(), 2);

    second->open();
    EXPECT_TRUE(eventually([&] { return ran == 11; }, &pool));
    gate->open();
    EXPECT_TRUE(eventually([&] { return ran == 111 && pool.busy() == 0; }, &pool));
}

// In order, a party's items run one at a time as they were handed over, whatever the other
// parties do; one party held does not hold another's.
TEST(WorkerPool, InOrderEachPartysItemsRunOneAtATimeAsHandedOver)
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::FileWork;
    policy.inOrder = true;
    policy.spare = 2;
    WorkerPool pool(policy);

    std::mutex mutex;
    std::map<unsigned, std::vector<int>> seen;
    std::map<unsigned, int> inside;
    int mostInside = 0;
    auto record = [&](unsigned party, int n) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            mostInside = std::max(mostInside, ++inside[party]);
        }
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(mutex);
        seen[party].push_back(n);
        --inside[party];
    };
    auto gate = std::make_shared<Gate>();
    ASSERT_NE(pool.submit(item(9, [gate] { gate->pass(); })), WorkerPool::Taken::Refused);
    for (int n = 0; n < 200; ++n) {
        for (unsigned party : {1u, 2u, 9u})
            ASSERT_NE(pool.submit(item(party, [&record, party, n] { record(party, n); })), WorkerPool::Taken::Refused);
    }
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen[1].size() == 200 && seen[2].size() == 200;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(seen[9].empty()) << "behind its own held item";
    }
    gate->open();
    EXPECT_TRUE(eventually([&] { return pool.busy() == 0; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(mostInside, 1);
    for (unsigned party : {1u, 2u, 9u}) {
        ASSERT_EQ(seen[party].size(), 200u);
        for (int n = 0; n < 200; ++n)
            EXPECT_EQ(seen[party][n], n) << "party " << party;
    }
}

// Destroying the pool waits for no held thread: the items not started are dropped (what they hold
// goes back), the held one ends on its thread once the outside answers, and what it holds of the
// pool outlives the pool's owner.
TEST(WorkerPool, DestroyingThePoolWaitsForNoHeldThread)
{
    auto gate = std::make_shared<Gate>();
    auto heldByDropped = std::make_shared<int>(0);
    auto heldByRunning = std::make_shared<int>(0);
    std::atomic<bool> droppedRan{false};
    std::atomic<bool> runningEnded{false};
    {
        WorkerPool::Policy policy;
        policy.kind = ThreadKind::FileWork;
        policy.inOrder = true;
        WorkerPool pool(policy);
        ASSERT_NE(pool.submit(item(0, [gate, heldByRunning, &runningEnded] {
                      gate->pass();
                      runningEnded = true;
                  })),
                  WorkerPool::Taken::Refused);
        ASSERT_TRUE(eventually([&] { return gate->inside() == 1; }));
        ASSERT_NE(pool.submit(item(0, [heldByDropped, &droppedRan] { droppedRan = true; })), WorkerPool::Taken::Refused);
        EXPECT_EQ(heldByDropped.use_count(), 2);
    }
    EXPECT_EQ(heldByDropped.use_count(), 1) << "a dropped item's hold goes back with the pool";
    EXPECT_EQ(heldByRunning.use_count(), 2) << "the held item is its thread's still";
    gate->open();
    EXPECT_TRUE(eventually([&] { return runningEnded && heldByRunning.use_count() == 1; }));
    EXPECT_FALSE(droppedRan.load());
}

// An item whose owner dropped it leaves the queue without running and without counting against
// its party's queue; a thread told its start and idle wait.
TEST(WorkerPool, DroppedItemsLeaveAndTurnsSayTheirThread)
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::Pictures;
    policy.partyThreads = 1;
    policy.partyQueued = 2;
    policy.measureIdle = true;
    std::atomic<int> started{0};
    policy.threadStarted = [&started] { ++started; };
    WorkerPool pool(policy);

    auto gate = std::make_shared<Gate>();
    ASSERT_NE(pool.submit(item(5, [gate] { gate->pass(); })), WorkerPool::Taken::Refused);
    ASSERT_TRUE(eventually([&] { return gate->inside() == 1; }));
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> droppedRan{false};
    for (int i = 0; i < 2; ++i) {
        WorkerPool::Item one = item(5, [&droppedRan] { droppedRan = true; });
        one.dropped = [dropped] { return dropped->load(); };
        EXPECT_EQ(pool.submit(std::move(one)), WorkerPool::Taken::Waits);
    }
    EXPECT_EQ(pool.submit(item(5, [] {})), WorkerPool::Taken::Refused);
    dropped->store(true);
    std::atomic<int> tid{-1};
    WorkerPool::Item told;
    told.party = 5;
    told.run = [&tid](const WorkerPool::Turn& turn) { tid = turn.tid; };
    EXPECT_EQ(pool.submit(std::move(told)), WorkerPool::Taken::Waits);
    gate->open();
    EXPECT_TRUE(eventually([&] { return tid.load() != -1 && pool.busy() == 0; }));
    EXPECT_GT(tid.load(), 0);
    EXPECT_FALSE(droppedRan.load());
    EXPECT_GE(started.load(), 1);
}

// A party's share is its running instance's: reloaded, a hostile party whose items hang gets its
// whole share at once; what its ended instance left queued is dropped, what it left running is not
// waited for, and an item of the ended instance is refused. Its leftovers count against no one up
// to the bound in all, and against it again past that, so reloads make no threads without end;
// the honest party and the program itself get their threads all along.
TEST(WorkerPool, AReloadedPartyHasItsWholeShareAtOnce)
{
    WorkerPool::Policy policy;
    policy.kind = ThreadKind::Pictures;
    policy.partyThreads = 2;
    policy.partyQueued = 4;
    policy.leftBehind = 4;
    policy.heldAfter = 20ms;
    WorkerPool pool(policy);

    constexpr unsigned kHostile = 7;
    constexpr unsigned kHonest = 3;
    constexpr unsigned kProgram = 0;
    std::vector<std::shared_ptr<Gate>> gates;
    // Two items of the instance, from two folders, that hang on a gate of their own.
    auto hangTwo = [&](unsigned instance) {
        gates.push_back(std::make_shared<Gate>());
        for (const char* folder : {"/a", "/b"}) {
            WorkerPool::Item hung = item(kHostile, [gate = gates.back()] { gate->pass(); }, folder);
            hung.instance = instance;
            EXPECT_NE(pool.submit(std::move(hung)), WorkerPool::Taken::Refused);
        }
        return eventually([&] { return gates.back()->inside() == 2; });
    };
    std::atomic<int> honestDone{0};
    std::atomic<int> programDone{0};
    auto neighboursRun = [&] {
        const int honest = honestDone;
        const int program = programDone;
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(pool.submit(item(kHonest, [&] { ++honestDone; }, "/share")), WorkerPool::Taken::Refused);
            EXPECT_NE(pool.submit(item(kProgram, [&] { ++programDone; }, "/share")), WorkerPool::Taken::Refused);
        }
        return eventually([&] { return honestDone == honest + 2 && programDone == program + 2; });
    };

    std::atomic<int> ran{0};
    for (unsigned instance = 1; instance <= 2; ++instance) {
        SCOPED_TRACE(instance);
        ASSERT_TRUE(hangTwo(instance));
        auto queuedHold = std::make_shared<int>(0);
        WorkerPool::Item queued = item(kHostile, [queuedHold, &ran] { ran += 100; });
        queued.instance = instance;
        EXPECT_EQ(pool.submit(std::move(queued)), WorkerPool::Taken::Waits) << "its share is held";
        EXPECT_TRUE(neighboursRun());

        // Reloaded: the next instance's item runs at once beside the held ones, from their folder.
        std::this_thread::sleep_for(2 * policy.heldAfter);
        WorkerPool::Item next = item(kHostile, [&ran] { ++ran; }, "/a");
        next.instance = instance + 1;
        EXPECT_EQ(pool.submit(std::move(next)), WorkerPool::Taken::Handed);
        EXPECT_TRUE(eventually([&] { return ran == static_cast<int>(instance); }));
        EXPECT_EQ(queuedHold.use_count(), 1) << "the ended instance's queued item is dropped";
        WorkerPool::Item late = item(kHostile, [&ran] { ran += 1000; });
        late.instance = instance;
        EXPECT_EQ(pool.submit(std::move(late)), WorkerPool::Taken::Refused) << "an ended instance's item";
        EXPECT_TRUE(neighboursRun());
    }

    // Four left by ended instances, within the bound: the third instance's two run. Ended too, six
    // are left: past the bound, the fourth instance's share counts them, and its item waits.
    ASSERT_TRUE(hangTwo(3));
    WorkerPool::Item fourth = item(kHostile, [&ran] { ++ran; });
    fourth.instance = 4;
    EXPECT_EQ(pool.submit(std::move(fourth)), WorkerPool::Taken::Waits);
    EXPECT_TRUE(neighboursRun());
    EXPECT_EQ(ran.load(), 2);
    EXPECT_LE(pool.threads(), 6 + 2 + 2) << "no thread beyond the leftovers and the shares";

    gates[0]->open();
    EXPECT_TRUE(eventually([&] { return ran == 3; })) << "back within the bound";
    for (const auto& gate : gates)
        gate->open();
    EXPECT_TRUE(eventually([&] { return pool.busy() == 0; }));
    EXPECT_EQ(ran.load(), 3);
}
