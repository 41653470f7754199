// A test base for the input, memory-pool and merkle tests: a chain in a
// temporary data directory (ChainFixture) with helpers that put spendable
// transactions into it and sign spends of them, and (from common/logcapture.h)
// the capture of the log.
#ifndef ZELVO_TESTS_COMMON_CHAIN_SPEND_FIXTURE_H
#define ZELVO_TESTS_COMMON_CHAIN_SPEND_FIXTURE_H

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/transaction.h"
#include "chain/txmempool.h"
#include "util/log.h"

#include "common/chain/chain_fixture.h"
#include "common/logcapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Replaces the first "%ID%" in text by the hex id.
inline std::string WithId(std::string text, const uint256& id)
{
    if (size_t at = text.find("%ID%"); at != std::string::npos)
        text.replace(at, 4, id.ToString());
    return text;
}

// A fresh chain per test; the memory pool is emptied after each.
class SpendTest : public ::testing::Test
{
protected:
    std::unique_ptr<ChainFixture> chain;

    void SetUp() override { chain = std::make_unique<ChainFixture>(); }
    void TearDown() override
    {
        mempool.clear();
        chain.reset();
    }

    // Two minutes after the tip, the spacing that keeps the target at its limit.
    uint32_t NextTime() { return chain->Tip()->nTime + 120; }

    // A block paying its coinbase to a new key; returns the coinbase.
    CTransaction AddCoinBase()
    {
        CBlockIndex* pindex = chain->AddProofOfWorkBlock(NextTime(), ChainFixture::PayToKey(chain->NewKey()));
        CBlock block;
        EXPECT_TRUE(block.ReadFromDisk(pindex));
        return block.vtx[0];
    }

    // An ordinary transaction in a new tip block, with nOutputs outputs of
    // nValue each paying to one new key, funded by a fresh coinbase (the
    // fixture's blocks check nothing, so the coinbase need not be mature).
    CTransaction AddParent(int nOutputs = 2, int64_t nValue = 10 * COIN)
    {
        const CTransaction coinbase = AddCoinBase();
        const CScript script = ChainFixture::PayToKey(chain->NewKey());
        const uint32_t nTime = NextTime();
        const CTransaction parent = chain->MakeSpend({COutPoint(coinbase.GetHash(), 0)}, nTime,
                                                     std::vector<CTxOut>(nOutputs, CTxOut(nValue, script)));
        chain->AddProofOfWorkBlock(nTime, ChainFixture::PayToKey(chain->NewKey()), ChainFixture::POW_REWARD, {parent});
        return parent;
    }

    // A signed spend of indexed outputs paying nValueOut to a new key.
    CTransaction Spend(const std::vector<COutPoint>& prevouts, int64_t nValueOut, uint32_t nTime)
    {
        return chain->MakeSpend(prevouts, nTime, {CTxOut(nValueOut, ChainFixture::PayToKey(chain->NewKey()))});
    }

    // A spend of the outputs of transactions that need not be indexed (pooled
    // ones), signed with the key store; one output of nValueOut to a new key.
    CTransaction SpendFrom(const std::vector<std::pair<CTransaction, uint32_t>>& prevouts, int64_t nValueOut,
                           uint32_t nTime)
    {
        CTransaction tx;
        tx.nTime = nTime;
        std::vector<CTransaction> vPrev;
        for (const auto& [txPrev, n] : prevouts) {
            tx.vin.push_back(CTxIn(COutPoint(txPrev.GetHash(), n)));
            vPrev.push_back(txPrev);
        }
        tx.vout.push_back(CTxOut(nValueOut, ChainFixture::PayToKey(chain->NewKey())));
        SignInputs(tx, vPrev);
        return tx;
    }

    // Signs every input of tx afresh (after tx was changed), input i spending
    // from vPrev[i].
    void SignInputs(CTransaction& tx, const std::vector<CTransaction>& vPrev)
    {
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            tx.vin[i].scriptSig.clear();
            EXPECT_TRUE(SignSignature(chain->KeyStore(), vPrev[i], tx, i, HASHTYPE_ALL));
        }
    }
};

#endif // ZELVO_TESTS_COMMON_CHAIN_SPEND_FIXTURE_H
