// The address manager: its invariants under random use, when entries are
// terrible and how likely they are picked, adding known addresses, full
// buckets, getaddr answers and selection, and the bucket hashes against an
// independent python3 computation.
#include "net/addrman.h"

#include "chain/chainparams.h"
#include "common/addrman_access.h"
#include "common/debugcategories.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "common/process.h"
#include "common/tempdatadir.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registering through a namespace-scope initializer runs before main, so the environment is in
// place when gtest starts. The pointer only makes the call an initializer; gtest owns the object
// and deletes it.
const ::testing::Environment* const addrmanLog =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"addrman"}, true));
const ::testing::Environment* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using Access = AddressManagerTestAccess;

// Every test time is an offset from this value. It exceeds 100 days in seconds, so the offsets
// used for peer times stay positive, and it fits the 32-bit nTime with room for the clock that the
// random test moves on.
constexpr int64_t T0 = 1'700'000'000;
constexpr int64_t DAY = 24 * 60 * 60;

// A fixed key, so that bucket positions are known in advance.
std::vector<unsigned char> FixedKey()
{
    // The bytes are 1 to 32, so a key left at zeros or filled with one value cannot pass for this
    // one.
    std::vector<unsigned char> key(32);
    for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(i + 1);
    return key;
}

// inet_pton returns 1 only for a valid IPv6 literal, so a mistyped address in a test table shows
// up as a failure that prints its text.
CNetAddress IPv6(const char* text)
{
    struct in6_addr a;
    EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
    return CNetAddress(a);
}

// A peer record of addr last seen at nTime.
CPeerAddress Peer(const CNetAddress& addr, int64_t nTime, unsigned short port = 5556)
{
    CPeerAddress peer(CNetEndpoint(addr, port));
    // The record stores the time in 32 bits, which is why the int64_t is narrowed here. Callers
    // pass values from 0 up to a little past T0.
    peer.nTime = static_cast<uint32_t>(nTime);
    return peer;
}

// The adjusted time is the mock time (no peer offsets in these programs).
class AddrmanTest : public ::testing::Test
{
protected:
    // The clock stands still at T0 unless a test moves it, so age limits can be checked to the
    // second. TearDown undoes it because the setting is not tied to the fixture object and would
    // otherwise reach later tests.
    void SetUp() override { SetMockTime(T0); }
    void TearDown() override { SetMockTime(0); }
};

// A manager with the fixed key.
struct KeyedManager {
    CAddressManager m;
    // The key goes in while the manager is still empty. Bucket numbers are derived from the key,
    // so entries added earlier would sit in buckets that no longer match it.
    KeyedManager() { Access::SetKey(m, FixedKey()); }
};

// An empty string means that the checker found nothing wrong; comparing with "" makes a failure
// print the broken rule's text.
std::string CheckOf(const CAddressManager& m) { return Access::Check(m); }

} // namespace

// 100,000 random operations over addresses from a few hundred /16 groups and
// sources, the checker after each. A few hot groups and sources make buckets
// overflow, so that new buckets shrink and full tried buckets evict.
TEST_F(AddrmanTest, RandomOperationsKeepEveryInvariant)
{
    // The fixed seed gives this generator the same number sequence in each run. The manager's own
    // random choices do not come from it, so the path through the tables may still differ.
    std::mt19937_64 rng(2323);
    // Yields 0 to n - 1, so n must not be 0. The draw from vOffered meets this because the loop
    // adds first while that list is empty.
    auto pick = [&](uint64_t n) { return static_cast<int>(rng() % n); };
    // Four in ten addresses come from 400 hosts of the one group 50.60, the rest from 300 groups
    // with a single host each. The pool is small enough for addresses to be offered again and
    // again.
    auto address = [&]() {
        if (pick(10) < 4) return IPv4(50, 60, static_cast<unsigned char>(pick(2)), static_cast<unsigned char>(1 + pick(200)));
        const int g = pick(300);
        return IPv4(static_cast<unsigned char>(20 + g / 100), static_cast<unsigned char>(g % 100), 1, 1);
    };
    // Sources are skewed the same way: ten hosts of 80.90 report 40% of the time. A hot address
    // group reported by the hot source group lands in one new bucket, which is what fills it.
    auto source = [&]() {
        if (pick(10) < 4) return IPv4(80, 90, 0, static_cast<unsigned char>(1 + pick(10)));
        const int g = pick(300);
        return IPv4(static_cast<unsigned char>(100 + g / 100), static_cast<unsigned char>(g % 100), 7, 7);
    };
    int64_t nNow = T0;
    auto peer = [&]() {
        // One record in eight has port 5557. The same address can thus be stored with one port and
        // later named with the other, which Good, Attempt and Connected must ignore.
        CPeerAddress a = Peer(address(), 0, pick(8) ? 5556 : 5557);
        const int r = pick(100);
        // Of 100 draws, 5 give time 0, 5 give a time up to 1,999 s ahead and 90 a time up to 40
        // days back. Limits of 600 s ahead and 30 days back make part of each range terrible, so
        // both kinds of entry meet in full buckets.
        a.nTime = r < 5 ? 0 : r < 10 ? static_cast<uint32_t>(nNow + pick(2000)) : static_cast<uint32_t>(nNow - pick(40 * DAY));
        a.nServices = pick(4) ? uint64_t{NODE_NETWORK} : uint64_t{3};
        return a;
    };
    auto penalty = [&]() { return pick(2) ? 0 : 7200; };

    const DebugOff quiet;  // no log line per step
    CAddressManager m;
    // Keeps all offered records, repeats and since-dropped ones included. Later operations
    // therefore also name addresses the manager no longer holds, and often-offered ones are drawn
    // more often.
    std::vector<CPeerAddress> vOffered;
    auto offered = [&]() { return vOffered[pick(vOffered.size())]; };
    int nDropped = 0, nEvicted = 0;  // entries a full new bucket dropped, entries a full tried bucket evicted
    for (int step = 0; step < 100000; step++) {
        nNow += pick(60);
        SetMockTime(nNow);
        const int op = pick(100);
        if (op < 35 || vOffered.empty()) {
            const CPeerAddress a = peer();
            const size_t nBefore = m.size();
            const bool fNew = m.Add(a, source(), penalty());
            // With 500 entries before, a new address that pushes one out leaves 500, and 500 + 1 -
            // 500 counts 1. An entry that loses one bucket but stays in another does not change
            // the size and is not counted.
            nDropped += static_cast<int>(nBefore + fNew - m.size());
            vOffered.push_back(a);
        } else if (op < 45) {
            std::vector<CPeerAddress> v(1 + pick(20));
            for (CPeerAddress& a : v) a = peer();
            m.Add(v, source(), penalty());
            vOffered.insert(vOffered.end(), v.begin(), v.end());
        } else if (op < 51) {
            const CPeerAddress a = offered();
            // The state has to be taken ahead of Good, since the count below compares it with what
            // Good leaves behind.
            const auto before = Access::Find(m, a);
            const int nTriedBefore = Access::TriedCount(m);
            m.Good(a, nNow - pick(100));
            const auto after = Access::Find(m, a);
            // An entry that went from new to tried should raise the tried count by one. If the
            // count is unchanged, another entry left tried to make room. The order of the tests
            // matters: the later lookup is only used when the address was known before.
            nEvicted += before && !before->info.fInTried && after->info.fInTried && Access::TriedCount(m) == nTriedBefore;
        } else if (op < 75) {
            m.Attempt(offered(), nNow - pick(100));
        } else if (op < 82) {
            m.Connected(offered(), nNow - pick(3000));
        } else if (op < 95) {
            // pick(101) includes both 0 and 100, the biases that draw from one table alone. The
            // manager cannot be empty here: step 0 always adds a routable address, and entries go
            // only when a full bucket needs room.
            const CPeerAddress a = m.Select(pick(101));
            ASSERT_TRUE(a.IsValid());
            ASSERT_TRUE(Access::Find(m, a)) << a.ToString();
        } else {
            // A bound rather than an equality, because terrible entries are left out and a fixed
            // cap applies as well. The division rounds down, as the manager's must.
            ASSERT_LE(m.GetAddr().size(), ADDRMAN_GETADDR_PERCENT * m.size() / 100);
        }
        // The flag is set on steps 999, 1999 and so on, 100 times in the run. An assertion, not an
        // expectation, stops at the first broken step, as later ones would only repeat its damage.
        ASSERT_EQ(Access::Check(m, step % 1000 == 999), "") << "after step " << step << ", operation " << op;
    }
    // The corners were reached.
    EXPECT_GT(nDropped, 10);
    EXPECT_GT(nEvicted, 100);
}

