// The reward key of the mining commands and the mining and staking
// information commands.
#include "rpc/mining.h"

#include "chain/blockaccept.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/targets.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "chain/warnings.h"
#include "net/node.h"
#include "rpc/blockchain.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "rpc/work.h"
#include "util/args.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"

#include <cmath>
#include <limits>
#include <stdexcept>

CReserveKey* pMiningRewardKey = nullptr;

void InitRPCMining()
{
    if (pwalletMain == nullptr)
        return;
    pMiningRewardKey = new CReserveKey(pwalletMain);
}

void ShutdownRPCMining()
{
    if (pMiningRewardKey == nullptr)
        return;
    // No unit handed out so far may be solved later into a block that pays
    // the key given back here.
    ClearWorkCaches();
    pMiningRewardKey->ReturnKey();
    delete pMiningRewardKey;
    pMiningRewardKey = nullptr;
}

void EnsureWorkPossible()
{
    {
        LOCK(cs_vNodes);
        if (vNodes.empty())
            throw JSONRPCError(RPC_CLIENT_NOT_CONNECTED, "Zelvo is not connected!");
    }
    if (IsInitialBlockDownload())
        throw JSONRPCError(RPC_CLIENT_IN_INITIAL_DOWNLOAD, "Zelvo is downloading blocks...");
    if (pindexBest->nHeight + 1 > LAST_POW_BLOCK_HEIGHT)
        throw JSONRPCError(RPC_MISC_ERROR, "No more PoW blocks");
    // A block's coinbase must pay some key, and only a wallet has one.
    if (pMiningRewardKey == nullptr)
        throw JSONRPCError(RPC_WALLET_ERROR, "No wallet: no key to pay the block reward to");
}

double GetNetworkHashRate()
{
    if (pindexBest != nullptr && pindexBest->nHeight > LAST_POW_BLOCK_HEIGHT - 1)
        return 0;

    // A running spacing of the proof-of-work blocks, in seconds, with a floor
    // that keeps a burst of blocks from claiming an absurd rate.
    constexpr int64_t nMinSpacing = 30;
    int64_t nSpacing = nMinSpacing;
    const CBlockIndex* pindexPrevWork = pindexGenesisBlock;
    for (const CBlockIndex* pindex = pindexGenesisBlock; pindex != nullptr; pindex = pindex->pnext) {
        if (pindex->IsProofOfStake())
            continue;
        const int64_t nActual = pindex->GetBlockTime() - pindexPrevWork->GetBlockTime();
        nSpacing = (71 * nSpacing + 2 * nActual) / 73;
        if (nSpacing < nMinSpacing)
            nSpacing = nMinSpacing;
        pindexPrevWork = pindex;
    }
    return GetDifficulty() * 4294.967296 / static_cast<double>(nSpacing);
}

uint64_t NetworkStakeWeightAsInteger(double dNetworkWeight)
{
    // NaN fails every comparison and lands here too.
    if (!(dNetworkWeight > 0))
        return 0;
    if (dNetworkWeight >= 18446744073709551616.0)  // 2^64
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(dNetworkWeight);
}

namespace {

// The node wallet's stake weight in coin-days; 0 without a wallet or without
// coins that could stake.
uint64_t WalletStakeWeight()
{
    uint64_t nWeight = 0;
    if (pwalletMain != nullptr && !pwalletMain->GetStakeWeight(nWeight))
        nWeight = 0;
    return nWeight;
}

// The search interval as the commands show it: its low 32 bits, signed.
int SearchInterval()
{
    return static_cast<int32_t>(nLastCoinStakeSearchInterval.load());
}

Value getmininginfo(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getmininginfo\n"
                                 "Returns an object containing mining-related information.");

    const uint64_t nWeight = WalletStakeWeight();

    Object obj;
    obj.emplace_back("blocks", nBestHeight);
    obj.emplace_back("currentblocksize", nLastTemplateSize.load());
    obj.emplace_back("currentblocktx", nLastTemplateTxCount.load());

    Object diff;
    diff.emplace_back("proof-of-work", GetDifficulty());
    diff.emplace_back("proof-of-stake", GetDifficulty(GetLastBlockIndex(pindexBest, true)));
    diff.emplace_back("search-interval", SearchInterval());
    obj.emplace_back("difficulty", diff);

