// Tests of the signature cache: exact-match lookups, the size bound with random
// eviction, "-maxsigcachesize", SCRIPT_FLAG_NOCACHE, and concurrent verifies.
#include "script/sigcache.h"

#include "chain/transaction.h"
#include "common/logcapture.h"
#include "script/interpreter.h"
#include "script/key.h"
#include "script/sighash.h"
#include "util/args.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using valtype = std::vector<unsigned char>;

const auto* const consoleLogEnv = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Sets "-maxsigcachesize" for one test and removes it afterwards.
class ScopedMaxSize
{
public:
    explicit ScopedMaxSize(const std::string& value) { mapArgs["-maxsigcachesize"] = value; }
    ~ScopedMaxSize() { mapArgs.erase("-maxsigcachesize"); }
};

CPubKey TestPubKey(unsigned char last)
{
    valtype vch(33, 0x11);
    vch[0] = 0x02;
    vch[32] = last;
    return CPubKey(vch);
}

// A spend of a pay-to-key output, signed with a fresh key; nValue makes each
// spend (and so each signature hash) distinct.
struct SignedSpend {
    CKey key;
    CScript scriptPubKey;
    CTransaction txTo;
    valtype vchSig;  // with its hash-type byte
    valtype vchPubKey;
};

SignedSpend MakeSignedSpend(int64_t nValue)
{
    SignedSpend s;
    s.key.MakeNewKey(true);
    const CPubKey pub = s.key.GetPubKey();
    s.vchPubKey.assign(pub.begin(), pub.end());
    s.scriptPubKey = CScript() << s.vchPubKey << OP_CHECKSIG;
    s.txTo.nTime = 1'600'000'000;
    s.txTo.vin.emplace_back(uint256(42), 0);
    s.txTo.vout.emplace_back(nValue, CScript() << OP_1);
    EXPECT_TRUE(s.key.Sign(SignatureHash(s.scriptPubKey, s.txTo, 0, HASHTYPE_ALL), s.vchSig));
    s.vchSig.push_back(HASHTYPE_ALL);
    s.txTo.vin[0].scriptSig = CScript() << s.vchSig;
    return s;
}

bool VerifySpend(const SignedSpend& s, unsigned int flags)
{
    return VerifyScript(s.txTo.vin[0].scriptSig, s.scriptPubKey, s.txTo, 0, flags, 0);
}

} // namespace

TEST(SignatureCache, LookupNeedsTheExactTriple)
{
    CSignatureCache cache;
    const uint256 hash(5);
    const valtype sig = {0x30, 0x01, 0x02};
    cache.Set(hash, sig, TestPubKey(1));
    EXPECT_TRUE(cache.Get(hash, sig, TestPubKey(1)));
    EXPECT_FALSE(cache.Get(uint256(6), sig, TestPubKey(1)));
    EXPECT_FALSE(cache.Get(hash, valtype(sig.begin(), sig.end() - 1), TestPubKey(1)));  // a prefix
    EXPECT_FALSE(cache.Get(hash, valtype{0x30, 0x01, 0x02, 0x00}, TestPubKey(1)));
    EXPECT_FALSE(cache.Get(hash, sig, TestPubKey(2)));
    cache.Set(hash, sig, TestPubKey(1));  // already held
    EXPECT_EQ(cache.size(), 1u);
}

TEST(SignatureCache, SizeBoundEvictsRandomEntries)
{
    ScopedMaxSize max("2");
    CSignatureCache cache;
    for (unsigned char i = 1; i <= 3; i++) cache.Set(uint256(i), valtype{i}, TestPubKey(i));
    EXPECT_EQ(cache.size(), 3u);  // the bound is tested before an insertion
    cache.Set(uint256(4), valtype{4}, TestPubKey(4));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(cache.Get(uint256(4), valtype{4}, TestPubKey(4)));  // the newest always stays

    // Many insertions: the size stays at the bound plus one, and the victims
    // are spread over the entries rather than always the same position.
    // Hashes spread over the whole range, so that a random point can land
    // before any of them.
    auto spread = [](unsigned char i) {
        uint256 h;
        h.begin()[31] = static_cast<unsigned char>(i * 0x40);
        return h;
    };
    std::set<int> evicted;
    for (int round = 0; round < 200; round++) {
        CSignatureCache c;
        for (unsigned char i = 1; i <= 3; i++) c.Set(spread(i), valtype{i}, TestPubKey(i));
        c.Set(uint256(9), valtype{9}, TestPubKey(9));
        ASSERT_EQ(c.size(), 3u);
        for (unsigned char i = 1; i <= 3; i++)
            if (!c.Get(spread(i), valtype{i}, TestPubKey(i))) evicted.insert(i);
    }
    EXPECT_EQ(evicted.size(), 3u) << "each of the three old entries is evicted at some point";
}

