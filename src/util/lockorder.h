// The lock-order checker of test and sanitizer builds (ZELVO_DEBUG_LOCKORDER):
// every lock a thread waits for while it holds others records the pairs
// (held -> taken) with the places that took them; a pair met in both orders,
// in any two threads, can deadlock, so the program stops there with the four
// places printed. Without ZELVO_DEBUG_LOCKORDER the calls are empty.
#ifndef ZELVO_UTIL_LOCKORDER_H
#define ZELVO_UTIL_LOCKORDER_H

#ifdef ZELVO_DEBUG_LOCKORDER

// Called by the lock before it waits for (fTry: tries) pLock, which the
// calling thread does not hold yet. Records the pairs and stops the program
// (abort) on a pair seen in the other order. A try never waits, so it records
// no pair of its own; the locks taken while it is held do.
void LockOrderBefore(const void* pLock, const char* pszName, const char* pszFile, int nLine, bool fTry);
// Called by the lock once it holds pLock (first level only).
void LockOrderTaken(const void* pLock, const char* pszName, const char* pszFile, int nLine);
// Called by the lock when the calling thread has released pLock's last level.
void LockOrderReleased(const void* pLock);
// Called by a lock that goes away: forgets its pairs, so that a new lock at
// the same address starts clean.
void LockOrderForget(const void* pLock);

#else

inline void LockOrderBefore(const void*, const char*, const char*, int, bool) {}
inline void LockOrderTaken(const void*, const char*, const char*, int) {}
inline void LockOrderReleased(const void*) {}
inline void LockOrderForget(const void*) {}

#endif

#endif // ZELVO_UTIL_LOCKORDER_H
