// Speed of signing, verification and key recovery, with the library's own
// ECDSA_verify on a ready-made key beside them. Verify and recovery run on our
// own curve arithmetic; their goals against the library, over 1,000 keys, are
// in secp256k1_bench.cpp. The load of a stored key stands beside the same load
// through the library's DER decoder and the bare derivation it must approach.
#include "script/key.h"

#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <stdexcept>
#include <vector>

namespace {

struct Fixture {
    CKey key;
    CPubKey pub;
    uint256 hash;
    std::vector<unsigned char> sig;
    std::vector<unsigned char> compact;

    explicit Fixture(bool fCompressed)
    {
        key.MakeNewKey(fCompressed);
        pub = key.GetPubKey();
        hash.SetHex("5a1e0f2c3b4d69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
        if (!key.Sign(hash, sig) || !key.SignCompact(hash, compact)) throw std::runtime_error("signing failed");
    }
};

const Fixture& Get(bool fCompressed)
{
    static const Fixture compressed(true), uncompressed(false);
    return fCompressed ? compressed : uncompressed;
}

void CKey_Sign(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    std::vector<unsigned char> sig;
    for (auto _ : state) benchmark::DoNotOptimize(f.key.Sign(f.hash, sig));
}

void CKey_SignCompact(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    std::vector<unsigned char> sig;
    for (auto _ : state) benchmark::DoNotOptimize(f.key.SignCompact(f.hash, sig));
}

void CPubKey_Verify(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    for (auto _ : state)
        if (!f.pub.Verify(f.hash, f.sig)) state.SkipWithError("verify failed");
}

// The same key decoded once into a library key, then ECDSA_verify alone.
void Raw_ECDSA_verify(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    EC_KEY* eckey = EC_KEY_new_by_curve_name(NID_secp256k1);
    const unsigned char* p = f.pub.begin();
    if (!o2i_ECPublicKey(&eckey, &p, f.pub.size())) state.SkipWithError("decode failed");
    for (auto _ : state)
        if (ECDSA_verify(0, f.hash.begin(), 32, f.sig.data(), (int)f.sig.size(), eckey) != 1)
            state.SkipWithError("verify failed");
    EC_KEY_free(eckey);
}

void CPubKey_RecoverCompact(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    CPubKey recovered;
    for (auto _ : state)
        if (!recovered.RecoverCompact(f.hash, f.compact)) state.SkipWithError("recovery failed");
}

void CKey_GetPubKey(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(f.key.GetPubKey());
}

// A stored key without its check hash, as the wallet loads it (one derivation
// compared with the stored public key), beside the same load through the
// library's DER decoder and beside the derivation alone.
void CKey_LoadWithoutCheckHash(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    const CPrivKey der = f.key.GetPrivKey();
    CKey key;
    for (auto _ : state)
        if (!key.Load(der, f.pub, false)) state.SkipWithError("load failed");
}

void CKey_LoadWithoutCheckHashByLibraryDecoder(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    const CPrivKey der = f.key.GetPrivKey();
    CKey key;
    for (auto _ : state)
        if (!key.LoadWithLibraryForTests(der, f.pub, false)) state.SkipWithError("load failed");
}

void Raw_DerivePublicPoint(benchmark::State& state)
{
    const Fixture& f = Get(state.range(0));
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp256k1);
    EC_POINT* point = EC_POINT_new(group);
    BIGNUM* bn = BN_bin2bn(f.key.begin(), 32, nullptr);
    for (auto _ : state) {
        EC_POINT_mul(group, point, bn, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(point);
    }
    BN_clear_free(bn);
    EC_POINT_free(point);
    EC_GROUP_free(group);
}

} // namespace

// Argument: 1 for a compressed key, 0 for an uncompressed one.
BENCHMARK(CKey_Sign)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(CKey_SignCompact)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(CKey_GetPubKey)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(CPubKey_Verify)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Raw_ECDSA_verify)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(CPubKey_RecoverCompact)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(CKey_LoadWithoutCheckHash)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(CKey_LoadWithoutCheckHashByLibraryDecoder)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Raw_DerivePublicPoint)->Arg(1)->Unit(benchmark::kMicrosecond);
