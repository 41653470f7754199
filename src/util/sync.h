// Recursive, owner-recording locks and the scoped guards through which every
// component takes them (LOCK, LOCK2, TRY_LOCK).
#ifndef ZELVO_UTIL_SYNC_H
#define ZELVO_UTIL_SYNC_H

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

#include "util/lockorder.h"
#include "util/threadsafety.h"

// A recursive mutex that records its owning thread. The owner may take it
// again; it becomes free when the owner has released it as often as it took
// it. Satisfies Lockable, so std::unique_lock and boost::condition_variable_any
// work with it. Releasing a lock the calling thread does not hold is a
// programming error (assertion). In builds with the lock-order checker each
// first level taken and released is reported to it (util/lockorder.h), with
// the place given to lock() or try_lock().
class CAPABILITY("mutex") CCriticalSection
{
public:
    CCriticalSection() = default;
    ~CCriticalSection() { LockOrderForget(this); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Waits as long as needed; a thread that owns the lock only counts up.
    void lock() EXCLUSIVE_LOCK_FUNCTION() { lock("unnamed lock", "unknown place", 0); }
    void lock(const char* pszName, const char* pszFile, int nLine) EXCLUSIVE_LOCK_FUNCTION()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_count;
            return;
        }
        LockOrderBefore(this, pszName, pszFile, nLine, false);
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
        m_count = 1;
        LockOrderTaken(this, pszName, pszFile, nLine);
    }

    // Takes the lock only if it is free or already owned by this thread; never waits.
    bool try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(true) { return try_lock("unnamed lock", "unknown place", 0); }
    bool try_lock(const char* pszName, const char* pszFile, int nLine) EXCLUSIVE_TRYLOCK_FUNCTION(true)
    {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_count;
            return true;
        }
        LockOrderBefore(this, pszName, pszFile, nLine, true);
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_count = 1;
        LockOrderTaken(this, pszName, pszFile, nLine);
        return true;
    }

    // Releases one level; the last one frees the lock.
    void unlock() UNLOCK_FUNCTION()
    {
        assert(IsHeldByCurrentThread() && m_count > 0);
        if (--m_count == 0) {
            LockOrderReleased(this);
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
            m_mutex.unlock();
        }
    }

    // True when the calling thread owns the lock.
    bool IsHeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    // Only the owner writes its own id here, and clears it before releasing
    // m_mutex, so a thread reading its own id knows it owns the lock.
    std::atomic<std::thread::id> m_owner{};
    unsigned int m_count = 0;  // recursion depth; touched only by the owner
    std::mutex m_mutex;
};

// Scoped guard over one CCriticalSection. The name (the source text of the
// lock expression), file and line are kept for diagnostics only. With fTry it
// never waits and holds the lock only when it was free or already owned by
// this thread; test the guard to learn which. Releases one level on
// destruction when it holds the lock.
// For the thread-safety analysis a guard holds its lock, also after a failed
// try (the analysis cannot follow the test of the guard).
class SCOPED_CAPABILITY CMutexLock
{
public:
    CMutexLock(CCriticalSection& cs, const char* pszName, const char* pszFile, int nLine, bool fTry = false)
        EXCLUSIVE_LOCK_FUNCTION(cs);
    // A null lock throws boost::lock_error "boost unique_lock has no mutex".
    CMutexLock(CCriticalSection* pcs, const char* pszName, const char* pszFile, int nLine, bool fTry = false)
        EXCLUSIVE_LOCK_FUNCTION(pcs);
    ~CMutexLock() UNLOCK_FUNCTION();
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

    bool owns_lock() const { return fOwned; }
    explicit operator bool() const { return fOwned; }

private:
    void Enter(const char* pszName, const char* pszFile, int nLine, bool fTry);

    CCriticalSection* pcs;
    bool fOwned = false;
};

#define ZELVO_SYNC_PASTE2(a, b) a##b
#define ZELVO_SYNC_PASTE(a, b) ZELVO_SYNC_PASTE2(a, b)

// Holds cs to the end of the enclosing scope.
#define LOCK(cs) CMutexLock ZELVO_SYNC_PASTE(criticalblock, __COUNTER__)(cs, #cs, __FILE__, __LINE__)
// Holds cs1 and then cs2 (in the node's lock order) to the end of the scope.
#define LOCK2(cs1, cs2)                                                               \
    CMutexLock ZELVO_SYNC_PASTE(criticalblock, __COUNTER__)(cs1, #cs1, __FILE__, __LINE__); \
    CMutexLock ZELVO_SYNC_PASTE(criticalblock, __COUNTER__)(cs2, #cs2, __FILE__, __LINE__)
// Declares guard `name` that tries cs without waiting; test `name` before the work.
#define TRY_LOCK(cs, name) CMutexLock name(cs, #cs, __FILE__, __LINE__, true)

// Stops the program when the calling thread does not hold cs; for the
// thread-safety analysis cs is held from here on.
inline void AssertLockHeldInternal(const CCriticalSection& cs) ASSERT_EXCLUSIVE_LOCK(cs)
{
    assert(cs.IsHeldByCurrentThread());
}
#define AssertLockHeld(cs) AssertLockHeldInternal(cs)

#endif // ZELVO_UTIL_SYNC_H
