// The peer address file "peers.dat": its layout against an independent python3
// reader and the openssl tool, reading it back, every kind of bad file, and
// writes that fail on a directory without write permission or a full file
// system.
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

#include <openssl/sha.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const ::testing::Environment* const debugLog =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"addrman", "net"}, true));
const ::testing::Environment* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using Access = AddressManagerTestAccess;
namespace fs = boost::filesystem;

constexpr int64_t T0 = 1'700'000'000;
const std::string READ_REFUSED = "ERROR: CAddrman::Read() : I/O error or stream data corrupted\n";

std::string Bytes(const CDataStream& ss) { return std::string(ss.begin(), ss.end()); }

// The 16 bytes of an address, as a peer address file holds them.
std::string AddrBytes(const CNetAddress& a)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << a;
    return Bytes(ss);
}

std::string MessageStart() { return std::string(reinterpret_cast<const char*>(Params().MessageStart()), 4); }

// Double SHA-256 straight from OpenSSL.
std::string DoubleSha256(const std::string& data)
{
    unsigned char h1[32], h2[32];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), h1);
    SHA256(h1, sizeof(h1), h2);
    return std::string(reinterpret_cast<const char*>(h2), 32);
}

// The manager as the python reader prints a file: a header line, then one
// line per entry sorted by address, with its new buckets or tried bucket.
std::string Dump(const CAddressManager& m)
{
    std::string out = strprintf("key %s new %d tried %d\n", Hex(Access::Key(m)), Access::NewCount(m), Access::TriedCount(m));
    for (const auto& [addr, e] : Access::Entries(m)) {
        out += strprintf("%s %d %d %d %s %d %d ", Hex(AddrBytes(addr)), e.info.GetPort(), e.info.nServices, e.info.nTime,
                         Hex(AddrBytes(e.info.source)), e.info.nLastSuccess, e.info.nAttempts);
        if (e.info.fInTried) {
            out += strprintf("tried %d\n", e.nTriedBucket);
        } else {
            std::string buckets;
            for (const int b : e.vNewBuckets) buckets += (buckets.empty() ? "" : ",") + std::to_string(b);
            out += "new " + buckets + "\n";
        }
    }
    return out;
}

// A peer address file body written by hand from the layout, so that the
// reader can be given what the writer never makes.
void PutLE(std::string& s, uint64_t v, int nBytes)
{
    for (int i = 0; i < nBytes; i++) s += static_cast<char>(v >> (8 * i));
}

struct FileEntry {
    CNetAddress addr;
    uint16_t port = 5556;
    uint64_t nServices = 1;
    uint32_t nTime = T0 - 100;
    CNetAddress source = IPv4(9, 9, 9, 9);
    int64_t nLastSuccess = 0;
    int32_t nAttempts = 0;

    void Put(std::string& s) const
    {
        PutLE(s, 1030200, 4);
        PutLE(s, nTime, 4);
        PutLE(s, nServices, 8);
        s += AddrBytes(addr);
        s += static_cast<char>(port >> 8);
        s += static_cast<char>(port & 0xff);
        s += AddrBytes(source);
        PutLE(s, static_cast<uint64_t>(nLastSuccess), 8);
        PutLE(s, static_cast<uint32_t>(nAttempts), 4);
    }
};

struct Body {
    unsigned char nFormat = 0;
    std::string key = std::string(32, '\xa5');
    std::optional<int> nNewStored, nTriedStored;  // the counts as stored, when not the entries'
    int nBuckets = ADDRMAN_NEW_BUCKETS;
    std::vector<FileEntry> vNew, vTried;
    std::vector<std::vector<int>> vLists;  // lists of the first buckets; the rest are empty
    std::map<int, int> mapStoredCount;     // bucket to the count stored for its list, when not its size

