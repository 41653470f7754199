// Connecting and disconnecting blocks, indexing new blocks and moving the tip,
// with the reorganisation to a branch of more trust.
#include "chain/chainconnect.h"

#include "chain/block.h"
#include "chain/blockcheck.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/checkpoints.h"
#include "chain/kernel.h"
#include "chain/recenttx.h"
#include "chain/scriptcheck.h"
#include "chain/targets.h"
#include "chain/transaction.h"
#include "chain/txaccept.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "script/interpreter.h"
#include "util/args.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/loghold.h"
#include "util/runcommand.h"
#include "util/serialize.h"
#include "util/ui_interface.h"

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

int64_t nTimeBestReceived = 0;
uint256 hashPrevBestCoinBase;

namespace {

// Asked before every commit of a chain change when set
// (SetChainCommitFailureForTests); empty in the node.
std::function<bool()> fnFailChainCommit;

// How many recent blocks the version warning looks at, and how many of them
// must carry a newer version before the user is told to upgrade.
constexpr int UPGRADE_CHECK_BLOCKS = 100;
constexpr int UPGRADE_WARN_THRESHOLD = UPGRADE_CHECK_BLOCKS / 2;

// The wallet notifications of the chain change being written: raised only once
// its batch has committed, so that a wallet never records a block the database
// does not hold. Guarded by cs_main; empty whenever no chain change is open.
struct PendingWalletSync {
    std::shared_ptr<const CBlock> pblock;
    bool fConnect;
};
std::vector<PendingWalletSync> vPendingWalletSync;

void QueueWalletSync(const CBlock& block, bool fConnect)
{
    vPendingWalletSync.push_back({std::make_shared<const CBlock>(block), fConnect});
}

void DeliverWalletSync()
{
    std::vector<PendingWalletSync> vDeliver;
    vDeliver.swap(vPendingWalletSync);
    for (const PendingWalletSync& pending : vDeliver)
        for (const CTransaction& tx : pending.pblock->vtx)
            SyncWithWallets(tx, pending.pblock.get(), pending.fConnect);
}

void DropWalletSync() { vPendingWalletSync.clear(); }

// Every commit of a chain change goes through here, so that a test can make
// one fail the way a refusing database does.
bool CommitChainBatch(CTxDB& txdb)
{
    if (fnFailChainCommit && fnFailChainCommit()) {
        txdb.TxnAbort();
        LogPrintf("LevelDB batch commit failure: %s\n", "injected by a test");
        return false;
    }
    return txdb.TxnCommit();
}

// The mint values ConnectBlock sets on entries before their batch commits, so
// that a dropped batch can put them back.
class MintSnapshot
{
public:
    void Save(CBlockIndex* pindex) { vSaved.push_back({pindex, pindex->nMint, pindex->nMoneySupply}); }
    void Restore()
    {
        for (const Saved& saved : vSaved) {
            saved.pindex->nMint = saved.nMint;
            saved.pindex->nMoneySupply = saved.nMoneySupply;
        }
    }

private:
    struct Saved {
        CBlockIndex* pindex;
        int64_t nMint;
        int64_t nMoneySupply;
    };
    std::vector<Saved> vSaved;
};

// The trust of the entry's own block: its chain trust less its predecessor's.
uint256 OwnTrust(const CBlockIndex* pindex)
{
    return pindex->pprev ? pindex->nChainTrust - pindex->pprev->nChainTrust : pindex->nChainTrust;
}

std::string DescribeEntry(const CBlockIndex* pindex)
{
    return strprintf("%s  height=%d  trust=%s  blocktrust=%d  date=%s", pindex->GetBlockHash().ToString(),
                     pindex->nHeight, CBigNum(pindex->nChainTrust).ToString(), OwnTrust(pindex).GetLow64(),
                     DateTimeStrFormat("%x %H:%M:%S", pindex->GetBlockTime()));
}

// The main-chain links change: lookups by height must start afresh.
void ChainLinksChanged() { pindexFindByHeightCache = nullptr; }

// Disconnects pindexBest's branch down to the fork with pindexNew's and
// connects pindexNew's branch up to pindexNew, inside the caller's open batch,
// and commits it. Memory (links, pool, wallets) changes only after the commit.
// On false nothing has been committed; the caller drops the batch, and the
// mint values of the entries it tried to connect are back as they were.
bool Reorganize(CTxDB& txdb, CBlockIndex* pindexNew, MintSnapshot& mints)
{
    LogPrintf("REORGANIZE\n");

    // Find the fork.
    CBlockIndex* pfork = pindexBest;
    CBlockIndex* plonger = pindexNew;
    while (pfork != plonger) {
        while (plonger->nHeight > pfork->nHeight) {
            if ((plonger = plonger->pprev) == nullptr)
                return error("Reorganize() : plonger->pprev is null");
        }
        if (pfork == plonger)
            break;
        if ((pfork = pfork->pprev) == nullptr)
            return error("Reorganize() : pfork->pprev is null");
    }

    // The old branch, tip first, and the new one, lowest first.
    std::vector<CBlockIndex*> vDisconnect;
    for (CBlockIndex* pindex = pindexBest; pindex != pfork; pindex = pindex->pprev)
        vDisconnect.push_back(pindex);
    std::vector<CBlockIndex*> vConnect;
    for (CBlockIndex* pindex = pindexNew; pindex != pfork; pindex = pindex->pprev)
        vConnect.push_back(pindex);
    std::reverse(vConnect.begin(), vConnect.end());

    LogPrintf("REORGANIZE: Disconnect %u blocks; %s..%s\n", vDisconnect.size(), pfork->GetBlockHash().ToString(),
              pindexBest->GetBlockHash().ToString());
    LogPrintf("REORGANIZE: Connect %u blocks; %s..%s\n", vConnect.size(), pfork->GetBlockHash().ToString(),
              pindexNew->GetBlockHash().ToString());

    // Disconnect the old branch; its transactions, lowest block first and each
    // block's in block order, are offered to the pool afterwards. Blocks below
    // the last hard checkpoint give none back.
    std::list<CTransaction> vResurrect;
    for (CBlockIndex* pindex : vDisconnect) {
        CBlock block;
        if (!block.ReadFromDisk(pindex))
            return error("Reorganize() : ReadFromDisk for disconnect failed");
        if (!block.DisconnectBlock(txdb, pindex))
            return error("Reorganize() : DisconnectBlock %s failed", pindex->GetBlockHash().ToString());
        if (pindex->nHeight > Checkpoints::GetTotalBlocksEstimate()) {
            for (auto it = block.vtx.rbegin(); it != block.vtx.rend(); ++it)
                if (!it->IsCoinBase() && !it->IsCoinStake())
                    vResurrect.push_front(*it);
        }
    }

    // Connect the new branch; its transactions leave the pool afterwards.
    std::vector<CTransaction> vDelete;
    for (CBlockIndex* pindex : vConnect) {
        CBlock block;
        if (!block.ReadFromDisk(pindex))
            return error("Reorganize() : ReadFromDisk for connect failed");
        mints.Save(pindex);
        if (!block.ConnectBlock(txdb, pindex))
            return error("Reorganize() : ConnectBlock %s failed", pindex->GetBlockHash().ToString());
        vDelete.insert(vDelete.end(), block.vtx.begin(), block.vtx.end());
    }

    if (!txdb.WriteHashBestChain(pindexNew->GetBlockHash()))
        return error("Reorganize() : WriteHashBestChain failed");
    if (!CommitChainBatch(txdb))
        return error("Reorganize() : TxnCommit failed");

    // The database holds the new branch: only now does memory follow.
    for (CBlockIndex* pindex : vDisconnect)
        if (pindex->pprev)
            pindex->pprev->pnext = nullptr;
    for (CBlockIndex* pindex : vConnect)
        if (pindex->pprev)
            pindex->pprev->pnext = pindex;
    ChainLinksChanged();
    DeliverWalletSync();

    for (CTransaction& tx : vResurrect)
        AcceptToMemoryPool(mempool, tx, false, nullptr);
    for (const CTransaction& tx : vDelete) {
        mempool.remove(tx);
        mempool.removeConflicts(tx);
    }

    LogPrintf("REORGANIZE: done\n");
    return true;
}

// Steps of SetBestChain once pindexTip is connected: the wallets' locator, the
// tip globals, the log, the version warning and "-blocknotify".
void FinishTipMove(CBlockIndex* pindexTip)
{
    const bool fIBD = IsInitialBlockDownload();
    if (pindexTip->nHeight % WALLET_LOCATOR_INTERVAL == 0 ||
        (!fIBD && pindexTip->nHeight % WALLET_LOCATOR_INTERVAL_SYNCED == 0))
        g_signals.SetBestChain(CBlockLocator(pindexTip));

    nBestHeight = pindexTip->nHeight;
    pindexFindByHeightCache = nullptr;
    hashBestChain = pindexTip->GetBlockHash();
    pindexBest = pindexTip;
    nBestChainTrust = pindexTip->nChainTrust;
    nTimeBestReceived = GetTime();
    mempool.AddTransactionsUpdated(1);

    LogPrintf("SetBestChain: new best=%s\n", DescribeEntry(pindexBest));

    if (!fIBD) {
        // Blocks of a newer version than ours mean the rules may have moved on.
        int nUpgraded = 0;
        const CBlockIndex* pindex = pindexBest;
        for (int i = 0; i < UPGRADE_CHECK_BLOCKS && pindex != nullptr; i++, pindex = pindex->pprev)
            if (pindex->nVersion > CBlock::CURRENT_VERSION)
                ++nUpgraded;
        if (nUpgraded > 0)
            LogPrintf("SetBestChain: %d of last 100 blocks above version %d\n", nUpgraded,
                      static_cast<int>(CBlock::CURRENT_VERSION));
        if (nUpgraded > UPGRADE_WARN_THRESHOLD)
            strMiscWarning = _("Warning: This version is obsolete, upgrade required!");
    }

    const std::string strCmd = GetArg("-blocknotify", "");
    if (!fIBD && !strCmd.empty()) {
        // The hash is substituted as a quoted shell word; nobody waits for the command.
        try {
            std::thread(runCommand, FormatNotifyCommand(strCmd, hashBestChain.GetHex())).detach();
        } catch (const std::system_error& e) {
            LogPrintf("SetBestChain: cannot start -blocknotify thread: %s\n", e.what());
        }
    }
}

} // namespace

