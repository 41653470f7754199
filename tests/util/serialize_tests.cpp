// Tests of the byte forms, CompactSize, and the memory and file streams.
#include "util/serialize.h"
#include "util/uint256.h"

#include "common/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The bytes of a value in the network form, after checking that
// GetSerializeSize agrees with what was written.
template <typename T>
std::string SerHex(const T& value, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    // Type and version travel with the stream, and records such as VersionedRecord choose their
    // fields by them.
    CDataStream ss(nType, nVersion);
    ss << value;
    // The size is asked for separately from the writing, so a form whose two sides disagree fails
    // here for each value that passes through.
    EXPECT_EQ(GetSerializeSize(value, nType, nVersion), ss.size());
    return Hex(ss.str());
}

// Reads one value and expects it to use up the whole input, so a form that is too short is noticed
// as well as a wrong value. When the input ends early the exception leaves before that check,
// which the short read tests rely on.
template <typename T>
T FromHex(const std::string& hex)
{
    CDataStream ss(Unhex(hex), SER_NETWORK, PROTOCOL_VERSION);
    T value{};
    ss >> value;
    EXPECT_TRUE(ss.empty()) << hex;
    return value;
}

// Runs fn and returns the text of the I/O failure it throws ("" when none).
std::string FailureText(const std::function<void()>& fn)
{
    // Only I/O failures are turned into text; an exception of another type passes through and
    // fails the test.
    try {
        fn();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "";
}

// The tests compare these texts whole, so a change of wording in the streams has to be repeated
// here.
const char* const kEndOfData = "CDataStream::read() : end of data";
const char* const kNonCanonical = "non-canonical ReadCompactSize()";
const char* const kTooLarge = "ReadCompactSize() : size too large";

// Exposes the stream's buffer and read position.
struct PeekStream : CDataStream {
    using CDataStream::CDataStream;
    // Counts the bytes already read as well, unlike size(), which starts at the read position.
    size_t BufferSize() const { return vch.size(); }
    unsigned int ReadPos() const { return nReadPos; }
};

// A record whose form depends on the type and version it is handed, like the
// peer address record: a version under SER_DISK, a time from version 31402 on
// outside SER_GETHASH.
struct VersionedRecord {
    int32_t nDiskVersion = 0;
    uint32_t nTime = 0;
    uint16_t nPort = 0;
    // Lets a test see that reading runs the body once for each record.
    int nReads = 0; // memory only

    // One body describes the form for sizing, writing and reading. With SER_NETWORK and version
    // 31402 it covers nTime and nPort, 6 bytes; with 31401 only nPort, 2 bytes. The read test is
    // made at compile time, so sizing and writing leave nReads alone.
    IMPLEMENT_SERIALIZE(
        if (nType & SER_DISK) READWRITE(nDiskVersion);
        if ((nType & SER_DISK) || (!(nType & SER_GETHASH) && nVersion >= 31402)) READWRITE(nTime);
        READWRITE(nPort);
        if constexpr (ser_action.ForRead()) nReads++;
    )

    bool operator==(const VersionedRecord& o) const
    {
        // nReads is left out, since a record that was read has 1 there while its source still has
        // 0.
        return nDiskVersion == o.nDiskVersion && nTime == o.nTime && nPort == o.nPort;
    }
};

// A record of about 64 bytes in memory, for the vector growth step.
struct Wide {
    // Only the first of the eight words is serialized: an element takes 8 bytes in the stream but
    // 64 in memory, which keeps the two sizes apart in the allocation checks.
    uint64_t a[8] = {};
    IMPLEMENT_SERIALIZE(READWRITE(a[0]);)
};

// Counts what a vector asks of its allocator.
struct AllocationLog {
    // The largest single request, in bytes.
    size_t nLargest = 0;
    // The sum of all requests in bytes; freeing subtracts nothing, so a buffer that grows in steps
    // adds up here.
    size_t nTotal = 0;
};
// Global because the allocators themselves hold no state and containers copy them freely. Assign
// an empty log before each measurement.
AllocationLog g_allocationLog;

// Notes the size of each request and passes it on to std::allocator, so a test can see how much
// memory a reader claims before the data has arrived.
template <typename T>
struct LoggingAllocator {
    using value_type = T;
    LoggingAllocator() = default;
    // Containers may rebind an allocator to another element type, which needs this conversion;
    // there is no state to carry over.
    template <typename U>
    LoggingAllocator(const LoggingAllocator<U>&) {}
    T* allocate(size_t n)
    {
        g_allocationLog.nLargest = std::max(g_allocationLog.nLargest, n * sizeof(T));
        g_allocationLog.nTotal += n * sizeof(T);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    // Any two instances are equal because memory taken through one can be freed through another:
    // both end in std::allocator.
    template <typename U>
    bool operator==(const LoggingAllocator<U>&) const { return true; }
};

// A file in a fresh temporary directory, removed with the fixture.
class AutoFileTest : public ::testing::Test
{
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zelvo_serialize_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Reads through plain stdio in binary mode, independent of CAutoFile, so that the bytes a
    // CAutoFile wrote are not checked by the same class. The loop ends when fread delivers nothing
    // more.
    std::string ReadAll(const std::filesystem::path& path)
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
};

} // namespace

// Values up to 252 take a single byte. Above that a marker comes first: fd with two bytes, fe with
// four, ff with eight, low byte first. So 253 becomes fd fd 00, and 0x10000, the first value too
// large for two bytes, becomes fe 00 00 01 00.
TEST(CompactSize, WriteTable)
{
    struct Case { uint64_t n; const char* hex; };
    // The rows sit on both sides of each change of form. The writer has no upper limit, so values
    // above MAX_SIZE, which is 0x02000000, are written too.
    const Case cases[] = {
        {0, "00"},
        {252, "fc"},
        {253, "fdfd00"},
        {0xffff, "fdffff"},
        {0x10000, "fe00000100"},
        {MAX_SIZE, "fe00000002"},
        {0xffffffff, "feffffffff"},
        {0x100000000ULL, "ff0000000001000000"},
        {std::numeric_limits<uint64_t>::max(), "ffffffffffffffffff"},
    };
    for (const Case& c : cases) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, c.n);
        EXPECT_EQ(Hex(ss.str()), c.hex) << c.n;
        EXPECT_EQ(GetSizeOfCompactSize(c.n), ss.size()) << c.n;
    }
}

