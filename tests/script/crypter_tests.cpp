// Tests of the master-key cipher against the openssl command line, of the
// master-key record, of key wiping and locking, and of the encrypted key store.
#include "script/crypter.h"

#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The crypter's arrays are its first members: key at offset 0, IV at 32. The
// tests read them through the object's bytes to see what is set and wiped.
static_assert(std::is_standard_layout_v<CCrypter>);
const unsigned char* RawKey(const CCrypter& c) { return reinterpret_cast<const unsigned char*>(&c); }
const unsigned char* RawIV(const CCrypter& c) { return RawKey(c) + 32; }

std::string Hex(const unsigned char* p, size_t n) { return HexStr(p, p + n); }
std::string Hex(const Bytes& v) { return HexStr(v.begin(), v.end()); }
std::string Hex(const CKeyingMaterial& v) { return HexStr(v.begin(), v.end()); }

bool AllZero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

CKeyingMaterial Material(const Bytes& v) { return CKeyingMaterial(v.begin(), v.end()); }
CKeyingMaterial Counting(size_t n, unsigned char first = 0)
{
    CKeyingMaterial v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(first + i);
    return v;
}

// A crypter holding the key and 16-byte IV given in hex (the IV buffer's other
// 16 bytes are zero).
void SetHexKey(CCrypter& c, const char* keyHex, const char* ivHex)
{
    Bytes iv = ParseHex(ivHex);
    iv.resize(32, 0);
    ASSERT_TRUE(c.SetKey(Material(ParseHex(keyHex)), iv));
}

// Key and IV of `openssl enc -aes-256-cbc -md sha512 -S <salt> -P -pass pass:<passphrase>`
// (OpenSSL 3.0.19; one round of EVP_BytesToKey), pasted from its output.
struct DerivationCase {
    const char* passphrase;
    const char* salt;
    const char* key;
    const char* iv;
};
const DerivationCase OPENSSL_DERIVATIONS[] = {
    {"correct horse battery staple", "0102030405060708",
     "f503ae483c5ef7e0f47613f71853d05add56a8f2e5425070538701896934b840", "c7f38e7d2ce9346c9489660f5a9dfb91"},
    {"", "a1b2c3d4e5f60718",
     "d79952c801c3a547c9acada5068a0ffda38b47f54e6e6c75522715e3b807c801", "69a5572cc57b691e1a9559308edd738f"},
};

// Runs the openssl command line and returns its "key=" and "iv =" values in
// lower-case hex; false when the command is not there or says something else.
bool OpenSslDerive(const std::string& passphrase, const std::string& salt, std::string& key, std::string& iv)
{
    const std::string cmd = "openssl enc -aes-256-cbc -md sha512 -S " + salt + " -P -pass 'pass:" + passphrase +
                            "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    char line[256];
    while (std::fgets(line, sizeof(line), f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (s.rfind("key=", 0) == 0) key = s.substr(4);
        if (s.rfind("iv =", 0) == 0) iv = s.substr(4);
    }
    return pclose(f) == 0 && key.size() == 64 && iv.size() == 32;
}

// The derivation written out with plain SHA-512: D = H(passphrase || salt),
// then D = H(D) another rounds - 1 times; key D[0..32), IV D[32..48).
void ReferenceDerive(const std::string& passphrase, const Bytes& salt, unsigned int rounds, std::string& key,
                     std::string& iv)
{
    Bytes data(passphrase.begin(), passphrase.end());
    data.insert(data.end(), salt.begin(), salt.end());
    unsigned char d[64];
    SHA512(data.data(), data.size(), d);
    for (unsigned int i = 1; i < rounds; ++i)
        SHA512(d, sizeof(d), d);
    key = Hex(d, 32);
    iv = Hex(d + 32, 16);
}

} // namespace

TEST(CCrypter, DerivationMatchesTheOpenSslCommandLine)
{
    for (const DerivationCase& c : OPENSSL_DERIVATIONS) {
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(SecureString(c.passphrase), ParseHex(c.salt), 1, 0)) << c.passphrase;
        EXPECT_EQ(Hex(RawKey(crypter), 32), c.key) << c.passphrase;
        EXPECT_EQ(Hex(RawIV(crypter), 16), c.iv) << c.passphrase;

        std::string key, iv;
        ReferenceDerive(c.passphrase, ParseHex(c.salt), 1, key, iv);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(iv, c.iv);
    }

    // The same again against the command line run now, when it is installed.
    const std::string passphrase = "Tr0ub4dor&3 with spaces";
    const std::string salt = "fedcba9876543210";
    std::string key, iv;
    if (!OpenSslDerive(passphrase, salt, key, iv))
        GTEST_SKIP() << "no openssl command";
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase(SecureString(passphrase.c_str()), ParseHex(salt), 1, 0));
    EXPECT_EQ(Hex(RawKey(crypter), 32), key);
    EXPECT_EQ(Hex(RawIV(crypter), 16), iv);
}

