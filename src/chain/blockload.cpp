// The block-index loader: one ordered pass over the index database's block
// records, trust in height order, the tip, and the verification of the last blocks.
#include "chain/blockload.h"

#include "chain/block.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/syncpoints.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "chain/txinputs.h"
#include "util/args.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/money.h"
#include "util/serialize.h"
#include "util/sync.h"

#include <boost/thread/thread.hpp>

#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

CBlockIndex* InsertBlockIndex(const uint256& hash)
{
    if (hash == 0)
        return nullptr;

    BlockMap::iterator mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end())
        return mi->second;

    // Owned by mapBlockIndex for the life of the process.
    CBlockIndex* pindexNew = new CBlockIndex();
    mi = mapBlockIndex.emplace(hash, pindexNew).first;
    pindexNew->phashBlock = &mi->first;
    return pindexNew;
}

namespace {

// The verification of the main chain's last blocks at start-up, level by level
// ("-checklevel"), and the block to roll back to.
class BlockIndexVerifier
{
public:
    BlockIndexVerifier(CTxDB& txdbIn, int nCheckLevelIn) : txdb(txdbIn), nCheckLevel(nCheckLevelIn) {}

    // Checks one block; false only when it cannot be read at all.
    bool VerifyBlock(CBlockIndex* pindex);

    // The predecessor of the lowest block at which a problem was found; null when none.
    CBlockIndex* Rollback() const { return pindexRollback; }

private:
    CTxDB& txdb;
    const int nCheckLevel;
    CBlockIndex* pindexRollback = nullptr;
    // The blocks walked so far, from the tip down, by their place in the block files.
    std::map<std::pair<unsigned int, unsigned int>, CBlockIndex*> mapVisitedPos;

    // Walking down from the tip, each problem lies lower than the last, so the
    // last one set is the lowest.
    void Bad(const CBlockIndex* pindex) { pindexRollback = pindex->pprev; }

    void CheckTxPosition(const CBlockIndex* pindex, const uint256& hashTx, const CTxIndex& txindex);
    void CheckSpends(const CBlockIndex* pindex, const uint256& hashTx, const CTxIndex& txindex);
    void CheckSpendingTx(const CBlockIndex* pindex, const uint256& hashTx, unsigned int nOutput,
                         const CDiskTxPos& posSpend);
    void CheckInputsSpent(const CBlockIndex* pindex, const uint256& hashTx, const CTransaction& tx);
};

bool BlockIndexVerifier::VerifyBlock(CBlockIndex* pindex)
{
    // Reading already checks the hash against the entry, and the proof
    // of work of a proof-of-work block.
    CBlock block;
    if (!block.ReadFromDisk(pindex))
        return error("LoadBlockIndex() : block.ReadFromDisk failed");

    // Level 1 and up: the block's own checks, its signature from level 7 on.
    if (nCheckLevel > 0 && !block.CheckBlock(true, true, nCheckLevel > 6)) {
        LogPrintf("LoadBlockIndex() : *** found bad block at %d, hash=%s\n", pindex->nHeight,
                  pindex->GetBlockHash().ToString());
        Bad(pindex);
    }

    // Level 2 and up: every transaction of the block against the index.
    if (nCheckLevel > 1) {
        mapVisitedPos[std::make_pair(pindex->nFile, pindex->nBlockPos)] = pindex;
        for (const CTransaction& tx : block.vtx) {
            const uint256 hashTx = tx.GetHash();
            CTxIndex txindex;
            if (txdb.ReadTxIndex(hashTx, txindex)) {
                CheckTxPosition(pindex, hashTx, txindex);
                if (nCheckLevel > 3)
                    CheckSpends(pindex, hashTx, txindex);
            }
            if (nCheckLevel > 4)
                CheckInputsSpent(pindex, hashTx, tx);
        }
    }
    return true;
}

// Level 2 and up: the transaction lies where its entry says; an entry that
// names this very block is read back from level 3 on.
void BlockIndexVerifier::CheckTxPosition(const CBlockIndex* pindex, const uint256& hashTx, const CTxIndex& txindex)
{
    if (nCheckLevel <= 2 && txindex.pos.nFile == pindex->nFile && txindex.pos.nBlockPos == pindex->nBlockPos)
        return;
    CTransaction txFound;
    if (!txFound.ReadFromDisk(txindex.pos)) {
        LogPrintf("LoadBlockIndex() : *** cannot read mislocated transaction %s\n", hashTx.ToString());
        Bad(pindex);
    } else if (txFound.GetHash() != hashTx) {
        LogPrintf("LoadBlockIndex(): *** invalid tx position for %s\n", hashTx.ToString());
        Bad(pindex);
    }
}

// Level 4 and up: every spent mark names a block walked so far.
void BlockIndexVerifier::CheckSpends(const CBlockIndex* pindex, const uint256& hashTx, const CTxIndex& txindex)
{
    unsigned int nOutput = 0;
    for (const CDiskTxPos& txpos : txindex.vSpent) {
        if (!txpos.IsNull()) {
            if (!mapVisitedPos.count(std::make_pair(txpos.nFile, txpos.nBlockPos))) {
                LogPrintf("LoadBlockIndex(): *** found bad spend at %d, hashBlock=%s, hashTx=%s\n", pindex->nHeight,
                          pindex->GetBlockHash().ToString(), hashTx.ToString());
                Bad(pindex);
            }
            if (nCheckLevel > 5)
                CheckSpendingTx(pindex, hashTx, nOutput, txpos);
        }
        nOutput++;
    }
}

// Level 6 and up: the transaction at a spent mark really spends the output.
void BlockIndexVerifier::CheckSpendingTx(const CBlockIndex* pindex, const uint256& hashTx, unsigned int nOutput,
                                         const CDiskTxPos& posSpend)
{
    CTransaction txSpend;
    if (!txSpend.ReadFromDisk(posSpend)) {
        LogPrintf("LoadBlockIndex(): *** cannot read spending transaction of %s:%i from disk\n", hashTx.ToString(),
                  nOutput);
        Bad(pindex);
        return;
    }
    if (!txSpend.CheckTransaction()) {
        LogPrintf("LoadBlockIndex(): *** spending transaction of %s:%i is invalid\n", hashTx.ToString(), nOutput);
        Bad(pindex);
        return;
    }
    const COutPoint prevout(hashTx, nOutput);
    const bool fFound = std::any_of(txSpend.vin.begin(), txSpend.vin.end(),
                                    [&](const CTxIn& txin) { return txin.prevout == prevout; });
    if (!fFound) {
        LogPrintf("LoadBlockIndex(): *** spending transaction of %s:%i does not spend it\n", hashTx.ToString(),
                  nOutput);
        Bad(pindex);
    }
}

// Level 5 and up: what the inputs spend is marked spent.
void BlockIndexVerifier::CheckInputsSpent(const CBlockIndex* pindex, const uint256& hashTx, const CTransaction& tx)
{
    for (const CTxIn& txin : tx.vin) {
        CTxIndex txindexPrev;
        if (!txdb.ReadTxIndex(txin.prevout.hash, txindexPrev))
            continue;
        if (txin.prevout.n >= txindexPrev.vSpent.size() || txindexPrev.vSpent[txin.prevout.n].IsNull()) {
            LogPrintf("LoadBlockIndex(): *** found unspent prevout %s:%i in %s\n", txin.prevout.hash.ToString(),
                      txin.prevout.n, hashTx.ToString());
            Bad(pindex);
        }
    }
}

} // namespace

