// A transaction tied to the block that holds it by a merkle branch, with its
// depth in the main chain, its maturity and its return to the memory pool.
#ifndef ZELVO_CHAIN_MERKLETX_H
#define ZELVO_CHAIN_MERKLETX_H

#include "chain/transaction.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <vector>

class CBlock;
class CBlockIndex;
class CTxDB;

// The wallet counts a coinbase or coin stake as immature for this many blocks
// beyond the consensus maturity (nCoinbaseMaturity).
static const int WALLET_MATURITY_MARGIN = 10;

// A transaction with the hash of its block, its position there and the branch
// that proves it. Untied (hashBlock 0, nIndex -1) until SetMerkleBranch ties
// it; it stays tied when its block leaves the main chain. Depths: 1 in the tip
// block; 0 for a transaction no main-chain block holds (or whose branch does
// not prove it), which GetDepthInMainChain turns into -1 when the memory pool
// does not hold it either. The wallet's transaction record derives from it.
//
// Byte format: the transaction, hashBlock (32), vMerkleBranch (CompactSize
// count, 32 bytes each), nIndex (4, signed).
class CMerkleTx : public CTransaction
{
public:
    uint256 hashBlock;                   // 0 when not tied to a block
    std::vector<uint256> vMerkleBranch;  // from the transaction to the block's merkle root
    int32_t nIndex;                      // position in the block's vtx; -1 when not tied

    // Memory only: the branch has been checked against the block index.
    // Written by the depth queries, which callers serialize on cs_main.
    mutable bool fMerkleVerified;

    CMerkleTx() { Init(); }
    CMerkleTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    void Init()
    {
        hashBlock = 0;
        nIndex = -1;
        fMerkleVerified = false;
    }

    IMPLEMENT_SERIALIZE(
        READWRITE(*static_cast<CTransaction*>(this));
        READWRITE(hashBlock, vMerkleBranch, nIndex);)

    // Ties the record to pblock, or with a null pblock to the block that the
    // transaction index names, and returns that block's depth in the main
    // chain (0 when it is not in the main chain). A block without this
    // transaction leaves hashBlock at its hash, nIndex -1 and an empty branch,
    // and gives 0; a block that cannot be found or read gives 0 and changes
    // nothing. fMerkleVerified is left as it is. Requires cs_main.
    int SetMerkleBranch(const CBlock* pblock = nullptr);

    // The depth of the record's block in the main chain, after checking the
    // branch against that block's merkle root (once per record in memory); 0
    // when not tied to a main-chain block or the branch does not prove the
    // transaction. On a positive result pindexRet is that block's entry.
    // Requires cs_main.
    int GetDepthInMainChainINTERNAL(CBlockIndex*& pindexRet) const;
    // As above, but -1 instead of 0 when the memory pool does not hold the
    // transaction either. Requires cs_main.
    int GetDepthInMainChain(CBlockIndex*& pindexRet) const;
    int GetDepthInMainChain() const
    {
        CBlockIndex* pindexRet = nullptr;
        return GetDepthInMainChain(pindexRet);
    }
    // Whether a main-chain block holds the transaction. Requires cs_main.
    bool IsInMainChain() const
    {
        CBlockIndex* pindexRet = nullptr;
        return GetDepthInMainChainINTERNAL(pindexRet) > 0;
    }

    // Blocks a coinbase or coin stake still waits before the wallet spends it:
    // max(0, nCoinbaseMaturity + WALLET_MATURITY_MARGIN - depth), so 91 out of
    // chain and pool; 0 for any other transaction. Requires cs_main.
    int GetBlocksToMaturity() const;

    // AcceptToMemoryPool of this transaction into the node's pool, without a
    // missing-inputs flag. Requires cs_main.
    bool AcceptToMemoryPool(bool fLimitFree = true);
};

// The positions of vtx ordered parents first: each transaction comes after
// every one of vtx whose output it spends, and otherwise keeps its place, so
// an order that is already right comes back unchanged.
std::vector<size_t> ParentsFirstOrder(const std::vector<const CTransaction*>& vtx);

// The re-acceptance of a wallet transaction: each supporting transaction,
// parents first (ParentsFirstOrder of vtxPrev, whatever order it is stored in), unless it is a coinbase or coin stake or the memory pool or
// the index database (txdb) already holds it, is offered to the pool (its
// result ignored); then wtx itself. Both go in with fLimitFree false, so they
// need only MIN_TX_FEE. Returns wtx's acceptance. The wallet transaction's
// AcceptWalletTransaction forwards here with its supporting transactions; the
// form without txdb opens the index database for reading. Requires cs_main.
bool AcceptWalletTransaction(CMerkleTx& wtx, std::vector<CMerkleTx>& vtxPrev, CTxDB& txdb);
bool AcceptWalletTransaction(CMerkleTx& wtx, std::vector<CMerkleTx>& vtxPrev);

#endif // ZELVO_CHAIN_MERKLETX_H
