// Stake age and weight, and the wallet hook through which block signing
// obtains a coin stake. The coin age of transactions and blocks, block signing
// and the template time are members of CTransaction and CBlock (coinage.cpp).
#ifndef ZELVO_CHAIN_COINAGE_H
#define ZELVO_CHAIN_COINAGE_H

#include <atomic>
#include <cstdint>

class CKey;
class CKeyStore;
class CTransaction;

// The age beyond which a coin's staking weight no longer grows: 720 days.
static constexpr int nStakeMaxAge = 62'208'000;

// The age a coin must reach, in seconds, before it may stake at time nTime: on
// the test network 7,200; on the main network 2,592,000 (30 days) after
// STAKE_SWITCH_TIME and 31,536,000 (365 days) up to it. Any thread.
unsigned int GetStakeMinAge(int64_t nTime);

// The staking weight, in seconds, of a coin held from nIntervalBeginning to
// nIntervalEnd: its age, capped at nStakeMaxAge, less the minimum stake age
// at nIntervalEnd. Negative for a coin younger than the minimum age.
int64_t GetWeight(int64_t nIntervalBeginning, int64_t nIntervalEnd);

// Length in seconds of the last unsuccessful kernel search of block signing;
// 0 while the staking thread waits. Written by the staking thread only; the
// staking displays read it from any thread.
extern std::atomic<int64_t> nLastCoinStakeSearchInterval;

// What block signing needs of the wallet: the key store it signs from and a
// coin stake for a template. The node's wallet implements it; tests provide
// their own.
class CStakeWallet
{
public:
    virtual ~CStakeWallet() = default;

    // The store the coin stake is signed from: the wallet itself.
    virtual const CKeyStore& GetStakeKeyStore() const = 0;

    // Searches the wallet's coins for a kernel that meets the target nBits
    // (CheckStakeKernelHash) at the times of the nSearchInterval seconds up to
    // txNew.nTime, and builds into txNew the complete, signed coin stake that
    // spends it with its stake reward. nFees, the fees of the block's other
    // transactions, is not added: block connection refuses a coin stake that
    // pays more than its reward. On true txNew.nTime is the time
    // at which the kernel met its target (not later than it was on entry) and
    // key holds the private key the block is to be signed with. On false the
    // caller uses neither. Takes cs_main and then the wallet's lock itself:
    // call it holding neither.
    virtual bool CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval, int64_t nFees,
                                 CTransaction& txNew, CKey& key) = 0;
};

#endif // ZELVO_CHAIN_COINAGE_H