bool CTxDB::LoadBlockIndex()
{
    // Start-up holds cs_main already, except when it loads the index alone
    // for a test; moving the tip back needs the lock either way.
    LOCK(cs_main);

    // Loaded once per process.
    if (!mapBlockIndex.empty())
        return true;

    // Every "blockindex" record, in key order from the smallest such key.
    {
        std::unique_ptr<leveldb::Iterator> iterator(pdb->NewIterator(leveldb::ReadOptions()));
        const CDataStream ssStartKey = SerializeKey(std::make_pair(std::string("blockindex"), uint256()));
        iterator->Seek(leveldb::Slice(ssStartKey.data(), ssStartKey.size()));
        for (; iterator->Valid(); iterator->Next()) {
            boost::this_thread::interruption_point();

            CDataStream ssKey(iterator->key().data(), iterator->key().data() + iterator->key().size(), SER_DISK,
                              CLIENT_VERSION);
            std::string strType;
            ssKey >> strType;
            if (strType != "blockindex")
                break;

            CDataStream ssValue(iterator->value().data(), iterator->value().data() + iterator->value().size(),
                                SER_DISK, CLIENT_VERSION);
            CDiskBlockIndex diskindex;
            ssValue >> diskindex;
            const uint256 blockHash = diskindex.GetBlockHash();

            CBlockIndex* pindexNew = InsertBlockIndex(blockHash);
            pindexNew->pprev = InsertBlockIndex(diskindex.hashPrev);
            pindexNew->pnext = InsertBlockIndex(diskindex.hashNext);
            pindexNew->nFile = diskindex.nFile;
            pindexNew->nBlockPos = diskindex.nBlockPos;
            pindexNew->nHeight = diskindex.nHeight;
            pindexNew->nMint = diskindex.nMint;
            pindexNew->nMoneySupply = diskindex.nMoneySupply;
            pindexNew->nFlags = diskindex.nFlags;
            pindexNew->nStakeModifier = diskindex.nStakeModifier;
            pindexNew->prevoutStake = diskindex.prevoutStake;
            pindexNew->nStakeTime = diskindex.nStakeTime;
            pindexNew->hashProof = diskindex.hashProof;
            pindexNew->nVersion = diskindex.nVersion;
            pindexNew->hashMerkleRoot = diskindex.hashMerkleRoot;
            pindexNew->nTime = diskindex.nTime;
            pindexNew->nBits = diskindex.nBits;
            pindexNew->nNonce = diskindex.nNonce;

            if (pindexGenesisBlock == nullptr && blockHash == Params().HashGenesisBlock())
                pindexGenesisBlock = pindexNew;

            if (pindexNew->IsProofOfStake())
                setStakeSeen.insert(std::make_pair(pindexNew->prevoutStake, pindexNew->nStakeTime));
        }
    }
    boost::this_thread::interruption_point();

    // Chain trust, predecessors first; placeholders take part too.
    std::vector<std::pair<int, CBlockIndex*>> vEntriesByHeight;
    vEntriesByHeight.reserve(mapBlockIndex.size());
    for (const BlockMap::value_type& item : mapBlockIndex)
        vEntriesByHeight.emplace_back(item.second->nHeight, item.second);
    std::sort(vEntriesByHeight.begin(), vEntriesByHeight.end(),
              [](const std::pair<int, CBlockIndex*>& a, const std::pair<int, CBlockIndex*>& b) {
                  if (a.first != b.first)
                      return a.first < b.first;
                  return std::less<const CBlockIndex*>()(a.second, b.second);
              });
    for (const std::pair<int, CBlockIndex*>& item : vEntriesByHeight) {
        CBlockIndex* pindex = item.second;
        pindex->nChainTrust = (pindex->pprev ? pindex->pprev->nChainTrust : uint256()) + pindex->GetBlockTrust();
    }

    // The tip.
    if (!ReadHashBestChain(hashBestChain)) {
        if (pindexGenesisBlock == nullptr)
            return true;
        return error("CTxDB::LoadBlockIndex() : hashBestChain not loaded");
    }
    BlockMap::iterator miBest = mapBlockIndex.find(hashBestChain);
    if (miBest == mapBlockIndex.end())
        return error("CTxDB::LoadBlockIndex() : hashBestChain not found in the block index");
    pindexBest = miBest->second;
    nBestHeight = pindexBest->nHeight;
    nBestChainTrust = pindexBest->nChainTrust;
    pindexFindByHeightCache = nullptr;
    LogPrintf("LoadBlockIndex(): hashBestChain=%s  height=%d  trust=%s  date=%s\n", hashBestChain.ToString(),
              nBestHeight, CBigNum(nBestChainTrust).ToString(),
              DateTimeStrFormat("%x %H:%M:%S", pindexBest->GetBlockTime()));

    // The synchronized checkpoint.
    uint256 hashCheckpoint;
    if (!ReadSyncCheckpoint(hashCheckpoint))
        return error("CTxDB::LoadBlockIndex() : hashSyncCheckpoint not loaded");
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = hashCheckpoint;
    }
    LogPrintf("LoadBlockIndex(): synchronized checkpoint %s\n", hashCheckpoint.ToString());

    // The best invalid trust; 0 when missing or unreadable.
    CBigNum bnBestInvalidTrust = 0;
    ReadBestInvalidTrust(bnBestInvalidTrust);
    nBestInvalidTrust = bnBestInvalidTrust.GetUint256();

    // How deep and how thoroughly to verify.
    const int nCheckLevel = static_cast<int>(GetArg("-checklevel", int64_t(DEFAULT_CHECKLEVEL)));
    int nCheckBlocks = static_cast<int>(GetArg("-checkblocks", int64_t(DEFAULT_CHECKBLOCKS)));
    if (nCheckBlocks == 0)
        nCheckBlocks = 1000000000;
    if (nCheckBlocks > nBestHeight)
        nCheckBlocks = nBestHeight;
    LogPrintf("Verifying last %i blocks at level %i\n", nCheckBlocks, nCheckLevel);

    // From the tip down to nBestHeight - nCheckBlocks; never the genesis
    // block. The bound is taken in 64 bits so that no depth can overflow it.
    BlockIndexVerifier verifier(*this, nCheckLevel);
    const int64_t nLowestHeight = static_cast<int64_t>(nBestHeight) - nCheckBlocks;
    for (CBlockIndex* pindex = pindexBest; pindex != nullptr && pindex->pprev != nullptr; pindex = pindex->pprev) {
        boost::this_thread::interruption_point();
        if (pindex->nHeight < nLowestHeight)
            break;
        if (!verifier.VerifyBlock(pindex))
            return false;
    }

    // Back to the last good block. A tip left on a block known to be bad
    // would be a load that only looks successful, so a failed move fails it.
    CBlockIndex* pindexRollback = verifier.Rollback();
    if (pindexRollback != nullptr) {
        boost::this_thread::interruption_point();
        LogPrintf("LoadBlockIndex() : *** moving best chain pointer back to block %d\n", pindexRollback->nHeight);
        CBlock block;
        if (!block.ReadFromDisk(pindexRollback))
            return error("LoadBlockIndex() : block.ReadFromDisk failed");
        CTxDB txdbRollback("r+");
        if (!block.SetBestChain(txdbRollback, pindexRollback))
            return error("LoadBlockIndex() : moving best chain pointer back to block %d failed",
                         pindexRollback->nHeight);
    }

    return true;
}

