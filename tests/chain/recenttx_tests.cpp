// The recently connected transactions: an entry answers only for its id at its
// position and the oldest go first; an import that takes its spent
// transactions from here stores what an import reading every one from the
// block files stores, and every entry is what its position holds.
#include "chain/recenttx.h"

#include "chain/blockimport.h"
#include "chain/blockload.h"
#include "chain/txdb.h"
#include "common/chain/heavy_chain.h"
#include "common/chain/stored_chain.h"
#include "util/serialize.h"

#include <gtest/gtest.h>

#include <leveldb/db.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

using namespace stored_chain;

namespace {

CTransaction TxPaying(int64_t nValue)
{
    CTransaction tx;
    tx.vin.resize(1);
    tx.vout.push_back(CTxOut(nValue, CScript() << OP_1));
    return tx;
}

size_t SizeOf(const CTransaction& tx) { return ::GetSerializeSize(tx, SER_DISK, CLIENT_VERSION); }

TEST(RecentTransactions, AnswersOnlyForItsPositionAndDropsTheOldest)
{
    const CTransaction a = TxPaying(1), b = TxPaying(2), c = TxPaying(3);
    const CDiskTxPos posA(1, 100, 180), posB(1, 100, 260), posC(2, 0, 90);
    CRecentTransactions recent(SizeOf(a) + SizeOf(b));
    recent.Add(a.GetHash(), posA, a, SizeOf(a));
    recent.Add(b.GetHash(), posB, b, SizeOf(b));

    struct Case {
        const char* name;
        uint256 hash;
        CDiskTxPos pos;
        bool fFound;
    };
    const Case cases[] = {
        {"its id at its position", a.GetHash(), posA, true},
        {"its id elsewhere", a.GetHash(), posB, false},
        {"another id at its position", c.GetHash(), posA, false},
        {"the second one", b.GetHash(), posB, true},
    };
    for (const Case& k : cases) {
        CTransaction tx = c;
        EXPECT_EQ(recent.Get(k.hash, k.pos, tx), k.fFound) << k.name;
        EXPECT_EQ(tx.GetHash(), k.fFound ? k.hash : c.GetHash()) << k.name << ": untouched when not found";
    }

    // A third one does not fit beside both: the oldest goes.
    CTransaction tx;
    recent.Add(c.GetHash(), posC, c, SizeOf(c));
    EXPECT_FALSE(recent.Get(a.GetHash(), posA, tx));
    EXPECT_TRUE(recent.Get(b.GetHash(), posB, tx));
    EXPECT_TRUE(recent.Get(c.GetHash(), posC, tx));
    EXPECT_EQ(recent.Bytes(), SizeOf(b) + SizeOf(c));

    // Added again at another place, an entry answers there only, and it is
    // then the newest.
    recent.Add(b.GetHash(), posA, b, SizeOf(b));
    EXPECT_FALSE(recent.Get(b.GetHash(), posB, tx));
    EXPECT_TRUE(recent.Get(b.GetHash(), posA, tx));
    recent.Add(a.GetHash(), posA, a, SizeOf(a));
    EXPECT_FALSE(recent.Get(c.GetHash(), posC, tx));
    EXPECT_TRUE(recent.Get(b.GetHash(), posA, tx));
    EXPECT_EQ(recent.size(), 2u);

    // A score belongs to the judged copy, not to the entry.
    CTransaction scored = TxPaying(4);
    scored.nDoS = 10;
    recent.Add(scored.GetHash(), posC, scored, SizeOf(scored));
    ASSERT_TRUE(recent.Get(scored.GetHash(), posC, tx));
    EXPECT_EQ(tx.nDoS, 0);

    recent.SetMaxBytes(0);
    EXPECT_EQ(recent.size(), 0u);
    recent.Add(a.GetHash(), posA, a, SizeOf(a));
    EXPECT_FALSE(recent.Get(a.GetHash(), posA, tx));
}

// What an import leaves: every record of the index database and the bytes of
// the first block file.
struct Stored {
    std::map<std::string, std::string> mapRecords;
    std::string strBlocks;
    uint256 hashTip;
};

Stored Import(const HeavyChain& chain, size_t nMaxBytes)
{
    Stored stored;
    recentTransactions.SetMaxBytes(nMaxBytes);
    {
        ScratchDataDir dir;
        EXPECT_TRUE(LoadBlockIndex());
        EXPECT_TRUE(LoadExternalBlockFile(std::fopen(chain.bootstrap.string().c_str(), "rb")));
        {
            LOCK(cs_main);
            stored.hashTip = hashBestChain;
            if (nMaxBytes > 0) {
                // Each entry is what the block file holds at its place.
                EXPECT_GT(recentTransactions.size(), 0u);
                size_t nChecked = 0;
                CTxDB txdb("r");
                for (const CBlock& block : chain.vBlocks)
                    for (const CTransaction& tx : block.vtx) {
                        CTxIndex txindex;
                        CTransaction txRemembered, txRead;
                        if (!txdb.ReadTxIndex(tx.GetHash(), txindex) ||
                            !recentTransactions.Get(tx.GetHash(), txindex.pos, txRemembered))
                            continue;
                        EXPECT_TRUE(txRead.ReadFromDisk(txindex.pos));
                        EXPECT_EQ(txRemembered.GetHash(), txRead.GetHash());
                        EXPECT_EQ(txRemembered.ToString(), txRead.ToString());
                        nChecked++;
                    }
                EXPECT_EQ(nChecked, recentTransactions.size());
            }
        }
        ScratchDataDir::Restart();
        std::ifstream blocks((dir.Dir() / "blk0001.dat").string(), std::ios::binary);
        stored.strBlocks.assign(std::istreambuf_iterator<char>(blocks), std::istreambuf_iterator<char>());
        leveldb::DB* db = nullptr;
        EXPECT_TRUE(leveldb::DB::Open(leveldb::Options(), (dir.Dir() / "txleveldb").string(), &db).ok());
        std::unique_ptr<leveldb::DB> owner(db);
        std::unique_ptr<leveldb::Iterator> it(db->NewIterator(leveldb::ReadOptions()));
        for (it->SeekToFirst(); it->Valid(); it->Next())
            stored.mapRecords[it->key().ToString()] = it->value().ToString();
    }
    recentTransactions.SetMaxBytes(4'000'000);
    return stored;
}

TEST(RecentTransactions, ImportStoresWhatAnImportReadingTheBlockFilesStores)
{
    // 60 blocks, the last 40 with ten spends each of the block before's outputs.
    const HeavyChain chain(60, 10);
    const Stored fromFiles = Import(chain, 0);
    const Stored remembered = Import(chain, 4'000'000);
    EXPECT_EQ(fromFiles.hashTip, chain.hashTip);
    EXPECT_EQ(remembered.hashTip, chain.hashTip);
    EXPECT_EQ(remembered.strBlocks, fromFiles.strBlocks);
    EXPECT_GT(fromFiles.mapRecords.size(), 400u);
    EXPECT_TRUE(remembered.mapRecords == fromFiles.mapRecords);
}

} // namespace
