// Wallet encryption on a real file, checked from outside: the master key and
// every encrypted key decrypted by openssl under keys that python3's hashlib
// derives, the public keys derived again by openssl; no secret left in any
// file; a child killed at every step of the encryption; unlocking, the
// passphrase change and their failures; and the round calibration.
#include "wallet/wallet.h"

#include "util/strencodings.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"

#include "common/files.h"
#include "common/hex.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <signal.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// A clock that never moves: every derivation takes 0 ms, so the rounds are 25,000.
void StillClock()
{
    SetPassphraseClockForTests([] { return int64_t{0}; });
}

// A clock that moves step ms at every reading: every derivation takes step ms.
void SteppingClock(int64_t step)
{
    auto now = std::make_shared<int64_t>(0);
    SetPassphraseClockForTests([now, step] { return *now += step; });
}

// A clock whose readings are the given times, then the last one forever.
void ScriptedClock(std::vector<int64_t> times)
{
    auto readings = std::make_shared<std::vector<int64_t>>(std::move(times));
    auto next = std::make_shared<size_t>(0);
    SetPassphraseClockForTests([readings, next] {
        const size_t i = std::min(*next, readings->size() - 1);
        ++*next;
        return (*readings)[i];
    });
}

size_t CountType(const std::vector<DbRecord>& records, const std::string& strType)
{
    size_t n = 0;
    for (const DbRecord& r : records) n += r.first.rfind(SerString(strType), 0) == 0;
    return n;
}

// The public key bytes after a record's type (CompactSize length + bytes).
std::string KeyAfterType(const DbRecord& r, const std::string& strType)
{
    const std::string rest = r.first.substr(SerString(strType).size());
    return rest.substr(1, static_cast<unsigned char>(rest[0]));
}

std::string HexOf(const std::string& s) { return Hex(std::vector<unsigned char>(s.begin(), s.end())); }

class CryptTest : public WalletFileTest
{
protected:
    std::vector<CPubKey> vKeysBefore;

    void SetUp() override
    {
        WalletFileTest::SetUp();
        StillClock();
        wallet->SetMaxVersion(FEATURE_LATEST);
        // One uncompressed key too, from outside.
        CKey key;
        key.MakeNewKey(false);
        ASSERT_TRUE(wallet->AddKey(key));
        vKeysBefore.push_back(key.GetPubKey());
        vKeysBefore.push_back(wallet->GenerateNewKey());
        ScopedArg keypool("-keypool", "2");
        ASSERT_TRUE(wallet->TopUpKeyPool());
        for (int64_t nIndex : wallet->setKeyPool) {
            CKeyPool entry;
            ASSERT_TRUE(CWalletDB(TEST_WALLET_FILE).ReadPool(nIndex, entry));
            vKeysBefore.push_back(entry.vchPubKey);
        }
    }

    void TearDown() override
    {
        SetPassphraseClockForTests(nullptr);
        SetDbOperationHookForTests(nullptr);
        WalletFileTest::TearDown();
    }

    // The wallet closed and the environment shut down as at the node's exit,
    // then the file loaded into a new wallet.
    void Restart()
    {
        wallet.reset();
        bitdb.Flush(true);
        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
    }
};

// What python3 and openssl make of the encrypted file: the master key, then
// one line per "ckey" with the secret and whether openssl derives the stored
// public key from it.
const char* const DECRYPT_PROGRAM = R"(
import hashlib, subprocess, sys
words = sys.stdin.read().split()
passphrase, salt, rounds, crypted = bytes.fromhex(words[0]), bytes.fromhex(words[1]), int(words[2]), bytes.fromhex(words[3])
# EVP_BytesToKey with SHA-512: one block is enough for a 32-byte key and a 16-byte IV.
d = hashlib.sha512(passphrase + salt).digest()
for _ in range(rounds - 1):
    d = hashlib.sha512(d).digest()