    std::string Bytes() const
    {
        std::string s;
        s += static_cast<char>(nFormat);
        s += static_cast<char>(key.size());
        s += key;
        PutLE(s, static_cast<uint32_t>(nNewStored.value_or(static_cast<int>(vNew.size()))), 4);
        PutLE(s, static_cast<uint32_t>(nTriedStored.value_or(static_cast<int>(vTried.size()))), 4);
        PutLE(s, static_cast<uint32_t>(nBuckets), 4);
        for (const FileEntry& e : vNew) e.Put(s);
        for (const FileEntry& e : vTried) e.Put(s);
        for (int b = 0; b < nBuckets; b++) {
            const std::vector<int> list = b < static_cast<int>(vLists.size()) ? vLists[b] : std::vector<int>();
            const auto it = mapStoredCount.find(b);
            PutLE(s, static_cast<uint32_t>(it != mapStoredCount.end() ? it->second : static_cast<int>(list.size())), 4);
            for (const int n : list) PutLE(s, static_cast<uint32_t>(n), 4);
        }
        return s;
    }
};

// A file around a body: message start, body, checksum.
std::string FileOf(const std::string& body, const std::string& magic = MessageStart())
{
    return magic + body + DoubleSha256(magic + body);
}

// Three new entries (the first in two buckets) and two tried ones.
Body SmallBody()
{
    Body b;
    for (int i = 0; i < 3; i++) b.vNew.push_back({IPv4(1, 2, 3, static_cast<unsigned char>(4 + i))});
    for (int i = 0; i < 2; i++) b.vTried.push_back({IPv4(4, 5, 6, static_cast<unsigned char>(7 + i))});
    b.vTried[0].nLastSuccess = T0 - 50;
    b.vLists = {{0, 1}, {}, {}, {}, {}, {}, {}, {2}, {}, {0}};
    return b;
}

// n distinct routable IPv4 addresses.
CNetAddress Numbered(int n)
{
    return IPv4(static_cast<unsigned char>(20 + (n >> 16)), static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), 1);
}

class AddrmanFileTest : public ::testing::Test
{
protected:
    // The data directory, leaving the other options (the debug categories) as they are.
    TempDir dir{"addrman-file"};
    ScopedDataDirArg datadir{dir.Path()};
    fs::path Peers() const { return dir.Path() / "peers.dat"; }

    void SetUp() override { SetMockTime(T0); }
    void TearDown() override { SetMockTime(0); }

    // Reads peers.dat into m and returns what it logged.
    std::string ReadInto(CAddressManager& m, bool& fOk)
    {
        return Logged([&] { fOk = CAddrman().Read(m); });
    }
};

} // namespace

