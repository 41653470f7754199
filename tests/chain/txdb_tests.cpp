// The index database in a temporary data directory: creation and the version
// record, the rebuild of an outdated database, damaged databases, pending
// batches, the byte forms of every record, the fast-index rule and the options.
#include "chain/txdb.h"

#include "chain/blockfile.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <leveldb/cache.h>
#include <leveldb/filter_policy.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Reaches the generic operations and the handle, which only the class and the
// block-index loader use.
class TxDBProbe : public CTxDB
{
public:
    using CTxDB::CTxDB;
    using CTxDB::Erase;
    using CTxDB::Exists;
    using CTxDB::Read;
    using CTxDB::Write;

    // The handle is static and shared by all instances, so this tells whether any of them has
    // opened the database and it has not been closed since.
    static bool IsOpen() { return txdb != nullptr; }
    const leveldb::Options& Options() const { return options; }
    int StoredVersion() const { return nVersion; }

    // The raw value under a raw key; "" with found false when missing.
    std::string RawGet(const std::string& key, bool* found = nullptr)
    {
        std::string value;
        // Asks leveldb directly and so sees only what is stored, not a batch this instance has
        // pending.
        leveldb::Status status = pdb->Get(leveldb::ReadOptions(), key, &value);
        if (found)
            *found = status.ok();
        return value;
    }
    void RawPut(const std::string& key, const std::string& value)
    {
        // Goes past the class and its encoding, which lets a test store values that the class
        // would not write itself, such as a record cut short.
        ASSERT_TRUE(pdb->Put(leveldb::WriteOptions(), key, value).ok());
    }
};

// With the default type this yields the bytes the database stores. Given a pair of a name and a
// hash it yields the raw key of a record, which RawGet and RawPut take.
template <typename T>
std::string Bytes(const T& obj, int nType = SER_DISK)
{
    CDataStream ss(nType, CLIENT_VERSION);
    ss << obj;
    return ss.str();
}

// A hash made of one repeated byte, so that key and value bytes read easily.
uint256 Filled(unsigned char c)
{
    uint256 hash;
    for (unsigned char* p = hash.begin(); p != hash.end(); ++p)
        *p = c;
    return hash;
}

CTransaction MakeTx(unsigned int nOutputs, const std::string& strComment)
{
    CTransaction tx;
    // The time is fixed so that the transaction, and with it the hash used as key, is the same in
    // every run. The number of outputs matters to AddTxIndex, which makes one spent slot for each
    // of them.
    tx.nTime = 1400000000;
    tx.vin.push_back(CTxIn(Filled(0x11), 0, CScript() << OP_1));
    for (unsigned int i = 0; i < nOutputs; i++)
        tx.vout.push_back(CTxOut(COIN + i, CScript() << OP_1));
    tx.strTxComment = strComment;
    return tx;
}

// A block-index record with a distinct value in every field.
CDiskBlockIndex MakeRecord(bool fProofOfStake)
{
    CDiskBlockIndex rec;
    rec.hashNext = Filled(0xa1);
    rec.nFile = 3;
    // Four different bytes make the byte order visible: the stored form must read 04030201.
    rec.nBlockPos = 0x01020304;
    rec.nHeight = 123456;
    rec.nMint = 50 * COIN;
    rec.nMoneySupply = 1'000'000 * COIN;
    // The two flags together store as 3. The proof-of-stake bit also decides whether the stake
    // fields below are written at all.
    rec.nFlags = fProofOfStake ? (CBlockIndex::BLOCK_PROOF_OF_STAKE | CBlockIndex::BLOCK_STAKE_ENTROPY) : 0;
    rec.nStakeModifier = 0x0123456789abcdefULL;
    rec.prevoutStake = COutPoint(Filled(0xb2), 7);  // left out of a proof-of-work record
    rec.nStakeTime = 1400000123;
    rec.hashProof = Filled(0xc3);
    rec.nVersion = 4;
    rec.hashPrev = Filled(0xd4);
    rec.hashMerkleRoot = Filled(0xe5);
    rec.nTime = 1400000100;
    rec.nBits = 0x1e0fffff;
    rec.nNonce = 77;
    // The record's blockHash has not been set, so it is still null and the first use has to
    // compute it.
    return rec;
}

// The block header a block-index record describes, built here field by field
// to check the record's own hash against.
CBlock HeaderOf(const CDiskBlockIndex& rec)
{
    CBlock header;
    header.nVersion = rec.nVersion;
    header.hashPrevBlock = rec.hashPrev;
    header.hashMerkleRoot = rec.hashMerkleRoot;
    header.nTime = rec.nTime;
    header.nBits = rec.nBits;
    header.nNonce = rec.nNonce;
    return header;
}

// Gives each test its own data directory. The database handle outlives the instances that use it,
// so it must be closed after each test; otherwise the next test would go on working in the
// directory of the previous one.
class TxDBTest : public ::testing::Test
{
protected:
    TempDataDir dataDir{"zelvo-txdb"};
    // Initialised from dataDir, so it has to be declared after it.
    const fs::path dir = dataDir.Path();

