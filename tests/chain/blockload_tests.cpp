// Loading the block index: a fresh data directory, restarts, missing and damaged
// records, every check level against stored damage, the roll-back, and the tree print.
#include "chain/blockload.h"

#include "common/chain/stored_chain.h"

#include "common/logcapture.h"

#include "chain/blockaccept.h"
#include "chain/syncpoints.h"
#include "util/clock.h"
#include "util/money.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace stored_chain;

namespace {

// Sets options for one scope.
class ArgsScope
{
public:
    // Each option is overwritten here and erased by the destructor, not set back to an earlier
    // value. The object has to be alive while the index is loaded, or the load would run without
    // these options.
    ArgsScope(const std::vector<std::pair<std::string, std::string>>& args)
    {
        for (const auto& arg : args) {
            mapArgs[arg.first] = arg.second;
            vNames.push_back(arg.first);
        }
    }
    ~ArgsScope()
    {
        for (const std::string& name : vNames) mapArgs.erase(name);
    }

private:
    std::vector<std::string> vNames;
};

// -1 stands for no chain at all, so an empty index cannot be mistaken for a tip at the genesis
// block, height 0.
int TipHeight()
{
    LOCK(cs_main);
    return pindexBest ? pindexBest->nHeight : -1;
}

} // namespace

// The stored chain: 24 proof-of-work blocks 12 hours apart with payments at
// heights 12 (spending the coinbase of 2), 15 (spending the first output of
// 12's), 18 (spending the coinbase of 8), 21 and 24, then proof-of-stake
// blocks 25 to 27.
class BlockLoad : public ::testing::Test
{
protected:
    // Built once and only read. Each test of this fixture copies chain->dirStored into a directory
    // of its own and works on the copy, so damage does not carry over.
    static StoredChain* chain;
    static constexpr int TIP = 27;
    static constexpr int FIRST_STAKE = 25;

    static void SetUpTestSuite()
    {
        chain = new StoredChain;
        BuildStoredChain(ChainSpec(), *chain);
        // These checks tie the heights written out in the tests to what the builder made. If its
        // chain changes, the suite fails here and not at some roll-back height further down.
        ASSERT_EQ(chain->TipHeight(), TIP);
        ASSERT_EQ(chain->mapPayments.size(), 5u);
        ASSERT_TRUE(chain->vBlocks[FIRST_STAKE].IsProofOfStake());
        ASSERT_FALSE(chain->vBlocks[FIRST_STAKE - 1].IsProofOfStake());
    }
    static void TearDownTestSuite()
    {
        delete chain;
        chain = nullptr;
    }

    static const CBlock& Block(int nHeight) { return chain->vBlocks.at(nHeight); }
    static const CTransaction& Payment(int nHeight) { return chain->mapPayments.at(nHeight); }

    // Where the builder wrote each block: one file, in height order, from offset 8.
    static unsigned int BlockPos(int nHeight)
    {
        unsigned int nPos = 8;
        // Each record has 8 bytes, message start and length, in front of its block, and the
        // position is that of the block itself. If the genesis block took 200 bytes, block 1 would
        // be at 8 + 200 + 8 = 216.
        for (int i = 0; i < nHeight; i++)
            nPos += ::GetSerializeSize(chain->vBlocks[i], SER_DISK, CLIENT_VERSION) + 8;
        return nPos;
    }
    // Adds up what precedes transaction nTx in the file: the block's position, its header, the
    // transaction count and the transactions before it. Index 0 is the coinbase. The damage cases
    // use it to build positions that are well formed but wrong.
    static CDiskTxPos TxPos(int nHeight, unsigned int nTx)
    {
        const CBlock& block = Block(nHeight);
        unsigned int nTxPos = BlockPos(nHeight) + CBlock::HEADER_SIZE + GetSizeOfCompactSize(block.vtx.size());
        for (unsigned int i = 0; i < nTx; i++) nTxPos += ::GetSerializeSize(block.vtx[i], SER_DISK, CLIENT_VERSION);
        return CDiskTxPos(1, BlockPos(nHeight), nTxPos);
    }

