// Block acceptance and processing.
#include "chain/blockaccept.h"

#include "chain/block.h"
#include "chain/blockcheck.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/checkpoints.h"
#include "chain/kernel.h"
#include "chain/orphanblocks.h"
#include "chain/syncpoints.h"
#include "chain/targets.h"
#include "chain/txcheck.h"
#include "net/node.h"
#include "net/protocol.h"
#include "script/key.h"
#include "script/script.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "util/version.h"

#include <algorithm>
#include <exception>
#include <vector>

bool CBlock::AcceptBlock()
{
    AssertLockHeld(cs_main);

    if (nVersion > CURRENT_VERSION)
        return DoS(100, error("AcceptBlock() : reject unknown block version %d", nVersion));

    const uint256 hash = GetHash();
    if (mapBlockIndex.count(hash))
        return error("AcceptBlock() : block already in mapBlockIndex");
    BlockMap::iterator mi = mapBlockIndex.find(hashPrevBlock);
    if (mi == mapBlockIndex.end())
        return DoS(10, error("AcceptBlock() : prev block not found"));
    CBlockIndex* pindexPrev = mi->second;
    const int nHeight = pindexPrev->nHeight + 1;

    if (IsProofOfWork() && nHeight > LAST_POW_BLOCK_HEIGHT)
        return DoS(100, error("AcceptBlock() : reject proof-of-work at height %d", nHeight));

    const int64_t nTimeBlock = static_cast<int64_t>(nTime);
    if (nTimeBlock > static_cast<int64_t>(vtx[0].nTime) + MAX_CLOCK_DRIFT)
        return DoS(50, error("AcceptBlock() : coinbase timestamp is too early"));
    if (IsProofOfStake() && !CheckCoinStakeTimestamp(nTimeBlock, static_cast<int64_t>(vtx[1].nTime)))
        return DoS(50, error("AcceptBlock() : coinstake timestamp violation nTimeBlock=%d nTimeTx=%u", nTimeBlock,
                             vtx[1].nTime));

    const unsigned int nBitsRequired = GetNextTargetRequired(pindexPrev, IsProofOfStake());
    if (nBits != nBitsRequired)
        return DoS(100, error("AcceptBlock() : incorrect %s, nBits: %d, Target: %d",
                              IsProofOfWork() ? "proof-of-work" : "proof-of-stake", nBits, nBitsRequired));

    if (nTimeBlock <= pindexPrev->GetMedianTimePast() || nTimeBlock + MAX_CLOCK_DRIFT < pindexPrev->GetBlockTime())
        return error("AcceptBlock() : block's timestamp is too early");

    for (const CTransaction& tx : vtx)
        if (!IsFinalTx(tx, nHeight, nTimeBlock))
            return DoS(10, error("AcceptBlock() : contains a non-final transaction"));

    if (!Checkpoints::CheckHardened(nHeight, hash))
        return DoS(100, error("AcceptBlock() : rejected by hardened checkpoint lock-in at %d", nHeight));

    // The proof hash the index keeps: the kernel hash, or the block hash.
    uint256 hashProof;
    if (IsProofOfStake()) {
        uint256 targetProofOfStake;
        // The coin stake's points (a bad signature, a missed kernel) become
        // the block's, so that the sender of the block is charged them.
        if (!CheckProofOfStake(vtx[1], nBits, hashProof, targetProofOfStake))
            return DoS(vtx[1].nDoS, error("AcceptBlock() : check proof-of-stake failed for block %s", hash.ToString()));
    } else {
        hashProof = hash;
    }

    if (!Checkpoints::CheckSync(hash, pindexPrev)) {
        if (Checkpoints::nCheckpointPolicy == Checkpoints::CPT_STRICT)
            return error("AcceptBlock() : rejected by synchronized checkpoint");
        if (Checkpoints::nCheckpointPolicy == Checkpoints::CPT_ADVISORY)
            strMiscWarning = _("WARNING: syncronized checkpoint violation detected, but skipped!");
    }

    // The coinbase begins with a push of the height.
    const CScript expect = CScript() << static_cast<int64_t>(nHeight);
    const CScript& scriptSig = vtx[0].vin[0].scriptSig;
    if (scriptSig.size() < expect.size() || !std::equal(expect.begin(), expect.end(), scriptSig.begin()))
        return DoS(100, error("AcceptBlock() : block height mismatch in coinbase"));

    // Store the block: disk space, then the block file.
    if (!CheckDiskSpace(::GetSerializeSize(*this, SER_DISK, CLIENT_VERSION)))
        return error("AcceptBlock() : out of disk space");
    unsigned int nFile = 0, nBlockPos = 0;
    bool fWritten = false;
    try {
        fWritten = WriteToDisk(nFile, nBlockPos);
    } catch (const std::exception& e) {
        // A failed write has already been cut back off the file; it is a
        // failure to store like any other, not a reason to unwind the caller.
        LogPrintf("AcceptBlock() : %s\n", e.what());
    }
    if (!fWritten)
        return error("AcceptBlock() : WriteToDisk failed");

    // Index it; the tip moves when its chain has more trust.
    if (!AddToBlockIndex(nFile, nBlockPos, hashProof))
        return error("AcceptBlock() : AddToBlockIndex failed");

    // Relay a new tip to the peers that are not far behind it.
    if (hashBestChain == hash) {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            // In 64 bits: the height is the peer's own word, any int at all.
            const int64_t nBehind = pnode->nStartingHeight != -1 ? int64_t(pnode->nStartingHeight) - 2000
                                                                 : int64_t(Checkpoints::GetTotalBlocksEstimate());
            if (nBestHeight > nBehind)
                pnode->PushInventory(CInv(MSG_BLOCK, hash));
        }
    }

    // A pending checkpoint may have waited for this block.
    Checkpoints::AcceptPendingSyncCheckpoint();
    return true;
}

