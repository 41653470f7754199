// The wallet file's records and the operations over groups of them.
#include "wallet/walletdb.h"

#include "chain/blockindex.h"
#include "script/crypter.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <db_cxx.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

// Turns wallet data into typed database records by building a key from the type string and its
// fields, then handing key and value to the Read, Write and Erase of CDB. Accounting entries have
// three-part keys that sort by account, so one cursor walk can list an account; the balance sum
// and the renumbering both build on that listing. Renumbering merges the listed entries with the
// wallet's transactions by time and writes the changed ones back through the single-record
// writers. The two counters are shared by every handle in the process.
std::atomic<unsigned int> nWalletDBUpdated{0};
std::atomic<uint64_t> nAccountingEntryNumber{0};

CKeyPool::CKeyPool() : nTime(GetTime()) {}

CKeyPool::CKeyPool(const CPubKey& vchPubKeyIn) : nTime(GetTime()), vchPubKey(vchPubKeyIn) {}

// Leaving "n" out for -1 keeps an unnumbered entry with an empty map and no extra bytes free of a
// tail when it is serialized. ReadOrderPos turns the missing "n" back into -1, so the round trip
// holds.
void WriteOrderPos(const int64_t& nOrderPos, std::map<std::string, std::string>& mapValue)
{
    if (nOrderPos == -1) return;
    mapValue["n"] = std::to_string(nOrderPos);
}

void ReadOrderPos(int64_t& nOrderPos, const std::map<std::string, std::string>& mapValue)
{
    const auto it = mapValue.find("n");
    nOrderPos = it == mapValue.end() ? -1 : ReadInteger(it->second);
}

namespace {

// Closes a cursor when it goes out of scope.
class CursorCloser
{
public:
    // The pointer must not be null, because the destructor uses it unchecked; callers test the
    // cursor first.
    explicit CursorCloser(Dbc* pcursorIn) : pcursor(pcursorIn) {}
    ~CursorCloser() { pcursor->close(); }
    // A copy would close the same cursor a second time.
    CursorCloser(const CursorCloser&) = delete;
    CursorCloser& operator=(const CursorCloser&) = delete;

private:
    Dbc* pcursor;
};

// The key of a record with one field after its type.
template <typename T>
std::pair<std::string, T> RecordKey(const char* pszType, const T& field)
{
    // The pair serializes as the type string followed by the field, so records of one type share a
    // key prefix and sort next to each other.
    return std::make_pair(std::string(pszType), field);
}

} // namespace

bool CWalletDB::WriteName(const std::string& strAddress, const std::string& strName)
{
    nWalletDBUpdated++;
    return Write(RecordKey("name", strAddress), strName);
}

bool CWalletDB::EraseName(const std::string& strAddress)
{
    nWalletDBUpdated++;
    return Erase(RecordKey("name", strAddress));
}

bool CWalletDB::WriteTx(const uint256& hash, const CWalletTx& wtx)
{
    nWalletDBUpdated++;
    return Write(RecordKey("tx", hash), wtx);
}

bool CWalletDB::EraseTx(const uint256& hash)
{
    nWalletDBUpdated++;
    return Erase(RecordKey("tx", hash));
}

bool CWalletDB::WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta)
{
    nWalletDBUpdated++;
    // Without overwrite, a public key that already has metadata stops here, before its private key
    // record is touched.
    if (!Write(RecordKey("keymeta", vchPubKey), keyMeta, false)) return false;

    // The check hash lets the loader skip the expensive check that the
    // private key gives this public key.
    const uint256 hashCheck = Hash(vchPubKey.begin(), vchPubKey.end(), vchPrivKey.begin(), vchPrivKey.end());
    return Write(RecordKey("key", vchPubKey), std::make_pair(vchPrivKey, hashCheck), false);
}

bool CWalletDB::WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                const CKeyMetadata& keyMeta)
{
    nWalletDBUpdated++;
    // Overwrites, unlike WriteKey, because a key being encrypted may already have the metadata
    // that WriteKey stored for it.
    if (!Write(RecordKey("keymeta", vchPubKey), keyMeta)) return false;
    // Must succeed before the erases below: on failure the plain records are still there, so the
    // private key is not lost.
    if (!Write(RecordKey("ckey", vchPubKey), vchCryptedSecret, false)) return false;
    // The plain forms of the key must not survive its encryption.
    Erase(RecordKey("key", vchPubKey));
    Erase(RecordKey("wkey", vchPubKey));
    return true;
}

