// Tests of the in-memory key store: keys by identifier, public keys, the set of
// identifiers, redeem scripts and their size rule, and the virtual hooks.
#include "script/keystore.h"

#include "common/logcapture.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A valid key with the secret 00..00 nn (nn = 1..255).
CKey SmallKey(unsigned char n, bool fCompressed)
{
    // The secret is 32 bytes with only the last one set. With n = 0 it would be all zeros, which
    // is no valid secp256k1 secret, and the check below would fail.
    std::vector<unsigned char> secret(32, 0);
    secret[31] = n;
    CKey key;
    key.Set(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

// A script of n bytes, all b.
CScript Filled(size_t n, unsigned char b)
{
    // The bytes go in raw, with no push opcode or length in front, so the script's size is exactly
    // n. With n = 0 the script is empty.
    CScript script;
    script.assign(n, b);
    return script;
}

// A copy of the secret as a vector, so that two keys can be compared and printed byte by byte. The
// compression flag is not part of it, which is why the tests check IsCompressed separately.
std::vector<unsigned char> Secret(const CKey& key) { return std::vector<unsigned char>(key.begin(), key.end()); }

// A store that counts the calls its interface routes through AddKeyPubKey.
class CountingStore : public CBasicKeyStore
{
public:
    // Goes up only when a call arrives at the override below, whether made directly or by way of
    // AddKey.
    int nAddKeyPubKey = 0;
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override
    {
        // Counting comes first, then the base class does the real storing. Without the forwarded
        // call KeyCount would stay at 0.
        ++nAddKeyPubKey;
        return CBasicKeyStore::AddKeyPubKey(key, pubkey);
    }
    // Both counters read the inherited maps directly and take no lock themselves, so the tests
    // call them from a single thread only.
    size_t ScriptCount() const { return mapScripts.size(); }
    size_t KeyCount() const { return mapKeys.size(); }
};

} // namespace

TEST(BasicKeyStore, AddAndGetKeys)
{
    CBasicKeyStore store;
    // Compressed and uncompressed keys are mixed so that a store which loses the flag is noticed.
    const CKey keys[] = {SmallKey(1, true), SmallKey(2, false), SmallKey(3, true)};
    for (const CKey& key : keys)
        EXPECT_TRUE(store.AddKey(key));

    for (const CKey& key : keys) {
        // The identifier comes from the serialized public key, so it depends on the compression
        // flag as well as on the secret.
        const CKeyID id = key.GetPubKey().GetID();
        EXPECT_TRUE(store.HaveKey(id));

        CKey got;
        ASSERT_TRUE(store.GetKey(id, got));
        EXPECT_TRUE(got.IsValid());
        EXPECT_EQ(got.IsCompressed(), key.IsCompressed());
        EXPECT_EQ(Secret(got), Secret(key));

        CPubKey pub;
        ASSERT_TRUE(store.GetPubKey(id, pub));
        EXPECT_EQ(pub, key.GetPubKey());
    }

    // Absent identifiers: false, and the outputs keep what they held.
    const CKey other = SmallKey(9, true);
    const CKeyID missing = other.GetPubKey().GetID();
    EXPECT_FALSE(store.HaveKey(missing));
    // The output starts as an uncompressed key with a secret that differs from the missing one, so
    // a change to either the secret or the flag would show.
    CKey keyOut = SmallKey(7, false);
    EXPECT_FALSE(store.GetKey(missing, keyOut));
    EXPECT_EQ(Secret(keyOut), Secret(SmallKey(7, false)));
    EXPECT_FALSE(keyOut.IsCompressed());
    const CPubKey marker = SmallKey(8, true).GetPubKey();
    CPubKey pubOut = marker;
    EXPECT_FALSE(store.GetPubKey(missing, pubOut));
    EXPECT_EQ(pubOut, marker);
}

TEST(BasicKeyStore, GetKeysReplacesTheSet)
{
    CBasicKeyStore store;
    std::set<CKeyID> ids;
    ids.insert(SmallKey(200, true).GetPubKey().GetID());  // stale content
    // Even an empty store must clear the caller's set: the stale identifier was never added here.
    store.GetKeys(ids);
    EXPECT_TRUE(ids.empty());

    std::set<CKeyID> expected;
    for (unsigned char n = 1; n <= 5; ++n) {
        store.AddKey(SmallKey(n, true));
        expected.insert(SmallKey(n, true).GetPubKey().GetID());
    }
    // The stale identifier goes in again before the second call. A GetKeys that merged instead of
    // replacing would return six identifiers here, not five.
    ids.insert(SmallKey(200, true).GetPubKey().GetID());
    store.GetKeys(ids);
    EXPECT_EQ(ids, expected);
}

TEST(BasicKeyStore, OneEntryPerIdentifier)
{
    CountingStore store;
    const CKey a = SmallKey(1, true);
    store.AddKey(a);
    store.AddKey(a);
    EXPECT_EQ(store.KeyCount(), 1u);

    // Another key under a's identifier replaces a: the public key is not checked.
    const CKey b = SmallKey(2, false);
    EXPECT_TRUE(store.AddKeyPubKey(b, a.GetPubKey()));
    EXPECT_EQ(store.KeyCount(), 1u);
    CKey got;
    ASSERT_TRUE(store.GetKey(a.GetPubKey().GetID(), got));
    EXPECT_EQ(Secret(got), Secret(b));
    EXPECT_FALSE(got.IsCompressed());
    // The entry is filed under the identifier of the public key that was passed in, so b cannot be
    // found under its own.
    EXPECT_FALSE(store.HaveKey(b.GetPubKey().GetID()));

    // The two forms of one secret have different identifiers: two entries.
    CountingStore both;
    both.AddKey(SmallKey(5, true));
    both.AddKey(SmallKey(5, false));
    EXPECT_EQ(both.KeyCount(), 2u);
    EXPECT_TRUE(both.HaveKey(SmallKey(5, true).GetPubKey().GetID()));
    EXPECT_TRUE(both.HaveKey(SmallKey(5, false).GetPubKey().GetID()));
}

TEST(BasicKeyStore, AddKeyReachesTheOverride)
{
    CountingStore store;
    // The calls go through the base interface, so the count of 2 shows that AddKey dispatches
    // virtually to AddKeyPubKey, and the two stored keys show that the override still reached the
    // base.
    CKeyStore& base = store;
    base.AddKey(SmallKey(1, true));
    base.AddKey(SmallKey(2, true));
    EXPECT_EQ(store.nAddKeyPubKey, 2);
    EXPECT_EQ(store.KeyCount(), 2u);
}

TEST(BasicKeyStore, RedeemScriptSizeRule)
{
    struct Case { size_t size; bool ok; };
    const Case cases[] = {
        {0, true},
        {1, true},
        {520, true},     // the largest element an input can push
        {521, false},
        {10000, false},
    };
    for (const Case& c : cases) {
        // A fresh store for each case makes the expected script count simply 1 or 0.
        CountingStore store;
        const CScript script = Filled(c.size, 0x51);
        std::string log;
        bool fAdded = false;
        // The lambda hands its result out through fAdded, because Logged itself returns the text
        // that was logged during the call.
        log = Logged([&] { fAdded = store.AddCScript(script); });
        EXPECT_EQ(fAdded, c.ok) << c.size;
        EXPECT_EQ(store.HaveCScript(CScriptID(script)), c.ok) << c.size;
        EXPECT_EQ(store.ScriptCount(), c.ok ? 1u : 0u) << c.size;
        if (c.ok) {
            EXPECT_EQ(log, "") << c.size;
            CScript got;
            ASSERT_TRUE(store.GetCScript(CScriptID(script), got));
            EXPECT_EQ(got, script);
        } else {
            EXPECT_EQ(log, "ERROR: CBasicKeyStore::AddCScript() : redeemScripts > 520 bytes are invalid\n");
        }
    }
}

TEST(BasicKeyStore, ScriptsByIdentifier)
{
    CBasicKeyStore store;
    CScript a;
    a << OP_DUP << OP_HASH160;
    CScript b;
    b << OP_1 << OP_1 << OP_CHECKMULTISIG;
    EXPECT_TRUE(store.AddCScript(a));
    // Adding the same script a second time still reports success.
    EXPECT_TRUE(store.AddCScript(a));
    EXPECT_TRUE(store.AddCScript(b));

    // The identifier is Hash160 of the bytes.
    const CScriptID ida(Hash160(a.begin(), a.end()));
    EXPECT_TRUE(store.HaveCScript(ida));
    CScript got;
    ASSERT_TRUE(store.GetCScript(ida, got));
    EXPECT_EQ(got, a);
    ASSERT_TRUE(store.GetCScript(CScriptID(b), got));
    EXPECT_EQ(got, b);

    CScript c;
    c << OP_2;
    CScript out = b;
    EXPECT_FALSE(store.HaveCScript(CScriptID(c)));
    EXPECT_FALSE(store.GetCScript(CScriptID(c), out));
    // Scripts and keys are separate: a script's id is no key.
    EXPECT_FALSE(store.HaveKey(CKeyID(ida)));
}

TEST(BasicKeyStore, ThreadsShareOneStore)
{
    CBasicKeyStore store;
    std::vector<std::thread> threads;
    std::atomic<int> nMissing{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, &nMissing, t] {
            for (int i = 0; i < 25; ++i) {
                // Thread t uses the numbers 1 + 25t to 25 + 25t, so the four ranges cover 1 to 100
                // without overlap and fit in one byte. The flag alternates with i.
                const CKey key = SmallKey(static_cast<unsigned char>(1 + t * 25 + i), (i & 1) != 0);
                store.AddKey(key);
                // These scripts differ only in length, 1 to 100 bytes, so each has its own
                // identifier and stays under the 520-byte limit.
                const CScript script = Filled(static_cast<size_t>(1 + t * 25 + i), 0x00);
                store.AddCScript(script);
                CKey got;
                // Each thread looks up what it has just added, which must be visible at once
                // whatever the others are doing.
                if (!store.GetKey(key.GetPubKey().GetID(), got) || !store.HaveCScript(CScriptID(script)))
                    ++nMissing;
                std::set<CKeyID> ids;
                // The result is not checked, since other threads may still be adding. The call
                // walks all the keys while insertions go on.
                store.GetKeys(ids);
            }
        });
    }
    // The lambdas hold references to locals of this test, and destroying a joinable std::thread
    // terminates the program, so all are joined before the totals are read.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(nMissing.load(), 0);
    std::set<CKeyID> ids;
    store.GetKeys(ids);
    // 4 threads times 25 distinct keys; a lost insertion would leave fewer.
    EXPECT_EQ(ids.size(), 100u);
}
