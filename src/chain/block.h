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

class CBlockIndex;  // Block files, defined in blockfile.cpp
// Coin age and signing, defined in coinage.cpp (CStakeWallet: chain/coinage.h).
class CBlockIndex;
class CStakeWallet;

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
};

#endif // ZELVO_CHAIN_BLOCK_H
