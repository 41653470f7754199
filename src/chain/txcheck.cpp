// Transaction checks: validity, finality, standardness, sigop counts and fees.
#include "chain/txcheck.h"

#include "chain/chainstate.h"
#include "script/interpreter.h"
#include "script/standard.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/timedata.h"
#include "util/version.h"

#include <set>
#include <stdexcept>
#include <vector>

// Judges a single transaction at three depths. CheckTransaction needs nothing but the transaction
// and adds penalty points for most failures, while IsStandardTx also looks at the best height and
// the adjusted time and names the broken rule in a string. AreInputsStandard and GetP2SHSigOpCount
// need the previous outputs too: they reach them through GetOutputFor, which throws if the map
// lacks one, so the inputs must be fetched first. GetLegacySigOpCount and GetMinFee are plain
// arithmetic over scripts and sizes. Nothing here writes to the chain, the pool or the index.
bool CTransaction::CheckTransaction()
{
    // Inputs and outputs present.
    if (vin.empty()) return DoS(10, error("CTransaction::CheckTransaction() : vin empty"));
    if (vout.empty()) return DoS(10, error("CTransaction::CheckTransaction() : vout empty"));

    // Size limit.
    if (::GetSerializeSize(*this, SER_NETWORK, PROTOCOL_VERSION) > MAX_BLOCK_SIZE)
        return DoS(100, error("CTransaction::CheckTransaction() : size limits failed"));

    // Output values.
    const bool fCoinBase = IsCoinBase();
    const bool fCoinStake = IsCoinStake();
    int64_t nValueOut = 0;
    for (const CTxOut& txout : vout) {
        if (txout.nValue < 0) return DoS(100, error("CTransaction::CheckTransaction() : txout.nValue negative"));
        if (txout.nValue > MAX_MONEY)
            return DoS(100, error("CTransaction::CheckTransaction() : txout.nValue too high"));
        // Generated transactions may carry an empty output; in any other transaction it is an
        // error.
        if (txout.IsEmpty() && !fCoinBase && !fCoinStake)
            return DoS(100, error("CTransaction::CheckTransaction() : txout empty for user transaction"));
        // Both terms lie in 0 ... MAX_MONEY here, so the sum cannot overflow.
        nValueOut += txout.nValue;
        if (!MoneyRange(nValueOut))
            return DoS(100, error("CTransaction::CheckTransaction() : txout total out of range"));
    }

    // Duplicate inputs fail without a message or points.
    std::set<COutPoint> setOutPoints;
    // insert reports false in its second member when the outpoint is already in the set. Without
    // this test one previous output could be listed twice and its value counted twice.
    for (const CTxIn& txin : vin) {
        if (!setOutPoints.insert(txin.prevout).second) return false;
    }

    // Coinbase script size, or real prevouts.
    if (fCoinBase) {
        // vin[0] exists because an empty vin was refused at the top. Both bounds are inclusive, so
        // 2 and 100 bytes pass while 1 and 101 fail.
        const size_t nSize = vin[0].scriptSig.size();
        if (nSize < MIN_COINBASE_SCRIPT_SIZE || nSize > MAX_COINBASE_SCRIPT_SIZE)
            return DoS(100, error("CTransaction::CheckTransaction() : coinbase script size is invalid"));
    } else {
        // Only a coinbase may have a null prevout, since every other input must name the output it
        // spends.
        for (const CTxIn& txin : vin) {
            if (txin.prevout.IsNull())
                return DoS(10, error("CTransaction::CheckTransaction() : prevout is null"));
        }
    }

    return true;
}

// The returned reference points into the map, so it is valid only while that entry of inputs lives
// and stays unchanged.
const CTxOut& CTransaction::GetOutputFor(const CTxIn& input, const MapPrevTx& inputs) const
{
    MapPrevTx::const_iterator mi = inputs.find(input.prevout.hash);
    if (mi == inputs.end()) throw std::runtime_error("CTransaction::GetOutputFor() : prevout.hash not found");

    const CTransaction& txPrev = mi->second.second;
    // The index counts from 0: with two outputs, n may be 0 or 1, and 2 throws.
    if (input.prevout.n >= txPrev.vout.size())
        throw std::runtime_error("CTransaction::GetOutputFor() : prevout.n out of range");

    return txPrev.vout[input.prevout.n];
}

bool IsFinalTx(const CTransaction& tx, int nBlockHeight, int64_t nBlockTime)
{
    if (tx.nLockTime == 0) return true;
    if (nBlockHeight == 0) nBlockHeight = nBestHeight;
    if (nBlockTime == 0) nBlockTime = GetAdjustedTime();
    // The comparison below is strict. A lock time of 1,000 is not yet met at height 1,000 but is
    // at 1,001; a lock time of exactly 500,000,000 is already compared with the time.
    const int64_t nReference = tx.nLockTime < LOCKTIME_THRESHOLD ? static_cast<int64_t>(nBlockHeight) : nBlockTime;
    if (static_cast<int64_t>(tx.nLockTime) < nReference) return true;
    // An unmet lock time still counts as final if every input has opted out of it; one input that
    // has not is enough to hold the transaction back.
    for (const CTxIn& txin : tx.vin) {
        if (!txin.IsFinal()) return false;
    }
    return true;
}

