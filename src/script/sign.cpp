// Signing transaction inputs from a key store, and merging partly signed
// signature scripts.
#include "script/sign.h"

#include "chain/transaction.h"
#include "script/interpreter.h"
#include "script/keystore.h"
#include "script/sighash.h"

#include <cassert>
#include <map>
#include <set>

namespace {

using valtype = std::vector<unsigned char>;

CScript CombineMultisig(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                        const std::vector<valtype>& vSolutions, const std::vector<valtype>& sigs1,
                        const std::vector<valtype>& sigs2)
{
    // Every distinct candidate signature of both scripts.
    std::set<valtype> allsigs;
    for (const valtype& v : sigs1) {
        if (!v.empty()) allsigs.insert(v);
    }
    for (const valtype& v : sigs2) {
        if (!v.empty()) allsigs.insert(v);
    }

    assert(vSolutions.size() > 1);
    const unsigned int nSigsRequired = vSolutions.front()[0];
    const size_t nPubKeys = vSolutions.size() - 2;

    // Match each candidate to the first key it is a valid signature for.
    std::map<valtype, valtype> sigs; // key bytes -> its signature
    for (const valtype& sig : allsigs) {
        for (size_t i = 0; i < nPubKeys; i++) {
            const valtype& pubkey = vSolutions[i + 1];
            if (sigs.count(pubkey)) continue;
            if (CheckSig(sig, pubkey, scriptPubKey, txTo, nIn, 0, 0)) {
                sigs[pubkey] = sig;
                break;
            }
        }
    }

    // OP_CHECKMULTISIG wants the signatures in key order, after the extra item.
    CScript result;
    result << OP_0;
    unsigned int nSigsHave = 0;
    for (size_t i = 0; i < nPubKeys && nSigsHave < nSigsRequired; i++) {
        const auto it = sigs.find(vSolutions[i + 1]);
        if (it != sigs.end()) {
            result << it->second;
            ++nSigsHave;
        }
    }
    // Placeholders keep the item count right for the signatures still to come.
    for (unsigned int i = nSigsHave; i < nSigsRequired; i++) result << OP_0;
    return result;
}

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          txnouttype txType, const std::vector<valtype>& vSolutions, std::vector<valtype>& sigs1,
                          std::vector<valtype>& sigs2)
{
    switch (txType) {
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        // Nothing is known about these; keep the more complete one.
        if (sigs1.size() >= sigs2.size()) return PushAll(sigs1);
        return PushAll(sigs2);
    case TX_PUBKEY:
    case TX_PUBKEYHASH:
        // Either one is complete or empty; keep the one that has a signature.
        if (sigs1.empty() || sigs1[0].empty()) return PushAll(sigs2);
        return PushAll(sigs1);
    case TX_SCRIPTHASH: {
        if (sigs1.empty() || sigs1.back().empty()) return PushAll(sigs2);
        if (sigs2.empty() || sigs2.back().empty()) return PushAll(sigs1);

        // Both carry a redeem script: merge what lies before it for that script.
        const valtype spk = sigs1.back();
        const CScript pubKey2(spk.begin(), spk.end());
        txnouttype txType2;
        std::vector<valtype> vSolutions2;
        Solver(pubKey2, txType2, vSolutions2);
        sigs1.pop_back();
        sigs2.pop_back();
        CScript result = CombineSignatures(pubKey2, txTo, nIn, txType2, vSolutions2, sigs1, sigs2);
        result << spk;
        return result;
    }
    case TX_MULTISIG:
        return CombineMultisig(scriptPubKey, txTo, nIn, vSolutions, sigs1, sigs2);
    }
    return CScript();
}

} // namespace

bool Sign1(const CKeyID& keyID, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    CKey key;
    if (!keystore.GetKey(keyID, key)) return false;

    valtype vchSig;
    if (!key.Sign(hash, vchSig)) return false;
    vchSig.push_back(static_cast<unsigned char>(nHashType));
    scriptSigRet << vchSig;
    return true;
}

