// A wallet of 100,000 transactions, found by a rescan of a 5,000-block chain
// in which every payment pays the wallet: the rescan against reading the
// same blocks and against db5.3_load of the records it leaves; getbalance against one walk of mapWallet; listtransactions for
// 10 entries against the sort of the whole wallet it used to make. Before
// timing, the fixture checks that listtransactions' windows, listunspent,
// getbalance and listaccounts answer byte for byte as the full sort and cold
// caches do. The chain is built by the first of them to run and dropped by
// the last; no other benchmark's chain may be open meanwhile, so run them
// apart from the chain benchmarks (--benchmark_filter=WalletScale, with the
// wallet file benchmarks if wanted).
#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "rpc/dispatch.h"
#include "rpc/jsonwriter.h"
#include "rpc/walletlistings.h"
#include "script/key.h"
#include "util/args.h"
#include "util/format.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/chain/chain_fixture.h"
#include "common/wallet/balancewalk.h"
#include "common/wallet/fullsortlisting.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int BLOCKS = 5'000;
constexpr int PAYMENTS_PER_BLOCK = 20;  // after the coinbase and the coin stake
constexpr int WALLET_TX = BLOCKS * PAYMENTS_PER_BLOCK;
constexpr int KEYS = 100;

std::string Reply(const std::string& strMethod, const Array& params)
{
    return WriteJSON(tableRPC.execute(strMethod, params));
}

// The chain (blocks of the proof-of-stake form, whose proof nothing here
// checks), the wallet's keys, and the wallet a first rescan filled.
struct ScaleFixture {
    ChainFixture chain;
    std::vector<CKey> vKeys;
    std::unique_ptr<CWallet> wallet;
    int nScanFile = 0;

    ScaleFixture()
    {
        vKeys.resize(KEYS);
        for (CKey& key : vKeys) key.MakeNewKey(true);
        const CScript scriptSig = CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02);
        CScript scriptOther;
        scriptOther.SetDestination(CKeyID(uint160(7)));

