// Wallets whose coins can stake: file-backed wallets registered with the
// chain's signals on a ChainFixture chain, blocks delivered to them as block
// connection does, and the blocks a stake modifier interval apart that give
// their coins a kernel modifier. No GoogleTest inside, so that benchmarks use
// it too.
#ifndef ZELVO_TESTS_COMMON_WALLET_STAKE_FIXTURE_H
#define ZELVO_TESTS_COMMON_WALLET_STAKE_FIXTURE_H

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "script/key.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/chain/chain_fixture.h"

#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

// A chain from the test network's genesis block (mock time at its tip) and
// the wallets made on it. The destructor unregisters and deletes the wallets,
// empties the memory pool and shuts the wallet environment down before the
// chain goes.
class StakeChain
{
public:
    // One block per stake modifier interval.
    static constexpr uint32_t STAKE_SPACING = 21'600;
    // Blocks at STAKE_SPACING after a coin until a modifier generated a
    // whole selection window after its block exists (about ten days).
    static constexpr int AGEING_BLOCKS = 40;
    static constexpr uint32_t SPACING = 120;

    ChainFixture chain;

    StakeChain() = default;
    StakeChain(const StakeChain&) = delete;
    StakeChain& operator=(const StakeChain&) = delete;

    ~StakeChain()
    {
        for (const auto& wallet : wallets) UnregisterWallet(wallet.get());
        mempool.clear();
        wallets.clear();
        bitdb.Flush(true);
    }

    // A new wallet on the file strFile of the chain's data directory,
    // registered with the chain's signals.
    CWallet& NewWallet(const std::string& strFile)
    {
        { CWalletDB create(strFile, "cr+"); }
        wallets.push_back(std::make_unique<CWallet>(strFile));
        RegisterWallet(wallets.back().get());
        return *wallets.back();
    }

    // A new key held by the wallet and by the chain's key store (which signs
    // the fixture's spends).
    CKey NewKey(CWallet& wallet)
    {
        const CKey key = chain.NewKey();
        wallet.AddKey(key);
        return key;
    }

    // A proof-of-work block nSpacing after the tip holding vtx after a
    // coinbase to a fresh key of the chain's; connected and delivered.
    CBlock AddBlock(uint32_t nSpacing = SPACING, const std::vector<CTransaction>& vtx = {})
    {
        const CBlock block = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + nSpacing,
                                                        ChainFixture::PayToKey(chain.NewKey()),
                                                        ChainFixture::POW_REWARD, vtx);
        chain.ConnectAndSync(block);
        return block;
    }

    // A transaction paying vout, confirmed in a block of its own 2 x SPACING
    // after the tip and stamped with that block's time (TimeOfNextFund). It
    // spends a coinbase worth the outputs plus a coin, one block earlier.
    CTransaction Fund(const std::vector<CTxOut>& vout)
    {
        const int64_t nValue = std::accumulate(vout.begin(), vout.end(), int64_t{0},
                                               [](int64_t n, const CTxOut& out) { return n + out.nValue; });
        const CKey keyBank = chain.NewKey();
        const CBlock blockCoin = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING,
                                                            ChainFixture::PayToKey(keyBank), nValue + COIN);
        chain.ConnectAndSync(blockCoin);
        const uint32_t nTime = chain.Tip()->nTime + SPACING;
        const CTransaction tx = chain.MakeSpend({COutPoint(blockCoin.vtx[0].GetHash(), 0)}, nTime, vout);
        const CBlock block =
            chain.MakeProofOfWorkBlock(nTime, ChainFixture::PayToKey(chain.NewKey()), ChainFixture::POW_REWARD, {tx});
        chain.ConnectAndSync(block);
        return tx;
    }

    // The time stamp (and block time) the next Fund gives its transaction.
    uint32_t TimeOfNextFund() { return chain.Tip()->nTime + 2 * SPACING; }

    // n blocks STAKE_SPACING apart.
    void Age(int n = AGEING_BLOCKS)
    {
        for (int i = 0; i < n; i++) AddBlock(STAKE_SPACING);
    }

    // What a kernel test of an output of the stored transaction needs: the
    // transaction, its block's header and its offset in that block.
    struct KernelSource {
        CTransaction tx;
        uint256 hashTx;
        CBlock header;
        unsigned int nTxOffset = 0;
    };
    KernelSource Kernel(const uint256& hashTx)
    {
        LOCK(cs_main);
        KernelSource source;
        CTxIndex txindex;
        if (!source.tx.ReadFromDisk(chain.TxDB(), COutPoint(hashTx, 0), txindex) ||
            !source.header.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos, false))
            throw std::runtime_error("StakeChain::Kernel: not stored");
        source.hashTx = hashTx;
        source.nTxOffset = txindex.pos.nTxPos - txindex.pos.nBlockPos;
        return source;
    }

    // Whether output n of the source's transaction meets the target nBits at
    // the stake time nTime (CheckStakeKernelHash).
    static bool KernelPasses(const KernelSource& source, unsigned int n, unsigned int nBits, unsigned int nTime)
    {
        LOCK(cs_main);
        uint256 hashProofOfStake, targetProofOfStake;
        return CheckStakeKernelHash(nBits, source.header, source.nTxOffset, source.tx, COutPoint(source.hashTx, n), nTime,
                                    hashProofOfStake, targetProofOfStake);
    }

    // The target a proof-of-stake block on the tip must meet.
    unsigned int StakeBits()
    {
        LOCK(cs_main);
        return GetNextTargetRequired(pindexBest, true);
    }

private:
    std::vector<std::unique_ptr<CWallet>> wallets;
};

#endif // ZELVO_TESTS_COMMON_WALLET_STAKE_FIXTURE_H
