// Signing raw transactions and moving keys as text: signrawtransaction of a
// 100-input pay-to-key-hash transaction signed by the wallet, beside 100 raw
// SignSignature and VerifyScript calls on the same inputs in the same run;
// and dumpwallet and importwallet of 10,000 keys.
#include "chain/base58.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "rpc/dispatch.h"
#include "rpc/rawtransaction.h"
#include "script/interpreter.h"
#include "script/key.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "util/args.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/chain/chain_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Two fixtures feed four benchmarks. SpendingWallet gives both signing benchmarks the same kind of
// transaction, so the gap between them is what the RPC path adds to bare signing and verifying.
// KeyWallet supplies the keys that are dumped to a text file and, in the import benchmark, read
// back into a fresh wallet. The RPC commands get no wallet as a parameter: pwalletMain has to
// point at the right one before a call and is set to null before that wallet is destroyed.
constexpr int INPUTS = 100;

// A file-backed wallet holding INPUTS confirmed coins on a chain of its own,
// made the node's wallet, and an unsigned transaction spending them all.
struct SpendingWallet {
    // Declared first, so the chain exists before the wallet and outlives it.
    ChainFixture chain;
    std::unique_ptr<CWallet> wallet;
    CTransaction txFund;
    CTransaction txSpend;

    SpendingWallet()
    {
        fPrintToDebugLog = false;
        { CWalletDB create("wallet.dat", "cr+"); }
        wallet = std::make_unique<CWallet>("wallet.dat");
        RegisterWallet(wallet.get());
        const CKey keyBank = chain.NewKey();
        // The reward goes to a key outside the wallet; it is only the source that txFund splits
        // up.
        const CBlock blockCoin = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(keyBank));
        chain.ConnectAndSync(blockCoin);
        std::vector<CTxOut> vout;
        for (int i = 0; i < INPUTS; i++) {
            CKey key;
            // Every coin gets its own key, so each input needs its own key lookup as well as its
            // own signature.
            key.MakeNewKey(true);
            wallet->AddKey(key);
            CScript script;
            script.SetDestination(key.GetPubKey().GetID());
            vout.push_back(CTxOut(4 * CENT, script));
        }
        txFund = chain.MakeSpend({COutPoint(blockCoin.vtx[0].GetHash(), 0)}, chain.Tip()->nTime, vout);
        chain.ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(chain.NewKey()),
                                                        ChainFixture::POW_REWARD, {txFund}));
        // The tip has moved on by 120 s since txFund was made, so the spend is dated later than
        // the coins it uses.
        txSpend.nTime = chain.Tip()->nTime;
        // Input i spends output i of txFund; the direct signing benchmark relies on this pairing
        // to find each script.
        for (int i = 0; i < INPUTS; i++) txSpend.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), i)));
        // The inputs bring 100 x 4 = 400 CENT and 399 are paid out, which leaves one CENT as the
        // fee.
        txSpend.vout.push_back(CTxOut(INPUTS * 4 * CENT - CENT, txFund.vout[0].scriptPubKey));
        pwalletMain = wallet.get();
    }
    ~SpendingWallet()
    {
        // The global pointer and the registration go first, so nothing can reach the wallet once
        // it is freed. The flush comes last, when the wallet no longer uses its file.
        pwalletMain = nullptr;
        UnregisterWallet(wallet.get());
        mempool.clear();
        wallet.reset();
        bitdb.Flush(true);
    }
};