        std::vector<CKeyID> vKeyIDs;
        for (const CKey& key : vKeys) vKeyIDs.push_back(key.GetPubKey().GetID());
        uint64_t nTx = 0;
        for (int h = 1; h <= BLOCKS; h++) {
            CBlock block;
            block.hashPrevBlock = chain.Tip()->GetBlockHash();
            block.nTime = chain.Tip()->nTime + 120;
            block.nBits = ChainFixture::POW_LIMIT_BITS;
            block.vtx.push_back(ChainFixture::MakeCoinBase(h, block.nTime, CScript(), 0));
            CTransaction txStake;
            txStake.nTime = block.nTime;
            txStake.vin.push_back(CTxIn(COutPoint(uint256(++nTx + 1'000'000), 0), scriptSig));
            txStake.vout.push_back(CTxOut(0, CScript()));
            txStake.vout.push_back(CTxOut(COIN, scriptOther));
            block.vtx.push_back(txStake);
            for (int i = 0; i < PAYMENTS_PER_BLOCK; i++) {
                CTransaction tx;
                tx.nTime = block.nTime - 60;
                tx.vin.push_back(CTxIn(COutPoint(uint256(++nTx + 1'000'000), 0), scriptSig));
                CScript script;
                script.SetDestination(vKeyIDs[nTx % KEYS]);
                tx.vout.push_back(CTxOut(COIN + static_cast<int64_t>(nTx), script));
                tx.vout.push_back(CTxOut(2 * COIN, scriptOther));
                block.vtx.push_back(tx);
            }
            block.hashMerkleRoot = block.BuildMerkleTree();
            chain.Connect(block, block.GetHash());
        }
        wallet = NewWallet();
        if (wallet->ScanForWalletTransactions(chain.Genesis()) != WALLET_TX)
            throw std::logic_error("ScaleFixture: the first scan missed transactions");
        pwalletMain = wallet.get();
        CheckReplies();
    }

    ~ScaleFixture()
    {
        pwalletMain = nullptr;
        wallet.reset();
        bitdb.Flush(true);
    }

    // A wallet on a new file holding the keys (labelled in ten accounts), as
    // old as the chain.
    std::unique_ptr<CWallet> NewWallet()
    {
        const std::string strFile = strprintf("scale-%d.dat", ++nScanFile);
        { CWalletDB create(strFile, "cr+"); }
        auto pwallet = std::make_unique<CWallet>(strFile);
        for (size_t i = 0; i < vKeys.size(); i++) {
            pwallet->AddKey(vKeys[i]);
            pwallet->SetAddressBookName(vKeys[i].GetPubKey().GetID(), "customer " + std::to_string(i % 10));
        }
        LOCK(pwallet->cs_wallet);
        pwallet->nTimeFirstKey = 0;
        return pwallet;
    }

    // The replies of the new paths against the full sort and against cold
    // caches, on the whole wallet.
    void CheckReplies()
    {
        struct Window {
            const char* account;
            int nCount, nFrom;
        };
        const Window windows[] = {{"*", 10, 0}, {"*", 1000, 0}, {"*", 25, 99'000}, {"customer 3", 10, 0},
                                  {"customer 3", 100, 9'950}, {"nobody", 10, 0}, {"*", 2147483647, 0}};
        for (const Window& w : windows)
            if (Reply("listtransactions", {Value(w.account), Value(w.nCount), Value(w.nFrom)}) !=
                FullSortListing(*wallet, w.account, w.nCount, w.nFrom))
                throw std::logic_error(strprintf("listtransactions %s %d %d differs from the full sort", w.account,
                                                 w.nCount, w.nFrom));
        mapArgs["-enableaccounts"] = "1";
        mapArgs["-staking"] = "0";
        const std::vector<std::pair<std::string, Array>> vCalls = {
            {"getbalance", {}}, {"getbalance", {Value("*"), Value(0)}}, {"listunspent", {}}, {"listaccounts", {}}};
        std::vector<std::string> vWarm;
        for (const auto& [strMethod, params] : vCalls) vWarm.push_back(Reply(strMethod, params));
        for (size_t i = 0; i < vCalls.size(); i++) {
            wallet->MarkDirty();
            if (Reply(vCalls[i].first, vCalls[i].second) != vWarm[i])
                throw std::logic_error(vCalls[i].first + " differs with cold caches");
        }
        mapArgs.erase("-enableaccounts");
        mapArgs.erase("-staking");
        if (KeptBalances(*wallet) != WalkBalances(*wallet))
            throw std::logic_error("the kept balance totals differ from a walk of the wallet");
    }
};

std::unique_ptr<ScaleFixture> fixture;
void Build(const benchmark::State&)
{
    if (!fixture) fixture = std::make_unique<ScaleFixture>();
}
void Drop(const benchmark::State&) { fixture.reset(); }

void BM_WalletScale_ReadBlocks5000(benchmark::State& state)
{
    for (auto _ : state) {
        LOCK(cs_main);
        size_t nTx = 0;
        for (const CBlockIndex* pindex = fixture->chain.Genesis(); pindex; pindex = pindex->pnext) {
            CBlock block;
            if (!block.ReadFromDisk(pindex, true)) state.SkipWithError("read failed");
            nTx += block.vtx.size();
        }
        benchmark::DoNotOptimize(nTx);
    }
}
BENCHMARK(BM_WalletScale_ReadBlocks5000)->Setup(Build)->Unit(benchmark::kMillisecond);

void BM_WalletScale_Rescan100kTx(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CWallet> pwallet = fixture->NewWallet();
        state.ResumeTiming();
        const int nStored = pwallet->ScanForWalletTransactions(fixture->chain.Genesis());
        state.PauseTiming();
        if (nStored != WALLET_TX) state.SkipWithError("the scan missed transactions");
        pwallet.reset();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    state.counters["stored"] = WALLET_TX;
}
BENCHMARK(BM_WalletScale_Rescan100kTx)->Setup(Build)->Iterations(2)->Unit(benchmark::kMillisecond);

// The least a rescan can cost that stores its records through Berkeley DB:
// db5.3_load of the records a rescan left (dumped once, untimed) into a new
// file.
void BM_WalletScale_DbLoadOfRescannedRecords(benchmark::State& state)
{
    std::unique_ptr<CWallet> pwallet = fixture->NewWallet();
    if (pwallet->ScanForWalletTransactions(fixture->chain.Genesis()) != WALLET_TX)
        state.SkipWithError("the scan missed transactions");
    const boost::filesystem::path pathFile = GetDataDir() / pwallet->strWalletFile;
    pwallet.reset();
    bitdb.Flush(false);
    const std::string strDump = (GetDataDir() / "rescanned.dump").string();
    const std::string strLoaded = (GetDataDir() / "loaded.dat").string();
    if (std::system(("db5.3_dump -f '" + strDump + "' '" + pathFile.string() + "'").c_str()) != 0)
        state.SkipWithError("db5.3_dump failed");
    const std::string cmd = "rm -f '" + strLoaded + "' && db5.3_load -f '" + strDump + "' '" + strLoaded + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("db5.3_load failed");
}
BENCHMARK(BM_WalletScale_DbLoadOfRescannedRecords)->Setup(Build)->Iterations(2)->Unit(benchmark::kMillisecond);

// The anchor of getbalance: one walk of mapWallet touching each entry.
void BM_WalletScale_MapWalletWalk100k(benchmark::State& state)
{
    CWallet& wallet = *fixture->wallet;
    for (auto _ : state) {
        LOCK2(cs_main, wallet.cs_wallet);
        int64_t nTotal = 0;
        for (const auto& [hash, wtx] : wallet.mapWallet) nTotal += wtx.nTimeReceived;
        benchmark::DoNotOptimize(nTotal);
    }
}
BENCHMARK(BM_WalletScale_MapWalletWalk100k)->Setup(Build)->Unit(benchmark::kMicrosecond);

void BM_WalletScale_GetBalance100k(benchmark::State& state)
{
    const Array params;
    for (auto _ : state) {
        const Value result = tableRPC.execute("getbalance", params);
        benchmark::DoNotOptimize(&result);
    }
}
BENCHMARK(BM_WalletScale_GetBalance100k)->Setup(Build)->Unit(benchmark::kMicrosecond);

// getbalance after one transaction's spent flag changed: the kept totals take
// in that one entry, not the wallet. An even count of calls leaves the flag as
// it was.
void BM_WalletScale_GetBalanceAfterOneChange100k(benchmark::State& state)
{
    CWallet& wallet = *fixture->wallet;
    CWalletTx* pwtx = nullptr;
    {
        LOCK(wallet.cs_wallet);
        pwtx = &wallet.mapWallet.begin()->second;
    }
    const Array params;
    for (auto _ : state) {
        {
            LOCK(wallet.cs_wallet);
            if (pwtx->IsSpent(0))
                pwtx->MarkUnspent(0);
            else
                pwtx->MarkSpent(0);
        }
        const Value result = tableRPC.execute("getbalance", params);
        benchmark::DoNotOptimize(&result);
    }
}
BENCHMARK(BM_WalletScale_GetBalanceAfterOneChange100k)->Setup(Build)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

// The two totals by a walk of the whole wallet, as getbalance counted them
// on every call before the wallet kept them.
void BM_WalletScale_BalanceWalk100k(benchmark::State& state)
{
    for (auto _ : state) {
        const WalkedBalances balances = WalkBalances(*fixture->wallet);
        benchmark::DoNotOptimize(&balances);
    }
}
BENCHMARK(BM_WalletScale_BalanceWalk100k)->Setup(Build)->Unit(benchmark::kMillisecond);

// The process's resident and peak resident size in KiB (VmRSS, VmHWM).
std::pair<long, long> ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    long nRss = 0, nPeak = 0;
    while (std::getline(status, strLine)) {
        if (strLine.rfind("VmRSS:", 0) == 0) nRss = std::stol(strLine.substr(6));
        if (strLine.rfind("VmHWM:", 0) == 0) nPeak = std::stol(strLine.substr(6));
    }
    return {nRss, nPeak};
}

// listunspent over the 100,000 unspent outputs, the reply written out as the
// server writes it: the peak resident size during the call against the
// resident size before it. The heap first gives back what it holds free (the
// fixture's own replies left it large), and the peak is reset through
// clear_refs, so that the peak is what the call itself needs.
void BM_WalletScale_ListUnspentPeakRss100k(benchmark::State& state)
{
    double fRatio = 0, fSteadyMiB = 0, fPeakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long nSteady = ResidentKiB().first;
        state.ResumeTiming();
        {
            const std::string strReply = Reply("listunspent", {});
            benchmark::DoNotOptimize(strReply.data());
        }
        state.PauseTiming();
        const long nPeak = ResidentKiB().second;
        fSteadyMiB = nSteady / 1024.0;
        fPeakMiB = nPeak / 1024.0;
        fRatio = nSteady > 0 ? static_cast<double>(nPeak) / nSteady : 0;
        state.ResumeTiming();
    }
    state.counters["steady_MiB"] = fSteadyMiB;
    state.counters["peak_MiB"] = fPeakMiB;
    state.counters["peak_ratio"] = fRatio;
}
BENCHMARK(BM_WalletScale_ListUnspentPeakRss100k)->Setup(Build)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WalletScale_ListTransactions10Of100k(benchmark::State& state)
{
    const Array params;
    for (auto _ : state) {
        const Value result = tableRPC.execute("listtransactions", params);
        benchmark::DoNotOptimize(&result);
    }
}
BENCHMARK(BM_WalletScale_ListTransactions10Of100k)->Setup(Build)->Unit(benchmark::kMicrosecond);

// The same reply by the full sort the command made before.
void BM_WalletScale_FullSortListing10Of100k(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string strReply = FullSortListing(*fixture->wallet, "*", 10, 0);
        benchmark::DoNotOptimize(strReply.data());
    }
}
// One run of a fixed count, so that its tear-down, which drops the fixture,
// comes once.
BENCHMARK(BM_WalletScale_FullSortListing10Of100k)
    ->Setup(Build)
    ->Teardown(Drop)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
