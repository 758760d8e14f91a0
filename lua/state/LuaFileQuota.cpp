#include "lua/state/LuaFileQuota.h"

#include "base/ThreadSafety.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>

namespace LuaFileQuota {
namespace {

struct Account {
    bool used = false;
    unsigned owner = 0;
    unsigned handles = 0;
    uint64_t bytes = 0;
};

// Room for the applications of a few reloads; an account that holds nothing gives way first.
constexpr int kAccounts = 32;
// Bytes added between two looks at the free space.
constexpr uint64_t kCheckEvery = 64 * 1024;

// The firmware's file calls and the outside workers' writes both charge the accounts.
Mutex mutex;
Account accounts[kAccounts] GUARDED_BY(mutex);
Bounds bounds GUARDED_BY(mutex) = kBounds;
uint64_t (*hostFreeSpace)() GUARDED_BY(mutex) = nullptr;
bool spaceKnown GUARDED_BY(mutex) = false;
uint64_t lastFree GUARDED_BY(mutex) = 0;
uint64_t sinceCheck GUARDED_BY(mutex) = 0;

uint64_t fileSystemFree()
{
    struct statvfs info;
    if (::statvfs(".", &info) != 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

// The account of `owner`, made when `make` (null when none is free).
Account* find(unsigned owner, bool make) REQUIRES(mutex)
{
    for (Account& account : accounts) {
        if (account.used && account.owner == owner)
            return &account;
    }
    if (!make)
        return nullptr;
    Account* spare = nullptr;
    for (Account& account : accounts) {
        if (!account.used) {
            spare = &account;
            break;
        }
        if (account.handles == 0 && (!spare || account.bytes < spare->bytes))
            spare = &account;
    }
    if (!spare)
        return nullptr;
    *spare = Account();
    spare->used = true;
    spare->owner = owner;
    return spare;
}

// True when `bytes` more leave the reserve free; the file system is asked again after every
// kCheckEvery bytes and whenever the last answer comes near the reserve.
bool roomFor(uint64_t bytes) REQUIRES(mutex)
{
    const uint64_t wanted = sinceCheck + bytes;
    if (!spaceKnown || wanted >= kCheckEvery || lastFree < bounds.reserve + wanted + kCheckEvery) {
        lastFree = hostFreeSpace ? hostFreeSpace() : fileSystemFree();
        spaceKnown = true;
        sinceCheck = 0;
    }
    if (lastFree < bounds.reserve || lastFree - bounds.reserve < sinceCheck + bytes)
        return false;
    sinceCheck += bytes;
    return true;
}

} // namespace

bool takeHandle(unsigned owner)
{
    MutexLock lock(mutex);
    Account* account = find(owner, true);
    if (!account || account->handles >= bounds.handles) {
        errno = EMFILE;
        return false;
    }
    ++account->handles;
    return true;
}

void releaseHandle(unsigned owner)
{
    MutexLock lock(mutex);
    if (Account* account = find(owner, false)) {
        if (account->handles > 0)
            --account->handles;
    }
}

bool addBytes(unsigned owner, uint64_t bytes)
{
    if (bytes == 0)
        return true;
    MutexLock lock(mutex);
    Account* account = find(owner, true);
    if (!account || account->bytes > bounds.bytes || bounds.bytes - account->bytes < bytes) {
        errno = EDQUOT;
        return false;
    }
    if (!roomFor(bytes)) {
        errno = ENOSPC;
        return false;
    }
    account->bytes += bytes;
    return true;
}

void freeBytes(unsigned owner, uint64_t bytes)
{
    MutexLock lock(mutex);
    if (Account* account = find(owner, false))
        account->bytes = account->bytes > bytes ? account->bytes - bytes : 0;
    sinceCheck = sinceCheck > bytes ? sinceCheck - bytes : 0;
}

unsigned handlesOf(unsigned owner)
{
    MutexLock lock(mutex);
    const Account* account = find(owner, false);
    return account ? account->handles : 0;
}

uint64_t bytesOf(unsigned owner)
{
    MutexLock lock(mutex);
    const Account* account = find(owner, false);
    return account ? account->bytes : 0;
}

void setBounds(const Bounds& newBounds)
{
    MutexLock lock(mutex);
    bounds = newBounds;
}

void setFreeSpace(uint64_t (*freeSpace)())
{
    MutexLock lock(mutex);
    hostFreeSpace = freeSpace;
    spaceKnown = false;
}

void reset()
{
    MutexLock lock(mutex);
    for (Account& account : accounts)
        account = Account();
    bounds = kBounds;
    spaceKnown = false;
    sinceCheck = 0;
}

} // namespace LuaFileQuota