// Needs no fixture, because IsTerrible takes the time as an argument instead of reading the clock.
TEST(AddressEntry, IsTerribleAtItsBoundaries)
{
    const int64_t now = T0;
    struct Case {
        const char* what;
        int64_t nTime, nLastTry, nLastSuccess;
        int nAttempts;
        bool fTerrible;
    };
    // The rows come in pairs on either side of a limit. A try in the last 60 s shields an entry
    // from every other rule, even with 10 attempts and a success 8 days old. The INT64_MIN row
    // guards against overflow: now minus that value does not fit in int64_t, so the comparison
    // must not be done by that subtraction.
    const Case cases[] = {
        {"seen a minute ago", now - 60, 0, 0, 0, false},
        {"never seen", 0, 0, 0, 0, true},
        {"never seen, tried 60 s ago", 0, now - 60, 0, 0, false},
        {"never seen, tried 61 s ago", 0, now - 61, 0, 0, true},
        {"seen 600 s ahead", now + 600, 0, 0, 0, false},
        {"seen 601 s ahead", now + 601, 0, 0, 0, true},
        {"seen 30 days ago", now - 30 * DAY, 0, 0, 0, false},
        {"seen 30 days and 1 s ago", now - 30 * DAY - 1, 0, 0, 0, true},
        {"2 attempts, never a success", now, 0, 0, 2, false},
        {"3 attempts, never a success", now, 0, 0, 3, true},
        {"3 attempts, never a success, the last 30 s ago", now, now - 30, 0, 3, false},
        {"3 attempts, a success long ago", now, 0, now - 100 * DAY, 3, false},
        {"10 attempts, success 7 days ago", now, 0, now - 7 * DAY, 10, false},
        {"10 attempts, success 7 days and 1 s ago", now, 0, now - 7 * DAY - 1, 10, true},
        {"9 attempts, success 8 days ago", now, 0, now - 8 * DAY, 9, false},
        {"10 attempts, success 8 days ago, tried 60 s ago", now, now - 60, now - 8 * DAY, 10, false},
        {"10 attempts, a success at the start of time", now, 0, INT64_MIN, 10, true},
    };
    for (const Case& c : cases) {
        CAddressEntry e(Peer(IPv4(1, 2, 3, 4), c.nTime), IPv4(5, 6, 7, 8));
        // A last try or success of 0 stands for never. These fields are set by hand because the
        // constructor takes just the peer and its source.
        e.nLastTry = c.nLastTry;
        e.nLastSuccess = c.nLastSuccess;
        e.nAttempts = c.nAttempts;
        EXPECT_EQ(e.IsTerrible(now), c.fTerrible) << c.what;
    }
}

