// getwork, getworkex and submitblock, over one CWorkCache each for the two
// work commands.
#include "rpc/work.h"

#include "chain/block.h"
#include "chain/blockaccept.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "rpc/mining.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/version.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

CWorkCache::~CWorkCache() = default;

bool CWorkCache::BuiltOnTip() const
{
    return pindexTip != nullptr && pindexTip == pindexBest && hashTip == hashBestChain;
}

CBlock* CWorkCache::Current() const
{
    return lBlocks.empty() ? nullptr : lBlocks.back().pblock.get();
}

void CWorkCache::Clear()
{
    mapByMerkleRoot.clear();
    dqOrder.clear();
    lBlocks.clear();
}

void CWorkCache::AddBlock(std::unique_ptr<CBlock> pblock)
{
    lBlocks.push_back(OwnedBlock{std::move(pblock), 0});
}

void CWorkCache::AddUnit(const uint256& hashMerkleRoot, const CScript& scriptSig)
{
    const auto itCurrent = std::prev(lBlocks.end());
    const auto [it, fNew] = mapByMerkleRoot.try_emplace(hashMerkleRoot);
    if (!fNew) {
        // A root held already (it cannot be, with a fresh extra nonce) keeps
        // its place in the order and takes the new block and script.
        it->second.itBlock->nUnits--;
    } else {
        dqOrder.push_back(hashMerkleRoot);
    }
    it->second.unit = Unit{itCurrent->pblock.get(), scriptSig};
    it->second.itBlock = itCurrent;
    itCurrent->nUnits++;

    while (mapByMerkleRoot.size() > MAX_UNITS) {
        const auto itOldest = mapByMerkleRoot.find(dqOrder.front());
        dqOrder.pop_front();
        if (itOldest == mapByMerkleRoot.end())
            continue;
        const auto itBlock = itOldest->second.itBlock;
        mapByMerkleRoot.erase(itOldest);
        if (--itBlock->nUnits == 0 && itBlock != std::prev(lBlocks.end()))
            lBlocks.erase(itBlock);
    }
}

const CWorkCache::Unit* CWorkCache::Find(const uint256& hashMerkleRoot) const
{
    const auto it = mapByMerkleRoot.find(hashMerkleRoot);
    return it == mapByMerkleRoot.end() ? nullptr : &it->second.unit;
}