bool IsStandardTx(const CTransaction& tx, std::string& reason)
{
    if (tx.nVersion > CTransaction::CURRENT_VERSION) {
        reason = "version";
        return false;
    }

    // The next block is the earliest that could hold the transaction, hence the height plus one: a
    // lock time equal to nBestHeight passes. The time is left at its default, the adjusted time.
    if (!IsFinalTx(tx, nBestHeight + 1)) {
        reason = "non-final";
        return false;
    }

    if (static_cast<int64_t>(tx.nTime) > GetAdjustedTime() + MAX_STANDARD_TX_TIME_DRIFT) {
        reason = "time-too-new";
        return false;
    }

    if (::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION) >= MAX_STANDARD_TX_SIZE) {
        reason = "tx-size";
        return false;
    }

    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            reason = "scriptsig-size";
            return false;
        }
        if (!txin.scriptSig.IsPushOnly()) {
            reason = "scriptsig-not-pushonly";
            return false;
        }
        if (!txin.scriptSig.HasCanonicalPushes()) {
            reason = "scriptsig-non-canonical-push";
            return false;
        }
    }

    unsigned int nDataOut = 0;
    for (const CTxOut& txout : tx.vout) {
        txnouttype whichType;
        if (!IsStandard(txout.scriptPubKey, whichType)) {
            reason = "scriptpubkey";
            return false;
        }
        if (whichType == TX_NULL_DATA) nDataOut++;
        // This runs for every output type, null-data outputs included.
        if (txout.nValue == 0) {
            reason = "dust";
            return false;
        }
        if (!txout.scriptPubKey.HasCanonicalPushes()) {
            reason = "scriptpubkey-non-canonical-push";
            return false;
        }
    }

    // Null-data outputs may be at most half of the outputs, one always allowed.
    if (nDataOut > 1 && nDataOut > tx.vout.size() / 2) {
        // The division rounds down: two null-data outputs among three fail because 3 / 2 is 1,
        // while two among four pass.
        reason = "multi-op-return";
        return false;
    }

    return true;
}

// For each input, works out how many stack items the previous output's script type calls for, runs
// the signature script alone and compares the counts. No signature is verified here.
bool AreInputsStandard(const CTransaction& tx, const MapPrevTx& mapInputs)
{
    if (tx.IsCoinBase()) return true;

    for (unsigned int i = 0; i < tx.vin.size(); i++) {
        const CTxOut& prev = tx.GetOutputFor(tx.vin[i], mapInputs);

        std::vector<std::vector<unsigned char>> vSolutions;
        txnouttype whichType;
        if (!Solver(prev.scriptPubKey, whichType, vSolutions)) return false;
        int nArgsExpected = ScriptSigArgsExpected(whichType, vSolutions);
        if (nArgsExpected < 0) return false;

        // The signature script alone, without signature checks against a
        // previous output: what matters is how many items it leaves.
        std::vector<std::vector<unsigned char>> stack;
        if (!EvalScript(stack, tx.vin[i].scriptSig, tx, i, 0, 0)) return false;

        // The top item is the serialized redeem script, and the items it needs are added to those
        // of the outer script. If the outer script expects 1 and the redeem script 3, the stack
        // must hold 4.
        if (whichType == TX_SCRIPTHASH) {
            if (stack.empty()) return false;
            const CScript subscript(stack.back().begin(), stack.back().end());
            std::vector<std::vector<unsigned char>> vSolutions2;
            txnouttype whichType2;
            if (!Solver(subscript, whichType2, vSolutions2)) return false;
            if (whichType2 == TX_SCRIPTHASH) return false;
            const int nSubArgs = ScriptSigArgsExpected(whichType2, vSolutions2);
            if (nSubArgs < 0) return false;
            nArgsExpected += nSubArgs;
        }

        // Equality is required, so surplus items fail just as missing ones do.
        if (stack.size() != static_cast<unsigned int>(nArgsExpected)) return false;
    }

    return true;
}

unsigned int GetLegacySigOpCount(const CTransaction& tx)
{
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin) nSigOps += txin.scriptSig.GetSigOpCount(false);
    for (const CTxOut& txout : tx.vout) nSigOps += txout.scriptPubKey.GetSigOpCount(false);
    return nSigOps;
}

unsigned int GetP2SHSigOpCount(const CTransaction& tx, const MapPrevTx& mapInputs)
{
    // A coinbase input has no previous output, so looking it up would throw.
    if (tx.IsCoinBase()) return 0;

    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prevout = tx.GetOutputFor(txin, mapInputs);
        if (prevout.scriptPubKey.IsPayToScriptHash()) nSigOps += prevout.scriptPubKey.GetSigOpCount(txin.scriptSig);
    }
    return nSigOps;
}

int64_t GetMinFee(const CTransaction& tx, unsigned int nBlockSize, GetMinFeeMode mode, unsigned int nBytes)
{
    // Every started thousand bytes costs MIN_TX_FEE; an empty transaction too.
    const int64_t nBaseFee = (1 + static_cast<int64_t>(nBytes) / 1000) * MIN_TX_FEE;

    // Summed in 64 bits so that no pair of sizes can wrap around to a small fill.
    const uint64_t nNewBlockSize = static_cast<uint64_t>(nBlockSize) + nBytes;
    // A block size of 1 skips the growth however large nBytes is. The base fee is 1,000 for 250
    // bytes and already 2,000 for exactly 1,000 bytes.
    if (nBlockSize == 1 || nNewBlockSize < MIN_FEE_GROWTH_SIZE) return nBaseFee;
    if (nNewBlockSize >= MIN_FEE_BLOCK_FULL_SIZE) return MAX_MONEY;

    // The division drops the remainder, so the fee rises in steps: the factor is 2 at a fill of
    // 250,000 or 300,000 and 5 at 400,000. The return above for a full block keeps the divisor at
    // 1 or more.
    const int64_t nFactor = MIN_FEE_BLOCK_FULL_SIZE / (MIN_FEE_BLOCK_FULL_SIZE - nNewBlockSize);
    const int64_t nMinFee = nBaseFee * nFactor;
    return nMinFee > MAX_MONEY ? MAX_MONEY : nMinFee;
}