TEST(AddressEntry, GetChanceAtItsBoundaries)
{
    const int64_t now = T0;
    struct Case {
        const char* what;
        int64_t nTime, nLastTry;
        int nAttempts;
        double fChance;
    };
    // The values follow 600 / (600 + age), times 0.01 when the last try is less than 600 s old,
    // divided by 1.5 per attempt. Seen 1,800 s ago gives 600 / 2400 = 0.25. Times ahead of now
    // count as age 0, and a try in the future as a recent one.
    const Case cases[] = {
        {"seen now", now, 0, 0, 1.0},
        {"seen 600 s ago", now - 600, 0, 0, 0.5},
        {"seen 1800 s ago", now - 1800, 0, 0, 0.25},
        {"seen in the future", now + 5000, 0, 0, 1.0},
        {"tried 599 s ago", now, now - 599, 0, 0.01},
        {"tried 600 s ago", now, now - 600, 0, 1.0},
        {"tried in the future", now, now + 100, 0, 0.01},
        {"one attempt", now, 0, 1, 1 / 1.5},
        {"two attempts", now - 600, 0, 2, 0.5 / 1.5 / 1.5},
        {"three attempts, tried 10 s ago", now, now - 10, 3, 0.01 / 1.5 / 1.5 / 1.5},
    };
    for (const Case& c : cases) {
        CAddressEntry e(Peer(IPv4(1, 2, 3, 4), c.nTime), IPv4(5, 6, 7, 8));
        e.nLastTry = c.nLastTry;
        e.nAttempts = c.nAttempts;
        // Tolerates only a few units in the last place, so the expected values are written as the
        // same chain of divisions, not as rounded decimals.
        EXPECT_DOUBLE_EQ(e.GetChance(now), c.fChance) << c.what;
    }

    // Any number of attempts leaves a positive chance, reached quickly.
    CAddressEntry e(Peer(IPv4(1, 2, 3, 4), 0), IPv4(5, 6, 7, 8));
    // Dividing by 1.5 once per attempt would underflow to 0 after some 1,800 rounds, and two
    // billion rounds would stall the test. GetChance must therefore limit the attempts it counts,
    // or the entry could never be picked again.
    e.nAttempts = INT_MAX;
    EXPECT_GT(e.GetChance(now), 0.0);
}

TEST_F(AddrmanTest, RefusesWhatIsNotRoutable)
{
    CAddressManager m;
    // The fixed seeds are loopback placeholders.
    ASSERT_FALSE(Params().FixedSeeds().empty());
    // The list form returns false when not one of its addresses was added.
    EXPECT_FALSE(m.Add(Params().FixedSeeds(), IPv4(5, 6, 7, 8)));
    for (const CNetAddress& a : {IPv4(10, 0, 0, 1), IPv4(192, 168, 1, 1), IPv4(127, 0, 0, 1), IPv6("::1"), CNetAddress()})
        EXPECT_FALSE(m.Add(Peer(a, T0), IPv4(5, 6, 7, 8))) << a.ToString();
    // Checks the return values against the tables: a refused address must leave nothing behind.
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(m.Add(Peer(IPv4(1, 2, 3, 4), T0), IPv4(127, 0, 0, 1)));  // any source will do
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(CheckOf(m), "");
}

TEST_F(AddrmanTest, AddOfAKnownAddress)
{
    const CNetAddress source = IPv4(5, 6, 7, 8);
    struct Case {
        const char* what;
        int64_t nTimeAgain;
        uint64_t nServicesAgain;
        int64_t nPenalty;
        uint32_t nTimeAfter;
    };
    const int64_t t = T0 - 100;
    // The stored time moves when the offered time, less the penalty, is more than 3,600 s newer.
    // In the penalty row t + 10801 - 7200 = t + 3601, one second past the limit, and that reduced
    // time is what gets stored.
    const Case cases[] = {
        {"the same time", t, 3, 0, t},
        {"a newer time, beyond the hourly interval", t + 3601, 5, 0, t + 3601},
        {"a newer time, within the hourly interval", t + 3600, 1, 0, t},
        {"a newer time with a penalty", t + 7201 + 3600, 1, 7200, t + 3601},
        {"time 0", 0, 9, 0, t},
    };
    for (const Case& c : cases) {
        CAddressManager m;
        ASSERT_TRUE(m.Add(Peer(IPv4(1, 2, 3, 4), t), source));
        CPeerAddress again = Peer(IPv4(1, 2, 3, 4), c.nTimeAgain);
        again.nServices = c.nServicesAgain;
        // False means that the address was already known, not that nothing changed: time and
        // services may both have been updated.
        EXPECT_FALSE(m.Add(again, source, c.nPenalty)) << c.what;
        const auto e = Access::Find(m, IPv4(1, 2, 3, 4));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->info.nTime, c.nTimeAfter) << c.what;
        // Services are merged with OR, so a report can add bits but not clear them. This holds
        // even where the time is refused, as in the row that offers 9 with time 0.
        EXPECT_EQ(e->info.nServices, NODE_NETWORK | c.nServicesAgain) << c.what;
        EXPECT_EQ(e->info.nRefCount, 1) << c.what;  // the same source: the same bucket
        EXPECT_EQ(m.size(), 1u);
        EXPECT_EQ(CheckOf(m), "") << c.what;
    }

    // A day-old address is refreshed daily rather than hourly.
    CAddressManager m;
    ASSERT_TRUE(m.Add(Peer(IPv4(1, 2, 3, 4), T0 - 3 * DAY), source));
    // The two times are exactly 86,400 s apart, which is not more than a day, so the stored time
    // stays. The next call adds the one second that tips it.
    m.Add(Peer(IPv4(1, 2, 3, 4), T0 - 2 * DAY), source);
    EXPECT_EQ(Access::Find(m, IPv4(1, 2, 3, 4))->info.nTime, T0 - 3 * DAY);
    m.Add(Peer(IPv4(1, 2, 3, 4), T0 - 2 * DAY + 1), source);
    EXPECT_EQ(Access::Find(m, IPv4(1, 2, 3, 4))->info.nTime, T0 - 2 * DAY + 1);

    // A new entry takes the penalty off its time, never below 0.
    EXPECT_TRUE(m.Add(Peer(IPv4(1, 2, 3, 5), T0), source, 7200));
    EXPECT_EQ(Access::Find(m, IPv4(1, 2, 3, 5))->info.nTime, T0 - 7200);
    // 100 - 7200 is negative and would wrap to 4,294,960,196 in the 32-bit field, a time far in
    // the future, so it has to be clamped before it is stored.
    EXPECT_TRUE(m.Add(Peer(IPv4(1, 2, 3, 6), 100), source, 7200));
    EXPECT_EQ(Access::Find(m, IPv4(1, 2, 3, 6))->info.nTime, 0u);
}

