// getblocktemplate over one cached template block.
#include "rpc/blocktemplate.h"

#include "chain/block.h"
#include "chain/blockcheck.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/transaction.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "rpc/mining.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/uint256.h"
#include "wallet/miner.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The template the command keeps between calls; touched only under cs_main.
// The tip is known by its entry and its hash, which tells it apart even from
// a later entry at the same address.
struct TemplateCache {
    const CBlockIndex* pindexTip = nullptr;  // null at first and while a build is under way
    uint256 hashTip;
    unsigned int nPoolUpdates = 0;
    int64_t nBuiltAt = 0;
    std::unique_ptr<CBlock> pblock;
    // The reply's entries of pblock's transactions, read from the index and
    // the pool at the counts below; built again when either count moved or
    // the block was rebuilt, so that each pooled input is read once while
    // nothing changes.
    bool fEntries = false;
    unsigned int nEntriesPoolUpdates = 0;
    uint64_t nEntriesIndexChanges = 0;
    Array entries;
};
TemplateCache templateCache;

// The mode of the request parameter: its first "mode" member when that is a
// string, "template" when it is null or absent.
std::string RequestMode(const Array& params)
{
    if (params.empty())
        return "template";
    const Value& valMode = FindValue(params[0].GetObj(), "mode");
    if (valMode.Type() == ValueType::Str)
        return valMode.GetStr();
    if (!valMode.IsNull())
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid mode");
    return "template";
}

// The template of the tip: the cached one while the tip stands and either
// the pool has not changed or at most 5 s have passed since its build.
CBlock* TemplateBlock()
{
    const unsigned int nPoolUpdates = mempool.GetTransactionsUpdated();
    const bool fTipMoved = templateCache.pindexTip == nullptr || templateCache.pindexTip != pindexBest ||
                           templateCache.hashTip != hashBestChain;
    if (fTipMoved || (nPoolUpdates != templateCache.nPoolUpdates && GetTime() - templateCache.nBuiltAt > 5)) {
        templateCache.pindexTip = nullptr;
        templateCache.nPoolUpdates = nPoolUpdates;
        templateCache.nBuiltAt = GetTime();
        const CBlockIndex* pindexNewTip = pindexBest;
        templateCache.fEntries = false;
        templateCache.entries.clear();
        templateCache.pblock.reset(CreateNewBlock(*pMiningRewardKey, false, nullptr));
        if (!templateCache.pblock)
            throw JSONRPCError(RPC_OUT_OF_MEMORY, "Out of memory");
        templateCache.pindexTip = pindexNewTip;
        templateCache.hashTip = pindexNewTip->GetBlockHash();
    }
    return templateCache.pblock.get();
}

Array BuildTemplateEntries(CBlock& block);
const Array& TemplateEntries(CBlock& block);
Value TemplateReply(const CBlock* pblock, const CBlockIndex* pindexPrev, const Array& transactions);

Value getblocktemplate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getblocktemplate [params]\n"
            "Returns data needed to construct a block to work on:\n"
            "  \"version\" : block version\n"
            "  \"previousblockhash\" : hash of current highest block\n"
            "  \"transactions\" : contents of non-coinbase transactions that should be included in the next block\n"
            "  \"coinbaseaux\" : data that should be included in coinbase\n"
            "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including the generation award "
            "and transaction fees\n"
            "  \"target\" : hash target\n"
            "  \"mintime\" : minimum timestamp appropriate for next block\n"
            "  \"curtime\" : current timestamp\n"
            "  \"mutable\" : list of ways the block template may be changed\n"
            "  \"noncerange\" : range of valid nonces\n"
            "  \"sigoplimit\" : limit of sigops in blocks\n"
            "  \"sizelimit\" : limit of block size\n"
            "  \"bits\" : compressed target of next block\n"
            "  \"height\" : height of the next block\n"
            "See https://zelvo.invalid/block-template for full specification.");

    if (RequestMode(params) != "template")
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid mode");
    EnsureWorkPossible();

    CBlock* pblock = TemplateBlock();
    const CBlockIndex* pindexPrev = templateCache.pindexTip;
    pblock->UpdateTime(pindexPrev);
    pblock->nNonce = 0;

    return TemplateReply(pblock, pindexPrev, TemplateEntries(*pblock));
}