void InvalidChainFound(CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    if (pindexNew->nChainTrust > nBestInvalidTrust) {
        nBestInvalidTrust = pindexNew->nChainTrust;
        CTxDB().WriteBestInvalidTrust(CBigNum(nBestInvalidTrust));
    }
    LogPrintf("InvalidChainFound: invalid block=%s\n", DescribeEntry(pindexNew));
    if (pindexBest != nullptr)
        LogPrintf("InvalidChainFound:  current best=%s\n", DescribeEntry(pindexBest));
}

namespace {

// What the walk over a block's transactions gathers for its connection.
struct BlockTotals {
    std::map<uint256, CTxIndex> mapQueuedChanges;
    int64_t nValueIn = 0;
    int64_t nValueOut = 0;
    int64_t nFees = 0;
};

// The checks of ConnectBlock after the block's own: every transaction's
// inputs in block order, then the reward limits. With pchecks the signatures
// go through the list (see CScriptCheckList::Check). Writes nothing.
// fEarlySignatures is for a walk whose failure only sends the block to a
// walk in block order: the id and signature-operation checks then come after
// the last input, so that every signature is on the pool sooner.
bool ConnectTransactions(CBlock& block, CTxDB& txdb, CBlockIndex* pindex, bool fJustCheck,
                         CScriptCheckList* pchecks, bool fEarlySignatures, BlockTotals& totals)
{
    std::vector<CTransaction>& vtx = block.vtx;
    std::map<uint256, CTxIndex>& mapQueuedChanges = totals.mapQueuedChanges;
    int64_t& nValueIn = totals.nValueIn;
    int64_t& nValueOut = totals.nValueOut;
    int64_t& nFees = totals.nFees;

    // Where the first transaction lies: after the header and the count.
    unsigned int nTxPos = fJustCheck ? 1 : pindex->nBlockPos + CBlock::HEADER_SIZE + GetSizeOfCompactSize(vtx.size());

    int64_t nStakeReward = 0;
    unsigned int nSigOps = 0;

    // A transaction id may come back only once all of its outputs are spent.
    // The index database is not written during the walk, so this answers the
    // same anywhere in it.
    auto fOverwrites = [&](const uint256& hashTx) {
        CTxIndex txindexOld;
        if (txdb.ReadTxIndex(hashTx, txindexOld)) {
            for (const CDiskTxPos& pos : txindexOld.vSpent) {
                if (pos.IsNull())
                    return true;
            }
        }
        return false;
    };

    // The ids whose check waits for the end of the walk.
    std::vector<uint256> vDeferredIds;

    // Each transaction: its inputs fetched, checked and spent, its own entry queued.
    for (CTransaction& tx : vtx) {
        const uint256 hashTx = tx.GetHash();

        if (fEarlySignatures)
            vDeferredIds.push_back(hashTx);
        else if (fOverwrites(hashTx))
            return block.DoS(100, error("ConnectBlock() : tried to overwrite transaction"));

        nSigOps += GetLegacySigOpCount(tx);
        if (!fEarlySignatures && nSigOps > MAX_BLOCK_SIGOPS)
            return block.DoS(100, error("ConnectBlock() : too many sigops"));

        const CDiskTxPos posThisTx(pindex->nFile, pindex->nBlockPos, nTxPos);
        const unsigned int nTxSize = fJustCheck ? 0 : ::GetSerializeSize(tx, SER_DISK, CLIENT_VERSION);
        nTxPos += nTxSize;

        if (tx.IsCoinBase()) {
            nValueOut += tx.GetValueOut();
        } else {
            MapPrevTx mapInputs;
            bool fInvalid = false;
            if (!tx.FetchInputs(txdb, mapQueuedChanges, true, false, mapInputs, fInvalid))
                return false;

            nSigOps += GetP2SHSigOpCount(tx, mapInputs);
            if (!fEarlySignatures && nSigOps > MAX_BLOCK_SIGOPS)
                return block.DoS(100, error("ConnectBlock() : too many sigops"));

            const int64_t nTxValueIn = tx.GetValueIn(mapInputs);
            const int64_t nTxValueOut = tx.GetValueOut();
            nValueIn += nTxValueIn;
            nValueOut += nTxValueOut;
            if (tx.IsCoinStake())
                nStakeReward = nTxValueOut - nTxValueIn;
            else
                nFees += nTxValueIn - nTxValueOut;

            const CScriptCheckScope scope(pchecks);
            if (!tx.ConnectInputs(txdb, mapInputs, mapQueuedChanges, posThisTx, pindex, true, false,
                                  SCRIPT_FLAG_NOCACHE))
                return false;
        }

        mapQueuedChanges[hashTx] = CTxIndex(posThisTx, static_cast<unsigned int>(tx.vout.size()));
        // The block lies in its file already, so the transaction is there.
        if (!fJustCheck)
            recentTransactions.Add(hashTx, posThisTx, tx, nTxSize);
    }

    // The checks left for after the signatures: a count that grows never
    // comes back under the limit, so its final value decides.
    if (fEarlySignatures) {
        if (nSigOps > MAX_BLOCK_SIGOPS)
            return block.DoS(100, error("ConnectBlock() : too many sigops"));
        for (const uint256& hashTx : vDeferredIds)
            if (fOverwrites(hashTx))
                return block.DoS(100, error("ConnectBlock() : tried to overwrite transaction"));
    }

    // Reward limits. A proof-of-stake block may not claim the fees.
    if (block.IsProofOfWork()) {
        const int64_t nReward = GetProofOfWorkReward(nFees);
        const int64_t nActual = vtx[0].GetValueOut();
        if (nActual > nReward)
            return block.DoS(50, error("ConnectBlock() : coinbase reward exceeded (actual=%d vs calculated=%d)",
                                       nActual, nReward));
    } else {
        uint64_t nCoinAge = 0;
        if (!vtx[1].GetCoinAge(txdb, nCoinAge))
            return error("ConnectBlock() : %s unable to get coin age for coinstake", vtx[1].GetHash().ToString());
        const int64_t nCalculatedStakeReward =
            GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), block.nBits, block.nTime);
        if (nStakeReward > nCalculatedStakeReward)
            return block.DoS(100, error("ConnectBlock() : coinstake pays too much(actual=%d vs calculated=%d)",
                                        nStakeReward, nCalculatedStakeReward));
    }

    return true;
}

} // namespace