TEST_F(AddrmanFileTest, LayoutAgainstAnIndependentReader)
{
    CAddressManager m;
    for (int i = 0; i < 40; i++) {
        CPeerAddress a(CNetEndpoint(IPv4(static_cast<unsigned char>(20 + i), static_cast<unsigned char>(i), 1, 1),
                                    static_cast<unsigned short>(5556 + i % 3)));
        a.nTime = static_cast<uint32_t>(T0 - 1000 * i);
        a.nServices = i % 4 == 0 ? 3 : 1;
        ASSERT_TRUE(m.Add(a, IPv4(static_cast<unsigned char>(100 + i % 5), 1, 1, 1)));
        // More buckets for some, from other sources with newer reports.
        for (int n = 1; n < i % 4 * 8; n++) {
            a.nTime++;
            m.Add(a, IPv4(static_cast<unsigned char>(110 + n), 1, 1, 1));
        }
        if (i % 3 == 0) m.Attempt(a, T0 - 10);
        if (i % 5 == 0) m.Good(a, T0 - i);
    }
    CNetAddress tor;
    ASSERT_TRUE(tor.SetSpecial("abcdefghijklmnop.onion"));
    ASSERT_TRUE(m.Add(CPeerAddress(CNetEndpoint(tor, 5556)), IPv4(1, 1, 1, 1)));
    ASSERT_EQ(Access::Check(m), "");
    ASSERT_GT(Access::TriedCount(m), 0);

    std::string log = Logged([&] { EXPECT_TRUE(CAddrman().Write(m)); });
    EXPECT_EQ(log, "");
    const std::string file = ReadFile(Peers());
    EXPECT_EQ(file.size(), 4 + 1 + 33 + 12 + 62 * m.size() + 4 * 256 + 4 * [&] {
        int n = 0;
        for (const auto& [a, e] : Access::Entries(m)) n += static_cast<int>(e.vNewBuckets.size());
        return n;
    }() + 32);

    std::string out;
    ASSERT_TRUE(RunAndRead("python3 '" + TestsSourceDir() + "/net/addrman_ref.py' read '" + Peers().string() + "' " + Hex(MessageStart()), out)) << out;
    EXPECT_EQ(out, Dump(m));

    // The checksum: double SHA-256 of everything before it, by the openssl tool.
    ASSERT_TRUE(RunAndRead("head -c " + std::to_string(file.size() - 32) + " '" + Peers().string() +
                               "' | openssl dgst -sha256 -binary | openssl dgst -sha256 -binary",
                           out));
    EXPECT_EQ(Hex(out), Hex(file.substr(file.size() - 32)));

    // Read back: the same entries in the same buckets, the same key; written
    // again, the same bytes.
    CAddressManager back;
    bool fOk = false;
    log = ReadInto(back, fOk);
    EXPECT_TRUE(fOk) << log;
    EXPECT_EQ(Dump(back), Dump(m));
    EXPECT_EQ(Access::Check(back), "");
    for (const auto& [a, e] : Access::Entries(back)) EXPECT_EQ(e.info.nLastTry, 0);  // not stored
    ASSERT_TRUE(CAddrman().Write(back));
    EXPECT_EQ(Hex(ReadFile(Peers())), Hex(file));

    // No temporary file stays behind.
    for (const fs::directory_entry& f : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(f.path().filename().string().rfind("peers.dat.", 0), std::string::npos) << f.path();
}

TEST_F(AddrmanFileTest, HandWrittenBodiesLoad)
{
    struct Case {
        const char* what;
        std::function<void(Body&)> change;
        std::string expected;  // Dump of the manager read
    };
    const std::string key = Hex(std::string(32, '\xa5'));
    auto line = [](const CNetAddress& a, const std::string& where, int64_t nLastSuccess = 0) {
        return strprintf("%s 5556 1 %d %s %d 0 %s\n", Hex(AddrBytes(a)), T0 - 100, Hex(AddrBytes(IPv4(9, 9, 9, 9))), nLastSuccess, where);
    };
    auto tried = [&](const CNetAddress& a) {
        return strprintf("tried %d", CAddressEntry(CPeerAddress(CNetEndpoint(a, 5556)), CNetAddress()).GetTriedBucket(std::vector<unsigned char>(32, 0xa5)));
    };
    auto own = [&](const CNetAddress& a) {
        return strprintf("new %d", CAddressEntry(CPeerAddress(CNetEndpoint(a, 5556)), IPv4(9, 9, 9, 9)).GetNewBucket(std::vector<unsigned char>(32, 0xa5)));
    };
    const CNetAddress n0 = IPv4(1, 2, 3, 4), n1 = IPv4(1, 2, 3, 5), n2 = IPv4(1, 2, 3, 6);
    const CNetAddress t0 = IPv4(4, 5, 6, 7), t1 = IPv4(4, 5, 6, 8);
    const std::string triedLines = line(t0, tried(t0), T0 - 50) + line(t1, tried(t1));
    const Case cases[] = {
        {"as written", [](Body&) {},
         "key " + key + " new 3 tried 2\n" + line(n0, "new 0,9") + line(n1, "new 0") + line(n2, "new 7") + triedLines},
        {"another format byte", [](Body& b) { b.nFormat = 7; },
         "key " + key + " new 3 tried 2\n" + line(n0, "new 0,9") + line(n1, "new 0") + line(n2, "new 7") + triedLines},
        {"an entry in five lists: four buckets",
         [](Body& b) { b.vLists = {{0, 1}, {0}, {0}, {0}, {0}, {}, {}, {2}}; },
         "key " + key + " new 3 tried 2\n" + line(n0, "new 0,1,2,3") + line(n1, "new 0") + line(n2, "new 7") + triedLines},
        {"no bucket lists: each entry by its own source",
         [](Body& b) {
             b.nBuckets = 0;
             b.vLists.clear();
         },
         "key " + key + " new 3 tried 2\n" + line(n0, own(n0)) + line(n1, own(n1)) + line(n2, own(n2)) + triedLines},
        {"another bucket count: the lists are ignored",
         [](Body& b) {
             b.nBuckets = 12;
             b.vLists = {{2}, {0, 1}};
         },
         "key " + key + " new 3 tried 2\n" + line(n0, own(n0)) + line(n1, own(n1)) + line(n2, own(n2)) + triedLines},
    };
    for (const Case& c : cases) {
        Body b = SmallBody();
        c.change(b);
        WriteFile(Peers(), FileOf(b.Bytes()));
        CAddressManager m;
        bool fOk = false;
        const std::string log = ReadInto(m, fOk);
        EXPECT_TRUE(fOk) << c.what << ": " << log;
        EXPECT_EQ(Dump(m), c.expected) << c.what;
        EXPECT_EQ(Access::Check(m), "") << c.what;
    }
}

// Every way the file can be bad: the exact message, an empty manager, and the
// checker content with what is left.
TEST_F(AddrmanFileTest, BadFilesLeaveAnEmptyManager)
{
    SelectParams(CChainParams::TESTNET);
    const std::string testnetStart = MessageStart();
    SelectParams(CChainParams::MAIN);
    ASSERT_NE(testnetStart, MessageStart());

    const std::string good = FileOf(SmallBody().Bytes());
    std::string flipped = good;
    flipped[60] ^= 0x10;
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file
        std::string message;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "ERROR: CAddrman::Read() : open failed\n"},
        {"empty", std::string(), "ERROR: CAddrman::Read() 2 : I/O error or stream data corrupted\n"},
        {"31 bytes", std::string(31, 'x'), "ERROR: CAddrman::Read() 2 : I/O error or stream data corrupted\n"},
        {"the checksum of nothing", DoubleSha256(""), READ_REFUSED},
        {"three bytes and their checksum", FileOf("", "abc"), READ_REFUSED},
        {"one bit flipped", flipped, "ERROR: CAddrman::Read() : checksum mismatch; data corrupted\n"},
        {"the other network's message start", FileOf(SmallBody().Bytes(), testnetStart),
         "ERROR: CAddrman::Read() : invalid network magic number\n"},
        {"larger than 2 MiB", std::string(PEERS_FILE_MAX_SIZE + 1, '\0'),
         "ERROR: CAddrman::Read() 2 : I/O error or stream data corrupted\n"},
    };
    for (const Case& c : cases) {
        fs::remove(Peers());
        if (c.file) WriteFile(Peers(), *c.file);
        CAddressManager m;
        bool fOk = true;
        const std::string log = ReadInto(m, fOk);
        EXPECT_FALSE(fOk) << c.what;
        EXPECT_EQ(log, c.message) << c.what;
        EXPECT_EQ(m.size(), 0u) << c.what;
        EXPECT_EQ(Access::Check(m), "") << c.what;
    }
}