    // Rewrites a stored block in place with a change that keeps its size.
    static void RewriteBlock(int nHeight, const std::function<void(CBlock&)>& change)
    {
        CBlock block = Block(nHeight);
        change(block);
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << block;
        // A block of another size would run into the next record or leave old bytes behind, and
        // the load could then fail for a reason the case did not intend.
        ASSERT_EQ(ss.size(), ::GetSerializeSize(Block(nHeight), SER_DISK, CLIENT_VERSION));
        FILE* file = fopen((GetDataDir() / "blk0001.dat").string().c_str(), "rb+");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseek(file, BlockPos(nHeight), SEEK_SET), 0);
        ASSERT_EQ(fwrite(ss.data(), 1, ss.size(), file), ss.size());
        fclose(file);
    }

    // Reads the entry first so that change() alters one detail and the rest stays as stored. The
    // database handle is gone on return, before the load under test opens the database.
    static void ChangeTxIndex(const uint256& hashTx, const std::function<void(CTxIndex&)>& change)
    {
        RawTxDB txdb("r+");
        CTxIndex txindex;
        ASSERT_TRUE(txdb.ReadTxIndex(hashTx, txindex));
        change(txindex);
        ASSERT_TRUE(txdb.UpdateTxIndex(hashTx, txindex));
    }

    static bool Load(std::string& log)
    {
        bool fResult = false;
        log = Logged([&] { fResult = LoadBlockIndex(); });
        return fResult;
    }
};

StoredChain* BlockLoad::chain = nullptr;

// ---------------------------------------------------------------------------
// A new data directory

TEST(BlockLoadFresh, GenesisWrittenIndexedAndReloaded)
{
    for (CChainParams::Network network : {CChainParams::TESTNET, CChainParams::MAIN}) {
        // Comes before the reads of Params(), because the genesis block expected below depends on
        // the network chosen here.
        ScratchDataDir dir(network);
        const uint256 hashGenesis = Params().HashGenesisBlock();
        const boost::filesystem::path pathBlocks = dir.Dir() / "blk0001.dat";

        // Without permission to start a chain nothing is written.
        EXPECT_FALSE(LoadBlockIndex(false)) << network;
        EXPECT_TRUE(mapBlockIndex.empty());
        EXPECT_FALSE(boost::filesystem::exists(pathBlocks));

        ASSERT_TRUE(LoadBlockIndex(true)) << network;
        {
            LOCK(cs_main);
            ASSERT_EQ(mapBlockIndex.size(), 1u);
            ASSERT_NE(pindexGenesisBlock, nullptr);
            EXPECT_EQ(pindexBest, pindexGenesisBlock);
            EXPECT_EQ(hashBestChain, hashGenesis);
            EXPECT_EQ(nBestHeight, 0);
            EXPECT_EQ(pindexBest->nFile, 1u);
            EXPECT_EQ(pindexBest->nBlockPos, 8u);
            EXPECT_EQ(pindexBest->hashProof, hashGenesis);
            EXPECT_EQ(nBestChainTrust, pindexBest->GetBlockTrust());
            EXPECT_EQ(Checkpoints::hashSyncCheckpoint, hashGenesis);
            EXPECT_EQ(nCoinbaseMaturity, network == CChainParams::TESTNET ? 10 : 80);
        }
        const uintmax_t nFileSize = boost::filesystem::file_size(pathBlocks);
        // Exactly one record with its 8 bytes in front, so no space was reserved in advance.
        EXPECT_EQ(nFileSize, 8 + ::GetSerializeSize(Params().GenesisBlock(), SER_DISK, CLIENT_VERSION));
        {
            RawTxDB txdb("r");
            uint256 hash;
            std::string strKey;
            EXPECT_TRUE(txdb.ReadHashBestChain(hash));
            EXPECT_EQ(hash, hashGenesis);
            EXPECT_TRUE(txdb.ReadSyncCheckpoint(hash));
            EXPECT_EQ(hash, hashGenesis);
            EXPECT_TRUE(txdb.ReadCheckpointPubKey(strKey));
            EXPECT_EQ(strKey, CSyncCheckpoint::strMasterPubKey);
        }

        // A restart finds the same index and writes nothing new.
        const std::map<uint256, std::string> mapBefore = SnapshotIndex();
        ScratchDataDir::Restart();
        ASSERT_TRUE(LoadBlockIndex(true)) << network;
        EXPECT_EQ(SnapshotIndex(), mapBefore) << network;
        EXPECT_EQ(boost::filesystem::file_size(pathBlocks), nFileSize);
        LOCK(cs_main);
        EXPECT_EQ(pindexBest, pindexGenesisBlock);
        EXPECT_EQ(Checkpoints::hashSyncCheckpoint, hashGenesis);
    }
}