bool CBlock::ConnectBlock(CTxDB& txdb, CBlockIndex* pindex, bool fJustCheck)
{
    AssertLockHeld(cs_main);
    // The block by itself; its signature was checked when it arrived.
    if (!CheckBlock(!fJustCheck, !fJustCheck, false))
        return false;

    BlockTotals totals;
    CScriptCheckPool* pool = ScriptCheckPool();
    if (pool == nullptr) {
        if (!ConnectTransactions(*this, txdb, pindex, fJustCheck, nullptr, false, totals))
            return false;
    } else {
        // The signatures run on the pool while this thread goes on with the
        // other checks. Whether the walk counts is known only once every
        // signature is in, so its log lines and points are held back until
        // then; when anything failed, a second walk in the serial order
        // (taking the signatures' results from the first) decides what is
        // reported, exactly as a walk without the pool would.
        CScriptCheckList checks(pool);
        bool fConnected;
        {
            CLogHold hold;
            std::vector<int> vDoS;
            vDoS.reserve(vtx.size() + 1);
            vDoS.push_back(nDoS);
            for (const CTransaction& tx : vtx) vDoS.push_back(tx.nDoS);
            fConnected = ConnectTransactions(*this, txdb, pindex, fJustCheck, &checks, true, totals);
            fConnected = checks.Wait() && fConnected;
            if (!fConnected) {
                hold.Discard();
                nDoS = vDoS[0];
                for (size_t i = 0; i < vtx.size(); i++) vtx[i].nDoS = vDoS[i + 1];
            }
        }
        if (!fConnected) {
            checks.Replay();
            totals = BlockTotals();
            if (!ConnectTransactions(*this, txdb, pindex, fJustCheck, &checks, false, totals))
                return false;
        }
    }
    const int64_t nValueIn = totals.nValueIn;
    const int64_t nValueOut = totals.nValueOut;
    const int64_t nFees = totals.nFees;
    const std::map<uint256, CTxIndex>& mapQueuedChanges = totals.mapQueuedChanges;

    // Coins created by the block (fees move, they are not created) and the
    // supply after it.
    pindex->nMint = nValueOut - nValueIn + nFees;
    pindex->nMoneySupply = (pindex->pprev ? pindex->pprev->nMoneySupply : 0) + nValueOut - nValueIn;
    if (!txdb.WriteBlockIndex(CDiskBlockIndex(pindex)))
        return error("Connect() : WriteBlockIndex for pindex failed");

    // Only checking: nothing is written.
    if (fJustCheck)
        return true;

    // The queued index changes, in id order.
    for (const auto& [hash, txindex] : mapQueuedChanges)
        if (!txdb.UpdateTxIndex(hash, txindex))
            return error("ConnectBlock() : UpdateTxIndex failed");

    // The predecessor's record names this block as its next; its pnext
    // follows once the batch has committed.
    if (pindex->pprev) {
        CDiskBlockIndex blockindexPrev(pindex->pprev);
        blockindexPrev.hashNext = pindex->GetBlockHash();
        if (!txdb.WriteBlockIndex(blockindexPrev))
            return error("ConnectBlock() : WriteBlockIndex failed");
    }

    // The wallets hear of the block once its batch has committed.
    QueueWalletSync(*this, true);
    return true;
}

