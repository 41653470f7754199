// Random numbers: cryptographic ones from OpenSSL's generator, fed with the node's
// own entropy, and a fast generator for sampling that must never make secrets.
#ifndef ZELVO_UTIL_RANDOM_H
#define ZELVO_UTIL_RANDOM_H

#include "util/uint256.h"

#include <cstddef>
#include <cstdint>

// Fills buf[0..num) from OpenSSL's cryptographic generator. Every cryptographic
// draw of the node (keys, master keys, salts, nonces, RPC passwords) goes through
// here. A failed draw is fatal: it is logged and written to standard error and the
// process aborts, so no caller can ever go on with bytes that were not filled.
// Any thread.
void GetRandBytes(unsigned char* buf, size_t num);

// GetRandBytes for a caller that can do without the bytes: false, with the
// buffer wiped, when the generator fails, instead of aborting. Any thread.
bool TryGetRandBytes(unsigned char* buf, size_t num);

// A uniform value in [0, nMax) from the cryptographic generator; 0 without a draw
// for nMax 0. Draws in the top partial range are rejected, so every result is
// equally likely. Any thread; aborts as GetRandBytes does.
uint64_t GetRand(uint64_t nMax);

// GetRand for one thread that draws small values very often (the message
// thread picks a peer in every pass): the generator is asked for 512 bytes at
// a time, so that a value costs a few instructions instead of a call into
// OpenSSL. The same bytes in the same order give the same values as GetRand.
// The bytes wait in memory until used, so this is for choices that need no
// secrecy (which peer goes first), never for keys, salts or nonces. One
// thread; aborts as GetRandBytes does.
class CRandomBuffer
{
public:
    CRandomBuffer() = default;
    ~CRandomBuffer();
    CRandomBuffer(const CRandomBuffer&) = delete;
    CRandomBuffer& operator=(const CRandomBuffer&) = delete;

    // As GetRand: uniform in [0, nMax), 0 without a draw for nMax 0.
    uint64_t GetRand(uint64_t nMax);

private:
    static constexpr size_t WORDS = 64;
    uint64_t NextWord();

    uint64_t vWords[WORDS] = {};
    size_t nNext = WORDS;  // the next unused word; WORDS when all are used
};

// GetRand as int: a uniform value in [0, nMax); 0 for nMax <= 0.
int GetRandInt(int nMax);

// 32 random bytes from the cryptographic generator. Aborts as GetRandBytes does.
uint256 GetRandHash();

// Adds the high-resolution counter to OpenSSL's pool (8 bytes, credited as 1.5
// bytes of entropy). Cheap.
void RandAddCounterSeed();

// RandAddCounterSeed, and at most once per 600 seconds (GetTime) also the
// system's performance data, credited as one byte per hundred and wiped after
// use; logs "RandAddSeed() %lu bytes\n" under "rand". A failed read of the
// performance data is ignored. Called at start-up, for each peer message and
// before the wallet makes a key or a master key. Any thread.
void RandAddSeed();

// State of the fast generator. Plain globals without a lock: callers hold their
// own lock (cs_main for orphan-block eviction, cs_wallet for coin selection).
// Both words are 11 until seeded.
extern uint32_t insecureRandZ;
extern uint32_t insecureRandW;

// Seeds the fast generator: both words 11 when fDeterministic (the same sequence
// in every run), else fresh cryptographic values that avoid the fixed points of
// each word (0, and 0x9068ffff for Z or 0x464fffff for W).
void SeedInsecureRand(bool fDeterministic = false);

// One step of the fast generator (two multiply-with-carry words) on the words
// nZ and nW; returns the next 32-bit value. A loop that draws many values steps
// local copies of the process-wide words, which stay in registers, and stores
// them back after. For sampling only, never for secrets.
inline uint32_t InsecureRandStep(uint32_t& nZ, uint32_t& nW)
{
    nZ = 36969 * (nZ & 65535) + (nZ >> 16);
    nW = 18000 * (nW & 65535) + (nW >> 16);
    return (nW << 16) + nZ;
}

// The next value of the process-wide fast generator.
inline uint32_t InsecureRand() { return InsecureRandStep(insecureRandZ, insecureRandW); }

#endif // ZELVO_UTIL_RANDOM_H
