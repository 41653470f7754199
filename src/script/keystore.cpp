// Key stores: the interface's two shared operations and the in-memory store.
#include "script/keystore.h"

#include "util/log.h"

// Stores private keys and redeem scripts in two maps under one lock, indexed by hashes of the
// public key or script. Adding a bare key derives its public key first, then goes through the
// virtual store call. Lookups hand out copies, so callers hold no reference into the maps.
bool CKeyStore::AddKey(const CKey& key)
{
    return AddKeyPubKey(key, key.GetPubKey());
}

bool CKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    CKey key;
    if (!GetKey(address, key))
        return false;
    // Works on the local copy, so no lock is taken here for the derivation. The copy carries the
    // compression flag, which decides between 33 and 65 bytes.
    vchPubKeyOut = key.GetPubKey();
    return true;
}

bool CBasicKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    LOCK(cs_KeyStore);
    // One secret added in both compressed and uncompressed form fills two entries, because the two
    // encodings hash differently.
    mapKeys[pubkey.GetID()] = key;
    return true;
}

bool CBasicKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    return mapKeys.count(address) > 0;
}

bool CBasicKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    KeyMap::const_iterator mi = mapKeys.find(address);
    if (mi == mapKeys.end())
        return false;
    keyOut = mi->second;
    return true;
}

void CBasicKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    setAddress.clear();
    LOCK(cs_KeyStore);
    for (const auto& entry : mapKeys)
        setAddress.insert(entry.first);
}

bool CBasicKeyStore::AddCScript(const CScript& redeemScript)
{
    // A script of exactly 520 bytes passes; 521 is refused before the map is touched.
    if (redeemScript.size() > MAX_SCRIPT_ELEMENT_SIZE)
        return error("CBasicKeyStore::AddCScript() : redeemScripts > %i bytes are invalid",
                     static_cast<int>(MAX_SCRIPT_ELEMENT_SIZE));

    LOCK(cs_KeyStore);
    mapScripts[CScriptID(redeemScript)] = redeemScript;
    return true;
}

bool CBasicKeyStore::HaveCScript(const CScriptID& hash) const
{
    LOCK(cs_KeyStore);
    return mapScripts.count(hash) > 0;
}

bool CBasicKeyStore::GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const
{
    LOCK(cs_KeyStore);
    ScriptMap::const_iterator mi = mapScripts.find(hash);
    if (mi == mapScripts.end())
        return false;
    // Copied under the lock, since a concurrent AddCScript may assign to this entry.
    redeemScriptOut = mi->second;
    return true;
}