    // The database is closed here, before the directory goes with dataDir.
    void TearDown() override
    {
        CloseShared();
        // The clock and the fast-index switch are globals that FastIndexRule changes. Resetting
        // them here also covers a test that stops early at a failed assertion.
        SetMockTime(0);
        fFastIndex = true;
    }

    static void CloseShared()
    {
        // Without this check, opening with "r" would throw when there is no database. When one is
        // open, the new instance takes up the shared handle, and Close ends it for all instances,
        // so none may be in use at this point.
        if (TxDBProbe::IsOpen()) {
            TxDBProbe db("r");
            db.Close();
        }
    }

    void MakeBlockFiles(const std::vector<unsigned int>& files)
    {
        // The text names the file number, so a test can tell not only that a block file survived
        // but that its content is untouched.
        for (unsigned int n : files)
            WriteFile(GetBlockFilePath(n), "block file " + std::to_string(n));
    }
};

// The key is the name as a serialized string: one length byte, 7, and then the seven letters.
const std::string VERSION_KEY("\x07version", 8);

} // namespace

TEST_F(TxDBTest, NewDatabaseGetsTheVersionRecord)
{
    // The instance is gone when the lambda ends, but the database stays open, which is why the
    // instance below can be created with "r" and find the record.
    std::string log = Logged([] { TxDBProbe db("cr+"); });
    EXPECT_NE(log.find("Opening LevelDB in " + (dir / "txleveldb").string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Opened LevelDB successfully\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Transaction index version"), std::string::npos) << log;
    {
        TxDBProbe db("r");
        // 70509 is 0x1136d, stored in four bytes with the low byte first.
        EXPECT_EQ(Hex(db.RawGet(VERSION_KEY)), "6d130100");
        int nVersion = -1;
        EXPECT_TRUE(db.ReadVersion(nVersion));
        EXPECT_EQ(nVersion, DATABASE_VERSION);

        // Later instances share the handle: no log line and no version check,
        // even when the stored version is old; their "c" has no effect.
        TxDBProbe writer("r+");
        // An old version would lead to a rebuild at a real opening. The silent second instance and
        // the best chain hash that is still there prove that sharing the handle skips that check.
        ASSERT_TRUE(writer.WriteVersion(70508));
        ASSERT_TRUE(writer.WriteHashBestChain(Filled(0x42)));
        EXPECT_EQ(Logged([] { TxDBProbe second("cr+"); }), "");
        uint256 hashBest;
        EXPECT_TRUE(db.ReadHashBestChain(hashBest));
        // The current version has to be back before the database is closed, or the reopening below
        // would find an outdated index and remove it.
        ASSERT_TRUE(writer.WriteVersion(DATABASE_VERSION));
    }

    CloseShared();
    std::string again = Logged([] { TxDBProbe reopened("cr+"); });
    EXPECT_NE(again.find("Transaction index version is 70509\n"), std::string::npos) << again;
    EXPECT_EQ(again.find("removing old database"), std::string::npos) << again;
}

TEST_F(TxDBTest, ReadOnlyOpeningOfAMissingDatabaseFails)
{
    try {
        TxDBProbe db("r");
        FAIL() << "opened a database that does not exist";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        const std::string prefix = "init_blockindex(): error opening database environment ";
        EXPECT_EQ(text.substr(0, prefix.size()), prefix) << text;
        EXPECT_GT(text.size(), prefix.size()) << text;  // the status text follows
    }
    // The failed opening must leave no half-made handle behind, since a later instance would take
    // it for an open database and skip the opening.
    EXPECT_FALSE(TxDBProbe::IsOpen());
    // A later opening that may create works.
    TxDBProbe db("cr+");
    EXPECT_TRUE(TxDBProbe::IsOpen());
}

TEST_F(TxDBTest, VersionRules)
{
    struct Case {
        const char* name;
        int nStored;                          // 0: no version record at all
        const char* mode;
        std::vector<unsigned int> blockFiles; // present before the opening
        bool fWiped;
        int nVersionAfter;                    // 0: still no record
        std::vector<unsigned int> filesAfter;
    };
    // In a rebuild the block files are removed from number 1 upwards until one is missing, so with
    // files 1 and 3 the third stays. Even a read-only opening rebuilds an old index. A newer
    // version is left as it is, and a missing record is filled in only when the mode may create,
    // without touching the data.
    const Case cases[] = {
        {"old version", 70508, "cr+", {1, 2}, true, DATABASE_VERSION, {}},
        {"old version, gap in the files", 70508, "cr+", {1, 3}, true, DATABASE_VERSION, {3}},
        {"old version, read-only", 1, "r", {1}, true, DATABASE_VERSION, {}},
        {"current version", DATABASE_VERSION, "cr+", {1, 2}, false, DATABASE_VERSION, {1, 2}},
        {"newer version", DATABASE_VERSION + 1, "cr+", {1}, false, DATABASE_VERSION + 1, {1}},
        {"no record, create", 0, "cr+", {1}, false, DATABASE_VERSION, {1}},
        {"no record, no create", 0, "r+", {1}, false, 0, {1}},
    };
    for (const Case& c : cases) {
        {
            TxDBProbe db("cr+");
            if (c.nStored != 0) {
                ASSERT_TRUE(db.WriteVersion(c.nStored));
            } else {
                ASSERT_TRUE(db.Erase(std::string("version")));
            }
            // Serves as a marker: it is still readable after the opening under test unless the
            // database was wiped.
            ASSERT_TRUE(db.WriteHashBestChain(Filled(0x42)));
            // The rules run only when the database is really opened. Without closing it here, the
            // next instance would share the handle and the case would test nothing.
            db.Close();
        }
        MakeBlockFiles(c.blockFiles);

        // This is the opening under test. The instance below then shares its handle, so reading
        // the results does not trigger the rules a second time.
        std::string log = Logged([&] { TxDBProbe db(c.mode); });
        TxDBProbe db("r");

        // The start value differs from every expected one. Where no record exists, ReadVersion
        // must return false and also set the number to 0.
        int nVersion = -1;
        EXPECT_EQ(db.ReadVersion(nVersion), c.nVersionAfter != 0) << c.name;
        EXPECT_EQ(nVersion, c.nVersionAfter) << c.name;
        uint256 hashBest;
        EXPECT_EQ(db.ReadHashBestChain(hashBest), !c.fWiped) << c.name;
        EXPECT_EQ(log.find("Required index version is 70509, removing old database\n") != std::string::npos,
                  c.fWiped)
            << c.name << "\n" << log;
        for (unsigned int n = 1; n <= 3; n++) {
            bool fExpected = std::count(c.filesAfter.begin(), c.filesAfter.end(), n) != 0;
            EXPECT_EQ(fs::exists(GetBlockFilePath(n)), fExpected) << c.name << " blk" << n;
        }
        // The database has to be closed before its directory is removed, and the block files go
        // too, so that the next case starts from an empty data directory.
        db.Close();
        for (unsigned int n = 1; n <= 3; n++)
            fs::remove(GetBlockFilePath(n));
        fs::remove_all(dir / "txleveldb");
    }
}

// A database that cannot be read back must fail to open and delete nothing:
// a damaged "version" record is not an old version.
TEST_F(TxDBTest, DamagedDatabaseFailsToOpenAndDeletesNothing)
{
    struct Case {
        const char* name;
        const char* fileKind;  // which of leveldb's files is damaged
        std::function<void(std::string&)> damage;
        const char* errorPrefix;
    };
    // The count is cut to the length of the file, so npos overwrites all of it, whereas 16 damages
    // just the beginning and leaves the rest of the table in place.
    const auto overwrite = [](size_t nBytes) {
        return [nBytes](std::string& content) {
            std::fill_n(content.begin(), std::min(nBytes, content.size()), '\xab');
        };
    };
    // One flipped bit turns the stored 70509 (6d 13 01 00) into 70253: only
    // the block checksum tells that apart from a real old version.
    const auto flipVersionBit = [](std::string& content) {
        const size_t nPos = content.find(std::string("\x6d\x13\x01\x00", 4));
        // Guards the flip: if the value were not found as plain bytes in the file, nPos + 1 would
        // be no valid position.
        ASSERT_NE(nPos, std::string::npos);
        content[nPos + 1] ^= 0x01;
    };
    // The table below keeps pointers into this string, so it must be a named variable that lives
    // as long as the cases.
    const std::string readError = "CTxDB() : error reading the index version: Corruption: ";
    const Case cases[] = {
        {"table overwritten", ".ldb", overwrite(std::string::npos), readError.c_str()},
        {"table data block overwritten", ".ldb", overwrite(16), readError.c_str()},
        {"version value bit flipped", ".ldb", flipVersionBit, readError.c_str()},
        {"manifest overwritten", "MANIFEST", overwrite(std::string::npos),
         "init_blockindex(): error opening database environment Corruption: "},
    };
    for (const Case& c : cases) {
        {
            TxDBProbe db("cr+");
            ASSERT_TRUE(db.WriteHashBestChain(Filled(0x42)));
            db.Close();
        }
        {
            // Opening again moves the records from leveldb's log into a table file.
            leveldb::DB* raw = nullptr;
            leveldb::Options options;
            // The shared handle was closed above, which this needs: leveldb locks the directory
            // and lets one opener in at a time. Deleting the raw handle releases the lock again
            // for the opening under test.
            ASSERT_TRUE(leveldb::DB::Open(options, (dir / "txleveldb").string(), &raw).ok());
            delete raw;
        }
        MakeBlockFiles({1, 2});

        std::map<std::string, std::string> damaged;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "txleveldb")) {
            const std::string name = entry.path().filename().string();
            if (name.find(c.fileKind) == std::string::npos)
                continue;
            std::string content = ReadFile(entry.path());
            ASSERT_FALSE(content.empty()) << name;
            c.damage(content);
            WriteFile(entry.path(), content);
            // The damaged bytes are kept for comparison after the failed opening, which must not
            // repair, replace or remove the file.
            damaged[entry.path().string()] = content;
        }
        // If leveldb's file naming did not match, no file would be damaged and the case would
        // prove nothing, so at least one match is required.
        ASSERT_FALSE(damaged.empty()) << c.name;

        try {
            TxDBProbe db("cr+");
            ADD_FAILURE() << c.name << ": opened a damaged database";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.substr(0, std::string(c.errorPrefix).size()), c.errorPrefix) << c.name << ": " << text;
        }
        EXPECT_FALSE(TxDBProbe::IsOpen()) << c.name;
        EXPECT_EQ(ReadFile(GetBlockFilePath(1)), "block file 1") << c.name;
        EXPECT_EQ(ReadFile(GetBlockFilePath(2)), "block file 2") << c.name;
        for (const auto& [path, content] : damaged)
            EXPECT_EQ(ReadFile(path), content) << c.name << " " << path;

        // This can be done without a Close, because the opening failed and left no handle.
        fs::remove_all(dir / "txleveldb");
        fs::remove(GetBlockFilePath(1));
        fs::remove(GetBlockFilePath(2));
    }
}