TEST(CompactSize, ReadTable)
{
    // Every form up to MAX_SIZE reads back; beyond it, and every longer form
    // than needed, is refused with its own text.
    struct Case { const char* hex; uint64_t n; const char* error; };
    // An empty error text marks an accepted row; in refused rows n is not looked at. The row for
    // 2^32 - 1 in nine bytes breaks both rules, being longer than needed and above MAX_SIZE, and
    // must report the form, so that check has to come before the size limit.
    const Case cases[] = {
        {"00", 0, ""},
        {"fc", 252, ""},
        {"fdfc00", 0, kNonCanonical},   // 252 in the three-byte form
        {"fdfd00", 253, ""},
        {"fdffff", 0xffff, ""},
        {"feffff0000", 0, kNonCanonical}, // 65,535 in the five-byte form
        {"fe00000100", 0x10000, ""},
        {"fe00000002", MAX_SIZE, ""},
        {"fe01000002", 0, kTooLarge},
        {"feffffffff", 0, kTooLarge},
        {"ff0000000000000000", 0, kNonCanonical},
        {"fffc00000000000000", 0, kNonCanonical},
        {"ffffffffff00000000", 0, kNonCanonical}, // 2^32 - 1
        {"ff0000000001000000", 0, kTooLarge},     // 2^32
        {"ffffffffffffffffff", 0, kTooLarge},
        {"", 0, kEndOfData},
        {"fd", 0, kEndOfData},
        {"fdff", 0, kEndOfData},
        {"fe000001", 0, kEndOfData},
        {"ff00000000010000", 0, kEndOfData},
    };
    for (const Case& c : cases) {
        CDataStream ss(Unhex(c.hex), SER_NETWORK, PROTOCOL_VERSION);
        uint64_t n = 0;
        EXPECT_EQ(FailureText([&] { n = ReadCompactSize(ss); }), c.error) << c.hex;
        // Only an accepted prefix has a value to compare, and it must be consumed to its last
        // byte.
        if (!*c.error) {
            EXPECT_EQ(n, c.n) << c.hex;
            EXPECT_TRUE(ss.empty()) << c.hex;
        }
    }
}

