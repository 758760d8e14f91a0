#pragma once

#include "base/Threads.h"
#include "tests/support/MachineQueue.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

// A busy machine, made for the threads of one kind: while it lives, those threads run at a low
// priority (`nice`, 19 the lowest) on one processor beside a busy loop there, so that past their
// first slice they wait for that processor far longer than they run (at 19, about 70 times as
// long, times the loops on that processor; at 10, about 10 times); its end puts them back. ok() is
// false where threads cannot be kept to one processor.
class StarvedThreads
{
public:
    explicit StarvedThreads(ThreadKind kind, int nice = 19)
    {
        if (!tasksOf(::getpid(), threadName(kind), &threads_) || threads_.empty() || ::sched_getaffinity(0, sizeof all_, &all_) != 0)
            return;
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &all_))
            ++cpu;
        CPU_ZERO(&one_);
        CPU_SET(cpu, &one_);
        for (int tid : threads_) {
            if (::sched_setaffinity(tid, sizeof one_, &one_) != 0)
                return;
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
        }
        std::atomic<int> pinned{0};
        busy_ = std::thread([this, &pinned] {
            pinned = ::sched_setaffinity(0, sizeof one_, &one_) == 0 ? 1 : -1;
            while (!stop_.load(std::memory_order_relaxed)) {
            }
        });
        while (pinned.load() == 0)
            std::this_thread::yield();
        ok_ = pinned.load() == 1;
    }
    ~StarvedThreads()
    {
        stop_ = true;
        if (busy_.joinable())
            busy_.join();
        for (int tid : threads_) {
            ::sched_setaffinity(tid, sizeof all_, &all_);
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
        }
    }
    StarvedThreads(const StarvedThreads&) = delete;
    StarvedThreads& operator=(const StarvedThreads&) = delete;

    bool ok() const { return ok_; }

private:
    std::vector<int> threads_;
    cpu_set_t all_ = {};
    cpu_set_t one_ = {};
    std::atomic<bool> stop_{false};
    std::thread busy_;
    bool ok_ = false;
};
