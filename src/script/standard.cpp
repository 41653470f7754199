// Standard output scripts: template matching, destinations, ownership and
// signature-operation counts.
#include "script/standard.h"

#include "script/keystore.h"

#include <cassert>
#include <utility>
#include <variant>

namespace {

using valtype = std::vector<unsigned char>;

// Public keys in templates: the two real encodings are 33 and 65 bytes, but
// anything in this range is accepted as a key-shaped push.
const size_t MIN_TEMPLATE_KEY_SIZE = 33;
const size_t MAX_TEMPLATE_KEY_SIZE = 120;

bool IsKeySized(const valtype& vch)
{
    return vch.size() >= MIN_TEMPLATE_KEY_SIZE && vch.size() <= MAX_TEMPLATE_KEY_SIZE;
}

opcodetype EncodeOP_N(int n)
{
    assert(n >= 0 && n <= 16);
    if (n == 0) return OP_0;
    return static_cast<opcodetype>(OP_1 + n - 1);
}

// The number of OP_0 or OP_1 ... OP_16; callers check the range.
int DecodeOP_N(opcodetype opcode)
{
    if (opcode == OP_0) return 0;
    return static_cast<int>(opcode) - static_cast<int>(OP_1 - 1);
}

struct Template {
    txnouttype type;
    CScript script;
};

// The templates in matching order; the first that matches wins. A function-local
// static, so it is built once and safely against concurrent first use.
const std::vector<Template>& Templates()
{
    static const std::vector<Template> templates = [] {
        std::vector<Template> t;
        t.push_back({TX_PUBKEY, CScript() << TPL_PUBKEY << OP_CHECKSIG});
        t.push_back({TX_PUBKEYHASH,
                     CScript() << OP_DUP << OP_HASH160 << TPL_PUBKEY_HASH << OP_EQUALVERIFY << OP_CHECKSIG});
        t.push_back({TX_MULTISIG,
                     CScript() << TPL_SMALL_INTEGER << TPL_PUBKEYS << TPL_SMALL_INTEGER << OP_CHECKMULTISIG});
        t.push_back({TX_NULL_DATA, CScript() << OP_RETURN << TPL_SMALL_DATA});
        t.push_back({TX_NULL_DATA, CScript() << OP_RETURN});
        return t;
    }();
    return templates;
}

// One script operation against one template opcode (never TPL_PUBKEYS, which
// the caller expands). Appends what the placeholder captures.
bool MatchOne(opcodetype opcode1, const valtype& vch1, opcodetype opcode2, const valtype& vch2,
              std::vector<valtype>& vSolutionsRet)
{
    switch (opcode2) {
    case TPL_PUBKEY:
        if (!IsKeySized(vch1)) return false;
        vSolutionsRet.push_back(vch1);
        return true;
    case TPL_PUBKEY_HASH:
        if (vch1.size() != sizeof(uint160)) return false;
        vSolutionsRet.push_back(vch1);
        return true;
    case TPL_SMALL_INTEGER:
        if (opcode1 == OP_0 || (opcode1 >= OP_1 && opcode1 <= OP_16)) {
            vSolutionsRet.push_back(valtype(1, static_cast<unsigned char>(DecodeOP_N(opcode1))));
            return true;
        }
        return false;
    case TPL_SMALL_DATA:
        return vch1.size() <= MAX_NULL_DATA_SIZE;
    default:
        return opcode1 == opcode2 && vch1 == vch2;
    }
}

// Walks script and template side by side. Returns 1 on a match, 0 when this
// template does not match, -1 when it matched as multisig with bad counts.
int MatchTemplate(const CScript& script, const Template& tpl, std::vector<valtype>& vSolutionsRet)
{
    CScript::const_iterator pc1 = script.begin();
    CScript::const_iterator pc2 = tpl.script.begin();
    opcodetype opcode1, opcode2;
    valtype vch1, vch2;
    while (true) {
        if (pc1 == script.end() && pc2 == tpl.script.end()) {
            if (tpl.type == TX_MULTISIG) {
                const unsigned int m = vSolutionsRet.front()[0];
                const unsigned int n = vSolutionsRet.back()[0];
                if (m < 1 || n < 1 || m > n || vSolutionsRet.size() - 2 != n) return -1;
            }
            return 1;
        }
        if (!script.GetOp(pc1, opcode1, vch1)) return 0;
        if (!tpl.script.GetOp(pc2, opcode2, vch2)) return 0;

        if (opcode2 == TPL_PUBKEYS) {
            while (IsKeySized(vch1)) {
                vSolutionsRet.push_back(vch1);
                if (!script.GetOp(pc1, opcode1, vch1)) break;
            }
            if (!tpl.script.GetOp(pc2, opcode2, vch2)) return 0;
        }
        if (!MatchOne(opcode1, vch1, opcode2, vch2, vSolutionsRet)) return 0;
    }
}

class CKeyStoreIsMineVisitor
{
public:
    explicit CKeyStoreIsMineVisitor(const CKeyStore& keystoreIn) : keystore(keystoreIn) {}
    bool operator()(const CNoDestination&) const { return false; }
    bool operator()(const CKeyID& keyID) const { return keystore.HaveKey(keyID); }
    bool operator()(const CScriptID& scriptID) const { return keystore.HaveCScript(scriptID); }

private:
    const CKeyStore& keystore;
};

// Collects the key ids of a script that the store holds, following the redeem
// scripts it knows. Kept out of the header: GetAffectedKeys is its interface.
class CAffectedKeysVisitor
{
public:
    CAffectedKeysVisitor(const CKeyStore& keystoreIn, std::vector<CKeyID>& vKeysIn)
        : keystore(keystoreIn), vKeys(vKeysIn) {}

