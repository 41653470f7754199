// Fuzz target over the wallet file's records.
//
// The two values that pack fields into others, a wallet transaction ("tx":
// order position, spent flags, smart time and account inside its notes) and
// an accounting entry ("acentry": its notes and order position in a tail
// behind the comment), are each read from the whole input in the disk form.
// Reading either throws the stream's failure or yields a record whose written
// form is a fixed point: read back it gives the same fields, and written
// again the same bytes.
//
// The same input is also one record for the loader's reader: the first byte
// is the key's length, the key's bytes follow, the rest is the value. The
// reader, handed it on a fresh wallet, never throws, and when it refuses the
// record the wallet is exactly as it was.
#include "common/fuzz.h"

#include "chain/base58.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <cstdint>
#include <ios>
#include <set>
#include <string>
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

// A wallet whose redeem scripts can be looked at.
class ScriptsWallet : public CWallet
{
public:
    const ScriptMap& Scripts() const { return mapScripts; }
};

// Everything of the wallet that a record can change, as bytes.
std::vector<uint8_t> WalletState(const ScriptsWallet& wallet)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    LOCK(wallet.cs_wallet);
    ss << static_cast<uint64_t>(wallet.mapWallet.size());
    for (const auto& [hash, wtx] : wallet.mapWallet) ss << hash << wtx;
    ss << static_cast<uint64_t>(wallet.mapAddressBook.size());
    for (const auto& [dest, strName] : wallet.mapAddressBook) ss << CVexalonAddress(dest).ToString() << strName;
    std::set<CKeyID> setKeys;
    wallet.GetKeys(setKeys);
    ss << wallet.IsCrypted() << setKeys;
    for (const CKeyID& keyID : setKeys) {
        CPubKey pubkey;
        if (wallet.GetPubKey(keyID, pubkey)) ss << pubkey;
    }
    ss << static_cast<uint64_t>(wallet.mapMasterKeys.size());
    for (const auto& [nID, kMasterKey] : wallet.mapMasterKeys) ss << nID << kMasterKey;
    ss << wallet.nMasterKeyMaxID << wallet.setKeyPool;
    ss << static_cast<uint64_t>(wallet.mapKeyMetadata.size());
    for (const auto& [keyID, meta] : wallet.mapKeyMetadata) ss << keyID << meta;
    ss << wallet.vchDefaultKey << wallet.nOrderPosNext << wallet.nTimeFirstKey << wallet.nWalletVersion
       << wallet.nWalletMaxVersion;
    ss << static_cast<uint64_t>(wallet.Scripts().size());
    for (const auto& [scriptID, script] : wallet.Scripts()) ss << scriptID << script;
    return std::vector<uint8_t>(ss.begin(), ss.end());
}

void CheckRecordReader(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const size_t nKeyLen = std::min<size_t>(data[0], size - 1);
    CDataStream ssKey = fuzz::StreamOf(data + 1, nKeyLen, DISK);
    CDataStream ssValue = fuzz::StreamOf(data + 1 + nKeyLen, size - 1 - nKeyLen, DISK);

    ScriptsWallet wallet;
    const std::vector<uint8_t> before = WalletState(wallet);
    CWalletScanState wss;
    std::string strType;
    std::string strErr;
    bool fRead = false;
    {
        LOCK(wallet.cs_wallet);
        fRead = ReadKeyValue(&wallet, ssKey, ssValue, wss, strType, strErr);
    }
    if (!fRead) {
        FUZZ_ASSERT(WalletState(wallet) == before);
        return;
    }
    // An accepted transaction is bound to the wallet that read it.
    LOCK(wallet.cs_wallet);
    for (const auto& [hash, wtx] : wallet.mapWallet) FUZZ_ASSERT(wtx.pwallet == &wallet && wtx.GetHash() == hash);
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
    CheckRecordReader(data, size);
    return 0;
}
