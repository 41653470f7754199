// Merkle-linked transactions: tying to a block, depth, maturity and the
// re-acceptance of wallet transactions into the memory pool.
#include "chain/merkletx.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txaccept.h"
#include "chain/txdb.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "util/log.h"

#include <algorithm>
#include <map>

// The main-chain entry of a block hash; null when the block is unknown or on a
// side branch.
static CBlockIndex* MainChainEntry(const uint256& hash)
{
    BlockMap::const_iterator mi = mapBlockIndex.find(hash);
    if (mi == mapBlockIndex.end())
        return nullptr;
    CBlockIndex* pindex = mi->second;
    if (pindex == nullptr || !pindex->IsInMainChain())
        return nullptr;
    return pindex;
}

int CMerkleTx::SetMerkleBranch(const CBlock* pblock)
{
    AssertLockHeld(cs_main);

    // Without a block, the one the transaction index names.
    CBlock blockTmp;
    if (pblock == nullptr) {
        CTxDB txdb("r");
        CTxIndex txindex;
        if (!txdb.ReadTxIndex(GetHash(), txindex))
            return 0;
        if (!blockTmp.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos))
            return 0;
        pblock = &blockTmp;
    }

    // Found by equality, which ignores the comment.
    hashBlock = pblock->GetHash();
    const CTransaction& txThis = *this;
    const int nSize = static_cast<int>(pblock->vtx.size());
    for (nIndex = 0; nIndex < nSize; nIndex++) {
        if (pblock->vtx[nIndex] == txThis)
            break;
    }

    if (nIndex == nSize) {
        vMerkleBranch.clear();
        nIndex = -1;
        LogPrintf("ERROR: SetMerkleBranch() : couldn't find tx in block\n");
        return 0;
    }

    // Its branch, and its depth when the block is on the main chain.
    vMerkleBranch = pblock->GetMerkleBranch(nIndex);
    const CBlockIndex* pindex = MainChainEntry(hashBlock);
    if (pindex == nullptr)
        return 0;
    return pindexBest->nHeight - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChainINTERNAL(CBlockIndex*& pindexRet) const
{
    AssertLockHeld(cs_main);

    // Only a transaction tied to a block of the main chain has a depth.
    if (hashBlock == 0 || nIndex == -1)
        return 0;
    CBlockIndex* pindex = MainChainEntry(hashBlock);
    if (pindex == nullptr)
        return 0;

    // The proof costs a few hashes; it is made once per record in memory.
    if (!fMerkleVerified) {
        if (CBlock::CheckMerkleBranch(GetHash(), vMerkleBranch, nIndex) != pindex->hashMerkleRoot)
            return 0;
        fMerkleVerified = true;
    }

    pindexRet = pindex;
    return pindexBest->nHeight - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChain(CBlockIndex*& pindexRet) const
{
    const int nResult = GetDepthInMainChainINTERNAL(pindexRet);
    if (nResult == 0 && !mempool.exists(GetHash()))
        return -1;
    return nResult;
}

int CMerkleTx::GetBlocksToMaturity() const
{
    if (!(IsCoinBase() || IsCoinStake()))
        return 0;
    return std::max(0, (nCoinbaseMaturity + WALLET_MATURITY_MARGIN) - GetDepthInMainChain());
}

bool CMerkleTx::AcceptToMemoryPool(bool fLimitFree)
{
    return ::AcceptToMemoryPool(mempool, *this, fLimitFree, nullptr);
}

std::vector<size_t> ParentsFirstOrder(const std::vector<const CTransaction*>& vtx)
{
    std::map<uint256, size_t> mapPos;
    for (size_t i = 0; i < vtx.size(); i++) mapPos.emplace(vtx[i]->GetHash(), i);

    // A depth-first walk in the given order that places a transaction once
    // everything of vtx it spends is placed; by stack, since chains of
    // unconfirmed payments can be long.
    std::vector<size_t> vOrder;
    vOrder.reserve(vtx.size());
    std::vector<char> vState(vtx.size(), 0);  // 0 unseen, 1 on the stack, 2 placed
    std::vector<std::pair<size_t, size_t>> vStack;  // (position, next input to look at)
    for (size_t nRoot = 0; nRoot < vtx.size(); nRoot++) {
        if (vState[nRoot] != 0) continue;
        vState[nRoot] = 1;
        vStack.emplace_back(nRoot, 0);
        while (!vStack.empty()) {
            auto& [nPos, nIn] = vStack.back();
            const std::vector<CTxIn>& vin = vtx[nPos]->vin;
            if (nIn < vin.size()) {
                const auto mi = mapPos.find(vin[nIn++].prevout.hash);
                // A parent already on the stack would be a cycle, which
                // transactions cannot form; passing it keeps the walk finite.
                if (mi != mapPos.end() && vState[mi->second] == 0) {
                    vState[mi->second] = 1;
                    vStack.emplace_back(mi->second, 0);
                }
                continue;
            }
            vState[nPos] = 2;
            vOrder.push_back(nPos);
            vStack.pop_back();
        }
    }
    return vOrder;
}

bool AcceptWalletTransaction(CMerkleTx& wtx, std::vector<CMerkleTx>& vtxPrev, CTxDB& txdb)
{
    AssertLockHeld(cs_main);

    // The unconfirmed parents first, so that wtx finds its inputs, and each
    // of them after its own: the stored order of a diamond of payments can
    // put a child before a parent it reaches by a shorter path.
    std::vector<const CTransaction*> vPrev;
    vPrev.reserve(vtxPrev.size());
    for (const CMerkleTx& tx : vtxPrev) vPrev.push_back(&tx);
    for (const size_t nPos : ParentsFirstOrder(vPrev)) {
        CMerkleTx& tx = vtxPrev[nPos];
        if (tx.IsCoinBase() || tx.IsCoinStake())
            continue;
        const uint256 hash = tx.GetHash();
        if (!mempool.exists(hash) && !txdb.ContainsTx(hash))
            tx.AcceptToMemoryPool(false);
    }

    // Then the transaction itself.
    return wtx.AcceptToMemoryPool(false);
}

bool AcceptWalletTransaction(CMerkleTx& wtx, std::vector<CMerkleTx>& vtxPrev)
{
    CTxDB txdb("r");
    return AcceptWalletTransaction(wtx, vtxPrev, txdb);
}
