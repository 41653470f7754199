// Synchronized checkpoints.
#include "chain/syncpoints.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/orphanblocks.h"
#include "chain/txdb.h"
#include "net/node.h"
#include "net/protocol.h"
#include "script/key.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <cassert>

// The main network's alert key, which also signs the checkpoints.
std::string CSyncCheckpoint::strMasterPubKey =
    "04eff6e280e6c2496d262cebd332e2a52f03f7348a2254d94f587996600df962"
    "304758d30d69246446e840e25360bc569fd0b492ec0bebb3d98c537111e37acf9b";
SecureString CSyncCheckpoint::strMasterPrivKey;

namespace Checkpoints {

int nCheckpointPolicy = CPT_STRICT;

CCriticalSection cs_hashSyncCheckpoint;
uint256 hashSyncCheckpoint;
uint256 hashPendingCheckpoint;
CSyncCheckpoint checkpointMessage;
CSyncCheckpoint checkpointMessagePending;
uint256 hashInvalidCheckpoint;

} // namespace Checkpoints

using namespace Checkpoints;

namespace {

// Makes a checkpointed block the tip when it is not on the main chain. The two
// texts are the caller's errors for a failed read and a failed switch, each
// with the block hash; after a failed switch the checkpoint is remembered as
// invalid when fMarkInvalid.
bool SetBestChainToCheckpoint(CBlockIndex* pindexCheckpoint, const char* pszReadFailed, const char* pszSwitchFailed,
                              bool fMarkInvalid)
{
    if (pindexCheckpoint->IsInMainChain())
        return true;
    const uint256 hash = pindexCheckpoint->GetBlockHash();
    CBlock block;
    if (!block.ReadFromDisk(pindexCheckpoint))
        return error(pszReadFailed, hash.ToString());
    CTxDB txdb("r+");
    if (!block.SetBestChain(txdb, pindexCheckpoint)) {
        if (fMarkInvalid)
            hashInvalidCheckpoint = hash;
        return error(pszSwitchFailed, hash.ToString());
    }
    return true;
}

// The checkpoint's vchMsg: its unsigned part in the network form.
void SetMessage(CSyncCheckpoint& checkpoint)
{
    CDataStream sMsg(SER_NETWORK, PROTOCOL_VERSION);
    sMsg << static_cast<const CUnsignedSyncCheckpoint&>(checkpoint);
    checkpoint.vchMsg.assign(sMsg.begin(), sMsg.end());
}

// Decodes hex text the way ParseHex does (blanks skipped, stopping at the
// first character that is not a pair of hex digits) straight into locked
// memory, so that no copy of the secret stays behind in ordinary heap memory.
CPrivKey DecodeSecretHex(const SecureString& strHex)
{
    auto IsSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    CPrivKey vch;
    vch.reserve(strHex.size() / 2);
    size_t i = 0;
    while (true) {
        while (i < strHex.size() && IsSpace(strHex[i]))
            i++;
        if (i >= strHex.size())
            break;
        const signed char hi = HexDigit(strHex[i++]);
        if (hi < 0 || i >= strHex.size())
            break;
        const signed char lo = HexDigit(strHex[i++]);
        if (lo < 0)
            break;
        vch.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return vch;
}

// Signs the checkpoint's vchMsg with the key in hex text (DER, uncompressed).
// A key that does not load leaves the key invalid and the signing fails.
bool SignCheckpoint(CSyncCheckpoint& checkpoint, const SecureString& strPrivKeyHex)
{
    CKey key;
    key.SetPrivKey(DecodeSecretHex(strPrivKeyHex), false);
    return key.Sign(Hash(checkpoint.vchMsg.begin(), checkpoint.vchMsg.end()), checkpoint.vchSig);
}

} // namespace

bool CSyncCheckpoint::RelayTo(CNode* pnode) const
{
    if (pnode->nVersion == 0)
        return false;
    if (pnode->hashCheckpointKnown == hashCheckpoint)
        return false;
    pnode->hashCheckpointKnown = hashCheckpoint;
    pnode->PushMessage("checkpoint", *this);
    return true;
}

bool CSyncCheckpoint::CheckSignature()
{
    const CPubKey key(ParseHex(strMasterPubKey));
    if (!key.Verify(Hash(vchMsg.begin(), vchMsg.end()), vchSig))
        return error("CSyncCheckpoint::CheckSignature() : verify signature failed");

    CDataStream sMsg(vchMsg, SER_NETWORK, PROTOCOL_VERSION);
    sMsg >> *static_cast<CUnsignedSyncCheckpoint*>(this);
    return true;
}

bool CSyncCheckpoint::ProcessSyncCheckpoint(CNode* pfrom)
{
    AssertLockHeld(cs_main);
    if (!CheckSignature())
        return false;

    LOCK(cs_hashSyncCheckpoint);
    // A block not seen yet: keep the checkpoint pending and ask for the block.
    BlockMap::iterator mi = mapBlockIndex.find(hashCheckpoint);
    if (mi == mapBlockIndex.end()) {
        hashPendingCheckpoint = hashCheckpoint;
        checkpointMessagePending = *this;
        LogPrintf("ProcessSyncCheckpoint: pending for sync-checkpoint %s\n", hashCheckpoint.ToString());
        if (pfrom) {
            pfrom->PushGetBlocks(pindexBest, hashCheckpoint);
            std::map<uint256, COrphanBlock*>::const_iterator itOrphan = mapOrphanBlocks.find(hashCheckpoint);
            pfrom->AskFor(CInv(MSG_BLOCK, itOrphan != mapOrphanBlocks.end() ? WantedByOrphan(itOrphan->second)
                                                                          : hashCheckpoint));
        }
        return false;
    }

    if (!ValidateSyncCheckpoint(hashCheckpoint))
        return false;

    if (!SetBestChainToCheckpoint(mi->second, "ProcessSyncCheckpoint: ReadFromDisk failed for sync checkpoint %s",
                                  "ProcessSyncCheckpoint: SetBestChain failed for sync checkpoint %s", true))
        return false;

    if (!WriteSyncCheckpoint(hashCheckpoint))
        return error("ProcessSyncCheckpoint(): failed to write sync checkpoint %s", hashCheckpoint.ToString());

    // It is current now; nothing is pending.
    checkpointMessage = *this;
    hashPendingCheckpoint = 0;
    checkpointMessagePending.SetNull();
    LogPrintf("ProcessSyncCheckpoint: sync-checkpoint at %s\n", hashCheckpoint.ToString());
    return true;
}

namespace Checkpoints {

int CheckpointPolicyFromText(const std::string& strPolicy)
{
    if (strPolicy == "advisory")
        return CPT_ADVISORY;
    if (strPolicy == "permissive")
        return CPT_PERMISSIVE;
    return CPT_STRICT;
}

CBlockIndex* GetSyncCheckpoint()
{
    AssertLockHeld(cs_main);
    LOCK(cs_hashSyncCheckpoint);
    BlockMap::const_iterator mi = mapBlockIndex.find(hashSyncCheckpoint);
    if (mi == mapBlockIndex.end()) {
        error("GetSyncCheckpoint: block index missing for current sync-checkpoint %s", hashSyncCheckpoint.ToString());
        return nullptr;
    }
    return mi->second;
}

bool ValidateSyncCheckpoint(const uint256& hashCheckpoint)
{
    AssertLockHeld(cs_main);
    AssertLockHeld(cs_hashSyncCheckpoint);
    // Both checkpoints must be indexed.
    BlockMap::const_iterator miSync = mapBlockIndex.find(hashSyncCheckpoint);
    if (miSync == mapBlockIndex.end())
        return error("ValidateSyncCheckpoint: block index missing for current sync-checkpoint %s",
                     hashSyncCheckpoint.ToString());
    BlockMap::const_iterator miRecv = mapBlockIndex.find(hashCheckpoint);
    if (miRecv == mapBlockIndex.end())
        return error("ValidateSyncCheckpoint: block index missing for received sync-checkpoint %s",
                     hashCheckpoint.ToString());
    const CBlockIndex* pindexSyncCheckpoint = miSync->second;
    const CBlockIndex* pindexCheckpointRecv = miRecv->second;

    // Not higher than the current one: it must be one of its ancestors,
    // and then it is simply old news.
    if (pindexCheckpointRecv->nHeight <= pindexSyncCheckpoint->nHeight) {
        const CBlockIndex* pindex = pindexSyncCheckpoint;
        while (pindex->nHeight > pindexCheckpointRecv->nHeight) {
            if (!(pindex = pindex->pprev))
                return error("ValidateSyncCheckpoint: pprev null - block index structure failure");
        }
        if (pindex->GetBlockHash() == hashCheckpoint)
            return false;
        hashInvalidCheckpoint = hashCheckpoint;
        return error("ValidateSyncCheckpoint: new sync-checkpoint %s is conflicting with current sync-checkpoint %s",
                     hashCheckpoint.ToString(), hashSyncCheckpoint.ToString());
    }

    // Higher: the current one must be among its ancestors.
    const CBlockIndex* pindex = pindexCheckpointRecv;
    while (pindex->nHeight > pindexSyncCheckpoint->nHeight) {
        if (!(pindex = pindex->pprev))
            return error("ValidateSyncCheckpoint: pprev2 null - block index structure failure");
    }
    if (pindex->GetBlockHash() != hashSyncCheckpoint) {
        hashInvalidCheckpoint = hashCheckpoint;
        return error("ValidateSyncCheckpoint: new sync-checkpoint %s is not a descendant of current sync-checkpoint %s",
                     hashCheckpoint.ToString(), hashSyncCheckpoint.ToString());
    }
    return true;
}

bool WriteSyncCheckpoint(const uint256& hashCheckpoint)
{
    LOCK(cs_hashSyncCheckpoint);
    CTxDB txdb("r+");
    txdb.TxnBegin();
    if (!txdb.WriteSyncCheckpoint(hashCheckpoint)) {
        txdb.TxnAbort();
        return error("WriteSyncCheckpoint(): failed to write to db sync checkpoint %s", hashCheckpoint.ToString());
    }
    if (!txdb.TxnCommit())
        return error("WriteSyncCheckpoint(): failed to commit to db sync checkpoint %s", hashCheckpoint.ToString());
    hashSyncCheckpoint = hashCheckpoint;
    return true;
}

bool AcceptPendingSyncCheckpoint()
{
    AssertLockHeld(cs_main);
    // Only a pending checkpoint whose block has arrived.
    LOCK(cs_hashSyncCheckpoint);
    if (hashPendingCheckpoint == 0)
        return false;
    BlockMap::iterator mi = mapBlockIndex.find(hashPendingCheckpoint);
    if (mi == mapBlockIndex.end())
        return false;

    if (!ValidateSyncCheckpoint(hashPendingCheckpoint)) {
        hashPendingCheckpoint = 0;
        checkpointMessagePending.SetNull();
        return false;
    }

    if (!SetBestChainToCheckpoint(mi->second, "AcceptPendingSyncCheckpoint: ReadFromDisk failed for sync checkpoint %s",
                                  "AcceptPendingSyncCheckpoint: SetBestChain failed for sync checkpoint %s", true))
        return false;

    if (!WriteSyncCheckpoint(hashPendingCheckpoint))
        return error("AcceptPendingSyncCheckpoint(): failed to write sync checkpoint %s",
                     hashPendingCheckpoint.ToString());

    // It is current now.
    hashPendingCheckpoint = 0;
    checkpointMessage = checkpointMessagePending;
    checkpointMessagePending.SetNull();
    LogPrintf("AcceptPendingSyncCheckpoint : sync-checkpoint at %s\n", hashSyncCheckpoint.ToString());

    // Tell every peer.
    if (!checkpointMessage.IsNull()) {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            checkpointMessage.RelayTo(pnode);
    }
    return true;
}

uint256 AutoSelectSyncCheckpoint()
{
    AssertLockHeld(cs_main);
    assert(pindexBest != nullptr);
    const CBlockIndex* pindex = pindexBest;
    while (pindex->pprev && pindex->nHeight + 499 >= pindexBest->nHeight)
        pindex = pindex->pprev;
    return pindex->GetBlockHash();
}

bool CheckSync(const uint256& hashBlock, const CBlockIndex* pindexPrev)
{
    AssertLockHeld(cs_main);
    // The test network has no checkpoint rule.
    if (Params().NetworkID() == CChainParams::TESTNET)
        return true;

    const int nHeight = pindexPrev->nHeight + 1;
    LOCK(cs_hashSyncCheckpoint);
    assert(mapBlockIndex.count(hashSyncCheckpoint));
    const CBlockIndex* pindexSync = mapBlockIndex[hashSyncCheckpoint];

    // Above the checkpoint only its descendants.
    if (nHeight > pindexSync->nHeight) {
        while (pindexPrev->nHeight > pindexSync->nHeight) {
            if (!(pindexPrev = pindexPrev->pprev))
                return error("CheckSync: pprev null - block index structure failure");
        }
        return pindexPrev == pindexSync;
    }
    // At its height only the checkpoint itself.
    if (nHeight == pindexSync->nHeight)
        return hashBlock == hashSyncCheckpoint;
    // Below it only what is already known.
    return mapBlockIndex.count(hashBlock) > 0;
}

bool WantedByPendingSyncCheckpoint(const uint256& hashBlock)
{
    AssertLockHeld(cs_main);
    LOCK(cs_hashSyncCheckpoint);
    if (hashPendingCheckpoint == 0)
        return false;
    if (hashBlock == hashPendingCheckpoint)
        return true;
    std::map<uint256, COrphanBlock*>::const_iterator mi = mapOrphanBlocks.find(hashPendingCheckpoint);
    return mi != mapOrphanBlocks.end() && hashBlock == WantedByOrphan(mi->second);
}

bool ResetSyncCheckpoint()
{
    AssertLockHeld(cs_main);
    // The last hard checkpoint must be on the main chain, or be waited for.
    LOCK(cs_hashSyncCheckpoint);
    const MapCheckpoints& checkpoints = GetHardCheckpoints(CChainParams::MAIN);
    if (!checkpoints.empty()) {
        const uint256& hash = checkpoints.rbegin()->second;
        BlockMap::iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end() && !mi->second->IsInMainChain()) {
            // Known but on a side branch: switch the chain to it.
            LogPrintf("ResetSyncCheckpoint: SetBestChain to hardened checkpoint %s\n", hash.ToString());
            if (!SetBestChainToCheckpoint(mi->second, "ResetSyncCheckpoint: ReadFromDisk failed for hardened checkpoint %s",
                                          "ResetSyncCheckpoint: SetBestChain failed for hardened checkpoint %s", false))
                return false;
        } else if (mi == mapBlockIndex.end()) {
            // Not seen yet: wait for it.
            hashPendingCheckpoint = hash;
            checkpointMessagePending.SetNull();
            LogPrintf("ResetSyncCheckpoint: pending for sync-checkpoint %s\n", hash.ToString());
        }
    }