TEST(CCrypter, DerivationRounds)
{
    // Values for the first passphrase and salt above, from python3's hashlib
    // over the same formula: d = sha512(pass + salt); d = sha512(d) rounds - 1 times.
    struct Case { unsigned int rounds; const char* key; const char* iv; };
    const Case cases[] = {
        {1, "f503ae483c5ef7e0f47613f71853d05add56a8f2e5425070538701896934b840", "c7f38e7d2ce9346c9489660f5a9dfb91"},
        {2, "0346eff5e8fe78e7a72c8ad2925ecfb3f5b281246ee998df5365407dac08fd07", "2d74a0f7b9c721b569946445ac391589"},
        {25000, "cc820455994a170fb1b741699c165e0804b63027a549ddbd5bf78376bf6986f1", "b2cc8a5b935dfc41119934c572d6057a"},
    };
    const SecureString passphrase("correct horse battery staple");
    const Bytes salt = ParseHex("0102030405060708");
    for (const Case& c : cases) {
        CCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(passphrase, salt, c.rounds, 0));
        EXPECT_EQ(Hex(RawKey(crypter), 32), c.key) << c.rounds;
        EXPECT_EQ(Hex(RawIV(crypter), 16), c.iv) << c.rounds;
        EXPECT_TRUE(AllZero(RawIV(crypter) + 16, 16)) << c.rounds;

        std::string key, iv;
        ReferenceDerive("correct horse battery staple", salt, c.rounds, key, iv);
        EXPECT_EQ(key, c.key) << c.rounds;
        EXPECT_EQ(iv, c.iv) << c.rounds;
    }
}

TEST(CCrypter, SaltRoundsAndMethodRules)
{
    const SecureString passphrase("passphrase");
    const Bytes goodSalt = ParseHex("0102030405060708");
    const char* setKey = "f503ae483c5ef7e0f47613f71853d05add56a8f2e5425070538701896934b840";
    const char* setIV = "c7f38e7d2ce9346c9489660f5a9dfb91";

    struct Case { size_t saltSize; unsigned int rounds; bool ok; };
    const Case cases[] = {
        {8, 1, true},
        {8, 0, false},   // no rounds
        {0, 1, false},
        {7, 1, false},
        {9, 1, false},
        {16, 1, false},
    };
    for (const Case& c : cases) {
        CCrypter crypter;
        SetHexKey(crypter, setKey, setIV);
        const Bytes salt(c.saltSize, 0x5a);
        EXPECT_EQ(crypter.SetKeyFromPassphrase(passphrase, salt, c.rounds, 0), c.ok) << c.saltSize << "/" << c.rounds;
        if (!c.ok) {
            // Refused before anything changed: the earlier key is still in use.
            EXPECT_EQ(Hex(RawKey(crypter), 32), setKey);
            EXPECT_EQ(Hex(RawIV(crypter), 16), setIV);
            Bytes ct;
            EXPECT_TRUE(crypter.Encrypt(Counting(16), ct));
        }
    }

    // An unknown method wipes the key and leaves the crypter without one.
    for (unsigned int method : {1u, 2u, 0xffffffffu}) {
        CCrypter crypter;
        SetHexKey(crypter, setKey, setIV);
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(passphrase, goodSalt, 1, method)) << method;
        EXPECT_TRUE(AllZero(RawKey(crypter), 64)) << method;
        Bytes ct;
        EXPECT_FALSE(crypter.Encrypt(Counting(16), ct)) << method;
    }

    // The same inputs always give the same key; another salt another one.
    CCrypter a, b, c;
    ASSERT_TRUE(a.SetKeyFromPassphrase(passphrase, goodSalt, 100, 0));
    ASSERT_TRUE(b.SetKeyFromPassphrase(passphrase, goodSalt, 100, 0));
    ASSERT_TRUE(c.SetKeyFromPassphrase(passphrase, ParseHex("0102030405060709"), 100, 0));
    EXPECT_EQ(Hex(RawKey(a), 48), Hex(RawKey(b), 48));
    EXPECT_NE(Hex(RawKey(a), 48), Hex(RawKey(c), 48));
}

