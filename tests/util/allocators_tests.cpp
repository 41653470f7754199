// Tests of the locked-page counts, the platform page locker and the wiping
// allocators.
#include "util/allocators.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bytes of one watched block, copied at the moment it is freed.
void* g_watched = nullptr;
// Read by the delete hook as the number of bytes to copy, so it must not exceed the watched block.
// A test sets it while the block is still live.
size_t g_watchedSize = 0;
std::vector<unsigned char> g_bytesAtFree;
// Cleared when a watch is set and asserted afterwards. Without it, bytes left over from an earlier
// watch could pass for a fresh result.
bool g_watchedFreed = false;

// Runs inside operator delete before the memory goes back to free, which is the last moment the
// bytes may be read. Blocks other than the watched one pass through untouched.
void RecordIfWatched(void* p)
{
    if (p != nullptr && p == g_watched) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        // The assignment may itself allocate, and release the vector's old buffer through operator
        // delete. That nested call finds a different address and records nothing.
        g_bytesAtFree.assign(b, b + g_watchedSize);
        g_watchedFreed = true;
        // One watch records one free. Left set, it would match a later, unrelated block that
        // malloc places at the same address.
        g_watched = nullptr;
    }
}

// An empty vector also counts as all zero, so the tests assert g_watchedFreed before they rely on
// this result.
bool AllZero(const std::vector<unsigned char>& v)
{
    return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == 0; });
}

} // namespace