TEST(BlockLoadFresh, CheckpointMasterKeyBroughtInLine)
{
    struct Case {
        CChainParams::Network network;
        const char* pszStoredKey;  // null: no record
        bool fReset;               // the synchronized checkpoint goes back to the genesis block
    };
    // Must outlive cases, which keeps only pointers into it.
    const std::string strOther = std::string(130, '0');
    // On the main network a missing or different key sends the checkpoint back to the genesis
    // block, and an equal one leaves it alone. On the test network the checkpoint stays as stored
    // in both cases, though the key record is still corrected.
    const Case cases[] = {
        {CChainParams::MAIN, nullptr, true},
        {CChainParams::MAIN, strOther.c_str(), true},
        {CChainParams::MAIN, "", false},  // "" stands for the carried key
        {CChainParams::TESTNET, strOther.c_str(), false},
        {CChainParams::TESTNET, nullptr, false},
    };
    // A value that names no block, so finding it again after the load shows that the stored
    // checkpoint was left untouched.
    const uint256 hashOtherCheckpoint(777);
    for (const Case& c : cases) {
        ScratchDataDir dir(c.network);
        // The first load writes the genesis block, the checkpoint and the carried key. The records
        // are changed after it, so it is the load after the restart that has to react to them.
        ASSERT_TRUE(LoadBlockIndex(true));
        {
            RawTxDB txdb("r+");
            ASSERT_TRUE(txdb.WriteSyncCheckpoint(hashOtherCheckpoint));
            if (c.pszStoredKey == nullptr) {
                ASSERT_TRUE(txdb.EraseKey(std::string("strCheckpointPubKey")));
            } else if (*c.pszStoredKey != '\0') {
                ASSERT_TRUE(txdb.WriteCheckpointPubKey(c.pszStoredKey));
            }
        }
        ScratchDataDir::Restart();
        ASSERT_TRUE(LoadBlockIndex(true)) << c.network << " " << (c.pszStoredKey ? c.pszStoredKey : "(none)");
        EXPECT_EQ(Checkpoints::hashSyncCheckpoint, c.fReset ? Params().HashGenesisBlock() : hashOtherCheckpoint)
            << c.network << " " << (c.pszStoredKey ? c.pszStoredKey : "(none)");
        RawTxDB txdb("r");
        std::string strKey;
        EXPECT_TRUE(txdb.ReadCheckpointPubKey(strKey));
        EXPECT_EQ(strKey, CSyncCheckpoint::strMasterPubKey);
    }
}

// ---------------------------------------------------------------------------
// A stored chain

