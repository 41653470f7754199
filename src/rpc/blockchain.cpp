// The chain query commands and the block, difficulty and stake-weight helpers.
#include "rpc/blockchain.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/syncpoints.h"
#include "chain/targets.h"
#include "chain/txmempool.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/version.h"

#include <stdexcept>

// Answers queries about the block chain from the in-memory index and, for full blocks, from disk.
// Command handlers check their parameters, find an index entry by hash, by height or from the tip,
// and turn it into JSON; both block commands end in ReadBlockToJSON, which loads the block and
// passes it to BlockToJSON. The difficulty calculation is shared by the block description, the
// difficulty command and the stake weight estimate. Everything reads the same chain globals, such
// as pindexBest, nBestHeight and mapBlockIndex, so the tip must not move during a call. Failures
// leave as exceptions.
double GetDifficulty(const CBlockIndex* blockindex)
{
    if (blockindex == nullptr) {
        if (pindexBest == nullptr)
            return 1.0;
        blockindex = GetLastBlockIndex(pindexBest, false);
    }
    // nBits packs a size byte above a 24-bit mantissa. The mantissa ratio is taken first, then
    // each size step away from 29 (0x1d) scales it by 256. 0x1c00ffff gives a ratio of 1.0 and one
    // multiplication, so 256.0; 0x1e0fffff gives about 0.0625 and one division, so about 0.000244.
    int nShift = (blockindex->nBits >> 24) & 0xff;
    double dDiff = 65535.0 / static_cast<double>(blockindex->nBits & 0x00ffffff);
    while (nShift < 29) {
        dDiff *= 256.0;
        nShift++;
    }
    while (nShift > 29) {
        dDiff /= 256.0;
        nShift--;
    }
    return dDiff;
}

// Walks back from the tip through pprev, skipping proof-of-work blocks, until 72 stakes are
// counted or the chain ends. A shorter chain therefore gives an estimate from the stakes it has.
double GetNetworkStakeWeight()
{
    if (pindexBest == nullptr)
        return 0;
    constexpr int nStakesToCount = 72;
    double dWeightSum = 0;
    int64_t nTimeSum = 0;
    int nStakes = 0;
    // The stake handled in the previous round, which is the later one in time because the walk
    // goes backwards. It is null for the first stake found, so that one adds weight but no
    // interval.
    const CBlockIndex* pindexLaterStake = nullptr;
    for (const CBlockIndex* pindex = pindexBest; pindex != nullptr && nStakes < nStakesToCount;
         pindex = pindex->pprev) {
        if (!pindex->IsProofOfStake())
            continue;
        dWeightSum += GetDifficulty(pindex) * 4294967296.0;
        // The differences telescope: stakes at times 1000, 940 and 900 add 60 and 40, giving 100,
        // the span from the oldest to the newest. The sum is signed, since a block's time may lie
        // before its predecessor's.
        if (pindexLaterStake != nullptr)
            nTimeSum += pindexLaterStake->GetBlockTime() - pindex->GetBlockTime();
        pindexLaterStake = pindex;
        nStakes++;
    }
    // A single stake leaves no interval, so this test also covers that case and avoids dividing by
    // zero.
    return nTimeSum == 0 ? 0 : dWeightSum / static_cast<double>(nTimeSum);
}

