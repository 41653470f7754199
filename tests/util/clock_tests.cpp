// Tests of the local clock, mock time, the interruptible sleep and UTC formatting.
#include "util/clock.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

// An independent reference: the C library's UTC conversion in the C locale.
std::string CStrftime(const char* fmt, int64_t t)
{
    const time_t tt = static_cast<time_t>(t);
    struct tm parts {};
    gmtime_r(&tt, &parts);
    char buf[128];
    // strftime returns 0 when the text does not fit and then leaves buf undefined, so the string
    // is built from the count.
    const size_t n = strftime(buf, sizeof(buf), fmt, &parts);
    return std::string(buf, n);
}

class MockClock : public ::testing::Test
{
protected:
    // Runs after a failed check too, so that a frozen clock cannot reach the next test.
    void TearDown() override { SetMockTime(0); }
};

} // namespace

TEST(Clock, ClocksAgree)
{
    const int64_t before = std::time(nullptr);
    const int64_t seconds = GetTime();
    const int64_t millis = GetTimeMillis();
    const int64_t micros = GetTimeMicros();
    const int64_t after = std::time(nullptr);
    EXPECT_LE(before, seconds);
    EXPECT_LE(seconds, after);
    EXPECT_LE(before * 1000, millis);
    // The bound is after + 1 because std::time drops the fraction: at 10.9 s it reads 10 while the
    // millisecond clock reads 10900.
    EXPECT_LE(millis, (after + 1) * 1000);
    EXPECT_LE(millis * 1000, micros);
    EXPECT_LE(micros, (after + 1) * 1000000);
}

TEST_F(MockClock, MockTimeReplacesGetTimeOnly)
{
    SetMockTime(1444377600);
    EXPECT_EQ(GetTime(), 1444377600);
    EXPECT_EQ(GetTime(), 1444377600);  // the mock clock does not run
    // The margin of 100000000 seconds, a little over three years, tells the running clock from the
    // mocked one.
    EXPECT_GT(GetTimeMillis() / 1000, 1444377600 + 100000000LL);
    EXPECT_GT(GetTimeMicros() / 1000000, 1444377600 + 100000000LL);

    SetMockTime(0);
    const int64_t now = std::time(nullptr);
    // A second may begin between the two readings, hence the tolerance of 1.
    EXPECT_LE(std::abs(GetTime() - now), 1);
}

TEST(Clock, MilliSleepSleepsAtLeastThatLong)
{
    const auto start = std::chrono::steady_clock::now();
    MilliSleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Clock, MilliSleepIsAnInterruptionPoint)
{
    std::atomic<bool> interrupted{false};
    std::atomic<bool> returned{false};
    boost::thread worker([&] {
        try {
            // Ten minutes is far beyond the join limit of 60 seconds, so a join in time means that
            // the sleep was cut short.
            MilliSleep(10 * 60 * 1000);
            returned = true;
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // May come before the worker reaches its sleep; the request then stays pending and is raised
    // there.
    worker.interrupt();
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(60)));
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(returned);
}

TEST(Clock, MilliSleepOfZeroOrLessIsNoInterruptionPoint)
{
    std::atomic<bool> go{false};
    std::atomic<bool> passedSleeps{false};
    std::atomic<bool> interruptedAfter{false};
    boost::thread worker([&] {
        // Holds the worker until the interrupt is requested, so that both short sleeps run with a
        // request pending. The std yield is no boost interruption point and cannot use it up.
        while (!go)
            std::this_thread::yield();
        // If either call threw, boost would end the thread quietly and passedSleeps would stay
        // false.
        MilliSleep(0);
        MilliSleep(-5);
        passedSleeps = true;
        try {
            boost::this_thread::interruption_point();  // the request is still pending
        } catch (const boost::thread_interrupted&) {
            interruptedAfter = true;
        }
    });
    worker.interrupt();
    go = true;
    ASSERT_TRUE(worker.try_join_for(boost::chrono::seconds(60)));
    EXPECT_TRUE(passedSleeps);
    EXPECT_TRUE(interruptedAfter);
}

TEST(Clock, DateTimeStrFormatIsUtc)
{
    struct Case {
        const char* fmt;
        int64_t time;
        const char* want;
    };
    const Case cases[] = {
        {"%Y-%m-%d %H:%M:%S", 0, "1970-01-01 00:00:00"},
        {"%Y-%m-%dT%H:%M:%SZ", 1444377600, "2015-10-09T08:00:00Z"},
        {"%x %H:%M:%S", 1444377600, "10/09/15 08:00:00"},
        {"%H:%M:%S", 86399, "23:59:59"},
        {"%a, %d %b %Y %H:%M:%S +0000", 1444377600, "Fri, 09 Oct 2015 08:00:00 +0000"},
        {"%Y-%m-%d %H:%M:%S UTC", 1415750400, "2014-11-12 00:00:00 UTC"},
        {"%Y-%m-%d %H:%M:%S", -1, "1969-12-31 23:59:59"},
        {"%Y-%m-%d %H:%M:%S", 4294967295LL, "2106-02-07 06:28:15"},
        {"%Y-%m-%d %H:%M:%S", 253402300799LL, "9999-12-31 23:59:59"},
    };
    // A local time zone must not shift the result.
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv gave.
    const std::string savedTz = oldTz ? oldTz : "";
    // In this zone 1444377600 would read 04:00:00 instead of 08:00:00.
    setenv("TZ", "EST5EDT", 1);
    tzset();
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeStrFormat(c.fmt, c.time), c.want) << c.fmt << " " << c.time;
        EXPECT_EQ(DateTimeStrFormat(c.fmt, c.time), CStrftime(c.fmt, c.time)) << c.fmt << " " << c.time;
    }
    // An unset variable is removed again instead of being left as an empty one.
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Clock, DateTimeStrFormatRefusesTimesOutsideTheDateRange)
{
    // One second past the end of 9999, both ends of int64_t, and one second before the year 1400.
    const int64_t outside[] = {253402300800LL, INT64_MAX, INT64_MIN, -17987443201LL};
    for (int64_t t : outside)
        EXPECT_THROW(DateTimeStrFormat("%Y-%m-%d %H:%M:%S", t), std::out_of_range) << t;
    // The lower limit itself is accepted.
    EXPECT_EQ(DateTimeStrFormat("%Y-%m-%d", -17987443200LL), "1400-01-01");
}
