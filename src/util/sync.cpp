// The scoped lock guard.
#include "util/sync.h"

#include <boost/thread/exceptions.hpp>
#include <boost/throw_exception.hpp>

#include <cerrno>

// Takes one level of a recursive lock on construction and returns it on destruction. Both
// constructors go through Enter, which records the outcome in fOwned, so a guard whose try failed
// releases nothing.
CMutexLock::CMutexLock(CCriticalSection& cs, const char* pszName, const char* pszFile, int nLine, bool fTry)
    : pcs(&cs)
{
    Enter(pszName, pszFile, nLine, fTry);
}

CMutexLock::CMutexLock(CCriticalSection* pcsIn, const char* pszName, const char* pszFile, int nLine, bool fTry)
    : pcs(pcsIn)
{
    // Checked before Enter uses the pointer; as the constructor throws, the destructor does not
    // run.
    if (pcs == nullptr)
        boost::throw_exception(boost::lock_error(EPERM, "boost unique_lock has no mutex"));
    Enter(pszName, pszFile, nLine, fTry);
}

CMutexLock::~CMutexLock()
{
    if (fOwned)
        pcs->unlock();
}

// The lock itself, which the analysis cannot follow through the try.
NO_THREAD_SAFETY_ANALYSIS void CMutexLock::Enter(const char* pszName, const char* pszFile, int nLine, bool fTry)
{
    if (fTry) {
        fOwned = pcs->try_lock(pszName, pszFile, nLine);
    } else {
        pcs->lock(pszName, pszFile, nLine);
        fOwned = true;
    }
}