TEST_F(TxDBTest, PendingBatchIsSeenByItsOwnReads)
{
    const CTransaction tx = MakeTx(2, "batch");
    const uint256 hash = tx.GetHash();
    // The three entries differ in position only, so the value that comes back shows whether it
    // came from the database, the first put or the second.
    const CTxIndex stored(CDiskTxPos(1, 8, 90), 2);
    const CTxIndex first(CDiskTxPos(1, 8, 100), 2);
    const CTxIndex second(CDiskTxPos(2, 8, 200), 2);

    enum Op { PUT_FIRST, PUT_SECOND, ERASE };
    struct Case {
        const char* name;
        bool fStored;  // the database holds `stored` before the batch
        std::vector<Op> ops;
        bool fRead;
        CTxIndex expected;
        bool fContains;
    };
    const Case cases[] = {
        {"put, read", false, {PUT_FIRST}, true, first, true},
        {"put, erase, read", false, {PUT_FIRST, ERASE}, false, CTxIndex(), false},
        {"put, erase, put, read", false, {PUT_FIRST, ERASE, PUT_SECOND}, true, second, true},
        {"untouched key: from the database", true, {}, true, stored, true},
        {"stored, put over it", true, {PUT_SECOND}, true, second, true},
        // The database still holds the entry, so it still "exists".
        {"stored, erased in the batch", true, {ERASE}, false, CTxIndex(), true},
    };
    TxDBProbe db("cr+");
    for (const Case& c : cases) {
        // No batch is open here, so this and the optional put below go straight to the database
        // and set the starting state for the case.
        ASSERT_TRUE(db.EraseTxIndex(tx));
        if (c.fStored) {
            ASSERT_TRUE(db.UpdateTxIndex(hash, stored));
        }

        ASSERT_TRUE(db.TxnBegin());
        for (Op op : c.ops) {
            if (op == ERASE) {
                ASSERT_TRUE(db.EraseTxIndex(tx));
            } else {
                ASSERT_TRUE(db.UpdateTxIndex(hash, op == PUT_FIRST ? first : second));
            }
        }
        // Starts with a real position so that a failed read is seen to reset the entry to null and
        // not just to leave it alone.
        CTxIndex read(CDiskTxPos(9, 9, 9), 1);
        EXPECT_EQ(db.ReadTxIndex(hash, read), c.fRead) << c.name;
        EXPECT_EQ(read, c.expected) << c.name;  // null when not read
        EXPECT_EQ(db.ContainsTx(hash), c.fContains) << c.name;

        // Another instance sees the database only; committing makes it see the batch.
        {
            // The handle is shared but the batch belongs to the instance that began it. Until the
            // commit, this reader therefore finds an entry exactly when one was stored beforehand.
            TxDBProbe other("r");
            CTxIndex outside;
            EXPECT_EQ(other.ReadTxIndex(hash, outside), c.fStored) << c.name;
        }
        ASSERT_TRUE(db.TxnCommit());
        CTxIndex after;
        // After the commit the same answers have to come from the database. For the entry erased
        // in the batch, this is the point where it is really gone.
        EXPECT_EQ(db.ReadTxIndex(hash, after), c.fRead) << c.name;
        EXPECT_EQ(after, c.expected) << c.name;
    }

    // Abort and destruction both drop the batch unwritten.
    ASSERT_TRUE(db.EraseTxIndex(tx));
    ASSERT_TRUE(db.TxnBegin());
    ASSERT_TRUE(db.UpdateTxIndex(hash, first));
    ASSERT_TRUE(db.TxnAbort());
    EXPECT_FALSE(db.ContainsTx(hash));
    {
        // The instance goes out of scope with its batch still open, and its destructor must not
        // write it: db, which shares the handle, finds nothing afterwards.
        TxDBProbe scoped("r+");
        ASSERT_TRUE(scoped.TxnBegin());
        ASSERT_TRUE(scoped.UpdateTxIndex(hash, first));
    }
    EXPECT_FALSE(db.ContainsTx(hash));
    EXPECT_TRUE(db.TxnAbort());  // without a batch: nothing to do
}

