// Block templates, the staking thread, the checks before a locally made block
// enters the chain, and the getwork buffers for outside miners.
#include "wallet/miner.h"

#include "chain/block.h"
#include "chain/blockaccept.h"
#include "chain/blockcheck.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "chain/transaction.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "net/node.h"
#include "util/args.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/money.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/threads.h"
#include "util/timedata.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

const CScript scriptCoinbaseFlags;

std::atomic<uint64_t> nLastTemplateTxCount{0};
std::atomic<uint64_t> nLastTemplateSize{0};

namespace {

// The template size settings' defaults, bytes.
constexpr int64_t DEFAULT_BLOCK_MAX_SIZE = 250'000;
constexpr int64_t DEFAULT_BLOCK_PRIORITY_SIZE = 27'000;
// A template's size before any transaction: the header, the coinbase and room
// for the coin stake and the block signature.
constexpr uint64_t TEMPLATE_BASE_SIZE = 1'000;
// Signature operations counted for the coinbase and the coin stake.
constexpr unsigned int TEMPLATE_BASE_SIGOPS = 100;
// A transaction of lower priority than a coin (COIN units) one day old (144
// blocks) in 250 bytes pays its way by fee.
constexpr double FREE_PRIORITY_THRESHOLD = COIN * 144 / 250;

// The staking thread's pauses, milliseconds.
constexpr int64_t WAIT_POLL_MILLIS = 1'000;
constexpr int64_t SYNC_PAUSE_MILLIS = 60'000;
constexpr int64_t AFTER_BLOCK_MILLIS = 500;
// Peers and the tip age (seconds) at which the thread stakes without first
// waiting for the chain to catch up.
constexpr size_t SYNCED_PEER_COUNT = 3;
constexpr int64_t SYNCED_TIP_AGE = 10 * 60;

// A pooled transaction that spends outputs of other pooled transactions: it
// may only be queued once all of them are in the template.
struct CWaitingTx {
    CTransaction* ptx;
    std::set<uint256> setDependsOn;  // the pooled parents not yet placed
    double dPriority = 0;
    double dFeePerKb = 0;

    explicit CWaitingTx(CTransaction* ptxIn) : ptx(ptxIn) {}
};

// (priority, fee per kilobyte, pooled transaction).
using TxPriority = std::tuple<double, double, CTransaction*>;

// The queue's order: by priority then fee, or by fee then priority; the top of
// the heap is the greatest.
class TxPriorityCompare
{
public:
    explicit TxPriorityCompare(bool fByFeeIn) : fByFee(fByFeeIn) {}

    bool operator()(const TxPriority& a, const TxPriority& b) const
    {
        if (fByFee) {
            if (std::get<1>(a) == std::get<1>(b)) return std::get<0>(a) < std::get<0>(b);
            return std::get<1>(a) < std::get<1>(b);
        }
        if (std::get<0>(a) == std::get<0>(b)) return std::get<1>(a) < std::get<1>(b);
        return std::get<0>(a) < std::get<0>(b);
    }

private:
    bool fByFee;
};

// The size settings read by every template, each taken as an unsigned 32-bit
// number first (so a negative text value is very large).
unsigned int UnsignedArg(const char* pszName, int64_t nDefault)
{
    return static_cast<unsigned int>(GetArg(pszName, nDefault));
}

std::function<void(int64_t)> minerSleepForTests;

void MinerSleep(int64_t nMillis)
{
    if (minerSleepForTests)
        minerSleepForTests(nMillis);
    else
        MilliSleep(nMillis);
}

size_t PeerCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

bool TipIsRecent()
{
    LOCK(cs_main);
    return pindexBest != nullptr && pindexBest->GetBlockTime() >= GetTime() - SYNCED_TIP_AGE;
}

} // namespace

void SetMinerSleepForTests(std::function<void(int64_t)> sleep)
{
    minerSleepForTests = std::move(sleep);
}

CBlockTemplateSettings ReadBlockTemplateSettings()
{
    CBlockTemplateSettings settings;
    // From 1,000 bytes up to the block size limit less 1,000.
    settings.nBlockMaxSize = std::max(
        1'000u, std::min(MAX_BLOCK_SIZE - 1'000u, UnsignedArg("-blockmaxsize", DEFAULT_BLOCK_MAX_SIZE)));
    settings.nBlockPrioritySize =
        std::min(settings.nBlockMaxSize, UnsignedArg("-blockprioritysize", DEFAULT_BLOCK_PRIORITY_SIZE));
    settings.nBlockMinSize = std::min(settings.nBlockMaxSize, UnsignedArg("-blockminsize", 0));
    settings.nMinTxFee = MIN_TX_FEE;
    if (mapArgs.count("-mintxfee") && !ParseMoney(mapArgs["-mintxfee"], settings.nMinTxFee))
        settings.nMinTxFee = MIN_TX_FEE;
    return settings;
}