bool LoadBlockIndex(bool fAllowGenesis)
{
    LOCK(cs_main);

    // The test network matures coins sooner.
    if (Params().NetworkID() == CChainParams::TESTNET)
        nCoinbaseMaturity = 10;

    CTxDB txdb("cr+");
    if (!txdb.LoadBlockIndex())
        return false;

    // A new database starts with the genesis block.
    if (mapBlockIndex.empty()) {
        if (!fAllowGenesis)
            return false;
        CBlock block = Params().GenesisBlock();
        const uint256 hashGenesis = Params().HashGenesisBlock();
        unsigned int nFile = 0, nBlockPos = 0;
        if (!block.WriteToDisk(nFile, nBlockPos))
            return error("LoadBlockIndex() : writing genesis block to disk failed");
        if (!block.AddToBlockIndex(nFile, nBlockPos, hashGenesis))
            return error("LoadBlockIndex() : genesis block not accepted");
        if (!Checkpoints::WriteSyncCheckpoint(hashGenesis))
            return error("LoadBlockIndex() : failed to init sync checkpoint");
    }

    // The checkpoint master key this program carries.
    std::string strPubKey;
    if (!txdb.ReadCheckpointPubKey(strPubKey) || strPubKey != CSyncCheckpoint::strMasterPubKey) {
        txdb.TxnBegin();
        if (!txdb.WriteCheckpointPubKey(CSyncCheckpoint::strMasterPubKey))
            return error("LoadBlockIndex() : failed to write new checkpoint master key to db");
        if (!txdb.TxnCommit())
            return error("LoadBlockIndex() : failed to commit new checkpoint master key to db");
        if (Params().NetworkID() == CChainParams::MAIN && !Checkpoints::ResetSyncCheckpoint())
            return error("LoadBlockIndex() : failed to reset sync-checkpoint");
    }

    return true;
}

