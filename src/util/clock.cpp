// The local clock, the interruptible sleep and UTC time formatting.
#include "util/clock.h"

#include <boost/chrono/duration.hpp>
#include <boost/date_time/gregorian/greg_year.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <locale>
#include <sstream>

namespace {
// Written only by SetMockTime; atomic so that the unlocked reads are defined.
std::atomic<int64_t> nMockTime{0};

// The range of the date type: years 1400 to 9999.
constexpr int64_t FIRST_FORMATTABLE_TIME = -17987443200LL;  // 1400-01-01 00:00:00
constexpr int64_t LAST_FORMATTABLE_TIME = 253402300799LL;   // 9999-12-31 23:59:59

// Long enough to be forever, short enough not to overflow in nanoseconds.
constexpr int64_t MAX_SLEEP_MILLIS = 100LL * 365 * 24 * 3600 * 1000;
} // namespace

int64_t GetTime()
{
    const int64_t mock = nMockTime.load(std::memory_order_relaxed);
    if (mock)
        return mock;
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SetMockTime(int64_t nMockTimeIn)
{
    nMockTime.store(nMockTimeIn, std::memory_order_relaxed);
}

int64_t GetTimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t GetTimeMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void MilliSleep(int64_t n)
{
    if (n <= 0)
        return;
    if (n > MAX_SLEEP_MILLIS)
        n = MAX_SLEEP_MILLIS;
    boost::this_thread::sleep_for(boost::chrono::milliseconds(n));
}

std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime)
{
    // Outside the date type's range the conversion to microseconds would wrap
    // and print a wrong date; refuse such times the way the date type refuses
    // a year beyond 9999.
    if (nTime < FIRST_FORMATTABLE_TIME || nTime > LAST_FORMATTABLE_TIME)
        throw boost::gregorian::bad_year();
    static const std::locale classic(std::locale::classic());
    // The locale owns the facet and deletes it.
    std::ostringstream ss;
    ss.imbue(std::locale(classic, new boost::posix_time::time_facet(pszFormat)));
    ss << boost::posix_time::from_time_t(0) + boost::posix_time::seconds(nTime);
    return ss.str();
}