    // The checkpoint becomes the highest hard checkpoint on the main chain.
    for (MapCheckpoints::const_reverse_iterator it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        const uint256& hash = it->second;
        BlockMap::const_iterator mi = mapBlockIndex.find(hash);
        if (mi != mapBlockIndex.end() && mi->second->IsInMainChain()) {
            if (!WriteSyncCheckpoint(hash))
                return error("ResetSyncCheckpoint: failed to write sync checkpoint %s", hash.ToString());
            LogPrintf("ResetSyncCheckpoint: sync-checkpoint reset to %s\n", hash.ToString());
            return true;
        }
    }

    // With none on the main chain, the genesis block.
    if (!WriteSyncCheckpoint(Params().HashGenesisBlock()))
        return error("ResetSyncCheckpoint: failed to write sync checkpoint genesis block");
    LogPrintf("ResetSyncCheckpoint: sync-checkpoint reset to genesis block\n");
    return true;
}

void AskForPendingSyncCheckpoint(CNode* pfrom)
{
    AssertLockHeld(cs_main);
    LOCK(cs_hashSyncCheckpoint);
    if (pfrom && hashPendingCheckpoint != 0 && !mapBlockIndex.count(hashPendingCheckpoint) &&
        !mapOrphanBlocks.count(hashPendingCheckpoint))
        pfrom->AskFor(CInv(MSG_BLOCK, hashPendingCheckpoint));
}

bool SetCheckpointPrivKey(const std::string& strPrivKey)
{
    // A test checkpoint of the genesis block.
    CSyncCheckpoint checkpoint;
    checkpoint.hashCheckpoint = Params().HashGenesisBlock();
    SetMessage(checkpoint);

    // The key must load and sign.
    SecureString strSecret(strPrivKey.begin(), strPrivKey.end());
    if (!SignCheckpoint(checkpoint, strSecret))
        return false;

    // The key is kept only once it has signed.
    CSyncCheckpoint::strMasterPrivKey = std::move(strSecret);
    return true;
}

bool SendSyncCheckpoint(const uint256& hashCheckpoint)
{
    AssertLockHeld(cs_main);
    // The message for that block.
    CSyncCheckpoint checkpoint;
    checkpoint.hashCheckpoint = hashCheckpoint;
    SetMessage(checkpoint);

    if (CSyncCheckpoint::strMasterPrivKey.empty())
        return error("SendSyncCheckpoint: Checkpoint master key unavailable.");

    if (!SignCheckpoint(checkpoint, CSyncCheckpoint::strMasterPrivKey))
        return error("SendSyncCheckpoint: Unable to sign checkpoint, check private key?");

    // Take it as if received, then send it to every peer.
    if (!checkpoint.ProcessSyncCheckpoint(nullptr)) {
        LogPrintf("WARNING: SendSyncCheckpoint: Failed to process checkpoint.\n");
        return false;
    }

    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        checkpoint.RelayTo(pnode);
    return true;
}

} // namespace Checkpoints
