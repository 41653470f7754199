// Blocks: the 80-byte header, the transactions and the block signature, with
// the block hash, the merkle tree and branches, and the byte format.
#ifndef ZELVO_CHAIN_BLOCK_H
#define ZELVO_CHAIN_BLOCK_H

#include "chain/transaction.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CBlockIndex;   // chain/blockindex.h
class CStakeWallet;  // chain/coinage.h
class CTxDB;         // chain/txdb.h

// A block. Its byte format is the six header fields (80 bytes: nVersion,
// hashPrevBlock, hashMerkleRoot, nTime, nBits, nNonce), then the transactions
// and the block signature; a stream whose type has SER_GETHASH or
// SER_BLOCKHEADERONLY carries the header alone. The block hash covers the
// header only, so neither the transactions' bytes beyond their merkle root nor
// vchBlockSig change it.
class CBlock
{
public:
    static const int CURRENT_VERSION = 4;

    // Size of the header in its byte form, which is what the block hash covers.
    static constexpr unsigned int HEADER_SIZE = 80;

    // header
    int32_t nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;              // target in compact form
    uint32_t nNonce;

    // body: the coinbase first; in a proof-of-stake block the coin stake second
    std::vector<CTransaction> vtx;
    // Signature by the key of the coin-stake output; empty in a proof-of-work block.
    std::vector<unsigned char> vchBlockSig;

    // Memory only: the merkle tree cache filled by BuildMerkleTree; stale once
    // vtx changes until it is rebuilt.
    mutable std::vector<uint256> vMerkleTree;

    // Memory only: misbehaviour points collected by the block checks.
    int nDoS;

    // Version 4, the other header fields 0, no transactions or signature.
    CBlock() { SetNull(); }

    // Transactions are read with the block's own version as the stream
    // version. Reading a header-only form clears vtx and vchBlockSig. A short
    // or malformed stream throws stream_failure.
    IMPLEMENT_SERIALIZE(
        READWRITE(this->nVersion);
        nVersion = this->nVersion;
        READWRITE(hashPrevBlock, hashMerkleRoot, nTime, nBits, nNonce);
        if (!(nType & (SER_GETHASH | SER_BLOCKHEADERONLY))) {
            READWRITE(vtx, vchBlockSig);
        } else if constexpr (ser_action.ForRead()) {
            vtx.clear();
            vchBlockSig.clear();
        })

    void SetNull();

    // Double SHA-256 of the 80 header bytes. Computed afresh on every call.
    uint256 GetHash() const;

    // Rebuilds vMerkleTree from vtx and returns the merkle root (0 for no
    // transactions). The tree holds the transaction ids, then each level of
    // pair hashes up to the root; an odd last node is paired with itself.
    uint256 BuildMerkleTree() const;
    // The same from the transaction ids, already computed: vTxIds[i] is the
    // id of vtx[i].
    uint256 BuildMerkleTree(std::vector<uint256> vTxIds) const;

    // The branch of hashes that links transaction nIndex of vtx to the merkle
    // root; builds the tree first when vMerkleTree is empty. nIndex must lie
    // in vtx.
    std::vector<uint256> GetMerkleBranch(int nIndex) const;