// Bodies the manager could not have written, each with a correct checksum:
// refused, and the manager (full before) is left empty with a fresh key.
TEST_F(AddrmanFileTest, AlteredBodiesAreRefused)
{
    using Change = std::function<void(Body&)>;
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"a key of 31 bytes", [](Body& b) { b.key.resize(31); }},
        {"a key of 33 bytes", [](Body& b) { b.key.resize(33); }},
        {"a negative new count", [](Body& b) { b.nNewStored = -1; }},
        {"a negative tried count", [](Body& b) { b.nTriedStored = -1; }},
        {"a new count beyond the entries", [](Body& b) { b.nNewStored = 4; }},
        {"a list of -1 entries", [](Body& b) { b.mapStoredCount[5] = -1; }},
        {"a list of 65 entries", [](Body& b) { b.mapStoredCount[5] = 65; }},
        {"an index past the new entries", [](Body& b) { b.vLists[7] = {3}; }},
        {"a negative index", [](Body& b) { b.vLists[7] = {-1}; }},
        {"an index twice in one list", [](Body& b) { b.vLists[7] = {2, 2}; }},
        {"an index twice in an ignored list", [](Body& b) { b.nBuckets = 3, b.vLists = {{1, 1}}; }},
        {"a new entry no list names", [](Body& b) { b.vLists[7] = {}; }},
        {"two new entries with one address", [](Body& b) { b.vNew[1].addr = b.vNew[0].addr, b.vNew[1].port = 1; }},
        {"a new and a tried entry with one address", [](Body& b) { b.vTried[1].addr = b.vNew[2].addr; }},
        {"two tried entries with one address", [](Body& b) { b.vTried[1].addr = b.vTried[0].addr; }},
        {"a new entry not routable", [](Body& b) { b.vNew[1].addr = IPv4(10, 0, 0, 1); }},
        {"a tried entry not routable", [](Body& b) { b.vTried[0].addr = IPv4(127, 0, 0, 1); }},
        {"a fixed seed", [](Body& b) { b.vNew[0].addr = IPv4(127, 0, 0, 3); }},
    };
    auto check = [&](const std::string& what, const std::string& body) {
        WriteFile(Peers(), FileOf(body));
        CAddressManager m;
        ASSERT_TRUE(m.Add(CPeerAddress(CNetEndpoint(IPv4(8, 8, 8, 8), 5556)), IPv4(1, 1, 1, 1)));
        const std::vector<unsigned char> keyBefore = Access::Key(m);
        bool fOk = true;
        const std::string log = ReadInto(m, fOk);
        EXPECT_FALSE(fOk) << what;
        EXPECT_EQ(log, READ_REFUSED) << what;
        EXPECT_EQ(m.size(), 0u) << what;
        EXPECT_EQ(Access::Check(m), "") << what;
        const std::vector<unsigned char> key = Access::Key(m);
        EXPECT_NE(Hex(key), Hex(std::string(32, '\xa5'))) << what;
        EXPECT_NE(key, keyBefore) << what;
    };
    for (const Case& c : cases) {
        Body b = SmallBody();
        c.change(b);
        check(c.what, b.Bytes());
    }
    // A body that ends anywhere before its end: a few such files, and every
    // cut straight through Unserialize.
    const std::string body = SmallBody().Bytes();
    for (size_t n : {size_t{0}, size_t{1}, size_t{30}, size_t{60}, body.size() - 1}) check("cut to " + std::to_string(n) + " bytes", body.substr(0, n));
    for (size_t n = 0; n < body.size(); n++) {
        CDataStream ss(body.data(), body.data() + n, SER_DISK, CLIENT_VERSION);
        CAddressManager m;
        EXPECT_THROW(ss >> m, std::ios_base::failure) << n;
        EXPECT_EQ(m.size(), 0u) << n;
        EXPECT_EQ(Access::Check(m), "") << n;
    }
}