// A newer report from another source adds a second bucket half the time, a
// third a quarter of the time, a fourth an eighth; with four buckets, never.
TEST_F(AddrmanTest, FurtherBucketsGetRarer)
{
    const CNetAddress addr = IPv4(1, 2, 3, 4);
    // The empty source plays no part, since each call below passes its own source to GetNewBucket.
    const CAddressEntry probe(Peer(addr, T0), CNetAddress());
    // Sources of distinct /16 groups whose buckets for addr differ.
    std::vector<CNetAddress> vSources;
    std::set<int> setBuckets;
    for (int g = 0; vSources.size() < 100; g++) {
        const CNetAddress s = IPv4(static_cast<unsigned char>(60 + g / 200), static_cast<unsigned char>(g % 200), 1, 1);
        // insert reports true only for a bucket not seen yet. Two sources sharing a bucket would
        // let a draw succeed without adding a reference, and the measured rates would come out too
        // low.
        if (setBuckets.insert(probe.GetNewBucket(FixedKey(), s)).second) vSources.push_back(s);
    }

    // With n buckets, a further one in 1 of 2^n tries (10,000 each).
    const DebugOff quiet;
    for (int n = 1; n <= 3; n++) {
        int nFurther = 0;
        for (int i = 0; i < 10000; i++) {
            KeyedManager k;
            ASSERT_TRUE(k.m.Add(Peer(addr, T0 - 1000), vSources[0]));
            size_t nNext = 1;
            // The time grows by a second per report because only a newer report can win another
            // bucket. Reaching three buckets takes about 2 + 4 = 6 reports, far fewer than the 100
            // sources.
            int64_t nTime = T0 - 999;
            while (Access::Find(k.m, addr)->info.nRefCount < n) k.m.Add(Peer(addr, nTime++), vSources[nNext++]);
            // This single report is the measured trial. The return value is false whether or not
            // it wins a bucket, so the reference count has to tell.
            EXPECT_FALSE(k.m.Add(Peer(addr, nTime), vSources[nNext]));
            const int nRefs = Access::Find(k.m, addr)->info.nRefCount;
            ASSERT_TRUE(nRefs == n || nRefs == n + 1);
            nFurther += nRefs == n + 1;
        }
        // Six standard deviations around 10,000 / 2^n.
        const double p = 1.0 / (1 << n);
        // For two buckets p is 0.25: 2,500 expected, a standard deviation of about 43, hence a
        // tolerance of about 260. The manager's choices are random, so a tighter bound would fail
        // now and then.
        EXPECT_NEAR(nFurther, 10000 * p, 6 * std::sqrt(10000 * p * (1 - p))) << n << " buckets";
    }

    KeyedManager k;
    ASSERT_TRUE(k.m.Add(Peer(addr, T0 - 5000), vSources[0]));
    size_t nNext = 1;
    for (int nTime = 1; Access::Find(k.m, addr)->info.nRefCount < 4; nTime++) {
        // Reaching four buckets takes about 2 + 4 + 8 = 14 reports, so 3,000 means it will not
        // happen. The bound also keeps the reports within 3,600 s of the stored time, which
        // therefore stays at T0 - 5000.
        ASSERT_LT(nTime, 3000);
        k.m.Add(Peer(addr, T0 - 5000 + nTime), vSources[nNext++ % vSources.size()]);
    }
    // These times run from T0 - 4000 to T0 - 3001: newer than the stored T0 - 5000, yet too close
    // to refresh it. All 10,000 reports thus qualify for a further bucket, and only the limit of
    // four can refuse them.
    for (int i = 0; i < 10000; i++)
        k.m.Add(Peer(addr, T0 - 4000 + i % 1000), vSources[nNext++ % vSources.size()]);
    const auto e = Access::Find(k.m, addr);
    EXPECT_EQ(e->info.nRefCount, 4);
    // The reference count and the buckets that really list the entry are compared separately, as
    // either could drift from the other.
    EXPECT_EQ(e->vNewBuckets.size(), 4u);
    EXPECT_EQ(CheckOf(k.m), "");
}

TEST_F(AddrmanTest, GoodAttemptAndConnectedNeedTheSamePort)
{
    CAddressManager m;
    ASSERT_TRUE(m.Add(Peer(IPv4(1, 2, 3, 4), T0 - 5000, 5556), IPv4(5, 6, 7, 8)));
    const CNetEndpoint other(IPv4(1, 2, 3, 4), 5557);
    // Lookup goes by address alone, so these calls do find the entry; the port comparison is what
    // must stop them.
    m.Good(other, T0);
    m.Attempt(other, T0);
    m.Connected(other, T0);
    auto e = Access::Find(m, other);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->info.fInTried);
    EXPECT_EQ(e->info.nLastSuccess, 0);
    EXPECT_EQ(e->info.nLastTry, 0);
    EXPECT_EQ(e->info.nAttempts, 0);
    EXPECT_EQ(e->info.nTime, T0 - 5000);

    // The right port.
    const CNetEndpoint same(IPv4(1, 2, 3, 4), 5556);
    m.Attempt(same, T0 - 10);
    m.Attempt(same, T0 - 5);
    e = Access::Find(m, same);
    EXPECT_EQ(e->info.nAttempts, 2);
    EXPECT_EQ(e->info.nLastTry, T0 - 5);
    m.Connected(same, T0 - 5000 + 1200);  // not more than 20 minutes: no refresh
    EXPECT_EQ(Access::Find(m, same)->info.nTime, T0 - 5000);
    // One second more than 20 minutes past the stored time, so Connected now moves it. Small steps
    // are skipped, and the previous call left the time untouched.
    m.Connected(same, T0 - 5000 + 1201);
    EXPECT_EQ(Access::Find(m, same)->info.nTime, T0 - 5000 + 1201);

    // Good takes the entry out of its new buckets, which is why the reference count drops to 0,
    // clears the two attempts made above, and sets the last success, last try and seen time to the
    // time it is given.
    const std::string log = Logged([&] { m.Good(same, T0); });
    EXPECT_TRUE(Contains(log, "Moving 1.2.3.4:5556 to tried\n")) << log;
    e = Access::Find(m, same);
    EXPECT_TRUE(e->info.fInTried);
    EXPECT_EQ(e->info.nRefCount, 0);
    EXPECT_EQ(e->info.nLastSuccess, T0);
    EXPECT_EQ(e->info.nLastTry, T0);
    EXPECT_EQ(e->info.nTime, T0);
    EXPECT_EQ(e->info.nAttempts, 0);
    EXPECT_EQ(Access::TriedCount(m), 1);
    EXPECT_EQ(Access::NewCount(m), 0);
    EXPECT_EQ(CheckOf(m), "");

    // Unknown addresses change nothing.
    m.Good(CNetEndpoint(IPv4(9, 9, 9, 9), 5556), T0);
    m.Attempt(CNetEndpoint(IPv4(9, 9, 9, 9), 5556), T0);
    EXPECT_EQ(m.size(), 1u);
}