def decrypt(key, iv, data):
    return subprocess.run(['openssl', 'enc', '-d', '-aes-256-cbc', '-K', key.hex(), '-iv', iv.hex()],
                          input=data, capture_output=True, check=True).stdout
master = decrypt(d[:32], d[32:48], crypted)
print(master.hex())
for pair in words[4:]:
    pub, ckey = (bytes.fromhex(x) for x in pair.split(':'))
    iv = hashlib.sha256(hashlib.sha256(pub).digest()).digest()[:16]
    secret = decrypt(master, iv, ckey)
    # SEC 1 private key on secp256k1, for openssl ec.
    der = bytes.fromhex('302e0201010420') + secret + bytes.fromhex('a00706052b8104000a')
    form = 'compressed' if len(pub) == 33 else 'uncompressed'
    spki = subprocess.run(['openssl', 'ec', '-inform', 'DER', '-pubout', '-outform', 'DER', '-conv_form', form],
                          input=der, capture_output=True, check=True).stdout
    print(secret.hex(), len(secret), 'same' if spki[-len(pub):] == pub else 'different')
)";

TEST_F(CryptTest, EncryptedFileDecryptsFromOutsideAndHoldsNoSecret)
{
    ScopedArg keypool("-keypool", "2");
    std::string log = Logged([&] { ASSERT_TRUE(wallet->EncryptWallet("correct horse")); });
    EXPECT_TRUE(Contains(log, "Encrypting Wallet with an nDeriveIterations of 25000\n")) << log;
    EXPECT_TRUE(wallet->IsCrypted());
    EXPECT_TRUE(wallet->IsLocked());
    wallet.reset();
    bitdb.Flush(true);

    const std::vector<DbRecord> records = DumpDbFile(Dir() / TEST_WALLET_FILE);
    EXPECT_EQ(CountType(records, "key"), 0u);
    EXPECT_EQ(CountType(records, "wkey"), 0u);
    ASSERT_EQ(CountType(records, "mkey"), 1u);
    std::string strMasterValue;
    std::set<std::string> setCKeys, setMeta, setPool;
    std::map<std::string, std::string> mapCKeys;
    for (const DbRecord& r : records) {
        if (r.first == SerString("mkey") + Le32(1)) strMasterValue = r.second;
        if (r.first.rfind(SerString("ckey"), 0) == 0) mapCKeys[KeyAfterType(r, "ckey")] = r.second;
        if (r.first.rfind(SerString("keymeta"), 0) == 0) setMeta.insert(KeyAfterType(r, "keymeta"));
        if (r.first.rfind(SerString("pool"), 0) == 0) {
            EXPECT_EQ(r.first.size(), SerString("pool").size() + 8);
            const int nIndex = static_cast<unsigned char>(r.first[SerString("pool").size()]);
            EXPECT_TRUE(nIndex == 1 || nIndex == 2) << nIndex;
            setPool.insert(r.second.substr(13, static_cast<unsigned char>(r.second[12])));
        }
        if (r.first == SerString("minversion")) {
            uint32_t n = 0;
            for (int i = 3; i >= 0; i--) n = (n << 8) | static_cast<unsigned char>(r.second[i]);
            EXPECT_GE(n, 40000u);
        }
    }
    EXPECT_EQ(CountType(records, "minversion"), 1u);
    // Every key old and new: encrypted, with its metadata; the pool holds two new ones.
    for (const auto& [pub, value] : mapCKeys) setCKeys.insert(pub);
    EXPECT_EQ(setCKeys, setMeta);
    EXPECT_EQ(setCKeys.size(), vKeysBefore.size() + 2);
    for (const CPubKey& pub : vKeysBefore) {
        const std::string bytes(pub.begin(), pub.end());
        EXPECT_TRUE(setCKeys.count(bytes));
        EXPECT_FALSE(setPool.count(bytes));
    }
    EXPECT_EQ(setPool.size(), 2u);
    for (const std::string& pub : setPool) EXPECT_TRUE(setCKeys.count(pub));

    // "mkey": the encrypted master key (48), the salt (8), method 0, rounds, no other parameters.
    ASSERT_EQ(strMasterValue.size(), 1u + 48 + 1 + 8 + 4 + 4 + 1);
    ASSERT_EQ(strMasterValue[0], 48);
    ASSERT_EQ(strMasterValue[49], 8);
    EXPECT_EQ(strMasterValue.substr(58, 4), Le32(0));
    EXPECT_EQ(strMasterValue.substr(62, 4), Le32(25000));
    std::ostringstream input;
    input << HexOf("correct horse") << " " << HexOf(strMasterValue.substr(50, 8)) << " 25000 "
          << HexOf(strMasterValue.substr(1, 48));
    for (const auto& [pub, value] : mapCKeys) {
        ASSERT_EQ(value[0], 48);
        input << " " << HexOf(pub) << ":" << HexOf(value.substr(1));
    }
    std::istringstream out(RunPython(DECRYPT_PROGRAM, input.str()));
    std::string strMaster;
    out >> strMaster;
    EXPECT_EQ(strMaster.size(), 64u);
    std::vector<std::string> vSecrets;
    for (size_t i = 0; i < mapCKeys.size(); i++) {
        std::string strSecret, strSame;
        int nLen = 0;
        out >> strSecret >> nLen >> strSame;
        EXPECT_EQ(nLen, 32);
        EXPECT_EQ(strSame, "same");
        vSecrets.push_back(strSecret);
    }

    // No file of the data directory holds a secret, the master key among them.
    vSecrets.push_back(strMaster);
    for (const auto& entry : fs::recursive_directory_iterator(Dir())) {
        if (!fs::is_regular_file(entry.path())) continue;
        const std::string content = ReadFile(entry.path());
        for (const std::string& strSecret : vSecrets) {
            const std::vector<unsigned char> secret = Unhex(strSecret);
            EXPECT_EQ(content.find(std::string(secret.begin(), secret.end())), std::string::npos)
                << entry.path() << " holds " << strSecret;
        }
    }

    // And the node itself opens it again.
    wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
    EXPECT_TRUE(wallet->Unlock("correct horse"));
    for (const CPubKey& pub : vKeysBefore) {
        CKey key;
        ASSERT_TRUE(wallet->GetKey(pub.GetID(), key));
        EXPECT_EQ(key.GetPubKey(), pub);
    }
}

