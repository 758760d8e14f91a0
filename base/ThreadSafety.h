#pragma once

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

// Clang's thread-safety analysis (the test command runs it over every program file: tests/analysis):
// a lock is a capability, data says which lock guards it, and a function that needs a lock held
// says so. Other compilers ignore the annotations. The standard library's locks carry none, so
// guarded data sits behind the small wrappers below.
#if defined(__clang__)
#define THREAD_ANALYSIS(x) __attribute__((x))
#else
#define THREAD_ANALYSIS(x)
#endif
#define CAPABILITY(name) THREAD_ANALYSIS(capability(name))
#define SCOPED_CAPABILITY THREAD_ANALYSIS(scoped_lockable)
#define GUARDED_BY(lock) THREAD_ANALYSIS(guarded_by(lock))
#define PT_GUARDED_BY(lock) THREAD_ANALYSIS(pt_guarded_by(lock))
#define REQUIRES(...) THREAD_ANALYSIS(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) THREAD_ANALYSIS(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANALYSIS(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) THREAD_ANALYSIS(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANALYSIS(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) THREAD_ANALYSIS(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANALYSIS(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANALYSIS(locks_excluded(__VA_ARGS__))
// The order of an object's locks: a lock says which of its others are taken before or after it
// where both are held, and taking them the other way round fails the analysis.
#define ACQUIRED_BEFORE(...) THREAD_ANALYSIS(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) THREAD_ANALYSIS(acquired_after(__VA_ARGS__))

// A mutex the analysis knows.
class CAPABILITY("mutex") Mutex
{
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m.try_lock(); }

private:
    std::mutex m;
};

// Holds a Mutex for its scope. A condition wait (std::condition_variable_any) unlocks and locks it
// again inside; a predicate that reads guarded data says REQUIRES(theMutex).
class SCOPED_CAPABILITY MutexLock
{
public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : mutex(m) { mutex.lock(); }
    ~MutexLock() RELEASE()
    {
        if (held)
            mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    void lock() ACQUIRE() { mutex.lock(); held = true; }
    void unlock() RELEASE() { held = false; mutex.unlock(); }

private:
    Mutex& mutex;
    bool held = true;
};

// A read-write lock the analysis knows.
class CAPABILITY("read-write lock") SharedMutex
{
public:
    void lock() ACQUIRE() { m.lock(); }
    void unlock() RELEASE() { m.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { m.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { m.unlock_shared(); }

private:
    std::shared_mutex m;
};

// Holds a SharedMutex for reading, or for writing, for its scope.
class SCOPED_CAPABILITY ReadLock
{
public:
    explicit ReadLock(SharedMutex& m) ACQUIRE_SHARED(m) : mutex(m) { mutex.lock_shared(); }
    ~ReadLock() RELEASE() { mutex.unlock_shared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    SharedMutex& mutex;
};

class SCOPED_CAPABILITY WriteLock
{
public:
    explicit WriteLock(SharedMutex& m) ACQUIRE(m) : mutex(m) { mutex.lock(); }
    ~WriteLock() RELEASE() { mutex.unlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    SharedMutex& mutex;
};
