// Fuzz target: the two wallet file values that pack fields into others, a
// wallet transaction ("tx": order position, spent flags, smart time and
// account inside its notes) and an accounting entry ("acentry": its notes and
// order position in a tail behind the comment), each read from the same
// arbitrary bytes in the disk form. Reading either throws the stream's failure
// or yields a record whose written form is a fixed point: read back it gives
// the same fields, and written again the same bytes.
#include "common/fuzz.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <cstdint>
#include <ios>
#include <vector>

namespace {

constexpr fuzz::StreamForm DISK{SER_DISK, CLIENT_VERSION};

// Reads a T from the bytes; when that works, writes it, reads the written
// bytes back (which must work and use them all) and checks that the two
// reads agree and that the second writes the same bytes.
template <typename T, typename Same>
void CheckFixedPoint(const uint8_t* data, size_t size, Same same)
{
    CDataStream ds = fuzz::StreamOf(data, size, DISK);
    T first;
    try {
        ds >> first;
    } catch (const std::ios_base::failure&) {
        return;
    }
    const std::vector<uint8_t> bytes = fuzz::Serialized(first, DISK);
    FUZZ_ASSERT(::GetSerializeSize(first, DISK.nType, DISK.nVersion) == bytes.size());

    CDataStream again = fuzz::StreamOf(bytes.data(), bytes.size(), DISK);
    T second;
    again >> second;
    FUZZ_ASSERT(again.empty());
    FUZZ_ASSERT(same(first, second));
    FUZZ_ASSERT(fuzz::Serialized(second, DISK) == bytes);
}

bool NoPackedKeys(const mapValue_t& mapValue)
{
    for (const char* pszKey : {"fromaccount", "version", "spent", "n", "timesmart"})
        if (mapValue.count(pszKey)) return false;
    return true;
}

bool SameWalletTx(const CWalletTx& a, const CWalletTx& b)
{
    FUZZ_ASSERT(NoPackedKeys(a.mapValue) && NoPackedKeys(b.mapValue));
    if (a.vfSpent.size() != b.vfSpent.size()) return false;
    for (size_t i = 0; i < a.vfSpent.size(); i++)
        if ((a.vfSpent[i] != 0) != (b.vfSpent[i] != 0)) return false;
    if (a.vtxPrev.size() != b.vtxPrev.size()) return false;
    for (size_t i = 0; i < a.vtxPrev.size(); i++)
        if (a.vtxPrev[i].GetHash() != b.vtxPrev[i].GetHash()) return false;
    return a.GetHash() == b.GetHash() && a.hashBlock == b.hashBlock && a.vMerkleBranch == b.vMerkleBranch &&
           a.nIndex == b.nIndex && a.mapValue == b.mapValue && a.vOrderForm == b.vOrderForm &&
           a.fTimeReceivedIsTxTime == b.fTimeReceivedIsTxTime && a.nTimeReceived == b.nTimeReceived &&
           a.nTimeSmart == b.nTimeSmart && a.fFromMe == b.fFromMe && a.strFromAccount == b.strFromAccount &&
           a.nOrderPos == b.nOrderPos && a.pwallet == nullptr && b.pwallet == nullptr;
}

bool SameEntry(const CAccountingEntry& a, const CAccountingEntry& b)
{
    FUZZ_ASSERT(a.strComment.find('\0') == std::string::npos && !a.mapValue.count("n"));
    return a.nCreditDebit == b.nCreditDebit && a.nTime == b.nTime && a.strOtherAccount == b.strOtherAccount &&
           a.strComment == b.strComment && a.mapValue == b.mapValue && a.nOrderPos == b.nOrderPos &&
           a.vchExtra == b.vchExtra;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckFixedPoint<CWalletTx>(data, size, SameWalletTx);
    CheckFixedPoint<CAccountingEntry>(data, size, SameEntry);
    return 0;
}
