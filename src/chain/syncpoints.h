// Synchronized checkpoints: the "checkpoint" message signed by the checkpoint
// master key, the node's current and pending checkpoint, and the rules that
// tie new blocks and the best chain to it.
#ifndef ZELVO_CHAIN_SYNCPOINTS_H
#define ZELVO_CHAIN_SYNCPOINTS_H

#include "chain/checkpoints.h"
#include "util/allocators.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>
#include <vector>

class CBlockIndex;
class CNode;

// The signed part of a checkpoint: version (int32, 1) and the block hash, 36
// bytes in its serialized form.
class CUnsignedSyncCheckpoint
{
public:
    int32_t nVersion;
    uint256 hashCheckpoint;

    CUnsignedSyncCheckpoint() { SetNull(); }

    IMPLEMENT_SERIALIZE(READWRITE(this->nVersion, hashCheckpoint);)

    void SetNull()
    {
        nVersion = 1;
        hashCheckpoint = uint256();
    }
};

// A checkpoint as it travels in the "checkpoint" message: vchMsg (the
// unsigned part serialized with SER_NETWORK and PROTOCOL_VERSION) and vchSig
// (the master key's DER signature of Hash(vchMsg)); only these two are
// serialized, each as a CompactSize length and the bytes. The unsigned
// fields are filled from vchMsg by CheckSignature.
class CSyncCheckpoint : public CUnsignedSyncCheckpoint
{
public:
    // The checkpoint master public key as hex text (65 bytes, uncompressed):
    // the main network's alert key. The index database stores it, and a
    // different stored key resets the checkpoint at start-up.
    static std::string strMasterPubKey;
    // Hex text of the master private key when this node signs checkpoints
    // ("-checkpointkey"), else empty. Kept in locked memory that is wiped on
    // release and never logged. Set once at start-up by SetCheckpointPrivKey,
    // only read afterwards.
    static SecureString strMasterPrivKey;

    std::vector<unsigned char> vchMsg;
    std::vector<unsigned char> vchSig;

    CSyncCheckpoint() { SetNull(); }

    IMPLEMENT_SERIALIZE(READWRITE(vchMsg, vchSig);)

    // Version 1, hash 0, both byte vectors empty.
    void SetNull()
    {
        CUnsignedSyncCheckpoint::SetNull();
        vchMsg.clear();
        vchSig.clear();
    }
    // A checkpoint without a block: hash 0.
    bool IsNull() const { return hashCheckpoint == 0; }

    // Sends "checkpoint" to the peer unless it has not sent "version" yet or
    // already knows this checkpoint (its hashCheckpointKnown); true when sent,
    // and the peer then knows it. Takes the peer's send lock; callers hold
    // cs_main (it writes hashCheckpointKnown).
    bool RelayTo(CNode* pnode) const;

    // Verifies vchSig against the master public key and fills nVersion and
    // hashCheckpoint from vchMsg (bytes after the first 36 are ignored). False
    // after logging "CSyncCheckpoint::CheckSignature() : verify signature
    // failed". A vchMsg shorter than 36 bytes throws stream_failure
    // "CDataStream::read() : end of data". No lock.
    bool CheckSignature();

    // Checks the signature and makes this checkpoint current; pfrom is the
    // sending peer, null for one made here. A checkpoint for a block not yet
    // indexed becomes pending: the sender is sent "getblocks" up to it and
    // asked directly for the block (the one its orphan chain misses when it
    // is parked as an orphan), and the result is false. False too when it
    // does not descend from the current checkpoint (an older one on the same
    // chain silently; a conflicting one also sets hashInvalidCheckpoint), or
    // when its block cannot be made the tip or the database write fails.
    // Requires cs_main; takes cs_hashSyncCheckpoint and the sender's send lock.
    // Throws as CheckSignature does.
    bool ProcessSyncCheckpoint(CNode* pfrom);
};

