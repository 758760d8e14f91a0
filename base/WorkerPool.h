#pragma once

#include "base/Threads.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Worker threads shared by parties (an application, the program itself: whatever a kind of work
// calls a party), each kind with a policy of its own:
// - a reserved share: the threads one party's items hold at once, running or held. A party below
//   its share always gets a thread for its next item (a free one, or one started for it), however
//   many the others hold; past it, its further items wait for its own threads;
// - a held thread replaced: an item that has run for heldAfter (waiting, most likely, on a file
//   system that stopped answering) no longer counts as running, and another thread takes the
//   items behind it, up to a bound of held threads in all; a party's items of the same group (a
//   folder) as one of its held items wait until it ends, so that one file system holds one thread
//   per group and party at most;
// - a share per running instance: a party's items of a later instance (a reloaded application)
//   end its earlier one: what that left queued is dropped, and what it left running counts against
//   no share and keeps nothing waiting, up to a bound of such threads in all; past it, a party's
//   leftovers count against its share again, so that no reloading makes threads without end;
// - order: a party's items may run one at a time, in the order they were handed over;
// - bounds: threads running unheld items in all, held threads in all, items of one party waiting
//   for a thread (one more is refused at once, others' are not).
// Threads are started through startThread, named after the kind. Nothing waits for a thread:
// destroying the pool drops the items not started yet and leaves the running ones to their
// threads, which end once their item does (the pool's state lives until its last thread ends).
class WorkerPool
{
public:
    struct Policy
    {
        ThreadKind kind = ThreadKind::FileWork;
        // Threads one party's items hold at once, running or held; 0: no bound.
        unsigned partyThreads = 0;
        // Items of one party waiting for a thread; 0: no bound.
        unsigned partyQueued = 0;
        // Threads running items not held, of all parties together; 0: no bound.
        unsigned running = 0;
        // How long an item runs before its thread counts as held (0: never), and the held threads
        // past which none is replaced (0: no bound).
        std::chrono::milliseconds heldAfter{0};
        unsigned held = 0;
        // Threads left running by parties' ended instances that count against no share; past them,
        // a party's leftovers count against its share again.
        unsigned leftBehind = 0;
        // A party's items run one at a time, in the order they were handed over.
        bool inOrder = false;
        // Idle threads kept; a thread idle beyond them ends once it has been idle for idleEnd (at
        // once for 0).
        unsigned spare = 0;
        std::chrono::milliseconds idleEnd{0};
        // How long a thread that ended an item looks for the next one before it sleeps: a thread
        // still awake takes it without being woken.
        uint64_t spinNs = 0;
        // Each item is told what its thread had waited for a processor when it last went idle
        // (Turn::queuedIdle); off, it reads 0.
        bool measureIdle = false;
        // Runs on each new thread before its first item.
        std::function<void()> threadStarted;
    };

    // What an item's thread tells it.
    struct Turn
    {
        // The thread's kernel ID.
        int tid = 0;
        // What the thread had waited for a processor when it last went idle (0: a new thread; its
        // start is a wait for a processor too), when the policy measures it.
        uint64_t queuedIdle = 0;
    };

    struct Item
    {
        unsigned party = 0;
        // Items of the party from the group of a held one wait until it ends (a folder).
        std::string group;
        std::function<void(const Turn&)> run;
        // Optional: an item that says true leaves the queue without running (its owner dropped it).
        std::function<bool()> dropped;
        // The party's instance it is for, a number that grows (a reloaded application's next run).
        // The first item of a later instance ends the earlier ones; an item of an ended instance is
        // refused.
        unsigned instance = 0;
    };

    enum class Taken : unsigned char {
        Refused,  // the party's queue is full, its instance ended, or no thread could be had: nothing queued
        Waits,    // queued: it waits for a thread of its party's share, or behind a held item
        Handed,   // a thread is free for it or was started for it: it waits for nothing but a processor
    };

    explicit WorkerPool(Policy policy);
    // Drops the items not started yet; waits for no thread.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread: queues an item.
    Taken submit(Item item);
    // Any thread: starts a thread where none is free for an item that may run, in place of held
    // ones (a held thread is seen by someone looking: an owner waiting, or an idle thread).
    void nudge();

    // Any thread: items running or queued, of all parties or of one; threads in all (tests).
    int busy() const;
    int busyOf(unsigned party) const;
    int threads() const;

    struct Core;

private:
    std::shared_ptr<Core> core;
};
