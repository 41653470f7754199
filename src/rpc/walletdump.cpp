// Key and wallet dump and import.
#include "rpc/walletdump.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "script/key.h"
#include "util/allocators.h"
#include "util/args.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/log.h"
#include "util/replacefile.h"
#include "wallet/wallet.h"
#include "wallet/nodefiles.h"
#include "wallet/walletdb.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int64_t y, int m)
{
    static const int vDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool fLeap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && fLeap ? 29 : vDays[m - 1];
}

// Reads the whole text with one pattern of %Y (four digits), %m, %d, %H, %M,
// %S (one or two digits) and literal characters; false when any part does
// not match, text is left over, or a field is out of its range.
bool ReadTimeWith(std::string_view str, std::string_view pattern, int64_t& nTimeRet)
{
    int64_t nYear = 1970;
    int nMonth = 1, nDay = 1, nHour = 0, nMinute = 0, nSecond = 0;
    size_t pos = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%') {
            if (pos >= str.size() || str[pos] != pattern[i])
                return false;
            pos++;
            continue;
        }
        const char field = pattern[++i];
        const size_t nMin = field == 'Y' ? 4 : 1, nMax = field == 'Y' ? 4 : 2;
        int nValue = 0;
        size_t nDigits = 0;
        while (nDigits < nMax && pos < str.size() && str[pos] >= '0' && str[pos] <= '9') {
            nValue = nValue * 10 + (str[pos] - '0');
            pos++;
            nDigits++;
        }
        if (nDigits < nMin)
            return false;
        switch (field) {
        case 'Y': nYear = nValue; break;
        case 'm': nMonth = nValue; break;
        case 'd': nDay = nValue; break;
        case 'H': nHour = nValue; break;
        case 'M': nMinute = nValue; break;
        case 'S': nSecond = nValue; break;
        default: return false;
        }
    }
    if (pos != str.size())
        return false;
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > DaysInMonth(nYear, nMonth) || nHour > 23 || nMinute > 59 ||
        nSecond > 59)
        return false;
    nTimeRet = DaysFromCivil(nYear, nMonth, nDay) * 86400 + nHour * 3600 + nMinute * 60 + nSecond;
    return true;
}

// The text form of the key, in page-locked storage.
SecureString KeyText(const CKey& key) { return CVexalonSecret(key).ToSecureString(); }

// Appends text that holds no secret.
void Append(SecureString& str, const std::string& strText) { str.append(strText.data(), strText.size()); }

// Wipes what a buffer holds and empties it, keeping its storage.
void WipeAndClear(SecureString& str)
{
    if (!str.empty())
        OPENSSL_cleanse(str.data(), str.size());
    str.clear();
}

// The lines of an open file, read through page-locked buffers (a dump's
// lines hold private keys), at most MAX_DUMP_LINE bytes each.
class DumpLineReader
{
public:
    explicit DumpLineReader(int fdIn) : fd(fdIn) { chunk.resize(65536); }

    // The next line, without its line feed, into line; false at the end of
    // the file or at a read error. A line beyond the limit comes back empty
    // with fTooLong set (its bytes are passed over unkept).
    bool Next(SecureString& line, bool& fTooLong)
    {
        WipeAndClear(line);
        fTooLong = false;
        bool fAny = false;
        while (true) {
            if (nPos == nEnd && !Fill())
                return fAny;
            fAny = true;
            const char* pBegin = chunk.data() + nPos;
            const char* pLF = static_cast<const char*>(std::memchr(pBegin, '\n', nEnd - nPos));
            const size_t nTake = pLF ? static_cast<size_t>(pLF - pBegin) : nEnd - nPos;
            if (!fTooLong) {
                if (line.size() + nTake > MAX_DUMP_LINE) {
                    fTooLong = true;
                    WipeAndClear(line);
                } else {
                    line.append(pBegin, nTake);
                }
            }
            nPos += nTake;
            if (pLF) {
                nPos++;
                return true;
            }
        }
    }

private:
    int fd;
    SecureString chunk;
    size_t nPos = 0;
    size_t nEnd = 0;