TEST(CCrypter, SetKeySizes)
{
    struct Case { size_t keySize; size_t ivSize; bool ok; };
    const Case cases[] = {{32, 32, true}, {31, 32, false}, {33, 32, false}, {0, 32, false},
                          {32, 16, false}, {32, 33, false}, {32, 0, false}};
    for (const Case& c : cases) {
        CCrypter crypter;
        EXPECT_EQ(crypter.SetKey(Counting(c.keySize, 1), Bytes(c.ivSize, 2)), c.ok) << c.keySize << "/" << c.ivSize;
        Bytes ct;
        EXPECT_EQ(crypter.Encrypt(Counting(1), ct), c.ok);
    }
}

TEST(CCrypter, CiphertextsMatchTheOpenSslCommandLine)
{
    // printf <bytes 00 01 .. n-1> | openssl enc -aes-256-cbc -K <key> -iv <iv> | xxd -p
    // with the key and IV of the first derivation above.
    struct Case { size_t size; const char* ciphertext; };
    const Case cases[] = {
        {0, "c03511656a45b27d467d33672bc736a4"},
        {1, "d4eb7dbc9c4471ad55aad7d4fe3175a2"},
        {15, "442f9dfe98ae09eeff62a4bb4142f17e"},
        {16, "2c47d0a08d40f82e6349d296e456eed4762efec3da0db6e3b6bf46746839060b"},
        {32, "2c47d0a08d40f82e6349d296e456eed405024f026f55c1f5590d0ef19cd554ef"
             "b3f929b5ece5a42b7b7df10252d7985e"},
    };
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase(SecureString("correct horse battery staple"),
                                             ParseHex("0102030405060708"), 1, 0));
    for (const Case& c : cases) {
        const CKeyingMaterial plain = Counting(c.size);
        Bytes ct;
        ASSERT_TRUE(crypter.Encrypt(plain, ct)) << c.size;
        EXPECT_EQ(Hex(ct), c.ciphertext) << c.size;

        CKeyingMaterial back(5, 0xee);  // stale content is replaced
        ASSERT_TRUE(crypter.Decrypt(ct, back)) << c.size;
        EXPECT_EQ(Hex(back), Hex(plain)) << c.size;
    }

    // PKCS#7: up to the next whole block, a full block more on a boundary.
    for (size_t n = 0; n <= 64; ++n) {
        Bytes ct;
        ASSERT_TRUE(crypter.Encrypt(Counting(n), ct));
        EXPECT_EQ(ct.size(), (n / 16 + 1) * 16) << n;
        CKeyingMaterial back;
        ASSERT_TRUE(crypter.Decrypt(ct, back));
        EXPECT_EQ(back.size(), n);
    }
}

TEST(CCrypter, DecryptRefusals)
{
    CCrypter right, wrong;
    const Bytes salt = ParseHex("0102030405060708");
    ASSERT_TRUE(right.SetKeyFromPassphrase(SecureString("right passphrase"), salt, 10, 0));
    ASSERT_TRUE(wrong.SetKeyFromPassphrase(SecureString("wrong passphrase"), salt, 10, 0));

    const CKeyingMaterial masterKey = Counting(32, 0x40);
    Bytes ct;
    ASSERT_TRUE(right.Encrypt(masterKey, ct));
    ASSERT_EQ(ct.size(), 48u);

    CKeyingMaterial out(7, 0xee);
    EXPECT_FALSE(wrong.Decrypt(ct, out));  // the padding does not check out
    EXPECT_TRUE(out.empty());

    Bytes damaged = ct;
    damaged.back() ^= 0x01;  // the padding block no longer decrypts to valid padding
    out.assign(7, 0xee);
    EXPECT_FALSE(right.Decrypt(damaged, out));
    EXPECT_TRUE(out.empty());  // none of the real plaintext is left behind

    for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(47)}) {
        out.assign(3, 0xee);
        EXPECT_FALSE(right.Decrypt(Bytes(ct.begin(), ct.begin() + n), out)) << n;
        EXPECT_TRUE(out.empty()) << n;
    }

    CCrypter none;
    EXPECT_FALSE(none.Decrypt(ct, out));
    EXPECT_FALSE(none.Encrypt(masterKey, ct));
}

