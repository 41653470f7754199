// Loading the wallet file: CWallet::LoadWallet of 100,000 "tx" records and
// 1,000 keys, beside db5.3_dump -p of the same file to /dev/null in the same
// run; and 10,000 "key" records with their check hashes beside 10,000
// without (each of those gets the elliptic-curve check), beside 10,000 raw
// derivations of a public key by the library, the least that check costs
// (goal: the keys without check hash load in at most 1.2x of it).
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/tempdatadir.h"

#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string TX_FILE = "wallet.dat";
const std::string CHECKED_FILE = "keys-checked.dat";
const std::string UNCHECKED_FILE = "keys-unchecked.dat";

class BenchWalletDB : public CWalletDB
{
public:
    explicit BenchWalletDB(const std::string& strFile) : CWalletDB(strFile, "cr+") {}
    using CDB::Write;
};

CWalletTx Transaction(int n)
{
    CTransaction tx;
    tx.nTime = 1'600'000'000 + n;
    tx.vin.push_back(CTxIn(COutPoint(uint256(static_cast<uint64_t>(n + 1)), 0)));
    CScript script;
    script.SetDestination(CKeyID(uint160(static_cast<uint64_t>(n))));
    tx.vout.push_back(CTxOut(COIN + n, script));
    tx.vout.push_back(CTxOut(2 * COIN, script));
    CWalletTx wtx(nullptr, tx);
    wtx.nOrderPos = n;
    wtx.nTimeReceived = 1'600'000'000 + n;
    wtx.vfSpent = {0, 1};
    return wtx;
}

// The three files, made once for the run in a data directory of its own.
class WalletFiles
{
public:
    WalletFiles()
    {
        {
            BenchWalletDB db(TX_FILE);
            db.TxnBegin();
            for (int i = 0; i < 100'000; i++) {
                const CWalletTx wtx = Transaction(i);
                db.WriteTx(wtx.GetHash(), wtx);
            }
            for (int i = 0; i < 1'000; i++) WriteNewKey(db, true);
            db.TxnCommit();
        }
        for (const std::string& strFile : {CHECKED_FILE, UNCHECKED_FILE}) {
            BenchWalletDB db(strFile);
            db.TxnBegin();
            for (int i = 0; i < 10'000; i++) WriteNewKey(db, strFile == CHECKED_FILE);
            db.TxnCommit();
        }
        bitdb.Flush(false);
    }
    ~WalletFiles() { bitdb.Flush(true); }

    std::string Path(const std::string& strFile) const { return (dataDir.Path() / strFile).string(); }

private:
    TempDataDir dataDir{"zelvo-walletload-bench", "bench"};

    static void WriteNewKey(BenchWalletDB& db, bool fCheckHash)
    {
        CKey key;
        key.MakeNewKey(true);
        const CPubKey pub = key.GetPubKey();
        if (fCheckHash) {
            db.WriteKey(pub, key.GetPrivKey(), CKeyMetadata(1'600'000'000));
        } else {
            db.Write(std::make_pair(std::string("keymeta"), pub), CKeyMetadata(1'600'000'000));
            db.Write(std::make_pair(std::string("key"), pub), key.GetPrivKey());
        }
    }
};

WalletFiles& Files()
{
    static WalletFiles files;
    return files;
}

void Load(benchmark::State& state, const std::string& strFile)
{
    Files();
    std::unique_ptr<CWallet> wallet;
    for (auto _ : state) {
        // The last wallet's destruction and the file's flush are not timed.
        state.PauseTiming();
        wallet.reset();
        bitdb.Flush(false);
        wallet = std::make_unique<CWallet>(strFile);
        state.ResumeTiming();
        bool fFirstRun = false;
        if (wallet->LoadWallet(fFirstRun) != DB_LOAD_OK) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(wallet->mapWallet.size());
    }
    wallet.reset();
}

void BM_WalletLoad100kTx(benchmark::State& state) { Load(state, TX_FILE); }
BENCHMARK(BM_WalletLoad100kTx)->Unit(benchmark::kMillisecond);

void BM_WalletDump100kTx(benchmark::State& state)
{
    const std::string cmd = "db5.3_dump -p '" + Files().Path(TX_FILE) + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("db5.3_dump failed");
}
BENCHMARK(BM_WalletDump100kTx)->Unit(benchmark::kMillisecond);

void BM_WalletLoad10kKeysChecked(benchmark::State& state) { Load(state, CHECKED_FILE); }
BENCHMARK(BM_WalletLoad10kKeysChecked)->Unit(benchmark::kMillisecond);

void BM_WalletLoad10kKeysUnchecked(benchmark::State& state) { Load(state, UNCHECKED_FILE); }
BENCHMARK(BM_WalletLoad10kKeysUnchecked)->Unit(benchmark::kMillisecond);

void BM_RawDerive10kPublicKeys(benchmark::State& state)
{
    EC_KEY* eckey = EC_KEY_new_by_curve_name(NID_secp256k1);
    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    EC_POINT* point = EC_POINT_new(group);
    std::vector<BIGNUM*> vSecrets;
    for (int i = 0; i < 10'000; i++) {
        BIGNUM* bn = BN_new();
        BN_rand_range(bn, EC_GROUP_get0_order(group));
        vSecrets.push_back(bn);
    }
    for (auto _ : state)
        for (BIGNUM* bn : vSecrets) {
            EC_POINT_mul(group, point, bn, nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(point);
        }
    for (BIGNUM* bn : vSecrets) BN_free(bn);
    EC_POINT_free(point);
    EC_KEY_free(eckey);
}
BENCHMARK(BM_RawDerive10kPublicKeys)->Unit(benchmark::kMillisecond);

} // namespace
