// The wallet's keys on a real file: the key pool's indices as db5.3_dump reads
// the "pool" records back, reservations, the default key as a last resort,
// key sizes by the wallet's version, the records the key store's adds write,
// and the creation time of every key.
#include "wallet/wallet.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/standard.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/strencodings.h"
#include "wallet/walletdb.h"

#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

CScript PayTo(const CKeyID& keyID)
{
    CScript script;
    script.SetDestination(keyID);
    return script;
}

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// The indices of the "pool" records, in key order (little-endian bytes).
std::set<int64_t> PoolIndices(const std::vector<DbRecord>& records)
{
    std::set<int64_t> indices;
    const std::string prefix = SerString("pool");
    for (const DbRecord& r : records) {
        if (r.first.rfind(prefix, 0) != 0) continue;
        EXPECT_EQ(r.first.size(), prefix.size() + 8);
        uint64_t n = 0;
        for (int i = 7; i >= 0; i--) n = (n << 8) | static_cast<unsigned char>(r.first[prefix.size() + i]);
        indices.insert(static_cast<int64_t>(n));
    }
    return indices;
}

size_t CountType(const std::vector<DbRecord>& records, const std::string& strType)
{
    size_t n = 0;
    for (const DbRecord& r : records) n += r.first.rfind(SerString(strType), 0) == 0;
    return n;
}

std::set<int64_t> Range(int64_t nFirst, int64_t nLast)
{
    std::set<int64_t> s;
    for (int64_t i = nFirst; i <= nLast; i++) s.insert(i);
    return s;
}

class KeyPoolTest : public WalletFileTest
{
protected:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        wallet->SetMaxVersion(FEATURE_LATEST);
    }
};

TEST_F(KeyPoolTest, NewPoolHoldsOneToHundredAndTheFirstReservationTopsUpThenTakesOne)
{
    ASSERT_TRUE(wallet->NewKeyPool());
    EXPECT_EQ(PoolIndices(Records()), Range(1, 100));
    EXPECT_EQ(wallet->setKeyPool, Range(1, 100));

    CReserveKey reserve(wallet.get());
    CPubKey pubkey;
    std::string log = Logged([&] { ASSERT_TRUE(reserve.GetReservedKey(pubkey)); });
    EXPECT_TRUE(Contains(log, "keypool added key 101, size=101\n")) << log;
    EXPECT_TRUE(Contains(log, "keypool reserve 1\n")) << log;
    EXPECT_EQ(wallet->setKeyPool, Range(2, 101));
    // The record stays until the key is kept.
    EXPECT_EQ(PoolIndices(Records()), Range(1, 101));
    EXPECT_TRUE(wallet->HaveKey(pubkey.GetID()));
    EXPECT_EQ(pubkey.size(), 33u);
}

TEST_F(KeyPoolTest, ReturnedIndexComesNextAndAKeptOneIsNotReused)
{
    ScopedArg keypool("-keypool", "3");
    ASSERT_TRUE(wallet->NewKeyPool());

    int64_t nIndex = 0;
    CKeyPool entry;
    wallet->ReserveKeyFromKeyPool(nIndex, entry);
    EXPECT_EQ(nIndex, 1);
    wallet->ReturnKey(nIndex);
    CKeyPool again;
    wallet->ReserveKeyFromKeyPool(nIndex, again);
    EXPECT_EQ(nIndex, 1);
    EXPECT_EQ(again.vchPubKey, entry.vchPubKey);

    std::string log = Logged([&] { wallet->KeepKey(nIndex); });
    EXPECT_TRUE(Contains(log, "keypool keep 1\n")) << log;
    EXPECT_EQ(PoolIndices(Records()), Range(2, 4));

    // The next top-up goes above the highest index, not into the hole.
    CPubKey pubkey;
    ASSERT_TRUE(wallet->GetKeyFromPool(pubkey));
    EXPECT_EQ(wallet->setKeyPool, Range(3, 5));
    EXPECT_EQ(PoolIndices(Records()), Range(3, 5));

    // A reservation that goes out of scope returns its key (the top-up
    // before it has added 6).
    {
        CReserveKey reserve(wallet.get());
        ASSERT_TRUE(reserve.GetReservedKey(pubkey));
        EXPECT_EQ(wallet->setKeyPool, Range(4, 6));
    }
    EXPECT_EQ(wallet->setKeyPool, Range(3, 6));
}

