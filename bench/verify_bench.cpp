// Speed of verifying a signed pay-to-key-hash input through VerifyScript, with
// and without the signature cache, beside CPubKey::Verify on the same key and
// hash (the floor the uncached path cannot beat), and the signature hash alone.
#include "chain/transaction.h"
#include "script/interpreter.h"
#include "script/key.h"
#include "script/sighash.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

// One key; two spends of its pay-to-key-hash output that differ in their
// output value, so that the uncached spend's signature never enters the cache.
struct Fixture {
    CKey key;
    CPubKey pub;
    CScript scriptPubKey;
    CTransaction txUncached;
    CTransaction txCached;
    uint256 hashUncached;
    std::vector<unsigned char> sigUncached;  // DER, without the hash-type byte

    Fixture()
    {
        key.MakeNewKey(true);
        pub = key.GetPubKey();
        const CKeyID id = pub.GetID();
        scriptPubKey = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(id.begin(), id.end())
                                 << OP_EQUALVERIFY << OP_CHECKSIG;
        txUncached = Spend(1 * COIN);
        txCached = Spend(2 * COIN);
        hashUncached = SignatureHash(scriptPubKey, txUncached, 0, HASHTYPE_ALL);
        if (!key.Sign(hashUncached, sigUncached)) throw std::runtime_error("signing failed");
    }

    // A one-input, two-output spend signed by hand: signature hash, sign,
    // then push the signature with its hash type and the public key.
    CTransaction Spend(int64_t nValue) const
    {
        CTransaction tx;
        tx.nTime = 1'600'000'000;
        tx.vin.emplace_back(uint256(12345), 1);
        tx.vout.emplace_back(nValue, scriptPubKey);
        tx.vout.emplace_back(3 * COIN, scriptPubKey);
        std::vector<unsigned char> vchSig;
        if (!key.Sign(SignatureHash(scriptPubKey, tx, 0, HASHTYPE_ALL), vchSig))
            throw std::runtime_error("signing failed");
        vchSig.push_back(HASHTYPE_ALL);
        tx.vin[0].scriptSig = CScript() << vchSig << std::vector<unsigned char>(pub.begin(), pub.end());
        return tx;
    }
};

const Fixture& Get()
{
    static const Fixture f;
    return f;
}

void Verify_PubKeyRaw(benchmark::State& state)
{
    const Fixture& f = Get();
    for (auto _ : state)
        if (!f.pub.Verify(f.hashUncached, f.sigUncached)) state.SkipWithError("verify failed");
}

// SCRIPT_FLAG_NOCACHE keeps this signature out of the cache, so every
// iteration runs the full ECDSA verification (the cache is still looked up).
void Verify_ScriptP2PKHNoCache(benchmark::State& state)
{
    const Fixture& f = Get();
    const CTransaction& tx = f.txUncached;
    for (auto _ : state)
        if (!VerifyScript(tx.vin[0].scriptSig, f.scriptPubKey, tx, 0, SCRIPT_FLAG_NOCACHE, 0))
            state.SkipWithError("verify failed");
}

// The first verification stores the signature; every later one is a cache hit.
void Verify_ScriptP2PKHCached(benchmark::State& state)
{
    const Fixture& f = Get();
    const CTransaction& tx = f.txCached;
    for (auto _ : state)
        if (!VerifyScript(tx.vin[0].scriptSig, f.scriptPubKey, tx, 0, 0, 0)) state.SkipWithError("verify failed");
}

void Verify_SignatureHash(benchmark::State& state)
{
    const Fixture& f = Get();
    for (auto _ : state) benchmark::DoNotOptimize(SignatureHash(f.scriptPubKey, f.txCached, 0, HASHTYPE_ALL));
}

} // namespace

BENCHMARK(Verify_PubKeyRaw);
BENCHMARK(Verify_ScriptP2PKHNoCache);
BENCHMARK(Verify_ScriptP2PKHCached);
BENCHMARK(Verify_SignatureHash);
