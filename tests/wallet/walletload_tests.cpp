// Loading the wallet file: files made by db5.3_load from records written out
// byte by byte here, loaded by CWallet::LoadWallet, and read back by
// db5.3_dump; the results, log lines and upgrades of old and damaged files;
// and the recovery of a damaged file into a new one.
#include "wallet/walletdb.h"

#include "chain/base58.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The constant exists so that the registration runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the environment and deletes it, so nothing here
// may free the pointer.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Serializes a value as the wallet writes it to disk. SER_DISK and CLIENT_VERSION matter because
// some types write different fields for other stream types or versions, and the tests compare
// these bytes with dumped records.
template <typename T>
std::string Ser(const T& value)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << value;
    return ss.str();
}

// The raw key bytes without a length. Callers wrap them in SerString, which adds the length that a
// record key needs.
std::string Bytes(const CPubKey& pub) { return std::string(pub.begin(), pub.end()); }

DbRecord Version(int n) { return {SerString("version"), Le32(n)}; }

// A "key" record: the DER private key and, unless fHash is false, its check
// hash (corrupted with fBadHash).
DbRecord KeyRecord(const CKey& key, bool fHash = true, bool fBadHash = false)
{
    const CPubKey pub = key.GetPubKey();
    const CPrivKey priv = key.GetPrivKey();
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << priv;
    if (fHash) {
        // The check hash covers the public key bytes followed by the private key bytes, without
        // the length that the stream writes before the private key.
        uint256 hash = Hash(pub.begin(), pub.end(), priv.begin(), priv.end());
        // Flipping one bit is enough to make the hash differ from the right one while the record
        // keeps its length and layout. Without fHash this flag has no effect.
        if (fBadHash) *hash.begin() ^= 1;
        ss << hash;
    }
    return {SerString("key") + SerString(Bytes(pub)), ss.str()};
}

DbRecord KeyMetaRecord(const CPubKey& pub, int64_t nTime)
{
    return {SerString("keymeta") + SerString(Bytes(pub)), Ser(CKeyMetadata(nTime))};
}

// An encrypted key record whose value is filler rather than real ciphertext. It serves tests that
// never unlock the wallet, since no passphrase could turn it into the private key for pub.
DbRecord CKeyRecord(const CPubKey& pub)
{
    return {SerString("ckey") + SerString(Bytes(pub)), Ser(std::vector<unsigned char>(48, 0x5c))};
}

DbRecord PoolRecord(int64_t n, const CPubKey& pub)
{
    return {SerString("pool") + Ser(n), Ser(CKeyPool(pub))};
}

// Makes a fresh random key on each call, so tests keep the CKey and build both the records and the
// expected values from it. With false the public key is uncompressed, 65 bytes instead of 33.
CKey NewKey(bool fCompressed = true)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

// A transaction that passes the context-free checks, as the wallet stores it.
CWalletTx WalletTx(int n)
{
    CTransaction tx;
    tx.nTime = 1'600'000'000 + n;
    // The n + 1 keeps the previous hash nonzero for n = 0, and gives transactions with different n
    // different inputs.
    tx.vin.push_back(CTxIn(COutPoint(uint256(static_cast<uint64_t>(n + 1)), 0)));
    CScript script;
    // The output pays a new random key, so two calls with the same n still give transactions with
    // different hashes. A test has to keep the returned object if it wants to look the transaction
    // up later.
    script.SetDestination(NewKey().GetPubKey().GetID());
    tx.vout.push_back(CTxOut(COIN, script));
    // The wallet pointer starts out null, which lets a test see that loading binds the transaction
    // to the wallet that read it.
    CWalletTx wtx(nullptr, tx);
    wtx.nOrderPos = n;
    wtx.nTimeReceived = 1'600'000'000;
    return wtx;
}

