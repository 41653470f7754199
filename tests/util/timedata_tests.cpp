// The adjusted network time: the median filter and the peers' offset table.
// AddTimeData keeps its samples for the life of the process, so each scenario
// runs in a fresh copy of this program and reports failures on standard error.
#include "util/timedata.h"

#include "common/files.h"
#include "common/tempdatadir.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/ui_interface.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Peer times are given as T0 plus an offset, so with the clock held here every offset is exact.
const int64_t T0 = 1'500'000'000;  // the local clock during every scenario
const std::string CLOCK_WARNING =
    "Warning: Please check that your computer's date and time are correct! If your clock is wrong Zelvo will "
    "not work properly.";

// Peer n's address, IPv4 10.x.y.z held IPv4-mapped.
PeerAddressBytes Addr(int n)
{
    // The bytes 0xff 0xff at 10 and 11 mark an IPv4-mapped address. The peer number fills the last
    // three bytes, high byte first: peer 300 is 10.0.1.44. Different numbers below 2^24 therefore
    // give different addresses, which matters because an address is counted once.
    PeerAddressBytes a{};
    a[10] = a[11] = 0xff;
    a[12] = 10;
    a[13] = static_cast<unsigned char>(n >> 16);
    a[14] = static_cast<unsigned char>(n >> 8);
    a[15] = static_cast<unsigned char>(n);
    return a;
}

// What the message-box signal delivered.
struct Boxes {
    // The count covers all boxes, while the other fields hold only the latest one.
    int nCount = 0;
    std::string message, caption;
    unsigned int style = 0;
};

// Prepares a child process: a log in a fresh data directory, the mock clock and
// a slot that records message boxes.
struct ChildEnvironment {
    fs::path dir;
    Boxes boxes;

    // The data directory is set before anything is logged, so the log starts empty. The slot keeps
    // a pointer to this object, which must therefore stay in place and alive for as long as boxes
    // can be raised.
    ChildEnvironment()
    {
        dir = MakeTempDir("zelvo-timedata");
        UseDataDir(dir);
        SetMockTime(T0);
        uiInterface.ThreadSafeMessageBox.connect([this](const std::string& m, const std::string& c, unsigned int s) {
            boxes.nCount++;
            boxes.message = m;
            boxes.caption = c;
            boxes.style = s;
        });
    }

    std::string Log() const { return ReadFile(dir / "debug.log"); }
};

// Ends the child (removing its directory): exit code 0 when there were no
// complaints.
[[noreturn]] void Finish(const ChildEnvironment& env, const std::string& strComplaints)
{
    // With an error code, a failed removal does not throw and cannot change the verdict of the
    // scenario.
    boost::system::error_code ec;
    fs::remove_all(env.dir, ec);
    if (!strComplaints.empty()) {
        std::fputs(strComplaints.c_str(), stderr);
        // _Exit runs no destructors or exit handlers, which is why the directory is removed by
        // hand above. Standard error is unbuffered, so the complaints are out before the process
        // ends.
        std::_Exit(1);
    }
    std::_Exit(0);
}

// One call of AddTimeData and the offset that must hold right after it, so a scenario also pins
// the steps at which nothing may change.
struct Step {
    int nPeer;
    int64_t nOffset;    // the peer's clock minus ours
    int64_t nExpected;  // nTimeOffset afterwards
};
struct Scenario {
    std::string what;
    std::vector<Step> steps;
    int nWarnings;  // clock warnings shown in all
};

// Steps for nCount consecutive peers that share one offset and one expected result: Peers(4, 195,
// 10, 10) stands for peers 4 to 198.
std::vector<Step> Peers(int nFirst, int nCount, int64_t nOffset, int64_t nExpected)
{
    std::vector<Step> steps;
    for (int i = 0; i < nCount; i++)
        steps.push_back({nFirst + i, nOffset, nExpected});
    return steps;
}

// Puts the parts one after the other, so that runs from Peers can be mixed with steps written out
// by hand.
std::vector<Step> Join(std::vector<std::vector<Step>> parts)
{
    std::vector<Step> steps;
    for (const auto& part : parts)
        steps.insert(steps.end(), part.begin(), part.end());
    return steps;
}

