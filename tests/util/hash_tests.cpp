// Tests of the hash helpers against published vectors (FIPS 180-4, the RIPEMD-160
// designers' set, RFC 4231, RFC 7914) and values taken from the openssl command line.
#include "util/hash.h"

#include "common/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/ripemd.h>

namespace {

std::vector<unsigned char> Repeat(unsigned char byte, size_t n) { return std::vector<unsigned char>(n, byte); }

// Takes the string without its closing zero: Text("abc") is three bytes.
std::vector<unsigned char> Text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// Bytes 1, 2, ..., n.
std::vector<unsigned char> Counting(size_t n)
{
    std::vector<unsigned char> v(n);
    // From element 255 on the values would start again at 0; the longest use here is 200.
    for (size_t i = 0; i < n; i++) v[i] = (unsigned char)(i + 1);
    return v;
}

// The digest bytes in the order they come out of the hash.
template <typename T>
std::string DigestHex(const T& h)
{
    // GetHex would give the bytes in reverse, so vectors taken from openssl are compared through
    // this function.
    return HexStr(h.begin(), h.end());
}

// Double SHA-256 through OpenSSL's EVP interface, a path independent of the helpers.
std::string EvpDoubleSha256(const unsigned char* p, size_t n)
{
    unsigned char d1[32], d2[32];
    unsigned int len = 0;
    // Returns 1 on success. ASSERT_EQ cannot be used here, as it returns from the function without
    // a value.
    EXPECT_EQ(EVP_Digest(p, n, d1, &len, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(EVP_Digest(d1, 32, d2, &len, EVP_sha256(), nullptr), 1);
    return HexStr(d2, d2 + 32);
}

} // namespace

// Expected values: SHA-256 of the FIPS 180-4 messages hashed once more, as printed
// by `openssl dgst -sha256 -binary | openssl dgst -sha256`.
TEST(Hash, DoubleSha256Vectors)
{
    std::vector<unsigned char> header(80);
    for (size_t i = 0; i < header.size(); i++) header[i] = (unsigned char)i;
    struct Case {
        std::vector<unsigned char> data;
        const char* digest;
    };
    // The lengths reach different padding paths: SHA-256 adds at least 9 bytes, so the 56-byte
    // text no longer fits one 64-byte block (56 + 9 = 65), the 80-byte header takes two blocks,
    // and 1000000 bytes are exactly 15625 blocks plus one of padding alone.
    const Case cases[] = {
        {{}, "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456"},
        {Text("abc"), "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358"},
        {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "0cffe17f68954dac3a84fb1458bd5ec99209449749b2b308b7cb55812f9563af"},
        {Repeat('a', 1000000), "80d1189477563e1b5206b2749f1afe4807e5705e8bd77887a60187a712156688"},
        {header, "852c98044fb00507122ff63bda7b529566348fc204f72b00dff1afd7b40501e4"},  // an 80-byte header
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigestHex(Hash(c.data.begin(), c.data.end())), c.digest) << c.data.size() << " bytes";
    }

    // A hash prints most significant byte first, i.e. the digest reversed.
    std::vector<unsigned char> none;
    EXPECT_EQ(Hash(none.begin(), none.end()).GetHex(), "56944c5d3f98413ef45cf54545538103cc9f298e0575820ad3591376e2e0f65d");
}

TEST(Hash, AcceptsAnyContiguousRange)
{
    const std::string text = "abc";
    // psz points into text, which must stay alive and unchanged while it is used. The range ends
    // at psz + 3, before the closing zero.
    const char* psz = text.c_str();
    const unsigned char raw[3] = {'a', 'b', 'c'};
    const std::array<char, 3> arr = {'a', 'b', 'c'};
    const std::vector<unsigned char> vec = Text(text);
    const uint256 expected = Hash(vec.begin(), vec.end());
    EXPECT_EQ(Hash(text.begin(), text.end()), expected);
    EXPECT_EQ(Hash(psz, psz + 3), expected);
    EXPECT_EQ(Hash(raw, raw + 3), expected);
    EXPECT_EQ(Hash(arr.begin(), arr.end()), expected);
    EXPECT_EQ(Hash(vec.data(), vec.data() + vec.size()), expected);

    // Elements wider than a byte are hashed as their in-memory bytes.
    const std::vector<uint32_t> words = {0x04030201, 0x08070605};
    // These are the words' bytes on a little-endian machine, where 0x04030201 lies in memory as 01
    // 02 03 04.
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Hash(words.begin(), words.end()), Hash(bytes, bytes + 8));
    const uint256 h = expected;
    // One element of type uint256 has to hash like its 32 bytes, so the object may hold nothing
    // besides them.
    EXPECT_EQ(Hash(&h, &h + 1), Hash(h.begin(), h.end()));

