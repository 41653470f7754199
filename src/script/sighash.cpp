// The signature hash of one transaction input under a hash type.
#include "script/sighash.h"

#include "chain/transaction.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/serialize.h"

#include <cstdint>

namespace {

// The special result for a missing input or a missing SINGLE output.
uint256 One()
{
    return uint256(1);
}

} // namespace

// The hashed bytes are those of a copy of txTo that the hash type has reduced,
// in the transaction format. The copy is never built: the reduced transaction
// is written field by field straight into the hash, which gives the same bytes
// without copying every input and output for each signature checked.
uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    if (nIn >= txTo.vin.size()) {
        LogPrintf("ERROR: SignatureHash() : nIn=%d out of range\n", nIn);
        return One();
    }

    const int nOutputRule = nHashType & 0x1f;
    const bool fAnyoneCanPay = (nHashType & HASHTYPE_ANYONECANPAY) != 0;
    const bool fOtherSequencesBlank = nOutputRule == HASHTYPE_NONE || nOutputRule == HASHTYPE_SINGLE;

    if (nOutputRule == HASHTYPE_SINGLE && nIn >= txTo.vout.size()) {
        LogPrintf("ERROR: SignatureHash() : nOut=%d out of range\n", nIn);
        return One();
    }

    // Separators inside pushed data stay: only whole OP_CODESEPARATOR
    // operations are removed.
    scriptCode.FindAndDelete(CScript() << OP_CODESEPARATOR);

    CHashWriter ss(SER_GETHASH, 0);
    ss << txTo.nVersion << txTo.nTime;

    // Inputs: every signature script empty except the signed input's, which
    // carries the script code. ANYONECANPAY keeps the signed input alone.
    const CScript scriptEmpty;
    const unsigned int nInputs = fAnyoneCanPay ? 1 : txTo.vin.size();
    WriteCompactSize(ss, nInputs);
    for (unsigned int i = 0; i < nInputs; i++) {
        const unsigned int nInput = fAnyoneCanPay ? nIn : i;
        const CTxIn& txin = txTo.vin[nInput];
        const uint32_t nSequence = (nInput != nIn && fOtherSequencesBlank) ? 0 : txin.nSequence;
        ss << txin.prevout.hash << txin.prevout.n;
        ss << (nInput == nIn ? scriptCode : scriptEmpty);
        ss << nSequence;
    }

    // Outputs: none for NONE; for SINGLE outputs 0 to nIn with those before nIn
    // made null (value -1, empty script); otherwise all.
    const unsigned int nOutputs =
        nOutputRule == HASHTYPE_NONE ? 0 : nOutputRule == HASHTYPE_SINGLE ? nIn + 1 : txTo.vout.size();
    WriteCompactSize(ss, nOutputs);
    for (unsigned int j = 0; j < nOutputs; j++) {
        if (nOutputRule == HASHTYPE_SINGLE && j != nIn) {
            ss << int64_t(-1) << scriptEmpty;
        } else {
            const CTxOut& txout = txTo.vout[j];
            ss << txout.nValue << txout.scriptPubKey;
        }
    }

    ss << txTo.nLockTime << txTo.strTxComment;
    ss << nHashType;
    return ss.GetHash();
}
