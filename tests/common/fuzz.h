// What the fuzz targets and their seed writer share: quiet start-up, the
// property check that stops a run, the stream forms records are read in, the
// read-and-write-back check, and the byte layout of the script target's input.
#ifndef ZELVO_TESTS_COMMON_FUZZ_H
#define ZELVO_TESTS_COMMON_FUZZ_H

#include "chain/transaction.h"
#include "script/script.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/version.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <vector>

namespace fuzz {

// Checks return through error(), which writes the log; a run writes nothing.
inline void QuietLog()
{
    fPrintToConsole = false;
    fPrintToDebugLog = false;
}

// The credentials the request reader's target expects; its seeds carry them.
// The password has 20 characters or more, so refusals come without a pause.
inline constexpr const char* RPC_FUZZ_USER = "fuzzer";
inline constexpr const char* RPC_FUZZ_PASSWORD = "0123456789abcdefghijk";

// A broken property: report and abort, so libFuzzer keeps the input as a crash.
#define FUZZ_ASSERT(cond)                                                                   \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// The forms in which the node reads transactions and blocks from outside:
// peer messages and the block files.
struct StreamForm {
    int nType;
    int nVersion;
};
inline constexpr StreamForm STREAM_FORMS[] = {
    {SER_NETWORK, PROTOCOL_VERSION},
    {SER_DISK, CLIENT_VERSION},
};

inline CDataStream StreamOf(const uint8_t* data, size_t size, const StreamForm& form)
{
    const char* p = reinterpret_cast<const char*>(data);
    return CDataStream(p, p + size, form.nType, form.nVersion);
}

template <typename T>
std::vector<uint8_t> Serialized(const T& value, const StreamForm& form)
{
    CDataStream ds(form.nType, form.nVersion);
    ds << value;
    return std::vector<uint8_t>(ds.begin(), ds.end());
}

// Reads value from the bytes in the given form. Returns false when reading
// throws the stream's failure, the ordinary way a malformed record is refused.
// Otherwise checks that writing it back gives exactly the bytes it consumed,
// of the size GetSerializeSize claims, and returns those bytes in bytesRet.
template <typename T>
bool ReadWritesBack(const uint8_t* data, size_t size, const StreamForm& form, T& value, std::vector<uint8_t>& bytesRet)
{
    CDataStream ds = StreamOf(data, size, form);
    try {
        ds >> value;
    } catch (const std::ios_base::failure&) {
        return false;
    }
    const size_t nConsumed = size - ds.size();

    bytesRet = Serialized(value, form);
    FUZZ_ASSERT(bytesRet.size() == nConsumed);
    FUZZ_ASSERT(std::equal(bytesRet.begin(), bytesRet.end(), data));
    FUZZ_ASSERT(::GetSerializeSize(value, form.nType, form.nVersion) == nConsumed);
    return true;
}

// The script target's input:
//   byte 0      verification flags
//   byte 1      hash type argument (0: each signature names its own)
//   byte 2      shape of the spending transaction: bits 0-1 its inputs less one,
//               bits 2-3 its outputs, bits 4-5 the verified input (modulo the inputs)
//   bytes 3-4   length of scriptSig, little-endian (cut to the bytes present)
//   then scriptSig, then scriptPubKey (the rest)
// Shorter inputs read as zeros for the missing header bytes.
struct ScriptCase {
    unsigned int flags = 0;
    int nHashType = 0;
    uint8_t shape = 0;
    CScript scriptSig;
    CScript scriptPubKey;
};

inline ScriptCase ParseScriptCase(const uint8_t* data, size_t size)
{
    ScriptCase c;
    auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
    c.flags = at(0);
    c.nHashType = at(1);
    c.shape = at(2);
    const size_t nBody = size > 5 ? size - 5 : 0;
    const size_t nSig = std::min<size_t>(at(3) | (size_t(at(4)) << 8), nBody);
    const uint8_t* body = data + (size > 5 ? 5 : size);
    c.scriptSig = CScript(body, body + nSig);
    c.scriptPubKey = CScript(body + nSig, body + nBody);
    return c;
}

inline std::vector<uint8_t> EncodeScriptCase(const ScriptCase& c)
{
    std::vector<uint8_t> out = {static_cast<uint8_t>(c.flags), static_cast<uint8_t>(c.nHashType), c.shape,
                                static_cast<uint8_t>(c.scriptSig.size()),
                                static_cast<uint8_t>(c.scriptSig.size() >> 8)};
    out.insert(out.end(), c.scriptSig.begin(), c.scriptSig.end());
    out.insert(out.end(), c.scriptPubKey.begin(), c.scriptPubKey.end());
    return out;
}

// The transactions a script case runs in: txFrom pays 5 coins to
// scriptPubKey in its output 0; txTo has the shape's inputs and outputs, and
// its input nInRet spends that output with scriptSig. The other inputs spend
// made-up outpoints with differing sequence numbers.
struct Spend {
    CTransaction txFrom;
    CTransaction txTo;
    unsigned int nIn = 0;
};

inline Spend BuildSpend(const ScriptCase& c)
{
    Spend s;
    s.txFrom.nTime = 1'600'000'000;
    s.txFrom.vin.emplace_back(uint256(7), 0, CScript() << OP_1);
    s.txFrom.vout.emplace_back(5 * COIN, c.scriptPubKey);

    const unsigned int nInputs = (c.shape & 3) + 1;
    const unsigned int nOutputs = (c.shape >> 2) & 3;
    s.nIn = ((c.shape >> 4) & 3) % nInputs;
    s.txTo.nTime = 1'600'000'100;
    s.txTo.nLockTime = c.shape >> 6;
    s.txTo.strTxComment = "fuzz";
    const uint256 hashFrom = s.txFrom.GetHash();
    for (unsigned int i = 0; i < nInputs; i++) {
        if (i == s.nIn)
            s.txTo.vin.emplace_back(hashFrom, 0, c.scriptSig);
        else
            s.txTo.vin.emplace_back(uint256(100 + i), i, CScript() << OP_1, 0xfffffff0u + i);
    }
    for (unsigned int i = 0; i < nOutputs; i++)
        s.txTo.vout.emplace_back((i + 1) * COIN, CScript() << static_cast<int64_t>(i) << OP_DROP << OP_1);
    return s;
}

} // namespace fuzz

#endif // ZELVO_TESTS_COMMON_FUZZ_H