    obj.emplace_back("blockvalue", static_cast<uint64_t>(GetProofOfWorkReward(0)));
    obj.emplace_back("netmhashps", GetNetworkHashRate());
    obj.emplace_back("netstakeweight", GetNetworkStakeWeight());
    obj.emplace_back("errors", GetWarnings("statusbar"));
    obj.emplace_back("pooledtx", static_cast<uint64_t>(mempool.size()));

    Object weight;
    weight.emplace_back("minimum", nWeight);
    weight.emplace_back("maximum", uint64_t{0});
    weight.emplace_back("combined", nWeight);
    obj.emplace_back("stakeweight", weight);

    // The yearly reward rate limit after the stake switch, in units per coin-year.
    obj.emplace_back("stakeinterest", uint64_t{38000});
    obj.emplace_back("testnet", Params().NetworkID() == CChainParams::TESTNET);
    return obj;
}

Value getstakinginfo(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getstakinginfo\n"
                                 "Returns an object containing staking-related information.");

    const uint64_t nWeight = WalletStakeWeight();
    const uint64_t nNetworkWeight = NetworkStakeWeightAsInteger(GetNetworkStakeWeight());
    const bool fStaking = nLastCoinStakeSearchInterval.load() != 0 && nWeight != 0;

    Object obj;
    obj.emplace_back("enabled", GetBoolArg("-staking", true));
    obj.emplace_back("staking", fStaking);
    obj.emplace_back("errors", GetWarnings("statusbar"));
    obj.emplace_back("currentblocksize", nLastTemplateSize.load());
    obj.emplace_back("currentblocktx", nLastTemplateTxCount.load());
    obj.emplace_back("pooledtx", static_cast<uint64_t>(mempool.size()));
    obj.emplace_back("difficulty", GetDifficulty(GetLastBlockIndex(pindexBest, true)));
    obj.emplace_back("search-interval", SearchInterval());
    obj.emplace_back("weight", nWeight);
    obj.emplace_back("netstakeweight", nNetworkWeight);
    obj.emplace_back("expectedtime", fStaking ? ExpectedStakeTime(nWeight, nNetworkWeight) : uint64_t{0});
    return obj;
}

Value getsubsidy(const Array& params, bool fHelp)
{
    // The target parameter is accepted and never read.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("getsubsidy [nTarget]\n"
                                 "Returns proof-of-work subsidy value for the specified value of target.");
    return static_cast<uint64_t>(GetProofOfWorkReward(0));
}

Value getstakesubsidy(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getstakesubsidy <hex string>\n"
                                 "Returns proof-of-stake subsidy value for the specified coinstake.");
    RPCTypeCheck(params, {ValueType::Str});

    const CTransaction tx = DecodeHexTx(params[0].GetStr());

    // Runs without cs_main: the index database takes concurrent reads.
    CTxDB txdb("r");
    uint64_t nCoinAge = 0;
    if (!tx.GetCoinAge(txdb, nCoinAge))
        throw JSONRPCError(RPC_MISC_ERROR, "GetCoinAge failed");

    // Measured at a zero target and time 0, whatever the transaction holds.
    return static_cast<uint64_t>(GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), 0, 0));
}

Value getnetworkhashps(const Array& params, bool fHelp)
{
    // The usage line names parameters that the command does not take.
    if (fHelp || !params.empty())
        throw std::runtime_error("getnetworkhashps ( blocks height )\n"
                                 "\n"
                                 "Returns the estimated network hashes per second based on the last n blocks.\n");
    return GetNetworkHashRate();
}

} // namespace

std::span<const CRPCCommand> MiningRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name                handler            okSafeMode threadSafe reqWallet
        {"getnetworkhashps", &getnetworkhashps, true, false, false},
        {"getmininginfo", &getmininginfo, true, false, false},
        {"getstakinginfo", &getstakinginfo, true, false, false},
        {"getsubsidy", &getsubsidy, true, true, false},
        {"getstakesubsidy", &getstakesubsidy, true, true, false},
    };
    return vRows;
}