TEST(CCrypter, KeyMaterialIsLockedAndWiped)
{
    // A crypter alone on a fresh page: constructing it locks exactly that page,
    // destroying it releases it again.
    const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* page = std::aligned_alloc(pageSize, pageSize);
    ASSERT_NE(page, nullptr);
    std::memset(page, 0, pageSize);
    auto& manager = LockedPageManager::Instance();
    const int nBefore = manager.GetLockedPageCount();

    CCrypter* crypter = new (page) CCrypter;
    EXPECT_EQ(manager.GetLockedPageCount(), nBefore + 1);
    ASSERT_TRUE(crypter->SetKey(Counting(32, 0xa0), Bytes(32, 0xc3)));
    EXPECT_FALSE(AllZero(RawKey(*crypter), 64));

    // CleanKey wipes both arrays and drops the key.
    crypter->CleanKey();
    EXPECT_TRUE(AllZero(RawKey(*crypter), 64));
    Bytes ct;
    EXPECT_FALSE(crypter->Encrypt(Counting(16), ct));

    // So does destruction, which also releases the page.
    ASSERT_TRUE(crypter->SetKeyFromPassphrase(SecureString("x"), ParseHex("0102030405060708"), 1, 0));
    EXPECT_FALSE(AllZero(static_cast<unsigned char*>(page), 64));
    crypter->~CCrypter();
    EXPECT_TRUE(AllZero(static_cast<unsigned char*>(page), 64));
    EXPECT_EQ(manager.GetLockedPageCount(), nBefore);
    std::free(page);
}

TEST(Secrets, EncryptSecretMatchesTheOpenSslCommandLine)
{
    // printf '\x11%.0s' {1..32} | openssl enc -aes-256-cbc -K 404142..5f -iv a0a1..af | xxd -p
    const char* expected = "770983d8da9d6e62e396ece17ad29f8b35430666461f6582357c5b01c13f54ea"
                           "a47d0bef915150f579a368012f7a4e37";
    const CKeyingMaterial masterKey = Counting(32, 0x40);
    const CKeyingMaterial secret(32, 0x11);
    Bytes ivBytes(32);
    for (size_t i = 0; i < 32; ++i) ivBytes[i] = static_cast<unsigned char>(0xa0 + i);
    const uint256 iv(ivBytes);

    Bytes ct;
    ASSERT_TRUE(EncryptSecret(masterKey, secret, iv, ct));
    EXPECT_EQ(Hex(ct), expected);

    // Only the first 16 bytes of the IV value enter the cipher.
    Bytes otherTail = ivBytes;
    for (size_t i = 16; i < 32; ++i) otherTail[i] = 0;
    Bytes ct2;
    ASSERT_TRUE(EncryptSecret(masterKey, secret, uint256(otherTail), ct2));
    EXPECT_EQ(ct2, ct);

    CKeyingMaterial back;
    ASSERT_TRUE(DecryptSecret(masterKey, ct, iv, back));
    EXPECT_EQ(Hex(back), Hex(secret));

    // A different IV head gives a different first block.
    Bytes otherHead = ivBytes;
    otherHead[0] ^= 1;
    ASSERT_TRUE(DecryptSecret(masterKey, ct, uint256(otherHead), back));
    EXPECT_NE(Hex(back), Hex(secret));

    // Master keys of any other size fail.
    for (size_t n : {size_t(0), size_t(16), size_t(31), size_t(33)}) {
        EXPECT_FALSE(EncryptSecret(Counting(n), secret, iv, ct2)) << n;
        EXPECT_FALSE(DecryptSecret(Counting(n), ct, iv, back)) << n;
    }
}

TEST(MasterKey, DefaultsAndRecordBytes)
{
    CMasterKey mk;
    EXPECT_TRUE(mk.vchCryptedKey.empty());
    EXPECT_TRUE(mk.vchSalt.empty());
    EXPECT_EQ(mk.nDerivationMethod, 0u);
    EXPECT_EQ(mk.nDeriveIterations, 25000u);
    EXPECT_TRUE(mk.vchOtherDerivationParameters.empty());

    mk.vchCryptedKey = {0x01, 0x02, 0x03};
    mk.vchSalt = ParseHex("1011121314151617");
    mk.nDeriveIterations = 0x01020304;
    mk.vchOtherDerivationParameters = {0xff};
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << mk;
    EXPECT_EQ(Hex(Bytes(ss.begin(), ss.end())), "03010203"
                                                "081011121314151617"
                                                "00000000"
                                                "04030201"
                                                "01ff");
    EXPECT_EQ(GetSerializeSize(mk, SER_DISK, CLIENT_VERSION), ss.size());

    CMasterKey back;
    ss >> back;
    EXPECT_EQ(back.vchCryptedKey, mk.vchCryptedKey);
    EXPECT_EQ(back.vchSalt, mk.vchSalt);
    EXPECT_EQ(back.nDerivationMethod, 0u);
    EXPECT_EQ(back.nDeriveIterations, 0x01020304u);
    EXPECT_EQ(back.vchOtherDerivationParameters, mk.vchOtherDerivationParameters);
}