    // The merkle root implied by a transaction id, its branch and its position
    // (0 for nIndex -1; the id itself for an empty branch).
    static uint256 CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex);

    // More than one transaction, and the second is a coin stake.
    bool IsProofOfStake() const { return vtx.size() > 1 && vtx[1].IsCoinStake(); }
    bool IsProofOfWork() const { return !IsProofOfStake(); }

    // The stake a proof-of-stake block uses: the outpoint its coin stake spends
    // first and the coin stake's time; (null outpoint, 0) for proof of work.
    std::pair<COutPoint, unsigned int> GetProofOfStake() const
    {
        return IsProofOfStake() ? std::make_pair(vtx[1].vin[0].prevout, static_cast<unsigned int>(vtx[1].nTime))
                                : std::make_pair(COutPoint(), 0u);
    }

    // The latest nTime among the transactions; 0 for none.
    int64_t GetMaxTransactionTime() const;

    // The block's header fields, hash, transaction count, signature hex, each
    // transaction's text and the cached merkle tree, as the debug log prints them.
    std::string ToString() const;

    // Block files, defined in blockfile.cpp.
    //
    // Appends the block's record (message start, length, block) to the
    // current block file and returns the file number and the offset of the
    // block's first byte. Requires cs_main. False (after logging) when no
    // block file can be opened or the buffered bytes cannot be flushed; a
    // failed write throws stream_failure. Either way the file is cut back to
    // its old size, so no partial record stays behind.
    bool WriteToDisk(unsigned int& nFileRet, unsigned int& nBlockPosRet);
    // Reads the block at (nFile, nBlockPos) into this block; with
    // fReadTransactions false only the 80-byte header. A full read of a
    // proof-of-work block also checks its proof of work. False (after
    // logging) when the file does not open, the bytes do not parse or the
    // check fails. Never throws. Any thread.
    bool ReadFromDisk(unsigned int nFile, unsigned int nBlockPos, bool fReadTransactions = true);
    // Reads the block of an index entry and checks its hash against the
    // entry. With fReadTransactions false no file is touched: the header is
    // taken from the entry (the previous hash from pindex->pprev, 0 without
    // one), with no transactions. Requires cs_main for the entry.
    bool ReadFromDisk(const CBlockIndex* pindex, bool fReadTransactions = true);

    // Stake entropy bit, defined in kernel.cpp.
    //
    // The stake entropy bit of this block at height nHeight, 0 or 1: on the
    // main network up to height STAKE_ENTROPY_TABLE_LAST_HEIGHT (9,688) read
    // from the fixed table vStakeEntropyBits, elsewhere the lowest bit of the
    // block hash. Any thread.
    unsigned int GetStakeEntropyBit(unsigned int nHeight) const;

    // Coin age and signing, defined in coinage.cpp.
    //
    // The sum of CTransaction::GetCoinAge over the block's transactions, at
    // least 1; false as soon as one fails. Opens the index database
    // read-only. Nothing in the node calls it. Requires cs_main.
    bool GetCoinAge(uint64_t& nCoinAge) const;
    // Turns a proof-of-stake template (its coinbase output empty) into a
    // signed proof-of-stake block: asks the wallet for a coin stake over the
    // seconds since the last unsuccessful search, inserts it as the second
    // transaction, sets the block time to the coin stake's (dropping any
    // transaction later than it), rebuilds the merkle root and signs the block
    // hash with the key the wallet returned. True also for a block that
    // already is proof-of-stake. False, logging nothing, for a template whose
    // coinbase output is not empty, when no second has passed since the last
    // search, when no kernel is found (nLastCoinStakeSearchInterval then
    // holds the seconds searched), when the coin stake is too early for the
    // tip, or when signing fails. For the staking thread only: call it
    // holding no lock; it takes cs_main briefly to read the tip.
    bool SignBlock(CStakeWallet& wallet, int64_t nFees);
    // Raises nTime to the adjusted network time (pindexPrev is not used).
    void UpdateTime(const CBlockIndex* pindexPrev);

    // Checks, defined in blockcheck.cpp (DoS is inline, for every block check).
    //
    // Adds nDoSIn points to nDoS and returns fIn: a check fails and scores in
    // one statement, as in `return DoS(100, error("..."))`.
    bool DoS(int nDoSIn, bool fIn)
    {
        nDoS += nDoSIn;
        return fIn;
    }
    // The checks a block must pass by itself, in a fixed order; the first that
    // fails logs through error(), adds its points to nDoS (a failing
    // transaction's own nDoS included) and ends the check with false. The
    // flags switch off the proof-of-work, merkle-root and block-signature
    // rules. Rebuilds vMerkleTree when the merkle rule runs. Any thread; reads
    // the adjusted network time.
    bool CheckBlock(bool fCheckPOW = true, bool fCheckMerkleRoot = true, bool fCheckSig = true);
    // A proof-of-work block: true exactly when vchBlockSig is empty. A
    // proof-of-stake block: true when vchBlockSig verifies over the block hash
    // with the key of the coin stake's second output, which must pay to a
    // public key. Any thread.
    bool CheckBlockSignature() const;

    // Acceptance, defined in blockaccept.cpp.
    //
    // The checks against the block's place in the chain (version, known
    // predecessor, target, times, finality, checkpoints, stake proof, coinbase
    // height), then stores, indexes and relays it (AddToBlockIndex may move
    // the tip). False after logging, with the rule's points in nDoS, when a
    // rule fails or storing fails. Called by ProcessBlock (chain/blockaccept.h).
    // Requires cs_main; takes cs_vNodes to relay.
    bool AcceptBlock();

    // Chain connection, defined in chainconnect.cpp (its globals and
    // InvalidChainFound: chain/chainconnect.h). All of these require cs_main
    // (asserted). Every index-database change of a chain change goes into one
    // batch that commits before any pnext link, tip global or wallet hears of
    // it; a failure drops the batch and leaves all three as they were.
    //
    // Indexes this block, stored at (nFile, nBlockPos) with proof hash
    // hashProof, commits its record and makes it the tip (SetBestChain) when
    // its chain trust beats nBestChainTrust; on becoming the tip the wallets
    // hear UpdatedTransaction of the previous tip's coinbase. False (after
    // logging) when it is already indexed, its stake modifier cannot be
    // computed, its record cannot be committed or moving the tip fails; the
    // new entry stays in mapBlockIndex (and setStakeSeen) once inserted.
    bool AddToBlockIndex(unsigned int nFile, unsigned int nBlockPos, const uint256& hashProof);
    // Makes pindexNew, the entry of this block, the tip: connects it on top
    // of the tip, or reorganises to its branch (the part whose predecessors
    // beat the tip in one batch, the blocks above it one batch each), then
    // updates the memory pool, the tip globals, the wallets and runs
    // "-blocknotify". txdb must be writable with no batch pending. When a
    // later block of the branch fails, the tip is the last block connected.
    // False (after logging) when nothing could be connected; the failing
    // entry is reported through InvalidChainFound.
    bool SetBestChain(CTxDB& txdb, CBlockIndex* pindexNew);
    // Connects this block, whose entry pindexNew builds on the tip, inside
    // the batch the caller began, commits it, links pprev->pnext and removes
    // the block's transactions from the memory pool. Does not move the tip
    // globals. False (after logging) once the batch is dropped.
    bool SetBestChainInner(CTxDB& txdb, CBlockIndex* pindexNew);
    // Validates this block on top of pindex->pprev (block checks, inputs,
    // signatures, reward limits; points go to nDoS), sets pindex->nMint and
    // nMoneySupply and queues its index changes into txdb's pending batch:
    // with fJustCheck only the entry's record. Its wallet notifications are
    // held until SetBestChain commits the batch.
    bool ConnectBlock(CTxDB& txdb, CBlockIndex* pindex, bool fJustCheck = false);
    // Queues the undoing of this block's spends and index entries into txdb's
    // pending batch; wallet notifications as for ConnectBlock.
    bool DisconnectBlock(CTxDB& txdb, CBlockIndex* pindex);
};

#endif // ZELVO_CHAIN_BLOCK_H
