// Tests of the counting semaphore and its grants across threads.
#include "util/semaphore.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <thread>

TEST(Semaphore, WaitBlocksUntilAUnitIsPosted)
{
    CSemaphore sem(1);
    EXPECT_TRUE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait());

    std::atomic<bool> fTaken{false};
    std::thread waiter([&] {
        sem.Wait();
        fTaken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fTaken);
    sem.Post();
    waiter.join();
    EXPECT_TRUE(fTaken);
    EXPECT_FALSE(sem.TryWait());  // the waiter took the posted unit
}

TEST(Semaphore, InterruptingAWaiterTakesNoUnit)
{
    CSemaphore sem(0);
    std::atomic<bool> fInterrupted{false};
    boost::thread waiter([&] {
        try {
            sem.Wait();
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waiter.interrupt();
    waiter.join();
    EXPECT_TRUE(fInterrupted);
    sem.Post();
    EXPECT_TRUE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait());
}

TEST(Semaphore, GrantHoldsOneUnitAndGivesItBack)
{
    CSemaphore sem(2);
    {
        CSemaphoreGrant a(sem);
        EXPECT_TRUE(a);
        a.Acquire();  // already held: takes no second unit
        CSemaphoreGrant b(sem, true);
        EXPECT_TRUE(b);
        CSemaphoreGrant c(sem, true);
        EXPECT_FALSE(c);  // none left
        EXPECT_FALSE(c.TryAcquire());

        b.Release();
        EXPECT_FALSE(b);
        b.Release();  // twice gives back nothing more
        EXPECT_TRUE(c.TryAcquire());
        EXPECT_FALSE(sem.TryWait());
    }
    // Both grants gave their units back when they went.
    EXPECT_TRUE(sem.TryWait());
    EXPECT_TRUE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait());
}

TEST(Semaphore, MovingAGrantMovesTheUnit)
{
    CSemaphore sem(2);
    CSemaphore other(1);
    CSemaphoreGrant target(other);
    {
        CSemaphoreGrant source(sem);
        source.MoveTo(target);  // target gives its unit of other back first
        EXPECT_FALSE(source);
        EXPECT_TRUE(target);
        EXPECT_EQ(target.sem, &sem);
    }
    // The source's end gave back nothing; target still holds one unit of sem.
    EXPECT_TRUE(other.TryWait());
    EXPECT_TRUE(sem.TryWait());
    EXPECT_FALSE(sem.TryWait());
    target.Release();
    EXPECT_TRUE(sem.TryWait());

    CSemaphoreGrant empty;
    empty.MoveTo(target);  // an empty grant leaves target empty too
    EXPECT_FALSE(target);
    EXPECT_FALSE(sem.TryWait());
}
