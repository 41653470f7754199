// Speed of the hash helpers beside OpenSSL's own SHA-256 run twice over the same
// data: Hash should stay within 10 % of the raw double digest.
#include "util/hash.h"

#include <benchmark/benchmark.h>

#include <vector>

#include <openssl/evp.h>

namespace {

std::vector<unsigned char> Data(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (unsigned char)(i * 31 + 1);
    return v;
}

constexpr size_t HEADER = 80;
constexpr size_t MEGABYTE = 1 << 20;

void Hash_Double(benchmark::State& state)
{
    const std::vector<unsigned char> data = Data(state.range(0));
    for (auto _ : state) {
        uint256 h = Hash(data.begin(), data.end());
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

// The reference: OpenSSL's direct SHA-256, two passes.
void Hash_RawSha256Twice(benchmark::State& state)
{
    const std::vector<unsigned char> data = Data(state.range(0));
    for (auto _ : state) {
        unsigned char d1[32], d2[32];
        SHA256_CTX ctx;
        SHA256_Init(&ctx);
        SHA256_Update(&ctx, data.data(), data.size());
        SHA256_Final(d1, &ctx);
        SHA256_Init(&ctx);
        SHA256_Update(&ctx, d1, sizeof(d1));
        SHA256_Final(d2, &ctx);
        benchmark::DoNotOptimize(d2);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

// OpenSSL's EVP interface, two passes, with the digest fetched once and the
// context reused: what the helpers would cost on EVP.
void Hash_EvpSha256Twice(benchmark::State& state)
{
    const std::vector<unsigned char> data = Data(state.range(0));
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned char d1[32], d2[32];
        unsigned int len;
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, d1, &len);
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, d1, sizeof(d1));
        EVP_DigestFinal_ex(ctx, d2, &len);
        benchmark::DoNotOptimize(d2);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * data.size());
}

// A transaction-sized record (about 200 bytes) in small writes, as the
// serializers feed the hashing sink.
struct Record {
    std::vector<unsigned char> script = Data(107);
    unsigned int GetSerializeSize(int, int) const { return 0; }
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        for (uint32_t i = 0; i < 8; i++) ::Serialize(s, i, nType, nVersion);
        ::Serialize(s, script, nType, nVersion);
        for (uint32_t i = 0; i < 8; i++) ::Serialize(s, (uint64_t)i, nType, nVersion);
    }
};

void Hash_SerializeHashRecord(benchmark::State& state)
{
    const Record record;
    for (auto _ : state) {
        uint256 h = SerializeHash(record);
        benchmark::DoNotOptimize(h);
    }
}

void Hash_Hash160PubKey(benchmark::State& state)
{
    const std::vector<unsigned char> key = Data(33);
    for (auto _ : state) {
        uint160 id = Hash160(key.begin(), key.end());
        benchmark::DoNotOptimize(id);
    }
}

// One child-key derivation's MAC: 37 bytes under a 32-byte chain code.
void Hash_HmacSha512Child(benchmark::State& state)
{
    const std::vector<unsigned char> chaincode = Data(32), data = Data(37);
    for (auto _ : state) {
        HMAC_SHA512_CTX ctx;
        unsigned char out[64];
        HMAC_SHA512_Init(&ctx, chaincode.data(), chaincode.size());
        HMAC_SHA512_Update(&ctx, data.data(), data.size());
        HMAC_SHA512_Final(out, &ctx);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(Hash_Double)->Arg(HEADER)->Arg(MEGABYTE);
BENCHMARK(Hash_RawSha256Twice)->Arg(HEADER)->Arg(MEGABYTE);
BENCHMARK(Hash_EvpSha256Twice)->Arg(HEADER)->Arg(MEGABYTE);
BENCHMARK(Hash_SerializeHashRecord);
BENCHMARK(Hash_Hash160PubKey);
BENCHMARK(Hash_HmacSha512Child);