// Every record kind: the key bytes, the value bytes, and the value read back.
TEST_F(TxDBTest, RecordsRoundTripByteForByte)
{
    TxDBProbe db("cr+");
    const std::string h42(32, '\x42');
    const CTransaction tx = MakeTx(3, "indexed");
    const uint256 txHash = tx.GetHash();
    const std::string txHashBytes(reinterpret_cast<const char*>(txHash.begin()), 32);

    CTxIndex spent(CDiskTxPos(1, 8, 89), 3);
    // One spent slot between two unspent ones shows that the slots keep their order. 0x100 and
    // 0x1a0 need two bytes each and appear as 00010000 and a0010000.
    spent.vSpent[1] = CDiskTxPos(2, 0x100, 0x1a0);
    // The number is stored as a length byte and its bytes with the lowest first. 0x1234567890
    // takes five bytes, and as the top bit of 0x12 is clear, no extra byte is needed for the sign.
    const CBigNum bnTrust(int64_t(0x1234567890LL));

    struct Case {
        const char* name;
        std::function<bool()> write;
        std::string key;
        std::string valueHex;
        std::function<bool()> readBack;
    };
    // A key starts with the length of its name, for instance 0x0d for the 13 letters of
    // hashBestChain. Where the name begins with a letter that is also a hex digit, as in
    // bnBestInvalidTrust, the literal is split, because the compiler would otherwise read the b as
    // part of the escape.
    const Case cases[] = {
        {"version", [&] { return db.WriteVersion(DATABASE_VERSION); }, VERSION_KEY, "6d130100",
         [&] {
             int n = 0;
             return db.ReadVersion(n) && n == DATABASE_VERSION;
         }},
        {"hashBestChain", [&] { return db.WriteHashBestChain(Filled(0x42)); }, "\x0dhashBestChain", Hex(h42),
         [&] {
             uint256 h;
             return db.ReadHashBestChain(h) && h == Filled(0x42);
         }},
        {"hashSyncCheckpoint", [&] { return db.WriteSyncCheckpoint(Filled(0x42)); }, "\x12hashSyncCheckpoint",
         Hex(h42),
         [&] {
             uint256 h;
             return db.ReadSyncCheckpoint(h) && h == Filled(0x42);
         }},
        {"strCheckpointPubKey", [&] { return db.WriteCheckpointPubKey("04ab"); }, "\x13strCheckpointPubKey",
         "04" "30346162",
         [&] {
             std::string s;
             return db.ReadCheckpointPubKey(s) && s == "04ab";
         }},
        {"bnBestInvalidTrust", [&] { return db.WriteBestInvalidTrust(bnTrust); }, "\x12" "bnBestInvalidTrust",
         "05" "9078563412",
         [&] {
             CBigNum bn;
             return db.ReadBestInvalidTrust(bn) && bn == bnTrust;
         }},
        {"tx, AddTxIndex", [&] { return db.AddTxIndex(tx, CDiskTxPos(1, 8, 89)); }, "\x02tx" + txHashBytes,
         // three unspent outputs: null positions (0xffffffff, 0, 0)
         "38b80f00" "01000000" "08000000" "59000000" "03"
         "ffffffff0000000000000000" "ffffffff0000000000000000" "ffffffff0000000000000000",
         [&] {
             CTxIndex read;
             return db.ReadTxIndex(txHash, read) && read == CTxIndex(CDiskTxPos(1, 8, 89), 3);
         }},
        {"tx, UpdateTxIndex", [&] { return db.UpdateTxIndex(txHash, spent); }, "\x02tx" + txHashBytes,
         "38b80f00" "01000000" "08000000" "59000000" "03"
         "ffffffff0000000000000000" "0200000000010000a0010000" "ffffffff0000000000000000",
         [&] {
             CTxIndex read;
             return db.ReadTxIndex(txHash, read) && read == spent;
         }},
    };
    for (const Case& c : cases) {
        // The cases run in order on one database. The last two share a key, so UpdateTxIndex must
        // replace the record that AddTxIndex wrote.
        ASSERT_TRUE(c.write()) << c.name;
        bool fFound = false;
        // Reading under the expected raw key tests the key bytes too: if the class wrote under any
        // other key, nothing would be found here.
        const std::string value = db.RawGet(c.key, &fFound);
        EXPECT_TRUE(fFound) << c.name << ": key " << Hex(c.key);
        EXPECT_EQ(Hex(value), c.valueHex) << c.name;
        EXPECT_TRUE(c.readBack()) << c.name;
    }
    EXPECT_EQ(Hex(VERSION_KEY), "0776657273696f6e");
    EXPECT_EQ(Hex(Bytes(std::make_pair(std::string("tx"), txHash))), "027478" + Hex(txHashBytes));

    EXPECT_TRUE(db.EraseTxIndex(tx));
    EXPECT_FALSE(db.ContainsTx(txHash));
    EXPECT_TRUE(db.EraseTxIndex(tx));  // erasing a missing entry succeeds
    CTxIndex none(CDiskTxPos(1, 1, 1), 1);
    EXPECT_FALSE(db.ReadTxIndex(txHash, none));
    EXPECT_TRUE(none.IsNull());
}