    // An empty range is never read, whatever its pointers.
    const unsigned char* null = nullptr;
    EXPECT_EQ(DigestHex(Hash(null, null)), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
}

// Lengths around the 55/56/64-byte padding boundaries and several blocks, against
// OpenSSL's EVP path; both ranges of the two-range form at every split point.
TEST(Hash, AgreesWithEvpAndConcatenation)
{
    std::vector<unsigned char> data(300);
    // 131 is odd, so the low bytes run through all 256 values before they repeat (7, 138, 13,
    // ...); a shifted or dropped byte changes the hash.
    for (size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)(i * 131 + 7);
    // Runs to 300 inclusive, so the empty range and the full vector are both covered. ASSERT stops
    // at the first wrong length instead of reporting hundreds.
    for (size_t n = 0; n <= data.size(); n++) {
        const uint256 one = Hash(data.begin(), data.begin() + n);
        ASSERT_EQ(DigestHex(one), EvpDoubleSha256(data.data(), n)) << n;
    }
    for (size_t split = 0; split <= 150; split++) {
        // Ends the first range and starts the second. At split 0 the first is empty, at 150 the
        // second.
        const auto mid = data.begin() + split;
        ASSERT_EQ(Hash(data.begin(), mid, mid, data.begin() + 150), Hash(data.begin(), data.begin() + 150)) << split;
    }

    // Two hashes joined the way the merkle tree joins them; mixed range types.
    const uint256 a = Hash(data.begin(), data.begin() + 10), b = Hash(data.begin() + 10, data.end());
    std::vector<unsigned char> joined(a.begin(), a.end());
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(Hash(a.begin(), a.end(), b.begin(), b.end()), Hash(joined.begin(), joined.end()));
    const std::string tail = "tail";
    std::vector<unsigned char> mixed(a.begin(), a.end());
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    EXPECT_EQ(Hash(a.begin(), a.end(), tail.begin(), tail.end()), Hash(mixed.begin(), mixed.end()));
}

// Hash160 is RIPEMD-160 of a single SHA-256. Expected values from
// `openssl dgst -sha256 -binary | openssl dgst -ripemd160`; the last is the
// widely published key identifier of the compressed secp256k1 generator point.
TEST(Hash160, Vectors)
{
    struct Case {
        std::vector<unsigned char> data;
        const char* digest;
    };
    const Case cases[] = {
        {{}, "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"},
        {Text("abc"), "bb1be98c142444d7a56aa3981c3942a978e4dc33"},
        {Unhex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"),
         "751e76e8199196d454941c45d1b3a323f1433bd6"},
    };
    for (const Case& c : cases) {
        const uint160 id = Hash160(c.data.begin(), c.data.end());
        EXPECT_EQ(DigestHex(id), c.digest) << c.data.size() << " bytes";
    }
}

// The digests the helpers are built on, from the process as linked and without
// any OpenSSL configuration: FIPS 180-4 for SHA-256 and SHA-512, the designers'
// set for RIPEMD-160.
TEST(Hash, UnderlyingDigests)
{
    std::string digits;
    // Eighty digits, so that this message does not fit one 64-byte RIPEMD-160 block.
    for (int i = 0; i < 8; i++) digits += "1234567890";
    struct Case {
        std::string text;
        const char* ripemd160;
    };
    const Case ripemd[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {digits, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const Case& c : ripemd) {
        unsigned char md[RIPEMD160_DIGEST_LENGTH];
        // A fresh context for each message. Init has to come first and Final last, as Final ends
        // the hash and writes the 20 bytes.
        RIPEMD160_CTX ctx;
        RIPEMD160_Init(&ctx);
        RIPEMD160_Update(&ctx, c.text.data(), c.text.size());
        RIPEMD160_Final(md, &ctx);
        EXPECT_EQ(HexStr(md, md + sizeof(md)), c.ripemd160) << c.text;
    }

    unsigned char md[SHA512_DIGEST_LENGTH];
    SHA512_CTX ctx;
    SHA512_Init(&ctx);
    // The length is given as 3 so that the literal's closing zero is not hashed.
    SHA512_Update(&ctx, "abc", 3);
    SHA512_Final(md, &ctx);
    // md is an array here, so sizeof gives 64; for a pointer it would give the pointer's size.
    EXPECT_EQ(HexStr(md, md + sizeof(md)),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

namespace {
// A record that writes the type and version it is handed.
struct TypeVersionProbe {
    // Must match what Serialize writes, two int32_t values of 4 bytes each, whatever the type and
    // version.
    unsigned int GetSerializeSize(int nType, int nVersion) const { return 8; }
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        ::Serialize(s, (int32_t)nType, nType, nVersion);
        ::Serialize(s, (int32_t)nVersion, nType, nVersion);
    }
};

template <typename T>
uint256 StreamHash(const T& value, int nType, int nVersion)
{
    // The stream keeps type and version and hands them to the value's serialization, so both must
    // be the ones that SerializeHash was given.
    CDataStream ss(nType, nVersion);
    ss << value;
    return Hash(ss.begin(), ss.end());
}
} // namespace

TEST(CHashWriter, SerializeHashEqualsHashOfStreamBytes)
{
    // Sizes chosen so that every CompactSize form of a prefix is written.
    const std::string s252(252, 'x'), s253(253, 'y');
    // A length below 253 is one byte; 253 needs the marker FD and two bytes; 70000 is above 65535
    // and needs FE and four bytes.
    const std::vector<unsigned char> v70000(70000, 0x5a);
    // std::map iterates in key order, so a is written before b despite the order here.
    std::map<std::string, std::string> m = {{"b", "2"}, {"a", "1"}};
    const uint256 h = Hash(s253.begin(), s253.end());

    for (int nType : {SER_NETWORK, SER_DISK, SER_GETHASH}) {
        EXPECT_EQ(SerializeHash((int32_t)-7, nType, 0), StreamHash((int32_t)-7, nType, 0));
        EXPECT_EQ(SerializeHash((uint64_t)0x0123456789abcdefULL, nType, 0), StreamHash((uint64_t)0x0123456789abcdefULL, nType, 0));
        EXPECT_EQ(SerializeHash(std::string(), nType, 0), StreamHash(std::string(), nType, 0));
        EXPECT_EQ(SerializeHash(s252, nType, 0), StreamHash(s252, nType, 0));
        EXPECT_EQ(SerializeHash(s253, nType, 0), StreamHash(s253, nType, 0));
        EXPECT_EQ(SerializeHash(v70000, nType, 0), StreamHash(v70000, nType, 0));
        EXPECT_EQ(SerializeHash(m, nType, 0), StreamHash(m, nType, 0));
        EXPECT_EQ(SerializeHash(h, nType, 0), StreamHash(h, nType, 0));
    }

    // A string of 253 bytes is FD FD 00 and then its bytes.
    std::vector<unsigned char> expected = {0xfd, 0xfd, 0x00};
    // After the marker FD the length 253 follows as 0x00fd, low byte first: FD 00.
    expected.insert(expected.end(), s253.begin(), s253.end());
    EXPECT_EQ(SerializeHash(s253), Hash(expected.begin(), expected.end()));
}

TEST(CHashWriter, HandsTypeAndVersionOn)
{
    // Defaults: SER_GETHASH (4) and PROTOCOL_VERSION (60009 = 0xea69).
    const unsigned char defaults[8] = {0x04, 0, 0, 0, 0x69, 0xea, 0, 0};
    // The version goes out as four bytes, low byte first, so a new PROTOCOL_VERSION needs new
    // bytes in the array above.
    EXPECT_EQ(SerializeHash(TypeVersionProbe()), Hash(defaults, defaults + 8));
    const unsigned char disk[8] = {0x02, 0, 0, 0, 0x38, 0xb8, 0x0f, 0};  // SER_DISK, 1030200
    // 1030200 is 0x0fb838, hence 38 b8 0f 00 after the type. It is CLIENT_VERSION, so a new client
    // version needs new bytes.
    EXPECT_EQ(SerializeHash(TypeVersionProbe(), SER_DISK, CLIENT_VERSION), Hash(disk, disk + 8));

    // The writer keeps both values and gives them to the object written with <<; 209 is 0xd1, the
    // fifth byte wanted.
    CHashWriter writer(SER_NETWORK, 209);
    EXPECT_EQ(writer.GetType(), SER_NETWORK);
    EXPECT_EQ(writer.GetVersion(), 209);
    writer << TypeVersionProbe();
    const unsigned char net[8] = {0x01, 0, 0, 0, 0xd1, 0, 0, 0};
    EXPECT_EQ(writer.GetHash(), Hash(net, net + 8));
}

TEST(CHashWriter, RawWritesInAnyPiecesGiveHash)
{
    const std::vector<unsigned char> data = Repeat('a', 1000000);
    CHashWriter whole(SER_GETHASH, 0);
    // write takes the bytes as they are, without a length prefix, so the digest is the one Hash
    // gives for the same million bytes.
    whole.write(reinterpret_cast<const char*>(data.data()), data.size());
    EXPECT_EQ(DigestHex(whole.GetHash()), "80d1189477563e1b5206b2749f1afe4807e5705e8bd77887a60187a712156688");

    // 63, 64 and 65 lie around the 64-byte SHA-256 block, so writes end before, on and after its
    // boundary.
    for (size_t piece : {1, 3, 63, 64, 65, 1000}) {
        CHashWriter writer(SER_GETHASH, 0);
        // The last piece may be shorter: with 3 there are 1666 full writes and then 5000 - 4998 =
        // 2 bytes.
        for (size_t i = 0; i < 5000; i += piece)
            writer.write(reinterpret_cast<const char*>(data.data()) + i, std::min(piece, 5000 - i));
        EXPECT_EQ(writer.GetHash(), Hash(data.begin(), data.begin() + 5000)) << piece;
    }

    CHashWriter empty(SER_GETHASH, 0);
    EXPECT_EQ(DigestHex(empty.GetHash()), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
}

TEST(HexStr, Formats)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool fSpaces;
        const char* text;
    };
    const Case cases[] = {
        {{0x00, 0xab, 0x0f}, false, "00ab0f"},
        {{0x00, 0xab, 0x0f}, true, "00 ab 0f"},
        {{0xff}, true, "ff"},  // one byte: no blank at all
        {{0x7f, 0x80}, false, "7f80"},
        {{}, false, ""},
        {{}, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexStr(c.bytes.begin(), c.bytes.end(), c.fSpaces), c.text);
        EXPECT_EQ(HexStr(c.bytes, c.fSpaces), c.text);
    }

    // Signed characters print as their byte value.
    const std::string s = "\x80\xff\x01";
    // Where char is signed, the first byte is -128; widened without a cast to unsigned char it
    // would print as ffffff80.
    EXPECT_EQ(HexStr(s.begin(), s.end()), "80ff01");
    const signed char sc[2] = {-1, 16};
    EXPECT_EQ(HexStr(sc, sc + 2, true), "ff 10");
    const unsigned char raw[4] = {0xde, 0xad, 0xbe, 0xef};
    // The array is taken as a container, so its length of four comes from its type and no closing
    // zero is looked for.
    EXPECT_EQ(HexStr(raw), "deadbeef");
    EXPECT_EQ(HexStr(raw, raw + 4, true), "de ad be ef");
}

TEST(LeftTrim, RemovesLeadingRunOnly)
{
    struct Case {
        const char* text;
        char c;
        const char* result;
    };
    // Trimming stops at the first other character, so the zero after the a stays, and a text made
    // only of the trimmed character becomes empty.
    const Case cases[] = {
        {"000a0", '0', "a0"},
        {"000", '0', ""},
        {"a00", '0', "a00"},
        {"", '0', ""},
        {"  x ", ' ', "x "},
    };
    for (const Case& c : cases) EXPECT_EQ(LeftTrim(c.text, c.c), c.result) << c.text;
}

namespace {
// Rows give the wanted MACs as hex text, which may be shorter than the full MAC; CheckMacs then
// compares just that many digits.
struct HmacCase {
    std::vector<unsigned char> key;
    std::vector<unsigned char> data;
    const char* sha256;
    const char* sha512;
};

// Feeds the data in chunks of piece bytes, as the MAC must not depend on how the data is cut.
// piece has to be at least 1, or the loop would not advance.
std::string Sha256Mac(const HmacCase& c, size_t piece)
{
    HMAC_SHA256_CTX ctx;
    unsigned char mac[32];
    // An empty vector may return a null data pointer; Init is expected to accept that with length
    // 0.
    EXPECT_EQ(HMAC_SHA256_Init(&ctx, c.key.data(), c.key.size()), 1);
    for (size_t i = 0; i < c.data.size(); i += piece)
        HMAC_SHA256_Update(&ctx, c.data.data() + i, std::min(piece, c.data.size() - i));
    EXPECT_EQ(HMAC_SHA256_Final(mac, &ctx), 1);
    return HexStr(mac, mac + 32);
}

// Takes the same steps as Sha256Mac, with a MAC of 64 bytes and a context of its own, so piece
// must be at least 1 here too.
std::string Sha512Mac(const HmacCase& c, size_t piece)
{
    HMAC_SHA512_CTX ctx;
    unsigned char mac[64];
    EXPECT_EQ(HMAC_SHA512_Init(&ctx, c.key.data(), c.key.size()), 1);
    for (size_t i = 0; i < c.data.size(); i += piece)
        HMAC_SHA512_Update(&ctx, c.data.data() + i, std::min(piece, c.data.size() - i));
    EXPECT_EQ(HMAC_SHA512_Final(mac, &ctx), 1);
    return HexStr(mac, mac + 64);
}

void CheckMacs(const HmacCase& c, const std::string& name)
{
    // Single bytes, an odd size that does not line up with the blocks, and all data at once. max
    // raises the last size to 1 for empty data, which keeps the piece size above zero.
    for (size_t piece : {(size_t)1, (size_t)7, std::max<size_t>(c.data.size(), 1)}) {
        const std::string s256 = Sha256Mac(c, piece), s512 = Sha512Mac(c, piece);
        // RFC 4231 case 5 publishes only the first 128 bits.
        EXPECT_EQ(s256.substr(0, std::strlen(c.sha256)), c.sha256) << name << " piece " << piece;
        // A full row has 128 digits here and 64 above, so substr then keeps the whole MAC; for the
        // shortened row only 32 digits count.
        EXPECT_EQ(s512.substr(0, std::strlen(c.sha512)), c.sha512) << name << " piece " << piece;
    }
}
} // namespace

TEST(Hmac, Rfc4231)
{
    const std::vector<unsigned char> key131 = Repeat(0xaa, 131);  // longer than both block sizes
    // In the last row the data also exceeds both block sizes. The key of 131 bytes is replaced by
    // its hash before use, 32 or 64 bytes.
    const HmacCase cases[] = {
        {Repeat(0x0b, 20), Text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {Text("Jefe"), Text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {Counting(25), Repeat(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {Repeat(0x0c, 20), Text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b",
         "415fad6271580a531d4179bc891d87a6"},
        {key131, Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {key131,
         Text("This is a test using a larger than block-size key and a larger than block-size data. "
              "The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    // The case numbers come from the order of the rows, so a new row belongs at the end.
    int n = 1;
    for (const HmacCase& c : cases) CheckMacs(c, "RFC 4231 case " + std::to_string(n++));
}

// Keys of 1, 2, ..., n bytes around both block sizes (64 and 128): a key of exactly
// the block size is used as it is, one byte more is hashed first. Expected values
// from `openssl mac -digest SHA256|SHA512 -macopt hexkey:... HMAC` over "key boundary".
TEST(Hmac, KeyLengthsAroundBlockSize)
{
    struct Case {
        size_t keylen;
        const char* sha256;
        const char* sha512;
    };
    // The two hashes switch at different lengths: the keys of 65, 127 and 128 bytes are hashed
    // first for SHA-256 but used directly for SHA-512. The key of 129 bytes is hashed first for
    // both.
    const Case cases[] = {
        {0, "37222f4b9e0057580154b20dfd8f5b53ff174c34d827b14cbaf7e9ecec109b5e",
         "a22641e91ed5b422c715d1c18cf985cac6b9c098178512f4cb5e8944518ad59f"
         "57d07d2a3afca5a77ed845c0f6699258e2a4e39cf3979a0934ea56cf6a393b82"},
        {63, "ac8da415d9b37f7fd2b3a6fc9e4798a8101225b5cac7627418497f62e91f37ec",
         "ad66d6ced03734239c4faad74e44d8f065e07d2018e4ca692a3626cfa337d2b8"
         "5bf2b88044e1616ede342d1e0148b47389af9059a5d919520e6c9bef28a46fd3"},
        {64, "a41a10721342e86c863d24501529940165bed5ed7bce451876b39059d3500a4f",
         "883b263485ae82e6e69f7d9a77f035b74700124ca63feb8f92f8414c9de0b95e"
         "cfc1710c7b777b26669c651c2ebb432a71b4710720d5db53672492426326a48d"},
        {65, "30feca5ff3f4b7a47d3643a3fa545410963de764ae0f238c2c86becc7c42269a",
         "b3343252907fcb6de9b157bf34948f8dc2c46d3b7da9268876dd82da59e784ec"
         "7cbc71ed1f834af2e47373c0036359d9479e7dad1eabdc166eb65c21581eba7f"},
        {127, "a83ae52f12ff77d5b418d44182e9636fdba9b6895306f391ebe8b24801645548",
         "540ae0d8e3a2ae0f050726f687b73d364109d3abf489d314ddac484042763e99"
         "3100fb16d428401d16c91fe130ad0a370e12fa881cbf1f48b0bd698c2396657c"},
        {128, "ea9668a95fd7df3e59e4fbd838896ee15a10abe78fe5347e728cc5ad676652e6",
         "3c2e3efb89765c0664a66bc9856f9d03fe622c44d6f70875dfb8d20a339bd269"
         "6eac79b1b33e26a7cc4ea26893a413d0ad08022be996fa01b1e7bf4acbb57b5f"},
        {129, "70b80636029c79fc9b62506fc3ab4ae3ac9e2a05d6d58277a0393accdf2558c9",
         "f04922ded8c2feec9403dd7ee99dfab2bb60f44468c57eceb44daa746bf0c9c3"
         "306097c747b6ab5484a49648b669a4820ffec975f3f9c0077ab016bc966d9697"},
    };
    for (const Case& c : cases)
        CheckMacs({Counting(c.keylen), Text("key boundary"), c.sha256, c.sha512}, "key of " + std::to_string(c.keylen));

    // Empty key and empty data; a null key pointer is allowed with length 0.
    unsigned char mac[64];
    HMAC_SHA256_CTX ctx256;
    HMAC_SHA256_Init(&ctx256, nullptr, 0);
    // Final follows Init directly, which gives the MAC of an empty message.
    HMAC_SHA256_Final(mac, &ctx256);
    // mac is sized for the larger MAC; SHA-256 fills only its first 32 bytes.
    EXPECT_EQ(HexStr(mac, mac + 32), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    HMAC_SHA512_CTX ctx512;
    HMAC_SHA512_Init(&ctx512, nullptr, 0);
    HMAC_SHA512_Final(mac, &ctx512);
    EXPECT_EQ(HexStr(mac, mac + 64),
              "b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac673"
              "0c6c515421b327ec1d69402e53dfb49ad7381eb067b338fd7b0cb22247225d47");
}

namespace {
std::string Pbkdf2Hex(const std::string& pass, const std::string& salt, uint64_t c, size_t dkLen)
{
    std::vector<unsigned char> out(dkLen);
    PBKDF2_SHA256(pass.data(), pass.size(), salt.data(), salt.size(), c, out.data(), dkLen);
    return HexStr(out);
}
} // namespace

// RFC 7914 section 11 publishes PBKDF2-HMAC-SHA256; the other rows are from
// `openssl kdf -keylen N -kdfopt digest:SHA256 ... PBKDF2`.
TEST(Pbkdf2Sha256, Vectors)
{
    struct Case {
        const char* pass;
        const char* salt;
        uint64_t c;
        size_t dkLen;
        const char* dk;
    };
    // The output is made of 32-byte blocks, each with its own index: 64 bytes take blocks 1 and 2,
    // and 40 bytes take block 1 and the first 8 bytes of block 2. The iteration count multiplies
    // the work, so the row with 80000 rounds over two blocks is the slowest.
    const Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 4096, 40,  // a partial second block
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134af7ad98c1b458ce3f"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
    };
    for (const Case& c : cases) EXPECT_EQ(Pbkdf2Hex(c.pass, c.salt, c.c, c.dkLen), c.dk) << c.pass << " " << c.c;
}

TEST(Pbkdf2Sha256, EdgesAndAgreementWithOpenSsl)
{
    // One iteration gives U1 = HMAC(password, salt || 00 00 00 01) alone.
    const std::string pass = "pass", salt = "NaCl";
    HMAC_SHA256_CTX ctx;
    unsigned char u1[32];
    // The block index as four bytes, high byte first.
    const unsigned char index[4] = {0, 0, 0, 1};
    HMAC_SHA256_Init(&ctx, pass.data(), pass.size());
    HMAC_SHA256_Update(&ctx, salt.data(), salt.size());
    HMAC_SHA256_Update(&ctx, index, 4);
    HMAC_SHA256_Final(u1, &ctx);
    // 32 bytes are exactly one block, so nothing but U1 shows in the output.
    EXPECT_EQ(Pbkdf2Hex(pass, salt, 1, 32), HexStr(u1, u1 + 32));
    EXPECT_EQ(Pbkdf2Hex(pass, salt, 0, 32), HexStr(u1, u1 + 32));  // 0 acts as 1

    // An output length of 0 writes nothing.
    unsigned char guard[4] = {0xa5, 0xa5, 0xa5, 0xa5};
    PBKDF2_SHA256(pass.data(), pass.size(), salt.data(), salt.size(), 10, guard, 0);
    // Any other byte written would break the a5 pattern.
    EXPECT_EQ(HexStr(guard), "a5a5a5a5");

    // Long passwords (hashed first), empty salts and odd output lengths against
    // OpenSSL's own PBKDF2.
    struct Case {
        size_t passlen, saltlen;
        int c;
        size_t dkLen;
    };
    // 33 and 95 bytes end inside a later block (32 + 1 and 2 * 32 + 31), 1 and 31 inside the
    // first, and 64 on a boundary. The passwords of 65 and 200 bytes exceed the 64-byte block; the
    // one of 64 does not.
    const Case cases[] = {{0, 0, 1, 1}, {64, 16, 3, 33}, {65, 0, 5, 95}, {200, 100, 17, 64}, {10, 10, 1000, 31}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> p = Counting(c.passlen), s = Repeat(0x73, c.saltlen);
        std::vector<unsigned char> ours(c.dkLen), theirs(c.dkLen);
        PBKDF2_SHA256(p.data(), p.size(), s.data(), s.size(), c.c, ours.data(), ours.size());
        // ASSERT, because theirs would hold no valid result to compare if OpenSSL's call failed.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(p.data()), (int)p.size(), s.data(), (int)s.size(), c.c,
                                    EVP_sha256(), (int)theirs.size(), theirs.data()),
                  1);
        EXPECT_EQ(HexStr(ours), HexStr(theirs)) << c.passlen << "/" << c.saltlen << "/" << c.c << "/" << c.dkLen;
    }
}