// Members are appended in the order callers see them. The header fields come from block and the
// chain position from blockindex, so the two must describe the same block.
Object BlockToJSON(const CBlock& block, const CBlockIndex* blockindex, bool fTxDetail)
{
    Object result;
    result.emplace_back("hash", block.GetHash().GetHex());
    // The tip itself counts as one confirmation: with nBestHeight 105, a block at height 100 has
    // 6. Off the main chain the height says nothing about depth, hence -1.
    result.emplace_back("confirmations", blockindex->IsInMainChain() ? nBestHeight - blockindex->nHeight + 1 : -1);
    result.emplace_back("size", ::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION));
    result.emplace_back("height", blockindex->nHeight);
    result.emplace_back("version", block.nVersion);
    result.emplace_back("merkleroot", block.hashMerkleRoot.GetHex());
    result.emplace_back("mint", ValueFromAmount(blockindex->nMint));
    result.emplace_back("time", static_cast<int64_t>(block.nTime));
    result.emplace_back("nonce", static_cast<uint64_t>(block.nNonce));
    result.emplace_back("bits", strprintf("%08x", block.nBits));
    result.emplace_back("difficulty", GetDifficulty(blockindex));
    result.emplace_back("blocktrust", LeftTrim(blockindex->GetBlockTrust().GetHex(), '0'));
    result.emplace_back("chaintrust", LeftTrim(blockindex->nChainTrust.GetHex(), '0'));
    if (blockindex->pprev != nullptr)
        result.emplace_back("previousblockhash", blockindex->pprev->GetBlockHash().GetHex());
    if (blockindex->pnext != nullptr)
        result.emplace_back("nextblockhash", blockindex->pnext->GetBlockHash().GetHex());
    std::string strFlags = blockindex->IsProofOfStake() ? "proof-of-stake" : "proof-of-work";
    if (blockindex->GeneratedStakeModifier())
        strFlags += " stake-modifier";
    result.emplace_back("flags", strFlags);
    result.emplace_back("proofhash", blockindex->hashProof.GetHex());
    result.emplace_back("entropybit", static_cast<int>(blockindex->GetStakeEntropyBit()));
    // Padded to 16 digits, so leading zeros stay, unlike in the trust values above.
    result.emplace_back("modifier", strprintf("%016x", blockindex->nStakeModifier));

    Array txs;
    txs.reserve(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        if (fTxDetail) {
            Object entry;
            entry.emplace_back("txid", tx.GetHash().GetHex());
            // TxToJSON appends to the entry that already holds the txid, so the id comes first in
            // the object.
            TxToJSON(tx, uint256(), entry);
            txs.emplace_back(std::move(entry));
        } else {
            txs.emplace_back(tx.GetHash().GetHex());
        }
    }
    result.emplace_back("tx", std::move(txs));
    if (block.IsProofOfStake())
        result.emplace_back("signature", HexStr(block.vchBlockSig));
    return result;
}

namespace {

// The main-chain height a parameter names; "Block number out of range."
// outside [0, nBestHeight].
int HeightParam(const Value& value)
{
    const int nHeight = value.GetInt();
    // Both bounds matter to getblockbynumber's walk: a negative height would take it past the
    // first block to a null pointer, and one above the tip would end it at once on the tip,
    // answering with the wrong block.
    if (nHeight < 0 || nHeight > nBestHeight)
        throw std::runtime_error("Block number out of range.");
    return nHeight;
}

// getblock's and getblockbynumber's answer for an indexed block.
Object ReadBlockToJSON(const CBlockIndex* pindex, const Array& params)
{
    CBlock block;
    // A block that cannot be read is not described from whatever the object holds.
    if (!block.ReadFromDisk(pindex, true))
        throw JSONRPCError(RPC_MISC_ERROR, "Can't read block from disk");
    // The second parameter is optional; without it the answer lists transaction ids only.
    const bool fTxDetail = params.size() > 1 ? params[1].GetBool() : false;
    return BlockToJSON(block, pindex, fTxDetail);
}

Value getblockcount(const Array& params, bool fHelp)
{
    // Help and a wrong parameter count share one path: the usage text is thrown, and no chain
    // state is read. The other handlers do the same.
    if (fHelp || !params.empty())
        throw std::runtime_error("getblockcount\n"
                                 "Returns the number of blocks in the longest block chain.");
    // This is the tip's height, so a chain holding just the block at height 0 answers 0.
    return nBestHeight;
}

Value getbestblockhash(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getbestblockhash\n"
                                 "Returns the hash of the best block in the longest block chain.");
    return hashBestChain.GetHex();
}

Value getblockhash(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getblockhash <index>\n"
                                 "Returns hash of block in best-block-chain at <index>.");
    // The entry found is dereferenced at once, which relies on HeightParam having rejected heights
    // outside the chain first.
    return FindBlockByHeight(HeightParam(params[0]))->GetBlockHash().GetHex();
}