    bool Fill()
    {
        OPENSSL_cleanse(chunk.data(), nEnd);
        nPos = nEnd = 0;
        while (true) {
            const ssize_t nRead = read(fd, chunk.data(), chunk.size());
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead <= 0)
                return false;
            nEnd = static_cast<size_t>(nRead);
            return true;
        }
    }
};

// The key of a key text: false when the text is no key text of this chain;
// an invalid key when its secret is zero or not below the group order.
bool KeyFromText(const char* pszText, CKey& keyRet)
{
    CVexalonSecret vchSecret;
    if (!vchSecret.SetString(pszText))
        return false;
    keyRet = vchSecret.GetKey();
    return true;
}

Value dumpprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("dumpprivkey <Zelvoaddress>\n"
                                 "Reveals the private key corresponding to <Zelvoaddress>.");
    EnsureWalletIsUnlocked();

    const std::string& strAddress = params[0].GetStr();
    CVexalonAddress address;
    if (!address.SetString(strAddress))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelvo address");
    CKeyID keyID;
    if (!address.GetKeyID(keyID))
        throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to a key");
    CKey vchSecret;
    if (!pwalletMain->GetKey(keyID, vchSecret))
        throw JSONRPCError(RPC_WALLET_ERROR, "Private key for address " + strAddress + " is not known");
    // The reply's one plain copy, which the server wipes once it is sent.
    const SecureString strSecret = KeyText(vchSecret);
    // From pointer and length: an assign from iterators of another string
    // type builds a temporary copy first, freed unwiped.
    std::string strReply;
    strReply.assign(strSecret.data(), strSecret.size());
    return Value(std::move(strReply));
}

Value importprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 3)
        throw std::runtime_error("importprivkey <Zelvoprivkey> [label] [rescan=true]\n"
                                 "Adds a private key (as returned by dumpprivkey) to your wallet.");

    const std::string& strSecret = params[0].GetStr();
    const std::string strLabel = params.size() > 1 ? params[1].GetStr() : std::string();
    const bool fRescan = params.size() > 2 ? params[2].GetBool() : true;

    CKey key;
    if (!KeyFromText(strSecret.c_str(), key) || !key.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
    if (fWalletUnlockStakingOnly)
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Wallet is unlocked for staking only.");

    const CPubKey pubkey = key.GetPubKey();
    const CKeyID vchAddress = pubkey.GetID();
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);

        pwalletMain->MarkDirty();
        // The label goes on only once the wallet holds the key, so a refused
        // key leaves no stray address-book entry.
        if (pwalletMain->HaveKey(vchAddress)) {
            pwalletMain->SetAddressBookName(vchAddress, strLabel);
            return Value();
        }

        pwalletMain->mapKeyMetadata[vchAddress].nCreateTime = 1;
        if (!pwalletMain->AddKeyPubKey(key, pubkey)) {
            pwalletMain->mapKeyMetadata.erase(vchAddress);
            throw JSONRPCError(RPC_WALLET_ERROR, "Error adding key to wallet");
        }
        pwalletMain->SetAddressBookName(vchAddress, strLabel);

        // The key's age is unknown: the whole chain may hold its coins.
        pwalletMain->nTimeFirstKey = 1;
        if (fRescan) {
            pwalletMain->ScanForWalletTransactions(pindexGenesisBlock, true);
            pwalletMain->ReacceptWalletTransactions();
        }
    }
    return Value();
}