TEST(CompactSize, EveryBoundaryRoundTrips)
{
    const uint64_t sizes[] = {0, 1, 252, 253, 254, 255, 0xfffe, 0xffff, 0x10000, 0x10001, MAX_SIZE - 1, MAX_SIZE};
    for (uint64_t n : sizes) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        WriteCompactSize(ss, n);
        // Written twice so that the second read starts in the right place only if the first took
        // exactly its own bytes.
        WriteCompactSize(ss, n);
        EXPECT_EQ(ReadCompactSize(ss), n);
        EXPECT_EQ(ReadCompactSize(ss), n);
        EXPECT_TRUE(ss.empty());
    }
    // The two upper boundaries are written in their forms but are above what a
    // reader accepts.
    for (uint64_t n : {0xffffffffULL, 0x100000000ULL}) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        WriteCompactSize(ss, n);
        EXPECT_EQ(FailureText([&] { ReadCompactSize(ss); }), kTooLarge) << n;
    }
}

TEST(CompactSize, LimitsApplyToEveryContainerOnBothStreams)
{
    // In turn: 252 in a form longer than needed, MAX_SIZE + 1, and 2^32. No elements follow, so a
    // reader that accepted the count would fail with another text or not at all.
    const char* const prefixes[][2] = {
        {"fdfc00", kNonCanonical}, {"fe01000002", kTooLarge}, {"ff0000000001000000", kTooLarge},
    };
    for (const auto& p : prefixes) {
        const std::vector<unsigned char> bytes = Unhex(p[0]);
        std::vector<std::function<void(CDataStream&)>> readers = {
            [](CDataStream& s) { std::string v; s >> v; },
            [](CDataStream& s) { std::vector<unsigned char> v; s >> v; },
            [](CDataStream& s) { std::vector<uint256> v; s >> v; },
            [](CDataStream& s) { std::map<std::string, std::string> v; s >> v; },
            [](CDataStream& s) { std::set<std::string> v; s >> v; },
        };
        for (auto& reader : readers) {
            // Each reader gets a new stream, because the one before has already moved or failed
            // its own.
            CDataStream ss(bytes, SER_NETWORK, PROTOCOL_VERSION);
            EXPECT_EQ(FailureText([&] { reader(ss); }), p[1]) << p[0];
        }

        // The same prefixes through the file stream. The rewind takes the position back to the
        // start, and stdio also requires such a call between writing and reading on one handle.
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        CAutoFile file(f, SER_DISK, CLIENT_VERSION);
        std::vector<std::string> v;
        EXPECT_EQ(FailureText([&] { file >> v; }), p[1]) << p[0];
    }
}