// The hash is passed separately from the transaction so that a test can file a transaction under a
// hash that is not its own.
DbRecord TxRecord(const CWalletTx& wtx, const uint256& hash)
{
    return {SerString("tx") + Ser(hash), Ser(wtx)};
}

// Fixture for the load tests. Load builds a file from records and hands over to LoadExisting,
// which opens whatever file is there, or none, in a new wallet. Records then shows what the load
// left on disk. Tests that go through several files drop the wallet, call bitdb.Flush(true) and
// remove the file between passes, so that no state of one case reaches the next.
class WalletLoadTest : public WalletDirTest
{
protected:
    std::unique_ptr<CWallet> wallet;
    // Passed by reference to LoadWallet. It is not reset between loads, so a test with several
    // loads should not take an old value for a new result.
    bool fFirstRun = false;

    void TearDown() override
    {
        // The wallet is destroyed before the base fixture takes down what it set up, because the
        // wallet refers to a file in that directory.
        wallet.reset();
        WalletDirTest::TearDown();
    }

    fs::path File() const { return Dir() / TEST_WALLET_FILE; }

    // Loads the file into a new wallet; the log goes to *pLog.
    DBErrors Load(const std::vector<DbRecord>& records, std::string* pLog = nullptr)
    {
        LoadDbFile(File(), records);
        return LoadExisting(pLog);
    }

    DBErrors LoadExisting(std::string* pLog = nullptr)
    {
        // Replaces the wallet of an earlier call, so the checks that follow see only what this
        // load put into memory.
        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        DBErrors result = DB_LOAD_OK;
        // The result is carried out of the lambda by reference because Logged returns the captured
        // log text instead.
        const std::string log = Logged([&] { result = wallet->LoadWallet(fFirstRun); });
        if (pLog) *pLog = log;
        return result;
    }

    // Reads the file back through the external dump tool, as a map from serialized key to
    // serialized value. Looking up a key that is not in the file gives an empty string, so a
    // comparison with an expected value then fails.
    std::map<std::string, std::string> Records()
    {
        // The dump tool reads the file from outside the environment, so pending changes have to
        // reach the file first.
        bitdb.Flush(false);
        std::map<std::string, std::string> m;
        for (const DbRecord& r : DumpDbFile(File())) m.insert(r);
        return m;
    }
};

TEST_F(WalletLoadTest, MinimumVersionAboveTheClientIsTooNew)
{
    struct Case {
        int nMinVersion;
        DBErrors result;
    };
    // The limit is inclusive: 1030200 equals the client's version and loads, while 1030201 is one
    // above it and is refused.
    for (const Case& c : {Case{1030201, DB_TOO_NEW}, Case{1030200, DB_LOAD_OK}}) {
        SCOPED_TRACE(c.nMinVersion);
        boost::filesystem::remove(File());
        EXPECT_EQ(Load({Version(1030200), {SerString("minversion"), Le32(c.nMinVersion)}}), c.result);
        if (c.result == DB_LOAD_OK) {
            EXPECT_EQ(wallet->GetVersion(), 1030200);
            EXPECT_EQ(wallet->nWalletMaxVersion, 1030200);
        }
        wallet.reset();
        bitdb.Flush(true);
    }
}