TEST_F(BlockLoad, LoadsTheStoredIndexAndReloadsItIdentically)
{
    ScratchDataDir dir;
    dir.CopyFrom(chain->dirStored);
    std::string log;
    ASSERT_TRUE(Load(log));

    // Every field of every entry as the chain was built, trust recomputed.
    EXPECT_EQ(SnapshotIndex(), chain->mapEntries);
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, chain->Hash(TIP));
        EXPECT_EQ(pindexBest->GetBlockHash(), chain->Hash(TIP));
        EXPECT_EQ(nBestHeight, TIP);
        EXPECT_EQ(nBestChainTrust, chain->nChainTrust);
        EXPECT_EQ(pindexGenesisBlock->GetBlockHash(), Params().HashGenesisBlock());
        EXPECT_EQ(nBestInvalidTrust, uint256());
        EXPECT_EQ(Checkpoints::hashSyncCheckpoint, Params().HashGenesisBlock());
        // Only blocks from FIRST_STAKE up have a proof of stake, so the load must collect three
        // entries, for heights 25, 26 and 27.
        std::set<std::pair<COutPoint, unsigned int>> setExpected;
        for (int h = FIRST_STAKE; h <= TIP; h++) setExpected.insert(Block(h).GetProofOfStake());
        EXPECT_EQ(setStakeSeen, setExpected);
    }
    EXPECT_TRUE(Contains(log, strprintf("LoadBlockIndex(): hashBestChain=%s  height=%d  trust=%s  date=%s\n",
                                        chain->Hash(TIP).ToString(), TIP, CBigNum(chain->nChainTrust).ToString(),
                                        DateTimeStrFormat("%x %H:%M:%S", Block(TIP).nTime))))
        << log;
    EXPECT_TRUE(Contains(log, "LoadBlockIndex(): synchronized checkpoint " + Params().HashGenesisBlock().ToString() +
                                  "\n"))
        << log;
    EXPECT_TRUE(Contains(log, "Verifying last 27 blocks at level 1\n")) << log;
    EXPECT_FALSE(Contains(log, "***")) << log;

    // A second load in the same process changes nothing.
    {
        // Calls the database loader directly. The inner scope lets go of the handle and the lock
        // before the restart below.
        LOCK(cs_main);
        CTxDB txdb("r");
        EXPECT_TRUE(txdb.LoadBlockIndex());
    }
    EXPECT_EQ(SnapshotIndex(), chain->mapEntries);

    // A restart reloads the same index.
    ScratchDataDir::Restart();
    ASSERT_TRUE(Load(log));
    EXPECT_EQ(SnapshotIndex(), chain->mapEntries);
    LOCK(cs_main);
    EXPECT_EQ(nBestChainTrust, chain->nChainTrust);
    EXPECT_EQ(setStakeSeen.size(), 3u);
}

TEST_F(BlockLoad, MissingAndDamagedRecords)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string strError;  // "" when the load succeeds
    };
    // The first three cases change single records of the database, the last two the block file.
    // The changed nonce gives block 20 another hash than its index entry has, and the cut leaves
    // only 100 bytes of it, so reading it back fails.
    const Case cases[] = {
        {"no hashBestChain", [] { RawTxDB().EraseKey(std::string("hashBestChain")); },
         "ERROR: CTxDB::LoadBlockIndex() : hashBestChain not loaded\n"},
        {"hashBestChain names no record", [] { RawTxDB().WriteHashBestChain(uint256(12345)); },
         "ERROR: CTxDB::LoadBlockIndex() : hashBestChain not found in the block index\n"},
        {"no hashSyncCheckpoint", [] { RawTxDB().EraseKey(std::string("hashSyncCheckpoint")); },
         "ERROR: CTxDB::LoadBlockIndex() : hashSyncCheckpoint not loaded\n"},
        {"a block's header damaged", [] { RewriteBlock(20, [](CBlock& b) { b.nNonce++; }); },
         "ERROR: LoadBlockIndex() : block.ReadFromDisk failed\n"},
        {"block file cut short",
         [] { boost::filesystem::resize_file(GetDataDir() / "blk0001.dat", BlockPos(20) + 100); },
         "ERROR: LoadBlockIndex() : block.ReadFromDisk failed\n"},
    };
    for (const Case& c : cases) {
        // Level 0 and level 7 must fail alike: this damage stops the load itself and is not left
        // to the verification and its roll-back.
        for (int nLevel : {0, 7}) {
            ScratchDataDir dir;
            dir.CopyFrom(chain->dirStored);
            ArgsScope args({{"-checklevel", std::to_string(nLevel)}, {"-checkblocks", "0"}});
            // The damage comes after CopyFrom, which brings the intact files. The temporary
            // RawTxDB objects in the cases are gone before Load() opens the database.
            c.damage();
            std::string log;
            EXPECT_FALSE(Load(log)) << c.name << " level " << nLevel;
            EXPECT_TRUE(Contains(log, c.strError)) << c.name << " level " << nLevel << ": " << log;
        }
    }
}

