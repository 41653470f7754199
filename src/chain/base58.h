// Base58 and Base58Check text, and the text forms of addresses (CVexalonAddress)
// and exported private keys (CVexalonSecret) with the network's version prefixes.
#ifndef ZELVO_CHAIN_BASE58_H
#define ZELVO_CHAIN_BASE58_H

#include "script/key.h"
#include "script/script.h"
#include "util/allocators.h"

#include <string>
#include <vector>

// Base58 of the bytes read as one big-endian number, with one '1' in front for
// each leading zero byte. No bytes give the empty string.
std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend);
std::string EncodeBase58(const std::vector<unsigned char>& vch);

// Decodes Base58 text into vchRet (emptied first). Leading white space is
// skipped, and so is trailing white space; any other character outside the
// alphabet gives false. Each '1' at the start (after the white space) becomes
// a zero byte. The string form reads up to its first NUL.
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet);

// Base58 of the bytes followed by their checksum: the first four bytes of
// their double SHA-256.
std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn);

// Decodes Base58Check text into vchRet without the checksum. Text that does not
// decode, holds fewer than four bytes or whose checksum differs gives false
// with vchRet empty.
bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet);

// The common base of the text forms: a version prefix and a payload, written as
// the Base58Check text of both. The payload's storage is wiped when released,
// since for secret keys it holds the secret.
class CBase58Data
{
protected:
    std::vector<unsigned char> vchVersion;
    std::vector<unsigned char, zero_after_free_allocator<unsigned char>> vchData;

    CBase58Data() = default;

    // Replaces both vectors.
    void SetData(const std::vector<unsigned char>& vchVersionIn, const void* pdata, size_t nSize);

public:
    // The most characters (white space around them not counted) a text form
    // may have. The longest form read, a private key with a compressed
    // public key, has 52; the decode takes time growing with the square of
    // the length, so a longer text is refused before it is decoded.
    static constexpr size_t MAX_TEXT_LENGTH = 64;

    // Decodes Base58Check text: the first nVersionBytes bytes become the
    // version, the rest the payload. Text that does not decode, fails its
    // checksum, is shorter than the version or has more than MAX_TEXT_LENGTH
    // characters gives false with both vectors empty.
    bool SetString(const char* psz, unsigned int nVersionBytes = 1);
    bool SetString(const std::string& str) { return SetString(str.c_str()); }

    // The Base58Check text of the version followed by the payload.
    std::string ToString() const;

    // Orders by version, then payload, each lexicographically as unsigned
    // bytes (a prefix first): -1, 0 or 1.
    int CompareTo(const CBase58Data& b58) const;

    bool operator==(const CBase58Data& b58) const { return CompareTo(b58) == 0; }
    bool operator<=(const CBase58Data& b58) const { return CompareTo(b58) <= 0; }
    bool operator>=(const CBase58Data& b58) const { return CompareTo(b58) >= 0; }
    bool operator<(const CBase58Data& b58) const { return CompareTo(b58) < 0; }
    bool operator>(const CBase58Data& b58) const { return CompareTo(b58) > 0; }
};

// An address: the pubkey-address prefix with a 20-byte CKeyID, or the
// script-address prefix with a 20-byte CScriptID, of the current network.
// Text that decodes to anything else sets the object but is not valid.
class CVexalonAddress : public CBase58Data
{
public:
    CVexalonAddress() = default;
    // Through Set; no destination leaves the address empty.
    CVexalonAddress(const CTxDestination& dest) { Set(dest); }
    // Through SetString; text that does not decode leaves the address empty.
    explicit CVexalonAddress(const std::string& strAddress) { SetString(strAddress); }
    explicit CVexalonAddress(const char* pszAddress) { SetString(pszAddress); }

    bool Set(const CKeyID& id);
    bool Set(const CScriptID& id);
    // False for no destination, which leaves the address as it was.
    bool Set(const CTxDestination& dest);

    // The payload is 20 bytes and the version is one of the two address prefixes.
    bool IsValid() const;

    // The CKeyID or CScriptID of a valid address; no destination otherwise.
    CTxDestination Get() const;

    // True, with the identifier, for a valid address with the pubkey-address prefix.
    bool GetKeyID(CKeyID& keyID) const;
};

// Forwards each alternative of a destination to the matching CVexalonAddress::Set.
class CVexalonAddressVisitor
{
public:
    explicit CVexalonAddressVisitor(CVexalonAddress* addrIn) : addr(addrIn) {}
    bool operator()(const CKeyID& id) const { return addr->Set(id); }
    bool operator()(const CScriptID& id) const { return addr->Set(id); }
    bool operator()(const CNoDestination&) const { return false; }

private:
    CVexalonAddress* addr;
};

// An exported private key: the secret-key prefix with the 32 secret bytes,
// followed by the byte 01 for a key whose public key is compressed.
class CVexalonSecret : public CBase58Data
{
public:
    CVexalonSecret() = default;
    explicit CVexalonSecret(const CKey& vchSecret) { SetKey(vchSecret); }

    // The key must be valid; exporting an invalid key ends the program.
    void SetKey(const CKey& vchSecret);

    // The key of the payload, compressed when a 33rd byte 01 follows the
    // secret; an invalid key when the payload is not a valid secret.
    CKey GetKey() const;

    // The text form in page-locked storage that is wiped on release, built
    // without a copy of the secret anywhere else (ToString's copy is a plain
    // string).
    SecureString ToSecureString() const;

    // The version is the secret-key prefix and the payload 32 bytes, or 33
    // bytes ending in 01.
    bool IsValid() const;

    // Decodes the text (one version byte) and then tests IsValid.
    bool SetString(const char* pszSecret);
    bool SetString(const std::string& strSecret) { return SetString(strSecret.c_str()); }
};

#endif // ZELVO_CHAIN_BASE58_H