TEST(MasterKey, PassphraseWrapsTheMasterKey)
{
    // What the wallet does: wrap a master key under a passphrase, then unwrap it.
    const CKeyingMaterial masterKey = Counting(32, 0x40);
    CMasterKey mk;
    mk.vchSalt = ParseHex("0807060504030201");
    mk.nDeriveIterations = 1000;
    CCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase(SecureString("pass"), mk.vchSalt, mk.nDeriveIterations,
                                             mk.nDerivationMethod));
    ASSERT_TRUE(crypter.Encrypt(masterKey, mk.vchCryptedKey));
    EXPECT_EQ(mk.vchCryptedKey.size(), 48u);

    CCrypter unwrap;
    ASSERT_TRUE(unwrap.SetKeyFromPassphrase(SecureString("pass"), mk.vchSalt, mk.nDeriveIterations,
                                            mk.nDerivationMethod));
    CKeyingMaterial back;
    ASSERT_TRUE(unwrap.Decrypt(mk.vchCryptedKey, back));
    EXPECT_EQ(Hex(back), Hex(masterKey));

    CCrypter wrong;
    ASSERT_TRUE(wrong.SetKeyFromPassphrase(SecureString("Pass"), mk.vchSalt, mk.nDeriveIterations,
                                           mk.nDerivationMethod));
    EXPECT_FALSE(wrong.Decrypt(mk.vchCryptedKey, back));
}