// The system allocator as the allocators see it: every block goes back here,
// so the test can look at a block's bytes as it is handed back. (GCC cannot
// tell that these replacements pair malloc with free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    RecordIfWatched(p);
    std::free(p);
}
// The compiler may pick the sized form when it knows the block's size, so it needs the same hook
// or some frees would escape the watch.
void operator delete(void* p, size_t) noexcept
{
    RecordIfWatched(p);
    std::free(p);
}
void* operator new(size_t n)
{
    // malloc(0) may return null, while operator new must return a usable pointer, so a request for
    // zero bytes becomes one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

namespace {

// A page locker that records its calls and can be told to fail.
struct RecordingLocker {
    std::map<uintptr_t, int> locks;   // page -> Lock calls
    std::map<uintptr_t, int> unlocks; // page -> Unlock calls
    bool fail = false;

    // The call is counted before the result is chosen, so a refused lock shows up in the map too.
    // The length check holds the manager to one page per call.
    bool Lock(const void* addr, size_t len)
    {
        EXPECT_EQ(len, kPage);
        locks[reinterpret_cast<uintptr_t>(addr)]++;
        return !fail;
    }
    bool Unlock(const void* addr, size_t len)
    {
        EXPECT_EQ(len, kPage);
        unlocks[reinterpret_cast<uintptr_t>(addr)]++;
        return !fail;
    }
    static constexpr size_t kPage = 4096;
};

using TestManager = LockedPageManagerBase<RecordingLocker>;

// Addresses inside a page-aligned region; the manager only does arithmetic on them.
alignas(4096) unsigned char g_region[4 * 4096];
unsigned char* PageAt(int i) { return g_region + i * 4096; }
uintptr_t Addr(int page) { return reinterpret_cast<uintptr_t>(PageAt(page)); }

} // namespace

TEST(LockedPageManager, SharedPageStaysLockedUntilTheLastRelease)
{
    // The page size is passed in rather than taken from the system, so the arithmetic below is the
    // same on any machine.
    TestManager mgr(4096);
    RecordingLocker& locker = mgr.GetLocker();
    unsigned char* first = PageAt(0) + 100;
    unsigned char* second = PageAt(0) + 2000;

    // The ranges cover bytes 100 to 131 and 2000 to 2063, both inside page 0.
    mgr.LockRange(first, 32);
    mgr.LockRange(second, 64);
    EXPECT_EQ(locker.locks[Addr(0)], 1); // the page is locked once, counted twice
    EXPECT_EQ(mgr.GetLockedPageCount(), 1);

    mgr.UnlockRange(first, 32);
    // count() is used because operator[] would insert a zero entry for the page.
    EXPECT_EQ(locker.unlocks.count(Addr(0)), 0u);
    EXPECT_EQ(mgr.GetLockedPageCount(), 1);

    mgr.UnlockRange(second, 64);
    EXPECT_EQ(locker.unlocks[Addr(0)], 1);
    EXPECT_EQ(mgr.GetLockedPageCount(), 0);
}

TEST(LockedPageManager, RangesCoverEveryPageTheyTouch)
{
    struct Case { size_t offset; size_t size; std::vector<int> pages; };
    // The last page follows from the last byte, not from the end offset. Offset 4095 with size 2
    // ends at byte 4096, which is page 1, while offset 0 with size 4096 ends at byte 4095, still
    // page 0. Offset 100 with size 8192 ends at byte 8291, which is page 2.
    const Case cases[] = {
        {0, 0, {}},                // nothing to lock
        {0, 1, {0}},
        {0, 4096, {0}},            // exactly one page
        {4095, 2, {0, 1}},         // spans a boundary
        {4096 - 16, 32, {0, 1}},
        {100, 2 * 4096, {0, 1, 2}},
        {4096, 3 * 4096, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        TestManager mgr(4096);
        RecordingLocker& locker = mgr.GetLocker();
        mgr.LockRange(g_region + c.offset, c.size);
        EXPECT_EQ(mgr.GetLockedPageCount(), (int)c.pages.size()) << c.offset << "+" << c.size;
        EXPECT_EQ(locker.locks.size(), c.pages.size());
        for (int page : c.pages) EXPECT_EQ(locker.locks[Addr(page)], 1) << page;
        mgr.UnlockRange(g_region + c.offset, c.size);
        EXPECT_EQ(mgr.GetLockedPageCount(), 0);
        // Comparing the whole maps shows that the same pages were unlocked, each as often as it
        // was locked.
        EXPECT_EQ(locker.unlocks, locker.locks);
    }
}

TEST(LockedPageManager, FailedLockIsCountedAllTheSame)
{
    TestManager mgr(4096);
    RecordingLocker& locker = mgr.GetLocker();
    locker.fail = true;
    mgr.LockRange(PageAt(1), 10);
    mgr.LockRange(PageAt(1) + 50, 10);
    EXPECT_EQ(mgr.GetLockedPageCount(), 1);
    // The second range raises the count without trying the failed lock again.
    EXPECT_EQ(locker.locks[Addr(1)], 1);
    // Releases must balance the LockRange calls whether or not the page was really locked. The
    // first one leaves a count of one, the second reaches zero and calls Unlock.
    mgr.UnlockRange(PageAt(1), 10);
    EXPECT_EQ(mgr.GetLockedPageCount(), 1);
    mgr.UnlockRange(PageAt(1) + 50, 10);
    EXPECT_EQ(mgr.GetLockedPageCount(), 0);
    EXPECT_EQ(locker.unlocks[Addr(1)], 1);
}

TEST(LockedPageManagerDeathTest, BrokenPreconditionsStopTheProgram)
{
    // This style runs the test binary afresh for the child process instead of continuing after a
    // bare fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 4000 & 3999 is 3968, not zero, so 4000 is no power of two. The pattern matches the text of
    // the assertion, so rewording that expression breaks this test.
    EXPECT_DEATH(TestManager(4000), "!\\(page_size & \\(page_size - 1\\)\\)");
    EXPECT_DEATH(
        {
            TestManager mgr(4096);
            mgr.UnlockRange(PageAt(0), 8);
        },
        "it != histogram.end\\(\\)");
}

TEST(MemoryPageLocker, LocksRealPages)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtimes turn mlock into a no-op";
#endif
    const long page = sysconf(_SC_PAGESIZE);
    // A fresh mapping is page-aligned and shares its page with nothing else, so the locked total
    // moves for this page alone.
    void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    auto lockedKb = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        // The value after the label is in kB. stol skips the blanks before the number and stops at
        // the unit, and -1 reports that the line was not found.
        while (std::getline(status, line))
            if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
        return -1L;
    };
    MemoryPageLocker locker;
    const long before = lockedKb();
    if (!locker.Lock(p, page)) {
        munmap(p, page);
        GTEST_SKIP() << "mlock refused here (RLIMIT_MEMLOCK); the manager tolerates that";
    }
    EXPECT_GE(lockedKb(), before + page / 1024);
    EXPECT_TRUE(locker.Unlock(p, page));
    EXPECT_EQ(lockedKb(), before);
    munmap(p, page);
}

TEST(SecureAllocator, BlocksAreLockedWhileLiveAndWipedWhenFreed)
{
    LockedPageManager& mgr = LockedPageManager::Instance();
    // The instance is shared by the whole process, so the checks compare with a count taken at the
    // start rather than with zero.
    const int baseline = mgr.GetLockedPageCount();
    {
        std::vector<unsigned char, secure_allocator<unsigned char>> secret(10000, 0xa5);
        EXPECT_GE(mgr.GetLockedPageCount(), baseline + 3); // 10,000 bytes span three pages or more
        // The watch is set while the vector lives. Its destructor at the end of the scope frees
        // the block and triggers the recording.
        g_watched = secret.data();
        g_watchedSize = secret.size();
        g_watchedFreed = false;
    }
    ASSERT_TRUE(g_watchedFreed);
    EXPECT_TRUE(AllZero(g_bytesAtFree));
    EXPECT_EQ(mgr.GetLockedPageCount(), baseline);

    // A passphrase too long to live inside the string object.
    {
        SecureString pass(100, 'p');
        g_watched = pass.data();
        // The extra byte is the terminator, which the string's block holds beyond its capacity.
        g_watchedSize = pass.capacity() + 1;
        g_watchedFreed = false;
        EXPECT_GT(mgr.GetLockedPageCount(), baseline);
    }
    ASSERT_TRUE(g_watchedFreed);
    EXPECT_TRUE(AllZero(g_bytesAtFree));
    EXPECT_EQ(mgr.GetLockedPageCount(), baseline);
}