TEST_F(KeyPoolTest, PoolTargetsAndOldestTime)
{
    ScopedArg keypool("-keypool", "0");
    SetMockTime(1'700'000'000);
    EXPECT_TRUE(wallet->TopUpKeyPool());
    EXPECT_EQ(wallet->setKeyPool, Range(1, 1));
    EXPECT_TRUE(wallet->TopUpKeyPool(5));
    EXPECT_EQ(wallet->setKeyPool, Range(1, 6));
    EXPECT_EQ(PoolIndices(Records()), Range(1, 6));

    // The oldest entry's time, and the pool left as it was.
    SetMockTime(1'700'000'500);
    EXPECT_EQ(wallet->GetOldestKeyPoolTime(), 1'700'000'000);
    EXPECT_EQ(wallet->setKeyPool, Range(1, 6));
    SetMockTime(0);

    // A caller-made entry goes above the highest index.
    CKey key;
    key.MakeNewKey(true);
    EXPECT_EQ(wallet->AddReserveKey(CKeyPool(key.GetPubKey())), 7);
}

TEST_F(KeyPoolTest, EmptyLockedPoolFallsBackToTheDefaultKey)
{
    SetPassphraseClockForTests([] { return int64_t{0}; });
    ScopedArg keypool("-keypool", "2");
    ASSERT_TRUE(wallet->EncryptWallet("secret"));
    SetPassphraseClockForTests(nullptr);
    ASSERT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(wallet->NewKeyPool());
    EXPECT_TRUE(wallet->setKeyPool.empty());
    EXPECT_FALSE(wallet->TopUpKeyPool());

    CPubKey pubkey;
    EXPECT_FALSE(wallet->GetKeyFromPool(pubkey));
    {
        CReserveKey reserve(wallet.get());
        EXPECT_FALSE(reserve.GetReservedKey(pubkey));
    }
    SetMockTime(1'700'000'000);
    EXPECT_EQ(wallet->GetOldestKeyPoolTime(), 1'700'000'000);
    SetMockTime(0);

    CKey key;
    key.MakeNewKey(true);
    ASSERT_TRUE(wallet->SetDefaultKey(key.GetPubKey()));
    const std::vector<DbRecord> before = Records();
    CReserveKey reserve(wallet.get());
    std::string log = Logged([&] { ASSERT_TRUE(reserve.GetReservedKey(pubkey)); });
    EXPECT_EQ(pubkey, key.GetPubKey());
    EXPECT_TRUE(Contains(log, "CReserveKey::GetReservedKey(): Warning: Using default key instead of a new key, top "
                              "up your keypool!"))
        << log;
    reserve.KeepKey();
    EXPECT_EQ(Records(), before);
}

TEST_F(WalletFileTest, KeySizeFollowsTheMaximumVersion)
{
    const CPubKey oldKey = wallet->GenerateNewKey();
    EXPECT_EQ(oldKey.size(), 65u);
    EXPECT_EQ(wallet->GetVersion(), FEATURE_BASE);
    EXPECT_EQ(CountType(Records(), "minversion"), 0u);

    ASSERT_TRUE(wallet->SetMaxVersion(FEATURE_COMPRPUBKEY));
    EXPECT_EQ(wallet->GenerateNewKey().size(), 33u);
    EXPECT_EQ(wallet->GetVersion(), FEATURE_COMPRPUBKEY);
    EXPECT_EQ(CountType(Records(), "minversion"), 1u);
}

TEST_F(WalletFileTest, AddsWriteTheirRecords)
{
    SetMockTime(1'650'000'000);
    const CPubKey made = wallet->GenerateNewKey();
    SetMockTime(0);
    EXPECT_EQ(wallet->mapKeyMetadata[made.GetID()].nCreateTime, 1'650'000'000);
    EXPECT_EQ(wallet->nTimeFirstKey, 1'650'000'000);

    // A key added from outside has no known time: its metadata says 0.
    CKey key;
    key.MakeNewKey(false);
    ASSERT_TRUE(wallet->AddKey(key));
    const CScript script = PayTo(key.GetPubKey().GetID());
    ASSERT_TRUE(wallet->AddCScript(script));
    // A second write of the same script is refused by the file (no overwrite).
    EXPECT_FALSE(wallet->AddCScript(script));

    std::map<std::string, std::string> records;
    for (const DbRecord& r : Records()) records[r.first] = r.second;
    const CPubKey added = key.GetPubKey();
    const std::string keymeta = SerString("keymeta") + SerString(std::string(added.begin(), added.end()));
    ASSERT_TRUE(records.count(keymeta));
    EXPECT_EQ(records[keymeta], Le32(1) + std::string(8, '\0'));
    EXPECT_TRUE(records.count(SerString("key") + SerString(std::string(made.begin(), made.end()))));
    const CScriptID id(script);
    EXPECT_EQ(records[SerString("cscript") + std::string(id.begin(), id.end())],
              SerString(std::string(script.begin(), script.end())));

    ASSERT_TRUE(wallet->SetDefaultKey(made));
    EXPECT_EQ(wallet->vchDefaultKey, made);
}

// A new key whose record cannot be written does not stay in memory, in a
// plain or an encrypted wallet, and GenerateNewKey throws without leaving it
// or its metadata behind. A key held before a failed second write stays: its
// record is on disk.
TEST_F(WalletFileTest, KeysWhoseRecordFailsAreForgotten)
{
    SetPassphraseClockForTests([] { return int64_t{0}; });
    CKey held;
    held.MakeNewKey(true);
    ASSERT_TRUE(wallet->AddKey(held));
    for (const bool fEncrypted : {false, true}) {
        SCOPED_TRACE(fEncrypted ? "encrypted" : "plain");
        if (fEncrypted) {
            ASSERT_TRUE(wallet->EncryptWallet(SecureString("passphrase")));
            ASSERT_TRUE(wallet->Unlock(SecureString("passphrase")));
        }
        const std::string strType = fEncrypted ? "ckey" : "key";
        SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strRecord) {
            return !(strOperation == "write" && strRecord == strType);
        });
        CKey key;
        key.MakeNewKey(true);
        const CKeyID keyID = key.GetPubKey().GetID();
        EXPECT_FALSE(wallet->AddKey(key));
        EXPECT_FALSE(wallet->HaveKey(keyID));
        CKey keyOut;
        EXPECT_FALSE(wallet->GetKey(keyID, keyOut));
        EXPECT_FALSE(wallet->AddKey(held));
        EXPECT_TRUE(wallet->HaveKey(held.GetPubKey().GetID()));

        std::set<CKeyID> setBefore, setAfter;
        wallet->GetKeys(setBefore);
        const size_t nMetadata = wallet->mapKeyMetadata.size();
        {
            LOCK(wallet->cs_wallet);
            EXPECT_THROW(wallet->GenerateNewKey(), std::runtime_error);
        }
        wallet->GetKeys(setAfter);
        EXPECT_EQ(setAfter, setBefore);
        EXPECT_EQ(wallet->mapKeyMetadata.size(), nMetadata);
        SetDbOperationHookForTests(nullptr);
    }
    SetPassphraseClockForTests(nullptr);
}

TEST_F(KeyPoolTest, DamagedPoolEntriesThrowTheirTexts)
{
    ScopedArg keypool("-keypool", "1");
    ASSERT_TRUE(wallet->NewKeyPool());
    std::set<CKeyID> ids;
    wallet->GetAllReserveKeyHashes(ids);
    EXPECT_EQ(ids.size(), 1u);

    // A record whose key is invalid, and one whose key the wallet lacks.
    {
        CWalletDB walletdb(TEST_WALLET_FILE);
        ASSERT_TRUE(walletdb.WritePool(7, CKeyPool()));
    }
    wallet->setKeyPool.insert(7);
    try {
        wallet->GetAllReserveKeyHashes(ids);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetAllReserveKeyHashes() : unknown key in key pool");
    }
    wallet->setKeyPool = {8};
    EXPECT_THROW(wallet->GetAllReserveKeyHashes(ids), std::runtime_error);

    CKey stranger;
    stranger.MakeNewKey(true);
    {
        CWalletDB walletdb(TEST_WALLET_FILE);
        ASSERT_TRUE(walletdb.WritePool(9, CKeyPool(stranger.GetPubKey())));
    }
    wallet->setKeyPool = {9};
    int64_t nIndex = 0;
    CKeyPool entry;
    try {
        LOCK(wallet->cs_wallet);
        wallet->ReserveKeyFromKeyPool(nIndex, entry);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ReserveKeyFromKeyPool() : unknown key in key pool");
    }
    // The index was taken out: the caller's reservation holds it.
    EXPECT_EQ(nIndex, 9);
}

// Key birth times on a chain of 150 blocks: pindexMax is the block at height
// 150 - 144 = 6.
class KeyBirthTest : public WalletChainTest
{
};

TEST_F(KeyBirthTest, MetadataBlockOfFirstPaymentOrTheMarginBlock)
{
    wallet->SetMaxVersion(FEATURE_LATEST);
    SetMockTime(1'600'000'000);
    const CPubKey known = wallet->GenerateNewKey();
    SetMockTime(0);
    const CKey paidEarly = NewWalletKey();   // no metadata time, paid at height 3
    const CKey paidLate = NewWalletKey();    // no metadata time, paid above the margin
    const CKey neverPaid = NewWalletKey();   // no metadata time, never paid

    // The chain's own blocks come first; the fixture's funding takes two.
    while (nBestHeight < 1) AddBlock();
    CBlock blockEarly;
    Fund({CTxOut(1'000'000, PayTo(paidEarly.GetPubKey().GetID()))}, &blockEarly);
    while (nBestHeight < 20) AddBlock();
    CBlock blockLate;
    Fund({CTxOut(1'000'000, PayTo(paidLate.GetPubKey().GetID()))}, &blockLate);
    while (nBestHeight < 150) AddBlock();

    std::map<CKeyID, int64_t> mapKeyBirth;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->GetKeyBirthTimes(mapKeyBirth);
        const CBlockIndex* pindexEarly = mapBlockIndex.at(blockEarly.GetHash());
        ASSERT_LT(pindexEarly->nHeight, 6);
        const int64_t nMargin = static_cast<int64_t>(FindBlockByHeight(6)->nTime) - 7200;
        EXPECT_EQ(mapKeyBirth.at(known.GetID()), 1'600'000'000);
        EXPECT_EQ(mapKeyBirth.at(paidEarly.GetPubKey().GetID()), static_cast<int64_t>(pindexEarly->nTime) - 7200);
        EXPECT_EQ(mapKeyBirth.at(paidLate.GetPubKey().GetID()), nMargin);
        EXPECT_EQ(mapKeyBirth.at(neverPaid.GetPubKey().GetID()), nMargin);
    }
    EXPECT_EQ(mapKeyBirth.size(), 4u);
}

// A refill is one transaction: each key's records are written, the private
// key's DER is what a fresh derivation gives, and a write that fails aborts
// the whole refill, leaving the pool and the file as they were.
TEST_F(KeyPoolTest, RefillIsOneTransactionWrittenWholeOrNotAtAll)
{
    ScopedArg keypool("-keypool", "20");
    ASSERT_TRUE(wallet->TopUpKeyPool());
    std::vector<DbRecord> records = Records();
    EXPECT_EQ(PoolIndices(records), Range(1, 21));
    EXPECT_EQ(CountType(records, "key"), 21u);
    EXPECT_EQ(CountType(records, "keymeta"), 21u);
    for (const int64_t nIndex : Range(1, 21)) {
        CKeyPool entry;
        CWalletDB walletdb(TEST_WALLET_FILE, "r");
        ASSERT_TRUE(walletdb.ReadPool(nIndex, entry));
        CKey key;
        ASSERT_TRUE(wallet->GetKey(entry.vchPubKey.GetID(), key));
        EXPECT_EQ(key.GetPrivKey(entry.vchPubKey), key.GetPrivKey()) << nIndex;
    }

    // The tenth pool write of the next refill fails.
    int nPoolWrites = 0;
    std::vector<std::string> vOperations;
    SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strType) {
        vOperations.push_back(strOperation + " " + strType);
        return !(strOperation == "write" && strType == "pool" && ++nPoolWrites == 10);
    });
    EXPECT_THROW(wallet->TopUpKeyPool(40), std::runtime_error);
    SetDbOperationHookForTests({});
    EXPECT_EQ(vOperations.front(), "TxnBegin ");
    EXPECT_EQ(std::count(vOperations.begin(), vOperations.end(), "TxnCommit "), 0);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, Range(1, 21));
        EXPECT_EQ(wallet->pwalletdbRefill, nullptr);
    }
    EXPECT_EQ(Records(), records);

    // And the next one goes through, in one commit.
    vOperations.clear();
    SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strType) {
        vOperations.push_back(strOperation + " " + strType);
        return true;
    });
    ASSERT_TRUE(wallet->TopUpKeyPool(40));
    SetDbOperationHookForTests({});
    EXPECT_EQ(std::count(vOperations.begin(), vOperations.end(), "TxnBegin "), 1);
    EXPECT_EQ(std::count(vOperations.begin(), vOperations.end(), "TxnCommit "), 1);
    EXPECT_EQ(PoolIndices(Records()), Range(1, 41));
}

// A wallet killed at 20 points of a refill of 1,000 keys, each time after it
// handed out five addresses: every address handed out has its key in the file
// after the restart, and none of them is in the pool to be handed out again.
TEST_F(KeyPoolTest, KilledDuringARefillEveryHandedOutAddressHasItsKey)
{
    {
        ScopedArg keypool("-keypool", "1000");
        ASSERT_TRUE(wallet->TopUpKeyPool());
    }
    wallet.reset();
    bitdb.Flush(true);
    const std::string strTemplate = ReadFile(Dir() / TEST_WALLET_FILE);
    for (int nRound = 0; nRound < 20; nRound++) {
        SCOPED_TRACE(nRound);
        WriteFile(Dir() / TEST_WALLET_FILE, strTemplate);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Each handed-out address costs six operations; the refill after them
        // three per key.
        const int nKillAt = 31 + nRound * 149;
        const int status = RunInChild([&] {
            close(fds[0]);
            ScopedArg keypool("-keypool", "1000");
            CWallet child(TEST_WALLET_FILE);
            bool fFirstRun = false;
            if (child.LoadWallet(fFirstRun) != DB_LOAD_OK) _exit(3);
            int nOperations = 0;
            SetDbOperationHookForTests([&](const std::string&, const std::string&) {
                if (++nOperations == nKillAt) raise(SIGKILL);
                return true;
            });
            for (int i = 0; i < 5; i++) {
                CPubKey pubkey;
                if (!child.GetKeyFromPool(pubkey)) _exit(4);
                const std::string strLine = HexStr(pubkey.begin(), pubkey.end()) + "\n";
                if (write(fds[1], strLine.data(), strLine.size()) != static_cast<ssize_t>(strLine.size())) _exit(5);
            }
            LOCK(child.cs_wallet);
            child.TopUpKeyPool(static_cast<unsigned int>(child.setKeyPool.size()) + 1'000);
            _exit(0);
        });
        close(fds[1]);
        std::string strOut;
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) strOut.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        ASSERT_TRUE(KilledBySigkill(status)) << status;
        std::vector<std::string> vHandedOut;
        std::istringstream lines(strOut);
        for (std::string strLine; std::getline(lines, strLine);) vHandedOut.push_back(strLine);
        ASSERT_EQ(vHandedOut.size(), 5u);

        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
        std::set<CKeyID> setPool;
        {
            CWalletDB walletdb(TEST_WALLET_FILE, "r");
            LOCK(wallet->cs_wallet);
            for (const int64_t nIndex : wallet->setKeyPool) {
                CKeyPool entry;
                ASSERT_TRUE(walletdb.ReadPool(nIndex, entry));
                setPool.insert(entry.vchPubKey.GetID());
            }
        }
        for (const std::string& strHex : vHandedOut) {
            const CPubKey pubkey(ParseHex(strHex));
            CKey key;
            ASSERT_TRUE(wallet->GetKey(pubkey.GetID(), key)) << strHex;
            EXPECT_EQ(key.GetPubKey(), pubkey);
            EXPECT_EQ(setPool.count(pubkey.GetID()), 0u) << strHex;
        }
        wallet.reset();
        bitdb.Flush(true);
    }
}

} // namespace