// Puts one record of many kinds into a single file and checks each one at the place in the wallet
// where it ends up. The file also carries an old version number, so the same load shows the
// version record being raised.
TEST_F(WalletLoadTest, EveryRecordOfASoundFileLoads)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    const CWalletTx wtx = WalletTx(0);
    const std::string strAddress = CVexalonAddress(CTxDestination(pub.GetID())).ToString();
    CAccountingEntry entry;
    entry.strAccount = "savings";
    entry.nCreditDebit = 5;
    entry.nOrderPos = 1;
    // The two scripts sit on either side of the 520-byte limit. The first is added to the wallet;
    // the second brings a warning with its address and is left out, yet the load still returns
    // DB_LOAD_OK.
    const std::vector<unsigned char> vch520(520, 0x51), vch521(521, 0x51);
    const CScript script520(vch520.begin(), vch520.end());
    const CScript script521(vch521.begin(), vch521.end());
    // This counter is a global that outlives a single test. Clearing it makes sure that the 9
    // checked below comes from the number in this file's acentry key.
    nAccountingEntryNumber = 0;

    std::string log;
    ASSERT_EQ(Load({Version(60000),
                    {SerString("name") + SerString(strAddress), SerString("label")},
                    TxRecord(wtx, wtx.GetHash()),
                    {SerString("acentry") + SerString("savings") + Ser(uint64_t{9}), Ser(entry)},
                    KeyRecord(key),
                    KeyMetaRecord(pub, 1234),
                    PoolRecord(1, pub),
                    {SerString("defaultkey"), Ser(pub)},
                    {SerString("orderposnext"), Ser(int64_t{5})},
                    {SerString("cscript") + Ser(Hash160(script520.begin(), script520.end())), Ser(script520)},
                    {SerString("cscript") + Ser(Hash160(script521.begin(), script521.end())), Ser(script521)}},
                   &log),
              DB_LOAD_OK)
        << log;
    EXPECT_FALSE(fFirstRun);

    EXPECT_EQ(wallet->mapAddressBook[pub.GetID()], "label");
    ASSERT_TRUE(wallet->mapWallet.count(wtx.GetHash()));
    EXPECT_EQ(wallet->mapWallet[wtx.GetHash()].pwallet, wallet.get());
    EXPECT_EQ(nAccountingEntryNumber, 9u);
    EXPECT_TRUE(wallet->HaveKey(pub.GetID()));
    EXPECT_EQ(wallet->mapKeyMetadata[pub.GetID()].nCreateTime, 1234);
    EXPECT_EQ(wallet->nTimeFirstKey, 1234);
    EXPECT_EQ(wallet->setKeyPool, std::set<int64_t>{1});
    EXPECT_EQ(wallet->vchDefaultKey, pub);
    EXPECT_EQ(wallet->nOrderPosNext, 5);
    EXPECT_TRUE(wallet->HaveCScript(CScriptID(script520)));
    EXPECT_FALSE(wallet->HaveCScript(CScriptID(script521)));
    const std::string strScriptAddress = CVexalonAddress(CTxDestination(CScriptID(script521))).ToString();
    EXPECT_TRUE(Contains(log, "LoadCScript: Warning: This wallet contains a redeemScript of size 521 which exceeds "
                              "maximum size 520 thus can never be redeemed. Do not use address " +
                                  strScriptAddress + ".\n"))
        << log;
    EXPECT_TRUE(Contains(log, "nFileVersion = 60000\n")) << log;
    EXPECT_TRUE(Contains(log, "Keys: 1 plaintext, 0 encrypted, 1 w/ metadata, 1 total\n")) << log;
    // The file said 60000 when it was made, so this value can only have been written by the load.
    EXPECT_EQ(Records()[SerString("version")], Le32(1030200));
}

TEST_F(WalletLoadTest, BadTransactionIsNoncriticalAndAsksForARescan)
{
    const CWalletTx wtx = WalletTx(0);
    const CWalletTx wtxGood = WalletTx(1);
    const CKey key = NewKey();
    // The empty string stands for no -rescan argument at all, and "0" for one given explicitly.
    // The load sets the argument to 1 in the first case and leaves the given 0 alone in the
    // second.
    for (const char* pszRescan : {"", "0"}) {
        SCOPED_TRACE(pszRescan);
        boost::filesystem::remove(File());
        mapArgs.erase("-rescan");
        if (*pszRescan) mapArgs["-rescan"] = pszRescan;
        // The first transaction is filed under 12345, which is not its hash, so it is dropped. The
        // good transaction and the key still load, which is why the result is DB_NONCRITICAL_ERROR
        // and not DB_CORRUPT.
        EXPECT_EQ(Load({Version(1030200), TxRecord(wtx, uint256(12345)), TxRecord(wtxGood, wtxGood.GetHash()),
                        KeyRecord(key), KeyMetaRecord(key.GetPubKey(), 5)}),
                  DB_NONCRITICAL_ERROR);
        EXPECT_EQ(mapArgs["-rescan"], *pszRescan ? "0" : "1");
        EXPECT_EQ(wallet->mapWallet.size(), 1u);
        EXPECT_TRUE(wallet->mapWallet.count(wtxGood.GetHash()));
        EXPECT_TRUE(wallet->HaveKey(key.GetPubKey().GetID()));
        wallet.reset();
        bitdb.Flush(true);
    }
    // mapArgs is shared by the whole process, so a leftover -rescan would reach later tests.
    mapArgs.erase("-rescan");
}