void PrintBlockTree()
{
    // The children of every entry, in the map's key order.
    std::map<const CBlockIndex*, std::vector<CBlockIndex*>> mapNext;
    for (const BlockMap::value_type& item : mapBlockIndex)
        mapNext[item.second->pprev].push_back(item.second);

    if (pindexGenesisBlock == nullptr)
        return;
    std::vector<std::pair<int, CBlockIndex*>> vStack;
    vStack.emplace_back(0, pindexGenesisBlock);
    int nPrevCol = 0;

    // Depth first from the genesis block, one column per branch.
    while (!vStack.empty()) {
        const int nCol = vStack.back().first;
        CBlockIndex* pindex = vStack.back().second;
        vStack.pop_back();

        // Into a new column, or back to an earlier one.
        std::string strLine;
        if (nCol > nPrevCol) {
            for (int i = 0; i < nCol - 1; i++)
                strLine += "| ";
            strLine += "|\\\n";
        } else if (nCol < nPrevCol) {
            for (int i = 0; i < nCol; i++)
                strLine += "| ";
            strLine += "|\n";
        }
        nPrevCol = nCol;

        // An unreadable block prints as an empty one.
        CBlock block;
        if (!block.ReadFromDisk(pindex))
            block = CBlock();
        for (int i = 0; i < nCol; i++)
            strLine += "| ";
        strLine += strprintf("%d (%u,%u) %s  %08x  %s  mint %7s  tx %u\n", pindex->nHeight, pindex->nFile,
                             pindex->nBlockPos, block.GetHash().ToString(), block.nBits,
                             DateTimeStrFormat("%x %H:%M:%S", static_cast<int64_t>(block.nTime)),
                             FormatMoney(pindex->nMint), static_cast<unsigned int>(block.vtx.size()));
        LogPrintf("%s", strLine);

        // The main-chain child first, so that it is popped last and keeps the column.
        std::vector<CBlockIndex*>& vNext = mapNext[pindex];
        for (size_t i = 0; i < vNext.size(); i++) {
            if (vNext[i]->pnext != nullptr) {
                std::swap(vNext[0], vNext[i]);
                break;
            }
        }

        // The children, the first in this column and each further one to its right.
        for (size_t i = 0; i < vNext.size(); i++)
            vStack.emplace_back(nCol + static_cast<int>(i), vNext[i]);
    }
}
