// Base58 and Base58Check text, and the text forms of addresses and secret keys.
#include "chain/base58.h"

#include "chain/chainparams.h"
#include "util/hash.h"
#include "util/strencodings.h"

#include <cassert>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const pszBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Digit value of each character, -1 outside the alphabet.
struct Base58Digits {
    signed char value[256];
    Base58Digits()
    {
        std::memset(value, -1, sizeof(value));
        for (int i = 0; i < 58; i++) value[static_cast<unsigned char>(pszBase58[i])] = static_cast<signed char>(i);
    }
};
const Base58Digits base58Digits;

// Wipes a temporary that may have held secret bytes (the payload of a secret key).
template <typename Vector>
void Cleanse(Vector& v)
{
    if (!v.empty()) OPENSSL_cleanse(v.data(), v.size() * sizeof(v[0]));
}

// The bytes are one big-endian number; it is converted to base 58 digit by
// digit in a buffer of base-58 digits (most significant first), which is both
// faster than going through a general big number and keeps the possibly
// secret number in memory that is wiped afterwards.
template <typename String>
String EncodeBase58As(const unsigned char* pbegin, const unsigned char* pend)
{
    size_t nZeros = 0;
    while (pbegin != pend && *pbegin == 0) {
        ++pbegin;
        ++nZeros;
    }
    // log(256) / log(58) is below 1.38: enough digits for the rest.
    const size_t nDigits = static_cast<size_t>(pend - pbegin) * 138 / 100 + 1;
    std::vector<unsigned char> b58(nDigits, 0);
    size_t nUsed = 0; // digits in use, counted from the end of b58
    for (; pbegin != pend; ++pbegin) {
        unsigned int carry = *pbegin;
        size_t i = 0;
        for (auto it = b58.rbegin(); (carry != 0 || i < nUsed) && it != b58.rend(); ++it, ++i) {
            carry += 256u * *it;
            *it = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        nUsed = i;
    }
    auto it = b58.begin() + (nDigits - nUsed);
    while (it != b58.end() && *it == 0) ++it;

    String str;
    str.reserve(nZeros + static_cast<size_t>(b58.end() - it));
    str.assign(nZeros, '1');
    for (; it != b58.end(); ++it) str += pszBase58[*it];
    Cleanse(b58);
    return str;
}

} // namespace

std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend)
{
    return EncodeBase58As<std::string>(pbegin, pend);
}

std::string EncodeBase58(const std::vector<unsigned char>& vch)
{
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet)
{
    vchRet.clear();
    while (*psz && IsSpace(*psz)) ++psz;

    size_t nZeros = 0;
    while (*psz == '1') {
        ++nZeros;
        ++psz;
    }
    // log(58) / log(256) is below 0.733: enough bytes for the number.
    const size_t nBytes = std::strlen(psz) * 733 / 1000 + 1;
    std::vector<unsigned char> b256(nBytes, 0);
    size_t nUsed = 0; // bytes in use, counted from the end of b256
    for (; *psz; ++psz) {
        const int digit = base58Digits.value[static_cast<unsigned char>(*psz)];
        if (digit < 0) {
            // Only white space may follow the digits.
            while (IsSpace(*psz)) ++psz;
            if (*psz != '\0') {
                Cleanse(b256);
                return false;
            }
            break;
        }
        unsigned int carry = static_cast<unsigned int>(digit);
        size_t i = 0;
        for (auto it = b256.rbegin(); (carry != 0 || i < nUsed) && it != b256.rend(); ++it, ++i) {
            carry += 58u * *it;
            *it = static_cast<unsigned char>(carry % 256);
            carry /= 256;
        }
        nUsed = i;
    }
    auto it = b256.begin() + (nBytes - nUsed);
    while (it != b256.end() && *it == 0) ++it;

    vchRet.reserve(nZeros + static_cast<size_t>(b256.end() - it));
    vchRet.assign(nZeros, 0x00);
    vchRet.insert(vchRet.end(), it, b256.end());
    Cleanse(b256);
    return true;
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58(str.c_str(), vchRet);
}

std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn)
{
    std::vector<unsigned char> vch(vchIn);
    const uint256 hash = Hash(vch.begin(), vch.end());
    vch.insert(vch.end(), hash.begin(), hash.begin() + 4);
    std::string str = EncodeBase58(vch);
    Cleanse(vch);
    return str;
}

bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet)
{
    if (!DecodeBase58(psz, vchRet)) return false;
    if (vchRet.size() < 4) {
        Cleanse(vchRet);
        vchRet.clear();
        return false;
    }
    const uint256 hash = Hash(vchRet.begin(), vchRet.end() - 4);
    if (std::memcmp(hash.begin(), &vchRet[vchRet.size() - 4], 4) != 0) {
        Cleanse(vchRet);
        vchRet.clear();
        return false;
    }
    vchRet.resize(vchRet.size() - 4);
    return true;
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58Check(str.c_str(), vchRet);
}