// Integers are stored low byte first, negative ones in two's complement: -2 as int16_t is fe ff.
// Fixed arrays are written element after element with no count in front, since the reader knows
// their size from the type.
TEST(Serialize, PrimitiveForms)
{
    EXPECT_EQ(SerHex((int8_t)-2), "fe");
    EXPECT_EQ(SerHex((uint8_t)0xab), "ab");
    EXPECT_EQ(SerHex('A'), "41");
    EXPECT_EQ(SerHex((int16_t)-2), "feff");
    EXPECT_EQ(SerHex((uint16_t)0x1234), "3412");
    EXPECT_EQ(SerHex((int32_t)-2), "feffffff");
    EXPECT_EQ(SerHex((uint32_t)0x12345678), "78563412");
    EXPECT_EQ(SerHex((int64_t)-2), "feffffffffffffff");
    EXPECT_EQ(SerHex((uint64_t)0x0102030405060708ULL), "0807060504030201");
    EXPECT_EQ(SerHex(true), "01");
    EXPECT_EQ(SerHex(false), "00");
    const unsigned char start[4] = {0xf9, 0xbe, 0xb4, 0x01};
    EXPECT_EQ(SerHex(start), "f9beb401");
    // All twelve bytes are written, so the name is followed by five zero bytes instead of ending
    // at the first one.
    const char command[12] = "version";
    EXPECT_EQ(SerHex(command), "76657273696f6e0000000000");
    EXPECT_EQ(SerHex(std::array<unsigned char, 3>{1, 2, 3}), "010203");

    EXPECT_EQ(FromHex<int16_t>("feff"), -2);
    EXPECT_EQ(FromHex<int64_t>("feffffffffffffff"), -2);
    EXPECT_EQ(FromHex<uint64_t>("0807060504030201"), 0x0102030405060708ULL);
    EXPECT_EQ(FromHex<uint32_t>("78563412"), 0x12345678u);
    // Only the top byte is set, which reads as the lowest value and shows that the sign bit
    // survives.
    EXPECT_EQ(FromHex<int32_t>("00000080"), std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(FromHex<bool>("01"));
    CDataStream ss(Unhex("f9beb401"), SER_NETWORK, PROTOCOL_VERSION);
    unsigned char back[4];
    ss >> back;
    EXPECT_EQ(0, std::memcmp(back, start, 4));
}

// Strings, vectors, maps and sets start with a CompactSize count, while pairs and tuples are just
// their members in order. The vector {1, 0x203} of uint16_t is therefore 02, then 01 00, then 03
// 02.
TEST(Serialize, ContainerForms)
{
    EXPECT_EQ(SerHex(std::string()), "00");
    // The explicit length keeps the zero byte; without it the literal would end after "ab".
    EXPECT_EQ(SerHex(std::string("ab\0c", 4)), "0461620063");
    // 253 is the first length that needs the three-byte count, so the first four bytes are fd fd
    // 00 and one 'x', 78.
    EXPECT_EQ(SerHex(std::string(253, 'x')).substr(0, 8), "fdfd0078");
    EXPECT_EQ(SerHex(std::vector<unsigned char>{1, 2, 3}), "03010203");
    EXPECT_EQ(SerHex(std::vector<uint16_t>{1, 0x203}), "0201000302");
    EXPECT_EQ(SerHex(std::vector<std::string>{"a", ""}), "02016100");
    EXPECT_EQ(SerHex(std::pair<uint8_t, std::string>{7, "hi"}), "07026869");
    EXPECT_EQ(SerHex(std::make_tuple((uint8_t)1, (uint16_t)2, std::string("z"))), "010200017a");
    // Entries are written in key order, not in the order given, so "a" comes first. The two
    // adjacent literals join into one string that ends in 32, the character '2'.
    EXPECT_EQ(SerHex(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}), "02016101310162013" "2");
    EXPECT_EQ(SerHex(std::set<std::string>{"b", "a", "c"}), "03016101620163");
    EXPECT_EQ(SerHex(std::vector<std::pair<std::string, std::string>>{{"k", "v"}}), "01016b0176");
    EXPECT_EQ(SerHex(SecureString("pw")), "027077");

    // A zero byte inside a string is kept.
    EXPECT_EQ(FromHex<std::string>("0461620063"), std::string("ab\0c", 4));
    EXPECT_EQ(FromHex<std::string>("00"), "");
}

TEST(Serialize, ContainersRoundTripAndReadersStartEmpty)
{
    // The 300-character string needs the three-byte length, and the 70,000-byte vector below the
    // five-byte one. Empty strings, an empty vector and zero bytes are among the values as well.
    std::vector<std::pair<std::string, std::string>> orderForm{{"a", "1"}, {"b", std::string(300, 'q')}};
    std::map<std::string, std::string> values{{"x", "1"}, {"", ""}, {"yy", std::string("\0\0", 2)}};
    std::set<std::string> subVers{"/one/", "/two/"};
    std::vector<uint256> hashes{uint256(1), ~uint256(), uint256(0x55)};
    std::vector<std::vector<unsigned char>> nested{{}, {0}, std::vector<unsigned char>(70000, 9)};

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << orderForm << values << subVers << hashes << nested;
    // Nothing is added between values, so the stream is exactly as long as the sum of the single
    // sizes.
    EXPECT_EQ(ss.size(), GetSerializeSize(orderForm, SER_DISK, CLIENT_VERSION) +
                             GetSerializeSize(values, SER_DISK, CLIENT_VERSION) +
                             GetSerializeSize(subVers, SER_DISK, CLIENT_VERSION) +
                             GetSerializeSize(hashes, SER_DISK, CLIENT_VERSION) +
                             GetSerializeSize(nested, SER_DISK, CLIENT_VERSION));

    // Targets that already hold data are emptied first.
    decltype(orderForm) orderForm2{{"old", "old"}};
    decltype(values) values2{{"old", "old"}};
    decltype(subVers) subVers2{"old"};
    decltype(hashes) hashes2{uint256(9)};
    decltype(nested) nested2{{1, 2}};
    // The values carry no type marks, so they must be read in the order in which they were
    // written.
    ss >> orderForm2 >> values2 >> subVers2 >> hashes2 >> nested2;
    EXPECT_EQ(orderForm2, orderForm);
    EXPECT_EQ(values2, values);
    EXPECT_EQ(subVers2, subVers);
    EXPECT_EQ(hashes2, hashes);
    EXPECT_EQ(nested2, nested);
    EXPECT_TRUE(ss.empty());
}

