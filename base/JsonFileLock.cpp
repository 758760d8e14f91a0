/*
 * One thread id records who holds the lock, and a default-constructed id means nobody does.
 * acquire claims it, setSession and heldSession act only for the holder, and release clears it and
 * wakes the waiters.
 */
#include "base/JsonFileLock.h"

#include "base/ThreadSafety.h"

#include <condition_variable>
#include <thread>

namespace {

Mutex mutex;
std::condition_variable_any released;
std::thread::id owner GUARDED_BY(mutex);
JsonFileLock::Session session GUARDED_BY(mutex) = JsonFileLock::None;

} // namespace

JsonFileLock::Session JsonFileLock::acquire()
{
    MutexLock lock(mutex);
    const std::thread::id self = std::this_thread::get_id();
    // Repeated acquires are not counted, so a single release ends ownership.
    if (owner == self)
        return session;
    released.wait(lock, []() REQUIRES(mutex) { return owner == std::thread::id(); });
    owner = self;
    session = None;
    return None;
}

void JsonFileLock::setSession(Session s)
{
    MutexLock lock(mutex);
    if (owner == std::this_thread::get_id())
        session = s;
}

void JsonFileLock::release()
{
    {
        MutexLock lock(mutex);
        if (owner != std::this_thread::get_id())
            return;
        owner = std::thread::id();
        session = None;
    }
    // Notifying after the scope closes lets a woken thread take the mutex at once.
    released.notify_all();
}

JsonFileLock::Session JsonFileLock::heldSession()
{
    MutexLock lock(mutex);
    return owner == std::this_thread::get_id() ? session : None;
}

bool JsonFileLock::isBusy()
{
    MutexLock lock(mutex);
    return owner != std::thread::id();
}