TEST_F(AddrmanTest, AddLogsAfterReleasingTheLock)
{
    CAddressManager m;
    std::string log = Logged([&] { m.Add(Peer(IPv4(1, 2, 3, 4), T0), IPv4(5, 6, 7, 8)); });
    EXPECT_TRUE(Contains(log, "Added 1.2.3.4:5556 from 5.6.7.8: 0 tried, 1 new\n")) << log;
    // The first of the three addresses is already known, so the line counts 2 added, while the
    // total of 3 new includes the earlier one.
    log = Logged([&] { m.Add({Peer(IPv4(1, 2, 3, 4), T0), Peer(IPv4(2, 2, 3, 4), T0), Peer(IPv4(3, 2, 3, 4), T0)}, IPv4(5, 6, 7, 9)); });
    EXPECT_TRUE(Contains(log, "Added 2 addresses from 5.6.7.9: 0 tried, 3 new\n")) << log;
    log = Logged([&] { EXPECT_FALSE(m.Add({Peer(IPv4(1, 2, 3, 4), T0)}, IPv4(5, 6, 7, 9))); });
    EXPECT_FALSE(Contains(log, "Added")) << log;
}

namespace {

// 65 addresses of one /16 group, all in the same new bucket for one source.
struct FullNewBucket {
    const CNetAddress source = IPv4(80, 90, 0, 1);
    std::vector<CNetAddress> vAddr;
    int nBucket;
    FullNewBucket()
    {
        // One address more than the 64 a bucket holds, so that the last one has to push another
        // out.
        for (int i = 1; i <= 65; i++) vAddr.push_back(IPv4(50, 60, 0, static_cast<unsigned char>(i)));
        // The number holds only under the fixed key, so tests compare it with a KeyedManager, not
        // with a manager that has its own key.
        nBucket = CAddressEntry(Peer(vAddr[0], T0), source).GetNewBucket(FixedKey());
    }
};

} // namespace

TEST_F(AddrmanTest, FullNewBucketDropsATerribleEntryFirst)
{
    const FullNewBucket f;
    struct Case {
        const char* what;
        int64_t nTime;
        int nAttempts;
        int64_t nLastTry;  // of the last attempt
        bool fDropped;
    };
    // The special entry of the last two rows is newer than the others, whose times run from T0 -
    // 1000 to T0 - 937, so picking the oldest would pass it over. In the second row only the
    // terrible rule can drop it; in the third the recent try shields it.
    const Case cases[] = {
        {"not seen for 31 days", T0 - 31 * DAY, 0, 0, true},
        {"three attempts, never a success", T0 - 100, 3, T0 - 600, true},
        {"three attempts, the last 30 s ago", T0 - 50, 3, T0 - 30, false},
    };
    for (const Case& c : cases) {
        KeyedManager k;
        for (int i = 0; i < 64; i++) {
            const bool fSpecial = i == 10;
            ASSERT_TRUE(k.m.Add(Peer(f.vAddr[i], fSpecial ? c.nTime : T0 - 1000 + i), f.source));
            // Attempt is the only way here to raise the attempt count, so it is called once per
            // attempt, with the same time. For ordinary entries the loop does not run.
            for (int n = 0; fSpecial && n < c.nAttempts; n++) k.m.Attempt(CNetEndpoint(f.vAddr[i], 5556), c.nLastTry);
        }
        ASSERT_EQ(Access::NewBucket(k.m, f.nBucket).size(), 64u);
        ASSERT_TRUE(k.m.Add(Peer(f.vAddr[64], T0), f.source));
        EXPECT_EQ(Access::NewBucket(k.m, f.nBucket).size(), 64u) << c.what;
        EXPECT_TRUE(Access::Find(k.m, f.vAddr[64])) << c.what;
        EXPECT_EQ(!Access::Find(k.m, f.vAddr[10]), c.fDropped) << c.what;
        // Each entry sits in this one bucket, so losing its place removes it from the manager: 64
        // + 1 - 1 = 64.
        EXPECT_EQ(k.m.size(), 64u) << c.what;
        EXPECT_EQ(CheckOf(k.m), "") << c.what;
    }
}

// Without a terrible entry the oldest of four random picks goes: over many
// trials the dropped entry's age rank averages that of the oldest of four
// uniform picks (about 12 of 0..63), far from a uniform choice (31.5).
TEST_F(AddrmanTest, FullNewBucketOtherwiseDropsTheOldestOfFourPicks)
{
    const FullNewBucket f;
    double fRankSum = 0;
    const int nTrials = 400;
    for (int trial = 0; trial < nTrials; trial++) {
        KeyedManager k;
        for (int i = 0; i < 64; i++) ASSERT_TRUE(k.m.Add(Peer(f.vAddr[i], T0 - 1000 + i), f.source));  // i: age rank
        ASSERT_TRUE(k.m.Add(Peer(f.vAddr[64], T0), f.source));
        int nDropped = -1;
        for (int i = 0; i < 64; i++)
            if (!Access::Find(k.m, f.vAddr[i])) {
                // A second missing entry would mean that the full bucket gave up more than the one
                // slot it needed.
                ASSERT_EQ(nDropped, -1);
                nDropped = i;
            }
        ASSERT_NE(nDropped, -1);
        fRankSum += nDropped;
    }
    // The lowest of four uniform draws from 0 to 63 averages 12.3 with a deviation of about 10.4.
    // Over 400 trials the mean deviates by about 0.5, so 2.0 leaves almost four deviations of
    // slack.
    EXPECT_NEAR(fRankSum / nTrials, 12.3, 2.0);
}