TEST(Serialize, RepeatedKeysKeepTheFirst)
{
    // Map {"a": "1", "a": "2", "b": "3"} as written by someone else.
    const auto map = FromHex<std::map<std::string, std::string>>("03016101310161013201620133");
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
    // Keys that arrive out of order are accepted too: the input lists z, a, z.
    const auto set = FromHex<std::set<std::string>>("03017a0161017a");
    EXPECT_EQ(set, (std::set<std::string>{"a", "z"}));
}

// A record inside a vector inside a map must still see the type and version of the outer stream,
// although neither container uses them itself.
TEST(Serialize, TypeAndVersionReachNestedRecords)
{
    VersionedRecord r;
    r.nDiskVersion = 0x01020304;
    r.nTime = 0xaabbccdd;
    r.nPort = 0x1122;
    const std::map<int32_t, std::vector<VersionedRecord>> nestedIn{{7, {r, r}}};

    struct Case { int nType; int nVersion; const char* recordHex; };
    // 31402 and 31401 sit on either side of the version from which the time is sent. The last row
    // sets both flags with version 0: SER_DISK alone is enough to bring in both optional fields.
    const Case cases[] = {
        {SER_DISK, CLIENT_VERSION, "04030201ddccbbaa2211"},
        {SER_NETWORK, 31402, "ddccbbaa2211"},
        {SER_NETWORK, 31401, "2211"},
        {SER_NETWORK, 209, "2211"},
        {SER_GETHASH, PROTOCOL_VERSION, "2211"},
        {SER_GETHASH | SER_DISK, 0, "04030201ddccbbaa2211"},
    };
    for (const Case& c : cases) {
        const std::string rec = c.recordHex;
        EXPECT_EQ(SerHex(r, c.nType, c.nVersion), rec) << c.nType << "/" << c.nVersion;
        // One map entry, its key 7 in four bytes, then a count of two and both records.
        EXPECT_EQ(SerHex(nestedIn, c.nType, c.nVersion), "01" "07000000" "02" + rec + rec) << c.nType << "/" << c.nVersion;

        CDataStream ss(c.nType, c.nVersion);
        ss << nestedIn;
        std::map<int32_t, std::vector<VersionedRecord>> nestedOut;
        ss >> nestedOut;
        ASSERT_EQ(nestedOut.size(), 1u);
        ASSERT_EQ(nestedOut[7].size(), 2u);
        // The second record is right only if the first consumed exactly its own bytes.
        const VersionedRecord& back = nestedOut[7][1];
        EXPECT_EQ(back.nPort, r.nPort);
        // The length is in hex digits: four of them are just the port, so the time was never read
        // and keeps its initial zero.
        EXPECT_EQ(back.nTime, rec.size() > 4 ? r.nTime : 0u);
        EXPECT_EQ(back.nReads, 1);
    }
}

// Six bytes go in. After four are read the buffer is still whole and only the position has moved;
// taking the last two empties the buffer and puts the position back to zero, so a stream that is
// used again does not keep what was already read.
TEST(DataStream, ReadToTheExactEndDropsTheBuffer)
{
    PeekStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << (uint32_t)0x11223344 << (uint16_t)0x5566;
    uint32_t a = 0;
    uint16_t b = 0;
    ss >> a;
    EXPECT_EQ(ss.ReadPos(), 4u);
    EXPECT_EQ(ss.size(), 2u);
    EXPECT_EQ(Hex(ss.str()), "6655");
    // Indexing counts from the read position, so 0 is the next unread byte.
    EXPECT_EQ((unsigned char)ss[0], 0x66);
    ss >> b;
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 0x5566);
    EXPECT_EQ(ss.size(), 0u);
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(ss.BufferSize(), 0u);
    EXPECT_EQ(ss.ReadPos(), 0u);

    // The new byte lands at the start of the buffer, with no trace of the six before it.
    ss << (uint8_t)0x77;
    EXPECT_EQ(ss.BufferSize(), 1u);
    EXPECT_EQ(ss.ReadPos(), 0u);
    EXPECT_EQ(Hex(ss.str()), "77");
    EXPECT_TRUE(ss.good());
}