CBlock* CreateNewBlock(CReserveKey& reservekey, bool fProofOfStake, int64_t* pFees)
{
    LOCK(cs_main);
    std::unique_ptr<CBlock> pblock(new CBlock());
    CBlockIndex* pindexPrev = pindexBest;
    const int nHeight = pindexPrev->nHeight + 1;

    // The coinbase.
    CTransaction txNew;
    txNew.vin.resize(1);
    txNew.vin[0].prevout.SetNull();
    txNew.vout.resize(1);
    if (!fProofOfStake) {
        CPubKey pubkey;
        if (!reservekey.GetReservedKey(pubkey)) return nullptr;
        txNew.vout[0].scriptPubKey.SetDestination(pubkey.GetID());
    } else {
        txNew.vin[0].scriptSig = (CScript() << static_cast<int64_t>(nHeight)) + scriptCoinbaseFlags;
        assert(txNew.vin[0].scriptSig.size() <= 100);
        txNew.vout[0].SetEmpty();
    }
    pblock->vtx.push_back(txNew);

    const CBlockTemplateSettings settings = ReadBlockTemplateSettings();

    pblock->nBits = GetNextTargetRequired(pindexPrev, fProofOfStake);

    LOCK(mempool.cs);
    CTxDB txdb("r");

    // Gather the candidates: their priority and fee, and which wait for
    // pooled parents.
    std::list<CWaitingTx> listWaiting;
    std::map<uint256, std::vector<CWaitingTx*>> mapDependers;
    std::vector<TxPriority> vecPriority;
    vecPriority.reserve(mempool.mapTx.size());
    for (auto& [hashTx, tx] : mempool.mapTx) {
        if (tx.IsCoinBase() || tx.IsCoinStake() || !IsFinalTx(tx, nHeight)) continue;

        CWaitingTx* pwaiting = nullptr;
        double dPriority = 0;
        int64_t nTotalIn = 0;
        bool fMissingInputs = false;
        for (const CTxIn& txin : tx.vin) {
            CTransaction txPrev;
            CTxIndex txindex;
            if (txPrev.ReadFromDisk(txdb, txin.prevout, txindex)) {
                const int64_t nValueIn = txPrev.vout[txin.prevout.n].nValue;
                nTotalIn += nValueIn;
                dPriority += static_cast<double>(nValueIn) * txindex.GetDepthInMainChain();
                continue;
            }
            const auto miParent = mempool.mapTx.find(txin.prevout.hash);
            if (miParent == mempool.mapTx.end() || txin.prevout.n >= miParent->second.vout.size()) {
                // The pool holds nothing it could spend: the pool is wrong.
                LogPrintf("ERROR: mempool transaction missing input\n");
                fMissingInputs = true;
                if (pwaiting != nullptr) {
                    for (const uint256& hashParent : pwaiting->setDependsOn) {
                        std::vector<CWaitingTx*>& vDependers = mapDependers[hashParent];
                        vDependers.erase(std::remove(vDependers.begin(), vDependers.end(), pwaiting),
                                         vDependers.end());
                    }
                    listWaiting.pop_back();
                }
                break;
            }
            // A pooled parent: wait for it. It adds nothing to the priority.
            if (pwaiting == nullptr) {
                listWaiting.emplace_back(&tx);
                pwaiting = &listWaiting.back();
            }
            mapDependers[txin.prevout.hash].push_back(pwaiting);
            pwaiting->setDependsOn.insert(txin.prevout.hash);
            nTotalIn += miParent->second.vout[txin.prevout.n].nValue;
        }
        if (fMissingInputs) continue;

        const unsigned int nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
        dPriority /= nTxSize;
        const double dFeePerKb = static_cast<double>(nTotalIn - tx.GetValueOut()) / (nTxSize / 1000.0);
        if (pwaiting != nullptr) {
            pwaiting->dPriority = dPriority;
            pwaiting->dFeePerKb = dFeePerKb;
        } else {
            vecPriority.emplace_back(dPriority, dFeePerKb, &tx);
        }
    }

    // Fill the block, the queue first by priority and then by fee.
    std::map<uint256, CTxIndex> mapTestPool;
    uint64_t nBlockSize = TEMPLATE_BASE_SIZE;
    uint64_t nBlockTx = 0;
    unsigned int nBlockSigOps = TEMPLATE_BASE_SIGOPS;
    int64_t nFees = 0;
    bool fSortedByFee = (settings.nBlockPrioritySize <= 0);
    TxPriorityCompare comparer(fSortedByFee);
    std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);

    while (!vecPriority.empty()) {
        const auto [dPriority, dFeePerKb, ptx] = vecPriority.front();
        std::pop_heap(vecPriority.begin(), vecPriority.end(), comparer);
        vecPriority.pop_back();
        // Checked on a copy: the checks below note their points in it.
        CTransaction tx = *ptx;

        const unsigned int nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
        if (nBlockSize + nTxSize >= settings.nBlockMaxSize) continue;
        unsigned int nTxSigOps = GetLegacySigOpCount(tx);
        if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS) continue;
        // No block may hold a transaction later than itself.
        if (tx.nTime > GetAdjustedTime() || (fProofOfStake && tx.nTime > pblock->vtx[0].nTime)) continue;

        const int64_t nMinFee = GetMinFee(tx, static_cast<unsigned int>(nBlockSize), GMF_BLOCK, 0);

        // Free transactions only fill the block up to its minimum size.
        if (fSortedByFee && dFeePerKb < settings.nMinTxFee && nBlockSize + nTxSize >= settings.nBlockMinSize)
            continue;
        // The priority area is full, or priorities are too low to count: the
        // rest goes by fee, this transaction included.
        if (!fSortedByFee &&
            (nBlockSize + nTxSize >= settings.nBlockPrioritySize || dPriority < FREE_PRIORITY_THRESHOLD)) {
            fSortedByFee = true;
            comparer = TxPriorityCompare(true);
            std::make_heap(vecPriority.begin(), vecPriority.end(), comparer);
        }

        std::map<uint256, CTxIndex> mapTestPoolTmp(mapTestPool);
        MapPrevTx mapInputs;
        bool fInvalid = false;
        if (!tx.FetchInputs(txdb, mapTestPoolTmp, false, true, mapInputs, fInvalid)) continue;
        const int64_t nTxFees = tx.GetValueIn(mapInputs) - tx.GetValueOut();
        if (nTxFees < nMinFee) continue;
        nTxSigOps += GetP2SHSigOpCount(tx, mapInputs);
        if (nBlockSigOps + nTxSigOps >= MAX_BLOCK_SIGOPS) continue;
        if (!tx.ConnectInputs(txdb, mapInputs, mapTestPoolTmp, CDiskTxPos(1, 1, 1), pindexPrev, false, true, 0))
            continue;
        const uint256 hashTx = tx.GetHash();
        mapTestPoolTmp[hashTx] = CTxIndex(CDiskTxPos(1, 1, 1), static_cast<unsigned int>(tx.vout.size()));
        std::swap(mapTestPool, mapTestPoolTmp);

        pblock->vtx.push_back(*ptx);
        nBlockSize += nTxSize;
        nBlockTx++;
        nBlockSigOps += nTxSigOps;
        nFees += nTxFees;

        if (fDebug && GetBoolArg("-printpriority", false))
            LogPrintf("priority %.1f feeperkb %.1f txid %s\n", dPriority, dFeePerKb, hashTx.ToString());

        // Children whose last pooled parent this was may now enter.
        const auto miDependers = mapDependers.find(hashTx);
        if (miDependers == mapDependers.end()) continue;
        for (CWaitingTx* pwaiting : miDependers->second) {
            if (pwaiting->setDependsOn.empty()) continue;
            pwaiting->setDependsOn.erase(hashTx);
            if (pwaiting->setDependsOn.empty()) {
                vecPriority.emplace_back(pwaiting->dPriority, pwaiting->dFeePerKb, pwaiting->ptx);
                std::push_heap(vecPriority.begin(), vecPriority.end(), comparer);
            }
        }
    }

    nLastTemplateTxCount = nBlockTx;
    nLastTemplateSize = nBlockSize;
    if (fDebug && GetBoolArg("-printpriority", false)) LogPrintf("CreateNewBlock(): total size %u\n", nBlockSize);

    if (!fProofOfStake) pblock->vtx[0].vout[0].nValue = GetProofOfWorkReward(nFees);
    if (pFees != nullptr) *pFees = nFees;

    // The header.
    pblock->hashPrevBlock = pindexPrev->GetBlockHash();
    int64_t nTime = std::max(pindexPrev->GetMedianTimePast() + 1, pblock->GetMaxTransactionTime());
    nTime = std::max(nTime, pindexPrev->GetBlockTime() - MAX_CLOCK_DRIFT);
    pblock->nTime = static_cast<uint32_t>(nTime);
    if (!fProofOfStake) pblock->UpdateTime(pindexPrev);
    pblock->nNonce = 0;

    return pblock.release();
}