bool CBlock::DisconnectBlock(CTxDB& txdb, CBlockIndex* pindex)
{
    AssertLockHeld(cs_main);
    for (auto it = vtx.rbegin(); it != vtx.rend(); ++it)
        if (!it->DisconnectInputs(txdb))
            return false;

    if (pindex->pprev) {
        CDiskBlockIndex blockindexPrev(pindex->pprev);
        blockindexPrev.hashNext = 0;
        if (!txdb.WriteBlockIndex(blockindexPrev))
            return error("DisconnectBlock() : WriteBlockIndex failed");
    }

    QueueWalletSync(*this, false);
    return true;
}

bool CBlock::SetBestChainInner(CTxDB& txdb, CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    MintSnapshot mints;
    mints.Save(pindexNew);

    // Connect the block and name it the tip in one batch.
    const uint256 hash = GetHash();
    if (!ConnectBlock(txdb, pindexNew) || !txdb.WriteHashBestChain(hash)) {
        txdb.TxnAbort();
        DropWalletSync();
        mints.Restore();
        InvalidChainFound(pindexNew);
        return false;
    }
    if (!CommitChainBatch(txdb)) {
        DropWalletSync();
        mints.Restore();
        return error("SetBestChain() : TxnCommit failed");
    }

    // Only now, in memory: the link from the old tip, then the wallets.
    if (pindexNew->pprev)
        pindexNew->pprev->pnext = pindexNew;
    ChainLinksChanged();
    DeliverWalletSync();

    // Its transactions leave the memory pool.
    for (const CTransaction& tx : vtx)
        mempool.remove(tx);
    return true;
}