Value dumpwallet(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("dumpwallet <filename>\n"
                                 "Dumps all wallet keys in a human-readable format.");
    EnsureWalletIsUnlocked();

    // As the caller wrote it: a relative name lies in the working directory.
    const fs::path target = fs::absolute(fs::path(params[0].GetStr()));
    boost::system::error_code ec;
    if (fs::is_directory(target, ec) || IsNodeFile(target, pwalletMain->strWalletFile))
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");

    // Everything is gathered before the file is touched, so that a failure
    // here leaves the target as it was.
    std::map<CKeyID, int64_t> mapKeyBirth;
    pwalletMain->GetKeyBirthTimes(mapKeyBirth);
    std::set<CKeyID> setKeyPool;
    pwalletMain->GetAllReserveKeyHashes(setKeyPool);

    std::vector<std::pair<int64_t, CKeyID>> vKeyBirth;
    vKeyBirth.reserve(mapKeyBirth.size());
    for (const auto& [keyid, nTime] : mapKeyBirth)
        vKeyBirth.emplace_back(nTime, keyid);
    std::sort(vKeyBirth.begin(), vKeyBirth.end());

    SecureString strDump;
    strDump.reserve(256 + vKeyBirth.size() * 160);
    Append(strDump, strprintf("# Wallet dump created by Zelvo %s (%s)\n", CLIENT_BUILD, CLIENT_DATE));
    Append(strDump, strprintf("# * Created on %s\n", EncodeDumpTime(GetTime())));
    Append(strDump, strprintf("# * Best block at time of backup was %i (%s),\n", nBestHeight, hashBestChain.GetHex()));
    Append(strDump, strprintf("#   mined on %s\n", EncodeDumpTime(pindexBest->nTime)));
    strDump += "\n";
    for (const auto& [nTime, keyid] : vKeyBirth) {
        CKey key;
        if (!pwalletMain->GetKey(keyid, key))
            continue;
        const std::string strAddr = CVexalonAddress(keyid).ToString();
        strDump += KeyText(key);
        strDump += ' ';
        Append(strDump, EncodeDumpTime(nTime));
        const auto mi = pwalletMain->mapAddressBook.find(keyid);
        if (mi != pwalletMain->mapAddressBook.end())
            Append(strDump, " label=" + EncodeDumpLabel(mi->second));
        else if (setKeyPool.count(keyid))
            strDump += " reserve=1";
        else
            strDump += " change=1";
        Append(strDump, " # addr=" + strAddr + "\n");
    }
    strDump += "\n";
    strDump += "# End of dump\n";

    // A temporary file beside the target, readable by its owner only, takes
    // its place only once it is complete and on the disk.
    std::string strErr;
    const ReplaceFileResult result = ReplaceFile(target, S_IRUSR | S_IWUSR, [&](int fd) {
        return WriteAll(fd, strDump.data(), strDump.size());
    }, strErr);
    if (result == ReplaceFileResult::CANNOT_WRITE) {
        LogPrintf("dumpwallet: cannot write a temporary file beside %s: %s\n", target.string(), strErr);
        throw JSONRPCError(RPC_WALLET_ERROR, "Error writing wallet dump file");
    }
    if (result != ReplaceFileResult::OK)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");
    return Value();
}