bool CWalletDB::WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey)
{
    nWalletDBUpdated++;
    // The cast fixes the id at four bytes in the key, whatever the width of unsigned int.
    return Write(RecordKey("mkey", static_cast<uint32_t>(nID)), kMasterKey);
}

bool CWalletDB::WriteCScript(const uint160& hash, const CScript& redeemScript)
{
    nWalletDBUpdated++;
    return Write(RecordKey("cscript", hash), redeemScript, false);
}

bool CWalletDB::WriteBestBlock(const CBlockLocator& locator)
{
    nWalletDBUpdated++;
    return Write(std::string("bestblock"), locator);
}

bool CWalletDB::ReadBestBlock(CBlockLocator& locator)
{
    return Read(std::string("bestblock"), locator);
}

bool CWalletDB::WriteOrderPosNext(int64_t nOrderPosNext)
{
    nWalletDBUpdated++;
    return Write(std::string("orderposnext"), nOrderPosNext);
}

bool CWalletDB::WriteDefaultKey(const CPubKey& vchPubKey)
{
    nWalletDBUpdated++;
    return Write(std::string("defaultkey"), vchPubKey);
}

bool CWalletDB::ReadPool(int64_t nPool, CKeyPool& keypool)
{
    return Read(RecordKey("pool", nPool), keypool);
}

bool CWalletDB::WritePool(int64_t nPool, const CKeyPool& keypool)
{
    nWalletDBUpdated++;
    return Write(RecordKey("pool", nPool), keypool);
}

bool CWalletDB::ErasePool(int64_t nPool)
{
    nWalletDBUpdated++;
    return Erase(RecordKey("pool", nPool));
}

bool CWalletDB::WriteMinVersion(int nVersion)
{
    return Write(std::string("minversion"), static_cast<int32_t>(nVersion));
}

bool CWalletDB::ReadAccount(const std::string& strAccount, CAccount& account)
{
    // A reused object would otherwise keep the previous account's key when this account has no
    // record.
    account.SetNull();
    return Read(RecordKey("acc", strAccount), account);
}

bool CWalletDB::WriteAccount(const std::string& strAccount, const CAccount& account)
{
    return Write(RecordKey("acc", strAccount), account);
}

bool CWalletDB::WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountingEntry& acentry)
{
    // Unserialize cuts the stored comment at its first NUL, so a comment of "a", NUL, "b" would
    // come back as "a", with "b" parsed as the start of the map.
    if (acentry.strComment.find('\0') != std::string::npos)
        return error("WriteAccountingEntry() : comment holds a NUL byte");
    return Write(std::make_tuple(std::string("acentry"), acentry.strAccount, nAccEntryNum), acentry);
}

bool CWalletDB::WriteAccountingEntry(const CAccountingEntry& acentry)
{
    // The numbered overload makes the same check, but by then the counter would already have been
    // raised.
    if (acentry.strComment.find('\0') != std::string::npos)
        return error("WriteAccountingEntry() : comment holds a NUL byte");
    // The atomic increment gives concurrent callers different numbers: from 7, the next two get 8
    // and 9. The loader must have raised the counter to the file's highest number first, since the
    // write overwrites an entry with the same account and number.
    return WriteAccountingEntry(++nAccountingEntryNumber, acentry);
}

void CWalletDB::ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& acentries)
{
    const bool fAllAccounts = strAccount == "*";

    Dbc* pcursor = GetCursor();
    if (!pcursor) throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    // Closes the cursor on every way out, including the exceptions thrown by the scan or by
    // decoding a record.
    const CursorCloser closer(pcursor);
    // The first read seeks the smallest key at or after the one built below; later reads step with
    // DB_NEXT and need no starting key.
    unsigned int fFlags = DB_SET_RANGE;
    while (true) {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        if (fFlags == DB_SET_RANGE)
            ssKey << std::make_tuple(std::string("acentry"), std::string(fAllAccounts ? "" : strAccount), uint64_t(0));
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        const int ret = ReadAtCursor(pcursor, ssKey, ssValue, fFlags);
        fFlags = DB_NEXT;
        if (ret == DB_NOTFOUND) break;
        if (ret != 0) throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : error scanning DB");

        std::string strType;
        ssKey >> strType;
        // Keys are sorted, so the first record of another type means that no accounting entries
        // are left.
        if (strType != "acentry") break;
        CAccountingEntry acentry;
        ssKey >> acentry.strAccount;
        // An account's entries are adjacent, so the first one of another account ends the listing.
        // This is also what happens at once when the account has no entries.
        if (!fAllAccounts && acentry.strAccount != strAccount) break;

        ssValue >> acentry;
        // The key stream is consumed in order: type, account, then number. Decoding the value sets
        // neither the account nor the number, so both have to come from the key.
        ssKey >> acentry.nEntryNo;
        acentries.push_back(acentry);
    }
}

