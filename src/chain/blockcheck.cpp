// The context-free block checks.
#include "chain/blockcheck.h"

#include "chain/targets.h"
#include "chain/txcheck.h"
#include "script/key.h"
#include "script/standard.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/timedata.h"
#include "util/version.h"

#include <set>
#include <vector>

bool CBlock::CheckBlock(bool fCheckPOW, bool fCheckMerkleRoot, bool fCheckSig)
{
    // Size limits.
    if (vtx.empty() || vtx.size() > MAX_BLOCK_SIZE ||
        ::GetSerializeSize(*this, SER_NETWORK, PROTOCOL_VERSION) > MAX_BLOCK_SIZE)
        return DoS(100, error("CheckBlock() : size limits failed"));

    // Proof of work (a proof-of-stake block's proof is its kernel, judged on acceptance).
    if (fCheckPOW && IsProofOfWork() && !CheckProofOfWork(GetHash(), nBits))
        return DoS(50, error("CheckBlock() : proof of work failed"));

    // Not too far ahead of the network's clock; our own clock may be the one
    // that is wrong, so this scores nothing.
    if (static_cast<int64_t>(nTime) > GetAdjustedTime() + MAX_CLOCK_DRIFT)
        return error("CheckBlock() : block timestamp too far in the future");

    // One coinbase, first.
    if (!vtx[0].IsCoinBase())
        return DoS(100, error("CheckBlock() : first tx is not coinbase"));
    for (size_t i = 1; i < vtx.size(); i++)
        if (vtx[i].IsCoinBase())
            return DoS(100, error("CheckBlock() : more than one coinbase"));

    // A proof-of-stake block's coinbase creates nothing, and only the
    // second transaction is a coin stake.
    if (IsProofOfStake()) {
        if (vtx[0].vout.size() != 1 || !vtx[0].vout[0].IsEmpty())
            return DoS(100, error("CheckBlock() : coinbase output not empty for proof-of-stake block"));
        for (size_t i = 2; i < vtx.size(); i++)
            if (vtx[i].IsCoinStake())
                return DoS(100, error("CheckBlock() : more than one coinstake"));
    }

    // Block signature.
    if (fCheckSig && !CheckBlockSignature())
        return DoS(100, error("CheckBlock() : bad proof-of-stake block signature"));

    // Each transaction by itself, and none later than the block.
    for (CTransaction& tx : vtx) {
        if (!tx.CheckTransaction())
            return DoS(tx.nDoS, error("CheckBlock() : CheckTransaction failed"));
        if (nTime < tx.nTime)
            return DoS(50, error("CheckBlock() : block timestamp earlier than transaction timestamp"));
    }

    // No transaction twice. The ids are hashed once, for this and the merkle root.
    std::vector<uint256> vTxIds;
    vTxIds.reserve(vtx.size() * 2 + 16);
    for (const CTransaction& tx : vtx) vTxIds.push_back(tx.GetHash());
    const std::set<uint256> setTxIds(vTxIds.begin(), vTxIds.end());
    if (setTxIds.size() != vtx.size())
        return DoS(100, error("CheckBlock() : duplicate transaction"));

    // Signature operations.
    unsigned int nSigOps = 0;
    for (const CTransaction& tx : vtx) nSigOps += GetLegacySigOpCount(tx);
    if (nSigOps > MAX_BLOCK_SIGOPS)
        return DoS(100, error("CheckBlock() : out-of-bounds SigOpCount"));

    // Merkle root.
    if (fCheckMerkleRoot && hashMerkleRoot != BuildMerkleTree(std::move(vTxIds)))
        return DoS(100, error("CheckBlock() : hashMerkleRoot mismatch"));

    return true;
}

bool CBlock::CheckBlockSignature() const
{
    if (IsProofOfWork())
        return vchBlockSig.empty();
    if (vchBlockSig.empty())
        return false;

    txnouttype whichType;
    std::vector<std::vector<unsigned char>> vSolutions;
    if (!Solver(vtx[1].vout[1].scriptPubKey, whichType, vSolutions) || whichType != TX_PUBKEY)
        return false;
    // A key of the wrong length for its first byte is invalid and verifies nothing.
    const CPubKey key(vSolutions[0]);
    return key.Verify(GetHash(), vchBlockSig);
}