Value importwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("importwallet <filename>\n"
                                 "Imports keys from a wallet dump file (see dumpwallet).");
    EnsureWalletIsUnlocked();

    // Regular files only: a FIFO or a device could block the node with its
    // locks held, or never end. The open itself does not wait for a writer.
    const std::string& strFile = params[0].GetStr();
    const int fd = open(strFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");
    }

    int64_t nTimeBegin = pindexBest->nTime;
    bool fGood = true;
    {
        DumpLineReader reader(fd);
        SecureString line;
        line.reserve(MAX_DUMP_LINE + 1);
        SecureString strKey;
        bool fTooLong = false;
        for (int nLine = 1; reader.Next(line, fTooLong); nLine++) {
            if (fTooLong || line.empty() || line[0] == '#')
                continue;

            // Fields between single blanks; two blanks make an empty field.
            std::vector<std::string_view> vstr;
            const std::string_view view(line.data(), line.size());
            for (size_t nStart = 0;;) {
                const size_t nBlank = view.find(' ', nStart);
                vstr.push_back(view.substr(nStart, nBlank == std::string_view::npos ? std::string_view::npos
                                                                                      : nBlank - nStart));
                if (nBlank == std::string_view::npos)
                    break;
                nStart = nBlank + 1;
            }
            if (vstr.size() < 2)
                continue;

            WipeAndClear(strKey);
            strKey.append(vstr[0].data(), vstr[0].size());
            CKey key;
            if (!KeyFromText(strKey.c_str(), key))
                continue;
            if (!key.IsValid()) {
                LogPrintf("Skipping import of line %d: invalid private key\n", nLine);
                continue;
            }
            const CPubKey pubkey = key.GetPubKey();
            const CKeyID keyid = pubkey.GetID();
            const std::string strAddr = CVexalonAddress(keyid).ToString();
            if (pwalletMain->HaveKey(keyid)) {
                LogPrintf("Skipping import of %s (key already present)\n", strAddr);
                continue;
            }

            const int64_t nTime = DecodeDumpTime(std::string(vstr[1]));
            std::string strLabel;
            bool fLabel = true;
            for (size_t nStr = 2; nStr < vstr.size(); nStr++) {
                const std::string_view field = vstr[nStr];
                if (!field.empty() && field[0] == '#')
                    break;
                if (field == "change=1" || field == "reserve=1")
                    fLabel = false;
                if (field.substr(0, 6) == "label=") {
                    strLabel = DecodeDumpLabel(std::string(field.substr(6)));
                    fLabel = true;
                }
            }

            LogPrintf("Importing %s...\n", strAddr);
            // The birth time goes into the key's record as it is written.
            pwalletMain->mapKeyMetadata[keyid].nCreateTime = nTime;
            if (!pwalletMain->AddKey(key)) {
                pwalletMain->mapKeyMetadata.erase(keyid);
                fGood = false;
                continue;
            }
            if (fLabel)
                pwalletMain->SetAddressBookName(keyid, strLabel);
            nTimeBegin = std::min(nTimeBegin, nTime);
        }
    }
    close(fd);

    CBlockIndex* pindex = pindexBest;
    while (pindex && pindex->pprev && pindex->nTime > nTimeBegin - 7200)
        pindex = pindex->pprev;

    if (!pwalletMain->nTimeFirstKey || nTimeBegin < pwalletMain->nTimeFirstKey)
        pwalletMain->nTimeFirstKey = nTimeBegin;

    LogPrintf("Rescanning last %i blocks\n", pindexBest->nHeight - pindex->nHeight + 1);
    pwalletMain->ScanForWalletTransactions(pindex);
    pwalletMain->ReacceptWalletTransactions();
    pwalletMain->MarkDirty();

    if (!fGood)
        throw JSONRPCError(RPC_WALLET_ERROR, "Error adding some keys to wallet");
    return Value();
}

} // namespace

std::string EncodeDumpTime(int64_t nTime) { return DateTimeStrFormat("%Y-%m-%dT%H:%M:%SZ", nTime); }

int64_t DecodeDumpTime(const std::string& str)
{
    static const char* const vFormats[] = {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%S", "%Y/%m/%d %H:%M:%S",
                                           "%d.%m.%Y %H:%M:%S", "%Y-%m-%d"};
    for (const char* pszFormat : vFormats) {
        int64_t nTime = 0;
        if (ReadTimeWith(str, pszFormat, nTime))
            return nTime;
    }
    return 0;
}

std::string EncodeDumpLabel(const std::string& str)
{
    std::string ret;
    for (const unsigned char c : str) {
        if (c <= 32 || c >= 128 || c == '%')
            ret += strprintf("%%%02x", c);
        else
            ret += static_cast<char>(c);
    }
    return ret;
}

std::string DecodeDumpLabel(const std::string& str)
{
    std::string ret;
    for (size_t pos = 0; pos < str.size(); pos++) {
        unsigned char c = str[pos];
        if (c == '%' && pos + 2 < str.size()) {
            // Hex digits by their low four bits, letters lifted by nine; other
            // bytes give whatever that yields.
            const auto digit = [](unsigned char h) {
                return ((static_cast<signed char>(h) >> 6) * 9 + (h & 15));
            };
            const unsigned int nHigh = static_cast<unsigned int>(digit(str[pos + 1]));
            const unsigned int nLow = static_cast<unsigned int>(digit(str[pos + 2]));
            c = static_cast<unsigned char>(((nHigh << 4) | nLow) & 0xFF);
            pos += 2;
        }
        ret += static_cast<char>(c);
    }
    return ret;
}

std::span<const CRPCCommand> WalletDumpRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name            handler         okSafeMode threadSafe reqWallet
        {"dumpprivkey", &dumpprivkey, false, false, true},
        {"importprivkey", &importprivkey, false, false, true},
        {"dumpwallet", &dumpwallet, true, false, true},
        {"importwallet", &importwallet, false, false, true},
    };
    return vRows;
}