TEST_F(BlockLoad, UnparsableRecordThrows)
{
    ScratchDataDir dir;
    dir.CopyFrom(chain->dirStored);
    // The key of a real entry with a value of the wrong type. The failed read leaves
    // LoadBlockIndex as an exception, whereas the damage in the test above makes it return false.
    RawTxDB().WriteKey(std::make_pair(std::string("blockindex"), chain->Hash(5)), std::string("not a record"));
    EXPECT_THROW(LoadBlockIndex(), std::ios_base::failure);
}

TEST_F(BlockLoad, PlaceholderForAHashWithoutRecord)
{
    ScratchDataDir dir;
    dir.CopyFrom(chain->dirStored);
    ASSERT_TRUE(LoadBlockIndex());
    const uint256 hashMissing(4242);
    {
        LOCK(cs_main);
        CDiskBlockIndex diskindex(pindexBest);
        // The entry is copied from the tip in memory and only hashNext is changed, so everything
        // else about the tip loads as before.
        diskindex.hashNext = hashMissing;
        ASSERT_TRUE(RawTxDB().WriteBlockIndex(diskindex));
    }
    ScratchDataDir::Restart();
    ASSERT_TRUE(LoadBlockIndex());
    LOCK(cs_main);
    // One entry more than was stored: a hash that is only referred to still gets an entry, so that
    // pnext has something to point to.
    ASSERT_EQ(mapBlockIndex.size(), chain->mapEntries.size() + 1);
    const CBlockIndex* pindexPlaceholder = mapBlockIndex.at(hashMissing);
    EXPECT_EQ(pindexBest->pnext, pindexPlaceholder);
    // The fields hold their default values. 4294967295 is the output index of a null prevout, the
    // largest unsigned 32-bit number.
    EXPECT_EQ(DescribeEntry(pindexPlaceholder),
              "hash=" + hashMissing.ToString() + " prev=- next=- file=0 pos=0 trust=" + uint256().ToString() +
                  " height=0 mint=0 supply=0 flags=0 modifier=0000000000000000 stake=" + uint256().ToString() +
                  ":4294967295 staketime=0 proof=" + uint256().ToString() + " version=0 merkle=" +
                  uint256().ToString() + " time=0 bits=00000000 nonce=0");
}

