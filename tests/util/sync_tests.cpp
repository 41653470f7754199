// Tests of the recursive lock and its guards across threads.
#include "util/sync.h"

#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Whether a try-guard in another thread gets the lock.
bool OtherThreadGets(CCriticalSection& cs)
{
    bool got = false;
    std::thread other([&] {
        TRY_LOCK(cs, lockOther);
        got = static_cast<bool>(lockOther);
    });
    other.join();
    return got;
}

} // namespace

TEST(Sync, RecursiveLockIsFreeOnlyAfterLastRelease)
{
    CCriticalSection cs;
    std::optional<CMutexLock> first, second, third;
    first.emplace(cs, "cs", __FILE__, __LINE__);
    second.emplace(cs, "cs", __FILE__, __LINE__);
    third.emplace(cs, "cs", __FILE__, __LINE__, true);
    EXPECT_TRUE(third->owns_lock());  // the owner always gets it again

    third.reset();
    second.reset();
    EXPECT_TRUE(cs.IsHeldByCurrentThread());
    EXPECT_FALSE(OtherThreadGets(cs));

    first.reset();
    EXPECT_FALSE(cs.IsHeldByCurrentThread());
    EXPECT_TRUE(OtherThreadGets(cs));
}

TEST(Sync, TryLockFailsAtOnceWhileAnotherThreadHolds)
{
    CCriticalSection cs;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        LOCK(cs);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    {
        TRY_LOCK(cs, lockTry);
        EXPECT_FALSE(lockTry);
        EXPECT_FALSE(cs.IsHeldByCurrentThread());
    }
    release = true;
    holder.join();
    TRY_LOCK(cs, lockAfter);
    EXPECT_TRUE(lockAfter);
}

TEST(Sync, LockWaitsForTheOwner)
{
    CCriticalSection cs;
    std::atomic<bool> entered{false};
    std::optional<CMutexLock> mine;
    mine.emplace(cs, "cs", __FILE__, __LINE__);
    std::thread waiter([&] {
        LOCK(cs);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    mine.reset();
    waiter.join();
    EXPECT_TRUE(entered);
}

TEST(Sync, LockTwoTakesBothInOrder)
{
    CCriticalSection csA, csB;
    {
        LOCK2(csA, csB);
        EXPECT_TRUE(csA.IsHeldByCurrentThread());
        EXPECT_TRUE(csB.IsHeldByCurrentThread());
        EXPECT_FALSE(OtherThreadGets(csA));
        EXPECT_FALSE(OtherThreadGets(csB));
        LOCK(csA);  // recursion inside LOCK2 is fine
        AssertLockHeld(csA);
    }
    EXPECT_TRUE(OtherThreadGets(csA));
    EXPECT_TRUE(OtherThreadGets(csB));
}

TEST(Sync, GuardsExcludeEachOther)
{
    CCriticalSection cs;
    long counter = 0;  // deliberately not atomic: the lock must protect it
    const int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if (t % 2) {
                    LOCK(cs);
                    LOCK(cs);
                    ++counter;
                } else {
                    TRY_LOCK(cs, lockTry);
                    if (!lockTry) {
                        --i;
                        continue;
                    }
                    ++counter;
                }
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(counter, long(threads) * rounds);
}

TEST(Sync, NullLockThrowsLockError)
{
    CCriticalSection* none = nullptr;
    try {
        CMutexLock guard(none, "none", __FILE__, __LINE__);
        ADD_FAILURE() << "no exception";
    } catch (const boost::lock_error& e) {
        EXPECT_NE(std::string(e.what()).find("boost unique_lock has no mutex"), std::string::npos) << e.what();
    }
}

#ifdef ZELVO_DEBUG_LOCKORDER
// Two locks taken in both orders, each order in a thread of its own (the
// first ends before the second starts, so nothing deadlocks here): the
// checker stops the program at the second and names all four places.
TEST(SyncDeathTest, LockOrderInversionStopsWithBothPlaces)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto invert = [] {
        CCriticalSection csFirst, csSecond;
        std::thread usual([&] {
            LOCK(csFirst);
            LOCK(csSecond);
        });
        usual.join();
        std::thread inverted([&] {
            LOCK(csSecond);
            LOCK(csFirst);
        });
        inverted.join();
    };
    EXPECT_DEATH(invert(),
                 "Lock order inversion: csFirst at .*sync_tests.cpp:[0-9]+ is taken while holding "
                 "csSecond at .*sync_tests.cpp:[0-9]+,.*"
                 "but before, csSecond at .*sync_tests.cpp:[0-9]+ was taken while holding "
                 "csFirst at .*sync_tests.cpp:[0-9]+");
}

// Tries never wait, a lock taken again by its owner never waits, and a lock
// that went away takes its pairs with it: none of these is an inversion.
TEST(Sync, LockOrderAcceptsTriesReentryAndNewLocksAtOldAddresses)
{
    CCriticalSection csA, csB;
    {
        LOCK(csA);
        LOCK(csB);
        LOCK(csA);  // already held: no new pair
    }
    {
        LOCK(csB);
        TRY_LOCK(csA, lockA);
        EXPECT_TRUE(lockA);
    }
    // On the heap, as the locks of peers and wallets are: ThreadSanitizer
    // learns of a lock's end from the release of its memory (a std::mutex has
    // no destructor of its own), so a lock rebuilt in place on the stack
    // would be the old one to it.
    auto csC = std::make_unique<CCriticalSection>();
    {
        LOCK(csA);
        LOCK(*csC);
    }
    csC.reset();
    csC = std::make_unique<CCriticalSection>();  // likely the same address, a lock of its own
    {
        LOCK(*csC);
        LOCK(csA);
    }
}
#endif