TEST(ZeroAfterFreeAllocator, BlocksAreWipedWhenFreed)
{
    LockedPageManager& mgr = LockedPageManager::Instance();
    const int baseline = mgr.GetLockedPageCount();
    {
        std::vector<char, zero_after_free_allocator<char>> buf(5000, 'z');
        EXPECT_EQ(mgr.GetLockedPageCount(), baseline); // wiped only, never locked
        g_watched = buf.data();
        g_watchedSize = buf.size();
        g_watchedFreed = false;
    }
    ASSERT_TRUE(g_watchedFreed);
    EXPECT_TRUE(AllZero(g_bytesAtFree));

    // A block given up while the vector grows is wiped too.
    std::vector<char, zero_after_free_allocator<char>> growing(64, 'g');
    // The new size is far above the capacity, so resize must move to a new block and free this
    // one. Had it grown in place, g_watchedFreed would stay false.
    g_watched = growing.data();
    g_watchedSize = 64;
    g_watchedFreed = false;
    growing.resize(100000, 'h');
    ASSERT_TRUE(g_watchedFreed);
    EXPECT_TRUE(AllZero(g_bytesAtFree));
}

TEST(SecureString, ShortTextInsideTheObjectIsWiped)
{
    alignas(SecureString) unsigned char storage[sizeof(SecureString)];
    // Placement new puts the string in storage the test owns, so the bytes can still be examined
    // after the destructor has run.
    SecureString* s = new (storage) SecureString("hunter2");
    ASSERT_EQ(*s, "hunter2");
    s->~SecureString();
    const std::string raw(reinterpret_cast<const char*>(storage), sizeof(storage));
    EXPECT_EQ(raw.find("hunter2"), std::string::npos);
    // A shorter piece is searched for as well, since a wipe that missed just the first characters
    // would pass the full-word check.
    EXPECT_EQ(raw.find("hunt"), std::string::npos);

    // Usual string use carries over.
    SecureString a = "abc";
    SecureString b = a;
    b += "def";
    // Reserving 100 characters moves the short text out of the object into a heap block, and the
    // contents must survive that.
    b.reserve(100);
    EXPECT_EQ(b, "abcdef");
    EXPECT_EQ(std::string(b.c_str()), "abcdef");
    SecureString c = std::move(b);
    EXPECT_EQ(c.size(), 6u);
}

TEST(LockObject, UnlockWipesTheObjectAndReleasesItsPages)
{
    LockedPageManager& mgr = LockedPageManager::Instance();
    const int baseline = mgr.GetLockedPageCount();
    struct Secret { unsigned char key[32]; };
    auto* secret = new Secret;
    std::fill(std::begin(secret->key), std::end(secret->key), 0x5a);
    LockObject(*secret);
    EXPECT_GT(mgr.GetLockedPageCount(), baseline);
    UnlockObject(*secret);
    // Reading the key is still valid here: UnlockObject wipes and releases the pages, but the
    // object exists until the delete below.
    EXPECT_TRUE(std::all_of(std::begin(secret->key), std::end(secret->key), [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(mgr.GetLockedPageCount(), baseline);
    delete secret;
}

TEST(SecureAllocator, ManyThreadsKeepTheCountsConsistent)
{
    LockedPageManager& mgr = LockedPageManager::Instance();
    const int baseline = mgr.GetLockedPageCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t] {
            std::vector<SecureString> held;
            for (int i = 0; i < 2000; i++) {
                // Lengths run from 40 to 339, too long for the space inside a string object, so
                // each string takes a locked heap block.
                held.emplace_back(40 + (i + t) % 300, 'k');
                // Erasing the front moves the later strings down, so locks and releases from eight
                // threads interleave on pages they may share.
                if (held.size() > 16) held.erase(held.begin());
            }
        });
    }
    // Each thread destroys its held strings as it ends, so the count is settled only after all
    // joins.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mgr.GetLockedPageCount(), baseline);
}