Value getrawmempool(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getrawmempool\n"
                                 "Returns all transaction ids in memory pool.");
    std::vector<uint256> vtxid;
    mempool.queryHashes(vtxid);
    Array result;
    result.reserve(vtxid.size());
    for (const uint256& hash : vtxid) result.emplace_back(hash.GetHex());
    return result;
}

Value getblock(const Array& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("getblock <hash> [txinfo]\n"
                                 "txinfo optional to print more detailed tx info\n"
                                 "Returns details of a block with given block-hash.");
    const uint256 hash(params[0].GetStr());
    // Looked up with find, because operator[] would insert a null entry for an unknown hash. The
    // index may also hold blocks off the main chain; those are answered with -1 confirmations.
    const auto it = mapBlockIndex.find(hash);
    if (it == mapBlockIndex.end())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    return ReadBlockToJSON(it->second, params);
}

Value getblockbynumber(const Array& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("getblockbynumber <number> [txinfo]\n"
                                 "txinfo optional to print more detailed tx info\n"
                                 "Returns details of a block with given block-number.");
    const int nHeight = HeightParam(params[0]);
    // Following pprev from the tip stays on the main chain, at a cost that grows with depth: from
    // height 1000 to 997 takes three steps.
    const CBlockIndex* pindex = pindexBest;  // the entry of hashBestChain
    while (pindex->nHeight > nHeight) pindex = pindex->pprev;
    return ReadBlockToJSON(pindex, params);
}

Value getdifficulty(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getdifficulty\n"
                                 "Returns the difficulty as a multiple of the minimum difficulty.");
    Object result;
    result.emplace_back("proof-of-work", GetDifficulty());
    // GetDifficulty without an argument picks the last proof-of-work block itself, so the
    // proof-of-stake entry has to be looked up here.
    result.emplace_back("proof-of-stake", GetDifficulty(GetLastBlockIndex(pindexBest, true)));
    return result;
}

Value getcheckpoint(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getcheckpoint\n"
                                 "Show info of synchronized checkpoint.\n");
    uint256 hashCheckpoint;
    {
        // The lock is held just for the copy; the lookup and the answer then use one consistent
        // hash even if the checkpoint changes meanwhile.
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        hashCheckpoint = Checkpoints::hashSyncCheckpoint;
    }
    const auto it = mapBlockIndex.find(hashCheckpoint);
    if (it == mapBlockIndex.end() || it->second == nullptr)
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
    const CBlockIndex* pindex = it->second;

    Object result;
    result.emplace_back("synccheckpoint", hashCheckpoint.GetHex());
    result.emplace_back("height", pindex->nHeight);
    result.emplace_back("timestamp", DateTimeStrFormat("%Y-%m-%d %H:%M:%S UTC", pindex->GetBlockTime()));
    // Read once, so both comparisons see the same value. A policy that is neither advisory nor
    // permissive is reported as strict.
    const int nPolicy = Checkpoints::nCheckpointPolicy;
    result.emplace_back("policy", nPolicy == Checkpoints::CPT_ADVISORY      ? "advisory"
                                  : nPolicy == Checkpoints::CPT_PERMISSIVE ? "permissive"
                                                                            : "strict");
    // Only the option's presence counts, not its value; without it the member is left out rather
    // than set to false.
    if (mapArgs.count("-checkpointkey"))
        result.emplace_back("checkpointmaster", true);
    return result;
}

} // namespace

std::span<const CRPCCommand> BlockchainRPCCommands()
{
    // Static because the returned span does not own the rows, which must outlive the call.
    // threadSafe is false in each row: the handlers read chain state without taking cs_main
    // themselves.
    static const CRPCCommand vRows[] = {
        //  name                 handler             okSafeMode threadSafe reqWallet
        {"getbestblockhash", &getbestblockhash, true, false, false},
        {"getblockcount", &getblockcount, true, false, false},
        {"getdifficulty", &getdifficulty, true, false, false},
        {"getrawmempool", &getrawmempool, true, false, false},
        {"getblock", &getblock, false, false, false},
        {"getblockbynumber", &getblockbynumber, false, false, false},
        {"getblockhash", &getblockhash, false, false, false},
        {"getcheckpoint", &getcheckpoint, true, false, false},
    };
    return vRows;
}