TEST_F(TxDBTest, TransactionIndexValueCutShort)
{
    TxDBProbe db("cr+");
    CTxIndex entry(CDiskTxPos(1, 8, 89), 3);
    const std::string full = Bytes(entry);
    const std::string key = Bytes(std::make_pair(std::string("tx"), Filled(0x77)));
    struct Case {
        size_t nLength;
        bool fRead;
    };
    // The full record has 4 + 12 + 1 + 3 * 12 = 53 bytes. The cuts fall one byte before the end,
    // after the first of the three slots at 17 + 12 = 29, and inside the version. In each of them
    // the read has to return false and not throw.
    const Case cases[] = {{full.size(), true}, {full.size() - 1, false}, {17 + 12, false}, {3, false}};
    for (const Case& c : cases) {
        db.RawPut(key, full.substr(0, c.nLength));
        CTxIndex read;
        EXPECT_EQ(db.ReadTxIndex(Filled(0x77), read), c.fRead) << c.nLength;
    }
    // Bytes after the value are ignored.
    db.RawPut(key, full + "trailing");
    CTxIndex read;
    EXPECT_TRUE(db.ReadTxIndex(Filled(0x77), read));
    EXPECT_EQ(read, entry);
}

TEST_F(TxDBTest, BlockIndexRecords)
{
    TxDBProbe db("cr+");
    struct Case {
        bool fProofOfStake;
        size_t nSize;
    };
    // A proof-of-stake record is 40 bytes longer: 32 for the hash and 4 for the index of the
    // staked output, and 4 for the stake time.
    const Case cases[] = {{false, 220}, {true, 260}};
    for (const Case& c : cases) {
        const CDiskBlockIndex rec = MakeRecord(c.fProofOfStake);
        ASSERT_EQ(rec.blockHash, uint256());  // a fresh record is always hashed
        ASSERT_TRUE(db.WriteBlockIndex(rec));
        // Writing computes the hash, since it is the record's key, and keeps it in the record
        // although that is const. Read before the write, it would still be null.
        const uint256 hash = rec.blockHash;
        ASSERT_NE(hash, uint256());

        // The stored bytes, field by field at their offsets.
        const std::string value = db.RawGet(Bytes(std::make_pair(std::string("blockindex"), hash)));
        ASSERT_EQ(value.size(), c.nSize) << c.fProofOfStake;
        EXPECT_EQ(value, Bytes(rec));
        EXPECT_EQ(Hex(value.substr(0, 4)), "38b80f00");                                      // CLIENT_VERSION
        EXPECT_EQ(value.substr(4, 32), std::string(32, '\xa1'));                              // hashNext
        // The two amounts at offsets 48 to 63 and the Merkle root have no check of their own; they
        // are covered by the comparison with the whole serialized record above. The height 123456
        // is 0x1e240 and reads 40e20100.
        EXPECT_EQ(Hex(value.substr(36, 12)), "03000000" "04030201" "40e20100");               // file, pos, height
        EXPECT_EQ(Hex(value.substr(64, 4)), c.fProofOfStake ? "03000000" : "00000000");      // nFlags
        EXPECT_EQ(Hex(value.substr(68, 8)), "efcdab8967452301");                              // nStakeModifier
        // Fields after the stake data move by these 40 bytes, so one set of offsets serves for
        // both kinds of record.
        const size_t nStake = c.fProofOfStake ? 40 : 0;
        if (c.fProofOfStake) {
            EXPECT_EQ(value.substr(76, 40), std::string(32, '\xb2') + std::string("\x07\0\0\0", 4) +
                                                Bytes(rec.nStakeTime));
        }
        EXPECT_EQ(value.substr(76 + nStake, 32), std::string(32, '\xc3'));                   // hashProof
        EXPECT_EQ(Hex(value.substr(108 + nStake, 4)), "04000000");                           // nVersion
        EXPECT_EQ(value.substr(112 + nStake, 32), std::string(32, '\xd4'));                  // hashPrev
        EXPECT_EQ(value.substr(176 + nStake, 12), Bytes(rec.nTime) + Bytes(rec.nBits) + Bytes(rec.nNonce));
        EXPECT_EQ(value.substr(188 + nStake, 32), std::string(reinterpret_cast<const char*>(hash.begin()), 32));
        EXPECT_EQ(Bytes(rec, SER_GETHASH).size(), c.nSize - 4);  // no version in the hashed form

        // The hash is that of the header the record describes.
        const CBlock header = HeaderOf(rec);
        EXPECT_EQ(hash, header.GetHash());

        CDiskBlockIndex read;
        ASSERT_TRUE(db.Read(std::make_pair(std::string("blockindex"), hash), read));
        // Serializing the record again compares every stored field at once, including those the
        // test does not name.
        EXPECT_EQ(Bytes(read), value);
        if (c.fProofOfStake) {
            EXPECT_EQ(read.prevoutStake, rec.prevoutStake);
            EXPECT_EQ(read.nStakeTime, rec.nStakeTime);
        } else {
            // MakeRecord did set both fields. They are missing from the stored bytes because the
            // flags do not say proof of stake, so the record read back has them empty.
            EXPECT_TRUE(read.prevoutStake.IsNull());
            EXPECT_EQ(read.nStakeTime, 0u);
        }
    }
}