bool SignN(const std::vector<valtype>& multisigdata, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    if (multisigdata.empty() || multisigdata.front().empty()) return false;
    const int nRequired = multisigdata.front()[0];
    int nSigned = 0;
    for (size_t i = 1; i + 1 < multisigdata.size() && nSigned < nRequired; i++) {
        const CKeyID keyID = CPubKey(multisigdata[i]).GetID();
        if (Sign1(keyID, keystore, hash, nHashType, scriptSigRet)) ++nSigned;
    }
    return nSigned == nRequired;
}

bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet)
{
    scriptSigRet.clear();

    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichTypeRet, vSolutions)) return false;

    switch (whichTypeRet) {
    case TX_PUBKEY:
        return Sign1(CPubKey(vSolutions[0]).GetID(), keystore, hash, nHashType, scriptSigRet);
    case TX_PUBKEYHASH: {
        const CKeyID keyID = CKeyID(uint160(vSolutions[0]));
        if (!Sign1(keyID, keystore, hash, nHashType, scriptSigRet)) return false;
        // The key was just used to sign, so the store has its public key.
        CPubKey vch;
        keystore.GetPubKey(keyID, vch);
        scriptSigRet << vch;
        return true;
    }
    case TX_SCRIPTHASH:
        return keystore.GetCScript(CScriptID(uint160(vSolutions[0])), scriptSigRet);
    case TX_MULTISIG:
        scriptSigRet << OP_0; // the extra item OP_CHECKMULTISIG consumes
        return SignN(vSolutions, keystore, hash, nHashType, scriptSigRet);
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        break;
    }
    return false;
}

bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    assert(nIn < txTo.vin.size());
    CTxIn& txin = txTo.vin[nIn];

    const uint256 hash = SignatureHash(fromPubKey, txTo, nIn, nHashType);

    txnouttype whichType;
    if (!Solver(keystore, fromPubKey, hash, nHashType, txin.scriptSig, whichType)) return false;

    if (whichType == TX_SCRIPTHASH) {
        // The signature script now holds the redeem script: sign for it, then
        // append it as the last push.
        const CScript subscript = txin.scriptSig;
        const uint256 hash2 = SignatureHash(subscript, txTo, nIn, nHashType);

        txnouttype subType;
        const bool fSolved =
            Solver(keystore, subscript, hash2, nHashType, txin.scriptSig, subType) && subType != TX_SCRIPTHASH;
        txin.scriptSig << static_cast<const valtype&>(subscript);
        if (!fSolved) return false;
    }

    // Verify the finished input at once; this also puts its signatures in the cache.
    return VerifyScript(txin.scriptSig, fromPubKey, txTo, nIn, SCRIPT_FLAG_STRICT, 0);
}

bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    assert(txin.prevout.n < txFrom.vout.size());
    assert(txin.prevout.hash == txFrom.GetHash());
    const CTxOut& txout = txFrom.vout[txin.prevout.n];

    return SignSignature(keystore, txout.scriptPubKey, txTo, nIn, nHashType);
}

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const CScript& scriptSig1, const CScript& scriptSig2)
{
    txnouttype txType;
    std::vector<valtype> vSolutions;
    Solver(scriptPubKey, txType, vSolutions);

    // Only the pushed items matter; signatures are checked later against txTo.
    const CTransaction txEmpty;
    std::vector<valtype> stack1;
    EvalScript(stack1, scriptSig1, txEmpty, 0, 0, 0);
    std::vector<valtype> stack2;
    EvalScript(stack2, scriptSig2, txEmpty, 0, 0, 0);

    return CombineSignatures(scriptPubKey, txTo, nIn, txType, vSolutions, stack1, stack2);
}

CScript PushAll(const std::vector<valtype>& values)
{
    CScript result;
    for (const valtype& v : values) result << v;
    return result;
}
