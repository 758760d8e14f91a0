#include "base/JsonFileLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex mutex;
std::condition_variable released;
std::thread::id owner;
JsonFileLock::Session session = JsonFileLock::None;

} // namespace

JsonFileLock::Session JsonFileLock::acquire()
{
    std::unique_lock<std::mutex> lock(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (owner == self)
        return session;
    released.wait(lock, [] { return owner == std::thread::id(); });
    owner = self;
    session = None;
    return None;
}

void JsonFileLock::setSession(Session s)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (owner == std::this_thread::get_id())
        session = s;
}

void JsonFileLock::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (owner != std::this_thread::get_id())
            return;
        owner = std::thread::id();
        session = None;
    }
    released.notify_all();
}

JsonFileLock::Session JsonFileLock::heldSession()
{
    std::lock_guard<std::mutex> lock(mutex);
    return owner == std::this_thread::get_id() ? session : None;
}

bool JsonFileLock::isBusy()
{
    std::lock_guard<std::mutex> lock(mutex);
    return owner != std::thread::id();
}