namespace {

// One each for getwork and getworkex; touched only under cs_main.
CWorkCache workCache;
CWorkCache workCacheEx;

// Bytes of a work unit's buffers.
constexpr size_t WORK_DATA_SIZE = 128;
constexpr size_t WORK_HASH1_SIZE = 64;

// Reverses the bytes of each 32-bit word in place; the miners take the
// buffers in that order.
void ReverseWords(unsigned char* p, size_t nBytes)
{
    for (size_t i = 0; i + 4 <= nBytes; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

// The block the next unit comes from: the current one while the tip stands
// and either the pool has not changed or at most 60 s have passed since its
// build; else a new block (the old blocks and their units stay unless the tip
// moved).
CBlock* WorkBlock(CWorkCache& cache)
{
    const unsigned int nPoolUpdates = mempool.GetTransactionsUpdated();
    const bool fTipMoved = !cache.BuiltOnTip();
    if (!fTipMoved && !(nPoolUpdates != cache.nPoolUpdates && GetTime() - cache.nBuiltAt > 60))
        return cache.Current();

    if (fTipMoved)
        cache.Clear();
    cache.pindexTip = nullptr;
    cache.nPoolUpdates = nPoolUpdates;
    cache.nBuiltAt = GetTime();
    const CBlockIndex* pindexNewTip = pindexBest;
    std::unique_ptr<CBlock> pblock(CreateNewBlock(*pMiningRewardKey, false, nullptr));
    if (!pblock)
        throw JSONRPCError(RPC_OUT_OF_MEMORY, "Out of memory");
    cache.AddBlock(std::move(pblock));
    cache.pindexTip = pindexNewTip;
    cache.hashTip = pindexNewTip->GetBlockHash();
    return cache.Current();
}

// A new unit of the cache's block: a fresh extra nonce (so a new merkle
// root), nonce 0, recorded in the cache. The time is the caller's to set.
void NextUnit(CWorkCache& cache, CBlock* pblock)
{
    pblock->nNonce = 0;
    IncrementExtraNonce(pblock, cache.pindexTip, cache.nExtraNonce);
    cache.AddUnit(pblock->hashMerkleRoot, pblock->vtx[0].vin[0].scriptSig);
}

// The 128-byte data buffer of a block, as hex.
std::string WorkData(const CBlock* pblock, std::string* pstrMidstate = nullptr, std::string* pstrHash1 = nullptr)
{
    unsigned char midstate[32];
    unsigned char data[WORK_DATA_SIZE];
    unsigned char hash1[WORK_HASH1_SIZE];
    FormatHashBuffers(pblock, midstate, data, hash1);
    if (pstrMidstate != nullptr) {
        // The state words least significant byte first, whatever the host's order.
        uint32_t words[8];
        std::memcpy(words, midstate, sizeof(words));
        unsigned char bytes[32];
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 4; j++) bytes[4 * i + j] = static_cast<unsigned char>(words[i] >> (8 * j));
        *pstrMidstate = HexStr(bytes, bytes + sizeof(bytes));
    }
    if (pstrHash1 != nullptr)
        *pstrHash1 = HexStr(hash1, hash1 + sizeof(hash1));
    return HexStr(data, data + sizeof(data));
}

// The target of nBits, least significant byte first.
std::string WorkTarget(unsigned int nBits)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    const uint256 hashTarget = bnTarget.GetUint256();
    return HexStr(hashTarget.begin(), hashTarget.end());
}

// A solved unit: the data (which must be 128 bytes) gives the merkle root of
// a held unit and the time and nonce the miner found; its block takes them,
// and its coinbase either the unit's input script or, when the coinbase text
// holds bytes, the transaction they hold. False for a root no held unit has
// and for a transaction that is no coinbase, else CheckWork's verdict.
// Bytes that hold no whole transaction throw the stream's failure.
bool SubmitWork(CWorkCache& cache, const std::string& strData, const std::string* pstrCoinbase)
{
    std::vector<unsigned char> vchData = ParseHex(strData);
    if (vchData.size() != WORK_DATA_SIZE)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter");
    const std::vector<unsigned char> vchCoinbase =
        pstrCoinbase != nullptr ? ParseHex(*pstrCoinbase) : std::vector<unsigned char>();

    // Back to the header's own byte order.
    ReverseWords(vchData.data(), vchData.size());
    uint256 hashMerkleRoot;
    std::memcpy(hashMerkleRoot.begin(), &vchData[36], 32);
    const CWorkCache::Unit* pUnit = cache.Find(hashMerkleRoot);
    if (pUnit == nullptr)
        return false;

    // A coinbase of the miner's own, read before the block changes. One that
    // is no coinbase (CheckBlock would refuse the block for it) is turned
    // away here: CheckWork reads the coinbase's first output.
    CTransaction txCoinbase;
    if (!vchCoinbase.empty()) {
        CDataStream ss(vchCoinbase, SER_NETWORK, PROTOCOL_VERSION);
        ss >> txCoinbase;
        if (!txCoinbase.IsCoinBase())
            return false;
    }

    // Only the time and the nonce come from the miner.
    CBlock* pblock = pUnit->pblock;
    auto readLE32 = [&](size_t nPos) {
        return static_cast<uint32_t>(vchData[nPos]) | static_cast<uint32_t>(vchData[nPos + 1]) << 8 |
               static_cast<uint32_t>(vchData[nPos + 2]) << 16 | static_cast<uint32_t>(vchData[nPos + 3]) << 24;
    };
    pblock->nTime = readLE32(68);
    pblock->nNonce = readLE32(76);
    if (vchCoinbase.empty())
        pblock->vtx[0].vin[0].scriptSig = pUnit->scriptSig;  // a later unit may have changed it
    else
        pblock->vtx[0] = txCoinbase;
    pblock->hashMerkleRoot = pblock->BuildMerkleTree();
    return CheckWork(pblock, *pwalletMain, *pMiningRewardKey);
}

Value getwork(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getwork [data]\n"
            "If [data] is not specified, returns formatted hash data to work on:\n"
            "  \"midstate\" : precomputed hash state after hashing the first half of the data (DEPRECATED)\n"
            "  \"data\" : block data\n"
            "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
            "  \"target\" : little endian hash target\n"
            "If [data] is specified, tries to solve the block and returns true if it was successful.");

