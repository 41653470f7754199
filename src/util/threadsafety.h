// Attributes for clang's thread-safety analysis (-Wthread-safety): which lock
// guards a field, which locks a function needs, in what order locks are taken.
// Other compilers see nothing.
#ifndef ZELVO_UTIL_THREADSAFETY_H
#define ZELVO_UTIL_THREADSAFETY_H

#if defined(__clang__)
#define ZELVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZELVO_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define CAPABILITY(x) ZELVO_THREAD_ANNOTATION(capability(x))
// A class whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY ZELVO_THREAD_ANNOTATION(scoped_lockable)
// Read or written only with the lock held.
#define GUARDED_BY(x) ZELVO_THREAD_ANNOTATION(guarded_by(x))
// The pointed-to data is read or written only with the lock held.
#define PT_GUARDED_BY(x) ZELVO_THREAD_ANNOTATION(pt_guarded_by(x))
// This lock is taken before (after) the named ones whenever both are held.
#define ACQUIRED_BEFORE(...) ZELVO_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) ZELVO_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller holds these locks.
#define EXCLUSIVE_LOCKS_REQUIRED(...) ZELVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold these locks (the function takes them).
#define LOCKS_EXCLUDED(...) ZELVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes (releases) the lock and leaves it so for its caller.
#define EXCLUSIVE_LOCK_FUNCTION(...) ZELVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) ZELVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define EXCLUSIVE_TRYLOCK_FUNCTION(...) ZELVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// From here on the analysis counts the lock as held (a run-time check stops otherwise).
#define ASSERT_EXCLUSIVE_LOCK(...) ZELVO_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
// The function returns a reference to the lock.
#define LOCK_RETURNED(x) ZELVO_THREAD_ANNOTATION(lock_returned(x))
// The analysis skips this function; its comment says why it is safe.
#define NO_THREAD_SAFETY_ANALYSIS ZELVO_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif // ZELVO_UTIL_THREADSAFETY_H