namespace {

// Entries of one /16 group that share one tried bucket, each reported by a
// source of its own group.
struct FullTriedBucket {
    std::vector<CNetAddress> vAddr;
    std::vector<CNetAddress> vSource;
    int nBucket;
    FullTriedBucket()
    {
        nBucket = CAddressEntry(Peer(IPv4(50, 61, 0, 1), T0), CNetAddress()).GetTriedBucket(FixedKey());
        // One group reaches only a few tried buckets, so some hundreds of candidates are enough.
        // The counter i walks through the candidates; the size of vAddr counts those that matched.
        for (int i = 0; vAddr.size() < 65; i++) {
            const CNetAddress a = IPv4(50, 61, static_cast<unsigned char>(i / 250), static_cast<unsigned char>(1 + i % 250));
            if (CAddressEntry(Peer(a, T0), CNetAddress()).GetTriedBucket(FixedKey()) != nBucket) continue;
            vAddr.push_back(a);
            vSource.push_back(IPv4(static_cast<unsigned char>(100 + vAddr.size() / 200), static_cast<unsigned char>(vAddr.size() % 200), 1, 1));
        }
    }
};

} // namespace

TEST_F(AddrmanTest, FullTriedBucketSendsOneEntryBackToNew)
{
    const FullTriedBucket f;
    KeyedManager k;
    for (int i = 0; i < 64; i++) {
        ASSERT_TRUE(k.m.Add(Peer(f.vAddr[i], T0 - 100), f.vSource[i]));
        k.m.Good(CNetEndpoint(f.vAddr[i], 5556), T0 - 1000 + i);
    }
    ASSERT_EQ(Access::TriedBucket(k.m, f.nBucket).size(), 64u);
    ASSERT_EQ(Access::TriedCount(k.m), 64);

    ASSERT_TRUE(k.m.Add(Peer(f.vAddr[64], T0 - 100), f.vSource[64]));
    // The bucket holds 64, so this move forces one entry out. The tried count stays at 64, and the
    // one new entry left is the evicted one, as the moved entry has given up its new bucket.
    k.m.Good(CNetEndpoint(f.vAddr[64], 5556), T0);
    EXPECT_EQ(Access::TriedCount(k.m), 64);
    EXPECT_EQ(Access::NewCount(k.m), 1);
    EXPECT_EQ(Access::Find(k.m, f.vAddr[64])->nTriedBucket, f.nBucket);
    int nEvicted = 0;
    for (int i = 0; i < 64; i++) {
        const auto e = Access::Find(k.m, f.vAddr[i]);
        ASSERT_TRUE(e);
        if (e->info.fInTried) continue;
        nEvicted++;
        // Back in its own new bucket, which has room.
        EXPECT_EQ(e->info.nRefCount, 1);
        // The entry must go back to the bucket given by its stored source, so the source has to
        // survive the time spent in tried.
        EXPECT_EQ(e->vNewBuckets, std::vector<int>{e->info.GetNewBucket(FixedKey())});
    }
    EXPECT_EQ(nEvicted, 1);
    EXPECT_EQ(CheckOf(k.m), "");
}

TEST_F(AddrmanTest, EvictedEntryWhoseNewBucketIsFullTakesTheMovedOnesBucket)
{
    const FullTriedBucket f;
    const CNetAddress source = IPv4(80, 91, 0, 1);
    KeyedManager k;
    // All of them from one source, each moved to tried at once, so that their
    // common new bucket stays empty until the fillers come.
    for (int i = 0; i < 64; i++) {
        ASSERT_TRUE(k.m.Add(Peer(f.vAddr[i], T0 - 100), source));
        k.m.Good(CNetEndpoint(f.vAddr[i], 5556), T0 - 1000 + i);
    }
    const int nOwn = CAddressEntry(Peer(f.vAddr[0], T0), source).GetNewBucket(FixedKey());
    // The fillers share the group 50.61 and the source, hence the new bucket, with the tried
    // entries. The third byte 200 keeps them apart from the addresses of FullTriedBucket, which
    // start at 0.
    for (int i = 0; i < 64; i++) ASSERT_TRUE(k.m.Add(Peer(IPv4(50, 61, 200, static_cast<unsigned char>(i + 1)), T0 - 100), source));
    ASSERT_EQ(Access::NewBucket(k.m, nOwn).size(), 64u);

    // The moved entry comes from a source whose bucket differs.
    int nOrigin = -1;
    CNetAddress other;
    // Tries source groups until one gives a different bucket. If it were the same, the test could
    // not tell the entry's own bucket from the slot the moved entry frees.
    for (int g = 0; nOrigin == -1 || nOrigin == nOwn; g++) {
        other = IPv4(90, static_cast<unsigned char>(g), 1, 1);
        nOrigin = CAddressEntry(Peer(f.vAddr[64], T0), other).GetNewBucket(FixedKey());
    }
    ASSERT_TRUE(k.m.Add(Peer(f.vAddr[64], T0 - 100), other));
    k.m.Good(CNetEndpoint(f.vAddr[64], 5556), T0);

    int nEvicted = 0;
    for (int i = 0; i < 64; i++) {
        const auto e = Access::Find(k.m, f.vAddr[i]);
        if (e->info.fInTried) continue;
        nEvicted++;
        EXPECT_EQ(e->vNewBuckets, std::vector<int>{nOrigin});
    }
    EXPECT_EQ(nEvicted, 1);
    // The full bucket must not give up a filler for the returning entry: that one takes the slot
    // just freed in nOrigin instead.
    EXPECT_EQ(Access::NewBucket(k.m, nOwn).size(), 64u);
    EXPECT_EQ(CheckOf(k.m), "");
}

