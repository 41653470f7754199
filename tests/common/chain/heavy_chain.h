// A chain of heavy blocks for the sync and import checks: proof-of-work blocks
// on the test network (or the main network), each but the first few carrying one signed spend per
// lane (a coin passed on from block to block), kept as a bootstrap file.
#ifndef ZELVO_TESTS_COMMON_CHAIN_HEAVY_CHAIN_H
#define ZELVO_TESTS_COMMON_CHAIN_HEAVY_CHAIN_H

#include "common/chain/chain_fixture.h"
#include "common/chain/stored_chain.h"
#include "common/tempdatadir.h"

#include "chain/txcheck.h"
#include "script/sign.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

struct HeavyChain {
    // Blocks whose coinbases fund the lanes, and the maturity they wait for.
    static constexpr int FUNDING_BLOCKS = 10;
    static constexpr int MATURITY = 10;
    static constexpr uint32_t SPACING = 120;

    TempDir dir{"zelvo-heavychain"};
    boost::filesystem::path bootstrap;  // blocks 0 to nTipHeight
    int nTipHeight = 0;
    uint256 hashTip;
    int64_t nSignatures = 0;  // signed inputs of the chain
    int64_t nBytes = 0;       // of the blocks above the genesis block
    std::vector<CBlock> vBlocks;  // by height, the genesis block first
    std::vector<CKey> vCoinbaseKeys;  // the key each block's coinbase pays, by height from 1

    // nBlocks blocks above the genesis block; from block 2 * FUNDING_BLOCKS + 1
    // on, each holds nLanes spends of one input and one output (about 170
    // bytes each). nLanes must be a multiple of FUNDING_BLOCKS; with none,
    // every block holds only its coinbase.
    // The chain lies on the test network unless another is named.
    HeavyChain(int nBlocks, int nLanes, CChainParams::Network network = CChainParams::TESTNET)
    {
        if (nLanes % FUNDING_BLOCKS != 0 || nBlocks <= 2 * FUNDING_BLOCKS)
            throw std::runtime_error("HeavyChain: bad shape");
        // Signing checks each input; none of those checks may stay in the
        // cache, or an import of the chain in this process would skip them.
        NoSignatureCache noSignatureCache;
        ChainFixture fixture(network);
        vBlocks.push_back(Params().GenesisBlock());
        std::string strBootstrap = stored_chain::BlockRecord(Params().GenesisBlock());
        auto add = [&](const std::vector<CTransaction>& vtx) {
            vCoinbaseKeys.push_back(fixture.NewKey());
            const CBlock block = fixture.MakeProofOfWorkBlock(fixture.Tip()->nTime + SPACING,
                                                              ChainFixture::PayToKey(vCoinbaseKeys.back()),
                                                              ChainFixture::POW_REWARD, vtx);
            fixture.Connect(block, block.GetHash());
            const std::string strRecord = stored_chain::BlockRecord(block);
            strBootstrap += strRecord;
            nBytes += static_cast<int64_t>(strRecord.size()) - 8;
            vBlocks.push_back(block);
            return block;
        };
        auto sign = [&](const CTransaction& txPrev, CTransaction& tx) {
            if (!SignSignature(fixture.KeyStore(), txPrev, tx, 0, HASHTYPE_ALL))
                throw std::runtime_error("HeavyChain: cannot sign");
            nSignatures++;
        };

        std::vector<CTransaction> vFunding;
        for (int h = 1; h <= FUNDING_BLOCKS; h++) vFunding.push_back(add({}).vtx[0]);
        if (nLanes == 0) {
            for (int h = FUNDING_BLOCKS + 1; h <= nBlocks; h++) add({});
            Finish(fixture, nBlocks, strBootstrap);
            return;
        }

        // Each funding coinbase, once mature, splits into its share of lanes.
        const int nPerFunding = nLanes / FUNDING_BLOCKS;
        std::vector<CTransaction> vLast;     // the lane's last spend
        std::vector<CScript> vScript;        // the lane's own key
        for (int f = 0; f < FUNDING_BLOCKS; f++) {
            CTransaction tx;
            tx.nTime = fixture.Tip()->nTime + SPACING;
            tx.vin.push_back(CTxIn(COutPoint(vFunding[f].GetHash(), 0)));
            const int64_t nValue = (ChainFixture::POW_REWARD - MIN_TX_FEE) / nPerFunding;
            for (int i = 0; i < nPerFunding; i++) {
                vScript.push_back(ChainFixture::PayToKey(fixture.NewKey()));
                tx.vout.push_back(CTxOut(nValue, vScript.back()));
            }
            sign(vFunding[f], tx);
            add({tx});
            for (int i = 0; i < nPerFunding; i++) vLast.push_back(tx);
        }

        std::vector<unsigned int> vOut(nLanes);
        for (int l = 0; l < nLanes; l++) vOut[l] = static_cast<unsigned int>(l % nPerFunding);
        for (int h = 2 * FUNDING_BLOCKS + 1; h <= nBlocks; h++) {
            const uint32_t nTime = fixture.Tip()->nTime + SPACING;
            std::vector<CTransaction> vtx;
            for (int l = 0; l < nLanes; l++) {
                CTransaction tx;
                tx.nTime = nTime;
                tx.vin.push_back(CTxIn(COutPoint(vLast[l].GetHash(), vOut[l])));
                tx.vout.push_back(CTxOut(vLast[l].vout[vOut[l]].nValue - MIN_TX_FEE, vScript[l]));
                sign(vLast[l], tx);
                vtx.push_back(tx);
            }
            add(vtx);
            vLast = vtx;
            std::fill(vOut.begin(), vOut.end(), 0u);
        }
        Finish(fixture, nBlocks, strBootstrap);
    }

private:
    void Finish(ChainFixture& fixture, int nBlocks, const std::string& strBootstrap)
    {
        nTipHeight = nBlocks;
        hashTip = fixture.Tip()->GetBlockHash();
        bootstrap = dir.Path() / "bootstrap.dat";
        stored_chain::WriteFileBytes(bootstrap, strBootstrap);
    }
};

#endif // ZELVO_TESTS_COMMON_CHAIN_HEAVY_CHAIN_H