TEST_F(BlockLoad, BestInvalidTrust)
{
    struct Case {
        const char* name;
        std::function<void()> store;
        uint256 nExpected;
    };
    // This record is optional. A missing one and one that cannot be read, here a single byte in
    // place of the number, both count as zero and do not fail the load, unlike the records in
    // MissingAndDamagedRecords.
    const Case cases[] = {
        {"missing", [] {}, uint256()},
        {"stored", [] { RawTxDB().WriteBestInvalidTrust(CBigNum(123456789)); }, uint256(123456789)},
        {"unreadable", [] { RawTxDB().WriteKey(std::string("bnBestInvalidTrust"), int8_t(1)); }, uint256()},
    };
    for (const Case& c : cases) {
        ScratchDataDir dir;
        dir.CopyFrom(chain->dirStored);
        c.store();
        ASSERT_TRUE(LoadBlockIndex()) << c.name;
        LOCK(cs_main);
        EXPECT_EQ(nBestInvalidTrust, c.nExpected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Verification

// Each kind of damage is first found at its check level; from there on the
// tip moves back to the block below the lowest damaged one.
TEST_F(BlockLoad, EachLevelFindsItsDamageAndRollsBack)
{
    const uint256 hashPay12 = Payment(12).GetHash();
    const uint256 hashPay15 = Payment(15).GetHash();
    struct Case {
        const char* name;
        int nFirstLevel;
        // Follows from the block at which the damage shows, not always the one it belongs to. A
        // wrong position for the payment in block 12 shows at 12 and gives 11. Its cleared spend
        // mark shows only at the spending block 15 and gives 14.
        int nRollbackHeight;
        std::string strFound;
        std::function<void()> damage;
    };
    // Raising the coinbase value by 1 breaks the Merkle root but not the header, so the index
    // still loads and only the verification notices. That is why level 0 finds nothing here, while
    // the changed nonce in MissingAndDamagedRecords stops the load even at level 0.
    const Case cases[] = {
        {"coinbase changed in the block file", 1, 16,
         strprintf("LoadBlockIndex() : *** found bad block at 17, hash=%s\n", chain->Hash(17).ToString()),
         [] { RewriteBlock(17, [](CBlock& b) { b.vtx[0].vout[0].nValue++; }); }},
        {"two bad blocks ten apart", 1, 6,
         strprintf("LoadBlockIndex() : *** found bad block at 7, hash=%s\n", chain->Hash(7).ToString()),
         [] {
             // Block 17 is met first on the way down from the tip, but the search goes on: the tip
             // must end below the lower bad block, at 6 and not at 16.
             RewriteBlock(17, [](CBlock& b) { b.vtx[0].vout[0].nValue++; });
             RewriteBlock(7, [](CBlock& b) { b.vtx[0].vout[0].nValue++; });
         }},
        {"indexed in another block at another transaction", 2, 11,
         "LoadBlockIndex(): *** invalid tx position for " + hashPay12.ToString() + "\n",
         [&] { ChangeTxIndex(hashPay12, [](CTxIndex& t) { t.pos = TxPos(15, 1); }); }},
        {"indexed in a block file that does not exist", 2, 11,
         "LoadBlockIndex() : *** cannot read mislocated transaction " + hashPay12.ToString() + "\n",
         [&] { ChangeTxIndex(hashPay12, [](CTxIndex& t) { t.pos.nFile = 77; }); }},
        {"indexed at the coinbase of its own block", 3, 11,
         "LoadBlockIndex(): *** invalid tx position for " + hashPay12.ToString() + "\n",
         [&] { ChangeTxIndex(hashPay12, [](CTxIndex& t) { t.pos = TxPos(12, 0); }); }},
        {"spend mark naming a block below", 4, 11,
         strprintf("LoadBlockIndex(): *** found bad spend at 12, hashBlock=%s, hashTx=%s\n",
                   chain->Hash(12).ToString(), hashPay12.ToString()),
         [&] { ChangeTxIndex(hashPay12, [](CTxIndex& t) { t.vSpent[1] = TxPos(11, 0); }); }},
        {"spend mark cleared", 5, 14,
         strprintf("LoadBlockIndex(): *** found unspent prevout %s:0 in %s\n", hashPay12.ToString(),
                   hashPay15.ToString()),
         [&] { ChangeTxIndex(hashPay12, [](CTxIndex& t) { t.vSpent[0].SetNull(); }); }},
        {"spend mark naming a transaction that does not spend it", 6, 11,
         strprintf("LoadBlockIndex(): *** spending transaction of %s:0 does not spend it\n", hashPay12.ToString()),
         [&] { ChangeTxIndex(hashPay12, [](CTxIndex& t) { t.vSpent[0] = TxPos(15, 0); }); }},
        {"block signature changed", 7, 25,
         strprintf("LoadBlockIndex() : *** found bad block at 26, hash=%s\n", chain->Hash(26).ToString()),
         [] { RewriteBlock(26, [](CBlock& b) { b.vchBlockSig[8] ^= 0x01; }); }},
    };
    for (const Case& c : cases) {
        // Nine cases at eight levels make 72 loads, each on a new copy, since a roll-back changes
        // the database.
        for (int nLevel = 0; nLevel <= 7; nLevel++) {
            ScratchDataDir dir;
            dir.CopyFrom(chain->dirStored);
            // A "-checkblocks" of 0 means the whole chain, so damage as low as block 7 is within
            // reach.
            ArgsScope args({{"-checklevel", std::to_string(nLevel)}, {"-checkblocks", "0"}});
            c.damage();
            std::string log;
            ASSERT_TRUE(Load(log)) << c.name << " level " << nLevel << ": " << log;
            const bool fFound = nLevel >= c.nFirstLevel;
            EXPECT_EQ(Contains(log, c.strFound), fFound) << c.name << " level " << nLevel << ": " << log;
            // Stricter than the check before: below the first level no other "***" message may
            // appear either.
            EXPECT_EQ(Contains(log, "***"), fFound) << c.name << " level " << nLevel << ": " << log;
            EXPECT_EQ(TipHeight(), fFound ? c.nRollbackHeight : TIP) << c.name << " level " << nLevel;
            if (fFound) {
                EXPECT_TRUE(Contains(log, strprintf("LoadBlockIndex() : *** moving best chain pointer back to block %d\n",
                                                    c.nRollbackHeight)))
                    << c.name << " level " << nLevel << ": " << log;
                // The database agrees, so the next start begins there.
                uint256 hashStored;
                EXPECT_TRUE(RawTxDB("r").ReadHashBestChain(hashStored));
                EXPECT_EQ(hashStored, chain->Hash(c.nRollbackHeight)) << c.name << " level " << nLevel;
            }
        }
    }
}

TEST_F(BlockLoad, DepthOfTheVerification)
{
    struct Case {
        const char* pszCheckBlocks;  // null: the default
        int nBadHeight;              // 0: the genesis block
        bool fFound;
        const char* pszVerifying;
    };
    // The check runs from the tip down to the tip less the given number, both included: 27 - 5 =
    // 22 is looked at and 21 is not. A negative number leaves nothing to look at, though it is
    // still printed as given.
    const Case cases[] = {
        {"5", 22, true, "Verifying last 5 blocks at level 1\n"},  // heights 27 down to 22
        {"5", 21, false, "Verifying last 5 blocks at level 1\n"},
        {nullptr, 1, true, "Verifying last 27 blocks at level 1\n"},  // 500 is more than the chain
        {"0", 1, true, "Verifying last 27 blocks at level 1\n"},
        {"0", 0, false, "Verifying last 27 blocks at level 1\n"},  // the genesis block is never verified
        {"-5", TIP, false, "Verifying last -5 blocks at level 1\n"},
    };
    for (const Case& c : cases) {
        ScratchDataDir dir;
        dir.CopyFrom(chain->dirStored);
        std::vector<std::pair<std::string, std::string>> vArgs{{"-checklevel", "1"}};
        // Left unset for null, so that the program's own default applies.
        if (c.pszCheckBlocks)
            vArgs.emplace_back("-checkblocks", c.pszCheckBlocks);
        ArgsScope args(vArgs);
        // The header stays intact, so a bad block outside the checked range goes unnoticed and the
        // tip stays where it was.
        RewriteBlock(c.nBadHeight, [](CBlock& b) { b.vtx[0].vout[0].nValue++; });
        std::string log;
        ASSERT_TRUE(Load(log)) << c.nBadHeight;
        EXPECT_TRUE(Contains(log, c.pszVerifying)) << log;
        EXPECT_EQ(TipHeight(), c.fFound ? c.nBadHeight - 1 : TIP)
            << (c.pszCheckBlocks ? c.pszCheckBlocks : "default") << " bad " << c.nBadHeight;
    }
}

// The tip cannot be moved back when a block above the good one cannot be
// disconnected: the load fails rather than report success on a bad tip.
TEST_F(BlockLoad, FailedRollbackFailsTheLoad)
{
    ScratchDataDir dir;
    dir.CopyFrom(chain->dirStored);
    ArgsScope args({{"-checklevel", "1"}, {"-checkblocks", "0"}});
    RewriteBlock(17, [](CBlock& b) { b.vtx[0].vout[0].nValue++; });
    // The payment at height 18 spends the coinbase of block 8: without that
    // coinbase's entry block 18 cannot be disconnected.
    ASSERT_TRUE(RawTxDB().EraseTxIndex(Block(8).vtx[0]));
    std::string log;
    EXPECT_FALSE(Load(log)) << log;
    EXPECT_TRUE(Contains(log, "LoadBlockIndex() : *** found bad block at 17")) << log;
    // Going back to 16 means disconnecting blocks 27 down to 17, in that order. The move gets
    // stuck at 18, and the steps already taken above it must not remain in effect.
    EXPECT_TRUE(Contains(log, "ERROR: LoadBlockIndex() : moving best chain pointer back to block 16 failed\n")) << log;
    // Memory and database stay at the old tip, as the failed move left them.
    EXPECT_EQ(TipHeight(), TIP);
    uint256 hashStored;
    EXPECT_TRUE(RawTxDB("r").ReadHashBestChain(hashStored));
    EXPECT_EQ(hashStored, chain->Hash(TIP));
}

// ---------------------------------------------------------------------------
// The tree print

TEST_F(BlockLoad, PrintBlockTreeShowsAFork)
{
    ScratchDataDir dir;
    dir.CopyFrom(chain->dirStored);
    ASSERT_TRUE(LoadBlockIndex());

    // A side branch of one proof-of-work block on block 20.
    CBlock side;
    {
        LOCK(cs_main);
        const CBlockIndex* pindexFork = mapBlockIndex.at(chain->Hash(20));
        side.hashPrevBlock = pindexFork->GetBlockHash();
        side.nTime = pindexFork->nTime + 600;
        side.nBits = GetNextTargetRequired(pindexFork, false);
        side.vtx.push_back(ChainFixture::MakeCoinBase(21, side.nTime, CScript() << OP_1, ChainFixture::POW_REWARD));
        // The order matters: the Merkle root needs the transactions, and mining needs the finished
        // header, because a later change to it would undo the proof of work.
        side.hashMerkleRoot = side.BuildMerkleTree();
        ChainFixture::Mine(side);
        ASSERT_TRUE(ProcessBlock(nullptr, &side));
        // The side block is indexed but does not become the tip, which stays at the end of the
        // longer branch.
        ASSERT_TRUE(mapBlockIndex.count(side.GetHash()));
        // TipHeight() takes cs_main again while this scope holds it, so the lock has to be
        // recursive.
        ASSERT_EQ(TipHeight(), TIP);
    }

    const std::string log = Logged([] { PrintBlockTree(); });
    std::vector<std::string> vLines;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) vLines.push_back(line);
    // 28 lines for heights 0 to 27, one for the side block and two for the connecting strokes: 31
    // in all.
    ASSERT_EQ(vLines.size(), static_cast<size_t>(TIP + 1 + 1 + 2)) << log;

    // Takes hash, bits, time and transaction count from the block itself. Only the file position
    // and the mint come from the index entry.
    auto line = [](const CBlock& block, int nHeight, const std::string& strIndent) {
        LOCK(cs_main);
        const CBlockIndex* pindex = mapBlockIndex.at(block.GetHash());
        return strprintf("%s%d (%u,%u) %s  %08x  %s  mint %7s  tx %u", strIndent, nHeight, pindex->nFile,
                         pindex->nBlockPos, block.GetHash().ToString(), block.nBits,
                         DateTimeStrFormat("%x %H:%M:%S", block.nTime), FormatMoney(pindex->nMint),
                         static_cast<unsigned int>(block.vtx.size()));
    };
    // The main chain up to the fork in column 0, the side branch one column
    // to the right, then back to column 0 for the rest of the main chain.
    for (int h = 0; h <= 20; h++) EXPECT_EQ(vLines[h], line(Block(h), h, "")) << h;
    // Checks the layout against literal text, independently of what line() puts together from the
    // index: file 1, position 8, no mint.
    EXPECT_EQ(vLines[0], strprintf("0 (1,8) %s  1f00ffff  %s  mint    0.00  tx 1", Params().HashGenesisBlock().ToString(),
                                   DateTimeStrFormat("%x %H:%M:%S", Block(0).nTime)));
    EXPECT_EQ(vLines[21], "|\\");
    EXPECT_EQ(vLines[22], line(side, 21, "| "));
    EXPECT_EQ(vLines[23], "|");
    for (int h = 21; h <= TIP; h++) EXPECT_EQ(vLines[h + 3], line(Block(h), h, "")) << h;
}
