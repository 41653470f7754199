// Our curve arithmetic against the library's on the same 1,000 keys, hashes and
// signatures: CPubKey::Verify against raw ECDSA_verify on keys decoded once
// (the anchor; goal at least 4x its rate), and RecoverCompact against the
// library's recovery path (goal at least 3x). Run pinned to one core, e.g.
//   taskset -c 3 build/bench/bench_zelvo --benchmark_filter=Secp256k1
// and read the ratios of the items per second of one run.
#include "script/key.h"

#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr size_t COUNT = 1000;

// Half the keys compressed, half not; every hash different.
struct Fixture {
    std::vector<CPubKey> keys;
    std::vector<EC_KEY*> libraryKeys;
    std::vector<uint256> hashes;
    std::vector<std::vector<unsigned char>> sigs, compacts;

    Fixture()
    {
        for (size_t i = 0; i < COUNT; i++) {
            CKey key;
            key.MakeNewKey(i % 2 == 0);
            uint256 hash;
            for (int j = 0; j < 32; j++) hash.begin()[j] = (unsigned char)(i * 131 + j * 17 + (i >> 8));
            std::vector<unsigned char> sig, compact;
            if (!key.Sign(hash, sig) || !key.SignCompact(hash, compact)) throw std::runtime_error("signing failed");
            keys.push_back(key.GetPubKey());
            hashes.push_back(hash);
            sigs.push_back(sig);
            compacts.push_back(compact);
            EC_KEY* eckey = EC_KEY_new_by_curve_name(NID_secp256k1);
            const unsigned char* p = keys.back().begin();
            if (!o2i_ECPublicKey(&eckey, &p, keys.back().size())) throw std::runtime_error("decode failed");
            libraryKeys.push_back(eckey);
        }
    }
};

const Fixture& Get()
{
    static const Fixture f;
    return f;
}

void Secp256k1_LibraryVerifyRaw(benchmark::State& state)
{
    const Fixture& f = Get();
    size_t i = 0;
    for (auto _ : state) {
        if (ECDSA_verify(0, f.hashes[i].begin(), 32, f.sigs[i].data(), (int)f.sigs[i].size(), f.libraryKeys[i]) != 1)
            state.SkipWithError("verify failed");
        i = (i + 1) % COUNT;
    }
    state.SetItemsProcessed(state.iterations());
}

void Secp256k1_PubKeyVerify(benchmark::State& state)
{
    const Fixture& f = Get();
    size_t i = 0;
    for (auto _ : state) {
        if (!f.keys[i].Verify(f.hashes[i], f.sigs[i])) state.SkipWithError("verify failed");
        i = (i + 1) % COUNT;
    }
    state.SetItemsProcessed(state.iterations());
}

// The library's recovery, with the decoding and encoding around it as before.
void Secp256k1_LibraryRecover(benchmark::State& state)
{
    const Fixture& f = Get();
    size_t i = 0;
    CPubKey recovered;
    for (auto _ : state) {
        if (!recovered.RecoverCompactWithLibraryForTests(f.hashes[i], f.compacts[i])) state.SkipWithError("recovery failed");
        i = (i + 1) % COUNT;
    }
    state.SetItemsProcessed(state.iterations());
}

void Secp256k1_PubKeyRecover(benchmark::State& state)
{
    const Fixture& f = Get();
    size_t i = 0;
    CPubKey recovered;
    for (auto _ : state) {
        if (!recovered.RecoverCompact(f.hashes[i], f.compacts[i])) state.SkipWithError("recovery failed");
        i = (i + 1) % COUNT;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(Secp256k1_LibraryVerifyRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(Secp256k1_PubKeyVerify)->Unit(benchmark::kMicrosecond);
BENCHMARK(Secp256k1_LibraryRecover)->Unit(benchmark::kMicrosecond);
BENCHMARK(Secp256k1_PubKeyRecover)->Unit(benchmark::kMicrosecond);