TEST(DataStream, ShortReadThrowsEndOfData)
{
    CDataStream empty(SER_NETWORK, PROTOCOL_VERSION);
    uint8_t byte = 0;
    EXPECT_EQ(FailureText([&] { empty >> byte; }), kEndOfData);
    // The throw also leaves the fail bit set, which is what the later check of good() on the same
    // stream depends on.
    EXPECT_TRUE(empty.fail());

    CDataStream ss(Unhex("010203"), SER_NETWORK, PROTOCOL_VERSION);
    uint32_t word = 0;
    // Three bytes are there and four are wanted.
    EXPECT_EQ(FailureText([&] { ss >> word; }), kEndOfData);
    // The failure is a standard I/O failure and stays in the status bits.
    EXPECT_THROW(empty >> byte, std::ios_base::failure);
    EXPECT_FALSE(empty.good());

    // A string or vector shorter than its stated length.
    EXPECT_EQ(FailureText([] { FromHex<std::string>("05616263"); }), kEndOfData);
    // The count says two elements, but the four bytes after it hold just one.
    EXPECT_EQ(FailureText([] { FromHex<std::vector<uint32_t>>("0201000000"); }), kEndOfData);

    // With the fail bit out of the mask: zero-filled remainder, stream emptied.
    PeekStream quiet(Unhex("aabb"), SER_NETWORK, PROTOCOL_VERSION);
    // Only the bad bit still throws, so a short read now returns and is seen through fail().
    quiet.exceptions(STREAM_BAD);
    // All bits are set beforehand so that the zero filling shows: aa bb 00 00 reads as 0x0000bbaa.
    uint32_t partial = 0xffffffff;
    quiet >> partial;
    EXPECT_EQ(partial, 0xbbaau);
    EXPECT_TRUE(quiet.fail());
    EXPECT_EQ(quiet.BufferSize(), 0u);
}

// A count comes from whoever wrote the data and costs them only a few bytes, so a reader must not
// reserve memory for all of it at once. The vector grows in steps of at most SER_READ_BATCH_BYTES,
// and a false count is noticed when the data for the first step runs out.
TEST(DataStream, FalseCountFailsAfterOneGrowthStep)
{
    // A million elements claimed, 3 present.
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, 1000000);
        // Each Wide takes 8 bytes in the stream, so these are three complete elements.
        ss << (uint64_t)1 << (uint64_t)2 << (uint64_t)3;
        // Cleared here so that only the requests of the vector below are counted.
        g_allocationLog = {};
        std::vector<Wide, LoggingAllocator<Wide>> v;
        EXPECT_EQ(FailureText([&] { ss >> v; }), kEndOfData);
        // The step is measured in memory, 64 bytes an element, and not in the 8 bytes an element
        // takes in the stream.
        const size_t nStep = SER_READ_BATCH_BYTES / sizeof(Wide);
        EXPECT_EQ(g_allocationLog.nLargest, nStep * sizeof(Wide)); // one step, not the claim
        EXPECT_LT(g_allocationLog.nLargest, 1000000 * sizeof(Wide));
        // Equal figures mean there was a single request and no second growth.
        EXPECT_EQ(g_allocationLog.nTotal, g_allocationLog.nLargest);
    }
    // The largest count accepted, over bytes and over 8-byte elements.
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, MAX_SIZE);
        ss << (uint8_t)1 << (uint8_t)2 << (uint8_t)3;
        g_allocationLog = {};
        std::vector<unsigned char, LoggingAllocator<unsigned char>> v;
        EXPECT_EQ(FailureText([&] { ss >> v; }), kEndOfData);
        EXPECT_LE(g_allocationLog.nLargest, SER_READ_BATCH_BYTES);
    }
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        WriteCompactSize(ss, MAX_SIZE);
        ss << (uint64_t)1;
        g_allocationLog = {};
        std::vector<uint64_t, LoggingAllocator<uint64_t>> v;
        EXPECT_EQ(FailureText([&] { ss >> v; }), kEndOfData);
        EXPECT_LE(g_allocationLog.nLargest, SER_READ_BATCH_BYTES);
    }
    // A count that spans several steps reads completely when the data is there.
    {
        // 11,200,000 bytes of elements that all differ, so a step stored in the wrong place or
        // read twice would break the comparison.
        std::vector<uint64_t> big(1400000);
        for (size_t i = 0; i < big.size(); i++) big[i] = i * 0x9e3779b97f4a7c15ULL;
        std::vector<unsigned char> bytes(12000001);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (unsigned char)(i * 7);
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << big << bytes;
        std::vector<uint64_t> big2;
        std::vector<unsigned char> bytes2;
        ss >> big2 >> bytes2;
        EXPECT_EQ(big2, big);
        EXPECT_EQ(bytes2, bytes);
    }
}