TEST(SignatureCache, BoundComesFromTheOption)
{
    struct Case { const char* value; size_t nAfterTen; };
    const Case cases[] = {{"0", 0}, {"-5", 0}, {"1", 2}, {"5", 6}, {"100", 10}};
    for (const Case& c : cases) {
        ScopedMaxSize max(c.value);
        CSignatureCache cache;
        for (unsigned char i = 0; i < 10; i++) cache.Set(uint256(i), valtype{i}, TestPubKey(i));
        EXPECT_EQ(cache.size(), c.nAfterTen) << "-maxsigcachesize=" << c.value;
    }
    // The default holds 50000 entries.
    EXPECT_EQ(DEFAULT_MAX_SIG_CACHE_SIZE, 50000);
}

TEST(SignatureCache, CheckSigFillsTheProcessCacheUnlessNoCache)
{
    CSignatureCache& cache = SignatureCache();
    EXPECT_EQ(&cache, &SignatureCache());

    // A verification with SCRIPT_FLAG_NOCACHE adds nothing.
    const SignedSpend a = MakeSignedSpend(1);
    size_t n = cache.size();
    EXPECT_TRUE(VerifySpend(a, SCRIPT_FLAG_NOCACHE));
    EXPECT_EQ(cache.size(), n);

    // Without it the valid signature is stored once.
    EXPECT_TRUE(VerifySpend(a, 0));
    EXPECT_EQ(cache.size(), n + 1);
    EXPECT_TRUE(VerifySpend(a, SCRIPT_FLAG_STRICT));
    EXPECT_EQ(cache.size(), n + 1);
    const valtype sigNoType(a.vchSig.begin(), a.vchSig.end() - 1);
    EXPECT_TRUE(cache.Get(SignatureHash(a.scriptPubKey, a.txTo, 0, HASHTYPE_ALL), sigNoType, CPubKey(a.vchPubKey)));

    // A failed verification is never stored.
    SignedSpend bad = MakeSignedSpend(2);
    bad.txTo.vout[0].nValue = 3;  // no longer what was signed
    n = cache.size();
    EXPECT_FALSE(VerifySpend(bad, 0));
    EXPECT_EQ(cache.size(), n);

    // Lookups happen even with SCRIPT_FLAG_NOCACHE: plant an entry for bytes
    // that are no valid signature at all; the check then answers from the cache.
    const SignedSpend c = MakeSignedSpend(4);
    const valtype vchFake = {0x30, 0x00};
    const uint256 sighash = SignatureHash(c.scriptPubKey, c.txTo, 0, HASHTYPE_ALL);
    valtype vchFakeTyped = vchFake;
    vchFakeTyped.push_back(HASHTYPE_ALL);
    EXPECT_FALSE(CheckSig(vchFakeTyped, c.vchPubKey, c.scriptPubKey, c.txTo, 0, 0, SCRIPT_FLAG_NOCACHE));
    cache.Set(sighash, vchFake, CPubKey(c.vchPubKey));
    n = cache.size();
    EXPECT_TRUE(CheckSig(vchFakeTyped, c.vchPubKey, c.scriptPubKey, c.txTo, 0, 0, SCRIPT_FLAG_NOCACHE));
    EXPECT_EQ(cache.size(), n);
}

// Several threads verify the same and different signatures through the
// process cache while a tiny bound makes every insertion evict: every answer
// must still be right. Run under ThreadSanitizer to check the locking.
TEST(SignatureCache, ConcurrentVerifiesAreSafe)
{
    ScopedMaxSize max("3");  // set before the threads start; they only read it
    std::vector<SignedSpend> good;
    for (int i = 0; i < 6; i++) good.push_back(MakeSignedSpend(100 + i));
    SignedSpend bad = MakeSignedSpend(200);
    bad.txTo.nTime++;

    const int nThreads = 4;
    const int nRounds = 40;
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < nRounds; r++) {
                const SignedSpend& s = good[(t + r) % good.size()];
                const unsigned int flags = (r % 3 == 0) ? SCRIPT_FLAG_NOCACHE : 0;
                if (!VerifySpend(s, flags)) nWrong++;
                if (VerifySpend(bad, 0)) nWrong++;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(nWrong.load(), 0);
    EXPECT_LE(SignatureCache().size(), 4u);  // every insertion first thinned the cache to the bound
}