// Each case damages a different part of a key record and expects its own log line, so that a
// failure at one check cannot pass for another. DB_CORRUPT is the result in all of them.
TEST_F(WalletLoadTest, KeyRecordsThatDoNotLoadAreCorrupt)
{
    const CKey key = NewKey();
    const CKey other = NewKey(false);
    DbRecord badPubKey = KeyRecord(key);
    // The length of 33 fits a compressed public key, but such a key begins with 2 or 3, so the
    // leading 5 makes it invalid. The value of the record stays a sound private key.
    badPubKey.first = SerString("key") + SerString(std::string(33, '\x05'));
    DbRecord badPrivKey = KeyRecord(key, false);
    // The first 0x30 is the DER tag of a sequence, and the second then reads as a length of 48
    // when only 38 bytes are left. There is no check hash, so the key data itself has to be found
    // bad.
    badPrivKey.second = Ser(std::vector<unsigned char>(40, 0x30));
    // Left without a check hash, so the mismatch can only be found by comparing the private key
    // with the public key in the record's key.
    DbRecord wrongPair = KeyRecord(key, false);
    wrongPair.first = SerString("key") + SerString(Bytes(other.GetPubKey()));
    struct Case {
        const char* name;
        std::vector<DbRecord> records;
        std::string strLog;
    };
    // In the last case the order follows from the length byte that starts each serialized name: 3
    // for "key" sorts before 4 for "ckey".
    const Case cases[] = {
        {"wrong check hash", {KeyRecord(key, true, true)}, "Error reading wallet database: CPubKey/CPrivKey corrupt\n"},
        {"invalid public key", {badPubKey}, "Error reading wallet database: CPubKey corrupt\n"},
        {"private key not DER", {badPrivKey}, "Error reading wallet database: CPrivKey corrupt\n"},
        {"private key of another key", {wrongPair}, "Error reading wallet database: CPrivKey corrupt\n"},
        // Plain keys come first in the file, and an encrypted one cannot join them.
        {"plain and encrypted", {KeyRecord(key), CKeyRecord(other.GetPubKey())},
         "Error reading wallet database: LoadCryptedKey failed\n"},
    };
    const CWalletTx wtx = WalletTx(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove(File());
        std::vector<DbRecord> records = c.records;
        // An old version number makes an unwanted upgrade visible: a load that wrote to the file
        // would turn 60000 into 1030200.
        records.push_back(Version(60000));
        // A record after the keys: the scan goes on to the end.
        records.push_back(TxRecord(wtx, wtx.GetHash()));
        std::string log;
        EXPECT_EQ(Load(records, &log), DB_CORRUPT);
        EXPECT_TRUE(Contains(log, c.strLog)) << log;
        EXPECT_TRUE(wallet->mapWallet.count(wtx.GetHash()));
        // Nothing is written: the version stays as it was.
        EXPECT_EQ(Records()[SerString("version")], Le32(60000));
        wallet.reset();
        bitdb.Flush(true);
    }
}