void BM_SignRawTransaction100Inputs(benchmark::State& state)
{
    SpendingWallet spender;
    // Encoded once, outside the timing. txSpend itself never changes, so each call starts from
    // unsigned inputs.
    const Array params = {EncodeHexTx(spender.txSpend)};
    for (auto _ : state) {
        Value result = tableRPC.execute("signrawtransaction", params);
        // A reply with inputs left unsigned would be quicker to produce, so it must not pass as a
        // result.
        if (!FindValue(result.GetObj(), "complete").GetBool()) state.SkipWithError("incomplete");
        benchmark::DoNotOptimize(result);
    }
    // One item is a whole transaction of 100 inputs, not one signature.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignRawTransaction100Inputs)->Unit(benchmark::kMillisecond);

void BM_SignSignatureAndVerify100Inputs(benchmark::State& state)
{
    SpendingWallet spender;
    CTransaction tx = spender.txSpend;
    for (auto _ : state) {
        // Taken inside the loop, so locking is part of the measured time.
        LOCK2(cs_main, spender.wallet->cs_wallet);
        for (int i = 0; i < INPUTS; i++) {
            const CScript& scriptPubKey = spender.txFund.vout[i].scriptPubKey;
            // Removes the signature of the previous iteration, so that each one signs an empty
            // input.
            tx.vin[i].scriptSig.clear();
            SignSignature(*spender.wallet, scriptPubKey, tx, i, HASHTYPE_ALL);
            if (!VerifyScript(tx.vin[i].scriptSig, scriptPubKey, tx, i, SCRIPT_FLAG_STRICT, 0))
                state.SkipWithError("does not verify");
        }
        benchmark::DoNotOptimize(tx);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignSignatureAndVerify100Inputs)->Unit(benchmark::kMillisecond);

constexpr int DUMP_KEYS = 10'000;

// A wallet without file of DUMP_KEYS keys on a chain of its own.
struct KeyWallet {
    ChainFixture chain;
    std::unique_ptr<CWallet> wallet = std::make_unique<CWallet>();

    KeyWallet()
    {
        fPrintToDebugLog = false;
        LOCK(wallet->cs_wallet);
        for (int i = 0; i < DUMP_KEYS; i++) {
            CKey key;
            // Even keys are compressed and odd ones are not, 5,000 of each, so both forms pass
            // through the dump.
            key.MakeNewKey(i % 2 == 0);
            // Creation times lie one second apart, so no two keys share one.
            wallet->mapKeyMetadata[key.GetPubKey().GetID()].nCreateTime = 1400000000 + i;
            wallet->AddKey(key);
            // Keys 0, 3, 6 and so on up to 9999 get a label, 3,334 in all; the others stay
            // without.
            if (i % 3 == 0) wallet->SetAddressBookName(key.GetPubKey().GetID(), "label " + std::to_string(i));
        }
    }
};

void BM_DumpWallet10000Keys(benchmark::State& state)
{
    KeyWallet keys;
    pwalletMain = keys.wallet.get();
    const std::string strFile = (GetDataDir() / "bench.dump").string();
    for (auto _ : state) {
        Value result = tableRPC.execute("dumpwallet", {strFile});
        benchmark::DoNotOptimize(result);
    }
    pwalletMain = nullptr;
}
BENCHMARK(BM_DumpWallet10000Keys)->Unit(benchmark::kSecond)->Iterations(3);

// Into a wallet with a file: every key is written as it is added.
void BM_ImportWallet10000Keys(benchmark::State& state)
{
    KeyWallet keys;
    const std::string strFile = (GetDataDir() / "bench.dump").string();
    pwalletMain = keys.wallet.get();
    tableRPC.execute("dumpwallet", {strFile});
    for (auto _ : state) {
        state.PauseTiming();
        const std::string strWalletFile = "import" + std::to_string(state.iterations()) + ".dat";
        { CWalletDB create(strWalletFile, "cr+"); }
        auto fresh = std::make_unique<CWallet>(strWalletFile);
        // The import must go to the empty wallet; the one in keys already holds every key in the
        // file.
        pwalletMain = fresh.get();
        state.ResumeTiming();
        Value result = tableRPC.execute("importwallet", {strFile});
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        // Cleared before the wallet is freed, and with the timer stopped, so that tearing it down
        // is not measured.
        pwalletMain = nullptr;
        fresh.reset();
        state.ResumeTiming();
    }
    bitdb.Flush(true);
}
BENCHMARK(BM_ImportWallet10000Keys)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