bool CBlock::SetBestChain(CTxDB& txdb, CBlockIndex* pindexNew)
{
    AssertLockHeld(cs_main);
    // Anything still queued belongs to a change that threw before its commit.
    DropWalletSync();

    const uint256 hash = GetHash();
    if (!txdb.TxnBegin())
        return error("SetBestChain() : TxnBegin failed");

    // The entry actually connected last; it becomes the tip.
    CBlockIndex* pindexTip = pindexNew;
    if (pindexGenesisBlock == nullptr && hash == Params().HashGenesisBlock()) {
        txdb.WriteHashBestChain(hash);
        if (!CommitChainBatch(txdb))
            return error("SetBestChain() : TxnCommit failed");
        pindexGenesisBlock = pindexNew;
    } else if (hashPrevBlock == hashBestChain) {
        if (!SetBestChainInner(txdb, pindexNew))
            return error("SetBestChain() : SetBestChainInner failed");
    } else {
        assert(pindexBest != nullptr);  // the genesis block is always indexed first
        // Reorganise in one batch only up to the first block whose predecessor
        // does not beat the tip; the blocks above follow one batch each.
        std::vector<CBlockIndex*> vpindexPostponed;
        CBlockIndex* pindexIntermediate = pindexNew;
        while (pindexIntermediate->pprev && pindexIntermediate->pprev->nChainTrust > pindexBest->nChainTrust) {
            vpindexPostponed.push_back(pindexIntermediate);
            pindexIntermediate = pindexIntermediate->pprev;
        }
        if (!vpindexPostponed.empty())
            LogPrintf("Postponing %u reconnects\n", vpindexPostponed.size());

        MintSnapshot mints;
        if (!Reorganize(txdb, pindexIntermediate, mints)) {
            txdb.TxnAbort();
            DropWalletSync();
            mints.Restore();
            InvalidChainFound(pindexNew);
            return error("SetBestChain() : Reorganize failed");
        }
        pindexTip = pindexIntermediate;

        // Connect the postponed blocks, lowest first. A failure stops here
        // with the tip at the last block connected, as the database has it.
        for (auto it = vpindexPostponed.rbegin(); it != vpindexPostponed.rend(); ++it) {
            CBlock block;
            if (!block.ReadFromDisk(*it)) {
                LogPrintf("SetBestChain() : ReadFromDisk failed\n");
                break;
            }
            if (!txdb.TxnBegin()) {
                LogPrintf("SetBestChain() : TxnBegin 2 failed\n");
                break;
            }
            if (!block.SetBestChainInner(txdb, *it))
                break;
            pindexTip = *it;
        }
    }

    // It becomes the tip in memory, and the rest follows.
    FinishTipMove(pindexTip);
    return true;
}

