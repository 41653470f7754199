// What the message-processing fuzz target and its seed writer share: a small
// chain that comes out the same in every process (a fixed key, fixed times),
// the valid spend and next block that seeds carry, and the input layout.
//
// Input: one byte of set-up flags, then records, each [command][size, 2 bytes
// little-endian][flags][payload]. The command byte indexes COMMANDS; beyond
// it the next 12 input bytes are the command itself. Record flags: bit 0 a
// wrong message start, bit 1 a wrong checksum, bit 2 a header announcing 100
// bytes more than follow (the message stays incomplete).
#ifndef ZELVO_TESTS_COMMON_MSGFUZZ_H
#define ZELVO_TESTS_COMMON_MSGFUZZ_H

#include "common/chain/chain_fixture.h"

#include "chain/block.h"
#include "chain/transaction.h"
#include "script/key.h"
#include "util/serialize.h"
#include "util/version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace msgfuzz {

inline constexpr const char* COMMANDS[] = {"version", "verack",     "addr", "inv",   "getdata", "getblocks",
                                           "checkpoint", "getheaders", "tx",  "block", "getaddr", "mempool",
                                           "ping",    "pong",       "alert", "notfound", "headers"};
inline constexpr size_t N_COMMANDS = sizeof(COMMANDS) / sizeof(COMMANDS[0]);

// Set-up flags.
enum : uint8_t {
    SETUP_INBOUND = 1 << 0,     // the peer connected to us
    SETUP_HANDSHAKEN = 1 << 1,  // its "version" and "verack" are behind it
    SETUP_LOCAL = 1 << 2,       // from 127.0.0.1 (never scored) rather than 192.0.2.2
    SETUP_SECOND_PEER = 1 << 3, // another peer is connected (relay goes there)
};
// Record flags.
enum : uint8_t {
    RECORD_BAD_START = 1 << 0,
    RECORD_BAD_CHECKSUM = 1 << 1,
    RECORD_INCOMPLETE = 1 << 2,
};

// Blocks of the chain, and its time.
inline constexpr int CHAIN_BLOCKS = 12;
inline constexpr uint32_t SPACING = 600;

// The chain: CHAIN_BLOCKS proof-of-work blocks on the test network's genesis
// block, each coinbase paying to one fixed key; the same blocks in every
// process. Owns the fixture (and so the data directory) while it lives.
struct FuzzChain {
    std::unique_ptr<ChainFixture> fixture;
    CKey key;
    std::vector<CBlock> vBlocks;  // by height from 1
    CTransaction txSpend;         // spends the first coinbase; not in the chain
    CBlock blockNext;             // a valid block on the tip; not in the chain

    FuzzChain() : fixture(std::make_unique<ChainFixture>())
    {
        const unsigned char secret[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
        key.Set(secret, secret + 32, true);
        fixture->KeyStore().AddKey(key);
        for (int i = 0; i < CHAIN_BLOCKS; i++) {
            const CBlock block =
                fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + SPACING, ChainFixture::PayToKey(key));
            fixture->Connect(block, block.GetHash());
            vBlocks.push_back(block);
        }
        // The coinbase maturity is the network's; the spend is accepted once
        // the fuzz target lowers it.
        txSpend = fixture->MakeSpend({COutPoint(vBlocks[0].vtx[0].GetHash(), 0)}, fixture->Tip()->nTime,
                                     {CTxOut(ChainFixture::POW_REWARD - 10'000, ChainFixture::PayToKey(key))});
        blockNext = fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + SPACING, ChainFixture::PayToKey(key));
    }
};

// One record of the input layout.
inline std::string Record(uint8_t nCommand, const std::string& strPayload, uint8_t nFlags = 0)
{
    std::string r(1, static_cast<char>(nCommand));
    r += static_cast<char>(strPayload.size() & 0xff);
    r += static_cast<char>((strPayload.size() >> 8) & 0xff);
    r += static_cast<char>(nFlags);
    return r + strPayload;
}

// The index of a command of COMMANDS.
inline uint8_t CommandIndex(const std::string& strCommand)
{
    for (size_t i = 0; i < N_COMMANDS; i++)
        if (strCommand == COMMANDS[i])
            return static_cast<uint8_t>(i);
    return 0xff;
}

} // namespace msgfuzz

#endif // ZELVO_TESTS_COMMON_MSGFUZZ_H
