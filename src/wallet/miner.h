// Block production: block templates from the memory pool, the staking thread
// that signs proof-of-stake blocks, the last checks of locally made blocks
// before they enter the chain, and the work handed to outside miners
// (the extra nonce and the getwork hashing buffers).
#ifndef ZELVO_WALLET_MINER_H
#define ZELVO_WALLET_MINER_H

#include "script/script.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CBlock;
class CBlockIndex;
class CReserveKey;
class CWallet;

// Appended to every coinbase input script made here. Empty: nothing in the
// program adds to it ("getblocktemplate" reports it).
extern const CScript scriptCoinbaseFlags;

// What the last CreateNewBlock call (of any kind, any caller) placed: the
// number of pool transactions (the coinbase not counted) and 1,000 plus their
// serialized sizes. 0 until the first call. Any thread.
extern std::atomic<uint64_t> nLastTemplateTxCount;
extern std::atomic<uint64_t> nLastTemplateSize;

// The size and fee settings of a template, read afresh by every
// CreateNewBlock: nBlockMaxSize from "-blockmaxsize" (250,000), taken as an
// unsigned 32-bit number and held to 1,000 ... 999,000 (the block size limit
// less 1,000), so a negative value gives 999,000; nBlockPrioritySize from
// "-blockprioritysize" (27,000) and nBlockMinSize from "-blockminsize" (0),
// unsigned and at most nBlockMaxSize; nMinTxFee from "-mintxfee" as an
// amount, 1,000 units when absent or not an amount.
struct CBlockTemplateSettings {
    unsigned int nBlockMaxSize;
    unsigned int nBlockPrioritySize;
    unsigned int nBlockMinSize;
    int64_t nMinTxFee;
};
CBlockTemplateSettings ReadBlockTemplateSettings();

// A new block template on the current tip, owned by the caller; null when a
// proof-of-work template finds no key to pay (reservekey's GetReservedKey
// fails). Its coinbase comes first: for proof of work it pays
// GetProofOfWorkReward(fees) to the reserved key's id and has an empty input
// script (IncrementExtraNonce fills it); for proof of stake its one output is
// empty and its input script pushes the new height, then scriptCoinbaseFlags.
// Then pooled transactions (final, no coinbase or coin stake, none later than
// the adjusted time or, for proof of stake, the coinbase) by priority
// (value x depth of their confirmed inputs per byte) while the block is below
// nBlockPrioritySize and priorities are at least 576,000, then by fee per
// kilobyte; each after the pooled transactions it spends, within
// nBlockMaxSize and 20,000 signature operations, paying at least GetMinFee for
// the size reached; free ones (below nMinTxFee per kilobyte) only below
// nBlockMinSize (ReadBlockTemplateSettings). nBits for the kind,
// hashPrevBlock, a time of at least the tip's median time past + 1, its
// transactions' times and the tip's time - 7,200 (for proof of work also the
// adjusted time), nonce 0; the merkle root is left 0. *pFees (when given)
// receives the placed transactions' fees. Sets nLastTemplateTxCount and
// nLastTemplateSize. Takes cs_main, then the pool's lock (and cs_wallet
// through the reserve key): call it holding cs_main and cs_wallet, or neither.
CBlock* CreateNewBlock(CReserveKey& reservekey, bool fProofOfStake = false, int64_t* pFees = nullptr);

// The staking thread's body, for the node's thread group: names the thread
// "Zelvo-miner" and runs it at the lowest priority. While the wallet is
// locked, or no peer is connected or the chain is being downloaded, it polls
// every second with nLastCoinStakeSearchInterval at 0; after such a wait it
// pauses 60 s once unless 3 or more peers are connected and the tip is at
// most 600 s old. Then, over and over: a proof-of-stake template, SignBlock
// with the wallet, and for a signed block CheckStake at normal priority and a
// pause of 500 ms; else a pause of nMinerSleep (wallet/wallet.h; none for 0).
// Ends only by interruption
// (boost::thread_interrupted), at its pauses or in the kernel search.
// Holds no lock across a pause.
void ThreadStakeMiner(CWallet* pwallet);

// Hands a signed proof-of-stake block of the staking thread to the chain:
// checks its coin stake (CheckProofOfStake), logs it, and, unless the tip has
// moved on from its previous block, sets the wallet's request count of it to
// 0 and calls ProcessBlock. True when ProcessBlock accepted it; false, logged
// through error(), for a proof-of-work block ("CheckStake() : %s is not a
// proof-of-stake block"), a failed stake check, a stale block ("CheckStake()
// : generated block is stale") or a refusal. Takes cs_main, then cs_wallet.
bool CheckStake(CBlock* pblock, CWallet& wallet);

// The same for a proof-of-work template solved by an outside miner: its hash
// must meet its nBits ("CheckWork() : proof-of-work not meeting target") and
// it must not be proof of stake ("CheckWork() : %s is not a proof-of-work
// block") or stale ("CheckWork() : generated block is stale"). Once it is
// found current the key reserved for its coinbase is kept for good, whatever
// ProcessBlock then says. pblock must hold its coinbase with an output.
// Takes cs_main, then cs_wallet.
bool CheckWork(CBlock* pblock, CWallet& wallet, CReserveKey& reservekey);

// Gives a proof-of-work template a fresh coinbase input script: the height
// pindexPrev->nHeight + 1, nExtraNonce and scriptCoinbaseFlags, and the new
// merkle root. nExtraNonce, the caller's counter, goes up by one per call and
// starts again at 1 with the first template on a new previous block (one
// remembered hash for all callers). Requires cs_main (which guards that hash).
void IncrementExtraNonce(CBlock* pblock, const CBlockIndex* pindexPrev, unsigned int& nExtraNonce);

// The getwork buffers of the block's header: pdata (128 bytes), the header
// with its SHA-256 padding for 80 bytes; phash1 (64 bytes), 32 zero bytes with
// the padding for 32 bytes; each 32-bit word byte-reversed. pmidstate (32
// bytes): the SHA-256 state after the header's first 64 bytes, as eight
// host-order words. Any thread.
void FormatHashBuffers(const CBlock* pblock, unsigned char* pmidstate, unsigned char* pdata, unsigned char* phash1);

// One SHA-256 compression: pstate receives the eight state words after
// compressing the 64-byte block pinput (sixteen host-order words, each
// byte-reversed to give the block's bytes) starting from the state pinit. No
// padding, no finalisation. Any thread.
void SHA256Transform(uint32_t* pstate, const unsigned char* pinput, const uint32_t* pinit);

// For tests only; nothing in the node calls it: the function through which
// the staking thread pauses (milliseconds) instead of MilliSleep; an empty one
// puts MilliSleep back. Call it while no staking thread runs.
void SetMinerSleepForTests(std::function<void(int64_t)> sleep);

#endif // ZELVO_WALLET_MINER_H