TEST(DataStream, StreamsAndBytes)
{
    CDataStream a(SER_NETWORK, PROTOCOL_VERSION);
    a << (uint8_t)1 << (uint8_t)2 << (uint8_t)3;
    uint8_t first;
    // Moves the read position past the first byte, so that what follows can tell the unread bytes
    // from the whole buffer.
    a >> first;
    // Writing a stream into another appends its unread bytes, no length.
    CDataStream b(SER_NETWORK, PROTOCOL_VERSION);
    b << (uint8_t)9 << a;
    EXPECT_EQ(Hex(b.str()), "090203");
    b += a;
    EXPECT_EQ(Hex(b.str()), "0902030203");
    // The size of a stream is that of its unread part, here 02 and 03.
    EXPECT_EQ(GetSerializeSize(a, SER_NETWORK, PROTOCOL_VERSION), 2u);

    // A stream written into itself.
    CDataStream self(Unhex("0102"), SER_NETWORK, PROTOCOL_VERSION);
    // Source and target are the same buffer, which may move while it grows, so the append must not
    // go on reading from the old place. Each round doubles the content: 2 bytes become 2 << 12, or
    // 8192.
    for (int i = 0; i < 12; i++) self << self; // grows past its first block
    EXPECT_EQ(self.size(), 2u << 12);
    self += self;
    std::string expected;
    // The += above doubled the content once more to 16,384 bytes, which is 1 << 13 pairs.
    for (int i = 0; i < (1 << 13); i++) expected += "\x01\x02";
    EXPECT_EQ(self.str(), expected);

    // Resizing counts from the read position.
    a.resize(4);
    // Two unread bytes were left, so a size of 4 adds two zeros; counted from the start of the
    // buffer it would have added only one.
    EXPECT_EQ(Hex(a.str()), "02030000");
    a.clear();
    EXPECT_TRUE(a.empty());

    const std::vector<unsigned char> raw{5, 6, 7};
    EXPECT_EQ(Hex(CDataStream(raw.begin() + 1, raw.end(), SER_DISK, 0).str()), "0607");
    EXPECT_EQ(Hex(CDataStream(raw.data(), raw.data() + 1, SER_DISK, 0).str()), "05");
    // An empty range is allowed and gives an empty stream.
    EXPECT_TRUE(CDataStream(raw.end(), raw.end(), SER_DISK, 0).empty());

    CDataStream c(std::string("\x01\x02", 2), SER_DISK, 7);
    EXPECT_EQ(c.GetType(), SER_DISK);
    EXPECT_EQ(c.GetVersion(), 7);
    // Type and version only steer later reads and writes; the bytes already held stay as they are,
    // as the last check of this test shows.
    c.SetVersion(CLIENT_VERSION);
    c.SetType(SER_GETHASH);
    EXPECT_EQ(c.GetVersion(), CLIENT_VERSION);
    EXPECT_EQ(c.GetType(), SER_GETHASH);
    // Both kinds of failure throw unless a caller narrows the mask, as the short read test does.
    EXPECT_EQ(c.exceptions(), STREAM_BAD | STREAM_FAIL);
    EXPECT_EQ(Hex(c.str()), "0102");
}

