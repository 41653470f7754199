// Bodies of the node's worker threads: named, logged at start and end, and
// ended by the thread library's interruption.
#ifndef ZELVO_UTIL_THREADS_H
#define ZELVO_UTIL_THREADS_H

#include "util/clock.h"
#include "util/log.h"

#include <boost/thread/exceptions.hpp>

#include <cstdint>
#include <exception>
#include <string>

// Names the calling thread for debuggers and system tools (cut to the 15
// characters the system keeps).
void RenameThread(const char* name);

// Thread priorities, as the nice values of a thread: the lowest, at which the
// staking thread waits and searches, and the normal one.
static constexpr int THREAD_PRIORITY_LOWEST = 19;
static constexpr int THREAD_PRIORITY_NORMAL = 0;

// Sets the calling thread's (not the process's) nice value to nPriority.
// Lowering the priority always works; raising it again needs CAP_SYS_NICE or
// an RLIMIT_NICE that allows the value, and a refused change is ignored: the
// thread then keeps running at its current priority.
void SetThreadPriority(int nPriority);

// Runs func once in a thread named "Zelvo-" + name, logging "<name> thread
// start" and then "<name> thread exit". Interruption logs "<name> thread
// interrupt" and is rethrown, ending the thread; any other exception is
// reported with PrintException (log, standard error, strMiscWarning) and
// rethrown.
template <typename Callable>
void TraceThread(const char* name, Callable func)
{
    std::string s = std::string("Zelvo-") + name;
    RenameThread(s.c_str());
    try {
        LogPrintf("%s thread start\n", name);
        func();
        LogPrintf("%s thread exit\n", name);
    } catch (const boost::thread_interrupted&) {
        LogPrintf("%s thread interrupt\n", name);
        throw;
    } catch (const std::exception& e) {
        PrintException(&e, name);
    } catch (...) {
        PrintException(nullptr, name);
    }
}

// Calls func every nMilliseconds (after a sleep that is an interruption point;
// no sleep for 0 or less) until the thread is interrupted, which logs
// "<name> thread stop" and is rethrown. Named and logged at start, and other
// exceptions reported, as in TraceThread.
template <typename Callable>
void LoopForever(const char* name, Callable func, int64_t nMilliseconds)
{
    std::string s = std::string("Zelvo-") + name;
    RenameThread(s.c_str());
    LogPrintf("%s thread start\n", name);
    try {
        while (true) {
            MilliSleep(nMilliseconds);
            func();
        }
    } catch (const boost::thread_interrupted&) {
        LogPrintf("%s thread stop\n", name);
        throw;
    } catch (const std::exception& e) {
        PrintException(&e, name);
    } catch (...) {
        PrintException(nullptr, name);
    }
}

#endif // ZELVO_UTIL_THREADS_H