TEST_F(AddrmanTest, GetAddrCaps)
{
    const DebugOff quiet;
    CAddressManager small;
    for (int i = 0; i < 100; i++) ASSERT_TRUE(small.Add(Peer(IPv4(20, static_cast<unsigned char>(i), 1, 1), T0 - 100), IPv4(5, 6, 7, 8)));
    EXPECT_EQ(small.GetAddr().size(), 23u);
    EXPECT_EQ(CheckOf(small), "");

    // Terrible entries are left out.
    CAddressManager stale;
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(stale.Add(Peer(IPv4(20, static_cast<unsigned char>(i), 1, 1), i < 90 ? T0 - 31 * DAY : T0 - 100), IPv4(5, 6, 7, 8)));
    // 23% of 100 would allow 23, but just 10 entries are not terrible, so the answer holds those
    // 10.
    EXPECT_EQ(stale.GetAddr().size(), 10u);

    // 20,000 offered from 2,000 sources, a fifth of them connected.
    CAddressManager large;
    std::vector<CNetAddress> vAddr;
    for (int i = 0; i < 20000; i++) {
        // Makes 20,000 distinct addresses, ten in each of 2,000 groups. For example i = 12,345
        // gives 26.34.5.1.
        const CNetAddress a = IPv4(static_cast<unsigned char>(20 + i / 2000), static_cast<unsigned char>(i / 10 % 200),
                                   static_cast<unsigned char>(i % 10), 1);
        large.Add(Peer(a, T0 - 100), IPv4(static_cast<unsigned char>(100 + i % 2000 / 200), static_cast<unsigned char>(i % 200), 1, 1));
        vAddr.push_back(a);
    }
    for (int i = 0; i < 20000; i += 5) large.Good(CNetEndpoint(vAddr[i], 5556), T0 - 50);
    // With a cap of 2,500 this asks for more than 10,869 entries. Below that the 23% share would
    // be the smaller limit, and the next check would not test the cap.
    ASSERT_GT(large.size(), 100u * ADDRMAN_GETADDR_CAP / 23);
    EXPECT_EQ(large.GetAddr().size(), 2500u);
    EXPECT_EQ(CheckOf(large), "");
}

TEST_F(AddrmanTest, SelectFollowsTheBias)
{
    CAddressManager m;
    // An empty manager answers with an address that is not valid, which callers have to check for.
    EXPECT_FALSE(m.Select(50).IsValid());

    // New entries only: every bias gives a new one.
    for (int i = 0; i < 20; i++) ASSERT_TRUE(m.Add(Peer(IPv4(20, static_cast<unsigned char>(i), 1, 1), T0 - 100), IPv4(5, 6, 7, 8)));
    for (int bias : {0, 50, 100}) EXPECT_FALSE(Access::Find(m, m.Select(bias))->info.fInTried) << bias;

    // Tried entries only.
    CAddressManager t;
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(t.Add(Peer(IPv4(30, static_cast<unsigned char>(i), 1, 1), T0 - 100), IPv4(5, 6, 7, 8)));
        t.Good(CNetEndpoint(IPv4(30, static_cast<unsigned char>(i), 1, 1), 5556), T0 - 100);
    }
    for (int bias : {0, 50, 100}) EXPECT_TRUE(Access::Find(t, t.Select(bias))->info.fInTried) << bias;

    // Both: bias 0 draws only from tried, 100 only from new.
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(m.Add(Peer(IPv4(30, static_cast<unsigned char>(i), 1, 1), T0 - 100), IPv4(5, 6, 7, 8)));
        m.Good(CNetEndpoint(IPv4(30, static_cast<unsigned char>(i), 1, 1), 5556), T0 - 100);
    }
    int nTriedAt0 = 0, nTriedAt100 = 0, nTriedAt50 = 0;
    for (int i = 0; i < 1000; i++) {
        // Each drawn address is looked up again to learn its table, since Select returns only the
        // address.
        nTriedAt0 += Access::Find(m, m.Select(0))->info.fInTried;
        nTriedAt100 += Access::Find(m, m.Select(100))->info.fInTried;
        nTriedAt50 += Access::Find(m, m.Select(50))->info.fInTried;
    }
    EXPECT_EQ(nTriedAt0, 1000);
    EXPECT_EQ(nTriedAt100, 0);
    // The deviation of 1,000 even draws is about 16, so 100 allows for more than six of them.
    EXPECT_NEAR(nTriedAt50, 500, 100);
    EXPECT_EQ(CheckOf(m), "");
}

// The network threads, a dump and the size all at once: every operation holds
// the lock (run under ThreadSanitizer by scripts/test.sh --tsan).
TEST_F(AddrmanTest, ConcurrentUseKeepsEveryInvariant)
{
    const DebugOff quiet;
    CAddressManager m;
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 4; t++)
        vThreads.emplace_back([&m, t] {
            // Each thread has a generator of its own, as std::mt19937 is not safe to share. The
            // thread number is captured by value because the loop variable moves on while threads
            // start.
            std::mt19937 rng(t);
            for (int i = 0; i < 3000; i++) {
                // All threads draw from the same 1,000 addresses, so they often work on the same
                // entry at the same time.
                const CNetAddress a = IPv4(static_cast<unsigned char>(20 + rng() % 50), static_cast<unsigned char>(rng() % 20), 1, 1);
                switch (rng() % 5) {
                case 0: m.Add(Peer(a, T0 - 100), IPv4(static_cast<unsigned char>(100 + t), 1, 1, 1)); break;
                case 1: m.Good(CNetEndpoint(a, 5556), T0); break;
                case 2: m.Attempt(CNetEndpoint(a, 5556), T0); break;
                case 3: m.Select(50); break;
                default: m.GetAddr(); break;
                }
            }
        });
    vThreads.emplace_back([&m] {
        for (int i = 0; i < 200; i++) {
            CDataStream ss(SER_DISK, CLIENT_VERSION);
            ss << m;
            (void)m.size();
        }
    });
    // All threads have to end before the checker runs, so that it sees a manager at rest.
    for (std::thread& t : vThreads) t.join();
    EXPECT_GT(m.size(), 0u);
    EXPECT_EQ(CheckOf(m), "");
}