void ThreadStakeMiner(CWallet* pwallet)
{
    SetThreadPriority(THREAD_PRIORITY_LOWEST);
    RenameThread("Zelvo-miner");

    // Never used for proof of stake; it returns nothing to the pool at the end.
    CReserveKey reservekey(pwallet);
    bool fTryToSync = true;

    while (true) {
        // Also with -minersleep=0, when no pause would end the thread.
        boost::this_thread::interruption_point();

        while (pwallet->IsLocked()) {
            nLastCoinStakeSearchInterval = 0;
            MinerSleep(WAIT_POLL_MILLIS);
        }

        while (PeerCount() == 0 || IsInitialBlockDownload()) {
            nLastCoinStakeSearchInterval = 0;
            fTryToSync = true;
            MinerSleep(WAIT_POLL_MILLIS);
        }

        if (fTryToSync) {
            // Give a node that just found its peers time to catch up, unless
            // it clearly has already.
            fTryToSync = false;
            if (PeerCount() < SYNCED_PEER_COUNT || !TipIsRecent()) {
                MinerSleep(SYNC_PAUSE_MILLIS);
                continue;
            }
        }

        int64_t nFees = 0;
        std::unique_ptr<CBlock> pblock(CreateNewBlock(reservekey, true, &nFees));
        if (!pblock) return;

        if (pblock->SignBlock(*pwallet, nFees)) {
            SetThreadPriority(THREAD_PRIORITY_NORMAL);
            CheckStake(pblock.get(), *pwallet);
            SetThreadPriority(THREAD_PRIORITY_LOWEST);
            MinerSleep(AFTER_BLOCK_MILLIS);
        } else if (nMinerSleep > 0) {
            MinerSleep(nMinerSleep);
        }
    }
}