    void Process(const CScript& script)
    {
        txnouttype type;
        std::vector<CTxDestination> vDest;
        int nRequired;
        if (!ExtractDestinations(script, type, vDest, nRequired)) return;
        for (const CTxDestination& dest : vDest) std::visit(*this, dest);
    }

    void operator()(const CNoDestination&) {}
    void operator()(const CKeyID& keyID)
    {
        if (keystore.HaveKey(keyID)) vKeys.push_back(keyID);
    }
    void operator()(const CScriptID& scriptID)
    {
        CScript script;
        if (keystore.GetCScript(scriptID, script)) Process(script);
    }

private:
    const CKeyStore& keystore;
    std::vector<CKeyID>& vKeys;
};

} // namespace

const char* GetTxnOutputType(txnouttype t)
{
    switch (t) {
    case TX_NONSTANDARD: return "nonstandard";
    case TX_PUBKEY: return "pubkey";
    case TX_PUBKEYHASH: return "pubkeyhash";
    case TX_SCRIPTHASH: return "scripthash";
    case TX_MULTISIG: return "multisig";
    case TX_NULL_DATA: return "nulldata";
    }
    return nullptr;
}

bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<valtype>& vSolutionsRet)
{
    // Pay-to-script-hash is recognised by its exact bytes, not by template:
    // the interpreter treats exactly this form specially.
    if (scriptPubKey.IsPayToScriptHash()) {
        typeRet = TX_SCRIPTHASH;
        vSolutionsRet.assign(1, valtype(scriptPubKey.begin() + 2, scriptPubKey.begin() + 22));
        return true;
    }

    for (const Template& tpl : Templates()) {
        vSolutionsRet.clear();
        const int nMatch = MatchTemplate(scriptPubKey, tpl, vSolutionsRet);
        if (nMatch == 0) continue;
        typeRet = tpl.type;
        return nMatch > 0;
    }

    vSolutionsRet.clear();
    typeRet = TX_NONSTANDARD;
    return false;
}

int ScriptSigArgsExpected(txnouttype t, const std::vector<valtype>& vSolutions)
{
    switch (t) {
    case TX_PUBKEY: return 1;
    case TX_PUBKEYHASH: return 2;
    case TX_SCRIPTHASH: return 1;
    case TX_MULTISIG:
        if (vSolutions.empty() || vSolutions.front().empty()) return -1;
        return vSolutions.front()[0] + 1;
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        break;
    }
    return -1;
}

bool IsStandard(const CScript& scriptPubKey, txnouttype& whichType)
{
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichType, vSolutions)) return false;

    if (whichType == TX_MULTISIG) {
        const unsigned int m = vSolutions.front()[0];
        const unsigned int n = vSolutions.back()[0];
        if (n < 1 || n > 3) return false;
        if (m < 1 || m > n) return false;
    }
    return whichType != TX_NONSTANDARD;
}

unsigned int HaveKeys(const std::vector<valtype>& pubkeys, const CKeyStore& keystore)
{
    unsigned int nResult = 0;
    for (const valtype& vch : pubkeys) {
        if (keystore.HaveKey(CPubKey(vch).GetID())) ++nResult;
    }
    return nResult;
}

bool IsMine(const CKeyStore& keystore, const CTxDestination& dest)
{
    return std::visit(CKeyStoreIsMineVisitor(keystore), dest);
}

bool IsMine(const CKeyStore& keystore, const CScript& scriptPubKey)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions)) return false;

    switch (whichType) {
    case TX_PUBKEY:
        return keystore.HaveKey(CPubKey(vSolutions[0]).GetID());
    case TX_PUBKEYHASH:
        return keystore.HaveKey(CKeyID(uint160(vSolutions[0])));
    case TX_SCRIPTHASH: {
        CScript subscript;
        if (!keystore.GetCScript(CScriptID(uint160(vSolutions[0])), subscript)) return false;
        return IsMine(keystore, subscript);
    }
    case TX_MULTISIG: {
        // Only when every key is held: an output some other party can also
        // spend alone is not counted as this wallet's money.
        const std::vector<valtype> keys(vSolutions.begin() + 1, vSolutions.end() - 1);
        return HaveKeys(keys, keystore) == keys.size();
    }
    case TX_NONSTANDARD:
    case TX_NULL_DATA:
        break;
    }
    return false;
}