// The limits of the tables, at and one past each.
TEST_F(AddrmanFileTest, CountsAtTheirLimits)
{
    struct Case {
        const char* what;
        int nNew, nTried, nListed;  // nListed: entries listed in bucket 3
        bool fOk;
        size_t nSize;  // entries loaded
    };
    const Case cases[] = {
        {"64 in one list", 64, 0, 64, true, 64},
        {"65 in one list", 65, 0, 65, false, 0},
        {"16,384 new entries placed by source", ADDRMAN_MAX_NEW, 0, -1, true, 0},
        {"16,385 new entries", ADDRMAN_MAX_NEW + 1, 0, -1, false, 0},
        {"4,096 tried entries", 0, ADDRMAN_MAX_TRIED, -1, true, 0},
        {"4,097 tried entries", 0, ADDRMAN_MAX_TRIED + 1, -1, false, 0},
    };
    for (const Case& c : cases) {
        Body b;
        for (int i = 0; i < c.nNew; i++) b.vNew.push_back({Numbered(i)});
        for (int i = 0; i < c.nTried; i++) b.vTried.push_back({Numbered(100000 + i)});
        if (c.nListed >= 0) {
            b.vLists.resize(4);
            for (int i = 0; i < c.nListed; i++) b.vLists[3].push_back(i);
        } else {
            b.nBuckets = 0;  // entries placed by their own source or tried bucket; full buckets drop the rest
        }
        WriteFile(Peers(), FileOf(b.Bytes()));
        CAddressManager m;
        bool fOk = !c.fOk;
        const std::string log = ReadInto(m, fOk);
        EXPECT_EQ(fOk, c.fOk) << c.what << ": " << log;
        if (!c.fOk) {
            EXPECT_EQ(m.size(), 0u) << c.what;
        } else if (c.nSize) {
            EXPECT_EQ(m.size(), c.nSize) << c.what;
        } else {
            EXPECT_GT(m.size(), 0u) << c.what;
        }
        EXPECT_EQ(Access::Check(m), "") << c.what;
    }
}

