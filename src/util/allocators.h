// Memory for secrets: page locking with per-page counts, the secure allocator
// (locked and wiped) and the zero-after-free allocator (wiped only).
#ifndef ZELVO_UTIL_ALLOCATORS_H
#define ZELVO_UTIL_ALLOCATORS_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <openssl/crypto.h>

// Locks and unlocks address ranges in physical memory, so that they are never
// written to swap (mlock/munlock). Both return true on success. Locking can fail
// for want of privilege or under RLIMIT_MEMLOCK; callers tolerate that.
class MemoryPageLocker
{
public:
    bool Lock(const void* addr, size_t len);
    bool Unlock(const void* addr, size_t len);
};

// Keeps a count of live locked objects per page, so that a page shared by
// several secrets stays locked until the last of them is released. Locker is the
// page locker (MemoryPageLocker in the node; tests put in their own to watch the
// calls). The map is guarded by a plain mutex taken only inside the two range
// operations, which take no other lock: callable under any node lock.
template <class Locker>
class LockedPageManagerBase
{
public:
    // page_size must be a power of two (the program stops otherwise).
    explicit LockedPageManagerBase(size_t page_size) : page_size(page_size)
    {
        assert(!(page_size & (page_size - 1)));
        page_mask = ~(page_size - 1);
    }

    // Counts one more object on every page of [p, p + size); a page seen for
    // the first time is locked. A failed lock is not reported: the page is
    // counted all the same, and the secret is still wiped on release.
    void LockRange(void* p, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ForEachPage(p, size, [&](uintptr_t page) {
            auto it = histogram.find(page);
            if (it == histogram.end()) {
                locker.Lock(reinterpret_cast<const void*>(page), page_size);
                histogram.emplace(page, 1);
            } else {
                it->second += 1;
            }
        });
    }

    // Counts one object less on every page of [p, p + size); a page whose count
    // drops to 0 is unlocked and forgotten. Every page must have been counted by
    // LockRange (the program stops otherwise).
    void UnlockRange(void* p, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ForEachPage(p, size, [&](uintptr_t page) {
            auto it = histogram.find(page);
            assert(it != histogram.end());
            it->second -= 1;
            if (it->second == 0) {
                locker.Unlock(reinterpret_cast<const void*>(page), page_size);
                histogram.erase(it);
            }
        });
    }

    // Number of pages that currently hold at least one locked object.
    int GetLockedPageCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return (int)histogram.size();
    }

    // The page locker, for tests that watch its calls.
    Locker& GetLocker() { return locker; }

private:
    // Calls f with the base address of every page that [p, p + size) touches,
    // in ascending order; nothing for size 0.
    template <typename F>
    void ForEachPage(void* p, size_t size, F f)
    {
        if (!size) return;
        const uintptr_t base_addr = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start_page = base_addr & page_mask;
        const uintptr_t end_page = (base_addr + size - 1) & page_mask;
        for (uintptr_t page = start_page; page <= end_page; page += page_size) f(page);
    }

    Locker locker;
    std::mutex mutex;                  // guards histogram
    size_t page_size;
    uintptr_t page_mask;
    std::map<uintptr_t, int> histogram; // page base address -> live locked objects
};

// The process-wide manager over the system page size.
class LockedPageManager : public LockedPageManagerBase<MemoryPageLocker>
{
public:
    // The one instance. It is built on first use (at the latest during static
    // initialisation) and never destroyed, so that secrets held in other static
    // objects can be locked and released in any order of construction and exit.
    static LockedPageManager& Instance();

private:
    LockedPageManager();
};

// Locks the pages of an object's bytes.
template <typename T>
void LockObject(const T& t)
{
    LockedPageManager::Instance().LockRange((void*)(&t), sizeof(T));
}

// Wipes an object's bytes, then releases the lock on its pages.
template <typename T>
void UnlockObject(T& t)
{
    OPENSSL_cleanse((void*)(&t), sizeof(T));
    LockedPageManager::Instance().UnlockRange((void*)(&t), sizeof(T));
}

// Allocates n bytes and locks their pages; throws std::bad_alloc when out of memory.
void* SecureAllocate(size_t n);
// Wipes the n bytes at p, releases their page lock and frees them.
void SecureDeallocate(void* p, size_t n);

// Allocator for buffers that hold secrets (keys, passphrases): blocks are
// page-locked for their whole life and wiped before they are freed.
template <typename T>
struct secure_allocator {
    using value_type = T;
    secure_allocator() noexcept = default;
    template <typename U>
    secure_allocator(const secure_allocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(SecureAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (p) SecureDeallocate(p, n * sizeof(T));
    }
    template <typename U>
    bool operator==(const secure_allocator<U>&) const noexcept { return true; }
};

// Allocator that wipes every block before it is freed (no page locking): the
// buffers of requests, replies and decoded keys that hold no locked secret.
template <typename T>
struct zero_after_free_allocator {
    using value_type = T;
    zero_after_free_allocator() noexcept = default;
    template <typename U>
    zero_after_free_allocator(const zero_after_free_allocator<U>&) noexcept {}

    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept
    {
        if (!p) return;
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const zero_after_free_allocator<U>&) const noexcept { return true; }
};

// Text that holds a secret (a passphrase). Its heap storage comes from the
// secure allocator. A short text lives inside the string object itself, where
// no allocator sees it, so the destructor also wipes that in-object buffer.
class SecureString : public std::basic_string<char, std::char_traits<char>, secure_allocator<char>>
{
public:
    using base = std::basic_string<char, std::char_traits<char>, secure_allocator<char>>;
    using base::base;
    SecureString() = default;
    SecureString(const base& other) : base(other) {}
    SecureString(base&& other) noexcept : base(std::move(other)) {}
    SecureString(const SecureString& other) = default;
    SecureString(SecureString&& other) noexcept = default;
    SecureString& operator=(const SecureString& other) = default;
    SecureString& operator=(SecureString&& other) noexcept = default;
    using base::operator=;
    ~SecureString();
};

#endif // ZELVO_UTIL_ALLOCATORS_H