TEST_F(TxDBTest, RecordBuiltFromAnEntry)
{
    // The entries hold pointers to these hashes and not copies, so the hashes must outlive them.
    const uint256 hashPrev = Filled(1), hashThis = Filled(2), hashNext = Filled(3);
    CBlockIndex prev, next;
    prev.phashBlock = &hashPrev;
    next.phashBlock = &hashNext;
    // Assigning the disk record to a plain entry keeps just the fields of the base class. The
    // previous and next hashes of the new record can therefore come only from the links set below.
    CBlockIndex entry = MakeRecord(true);
    entry.phashBlock = &hashThis;
    entry.pprev = &prev;
    entry.pnext = &next;
    entry.nChainTrust = uint256(99);

    const CDiskBlockIndex rec(&entry);
    EXPECT_EQ(rec.hashPrev, hashPrev);
    EXPECT_EQ(rec.hashNext, hashNext);
    // The entry knows its hash through phashBlock, but the record does not take it over. It stays
    // null, so the first write or request computes it.
    EXPECT_EQ(rec.blockHash, uint256());
    EXPECT_EQ(rec.nStakeModifier, entry.nStakeModifier);
    EXPECT_EQ(rec.prevoutStake, entry.prevoutStake);

    // At the ends of the chain there is no neighbour to take a hash from, and a null link must
    // become a zero hash and not be followed.
    entry.pprev = nullptr;
    entry.pnext = nullptr;
    const CDiskBlockIndex root(&entry);
    EXPECT_EQ(root.hashPrev, uint256());
    EXPECT_EQ(root.hashNext, uint256());
}

