// The wallet commands' cost over the work they wrap: signmessage through
// tableRPC.execute (dispatch and locks, the address, the key out of the
// wallet, the message hash, Base64) beside CKey::SignCompact of the same hash
// with the same key, in the same run; and payments with sendtoaddress from a
// file-backed wallet of 1,000 coins on a real chain (selection, signing, the
// memory pool, the wallet file's writes).
#include "chain/base58.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "rpc/dispatch.h"
#include "script/key.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/serialize.h"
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

const std::string MESSAGE = "A message of a few words, signed to prove who holds the address.";

// A wallet without file holding one compressed key, made the node's wallet.
struct SigningWallet {
    std::unique_ptr<CWallet> wallet = std::make_unique<CWallet>();
    CKey key;
    std::string strAddress;

    SigningWallet()
    {
        key.MakeNewKey(true);
        wallet->AddKey(key);
        strAddress = CVexalonAddress(key.GetPubKey().GetID()).ToString();
        pwalletMain = wallet.get();
    }
    ~SigningWallet() { pwalletMain = nullptr; }
};

void BM_SignMessageThroughTheTable(benchmark::State& state)
{
    SigningWallet signer;
    const Array params = {signer.strAddress, MESSAGE};
    for (auto _ : state) {
        Value signature = tableRPC.execute("signmessage", params);
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignMessageThroughTheTable)->Unit(benchmark::kMicrosecond);

void BM_SignCompactAlone(benchmark::State& state)
{
    SigningWallet signer;
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic << MESSAGE;
    const uint256 hash = ss.GetHash();
    std::vector<unsigned char> vchSig;
    for (auto _ : state) {
        const bool fSigned = signer.key.SignCompact(hash, vchSig);
        benchmark::DoNotOptimize(fSigned);
        benchmark::DoNotOptimize(vchSig.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignCompactAlone)->Unit(benchmark::kMicrosecond);

// A file-backed wallet holding nCoins confirmed coins of 0.04 each, on a
// chain of its own, made the node's wallet.
struct PayingWallet {
    ChainFixture chain;
    std::unique_ptr<CWallet> wallet;

    explicit PayingWallet(int nCoins)
    {
        { CWalletDB create("wallet.dat", "cr+"); }
        wallet = std::make_unique<CWallet>("wallet.dat");
        RegisterWallet(wallet.get());
        const CKey keyBank = chain.NewKey();
        const CBlock blockCoin = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(keyBank));
        Connect(blockCoin);
        std::vector<CTxOut> vout;
        for (int i = 0; i < nCoins; i++) {
            CKey key;
            key.MakeNewKey(true);
            wallet->AddKey(key);
            CScript script;
            script.SetDestination(key.GetPubKey().GetID());
            vout.push_back(CTxOut(4 * CENT, script));
        }
        const CTransaction tx =
            chain.MakeSpend({COutPoint(blockCoin.vtx[0].GetHash(), 0)}, chain.Tip()->nTime, vout);
        Connect(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(chain.NewKey()),
                                           ChainFixture::POW_REWARD, {tx}));
        LOCK(wallet->cs_wallet);
        wallet->TopUpKeyPool();
        pwalletMain = wallet.get();
    }
    ~PayingWallet()
    {
        pwalletMain = nullptr;
        UnregisterWallet(wallet.get());
        mempool.clear();
        wallet.reset();
        bitdb.Flush(true);
    }

    void Connect(const CBlock& block) { chain.ConnectAndSync(block); }
};

// Payments per second: 0.001 coin to an address outside the wallet each,
// every one taking a confirmed coin and returning change.
void BM_SendToAddressFromAThousandCoins(benchmark::State& state)
{
    fPrintToDebugLog = false;
    PayingWallet payer(1'000);
    CKey keyPayee;
    keyPayee.MakeNewKey(true);
    const Array params = {CVexalonAddress(keyPayee.GetPubKey().GetID()).ToString(), 0.001};
    for (auto _ : state) {
        Value txid = tableRPC.execute("sendtoaddress", params);
        benchmark::DoNotOptimize(txid);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendToAddressFromAThousandCoins)->Unit(benchmark::kMillisecond)->Iterations(500);

} // namespace