// The same values go through CDataStream and CAutoFile with equal type and version, and the bytes
// must match, so data built in memory and data written directly to a file can be read by either.
TEST_F(AutoFileTest, FileAndMemoryStreamsGiveTheSameBytes)
{
    VersionedRecord r;
    r.nDiskVersion = CLIENT_VERSION;
    r.nTime = 1400000000;
    r.nPort = 5556;
    const std::vector<VersionedRecord> records(5, r);
    const std::map<std::string, std::string> values{{"a", "1"}, {"b", std::string(70000, 'b')}};
    uint256 hash;
    hash.SetHex("00000a1b2c3d4e5f00000a1b2c3d4e5f00000a1b2c3d4e5f00000a1b2c3d4e5f");

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << records << values << hash << (int64_t)-5 << std::string("end");

    const auto path = dir / "records.dat";
    {
        // The block ends before the file is read back, because closing the handle is what brings
        // the buffered bytes to the file.
        CAutoFile file(std::fopen(path.c_str(), "wb"), SER_DISK, CLIENT_VERSION);
        ASSERT_FALSE(file.IsNull());
        file << records << values << hash << (int64_t)-5 << std::string("end");
    }
    EXPECT_EQ(Hex(ReadAll(path)), Hex(ss.str()));

    CAutoFile file(std::fopen(path.c_str(), "rb"), SER_DISK, CLIENT_VERSION);
    std::vector<VersionedRecord> records2;
    std::map<std::string, std::string> values2;
    uint256 hash2;
    int64_t n = 0;
    std::string tail;
    file >> records2 >> values2 >> hash2 >> n >> tail;
    EXPECT_EQ(records2, records);
    EXPECT_EQ(values2, values);
    EXPECT_EQ(hash2, hash);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(tail, "end");

    // Reading past the end of the file.
    uint8_t byte = 0;
    // The end of the file has its own text, distinct from the "fread failed" of a real read error.
    EXPECT_EQ(FailureText([&] { file >> byte; }), "CAutoFile::read : end of file");
    EXPECT_TRUE(file.fail());
}

// A missing handle, a failed read and a failed write each have their own text. The blocks depend
// on their order: the second creates the file that the third opens for reading.
TEST_F(AutoFileTest, FileFailures)
{
    const auto path = dir / "f.dat";
    {
        CAutoFile null(nullptr, SER_DISK, CLIENT_VERSION);
        char buf[1] = {0};
        uint8_t byte = 0;
        null.exceptions(0); // a null handle throws whatever the mask
        EXPECT_EQ(FailureText([&] { null.read(buf, 1); }), "CAutoFile::read : file handle is NULL");
        EXPECT_EQ(FailureText([&] { null.write(buf, 1); }), "CAutoFile::write : file handle is NULL");
        // The operators test the handle themselves before they get to read or write, hence their
        // own names in the text.
        EXPECT_EQ(FailureText([&] { null << byte; }), "CAutoFile::operator<< : file handle is NULL");
        EXPECT_EQ(FailureText([&] { null >> byte; }), "CAutoFile::operator>> : file handle is NULL");
    }
    {
        // Reading from a handle opened for writing only.
        CAutoFile file(std::fopen(path.c_str(), "wb"), SER_DISK, CLIENT_VERSION);
        uint32_t n = 0;
        EXPECT_EQ(FailureText([&] { file >> n; }), "CAutoFile::read : fread failed");
    }
    {
        // Writing to a handle opened for reading only.
        CAutoFile file(std::fopen(path.c_str(), "rb"), SER_DISK, CLIENT_VERSION);
        EXPECT_EQ(FailureText([&] { file << (uint32_t)1; }), "CAutoFile::write : write failed");
        EXPECT_TRUE(file.fail());
        // An explicit close also drops the handle, so the destructor has nothing left to close a
        // second time.
        file.fclose();
        EXPECT_TRUE(file.IsNull());
    }
}

// Covers both ways a handle is let go, the explicit fclose and the destructor. Closing stderr
// would silence the rest of the program, and its descriptor number could be handed to the next
// file opened.
TEST(AutoFile, StandardStreamsAreNeverClosed)
{
    const int fd = fileno(stderr);
    {
        CAutoFile file(stderr, SER_DISK, CLIENT_VERSION);
        file.fclose();
        EXPECT_TRUE(file.IsNull());
    }
    {
        CAutoFile file(stderr, SER_DISK, CLIENT_VERSION);
    }
    EXPECT_EQ(fileno(stderr), fd);
    // fcntl asks the system whether the descriptor is still open and gives -1 if not; the number
    // stored in the FILE alone would not prove that.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
}