bool CheckStake(CBlock* pblock, CWallet& wallet)
{
    const uint256 hashBlock = pblock->GetHash();
    if (!pblock->IsProofOfStake())
        return error("CheckStake() : %s is not a proof-of-stake block", hashBlock.GetHex());

    // The stake check reads the index; the lock is then held to the end.
    LOCK(cs_main);
    uint256 hashProofOfStake, hashTarget;
    if (!CheckProofOfStake(pblock->vtx[1], pblock->nBits, hashProofOfStake, hashTarget))
        return error("CheckStake() : proof-of-stake checking failed");

    LogPrintf("CheckStake() : new proof-of-stake block found  \n  hash: %s \nproofhash: %s  \ntarget: %s\n",
              hashBlock.GetHex(), hashProofOfStake.GetHex(), hashTarget.GetHex());
    LogPrintf("%s\n", pblock->ToString());
    LogPrintf("out %s\n", FormatMoney(pblock->vtx[1].GetValueOut()));

    if (pblock->hashPrevBlock != hashBestChain) return error("CheckStake() : generated block is stale");

    // Peers that ask for the block are counted from here on.
    {
        LOCK(wallet.cs_wallet);
        wallet.mapRequestCount[hashBlock] = 0;
    }

    if (!ProcessBlock(nullptr, pblock)) return error("CheckStake() : ProcessBlock, block not accepted");
    return true;
}

bool CheckWork(CBlock* pblock, CWallet& wallet, CReserveKey& reservekey)
{
    const uint256 hashBlock = pblock->GetHash();
    CBigNum bnTarget;
    bnTarget.SetCompact(pblock->nBits);
    const uint256 hashTarget = bnTarget.GetUint256();

    if (!pblock->IsProofOfWork())
        return error("CheckWork() : %s is not a proof-of-work block", hashBlock.GetHex());
    if (hashBlock > hashTarget) return error("CheckWork() : proof-of-work not meeting target");

    LogPrintf("CheckWork() : new proof-of-work block found  \n  proof hash: %s  \ntarget: %s\n", hashBlock.GetHex(),
              hashTarget.GetHex());
    LogPrintf("%s\n", pblock->ToString());
    LogPrintf("generated %s\n", FormatMoney(pblock->vtx[0].vout[0].nValue));

    LOCK(cs_main);
    if (pblock->hashPrevBlock != hashBestChain) return error("CheckWork() : generated block is stale");

    // The coinbase key is spent from here on, accepted or not.
    reservekey.KeepKey();

    {
        LOCK(wallet.cs_wallet);
        wallet.mapRequestCount[hashBlock] = 0;
    }

    if (!ProcessBlock(nullptr, pblock)) return error("CheckWork() : ProcessBlock, block not accepted");
    return true;
}