// With a bucket count other than 256, entries whose own bucket is full are
// dropped and counted out rather than overfilling it.
TEST_F(AddrmanFileTest, FullBucketsDropEntriesOfAFileWithoutLists)
{
    Body b;
    b.nBuckets = 1;  // one list, ignored
    for (int i = 0; i < 70; i++) b.vNew.push_back({IPv4(50, 60, 1, static_cast<unsigned char>(1 + i))});  // one group, one source: one bucket
    b.vLists = {{0, 1, 2}};
    WriteFile(Peers(), FileOf(b.Bytes()));
    CAddressManager m;
    bool fOk = false;
    const std::string log = ReadInto(m, fOk);
    EXPECT_TRUE(fOk) << log;
    EXPECT_EQ(m.size(), 64u);
    EXPECT_EQ(Access::NewCount(m), 64);
    EXPECT_EQ(Access::Check(m), "");
}

// The largest file the tables allow (every new slot used by its own entry,
// every tried bucket full) is 1,336,402 bytes and loads.
TEST_F(AddrmanFileTest, TheLargestFileLoads)
{
    Body b;
    b.vLists.resize(ADDRMAN_NEW_BUCKETS);
    for (int i = 0; i < ADDRMAN_MAX_NEW; i++) {
        b.vNew.push_back({Numbered(i)});
        b.vLists[i / ADDRMAN_NEW_BUCKET_CAPACITY].push_back(i);
    }
    const std::vector<unsigned char> key(32, 0xa5);
    std::vector<int> vFill(ADDRMAN_TRIED_BUCKETS, 0);
    for (int i = 200000; static_cast<int>(b.vTried.size()) < ADDRMAN_MAX_TRIED; i++) {
        const CNetAddress a = Numbered(i);
        int& nFill = vFill[CAddressEntry(CPeerAddress(CNetEndpoint(a, 5556)), CNetAddress()).GetTriedBucket(key)];
        if (nFill == ADDRMAN_TRIED_BUCKET_CAPACITY) continue;
        nFill++;
        b.vTried.push_back({a});
    }
    const std::string file = FileOf(b.Bytes());
    ASSERT_EQ(file.size(), 1336402u);
    WriteFile(Peers(), file);
    CAddressManager m;
    bool fOk = false;
    const std::string log = ReadInto(m, fOk);
    EXPECT_TRUE(fOk) << log;
    EXPECT_EQ(m.size(), static_cast<size_t>(ADDRMAN_MAX_NEW + ADDRMAN_MAX_TRIED));
    EXPECT_EQ(Access::Check(m), "");
    ASSERT_TRUE(CAddrman().Write(m));
    EXPECT_EQ(ReadFile(Peers()).size(), 1336402u);
}

TEST_F(AddrmanFileTest, DumpAddressesWritesTheNodesManager)
{
    ASSERT_TRUE(addrman.Add(CPeerAddress(CNetEndpoint(IPv4(8, 8, 4, 4), 5556)), IPv4(1, 1, 1, 1)));
    const std::string log = Logged([] { DumpAddresses(); });
    EXPECT_TRUE(Contains(log, "Flushed 1 addresses to peers.dat  ")) << log;
    CAddressManager m;
    bool fOk = false;
    ReadInto(m, fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(Dump(m), Dump(addrman));
}

namespace {

// What a child process reported: its exit status and its standard output.
struct ChildResult {
    int nStatus = -1;
    std::string out;
};

// Runs f in a child process with standard output into a pipe; f's result is
// the child's exit code. Used where a test must change its user or its mounts.
ChildResult InChild(const std::function<int()>& f)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        const int rc = f();
        std::fflush(stdout);
        _exit(rc);
    }
    close(fds[1]);
    ChildResult r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

constexpr int CHILD_WRITE_OK = 0, CHILD_WRITE_FAILED = 1, CHILD_NO_SETUP = 2;

// The names in a directory, one per line.
std::string Listing(const fs::path& dir)
{
    std::vector<std::string> v;
    for (const fs::directory_entry& f : fs::directory_iterator(dir)) v.push_back(f.path().filename().string());
    std::sort(v.begin(), v.end());
    std::string out;
    for (const std::string& s : v) out += s + "\n";
    return out;
}

// A manager of n entries.
void Fill(CAddressManager& m, int n)
{
    for (int i = 0; i < n; i++) m.Add(CPeerAddress(CNetEndpoint(Numbered(i), 5556)), IPv4(static_cast<unsigned char>(100 + i % 50), 1, 1, 1));
}

} // namespace