TEST_F(TxDBTest, FastIndexRule)
{
    constexpr int64_t NOW = 1'600'000'000;
    constexpr int64_t DAY = 86'400;
    SetMockTime(NOW);
    const uint256 stale = Filled(0x5a);  // not the real hash: returned only when trusted

    struct Case {
        bool fFast;
        int64_t nAge;
        bool fHashSet;
        bool fTrusted;
    };
    // A stored hash is taken without hashing only if the fast index is on, the hash is set and the
    // block is more than a day old. The first row meets all three conditions, and every other row
    // breaks one.
    const Case cases[] = {
        {true, DAY + 1, true, true},
        {true, DAY, true, false},  // exactly a day old: hashed
        {true, DAY + 1, false, false},
        {true, 0, true, false},
        {false, 10 * DAY, true, false},
    };
    for (const Case& c : cases) {
        fFastIndex = c.fFast;
        CDiskBlockIndex rec = MakeRecord(false);
        rec.nTime = static_cast<uint32_t>(NOW - c.nAge);
        // Built after nTime was changed, because the time is part of the header and so of the
        // expected hash.
        const CBlock header = HeaderOf(rec);
        if (c.fHashSet)
            rec.blockHash = stale;

        // Calling through a const reference shows that a const record can still store the hash it
        // computed, as the last check of the loop requires.
        const CDiskBlockIndex& constRec = rec;
        const uint256 hash = constRec.GetBlockHash();
        EXPECT_EQ(hash, c.fTrusted ? stale : header.GetHash()) << c.fFast << " " << c.nAge;
        EXPECT_EQ(rec.blockHash, hash);  // a computed hash is kept
    }
}

TEST_F(TxDBTest, ReadDiskTx)
{
    CBlock block = Params().GenesisBlock();
    unsigned int nFile = 0, nBlockPos = 0;
    {
        LOCK(cs_main);
        // Makes WriteToDisk put the block in file 1, inside the temporary directory. The number is
        // a global guarded by cs_main, hence the lock around the write.
        nCurrentBlockFile = 1;
        ASSERT_TRUE(block.WriteToDisk(nFile, nBlockPos));
    }
    const CTransaction& tx = block.vtx[0];
    // The transaction's own position lies behind the block's header and the transaction count,
    // which takes one byte for so small a number. An offset that is wrong by one would make the
    // later read fail.
    const CDiskTxPos pos(nFile, nBlockPos, nBlockPos + CBlock::HEADER_SIZE + 1);

    TxDBProbe db("cr+");
    ASSERT_TRUE(db.AddTxIndex(tx, pos));

    CTransaction read;
    CTxIndex txindex;
    ASSERT_TRUE(db.ReadDiskTx(tx.GetHash(), read, txindex));
    EXPECT_EQ(read.GetHash(), tx.GetHash());
    EXPECT_EQ(txindex.pos, pos);
    // This form takes an outpoint and finds the transaction by the hash in it, here without
    // returning the index entry.
    ASSERT_TRUE(db.ReadDiskTx(COutPoint(tx.GetHash(), 5), read));
    EXPECT_EQ(read.GetHash(), tx.GetHash());

    // Not indexed, or indexed at a place where no transaction lies.
    EXPECT_FALSE(db.ReadDiskTx(Filled(0x99), read));
    // The object still held the genesis transaction from the successful reads, so a failed lookup
    // must clear it and not leave the old content for the caller to mistake for a result.
    EXPECT_TRUE(read.vin.empty());
    ASSERT_TRUE(db.UpdateTxIndex(tx.GetHash(), CTxIndex(CDiskTxPos(2, 8, 9), 1)));
    EXPECT_FALSE(db.ReadDiskTx(tx.GetHash(), read));
}