namespace {

// No parked block builds on the hash and the pending checkpoint does not want
// it: the cases in which a second block on a known stake is refused.
bool NotAwaited(const uint256& hash)
{
    return !mapOrphanBlocksByPrev.count(hash) && !Checkpoints::WantedByPendingSyncCheckpoint(hash);
}

// Accepts, breadth first, every parked block that waits for hashAccepted or
// for a block accepted on the way. A parked block that fails is dropped.
void AcceptWaitingOrphans(const uint256& hashAccepted)
{
    std::vector<uint256> vWorkQueue{hashAccepted};
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        const uint256 hashPrev = vWorkQueue[i];
        // Copied first: erasing a record changes the range being walked.
        std::vector<uint256> vWaiting;
        auto range = mapOrphanBlocksByPrev.equal_range(hashPrev);
        for (auto it = range.first; it != range.second; ++it) vWaiting.push_back(it->second->hashBlock);

        for (const uint256& hashOrphan : vWaiting) {
            std::map<uint256, COrphanBlock*>::iterator mi = mapOrphanBlocks.find(hashOrphan);
            if (mi == mapOrphanBlocks.end())
                continue;
            CBlock block;
            CDataStream ss(mi->second->vchBlock, SER_DISK, CLIENT_VERSION);
            ss >> block;
            block.BuildMerkleTree();
            if (block.AcceptBlock())
                vWorkQueue.push_back(hashOrphan);
            EraseOrphanBlock(hashOrphan);
        }
    }
}

} // namespace

bool ProcessBlock(CNode* pfrom, CBlock* pblock)
{
    AssertLockHeld(cs_main);

    // Already known.
    const uint256 hash = pblock->GetHash();
    BlockMap::const_iterator mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end())
        return error("ProcessBlock() : already have block %d %s", mi->second->nHeight, hash.ToString());
    if (mapOrphanBlocks.count(hash))
        return error("ProcessBlock() : already have block (orphan) %s", hash.ToString());

    // A second block on an indexed stake, refused before any costly check.
    const std::pair<COutPoint, unsigned int> stake = pblock->GetProofOfStake();
    if (pblock->IsProofOfStake() && setStakeSeen.count(stake) && NotAwaited(hash))
        return error("ProcessBlock() : duplicate proof-of-stake (%s, %d) for block %s", stake.first.ToString(),
                     stake.second, hash.ToString());

    // A side block from before the synchronized checkpoint.
    CBlockIndex* pcheckpoint = Checkpoints::GetSyncCheckpoint();
    if (pcheckpoint != nullptr && pblock->hashPrevBlock != hashBestChain &&
        !Checkpoints::WantedByPendingSyncCheckpoint(hash)) {
        const int64_t deltaTime = static_cast<int64_t>(pblock->nTime) - pcheckpoint->GetBlockTime();
        if (deltaTime < -MAX_TIME_BEFORE_SYNC_CHECKPOINT) {
            if (pfrom)
                pfrom->Misbehaving(1);
            return error("ProcessBlock() : block with timestamp before last checkpoint");
        }
    }

    // One encoding of the block signature, so that a re-encoded copy
    // cannot pass for a different block.
    if (pblock->IsProofOfWork())
        pblock->vchBlockSig.clear();
    else if (!ReserealizeSignature(pblock->vchBlockSig))
        LogPrintf("WARNING: ProcessBlock() : ReserealizeBlockSignature FAILED\n");

    if (!pblock->CheckBlock())
        return error("ProcessBlock() : CheckBlock FAILED");

    // Ask the sender for the block of a pending checkpoint that is still missing.
    if (!IsInitialBlockDownload())
        Checkpoints::AskForPendingSyncCheckpoint(pfrom);

    // Unknown predecessor: park the block whatever its source, so that
    // blocks from a file or the RPC interface wait like those from peers; only
    // asking for the missing chain needs a peer.
    if (!mapBlockIndex.count(pblock->hashPrevBlock)) {
        LogPrintf("ProcessBlock: ORPHAN BLOCK %lu, prev=%s\n", mapOrphanBlocks.size(),
                  pblock->hashPrevBlock.ToString());
        if (pblock->IsProofOfStake() && setStakeSeenOrphan.count(stake) && NotAwaited(hash))
            return error("ProcessBlock() : duplicate proof-of-stake (%s, %d) for orphan block %s",
                         stake.first.ToString(), stake.second, hash.ToString());
        PruneOrphanBlocks();
        COrphanBlock* pblockOrphan = AddOrphanBlock(*pblock);
        if (pfrom) {
            pfrom->PushGetBlocks(pindexBest, GetOrphanRoot(hash));
            if (!IsInitialBlockDownload())
                pfrom->AskFor(CInv(MSG_BLOCK, WantedByOrphan(pblockOrphan)));
        }
        return true;
    }

    if (!pblock->AcceptBlock())
        return error("ProcessBlock() : AcceptBlock FAILED");

    // Blocks parked for this one follow it in.
    AcceptWaitingOrphans(hash);

    // Accepted. A node that holds the checkpoint master key then checkpoints the
    // chain anew, on blocks from peers.
    LogPrintf("ProcessBlock: ACCEPTED\n");
    if (pfrom && !CSyncCheckpoint::strMasterPrivKey.empty())
        Checkpoints::SendSyncCheckpoint(Checkpoints::AutoSelectSyncCheckpoint());
    return true;
}
