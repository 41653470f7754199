// A counting semaphore and its grants.
#include "util/semaphore.h"

#include <cassert>

// Counts free units under a mutex; a grant takes one through Wait or TryWait, records it in
// fHaveGrant and posts it back on release.
CSemaphore::CSemaphore(int nUnits) : nValue(nUnits)
{
    assert(nUnits >= 0);
}

void CSemaphore::Wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    // Checked again after each wakeup, which may be spurious or come after another thread took the
    // unit.
    while (nValue < 1)
        condition.wait(lock);
    nValue--;
}

bool CSemaphore::TryWait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    if (nValue < 1)
        return false;
    nValue--;
    return true;
}

void CSemaphore::Post()
{
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        nValue++;
    }
    condition.notify_one();
}

CSemaphoreGrant::CSemaphoreGrant(CSemaphore& sema, bool fTry) : sem(&sema), fHaveGrant(false)
{
    if (fTry)
        TryAcquire();
    else
        Acquire();
}

void CSemaphoreGrant::Acquire()
{
    if (fHaveGrant)
        return;
    sem->Wait();
    // Set only once Wait has returned, so an interrupted wait leaves no unit for Release to post.
    fHaveGrant = true;
}

bool CSemaphoreGrant::TryAcquire()
{
    if (!fHaveGrant && sem->TryWait())
        fHaveGrant = true;
    return fHaveGrant;
}

void CSemaphoreGrant::Release()
{
    if (!fHaveGrant)
        return;
    sem->Post();
    fHaveGrant = false;
}

void CSemaphoreGrant::MoveTo(CSemaphoreGrant& grant)
{
    // Without this, a move onto itself would give up the held unit.
    if (&grant == this)
        return;
    // Must come before sem is replaced, since Release posts to the grant's current semaphore.
    grant.Release();
    grant.sem = sem;
    grant.fHaveGrant = fHaveGrant;
    fHaveGrant = false;
}
