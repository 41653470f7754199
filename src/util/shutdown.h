// The shutdown request that the desktop program's loop polls.
#ifndef ZELVO_UTIL_SHUTDOWN_H
#define ZELVO_UTIL_SHUTDOWN_H

#include <atomic>

// Set once a shutdown is requested; never cleared. The desktop loop polls it and
// then runs the ordered shutdown.
extern std::atomic<bool> fRequestShutdown;

// Requests shutdown and returns at once; the ordered shutdown follows later in
// the desktop program's loop. Safe from any thread; cannot fail.
void StartShutdown();

#endif // ZELVO_UTIL_SHUTDOWN_H