// Encrypted files of versions 40000 and 50000 come back as DB_NEED_REWRITE with their pool records
// gone from both file and memory, while the encrypted key itself stays. Version 60000 is the
// control: the same records load normally and both pool entries remain.
TEST_F(WalletLoadTest, EncryptedFilesOfOldVersionsLoseTheirPool)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    CMasterKey mkey;
    // The master key bytes are filler too. The test only needs the wallet to count as encrypted
    // and locked, so nothing is ever decrypted with them.
    mkey.vchCryptedKey.assign(48, 1);
    mkey.vchSalt.assign(8, 2);
    for (int nVersion : {40000, 50000, 60000}) {
        SCOPED_TRACE(nVersion);
        boost::filesystem::remove(File());
        const DBErrors result = Load({Version(nVersion),
                                      {SerString("mkey") + Le32(1), Ser(mkey)},
                                      CKeyRecord(pub),
                                      KeyMetaRecord(pub, 7),
                                      PoolRecord(1, pub),
                                      PoolRecord(2, pub)});
        const std::map<std::string, std::string> records = Records();
        size_t nPool = 0;
        // rfind with position 0 can match only at the start, so this adds 1 for each record whose
        // key begins with the serialized name "pool".
        for (const auto& r : records) nPool += r.first.rfind(SerString("pool"), 0) == 0;
        if (nVersion == 60000) {
            EXPECT_EQ(result, DB_LOAD_OK);
            EXPECT_EQ(nPool, 2u);
            EXPECT_EQ(wallet->setKeyPool.size(), 2u);
        } else {
            EXPECT_EQ(result, DB_NEED_REWRITE);
            EXPECT_EQ(nPool, 0u);
            EXPECT_TRUE(wallet->setKeyPool.empty());
            EXPECT_TRUE(records.count(CKeyRecord(pub).first));
        }
        EXPECT_TRUE(wallet->IsCrypted());
        EXPECT_TRUE(wallet->IsLocked());
        wallet.reset();
        bitdb.Flush(true);
    }
}

// Here fTimeReceivedIsTxTime holds a number such as 31500 instead of a flag, and the bytes after
// the transaction decide the repair. With none left the flag becomes 0. With extra bytes 1, 0 and
// "acct", the flag becomes 1 and the account "acct".
TEST_F(WalletLoadTest, OldTransactionLayoutsAreRepairedAndWrittenBack)
{
    CWalletTx wtxShort = WalletTx(0);
    wtxShort.fTimeReceivedIsTxTime = 31500;
    CWalletTx wtxLong = WalletTx(1);
    wtxLong.fTimeReceivedIsTxTime = 31600;
    DbRecord longRecord = TxRecord(wtxLong, wtxLong.GetHash());
    // The explicit length of 2 keeps the zero byte, which would otherwise end the string literal
    // after its first byte.
    longRecord.second += std::string("\x01\x00", 2) + SerString("acct");

    std::string log;
    ASSERT_EQ(Load({Version(1030200), TxRecord(wtxShort, wtxShort.GetHash()), longRecord}, &log), DB_LOAD_OK) << log;
    EXPECT_TRUE(Contains(log, "LoadWallet() repairing tx ver=31500 " + wtxShort.GetHash().ToString() + "\n")) << log;
    EXPECT_TRUE(Contains(log, "LoadWallet() upgrading tx ver=31600 1 'acct' " + wtxLong.GetHash().ToString() + "\n"))
        << log;

    EXPECT_EQ(wallet->mapWallet[wtxShort.GetHash()].fTimeReceivedIsTxTime, 0u);
    EXPECT_EQ(wallet->mapWallet[wtxLong.GetHash()].fTimeReceivedIsTxTime, 1u);
    EXPECT_EQ(wallet->mapWallet[wtxLong.GetHash()].strFromAccount, "acct");

    // Written back in the current layout.
    wtxShort.fTimeReceivedIsTxTime = 0;
    // Changing these wallet fields does not change the transaction hash, so the record keys built
    // below still find the same records. Comparing the whole value also shows that the extra
    // trailing bytes are gone.
    wtxLong.fTimeReceivedIsTxTime = 1;
    wtxLong.strFromAccount = "acct";
    std::map<std::string, std::string> records = Records();
    EXPECT_EQ(records[TxRecord(wtxShort, wtxShort.GetHash()).first], Ser(wtxShort));
    EXPECT_EQ(records[TxRecord(wtxLong, wtxLong.GetHash()).first], Ser(wtxLong));
}