void CBase58Data::SetData(const std::vector<unsigned char>& vchVersionIn, const void* pdata, size_t nSize)
{
    vchVersion = vchVersionIn;
    const unsigned char* p = static_cast<const unsigned char*>(pdata);
    vchData.assign(p, p + nSize);
}

namespace {

// The characters of the text without the white space around it.
size_t TrimmedLength(const char* psz)
{
    while (*psz && IsSpace(*psz)) ++psz;
    size_t nLength = std::strlen(psz);
    while (nLength > 0 && IsSpace(psz[nLength - 1])) --nLength;
    return nLength;
}

} // namespace

bool CBase58Data::SetString(const char* psz, unsigned int nVersionBytes)
{
    std::vector<unsigned char> vchTemp;
    const bool fDecoded = TrimmedLength(psz) <= MAX_TEXT_LENGTH && DecodeBase58Check(psz, vchTemp);
    if (!fDecoded || vchTemp.size() < nVersionBytes) {
        Cleanse(vchTemp);
        vchVersion.clear();
        vchData.clear();
        return false;
    }
    vchVersion.assign(vchTemp.begin(), vchTemp.begin() + nVersionBytes);
    vchData.assign(vchTemp.begin() + nVersionBytes, vchTemp.end());
    Cleanse(vchTemp);
    return true;
}

std::string CBase58Data::ToString() const
{
    std::vector<unsigned char> vch = vchVersion;
    vch.insert(vch.end(), vchData.begin(), vchData.end());
    std::string str = EncodeBase58Check(vch);
    Cleanse(vch);
    return str;
}

SecureString CVexalonSecret::ToSecureString() const
{
    std::vector<unsigned char, zero_after_free_allocator<unsigned char>> vch(vchVersion.begin(), vchVersion.end());
    vch.insert(vch.end(), vchData.begin(), vchData.end());
    const uint256 hash = Hash(vch.begin(), vch.end());
    vch.insert(vch.end(), hash.begin(), hash.begin() + 4);
    return EncodeBase58As<SecureString>(vch.data(), vch.data() + vch.size());
}

int CBase58Data::CompareTo(const CBase58Data& b58) const
{
    // std::lexicographical_compare over unsigned char orders as unsigned bytes
    // and puts a prefix first.
    if (vchVersion < b58.vchVersion) return -1;
    if (b58.vchVersion < vchVersion) return 1;
    if (std::lexicographical_compare(vchData.begin(), vchData.end(), b58.vchData.begin(), b58.vchData.end())) return -1;
    if (std::lexicographical_compare(b58.vchData.begin(), b58.vchData.end(), vchData.begin(), vchData.end())) return 1;
    return 0;
}

bool CVexalonAddress::Set(const CKeyID& id)
{
    SetData(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS), id.begin(), id.size());
    return true;
}

bool CVexalonAddress::Set(const CScriptID& id)
{
    SetData(Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS), id.begin(), id.size());
    return true;
}

bool CVexalonAddress::Set(const CTxDestination& dest)
{
    return std::visit(CVexalonAddressVisitor(this), dest);
}

bool CVexalonAddress::IsValid() const
{
    if (vchData.size() != uint160::size()) return false;
    return vchVersion == Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS) ||
           vchVersion == Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS);
}

CTxDestination CVexalonAddress::Get() const
{
    if (!IsValid()) return CNoDestination();
    uint160 id;
    std::memcpy(id.begin(), vchData.data(), uint160::size());
    if (vchVersion == Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)) return CKeyID(id);
    return CScriptID(id);
}

bool CVexalonAddress::GetKeyID(CKeyID& keyID) const
{
    if (!IsValid() || vchVersion != Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)) return false;
    uint160 id;
    std::memcpy(id.begin(), vchData.data(), uint160::size());
    keyID = CKeyID(id);
    return true;
}

void CVexalonSecret::SetKey(const CKey& vchSecret)
{
    // A secret that is not there cannot be exported; carrying on would hand the
    // user a text that imports as no key.
    assert(vchSecret.IsValid());
    SetData(Params().Base58Prefix(CChainParams::SECRET_KEY), vchSecret.begin(), vchSecret.size());
    if (vchSecret.IsCompressed()) vchData.push_back(0x01);
}

CKey CVexalonSecret::GetKey() const
{
    CKey ret;
    // A payload shorter than a secret is passed whole, which Set refuses,
    // rather than reading past its end.
    const size_t nSecret = std::min<size_t>(vchData.size(), 32);
    ret.Set(vchData.begin(), vchData.begin() + nSecret, vchData.size() > 32 && vchData[32] == 0x01);
    return ret;
}

bool CVexalonSecret::IsValid() const
{
    const bool fExpectedFormat = vchData.size() == 32 || (vchData.size() == 33 && vchData[32] == 0x01);
    return fExpectedFormat && vchVersion == Params().Base58Prefix(CChainParams::SECRET_KEY);
}

bool CVexalonSecret::SetString(const char* pszSecret)
{
    return CBase58Data::SetString(pszSecret) && IsValid();
}
