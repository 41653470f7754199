// Rescanning the chain for a wallet: ScanForWalletTransactions over 2,000
// stored blocks of 10 transactions, one transaction in a hundred paying the
// wallet, beside reading the same blocks with CBlock::ReadFromDisk alone, in
// the same run. Each scan starts with a new, empty wallet on a file of its own,
// so it stores and writes those 200 transactions; a second scan over a wallet
// that holds them stores nothing, which leaves the walk alone.
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/key.h"
#include "util/format.h"
#include "util/sync.h"

#include "common/chain/chain_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int BLOCKS = 2'000;
constexpr int TX_PER_BLOCK = 10;  // the coinbase, the coin stake and eight payments
constexpr int OWN_EVERY = 100;    // one transaction in 100 pays the wallet

CScript PayToId(uint64_t n)
{
    CScript script;
    script.SetDestination(CKeyID(uint160(n)));
    return script;
}

// The chain, stored once for the run. The blocks have the form of
// proof-of-stake blocks (an empty coinbase, then a coin stake), whose proof
// neither the scan nor the reads check, so they need no mining. Each of the
// eight payments spends an output nobody holds with a signature-sized script
// and pays two addresses; one transaction in a hundred, always a payment,
// pays its first output to the wallet's key instead.
struct ScanChain {
    ChainFixture chain;
    CKey keyWallet;
    int nOwned = 0;

    ScanChain()
    {
        keyWallet.MakeNewKey(true);
        CScript scriptWallet;
        scriptWallet.SetDestination(keyWallet.GetPubKey().GetID());
        const CScript scriptSig = CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02);

        uint64_t nTx = 0;
        for (int h = 1; h <= BLOCKS; h++) {
            CBlock block;
            block.hashPrevBlock = chain.Tip()->GetBlockHash();
            block.nTime = chain.Tip()->nTime + 120;
            block.nBits = ChainFixture::POW_LIMIT_BITS;
            for (int i = 0; i < TX_PER_BLOCK; i++, nTx++) {
                CTransaction tx;
                if (i == 0) {
                    tx = ChainFixture::MakeCoinBase(h, block.nTime, CScript(), 0);
                } else {
                    tx.nTime = block.nTime;
                    tx.vin.push_back(CTxIn(COutPoint(uint256(nTx + 1'000'000), 0), scriptSig));
                    if (i == 1) tx.vout.push_back(CTxOut(0, CScript()));  // the coin stake's empty output
                    tx.vout.push_back(CTxOut(COIN, PayToId(2 * nTx)));
                    tx.vout.push_back(CTxOut(2 * COIN, PayToId(2 * nTx + 1)));
                }
                if (nTx % OWN_EVERY == OWN_EVERY / 2 + TX_PER_BLOCK / 2) {
                    tx.vout.back().scriptPubKey = scriptWallet;
                    nOwned++;
                }
                block.vtx.push_back(tx);
            }
            block.hashMerkleRoot = block.BuildMerkleTree();
            chain.Connect(block, block.GetHash());
        }
        { CWalletDB create("scan-0.dat", "cr+"); }
        if (nOwned * OWN_EVERY != BLOCKS * TX_PER_BLOCK) throw std::logic_error("ScanChain: the wallet owns the wrong share");
    }

    ~ScanChain() { bitdb.Flush(true); }
};

ScanChain& Chain()
{
    static ScanChain c;
    return c;
}

void BM_ReadBlocks2000(benchmark::State& state)
{
    ScanChain& c = Chain();
    for (auto _ : state) {
        LOCK(cs_main);
        size_t nTx = 0;
        for (const CBlockIndex* pindex = c.chain.Genesis(); pindex; pindex = pindex->pnext) {
            CBlock block;
            if (!block.ReadFromDisk(pindex, true)) state.SkipWithError("read failed");
            nTx += block.vtx.size();
        }
        benchmark::DoNotOptimize(nTx);
    }
}
BENCHMARK(BM_ReadBlocks2000)->Unit(benchmark::kMillisecond);

void BM_ScanForWalletTransactions2000(benchmark::State& state)
{
    ScanChain& c = Chain();
    int nFile = 0;
    for (auto _ : state) {
        // A new wallet on a new file, made outside the timing.
        state.PauseTiming();
        const std::string strFile = strprintf("scan-%d.dat", ++nFile);
        { CWalletDB create(strFile, "cr+"); }
        auto wallet = std::make_unique<CWallet>(strFile);
        {
            LOCK(wallet->cs_wallet);
            wallet->AddKey(c.keyWallet);
            wallet->nTimeFirstKey = 0;
        }
        state.ResumeTiming();

        const int nStored = wallet->ScanForWalletTransactions(c.chain.Genesis());

        state.PauseTiming();
        if (nStored != c.nOwned) state.SkipWithError("the scan missed transactions");
        wallet.reset();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    state.counters["stored"] = static_cast<double>(c.nOwned);
}
BENCHMARK(BM_ScanForWalletTransactions2000)->Unit(benchmark::kMillisecond);

// The same scan again over a wallet that holds those 200 already: without
// fUpdate nothing is stored, so this is the walk alone (read, ownership tests).
void BM_RescanKnown2000(benchmark::State& state)
{
    ScanChain& c = Chain();
    { CWalletDB create("scan-known.dat", "cr+"); }
    CWallet wallet("scan-known.dat");
    {
        LOCK(wallet.cs_wallet);
        wallet.AddKey(c.keyWallet);
        wallet.nTimeFirstKey = 0;
    }
    if (wallet.ScanForWalletTransactions(c.chain.Genesis()) != c.nOwned) state.SkipWithError("the first scan missed transactions");
    for (auto _ : state)
        if (wallet.ScanForWalletTransactions(c.chain.Genesis()) != 0) state.SkipWithError("a known transaction was stored again");
}
BENCHMARK(BM_RescanKnown2000)->Unit(benchmark::kMillisecond);

} // namespace
