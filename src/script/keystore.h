// Key stores: the abstract interface through which ownership tests and signing
// ask for private keys, public keys and redeem scripts, and the in-memory store.
#ifndef ZELVO_SCRIPT_KEYSTORE_H
#define ZELVO_SCRIPT_KEYSTORE_H

#include "script/key.h"
#include "script/script.h"
#include "util/sync.h"

#include <map>
#include <set>

// What a key store answers: which private keys it holds (by CKeyID), the public
// key of each, and which redeem scripts it knows (by CScriptID).
//
// The order of the virtual operations below is part of the class's contract:
// CBasicKeyStore, CCryptoKeyStore and the wallet override them in this order
// and append their own after them. Keep new operations at the end.
//
// Lock order: cs_main and cs_wallet before cs_KeyStore. A store never takes
// those two itself.
class CKeyStore
{
protected:
    // Guards the maps and the master key of every store derived from this one.
    // Recursive, so that an operation may call another one of the same store
    // while holding it; mutable, so that the const queries can take it.
    mutable CCriticalSection cs_KeyStore;

public:
    virtual ~CKeyStore() = default;

    // Stores the private key under pubkey.GetID(). True when stored.
    virtual bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) = 0;

    // AddKeyPubKey with the key's own public key (CKey::GetPubKey), through the
    // virtual call, so that the most derived store's version runs. The key must
    // be valid (the program stops otherwise).
    virtual bool AddKey(const CKey& key);

    // Whether the store holds the private key of the identifier.
    virtual bool HaveKey(const CKeyID& address) const = 0;

    // The private key of the identifier; false (keyOut untouched) when absent.
    virtual bool GetKey(const CKeyID& address, CKey& keyOut) const = 0;

    // Replaces the set's contents with the identifiers of every private key held.
    virtual void GetKeys(std::set<CKeyID>& setAddress) const = 0;

    // The public key of a held private key, recomputed from the secret on every
    // call (through the virtual GetKey). False, with the output untouched, when
    // the key is not held.
    virtual bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;

    // Stores a redeem script under its CScriptID. True when stored.
    virtual bool AddCScript(const CScript& redeemScript) = 0;

    // Whether the store knows the redeem script of the identifier.
    virtual bool HaveCScript(const CScriptID& hash) const = 0;

    // The redeem script of the identifier; false when absent.
    virtual bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const = 0;
};

typedef std::map<CKeyID, CKey> KeyMap;
typedef std::map<CScriptID, CScript> ScriptMap;

// A key store in memory: plain private keys and redeem scripts. Every operation
// holds cs_KeyStore for its map access. Destroying it wipes every stored secret
// (each CKey wipes and unlocks its own). The raw-transaction signer builds one
// for the keys it is given; the encrypted store and the wallet derive from it.
class CBasicKeyStore : public CKeyStore
{
protected:
    KeyMap mapKeys GUARDED_BY(cs_KeyStore);        // plain private keys by the identifier of their public key
    ScriptMap mapScripts GUARDED_BY(cs_KeyStore);  // redeem scripts by CScriptID (Hash160 of their bytes)

public:
    // Stores the key under pubkey.GetID(), replacing any key stored under that
    // identifier. The public key is not compared with the key. Always true.
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;

    bool HaveKey(const CKeyID& address) const override;

    // keyOut = the stored key (secret, validity and compression) and true; false
    // with keyOut untouched when the identifier is not held.
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;

    void GetKeys(std::set<CKeyID>& setAddress) const override;

    // Refuses a script longer than MAX_SCRIPT_ELEMENT_SIZE (520) bytes, which no
    // input could ever push: logs "CBasicKeyStore::AddCScript() : redeemScripts
    // > 520 bytes are invalid" through error() and returns false. Otherwise
    // stores it under CScriptID(script), replacing any earlier one; true.
    bool AddCScript(const CScript& redeemScript) override;

    bool HaveCScript(const CScriptID& hash) const override;
    bool GetCScript(const CScriptID& hash, CScript& redeemScriptOut) const override;
};

#endif // ZELVO_SCRIPT_KEYSTORE_H