TEST_F(CryptTest, KilledAtEveryStepTheFileIsAllPlainOrAllEncrypted)
{
    wallet.reset();
    bitdb.Flush(true);
    const std::string strTemplate = ReadFile(Dir() / TEST_WALLET_FILE);

    int nKilled = 0;
    for (int nStep = 1;; nStep++) {
        SCOPED_TRACE(nStep);
        WriteFile(Dir() / TEST_WALLET_FILE, strTemplate);
        const int status = RunInChild([nStep] {
            ScopedArg keypool("-keypool", "2");
            CWallet child(TEST_WALLET_FILE);
            bool fFirstRun = false;
            if (child.LoadWallet(fFirstRun) != DB_LOAD_OK) _exit(3);
            // Every write, erase and transaction step of the encryption, then
            // the steps of the file's rewrite.
            auto count = std::make_shared<int>(0);
            auto step = [count, nStep] {
                if (++*count == nStep) raise(SIGKILL);
            };
            SetDbOperationHookForTests([step](const std::string&, const std::string&) {
                step();
                return true;
            });
            SetRewriteStepHookForTests([step](RewriteStep s) {
                if (s != RewriteStep::RECORD_COPIED) step();
            });
            if (!child.EncryptWallet("pass")) _exit(4);
            _exit(0);
        });
        if (!KilledBySigkill(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            break;
        }
        nKilled++;

        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
        const std::vector<DbRecord> records = Records();
        const size_t nKey = CountType(records, "key"), nCKey = CountType(records, "ckey"),
                     nMKey = CountType(records, "mkey");
        if (nCKey == 0) {
            EXPECT_EQ(nKey, vKeysBefore.size());
            EXPECT_EQ(nMKey, 0u);
            EXPECT_FALSE(wallet->IsCrypted());
        } else {
            EXPECT_EQ(nKey, 0u);
            EXPECT_GE(nCKey, vKeysBefore.size());
            EXPECT_EQ(nMKey, 1u);
            EXPECT_TRUE(wallet->Unlock("pass"));
        }
        for (const CPubKey& pub : vKeysBefore) EXPECT_TRUE(wallet->HaveKey(pub.GetID()));
        wallet.reset();
        bitdb.Flush(true);
    }
    // The transaction's steps, the pool's and the rewrite's.
    EXPECT_GT(nKilled, 30);
}

TEST_F(CryptTest, UnlockAndLockState)
{
    ASSERT_TRUE(wallet->EncryptWallet("first"));
    EXPECT_FALSE(wallet->EncryptWallet("again"));
    EXPECT_EQ(wallet->mapMasterKeys.size(), 1u);

    EXPECT_FALSE(wallet->Unlock("wrong"));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(wallet->Unlock("first"));
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_FALSE(wallet->Unlock("wrong"));
    EXPECT_FALSE(wallet->IsLocked());

    // An unlocked wallet makes encrypted keys; a locked one makes none.
    const CPubKey made = wallet->GenerateNewKey();
    EXPECT_EQ(CountType(Records(), "key"), 0u);
    wallet->Lock();
    EXPECT_THROW(wallet->GenerateNewKey(), std::runtime_error);
    Restart();
    EXPECT_TRUE(wallet->HaveKey(made.GetID()));
    EXPECT_TRUE(wallet->IsLocked());

    CWallet plain;
    EXPECT_FALSE(plain.Unlock("first"));
}

TEST_F(CryptTest, PassphraseChange)
{
    ASSERT_TRUE(wallet->EncryptWallet("old"));
    const CMasterKey kBefore = wallet->mapMasterKeys[1];

    // A wrong old passphrase: false, and the wallet is locked even when it was not.
    ASSERT_TRUE(wallet->Unlock("old"));
    EXPECT_FALSE(wallet->ChangeWalletPassphrase("wrong", "new"));
    EXPECT_TRUE(wallet->IsLocked());

    // 25,000 rounds took 50 ms: 50,000, then 50,000 rounds took 50 ms: 75,000.
    SteppingClock(50);
    std::string log = Logged([&] { ASSERT_TRUE(wallet->ChangeWalletPassphrase("old", "new")); });
    EXPECT_TRUE(Contains(log, "Wallet passphrase changed to an nDeriveIterations of 75000\n")) << log;
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(wallet->mapMasterKeys[1].vchSalt, kBefore.vchSalt);
    EXPECT_EQ(wallet->mapMasterKeys[1].nDeriveIterations, 75000u);
    StillClock();

    Restart();
    EXPECT_FALSE(wallet->Unlock("old"));
    EXPECT_TRUE(wallet->Unlock("new"));
    // The change keeps an unlocked wallet unlocked.
    EXPECT_TRUE(wallet->ChangeWalletPassphrase("new", "newer"));
    EXPECT_FALSE(wallet->IsLocked());

    // The record cannot be written: false, and the old passphrase still works,
    // now and after a restart.
    SetDbOperationHookForTests([](const std::string& strOp, const std::string& strType) {
        return !(strOp == "write" && strType == "mkey");
    });
    EXPECT_FALSE(wallet->ChangeWalletPassphrase("newer", "newest"));
    SetDbOperationHookForTests(nullptr);
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(wallet->Unlock("newer"));
    Restart();
    EXPECT_FALSE(wallet->Unlock("newest"));
    EXPECT_TRUE(wallet->Unlock("newer"));
}

TEST_F(CryptTest, RefusedTransactionOrMasterKeyWriteChangesNothing)
{
    const std::vector<DbRecord> before = Records();
    for (const char* pszRefused : {"TxnBegin", "mkey"}) {
        SCOPED_TRACE(pszRefused);
        const std::string strRefused = pszRefused;
        SetDbOperationHookForTests([strRefused](const std::string& strOp, const std::string& strType) {
            return strOp != strRefused && strType != strRefused;
        });
        EXPECT_FALSE(wallet->EncryptWallet("pass"));
        SetDbOperationHookForTests(nullptr);
        EXPECT_FALSE(wallet->IsCrypted());
        EXPECT_TRUE(wallet->mapMasterKeys.empty());
        EXPECT_EQ(wallet->nMasterKeyMaxID, 0u);
        EXPECT_EQ(wallet->pwalletdbEncryption, nullptr);
        EXPECT_EQ(Records(), before);
    }
    ASSERT_TRUE(wallet->EncryptWallet("pass"));
    EXPECT_EQ(wallet->mapMasterKeys.count(1), 1u);
}

TEST_F(CryptTest, FailureAfterTheKeysBeganToChangeStopsWithThePlainFile)
{
    wallet.reset();
    bitdb.Flush(true);
    // The second encrypted key's write, or the commit, fails.
    struct Case {
        const char* name;
        std::function<bool(const std::string&, const std::string&)> hook;
    };
    auto nCKeys = std::make_shared<int>(0);
    const Case cases[] = {
        {"second key", [nCKeys](const std::string& op, const std::string& type) {
             return !(op == "write" && type == "ckey" && ++*nCKeys == 2);
         }},
        {"commit", [](const std::string& op, const std::string&) { return op != "TxnCommit"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = RunInChild([&c] {
            CWallet child(TEST_WALLET_FILE);
            bool fFirstRun = false;
            if (child.LoadWallet(fFirstRun) != DB_LOAD_OK) _exit(3);
            SetDbOperationHookForTests(c.hook);
            child.EncryptWallet("pass");
            _exit(0);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
        const std::vector<DbRecord> records = Records();
        EXPECT_EQ(CountType(records, "key"), vKeysBefore.size());
        EXPECT_EQ(CountType(records, "ckey") + CountType(records, "mkey"), 0u);
        wallet.reset();
        bitdb.Flush(true);
    }
}

TEST(PassphraseRounds, CalibrationFromTheMeasuredTimes)
{
    struct Case {
        std::vector<int64_t> readings;  // start and end of each derivation
        unsigned int nRounds;
    };
    const Case cases[] = {
        {{0, 0}, 25000},                      // too fast to measure
        {{0, 50, 100, 150}, 75000},           // 2,500,000 / 50, then (50,000 + 5,000,000 / 50) / 2
        {{0, 200, 300, 500}, 25000},          // 12,500, then 9,375: below the minimum
        {{0, 10, 20, 20}, 25000},             // the second derivation too fast to measure
        {{0, 40, 100, 225}, 56250},           // 62,500, then (62,500 + 6,250,000 / 125) / 2
    };
    ScopedArg keypool("-keypool", "0");
    for (const Case& c : cases) {
        ScriptedClock(c.readings);
        CWallet wallet;
        ASSERT_TRUE(wallet.EncryptWallet("pass"));
        EXPECT_EQ(wallet.mapMasterKeys[1].nDeriveIterations, c.nRounds) << ::testing::PrintToString(c.readings);
        // The master key opens with the rounds it was stored with.
        wallet.Lock();
        EXPECT_TRUE(wallet.Unlock("pass"));
    }
    SetPassphraseClockForTests(nullptr);
}

} // namespace