namespace {

// The single destination of solved pay-to-key, key-hash and script-hash
// solutions; false, addressRet unchanged, for every other type.
bool SolutionDestination(txnouttype whichType, const std::vector<valtype>& vSolutions, CTxDestination& addressRet)
{
    switch (whichType) {
    case TX_PUBKEY:
        addressRet = CPubKey(vSolutions[0]).GetID();
        return true;
    case TX_PUBKEYHASH:
        addressRet = CKeyID(uint160(vSolutions[0]));
        return true;
    case TX_SCRIPTHASH:
        addressRet = CScriptID(uint160(vSolutions[0]));
        return true;
    case TX_NONSTANDARD:
    case TX_MULTISIG:
    case TX_NULL_DATA:
        break;
    }
    return false;
}

} // namespace

bool ExtractDestination(const CScript& scriptPubKey, CTxDestination& addressRet)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions)) return false;
    return SolutionDestination(whichType, vSolutions, addressRet);
}

bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CTxDestination>& addressRet,
                         int& nRequiredRet)
{
    addressRet.clear();
    typeRet = TX_NONSTANDARD;
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, typeRet, vSolutions)) return false;
    if (typeRet == TX_NULL_DATA) return false;

    if (typeRet == TX_MULTISIG) {
        nRequiredRet = vSolutions.front()[0];
        for (size_t i = 1; i + 1 < vSolutions.size(); i++) addressRet.push_back(CPubKey(vSolutions[i]).GetID());
        return true;
    }

    nRequiredRet = 1;
    CTxDestination address;
    if (!SolutionDestination(typeRet, vSolutions, address)) return false;
    addressRet.push_back(address);
    return true;
}

void GetAffectedKeys(const CKeyStore& keystore, const CScript& scriptPubKey, std::vector<CKeyID>& vKeys)
{
    CAffectedKeysVisitor(keystore, vKeys).Process(scriptPubKey);
}

void CScript::SetDestination(const CTxDestination& dest)
{
    clear();
    if (const CKeyID* keyID = std::get_if<CKeyID>(&dest)) {
        *this << OP_DUP << OP_HASH160 << valtype(keyID->begin(), keyID->end()) << OP_EQUALVERIFY << OP_CHECKSIG;
    } else if (const CScriptID* scriptID = std::get_if<CScriptID>(&dest)) {
        *this << OP_HASH160 << valtype(scriptID->begin(), scriptID->end()) << OP_EQUAL;
    }
}

void CScript::SetMultisig(int nRequired, const std::vector<CPubKey>& keys)
{
    clear();
    *this << EncodeOP_N(nRequired);
    for (const CPubKey& key : keys) *this << key;
    *this << EncodeOP_N(static_cast<int>(keys.size())) << OP_CHECKMULTISIG;
}

bool CScript::IsPayToScriptHash() const
{
    return size() == 23 && (*this)[0] == OP_HASH160 && (*this)[1] == 0x14 && (*this)[22] == OP_EQUAL;
}

unsigned int CScript::GetSigOpCount(bool fAccurate) const
{
    unsigned int n = 0;
    const_iterator pc = begin();
    opcodetype lastOpcode = OP_INVALIDOPCODE;
    while (pc < end()) {
        opcodetype opcode;
        if (!GetOp(pc, opcode)) break;
        if (opcode == OP_CHECKSIG || opcode == OP_CHECKSIGVERIFY) {
            n++;
        } else if (opcode == OP_CHECKMULTISIG || opcode == OP_CHECKMULTISIGVERIFY) {
            // Without a key count right before it, assume the most a multisig may have.
            if (fAccurate && lastOpcode >= OP_1 && lastOpcode <= OP_16)
                n += DecodeOP_N(lastOpcode);
            else
                n += MAX_PUBKEYS_PER_MULTISIG;
        }
        lastOpcode = opcode;
    }
    return n;
}

unsigned int CScript::GetSigOpCount(const CScript& scriptSig) const
{
    if (!IsPayToScriptHash()) return GetSigOpCount(true);

    // The redeem script is the signature script's last push; a signature script
    // that is not push-only cannot spend the output, so it counts nothing.
    CScript::const_iterator pc = scriptSig.begin();
    valtype data;
    while (pc < scriptSig.end()) {
        opcodetype opcode;
        if (!scriptSig.GetOp(pc, opcode, data)) return 0;
        if (opcode > OP_16) return 0;
    }
    const CScript subscript(data.begin(), data.end());
    return subscript.GetSigOpCount(true);
}