// The shared handle uses an LRU block cache of "-dbcache" MiB and a Bloom
// filter of 10 bits per key.
TEST_F(TxDBTest, DatabaseOptions)
{
    struct Case {
        const char* dbcache;  // null: the default
        size_t nBytes;
    };
    // A negative size counts as 0 and does not turn into a huge unsigned number.
    const Case cases[] = {{nullptr, 25u << 20}, {"1", 1u << 20}, {"0", 0}, {"-5", 0}};
    for (const Case& c : cases) {
        // The options are built when the database is opened, not for each instance. Without
        // closing it, every case would see the cache size of the first.
        CloseShared();
        if (c.dbcache)
            mapArgs["-dbcache"] = c.dbcache;
        else
            mapArgs.erase("-dbcache");
        TxDBProbe db("cr+");
        const leveldb::Options& options = db.Options();
        ASSERT_NE(options.block_cache, nullptr);
        ASSERT_NE(options.filter_policy, nullptr);
        EXPECT_TRUE(options.create_if_missing);
        EXPECT_FALSE(options.paranoid_checks);
        EXPECT_EQ(options.write_buffer_size, 4u << 20);

        // Fill the cache well past its size; it then holds exactly its capacity.
        leveldb::Cache* cache = options.block_cache;
        // 30,000 entries charged 4,096 bytes each come to about 117 MiB, well over the largest
        // cache tested, 25 MiB.
        for (int i = 0; i < 30000; i++) {
            const std::string key = "probe" + std::to_string(i);
            // The handle is released at once, because leveldb does not evict an entry that is
            // still in use. The deleter does nothing, as there is no value to free. The charge
            // divides evenly into each of the cache's 16 shards, 400 entries at 25 MiB and 16 at 1
            // MiB, which is why the total can match the capacity exactly.
            cache->Release(cache->Insert(key, nullptr, 4096, [](const leveldb::Slice&, void*) {}));
        }
        EXPECT_EQ(cache->TotalCharge(), c.nBytes) << (c.dbcache ? c.dbcache : "default");

        // 10 bits per key: 100 keys give 1,000 bits (125 bytes) and one byte
        // for the probe count.
        std::vector<std::string> keys;
        for (int i = 0; i < 100; i++)
            keys.push_back("key" + std::to_string(i));
        // Slices point into the strings of keys, so the vector may not change until the filter has
        // been built.
        std::vector<leveldb::Slice> slices(keys.begin(), keys.end());
        std::string filter;
        options.filter_policy->CreateFilter(slices.data(), static_cast<int>(slices.size()), &filter);
        EXPECT_EQ(std::string(options.filter_policy->Name()), "leveldb.BuiltinBloomFilter2");
        EXPECT_EQ(filter.size(), 126u);
    }
    // The arguments are global, and the last value would otherwise set the cache size for the
    // tests that run later.
    mapArgs.erase("-dbcache");
}

TEST_F(TxDBTest, ProgrammingErrorsStopTheProgram)
{
    { TxDBProbe create("cr+"); }
    // The statement runs in a child process, which has to die with the given text in its error
    // output, here the condition of the failed assertion. The database was created beforehand,
    // since opening a missing one with "r" would throw before the write was reached.
    EXPECT_DEATH(
        {
            TxDBProbe db("r");
            db.WriteHashBestChain(uint256());
        },
        "fReadOnly");
    // Erasing needs a writable instance just as writing does, even though the shared handle itself
    // could do it.
    EXPECT_DEATH(
        {
            TxDBProbe db("r");
            db.Erase(std::string("version"));
        },
        "fReadOnly");
    // An instance can hold one batch at a time. Starting another would silently lose the changes
    // collected in the first, so it stops the program.
    EXPECT_DEATH(
        {
            TxDBProbe db("r+");
            db.TxnBegin();
            db.TxnBegin();
        },
        "activeBatch");
    // Unlike TxnAbort, which has nothing to do without a batch and succeeds, a commit without one
    // is treated as an error in the calling code.
    EXPECT_DEATH(
        {
            TxDBProbe db("r+");
            db.TxnCommit();
        },
        "activeBatch");
}
