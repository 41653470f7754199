// A counting semaphore and the grant through which a thread holds one of its
// units (the outbound connection slots).
#ifndef ZELVO_UTIL_SEMAPHORE_H
#define ZELVO_UTIL_SEMAPHORE_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

// A number of free units. Any thread may wait for, try for or post a unit.
class CSemaphore
{
public:
    // nUnits free units; a negative count is a programming error (assertion).
    explicit CSemaphore(int nUnits);
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Takes one unit, waiting as long as none is free. The wait is an
    // interruption point of boost::thread: interrupting the waiting thread
    // ends it with boost::thread_interrupted and no unit taken.
    void Wait();
    // Takes one unit only when one is free; never waits.
    bool TryWait();
    // Gives one unit back and wakes one waiter.
    void Post();

private:
    boost::mutex mutex;
    boost::condition_variable condition;
    int nValue;  // free units; guarded by mutex
};

// At most one unit of a semaphore, given back when the grant is released or
// destroyed. Belongs to one thread at a time (its holder); handing it over
// with MoveTo moves the unit.
class CSemaphoreGrant
{
public:
    // Holds nothing and belongs to no semaphore.
    CSemaphoreGrant() : sem(nullptr), fHaveGrant(false) {}
    // A grant of sema: waits for a unit (Acquire), or with fTry only tries
    // (TryAcquire; test the grant to learn whether it holds one).
    explicit CSemaphoreGrant(CSemaphore& sema, bool fTry = false);
    // Releases the unit it holds.
    ~CSemaphoreGrant() { Release(); }
    CSemaphoreGrant(const CSemaphoreGrant&) = delete;
    CSemaphoreGrant& operator=(const CSemaphoreGrant&) = delete;

    // Takes a unit, waiting for one (an interruption point, as
    // CSemaphore::Wait); nothing when one is held already.
    void Acquire();
    // Takes a unit when one is free; true when the grant now holds one.
    bool TryAcquire();
    // Gives the unit back, if one is held.
    void Release();
    // grant releases what it held and takes over this grant's semaphore and
    // unit; this grant is left holding nothing.
    void MoveTo(CSemaphoreGrant& grant);

    explicit operator bool() const { return fHaveGrant; }

    CSemaphore* sem;  // the semaphore the unit belongs to, or null
    bool fHaveGrant;  // a unit is held
};

#endif // ZELVO_UTIL_SEMAPHORE_H