    EnsureWorkPossible();
    if (!params.empty())
        return SubmitWork(workCache, params[0].GetStr(), nullptr);

    CBlock* pblock = WorkBlock(workCache);
    pblock->UpdateTime(workCache.pindexTip);
    NextUnit(workCache, pblock);

    std::string strMidstate, strHash1;
    const std::string strData = WorkData(pblock, &strMidstate, &strHash1);
    Object result;
    result.emplace_back("midstate", strMidstate);
    result.emplace_back("data", strData);
    result.emplace_back("hash1", strHash1);
    result.emplace_back("target", WorkTarget(pblock->nBits));
    return result;
}

Value getworkex(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("getworkex [data, coinbase]\n"
                                 "If [data, coinbase] is not specified, returns extended work data.\n");

    EnsureWorkPossible();
    if (!params.empty()) {
        const std::string& strData = params[0].GetStr();
        const std::string strCoinbase = params.size() > 1 ? params[1].GetStr() : std::string();
        return SubmitWork(workCacheEx, strData, &strCoinbase);
    }

    CBlock* pblock = WorkBlock(workCacheEx);
    pblock->nTime = static_cast<uint32_t>(
        std::max(workCacheEx.pindexTip->GetMedianTimePast() + 1, GetAdjustedTime()));
    NextUnit(workCacheEx, pblock);

    Array merkle;
    for (const uint256& hash : pblock->GetMerkleBranch(0)) merkle.push_back(HexStr(hash.begin(), hash.end()));

    Object result;
    result.emplace_back("data", WorkData(pblock));
    result.emplace_back("target", WorkTarget(pblock->nBits));
    result.emplace_back("coinbase", EncodeHexTx(pblock->vtx[0]));
    result.emplace_back("merkle", merkle);
    return result;
}

Value submitblock(const Array& params, bool fHelp)
{
    // A second parameter of any type is accepted and never read.
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("submitblock <hex data> [optional-params-obj]\n"
                                 "[optional-params-obj] parameter is currently ignored.\n"
                                 "Attempts to submit new block to network.\n"
                                 "See https://zelvo.invalid/block-template for full specification.");

    const std::vector<unsigned char> vchBlock = ParseHex(params[0].GetStr());
    CDataStream ssBlock(vchBlock, SER_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ssBlock >> block;
    } catch (const std::exception&) {
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Block decode failed");
    }

    if (!ProcessBlock(nullptr, &block))
        return "rejected";
    return Value();
}

} // namespace

void ClearWorkCaches()
{
    LOCK(cs_main);
    for (CWorkCache* pcache : {&workCache, &workCacheEx}) {
        pcache->Clear();
        pcache->pindexTip = nullptr;
        pcache->hashTip = uint256();
        pcache->nPoolUpdates = 0;
        pcache->nBuiltAt = 0;
        pcache->nExtraNonce = 0;
    }
}

std::span<const CRPCCommand> WorkRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name          handler       okSafeMode threadSafe reqWallet
        {"getwork", &getwork, true, false, true},
        {"getworkex", &getworkex, true, false, true},
        {"submitblock", &submitblock, false, false, false},
    };
    return vRows;
}
