// The node's wallet and chain as the work and template commands need them:
// an RPCWalletTest wallet with the mining reward key made over it, one peer
// (without a socket) so that the node counts as connected, a synchronized
// checkpoint so that solved blocks are accepted; a made-up tip at any
// height; and the brute-force solving of an 80-byte header.
#ifndef ZELVO_TESTS_COMMON_RPCMINING_H
#define ZELVO_TESTS_COMMON_RPCMINING_H

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/syncpoints.h"
#include "rpc/mining.h"
#include "util/bignum.h"
#include "util/hash.h"
#include "util/sync.h"
#include "util/clock.h"
#include "util/uint256.h"

#include "common/relaypeers.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A made-up entry on top of the tip, 60 s after it, with the given height,
// made the tip (the mock time follows it) for the object's life; the old tip
// comes back afterwards. Nothing is stored: only what reads the index sees it.
class ScopedTipAtHeight
{
public:
    explicit ScopedTipAtHeight(int nHeight)
    {
        LOCK(cs_main);
        pindexOld = pindexBest;
        entry.pprev = pindexOld;
        entry.nHeight = nHeight;
        entry.nTime = pindexOld->nTime + 60;
        entry.nBits = pindexOld->nBits;
        entry.nVersion = pindexOld->nVersion;
        entry.nChainTrust = pindexOld->nChainTrust + entry.GetBlockTrust();
        hash = ~uint256() >> 12;
        hash ^= uint256(static_cast<uint64_t>(nHeight));
        entry.phashBlock = &mapBlockIndex.emplace(hash, &entry).first->first;
        pindexOld->pnext = &entry;
        SetTip(&entry);
        SetMockTime(entry.GetBlockTime());
    }
    ~ScopedTipAtHeight()
    {
        LOCK(cs_main);
        pindexOld->pnext = nullptr;
        SetTip(pindexOld);
        mapBlockIndex.erase(hash);
    }
    ScopedTipAtHeight(const ScopedTipAtHeight&) = delete;
    ScopedTipAtHeight& operator=(const ScopedTipAtHeight&) = delete;

private:
    CBlockIndex entry;
    CBlockIndex* pindexOld;
    uint256 hash;

    static void SetTip(CBlockIndex* pindex)
    {
        pindexBest = pindex;
        nBestHeight = pindex->nHeight;
        hashBestChain = pindex->GetBlockHash();
        nBestChainTrust = pindex->nChainTrust;
        pindexFindByHeightCache = nullptr;
    }
};

// The states of the node the work commands' refusals need.
enum class NodeState {
    READY,
    NO_PEER,
    DOWNLOADING,      // a tip more than 8 hours old that has just arrived
    LAST_POW_HEIGHT,  // a tip at height 840,000,000
    NO_WALLET,        // no wallet, so no reward key
    NO_WALLET_NO_PEER,
    NO_KEY,           // a new tip and an encrypted, locked wallet with an empty pool
    SAFE_MODE,        // "-testsafemode"
};

class RPCMiningTest : public RPCWalletTest
{
protected:
    std::unique_ptr<RelayPeers> peers;

    // Runs f with the node in the state, then puts it back; NO_KEY leaves the
    // wallet encrypted and its pool empty, so it belongs last.
    void InState(NodeState state, const std::function<void()>& f)
    {
        std::unique_ptr<ScopedTipAtHeight> tip;
        std::unique_ptr<ScopedArg> safeMode;
        const bool fNoWallet = state == NodeState::NO_WALLET || state == NodeState::NO_WALLET_NO_PEER;
        if (state == NodeState::NO_PEER || state == NodeState::NO_WALLET_NO_PEER)
            peers.reset();
        if (fNoWallet) {
            ShutdownRPCMining();
            pwalletMain = nullptr;
        }
        if (state == NodeState::DOWNLOADING) {
            tip = std::make_unique<ScopedTipAtHeight>(chain.Tip()->nHeight + 1);
            SetMockTime(GetTime() + 9 * 60 * 60);
        }
        if (state == NodeState::LAST_POW_HEIGHT)
            tip = std::make_unique<ScopedTipAtHeight>(840'000'000);
        if (state == NodeState::NO_KEY) {
            AddBlock();
            if (!wallet->IsCrypted()) {
                pMiningRewardKey->ReturnKey();
                Encrypt();
                DrainLockedPool();
            }
        }
        if (state == NodeState::SAFE_MODE)
            safeMode = std::make_unique<ScopedArg>("-testsafemode", "1");

        f();

        if (fNoWallet) {
            pwalletMain = wallet.get();
            InitRPCMining();
        }
        if (!peers)
            peers = std::make_unique<RelayPeers>(1);
        if (tip) {
            tip.reset();
            SetMockTime(chain.Tip()->GetBlockTime());
        }
    }

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        {
            LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
            Checkpoints::hashSyncCheckpoint = chain.Genesis()->GetBlockHash();
        }
        peers = std::make_unique<RelayPeers>(1);
        InitRPCMining();
    }

    void TearDown() override
    {
        ShutdownRPCMining();
        peers.reset();
        {
            LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
            Checkpoints::hashSyncCheckpoint = uint256();
        }
        chain.ForgetProcessedBlocks();
        RPCWalletTest::TearDown();
    }
};

// Finds a nonce (bytes 76 to 79, little-endian) for which the double SHA-256
// of the 80-byte header meets the target of its nBits (bytes 72 to 75). The
// test network's easiest target takes about 65,000 tries.
inline void SolveHeader(unsigned char* header)
{
    uint32_t nBits = 0;
    for (int i = 0; i < 4; i++) nBits |= static_cast<uint32_t>(header[72 + i]) << (8 * i);
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    const uint256 hashTarget = bnTarget.GetUint256();
    for (uint32_t nNonce = 0;; nNonce++) {
        for (int i = 0; i < 4; i++) header[76 + i] = static_cast<unsigned char>(nNonce >> (8 * i));
        if (Hash(header, header + 80) <= hashTarget) return;
    }
}

// The 80 header bytes of getwork "data" (the buffer's words byte-reversed).
inline std::vector<unsigned char> HeaderOfWorkData(const std::vector<unsigned char>& vchData)
{
    std::vector<unsigned char> vch(vchData.begin(), vchData.begin() + 80);
    for (size_t i = 0; i < vch.size(); i += 4) {
        std::swap(vch[i], vch[i + 3]);
        std::swap(vch[i + 1], vch[i + 2]);
    }
    return vch;
}

// The work data with its header replaced (the rest of the buffer kept).
inline std::vector<unsigned char> WorkDataWithHeader(std::vector<unsigned char> vchData,
                                                     const std::vector<unsigned char>& vchHeader)
{
    for (size_t i = 0; i < 80; i += 4)
        for (size_t j = 0; j < 4; j++) vchData[i + j] = vchHeader[i + 3 - j];
    return vchData;
}

#endif // ZELVO_TESTS_COMMON_RPCMINING_H