namespace Checkpoints {

// How block acceptance treats a block that CheckSync refuses.
enum CPMode {
    CPT_STRICT = 0,      // refuse the block
    CPT_ADVISORY = 1,    // accept it and warn (strMiscWarning)
    CPT_PERMISSIVE = 2,  // accept it silently
};

// The policy in force; set by start-up from "-cppolicy" before any worker
// runs, read without a lock afterwards.
extern int nCheckpointPolicy;

// The policy a "-cppolicy" text names: "strict", "advisory" or "permissive",
// compared exactly; any other text is CPT_STRICT.
int CheckpointPolicyFromText(const std::string& strPolicy);

// Guards every global below. Taken after cs_main and before cs_vNodes.
extern CCriticalSection cs_hashSyncCheckpoint;
// The current checkpoint; always an indexed block once the index is loaded.
// Stored in the index database as "hashSyncCheckpoint".
extern uint256 hashSyncCheckpoint;
// A received checkpoint whose block is not indexed yet; 0 when none.
extern uint256 hashPendingCheckpoint;
// The messages of the current and the pending checkpoint; null when there is none.
extern CSyncCheckpoint checkpointMessage;
extern CSyncCheckpoint checkpointMessagePending;
// The last checkpoint found conflicting, or whose block failed to become the
// tip; while not 0 the warnings report an invalid checkpoint.
extern uint256 hashInvalidCheckpoint;

// The index entry of the current checkpoint; null after logging "GetSyncCheckpoint:
// block index missing for current sync-checkpoint %s". Requires cs_main;
// takes cs_hashSyncCheckpoint.
CBlockIndex* GetSyncCheckpoint();

// Whether a received checkpoint descends from the current one. False, after
// logging, when either block is not indexed or the index is broken; false
// silently for an older checkpoint on the current chain; false after logging
// and setting hashInvalidCheckpoint for one on another branch. Requires
// cs_main and cs_hashSyncCheckpoint.
bool ValidateSyncCheckpoint(const uint256& hashCheckpoint);

// Stores the hash in the index database in a transaction of its own and then
// makes it hashSyncCheckpoint; false after logging when the write or the
// commit fails (hashSyncCheckpoint unchanged). Takes cs_hashSyncCheckpoint
// (callers may hold it). Throws when the database cannot be opened.
bool WriteSyncCheckpoint(const uint256& hashCheckpoint);

// Makes the pending checkpoint current once its block is indexed, and relays
// it to every peer; true when it did. A pending checkpoint that fails
// validation is dropped. Called after each block is added to the index.
// Requires cs_main; takes cs_hashSyncCheckpoint, then cs_vNodes.
bool AcceptPendingSyncCheckpoint();

// The hash of the block 500 below the tip, or of the genesis block on a
// shorter chain: the block a checkpoint-signing node signs. Requires cs_main
// and a tip.
uint256 AutoSelectSyncCheckpoint();

// Whether a block (its hash, and the entry of its predecessor) may join the
// chain under the current checkpoint: above the checkpoint's height only
// descendants of it, at its height only the checkpoint itself, below it only
// blocks already indexed. Always true on the test network. Requires cs_main;
// takes cs_hashSyncCheckpoint. The checkpoint not being indexed means a damaged
// index and stops the program (assertion).
bool CheckSync(const uint256& hashBlock, const CBlockIndex* pindexPrev);

// True when the pending checkpoint waits for this block: it is the pending
// block, or the block the pending block's orphan chain misses. Requires
// cs_main; takes cs_hashSyncCheckpoint.
bool WantedByPendingSyncCheckpoint(const uint256& hashBlock);

// Resets the current checkpoint to the highest main-network hard checkpoint
// on the main chain, or to the genesis block; a highest hard checkpoint that
// is indexed off the main chain is first made the tip, one not indexed
// becomes pending. False after logging when a step fails. Called by the index
// loader when the stored master key differs. Requires cs_main; takes
// cs_hashSyncCheckpoint.
bool ResetSyncCheckpoint();

// Asks the peer (ignored when null) for the pending checkpoint's block unless
// that block is indexed or parked as an orphan. Requires cs_main; takes
// cs_hashSyncCheckpoint. Message thread only (CNode::AskFor).
void AskForPendingSyncCheckpoint(CNode* pfrom);

// Takes the hex text of the master private key (the DER form CKey::SetPrivKey
// reads): when it loads and signs a test checkpoint of the genesis block, it is
// kept in CSyncCheckpoint::strMasterPrivKey and the result is true; otherwise
// false and nothing is kept. The decoded key lives only in locked memory and
// is wiped after use. Start-up only.
bool SetCheckpointPrivKey(const std::string& strPrivKey);

// Signs a checkpoint of the block with the master private key, makes it
// current (ProcessSyncCheckpoint) and relays it to every peer. False after
// logging "SendSyncCheckpoint: Checkpoint master key unavailable." without a
// key, when signing fails, or when the checkpoint is not accepted here.
// Requires cs_main; takes cs_hashSyncCheckpoint, releases it, then takes cs_vNodes.
bool SendSyncCheckpoint(const uint256& hashCheckpoint);

} // namespace Checkpoints

#endif // ZELVO_CHAIN_SYNCPOINTS_H