TEST_F(AddrmanTest, IdsWrapRatherThanOverflow)
{
    CAddressManager m;
    ASSERT_TRUE(m.Add(Peer(IPv4(20, 0, 1, 1), T0), IPv4(5, 6, 7, 8)));  // id 0
    // The next four additions get INT_MAX - 1 and INT_MAX, then the counter wraps to 0, finds it
    // taken by the first entry, and goes on to 1 and 2.
    Access::SetIdCount(m, INT_MAX - 1);
    for (int i = 1; i <= 4; i++) ASSERT_TRUE(m.Add(Peer(IPv4(20, static_cast<unsigned char>(i), 1, 1), T0), IPv4(5, 6, 7, 8)));
    std::vector<int> vIds;
    for (const auto& [addr, e] : Access::Entries(m)) vIds.push_back(e.nId);
    std::sort(vIds.begin(), vIds.end());
    EXPECT_EQ(vIds, (std::vector<int>{0, 1, 2, INT_MAX - 1, INT_MAX}));  // 0 was in use
    EXPECT_EQ(CheckOf(m), "");
}

// Bucket numbers against python3 hashlib, from the hashing rules alone: the
// key and every byte vector with its CompactSize length, h1 as 8 bytes
// little-endian, the groups of IPv4, IPv6, 2011:470::/36, 6to4, Teredo, Tor,
// I2P and unroutable addresses.
TEST(AddressBuckets, EqualAnIndependentComputation)
{
    struct Case {
        CNetAddress addr;
        unsigned short port;
        CNetAddress source;
    };
    CNetAddress tor, i2p;
    ASSERT_TRUE(tor.SetSpecial("abcdefghijklmnop.onion"));
    ASSERT_TRUE(i2p.SetSpecial("zyxwvutsrqponmlk.oc.b32.i2p"));
    // The first rows change one input at a time: the port, then only the host parts, which leaves
    // both groups as they were. The others pair up the address kinds whose groups are formed
    // differently.
    std::vector<Case> cases = {
        {IPv4(1, 2, 3, 4), 5556, IPv4(5, 6, 7, 8)},
        {IPv4(1, 2, 3, 4), 5557, IPv4(5, 6, 7, 8)},
        {IPv4(1, 2, 99, 99), 5556, IPv4(5, 6, 1, 1)},
        {IPv4(250, 1, 2, 3), 0, IPv4(127, 0, 0, 1)},
        {IPv4(8, 8, 8, 8), 65535, CNetAddress()},
        {IPv6("2001:470:1:2::3"), 5556, IPv6("2a00:1450::1")},
        {IPv6("2011:470:ab00::1"), 5556, IPv6("2011:470:ac00::1")},
        {IPv6("2002:102:304::1"), 5556, IPv4(1, 2, 3, 4)},
        {IPv6("2001:0:4136:e378:8000:63bf:3fff:fdd2"), 1, IPv6("2001::1")},
        {tor, 5556, i2p},
        {i2p, 9050, tor},
    };
    for (int i = 0; i < 30; i++)
        cases.push_back({IPv4(static_cast<unsigned char>(20 + i), static_cast<unsigned char>(7 * i), 1, 1),
                         static_cast<unsigned short>(1000 + i), IPv4(static_cast<unsigned char>(100 + i % 3), 1, 1, 1)});

    // Gives the serialized address as hex, so the script gets the raw bytes and does not have to
    // parse any address text itself.
    auto hex16 = [](const CNetAddress& a) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << a;
        return Hex(std::string(ss.begin(), ss.end()));
    };
    std::string input;
    for (const Case& c : cases)
        input += Hex(FixedKey()) + " " + hex16(c.addr) + " " + std::to_string(c.port) + " " + hex16(c.source) + "\n";
    const TempDir dir("addrman-buckets");
    WriteFile(dir.Path() / "input", input);
    std::string out;
    ASSERT_TRUE(RunAndRead("python3 '" + TestsSourceDir() + "/net/addrman_ref.py' buckets < '" + (dir.Path() / "input").string() + "'", out));
    std::string expected;
    for (const Case& c : cases) {
        const CAddressEntry e(Peer(c.addr, T0, c.port), c.source);
        // The tried bucket comes first, then the new one, in the order of the cases. The script's
        // output is compared as one string, so its lines must keep this layout.
        expected += std::to_string(e.GetTriedBucket(FixedKey())) + " " + std::to_string(e.GetNewBucket(FixedKey())) + "\n";
    }
    EXPECT_EQ(out, expected);
}

TEST(AddressBuckets, ReachOfOneGroup)
{
    const std::vector<unsigned char> key = FixedKey();
    std::set<int> setNew, setTried;
    for (int i = 0; i < 10000; i++) {
        // 10,000 addresses from many groups, one source group: at most 32 new buckets.
        const CAddressEntry spread(Peer(IPv4(static_cast<unsigned char>(20 + i / 250), static_cast<unsigned char>(i % 250), 1, 1), T0),
                                   IPv4(5, 6, static_cast<unsigned char>(i % 7), 8));
        setNew.insert(spread.GetNewBucket(key));
        // 10,000 endpoints of one address group: at most 4 tried buckets.
        const CAddressEntry group(Peer(IPv4(50, 60, static_cast<unsigned char>(i / 250), static_cast<unsigned char>(i % 250)), T0,
                                       static_cast<unsigned short>(1000 + i % 9)),
                                  CNetAddress());
        setTried.insert(group.GetTriedBucket(key));
    }
    // At most 32 hashes feed 256 buckets and some may coincide, so fewer than 32 is normal. The
    // lower bounds catch a hash that crowds everything into a few buckets. With the fixed key the
    // counts are the same in each run.
    EXPECT_LE(setNew.size(), 32u);
    EXPECT_GE(setNew.size(), 20u);
    EXPECT_LE(setTried.size(), 4u);
    EXPECT_GE(setTried.size(), 2u);
}