TEST_F(AddrmanFileTest, WriteIntoADirectoryWithoutWritePermission)
{
    CAddressManager old;
    Fill(old, 3);
    ASSERT_TRUE(CAddrman().Write(old));
    const std::string before = ReadFile(Peers());
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    const ChildResult r = InChild([&] {
        // Root writes anywhere: become nobody first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return CHILD_NO_SETUP;
        fDebug = false;  // only the error line
        CAddressManager m;
        Fill(m, 10);
        return CAddrman().Write(m) ? CHILD_WRITE_OK : CHILD_WRITE_FAILED;
    });
    chmod(dir.Path().c_str(), 0755);
    ASSERT_NE(r.nStatus, CHILD_NO_SETUP) << r.out;
    EXPECT_EQ(r.nStatus, CHILD_WRITE_FAILED) << r.out;
    EXPECT_EQ(r.out, "ERROR: CAddrman::Write() : open failed\n");
    EXPECT_EQ(Listing(dir.Path()), "peers.dat\n");
    EXPECT_EQ(ReadFile(Peers()), before);
}

TEST_F(AddrmanFileTest, RenameOntoADirectoryFails)
{
    fs::create_directories(Peers() / "occupied");
    CAddressManager m;
    Fill(m, 3);
    bool fOk = true;
    const std::string log = Logged([&] { fOk = CAddrman().Write(m); });
    EXPECT_FALSE(fOk);
    EXPECT_EQ(log, "ERROR: CAddrman::Write() : Rename-into-place failed\n");
    EXPECT_EQ(Listing(dir.Path()), "peers.dat\n");
}

// A 64 KiB tmpfs over the data directory, in a mount namespace of the child's
// own: a file far too large fails while being written, one whose last bytes do
// not fit fails when flushed. Either way "I/O error", no temporary file, and
// the old file as it was.
TEST_F(AddrmanFileTest, WriteOntoAFullFileSystem)
{
    struct Case {
        const char* what;
        int nEntries;
        bool fLeaveTwoPages;  // fill the file system up to two pages, so only the tail fails
    };
    const Case cases[] = {
        {"far too large", 2000, false},
        {"the last bytes do not fit", 110, true},
    };
    for (const Case& c : cases) {
        const ChildResult r = InChild([&] {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=64k") != 0)
                return CHILD_NO_SETUP;
            fDebug = false;  // only the error line
            CAddressManager old;
            Fill(old, 3);
            if (!CAddrman().Write(old)) return CHILD_NO_SETUP;
            const std::string before = ReadFile(Peers());
            if (c.fLeaveTwoPages) {
                struct statvfs st;
                if (statvfs(dir.Path().c_str(), &st) != 0) return CHILD_NO_SETUP;
                WriteFile(dir.Path() / "filler", std::string((st.f_bavail - 2) * st.f_bsize, 'f'));
            }
            CAddressManager m;
            Fill(m, c.nEntries);
            const bool fOk = CAddrman().Write(m);
            std::printf("file %s\n%s", ReadFile(Peers()) == before ? "kept" : "changed", Listing(dir.Path()).c_str());
            return fOk ? CHILD_WRITE_OK : CHILD_WRITE_FAILED;
        });
        if (r.nStatus == CHILD_NO_SETUP) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
        EXPECT_EQ(r.nStatus, CHILD_WRITE_FAILED) << c.what << ": " << r.out;
        EXPECT_EQ(r.out, std::string("ERROR: CAddrman::Write() : I/O error\nfile kept\n") + (c.fLeaveTwoPages ? "filler\n" : "") +
                             "peers.dat\n")
            << c.what;
    }
}