// Every transaction's entry of the reply, its inputs read afresh.
Array BuildTemplateEntries(CBlock& block)
{
    // Each transaction's place in the block, the coinbase at 0; built as the
    // walk goes, so that a transaction depends only on those before it.
    std::map<uint256, int64_t> mapPositions;
    Array transactions;
    CTxDB txdb("r");
    int64_t nPosition = 0;
    // FetchInputs may note misbehaviour points in the transaction.
    for (CTransaction& tx : block.vtx) {
        const uint256 hashTx = tx.GetHash();
        mapPositions[hashTx] = nPosition++;
        if (tx.IsCoinBase() || tx.IsCoinStake())
            continue;

        Object entry;
        entry.emplace_back("data", EncodeHexTx(tx));
        entry.emplace_back("hash", hashTx.GetHex());

        MapPrevTx mapInputs;
        std::map<uint256, CTxIndex> mapUnused;
        bool fInvalid = false;
        if (tx.FetchInputs(txdb, mapUnused, false, false, mapInputs, fInvalid)) {
            entry.emplace_back("fee", tx.GetValueIn(mapInputs) - tx.GetValueOut());
            Array depends;
            for (const auto& [hashPrev, prev] : mapInputs) {
                const auto it = mapPositions.find(hashPrev);
                if (it != mapPositions.end())
                    depends.emplace_back(it->second);
            }
            entry.emplace_back("depends", depends);
            entry.emplace_back("sigops", static_cast<int64_t>(GetLegacySigOpCount(tx)) +
                                             static_cast<int64_t>(GetP2SHSigOpCount(tx, mapInputs)));
        }
        transactions.push_back(entry);
    }
    return transactions;
}

// The entries of the cached block: built again only once the pool or the
// index has changed since, as nothing else changes what they say.
const Array& TemplateEntries(CBlock& block)
{
    const unsigned int nPoolUpdates = mempool.GetTransactionsUpdated();
    const uint64_t nIndexChanges = CTxDB::Changes();
    if (!templateCache.fEntries || templateCache.nEntriesPoolUpdates != nPoolUpdates ||
        templateCache.nEntriesIndexChanges != nIndexChanges) {
        templateCache.entries = BuildTemplateEntries(block);
        templateCache.nEntriesPoolUpdates = nPoolUpdates;
        templateCache.nEntriesIndexChanges = nIndexChanges;
        templateCache.fEntries = true;
    }
    return templateCache.entries;
}

Value TemplateReply(const CBlock* pblock, const CBlockIndex* pindexPrev, const Array& transactions)
{
    Object aux;
    aux.emplace_back("flags", HexStr(scriptCoinbaseFlags.begin(), scriptCoinbaseFlags.end()));

    CBigNum bnTarget;
    bnTarget.SetCompact(pblock->nBits);

    static const Array aMutableFields = {Value("time"), Value("transactions"), Value("prevblock")};

    Object result;
    result.emplace_back("version", pblock->nVersion);
    result.emplace_back("previousblockhash", pblock->hashPrevBlock.GetHex());
    result.emplace_back("transactions", transactions);
    result.emplace_back("coinbaseaux", aux);
    result.emplace_back("coinbasevalue", pblock->vtx[0].vout[0].nValue);
    result.emplace_back("target", bnTarget.GetUint256().GetHex());
    result.emplace_back("mintime", pindexPrev->GetMedianTimePast() + 1);
    result.emplace_back("mutable", aMutableFields);
    result.emplace_back("noncerange", "00000000ffffffff");
    result.emplace_back("sigoplimit", static_cast<int64_t>(MAX_BLOCK_SIGOPS));
    result.emplace_back("sizelimit", static_cast<int64_t>(MAX_BLOCK_SIZE));
    result.emplace_back("curtime", static_cast<int64_t>(pblock->nTime));
    result.emplace_back("bits", strprintf("%08x", pblock->nBits));
    result.emplace_back("height", static_cast<int64_t>(pindexPrev->nHeight) + 1);
    return result;
}

} // namespace

std::span<const CRPCCommand> BlockTemplateRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name                handler            okSafeMode threadSafe reqWallet
        {"getblocktemplate", &getblocktemplate, true, false, false},
    };
    return vRows;
}