// Loads all matching entries, then adds them up: credits of 500 and a debit of -200 give 300, and
// no entries give 0.
int64_t CWalletDB::GetAccountCreditDebit(const std::string& strAccount)
{
    std::list<CAccountingEntry> entries;
    ListAccountCreditDebit(strAccount, entries);
    int64_t nCreditDebit = 0;
    for (const CAccountingEntry& entry : entries) nCreditDebit += entry.nCreditDebit;
    return nCreditDebit;
}

DBErrors CWalletDB::ReorderTransactions(CWallet* pwallet)
{
    LOCK(pwallet->cs_wallet);

    // Every item by time; a multimap keeps equal times in insertion order.
    typedef std::multimap<int64_t, TxPair> TxItemsByTime;
    // Each TxPair has one pointer set and the other null. They point into mapWallet and acentries,
    // so both must stay unchanged in structure while this map is in use.
    TxItemsByTime txByTime;
    for (auto& [hash, wtx] : pwallet->mapWallet)
        txByTime.insert(std::make_pair(static_cast<int64_t>(wtx.nTimeReceived), TxPair(&wtx, nullptr)));
    std::list<CAccountingEntry> acentries;
    // The listing closes its cursor before returning, so the writes below do not run during the
    // scan.
    ListAccountCreditDebit("", acentries);
    for (CAccountingEntry& entry : acentries)
        txByTime.insert(std::make_pair(entry.nTime, TxPair(nullptr, &entry)));

    // A reference, so the wallet's own counter is rebuilt along with the positions.
    int64_t& nOrderPosNext = pwallet->nOrderPosNext;
    nOrderPosNext = 0;
    std::vector<int64_t> nOrderPosOffsets;
    for (auto& [nTime, pair] : txByTime) {
        CWalletTx* const pwtx = pair.first;
        CAccountingEntry* const pacentry = pair.second;
        // Also a reference: the new position lands in the item itself, which is then serialized
        // with it.
        int64_t& nOrderPos = pwtx ? pwtx->nOrderPos : pacentry->nOrderPos;

        bool fWrite = false;
        if (nOrderPos == -1) {
            nOrderPos = nOrderPosNext++;
            // Remembered so that numbered items met later can make room. With an unnumbered item
            // first, then items at 0 and 1, the first gets 0 and the others shift by one to 1 and
            // 2, leaving the next position at 3.
            nOrderPosOffsets.push_back(nOrderPos);
            fWrite = true;
        } else {
            // Shift past every new position at or below this one.
            const int64_t nShift =
                std::count_if(nOrderPosOffsets.begin(), nOrderPosOffsets.end(),
                              [&](int64_t nOffsetStart) { return nOrderPos >= nOffsetStart; });
            nOrderPos += nShift;
            // Stored positions need not follow time order, so a low one must not pull the counter
            // back: with the counter at 5, an item at 2 leaves it at 5.
            nOrderPosNext = std::max(nOrderPosNext, nOrderPos + 1);
            // An item that did not move already has the right position in the file and is not
            // rewritten.
            fWrite = nShift != 0;
        }
        if (!fWrite) continue;
        if (pwtx) {
            if (!WriteTx(pwtx->GetHash(), *pwtx)) return DB_LOAD_FAIL;
        } else if (!WriteAccountingEntry(pacentry->nEntryNo, *pacentry)) {
            return DB_LOAD_FAIL;
        }
    }
    WriteOrderPosNext(nOrderPosNext);
    return DB_LOAD_OK;
}