// Plays the steps in order and returns the complaints as text, empty when all is well. It runs in
// a child process, where a gtest expectation would not reach the parent; Finish turns the text
// into an exit code.
std::string RunScenario(const Scenario& s, ChildEnvironment& env)
{
    std::ostringstream complaints;
    for (size_t i = 0; i < s.steps.size(); i++) {
        const Step& step = s.steps[i];
        AddTimeData(Addr(step.nPeer), T0 + step.nOffset);
        if (GetTimeOffset() != step.nExpected)
            complaints << "after step " << i + 1 << " (peer " << step.nPeer << ", offset " << step.nOffset
                       << "): nTimeOffset " << GetTimeOffset() << ", expected " << step.nExpected << "\n";
    }
    if (GetAdjustedTime() != T0 + GetTimeOffset())
        complaints << "GetAdjustedTime is not the clock plus the offset\n";
    if (env.boxes.nCount != s.nWarnings)
        complaints << "clock warnings shown: " << env.boxes.nCount << ", expected " << s.nWarnings << "\n";
    if (s.nWarnings > 0) {
        if (env.boxes.message != CLOCK_WARNING || strMiscWarning != CLOCK_WARNING)
            complaints << "warning text '" << env.boxes.message << "', strMiscWarning '" << strMiscWarning << "'\n";
        // The style is the value of MSGBOX_WARNING, written as a number so that a changed constant
        // shows up here too.
        if (env.boxes.caption != "" || env.boxes.style != 0x10000401u)
            complaints << "warning caption '" << env.boxes.caption << "', style " << env.boxes.style << "\n";
        if (env.Log().find("*** " + CLOCK_WARNING + "\n") == std::string::npos)
            complaints << "warning not logged\n";
    } else if (!strMiscWarning.empty()) {
        // With no warning expected, the global text must still be empty, even if no box was
        // raised.
        complaints << "unexpected strMiscWarning '" << strMiscWarning << "'\n";
    }
    return complaints.str();
}

} // namespace