bool CBlock::AddToBlockIndex(unsigned int nFile, unsigned int nBlockPos, const uint256& hashProof)
{
    AssertLockHeld(cs_main);
    const uint256 hash = GetHash();
    if (mapBlockIndex.count(hash))
        return error("AddToBlockIndex() : %s already exists", hash.ToString());

    // The header, the stake and the place in the tree.
    auto pindexOwned = std::make_unique<CBlockIndex>(nFile, nBlockPos, *this);
    CBlockIndex* pindexNew = pindexOwned.get();
    BlockMap::iterator miPrev = mapBlockIndex.find(hashPrevBlock);
    if (miPrev != mapBlockIndex.end()) {
        pindexNew->pprev = miPrev->second;
        pindexNew->nHeight = pindexNew->pprev->nHeight + 1;
    }
    pindexNew->nChainTrust = (pindexNew->pprev ? pindexNew->pprev->nChainTrust : uint256()) + pindexNew->GetBlockTrust();

    // The stake entropy bit, the proof hash and the stake modifier.
    if (!pindexNew->SetStakeEntropyBit(GetStakeEntropyBit(pindexNew->nHeight)))
        return error("AddToBlockIndex() : SetStakeEntropyBit() failed");
    pindexNew->hashProof = hashProof;
    uint64_t nStakeModifier = 0;
    bool fGeneratedStakeModifier = false;
    if (!ComputeNextStakeModifier(pindexNew->pprev, nStakeModifier, fGeneratedStakeModifier))
        return error("AddToBlockIndex() : ComputeNextStakeModifier() failed");
    pindexNew->SetStakeModifier(nStakeModifier, fGeneratedStakeModifier);

    // From here on the entry belongs to mapBlockIndex.
    BlockMap::iterator mi = mapBlockIndex.emplace(hash, pindexOwned.release()).first;
    if (pindexNew->IsProofOfStake())
        setStakeSeen.insert(std::make_pair(pindexNew->prevoutStake, pindexNew->nStakeTime));
    pindexNew->phashBlock = &mi->first;

    // The entry's record is written on its own, before any move of the tip.
    CTxDB txdb;
    if (!txdb.TxnBegin())
        return false;
    txdb.WriteBlockIndex(CDiskBlockIndex(pindexNew));
    if (!CommitChainBatch(txdb))
        return false;

    // The tip moves when the new chain has more trust.
    if (pindexNew->nChainTrust > nBestChainTrust)
        if (!SetBestChain(txdb, pindexNew))
            return false;

    // A new tip: the wallets hear that the old tip's coinbase changed (its depth grew).
    if (pindexNew == pindexBest) {
        g_signals.UpdatedTransaction(hashPrevBestCoinBase);
        hashPrevBestCoinBase = vtx[0].GetHash();
    }
    return true;
}

void SetChainCommitFailureForTests(std::function<bool()> fail)
{
    fnFailChainCommit = std::move(fail);
}
