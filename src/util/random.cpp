// Random numbers and entropy feeding; see random.h.
#include "util/random.h"

#include "util/clock.h"
#include "util/log.h"
#include "util/sysentropy.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

uint32_t insecureRandZ = 11;
uint32_t insecureRandW = 11;

namespace {

constexpr int64_t PERFORMANCE_DATA_INTERVAL = 600; // seconds between gatherings
constexpr size_t PERFORMANCE_DATA_SIZE = 250'000;

// Time of the last performance-data gathering. Two threads that pass the test at
// the same moment both gather, which only adds the entropy twice.
std::atomic<int64_t> nLastPerfmon{0};

[[noreturn]] void RandFailure(size_t num)
{
    char szError[256] = "no error queued";
    if (unsigned long nErr = ERR_get_error()) ERR_error_string_n(nErr, szError, sizeof(szError));
    std::string strMessage = strprintf(
        "GetRandBytes() : the random generator failed to deliver %u bytes (%s); stopping, "
        "since no key, nonce or salt may be made without it",
        (uint64_t)num, szError);
    error("%s", strMessage);
    std::fprintf(stderr, "Error: %s\n", strMessage.c_str());
    std::fflush(stderr);
    std::abort();
}

// OpenSSL seeds its generator from the operating system; the counter adds the
// moment of process start on top, before anything draws.
struct CRandomInit {
    CRandomInit() { RandAddCounterSeed(); }
} instance_of_crandominit;

} // namespace

bool TryGetRandBytes(unsigned char* buf, size_t num)
{
    size_t nDone = 0;
    while (nDone < num) {
        int nChunk = num - nDone > (size_t)INT_MAX ? INT_MAX : (int)(num - nDone);
        if (RAND_bytes(buf + nDone, nChunk) != 1) {
            OPENSSL_cleanse(buf, num);
            return false;
        }
        nDone += (size_t)nChunk;
    }
    return true;
}

void GetRandBytes(unsigned char* buf, size_t num)
{
    if (!TryGetRandBytes(buf, num)) RandFailure(num);
}

uint64_t GetRand(uint64_t nMax)
{
    if (nMax == 0) return 0;
    // The largest multiple of nMax that fits: values at or above it would make
    // the low results more likely.
    uint64_t nRange = (UINT64_MAX / nMax) * nMax;
    uint64_t nRand = 0;
    do {
        GetRandBytes(reinterpret_cast<unsigned char*>(&nRand), sizeof(nRand));
    } while (nRand >= nRange);
    return nRand % nMax;
}

CRandomBuffer::~CRandomBuffer()
{
    OPENSSL_cleanse(vWords, sizeof(vWords));
}

uint64_t CRandomBuffer::NextWord()
{
    if (nNext == WORDS) {
        GetRandBytes(reinterpret_cast<unsigned char*>(vWords), sizeof(vWords));
        nNext = 0;
    }
    return vWords[nNext++];
}

uint64_t CRandomBuffer::GetRand(uint64_t nMax)
{
    if (nMax == 0) return 0;
    // The same rejection as GetRand, on the same words.
    const uint64_t nRange = (UINT64_MAX / nMax) * nMax;
    uint64_t nRand = 0;
    do {
        nRand = NextWord();
    } while (nRand >= nRange);
    return nRand % nMax;
}

int GetRandInt(int nMax)
{
    if (nMax <= 0) return 0;
    return (int)GetRand((uint64_t)nMax);
}

uint256 GetRandHash()
{
    uint256 hash;
    GetRandBytes(hash.begin(), hash.size());
    return hash;
}

void RandAddCounterSeed()
{
    int64_t nCounter = GetPerformanceCounter();
    RAND_add(&nCounter, sizeof(nCounter), 1.5);
    OPENSSL_cleanse(&nCounter, sizeof(nCounter));
}

void RandAddSeed()
{
    RandAddCounterSeed();

    int64_t nNow = GetTime();
    if (nNow < nLastPerfmon.load(std::memory_order_relaxed) + PERFORMANCE_DATA_INTERVAL) return;
    nLastPerfmon.store(nNow, std::memory_order_relaxed);

    std::vector<unsigned char> vData(PERFORMANCE_DATA_SIZE, 0);
    size_t nSize = 0;
    if (!GetSystemPerformanceData(vData.data(), vData.size(), nSize)) return;
    RAND_add(vData.data(), (int)nSize, (double)(nSize / 100));
    OPENSSL_cleanse(vData.data(), vData.size());
    LogPrint("rand", "RandAddSeed() %lu bytes\n", (unsigned long)nSize);
}

void SeedInsecureRand(bool fDeterministic)
{
    if (fDeterministic) {
        insecureRandZ = 11;
        insecureRandW = 11;
        return;
    }
    // Values at which a word would stay fixed for ever.
    uint32_t nTmp;
    do {
        GetRandBytes(reinterpret_cast<unsigned char*>(&nTmp), sizeof(nTmp));
    } while (nTmp == 0 || nTmp == 0x9068ffff);
    insecureRandZ = nTmp;
    do {
        GetRandBytes(reinterpret_cast<unsigned char*>(&nTmp), sizeof(nTmp));
    } while (nTmp == 0 || nTmp == 0x464fffff);
    insecureRandW = nTmp;
}