TEST(MedianFilter, MedianAndCapacity)
{
    struct Case {
        std::vector<int64_t> inputs;  // after the initial 0
        unsigned int nSize;
        int64_t median;
        int size;
    };
    // The filter starts with one sample of 0, so without inputs its size is already 1. An even
    // count gives the mean of the two middle values: 0 and 7 give 3. In the last case, adding the
    // two largest values before halving would overflow.
    const Case cases[] = {
        {{}, 10, 0, 1},
        {{7}, 10, 3, 2},                // mean of 0 and 7, truncated
        {{-7}, 10, -3, 2},              // truncated toward zero, not down
        {{5, 1}, 10, 1, 3},
        {{40, 10, 30, 20}, 10, 20, 5},  // sorted 0 10 20 30 40
        {{3, 1, 4, 1, 5}, 3, 4, 3},     // only the last three: 4 1 5
        {{9, 9, 9}, 2, 9, 2},           // the initial value is dropped first
        {{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
         2,
         std::numeric_limits<int64_t>::max(),
         2},                            // no overflow in the mean
    };
    for (const Case& c : cases) {
        CMedianFilter<int64_t> filter(c.nSize, 0);
        for (int64_t v : c.inputs)
            filter.input(v);
        EXPECT_EQ(filter.median(), c.median) << "case with " << c.inputs.size() << " inputs";
        EXPECT_EQ(filter.size(), c.size);
        EXPECT_TRUE(std::is_sorted(filter.sorted().begin(), filter.sorted().end()));
    }
}

TEST(AdjustedTime, IsTheClockPlusTheOffset)
{
    SetMockTime(T0);
    // In this file AddTimeData runs only in child processes, so the offset here is still its
    // initial 0.
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_EQ(GetAdjustedTime(), T0);
    // The mock time is shared by the whole process, so it is put back before other tests run.
    SetMockTime(0);
}

TEST(AddTimeData, OffsetTable)
{
    // In this style the child starts the program anew and runs the test up to its own EXPECT_EXIT.
    // A plain fork would copy the parent's state instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The initial 0 counts as a sample, so the fourth peer makes five, the first count that sets
    // the offset: 0 10 20 30 40 gives 20. In the last scenario 0 and peers 1 to 198 make 199
    // samples, peer 199 brings the 200th, and the peers at 1000 s leave the offset at 10. A peer
    // vouches for the clock when its offset is not 0 and is under 300 s either way.
    const Scenario scenarios[] = {
        {"the first three peers leave 0, the fourth sets the median of 0 and the four",
         {{1, 10, 0}, {2, 20, 0}, {3, 30, 0}, {4, 40, 20}},
         0},
        {"recomputed at odd counts only",
         {{1, 10, 0}, {2, 20, 0}, {3, 30, 0}, {4, 40, 20}, {5, 50, 20}, {6, 60, 30}},
         0},
        {"negative offsets", {{1, -100, 0}, {2, -200, 0}, {3, -300, 0}, {4, -400, -200}}, 0},
        {"an address counts once, whatever its port",
         {{1, 100, 0}, {1, 100, 0}, {1, 900, 0}, {2, 200, 0}, {3, 300, 0}, {4, 400, 200}},
         0},
        {"a median of 4199 s is believed", Join({Peers(1, 3, 4199, 0), {{4, 4199, 4199}}}), 0},
        {"a median of exactly 4200 s is refused", Peers(1, 4, 4200, 0), 1},
        {"a median of exactly -4200 s is refused", Peers(1, 4, -4200, 0), 1},
        {"peers two hours ahead: offset 0, one warning, not withdrawn by a later agreeing peer",
         Join({Peers(1, 6, 7200, 0), Peers(7, 2, 10, 0)}),
         1},
        {"a peer at exactly 0 does not vouch for the clock", {{1, 0, 0}, {2, 7200, 0}, {3, 7200, 0}, {4, 7200, 0}}, 1},
        {"a peer at 299 s does", {{1, 299, 0}, {2, 7200, 0}, {3, 7200, 0}, {4, 7200, 0}}, 0},
        {"a peer at -299 s does", {{1, -299, 0}, {2, 7200, 0}, {3, 7200, 0}, {4, 7200, 0}}, 0},
        {"a peer at 300 s does not", {{1, 300, 0}, {2, 7200, 0}, {3, 7200, 0}, {4, 7200, 0}}, 1},
        {"without agreement the warning waits for the next odd count",
         Join({{{1, 300, 0}, {2, 7200, 0}, {3, 7200, 0}, {4, 7200, 0}}, Peers(5, 2, 7200, 0)}),
         1},
        {"with 200 samples the offset stays fixed",
         Join({Peers(1, 3, 10, 0), Peers(4, 195, 10, 10), Peers(199, 300, 1000, 10)}),
         0},
    };
    for (const Scenario& s : scenarios) {
        // Finish does not return, so the block always ends in an exit code. The empty pattern
        // accepts any output; when the code is not 0, gtest shows what the child wrote.
        EXPECT_EXIT(
            {
                ChildEnvironment env;
                Finish(env, RunScenario(s, env));
            },
            ::testing::ExitedWithCode(0), "")
            << s.what;
    }
}

TEST(AddTimeData, LogLines)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The count starts at 2 because of the initial 0. Minutes are truncated toward zero, so -130 s
    // is -2 minutes. The sorted list comes only with the fifth sample, and its middle value is the
    // new offset, +10.
    EXPECT_EXIT(
        {
            ChildEnvironment env;
            fDebug = true;
            AddTimeData(Addr(1), T0 + 10);
            AddTimeData(Addr(2), T0 - 130);
            AddTimeData(Addr(3), T0 + 30);
            AddTimeData(Addr(4), T0 + 40);
            const std::string expected = "Added time data, samples 2, offset +10 (+0 minutes)\n"
                                         "Added time data, samples 3, offset -130 (-2 minutes)\n"
                                         "Added time data, samples 4, offset +30 (+0 minutes)\n"
                                         "Added time data, samples 5, offset +40 (+0 minutes)\n"
                                         "-130  +0  +10  +30  +40  |  nTimeOffset = +10  (+0 minutes)\n";
            std::string log = env.Log();
            Finish(env, log == expected ? "" : "log was:\n" + log);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AddTimeData, ExtremePeerClocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Taking T0 from the lowest 64-bit value falls below the range, and that value has no positive
    // counterpart when its size is compared with a limit. The offset must stay 0 and the user must
    // be warned once.
    EXPECT_EXIT(
        {
            ChildEnvironment env;
            const int64_t nMin = std::numeric_limits<int64_t>::min();
            const int64_t nMax = std::numeric_limits<int64_t>::max();
            AddTimeData(Addr(1), nMin);
            AddTimeData(Addr(2), nMax);
            AddTimeData(Addr(3), nMin);
            AddTimeData(Addr(4), nMin);  // sorted: min min min 0 max, median far out
            std::string complaints;
            if (GetTimeOffset() != 0)
                complaints += "offset moved by absurd clocks\n";
            if (env.boxes.nCount != 1)
                complaints += "expected the clock warning\n";
            Finish(env, complaints);
        },
        ::testing::ExitedWithCode(0), "");
}

// A modal box keeps its raiser waiting for the user; other threads must still
// read the adjusted time meanwhile.
TEST(AddTimeData, WarningIsShownWithoutHoldingTheOffsetLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ChildEnvironment env;
            bool fOtherThreadRead = false;
            uiInterface.ThreadSafeMessageBox.connect([&](const std::string&, const std::string&, unsigned int) {
                // The async policy forces a new thread. A deferred call would not start during the
                // timed wait, and the test would prove nothing.
                auto reader = std::async(std::launch::async, [] { return GetAdjustedTime(); });
                fOtherThreadRead = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                // Ends the process from inside the slot. The future's destructor waits for the
                // reader, so returning while the reader is blocked on a lock held by this thread
                // would hang for good.
                if (!fOtherThreadRead)
                    Finish(env, "another thread blocked on the offset lock while the box was up\n");
            });
            for (int i = 1; i <= 4; i++)
                AddTimeData(Addr(i), T0 + 7200);
            Finish(env, fOtherThreadRead ? "" : "no clock warning\n");
        },
        ::testing::ExitedWithCode(0), "");
}