namespace {

// A valid key with the secret 00..00 nn.
CKey SmallKey(unsigned char n, bool fCompressed)
{
    Bytes secret(32, 0);
    secret[31] = n;
    CKey key;
    key.Set(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

Bytes Secret(const CKey& key) { return Bytes(key.begin(), key.end()); }

// The wallet's side of the store in miniature: it opens the wallet-only
// operations and overrides AddCryptedKey, as the wallet does to write the
// record, recording every call and failing the nth one when asked to.
class TestStore : public CCryptoKeyStore
{
public:
    using CCryptoKeyStore::EncryptKeys;
    using CCryptoKeyStore::SetCrypted;
    using CCryptoKeyStore::Unlock;
    using CKeyStore::cs_KeyStore;

    std::vector<std::pair<CPubKey, Bytes>> vAdded;
    size_t nFailAt = 0;  // 1-based call that fails; 0: none

    bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret) override
    {
        vAdded.emplace_back(vchPubKey, vchCryptedSecret);
        if (nFailAt != 0 && vAdded.size() == nFailAt)
            return false;
        return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
    }

    size_t PlainKeyCount() const
    {
        LOCK(cs_KeyStore);
        return mapKeys.size();
    }
};

// Counts NotifyStatusChanged and checks that it comes with the lock released.
struct SignalCounter {
    int n = 0;
    boost::signals2::scoped_connection conn;
    explicit SignalCounter(TestStore& store)
    {
        conn = store.NotifyStatusChanged.connect([this, &store](CCryptoKeyStore* p) {
            ++n;
            EXPECT_EQ(p, &store);
            EXPECT_FALSE(store.cs_KeyStore.IsHeldByCurrentThread());
        });
    }
};

const CKeyingMaterial MASTER_KEY = Counting(32, 0x40);

CKeyingMaterial WrongMasterKey()
{
    CKeyingMaterial k = MASTER_KEY;
    k[31] ^= 0x80;
    return k;
}

} // namespace

TEST(CryptoKeyStore, EncryptKeysMovesPlainKeys)
{
    TestStore store;
    const CKey keys[] = {SmallKey(1, true), SmallKey(2, false), SmallKey(3, true)};
    std::set<CKeyID> ids;
    for (const CKey& key : keys) {
        ASSERT_TRUE(store.AddKey(key));
        ids.insert(key.GetPubKey().GetID());
    }
    EXPECT_FALSE(store.IsCrypted());
    EXPECT_FALSE(store.IsLocked());
    EXPECT_TRUE(store.vAdded.empty());  // plain keys do not reach the hook
    EXPECT_FALSE(store.SetCrypted());   // plain keys held
    EXPECT_FALSE(store.IsCrypted());

    SignalCounter signals(store);
    ASSERT_TRUE(store.EncryptKeys(MASTER_KEY));
    EXPECT_EQ(signals.n, 0);
    EXPECT_TRUE(store.IsCrypted());
    EXPECT_TRUE(store.IsLocked());
    EXPECT_EQ(store.PlainKeyCount(), 0u);

    // Each key went through the hook once, encrypted under the master key with
    // its public key's hash as IV: the wallet file's encrypted-key form.
    ASSERT_EQ(store.vAdded.size(), 3u);
    for (const auto& [pub, ct] : store.vAdded) {
        EXPECT_EQ(ct.size(), 48u);
        CKeyingMaterial secret;
        ASSERT_TRUE(DecryptSecret(MASTER_KEY, ct, pub.GetHash(), secret));
        CKey key;
        key.Set(secret.begin(), secret.end(), pub.IsCompressed());
        ASSERT_TRUE(key.IsValid());
        EXPECT_EQ(key.GetPubKey(), pub);
    }

    std::set<CKeyID> got = {CKeyID()};
    store.GetKeys(got);
    EXPECT_EQ(got, ids);
    for (const CKey& key : keys) {
        const CKeyID id = key.GetPubKey().GetID();
        EXPECT_TRUE(store.HaveKey(id));
        CKey out;
        EXPECT_FALSE(store.GetKey(id, out));  // locked
        CPubKey pub;
        ASSERT_TRUE(store.GetPubKey(id, pub));  // public keys answer while locked
        EXPECT_EQ(pub, key.GetPubKey());
    }

    EXPECT_FALSE(store.EncryptKeys(MASTER_KEY));  // once only
    EXPECT_TRUE(store.SetCrypted());
}

TEST(CryptoKeyStore, LockAndUnlock)
{
    TestStore store;
    const CKey keys[] = {SmallKey(10, true), SmallKey(11, false)};
    for (const CKey& key : keys) store.AddKey(key);
    ASSERT_TRUE(store.EncryptKeys(MASTER_KEY));
    SignalCounter signals(store);

    // A wrong master key fails and raises nothing.
    EXPECT_FALSE(store.Unlock(WrongMasterKey()));
    EXPECT_EQ(signals.n, 0);
    EXPECT_TRUE(store.IsLocked());

    ASSERT_TRUE(store.Unlock(MASTER_KEY));
    EXPECT_EQ(signals.n, 1);
    EXPECT_FALSE(store.IsLocked());
    for (const CKey& key : keys) {
        CKey out;
        ASSERT_TRUE(store.GetKey(key.GetPubKey().GetID(), out));
        EXPECT_EQ(Secret(out), Secret(key));
        EXPECT_EQ(out.IsCompressed(), key.IsCompressed());
    }

    ASSERT_TRUE(store.Lock());
    EXPECT_EQ(signals.n, 2);
    EXPECT_TRUE(store.IsLocked());
    CKey out;
    EXPECT_FALSE(store.GetKey(keys[0].GetPubKey().GetID(), out));
    CPubKey pub;
    EXPECT_TRUE(store.GetPubKey(keys[0].GetPubKey().GetID(), pub));

    // Locking twice is harmless and announced each time.
    ASSERT_TRUE(store.Lock());
    EXPECT_EQ(signals.n, 3);
    ASSERT_TRUE(store.Unlock(MASTER_KEY));
    EXPECT_EQ(signals.n, 4);
}

TEST(CryptoKeyStore, UnlockRules)
{
    // An encrypted store without keys takes any 32-byte master key.
    {
        TestStore store;
        ASSERT_TRUE(store.SetCrypted());
        SignalCounter signals(store);
        EXPECT_TRUE(store.IsLocked());
        EXPECT_TRUE(store.Unlock(WrongMasterKey()));
        EXPECT_EQ(signals.n, 1);
        EXPECT_FALSE(store.IsLocked());
    }
    // A master key of another size cannot open a store: refused without a signal.
    for (size_t n : {size_t(0), size_t(16), size_t(31), size_t(33)}) {
        TestStore store;
        ASSERT_TRUE(store.SetCrypted());
        SignalCounter signals(store);
        EXPECT_FALSE(store.Unlock(Counting(n))) << n;
        EXPECT_EQ(signals.n, 0) << n;
        EXPECT_TRUE(store.IsLocked()) << n;
    }
    // A plain store with keys refuses Lock and Unlock, and stays plain.
    {
        TestStore store;
        store.AddKey(SmallKey(1, true));
        SignalCounter signals(store);
        EXPECT_FALSE(store.Lock());
        EXPECT_FALSE(store.Unlock(MASTER_KEY));
        EXPECT_EQ(signals.n, 0);
        EXPECT_FALSE(store.IsCrypted());
        EXPECT_EQ(store.PlainKeyCount(), 1u);
    }
    // Lock on an empty plain store switches it to encrypted mode.
    {
        TestStore store;
        SignalCounter signals(store);
        EXPECT_TRUE(store.Lock());
        EXPECT_EQ(signals.n, 1);
        EXPECT_TRUE(store.IsCrypted());
        EXPECT_TRUE(store.IsLocked());
    }
    // The key that proves the master key must also give its stored public key.
    {
        TestStore store;
        const CKey key = SmallKey(1, true);
        const CPubKey other = SmallKey(2, true).GetPubKey();
        Bytes ct;
        ASSERT_TRUE(EncryptSecret(MASTER_KEY, CKeyingMaterial(key.begin(), key.end()), other.GetHash(), ct));
        ASSERT_TRUE(store.AddCryptedKey(other, ct));
        SignalCounter signals(store);
        EXPECT_FALSE(store.Unlock(MASTER_KEY));
        EXPECT_EQ(signals.n, 0);
        EXPECT_TRUE(store.IsLocked());
    }
}

TEST(CryptoKeyStore, AddingKeysWhenEncrypted)
{
    TestStore store;
    ASSERT_TRUE(store.SetCrypted());
    const CKey key = SmallKey(42, false);
    const CKeyID id = key.GetPubKey().GetID();

    // Locked: refused, nothing stored.
    EXPECT_FALSE(store.AddKey(key));
    EXPECT_FALSE(store.HaveKey(id));
    EXPECT_TRUE(store.vAdded.empty());

    // Unlocked: only an encrypted entry.
    ASSERT_TRUE(store.Unlock(MASTER_KEY));
    ASSERT_TRUE(store.AddKey(key));
    EXPECT_EQ(store.PlainKeyCount(), 0u);
    ASSERT_EQ(store.vAdded.size(), 1u);
    EXPECT_EQ(store.vAdded[0].first, key.GetPubKey());
    Bytes expected;
    ASSERT_TRUE(EncryptSecret(MASTER_KEY, CKeyingMaterial(key.begin(), key.end()), key.GetPubKey().GetHash(),
                              expected));
    EXPECT_EQ(store.vAdded[0].second, expected);

    // A failing hook fails the add.
    store.nFailAt = 2;
    EXPECT_FALSE(store.AddKey(SmallKey(43, true)));
    EXPECT_FALSE(store.HaveKey(SmallKey(43, true).GetPubKey().GetID()));

    ASSERT_TRUE(store.Lock());
    ASSERT_TRUE(store.Unlock(MASTER_KEY));
    CKey out;
    ASSERT_TRUE(store.GetKey(id, out));
    EXPECT_EQ(Secret(out), Secret(key));
    EXPECT_FALSE(out.IsCompressed());

    // A plain key cannot join an encrypted store's plain map either way.
    EXPECT_FALSE(store.CBasicKeyStore::HaveKey(id));
}

TEST(CryptoKeyStore, FailedEncryptKeysLeavesBothMaps)
{
    TestStore store;
    for (unsigned char n = 1; n <= 3; ++n) store.AddKey(SmallKey(n, true));
    store.nFailAt = 2;
    EXPECT_FALSE(store.EncryptKeys(MASTER_KEY));
    EXPECT_TRUE(store.IsCrypted());
    EXPECT_EQ(store.PlainKeyCount(), 3u);
    std::set<CKeyID> ids;
    store.GetKeys(ids);
    EXPECT_EQ(ids.size(), 1u);  // the one converted before the failure
}

TEST(CryptoKeyStore, GetKeyRefusesSecretsThatAreNoKey)
{
    // Decrypted secrets that make no key: GetKey fails instead of handing out
    // an invalid key that stops its caller on first use.
    const Bytes order = ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    Bytes aboveOrder = order;
    aboveOrder[31] = 0x42;
    const CKey good = SmallKey(7, true);
    struct Case { const char* what; Bytes secret; bool ok; };
    const Case cases[] = {
        {"zero", Bytes(32, 0), false},
        {"group order", order, false},
        {"above the order", aboveOrder, false},
        {"all ones", Bytes(32, 0xff), false},
        {"31 bytes", Bytes(31, 1), false},
        {"33 bytes", Bytes(33, 1), false},
        {"empty", Bytes(), false},
        {"valid", Secret(good), true},
    };
    const CPubKey pub = good.GetPubKey();
    for (const Case& c : cases) {
        TestStore store;
        ASSERT_TRUE(store.SetCrypted());
        ASSERT_TRUE(store.Unlock(MASTER_KEY));
        Bytes ct;
        ASSERT_TRUE(EncryptSecret(MASTER_KEY, CKeyingMaterial(c.secret.begin(), c.secret.end()), pub.GetHash(), ct));
        ASSERT_TRUE(store.AddCryptedKey(pub, ct));
        EXPECT_TRUE(store.HaveKey(pub.GetID())) << c.what;
        CKey out;
        EXPECT_EQ(store.GetKey(pub.GetID(), out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_TRUE(out.IsValid());
            EXPECT_EQ(out.GetPubKey(), pub);
        }
    }

    // Ciphertext that does not decrypt under the master key.
    TestStore store;
    ASSERT_TRUE(store.SetCrypted());
    ASSERT_TRUE(store.Unlock(MASTER_KEY));
    ASSERT_TRUE(store.AddCryptedKey(pub, Bytes(47, 0x33)));
    CKey out;
    EXPECT_FALSE(store.GetKey(pub.GetID(), out));
}

TEST(CryptoKeyStore, PlainModeActsAsTheBasicStore)
{
    TestStore store;
    const CKey key = SmallKey(5, false);
    ASSERT_TRUE(store.AddKey(key));
    const CKeyID id = key.GetPubKey().GetID();
    EXPECT_TRUE(store.HaveKey(id));
    CKey out;
    ASSERT_TRUE(store.GetKey(id, out));
    EXPECT_EQ(Secret(out), Secret(key));
    CPubKey pub;
    ASSERT_TRUE(store.GetPubKey(id, pub));
    EXPECT_EQ(pub, key.GetPubKey());
    std::set<CKeyID> ids;
    store.GetKeys(ids);
    EXPECT_EQ(ids, std::set<CKeyID>{id});
    EXPECT_TRUE(store.vAdded.empty());

    // The first encrypted key, as a wallet file loads it, cannot join plain keys.
    Bytes ct;
    ASSERT_TRUE(EncryptSecret(MASTER_KEY, CKeyingMaterial(key.begin(), key.end()), key.GetPubKey().GetHash(), ct));
    EXPECT_FALSE(store.AddCryptedKey(SmallKey(6, true).GetPubKey(), ct));
    EXPECT_FALSE(store.IsCrypted());

    // Scripts stay plain in either mode.
    TestStore crypted;
    ASSERT_TRUE(crypted.SetCrypted());
    CScript script;
    script << OP_2;
    EXPECT_TRUE(crypted.AddCScript(script));
    EXPECT_TRUE(crypted.HaveCScript(CScriptID(script)));
}

TEST(CryptoKeyStore, ThreadsReadWhileAnotherLocks)
{
    TestStore store;
    const CKey keys[] = {SmallKey(21, true), SmallKey(22, false), SmallKey(23, true)};
    for (const CKey& key : keys) store.AddKey(key);
    ASSERT_TRUE(store.EncryptKeys(MASTER_KEY));

    std::atomic<bool> fStop{false};
    std::atomic<int> nBad{0};
    std::atomic<int> nSignals{0};
    boost::signals2::scoped_connection conn =
        store.NotifyStatusChanged.connect([&nSignals](CCryptoKeyStore*) { ++nSignals; });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            const CKey& key = keys[t];
            const CKeyID id = key.GetPubKey().GetID();
            while (!fStop) {
                CKey out;
                if (store.GetKey(id, out) && Secret(out) != Secret(key)) ++nBad;
                CPubKey pub;
                if (!store.GetPubKey(id, pub) || pub != key.GetPubKey()) ++nBad;
                store.IsLocked();
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        if (!store.Unlock(MASTER_KEY)) ++nBad;
        if (!store.Lock()) ++nBad;
    }
    fStop = true;
    for (std::thread& th : readers) th.join();
    EXPECT_EQ(nBad.load(), 0);
    EXPECT_EQ(nSignals.load(), 400);
}