TEST_F(WalletLoadTest, FileVersionIsRaisedToTheClients)
{
    struct Case {
        std::vector<DbRecord> records;
        std::string strLog;
    };
    // Each case pairs the version in the file with the one the load reports. A stored 10300 is
    // read as 300, and a file without the record reports the client's own version. All of them end
    // up at 1030200 on disk.
    const Case cases[] = {
        {{Version(10300)}, "nFileVersion = 300\n"},
        // The open makes the record when it is missing.
        {{}, "nFileVersion = 1030200\n"},
        {{Version(60000)}, "nFileVersion = 60000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strLog);
        boost::filesystem::remove(File());
        std::vector<DbRecord> records = c.records;
        // Gives the case without a version record something to hold, so that it tests a missing
        // version and not an empty database.
        records.push_back({SerString("orderposnext"), Ser(int64_t{0})});
        std::string log;
        ASSERT_EQ(Load(records, &log), DB_LOAD_OK);
        EXPECT_TRUE(Contains(log, c.strLog)) << log;
        EXPECT_EQ(Records()[SerString("version")], Le32(1030200));
        wallet.reset();
        bitdb.Flush(true);
    }
}

TEST_F(WalletLoadTest, KeysWithoutMetadataMakeTheFirstKeyTimeUnknown)
{
    std::vector<DbRecord> records = {Version(1030200)};
    std::vector<CKey> keys = {NewKey(), NewKey(false), NewKey()};
    for (const CKey& key : keys) records.push_back(KeyRecord(key, false));
    records.push_back(KeyMetaRecord(keys[0].GetPubKey(), 1'600'000'000));
    records.push_back(KeyMetaRecord(keys[1].GetPubKey(), 1'500'000'000));
    std::string log;
    ASSERT_EQ(Load(records, &log), DB_LOAD_OK);
    EXPECT_TRUE(Contains(log, "Keys: 3 plaintext, 0 encrypted, 2 w/ metadata, 3 total\n")) << log;
    // The earliest known time is 1,500,000,000, but only two of the three keys have metadata and
    // the third may be older. The value 1 therefore stands in place of that minimum, so no time is
    // taken as too early for a key.
    EXPECT_EQ(wallet->nTimeFirstKey, 1);
    for (const CKey& key : keys) EXPECT_TRUE(wallet->HaveKey(key.GetPubKey().GetID()));
}

TEST_F(WalletLoadTest, NewFileIsAFirstRun)
{
    // No file was made beforehand, so opening the wallet creates one, and the version record is
    // all it then holds.
    ASSERT_EQ(LoadExisting(), DB_LOAD_OK);
    EXPECT_TRUE(fFirstRun);
    const std::map<std::string, std::string> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, SerString("version"));

    // A wallet without a file loads nothing and leaves the flag alone.
    CWallet fileless;
    // Starts as true so that a load which cleared the flag would be noticed.
    bool fFlag = true;
    EXPECT_EQ(fileless.LoadWallet(fFlag), DB_LOAD_OK);
    EXPECT_TRUE(fFlag);
}

// Adds nothing to the load fixture; it gives the recovery tests a suite name of their own while
// they share its helpers.
class WalletRecoverTest : public WalletLoadTest
{
};

TEST_F(WalletRecoverTest, KeysOnlyKeepsTheLoadableKeysAndTheBackupKeepsAll)
{
    const CKey key1 = NewKey();
    const CKey key2 = NewKey(false);
    const CKey keyBad = NewKey();
    const CWalletTx wtx = WalletTx(0);
    CMasterKey mkey;
    mkey.vchCryptedKey.assign(48, 1);
    mkey.vchSalt.assign(8, 2);
    // Sorted puts the records in the order in which the dump returns them, so whole files can be
    // compared as vectors.
    const std::vector<DbRecord> records = Sorted({Version(60000),
                                                  KeyRecord(key1),
                                                  KeyRecord(key2, false),
                                                  KeyRecord(keyBad, true, true),
                                                  KeyMetaRecord(key1.GetPubKey(), 3),
                                                  {SerString("mkey") + Le32(1), Ser(mkey)},
                                                  TxRecord(wtx, wtx.GetHash()),
                                                  {SerString("name") + SerString("someone"), SerString("label")},
                                                  PoolRecord(1, key1.GetPubKey())});
    // What a keys-only recovery should keep: both sound keys, with or without a check hash, and
    // the master key. The key with the bad hash goes, and so do the metadata, transaction, name,
    // pool and version records.
    const std::vector<DbRecord> keys = Sorted({KeyRecord(key1), KeyRecord(key2, false),
                                               {SerString("mkey") + Le32(1), Ser(mkey)}});
    for (bool fOnlyKeys : {true, false}) {
        SCOPED_TRACE(fOnlyKeys);
        boost::filesystem::remove(File());
        LoadDbFile(File(), records);
        ASSERT_TRUE(bitdb.Open(Dir()));
        // The backup is named after the mock time, and adding the flag gives each pass its own
        // name: 1700000001 for keys only, then 1700000000. The second pass thus does not meet the
        // first one's backup.
        SetMockTime(1'700'000'000 + fOnlyKeys);
        bool fResult = false;
        const std::string log = Logged([&] { fResult = CWalletDB::Recover(bitdb, TEST_WALLET_FILE, fOnlyKeys); });
        SetMockTime(0);
        EXPECT_TRUE(fResult) << log;
        const std::string strBackup = strprintf("wallet.%d.bak", 1'700'000'000 + fOnlyKeys);
        EXPECT_TRUE(Contains(log, "Renamed wallet.dat to " + strBackup + "\n")) << log;
        if (fOnlyKeys) {
            EXPECT_TRUE(Contains(log, "WARNING: CWalletDB::Recover skipping key: Error reading wallet database: "
                                      "CPubKey/CPrivKey corrupt\n"))
                << log;
        }
        bitdb.Flush(true);

        // A full recovery copies the records without judging them, so even the key with the bad
        // check hash is in the new file. The backup holds every record in both passes.
        EXPECT_EQ(DumpDbFile(File()), fOnlyKeys ? keys : records);
        EXPECT_EQ(DumpDbFile(Dir() / strBackup), records);
        EXPECT_EQ(fs::status(File()).permissions() & 0777, 0600);
        EXPECT_TRUE(VerifyDbFile(File()));
    }
}

// A file cut short: the aggressive salvage reports errors, yet every
// readable record goes into the new file and the damaged one is kept as the
// backup. That is a recovery, and the log says what it kept and where the
// backup lies.
TEST_F(WalletRecoverTest, DamagedPagesStillRecoverWhatCanBeRead)
{
    std::vector<DbRecord> records;
    // With values of over 150 bytes each, 400 records spread over many pages, so losing the end of
    // the file costs some of them and not all.
    for (int i = 0; i < 400; i++)
        records.push_back({SerString("name") + SerString(strprintf("address%03d", i)),
                           SerString(std::string(150, 'x') + std::to_string(i))});
    records = Sorted(records);
    LoadDbFile(File(), records);
    std::string bytes = ReadFile(File());
    ASSERT_GT(bytes.size(), 8000u);
    // Cut short inside its last page, as a full disk or a crash may leave it.
    bytes.resize(bytes.size() - 1000);
    WriteFile(File(), bytes);

    ASSERT_TRUE(bitdb.Open(Dir()));
    SetMockTime(1'700'000'000);
    bool fResult = false;
    const std::string log = Logged([&] { fResult = CWalletDB::Recover(bitdb, TEST_WALLET_FILE, false); });
    SetMockTime(0);
    EXPECT_TRUE(fResult) << log;
    EXPECT_TRUE(Contains(log, "Error: Salvage found errors, all data may not be recoverable.\n")) << log;
    EXPECT_TRUE(Contains(log, " salvaged records in wallet.dat (some pages of the damaged file could not be read); "
                              "the damaged file is kept as wallet.1700000000.bak\n"))
        << log;
    bitdb.Flush(true);

    EXPECT_TRUE(VerifyDbFile(File()));
    // The backup has to match the damaged file byte for byte, since it is the only place left to
    // look for records that the salvage missed.
    EXPECT_EQ(ReadFile(Dir() / "wallet.1700000000.bak"), bytes);
    const std::vector<DbRecord> kept = DumpDbFile(File());
    const std::set<DbRecord> setOriginal(records.begin(), records.end());
    size_t nOriginal = 0;
    // An aggressive salvage can also return garbled records, so only those equal to an original
    // count. At least 200 of the 400 must survive, and fewer than 400, which proves that the cut
    // really destroyed something.
    for (const DbRecord& record : kept)
        if (setOriginal.count(record)) nOriginal++;
    EXPECT_GE(nOriginal, records.size() / 2) << kept.size();
    EXPECT_LT(nOriginal, records.size());
    // The log counts what was written to the new file, garbled records included, so it is compared
    // with kept.size() and not with nOriginal.
    EXPECT_TRUE(Contains(log, strprintf("CWalletDB::Recover kept %u of ", kept.size()))) << log;
}

TEST_F(WalletRecoverTest, FailedRecoveryPutsTheDamagedFileBack)
{
    // Zeros are no database, so the environment refuses even to move them; a
    // database without records moves, but salvage finds nothing to keep.
    const std::string zeros(65536, '\0');
    struct Case {
        const char* name;
        bool fZeros;
        std::string strLog;
    };
    const Case cases[] = {
        {"zeros", true, "Failed to rename wallet.dat to wallet.1700000000.bak\n"},
        {"no records", false, "Renamed wallet.1700000000.bak back to wallet.dat\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove(File());
        if (c.fZeros)
            WriteFile(File(), zeros);
        else
            LoadDbFile(File(), {});
        // Taken after the file is made and before the environment opens it, so the later
        // comparison covers everything the failed recovery did, including the move away and back
        // in the second case.
        const std::string before = ReadFile(File());
        ASSERT_TRUE(bitdb.Open(Dir()));
        SetMockTime(1'700'000'000);
        const std::string log = Logged([&] { EXPECT_FALSE(CWalletDB::Recover(bitdb, TEST_WALLET_FILE, true)); });
        SetMockTime(0);
        EXPECT_TRUE(Contains(log, c.strLog)) << log;
        EXPECT_EQ(ReadFile(File()), before) << log;
        // No backup may stay behind: in the first case the rename never happened, and in the
        // second the file was moved back to its old name.
        EXPECT_FALSE(fs::exists(Dir() / "wallet.1700000000.bak"));

        // The next start does not make an empty wallet in its place.
        if (c.fZeros) {
            wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
            EXPECT_THROW(wallet->LoadWallet(fFirstRun), std::runtime_error);
            EXPECT_EQ(ReadFile(File()), zeros);
            wallet.reset();
        }
        // Ends the environment's work on this file before the next pass removes it and puts
        // another under the same name.
        bitdb.Flush(true);
    }
}

} // namespace
