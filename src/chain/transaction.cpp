// Transaction records: ids, value sums and debug texts.
#include "chain/transaction.h"

#include "util/format.h"
#include "util/hash.h"
#include "util/money.h"
#include "util/timedata.h"

#include <stdexcept>

// The ToString methods nest: a transaction's text calls those of its inputs and outputs, and an
// input's calls that of its outpoint. SetNull gives a default-constructed record its starting
// state. GetHash and GetValueOut work from the current fields and cache nothing, so a later edit
// changes their results.
std::string COutPoint::ToString() const
{
    return strprintf("COutPoint(%s, %u)", hash.ToString().substr(0, 10), n);
}

std::string CTxIn::ToString() const
{
    std::string str = "CTxIn(";
    str += prevout.ToString();
    // A coinbase script is free-form data that need not parse as script, so it is shown as hex.
    if (prevout.IsNull())
        str += strprintf(", coinbase %s", HexStr(scriptSig));
    else
        str += strprintf(", scriptSig=%s", scriptSig.ToString().substr(0, 24));
    if (nSequence != std::numeric_limits<uint32_t>::max())
        str += strprintf(", nSequence=%u", nSequence);
    str += ")";
    return str;
}

std::string CTxOut::ToString() const
{
    if (IsEmpty()) return "CTxOut(empty)";
    return strprintf("CTxOut(nValue=%s, scriptPubKey=%s)", FormatMoney(nValue), scriptPubKey.ToString());
}

void CTransaction::SetNull()
{
    nVersion = CTransaction::CURRENT_VERSION;
    // Because nTime is serialized, empty transactions made at different seconds have different
    // ids.
    nTime = static_cast<uint32_t>(GetAdjustedTime());
    vin.clear();
    vout.clear();
    nLockTime = 0;
    strTxComment.clear();
    nDoS = 0;
}

uint256 CTransaction::GetHash() const
{
    // nDoS is not serialized, so scoring a transaction leaves its id unchanged.
    return SerializeHash(*this);
}

int64_t CTransaction::GetValueOut() const
{
    int64_t nValueOut = 0;
    for (const CTxOut& txout : vout) {
        // Each value is within the range before it is added, so the sum of two
        // in-range values cannot overflow.
        if (!MoneyRange(txout.nValue)) throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
        nValueOut += txout.nValue;
        // Two outputs of 150,000,000,000,000 each pass alone, but their total of
        // 300,000,000,000,000 exceeds MAX_MONEY and throws here.
        if (!MoneyRange(nValueOut)) throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
    }
    return nValueOut;
}

std::string CTransaction::ToString() const
{
    std::string str = IsCoinBase() ? "Coinbase" : (IsCoinStake() ? "Coinstake" : "CTransaction");
    str += strprintf("(hash=%s, nTime=%d, ver=%d, vin.size=%u, vout.size=%u, nLockTime=%d, strTxComment=%s)\n",
                     GetHash().ToString(), nTime, nVersion, vin.size(), vout.size(), nLockTime,
                     strTxComment.substr(0, 30));
    for (const CTxIn& txin : vin) str += "    " + txin.ToString() + "\n";
    for (const CTxOut& txout : vout) str += "    " + txout.ToString() + "\n";
    return str;
}

std::string CDiskTxPos::ToString() const
{
    // Only nFile decides this; the pool marker (1, 1, 1) prints like an ordinary position.
    if (IsNull()) return "null";
    return strprintf("(nFile=%u, nBlockPos=%u, nTxPos=%u)", nFile, nBlockPos, nTxPos);
}
