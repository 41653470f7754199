// The node's local clock: wall time in seconds (mockable), milliseconds and
// microseconds, the interruptible sleep and UTC time formatting.
#ifndef ZELVO_UTIL_CLOCK_H
#define ZELVO_UTIL_CLOCK_H

#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00 UTC, or the mock time when one is set.
int64_t GetTime();

// Sets the mock time that GetTime returns from now on; 0 returns to the real
// clock. For tests: nothing in the node calls it.
void SetMockTime(int64_t nMockTimeIn);

// Milliseconds and microseconds since 1970-01-01 00:00 UTC from the system's
// UTC clock; they ignore the mock time.
int64_t GetTimeMillis();
int64_t GetTimeMicros();

// Sleeps n milliseconds as an interruption point of boost::thread: interrupting
// the thread ends the sleep by throwing boost::thread_interrupted. n <= 0
// returns at once and is not an interruption point.
void MilliSleep(int64_t n);

// nTime (seconds since 1970) as UTC text in the strftime-style format, in the
// classic locale (English day and month names), e.g. "%Y-%m-%d %H:%M:%S".
std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime);

#endif // ZELVO_UTIL_CLOCK_H
