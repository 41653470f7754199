// Page locking on this platform, the process-wide page manager and the
// secure allocation path.
#include "util/allocators.h"

#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

bool MemoryPageLocker::Lock(const void* addr, size_t len)
{
    return mlock(addr, len) == 0;
}

bool MemoryPageLocker::Unlock(const void* addr, size_t len)
{
    return munlock(addr, len) == 0;
}

namespace {
size_t SystemPageSize()
{
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? (size_t)n : 4096;
}
} // namespace

LockedPageManager::LockedPageManager() : LockedPageManagerBase<MemoryPageLocker>(SystemPageSize()) {}

LockedPageManager& LockedPageManager::Instance()
{
    // Deliberately never destroyed: secrets in static objects may be released
    // after every other static object is gone.
    static LockedPageManager* const instance = new LockedPageManager();
    return *instance;
}

namespace {
// Builds the manager during static initialisation, before any thread runs.
[[maybe_unused]] const LockedPageManager& g_lockedPageManagerAtStart = LockedPageManager::Instance();
} // namespace

void* SecureAllocate(size_t n)
{
    void* p = ::operator new(n);
    LockedPageManager::Instance().LockRange(p, n);
    return p;
}

void SecureDeallocate(void* p, size_t n)
{
    OPENSSL_cleanse(p, n);
    LockedPageManager::Instance().UnlockRange(p, n);
    ::operator delete(p);
}

SecureString::~SecureString()
{
    // Hand any heap block back through the secure allocator (which wipes it),
    // then wipe the buffer the string is left with: for short texts that is the
    // object's own storage, which the allocator never sees.
    clear();
    try {
        shrink_to_fit();
    } catch (...) {
    }
    OPENSSL_cleanse(data(), capacity() + 1);
}