void IncrementExtraNonce(CBlock* pblock, const CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    AssertLockHeld(cs_main);
    // The previous block of the last template prepared; guarded by cs_main.
    static uint256 hashPrevBlock;
    if (hashPrevBlock != pblock->hashPrevBlock) {
        nExtraNonce = 0;
        hashPrevBlock = pblock->hashPrevBlock;
    }
    ++nExtraNonce;

    const int64_t nHeight = static_cast<int64_t>(pindexPrev->nHeight) + 1;
    pblock->vtx[0].vin[0].scriptSig = (CScript() << nHeight << CBigNum(static_cast<uint32_t>(nExtraNonce))) +
                                      scriptCoinbaseFlags;
    assert(pblock->vtx[0].vin[0].scriptSig.size() <= 100);
    pblock->hashMerkleRoot = pblock->BuildMerkleTree();
}

namespace {

// SHA-256 as FIPS 180-4 defines it: the initial hash value and the round
// constants.
constexpr uint32_t SHA256_INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t SHA256_ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t RotateRight(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Copies nWords 32-bit words from pin to pout (which may be the same),
// reversing the byte order of each.
void ReverseWordBytes(unsigned char* pout, const unsigned char* pin, int nWords)
{
    for (int i = 0; i < nWords; i++) {
        uint32_t w;
        std::memcpy(&w, pin + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(pout + 4 * i, &w, 4);
    }
}

// The block's bytes as big-endian words.
uint32_t ReadBigEndian32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

} // namespace

void SHA256Transform(uint32_t* pstate, const unsigned char* pinput, const uint32_t* pinit)
{
    // The message block: each host-order input word byte-reversed.
    unsigned char block[64];
    ReverseWordBytes(block, pinput, 16);

    // The message schedule.
    uint32_t W[64];
    for (int t = 0; t < 16; t++) W[t] = ReadBigEndian32(block + 4 * t);
    for (int t = 16; t < 64; t++) {
        const uint32_t s0 = RotateRight(W[t - 15], 7) ^ RotateRight(W[t - 15], 18) ^ (W[t - 15] >> 3);
        const uint32_t s1 = RotateRight(W[t - 2], 17) ^ RotateRight(W[t - 2], 19) ^ (W[t - 2] >> 10);
        W[t] = W[t - 16] + s0 + W[t - 7] + s1;
    }

    // The 64 rounds over the working variables a..h.
    uint32_t a = pinit[0], b = pinit[1], c = pinit[2], d = pinit[3];
    uint32_t e = pinit[4], f = pinit[5], g = pinit[6], h = pinit[7];
    for (int t = 0; t < 64; t++) {
        const uint32_t S1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t T1 = h + S1 + ch + SHA256_ROUND_CONSTANTS[t] + W[t];
        const uint32_t S0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t T2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + T1;
        d = c;
        c = b;
        b = a;
        a = T1 + T2;
    }

    // The intermediate hash value.
    const uint32_t out[8] = {pinit[0] + a, pinit[1] + b, pinit[2] + c, pinit[3] + d,
                             pinit[4] + e, pinit[5] + f, pinit[6] + g, pinit[7] + h};
    std::memcpy(pstate, out, sizeof(out));
}

void FormatHashBuffers(const CBlock* pblock, unsigned char* pmidstate, unsigned char* pdata, unsigned char* phash1)
{
    // The work area: header and padding (0-127), 16 spare bytes, the second
    // hash's area with its padding (144-207), and 32 spare bytes.
    unsigned char work[240] = {};
    CDataStream ssHeader(SER_GETHASH, PROTOCOL_VERSION);
    ssHeader << *pblock;
    assert(ssHeader.size() == CBlock::HEADER_SIZE);
    std::memcpy(work, ssHeader.data(), CBlock::HEADER_SIZE);
    // 80 bytes of message: the end marker and the length, 640 bits.
    work[80] = 0x80;
    work[126] = 0x02;
    work[127] = 0x80;
    // 32 bytes: 256 bits.
    work[176] = 0x80;
    work[206] = 0x01;
    work[207] = 0x00;

    // The miners take the buffers as byte-reversed words.
    ReverseWordBytes(work, work, 60);

    uint32_t midstate[8];
    SHA256Transform(midstate, work, SHA256_INITIAL_STATE);

    std::memcpy(pmidstate, midstate, sizeof(midstate));
    std::memcpy(pdata, work, 128);
    std::memcpy(phash1, work + 144, 64);
}
