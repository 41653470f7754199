// Receiving addresses and public keys from the key pool, pay-to-script-hash
// addresses, signed messages and free-standing key pairs.
#include "rpc/walletkeys.h"

#include "chain/base58.h"
#include "chain/chainparams.h"
#include "chain/txcheck.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "script/key.h"
#include "script/script.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A key for good from the pool, topped up first while the wallet can make
// keys (a locked wallet hands out what the pool still holds).
CPubKey NewKeyFromPool()
{
    if (!pwalletMain->IsLocked())
        pwalletMain->TopUpKeyPool();
    CPubKey newKey;
    if (!pwalletMain->GetKeyFromPool(newKey))
        throw JSONRPCError(RPC_WALLET_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
    return newKey;
}

// Labels a key just taken from the pool. A label that cannot be written would
// be gone after a restart, and the account's payments with it: the label
// leaves the book again and the command fails; the key, out of the pool for
// good, is never handed out.
void LabelNewKey(const CKeyID& keyID, const std::string& strAccount)
{
    // A wallet without a file reports false for every label.
    if (!pwalletMain->SetAddressBookName(keyID, strAccount) && pwalletMain->fFileBacked) {
        pwalletMain->DelAddressBookName(keyID);
        throw JSONRPCError(RPC_WALLET_ERROR, "Error: the label of the new address could not be written");
    }
}

Value getnewaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewaddress [account]\n"
            "Returns a new Zelvo address for receiving payments.  If [account] is specified, it is added to the "
            "address book so payments received with the address will be credited to [account].");

    // The account first, so that a refused name takes no key.
    const std::string strAccount = params.empty() ? std::string() : AccountFromValue(params[0]);
    const CKeyID keyID = NewKeyFromPool().GetID();
    LabelNewKey(keyID, strAccount);
    return CVexalonAddress(keyID).ToString();
}

Value getnewpubkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("getnewpubkey [account]\n"
                                 "Returns new public key for coinbase generation.");

    const std::string strAccount = params.empty() ? std::string() : AccountFromValue(params[0]);
    const CPubKey newKey = NewKeyFromPool();
    LabelNewKey(newKey.GetID(), strAccount);
    return HexStr(newKey);
}

Value getreceivedbyaddress(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error(
            "getreceivedbyaddress <Zelvoaddress> [minconf=1]\n"
            "Returns the total amount received by <Zelvoaddress> in transactions with at least [minconf] "
            "confirmations.");

    const CVexalonAddress address = AddressFromValue(params[0]);
    CScript scriptPubKey;
    scriptPubKey.SetDestination(address.Get());
    if (!IsMine(*pwalletMain, scriptPubKey))
        return ValueFromAmount(0);

    const int nMinDepth = params.size() > 1 ? params[1].GetInt() : 1;
    int64_t nAmount = 0;
    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        if (wtx.IsCoinBase() || wtx.IsCoinStake() || !IsFinalTx(wtx))
            continue;
        for (const CTxOut& txout : wtx.vout)
            if (txout.scriptPubKey == scriptPubKey && wtx.GetDepthInMainChain() >= nMinDepth)
                nAmount += txout.nValue;
    }
    return ValueFromAmount(nAmount);
}

Value addredeemscript(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("addredeemscript <redeemScript> [account]\n"
                                 "Add a P2SH address with a specified redeemScript to the wallet.\n"
                                 "If [account] is specified, assign address to [account].");

    const std::string strAccount = params.size() > 1 ? AccountFromValue(params[1]) : std::string();
    // Whatever the bytes hold: a script nobody can satisfy only locks coins
    // sent to it, which is the caller's choice.
    const std::vector<unsigned char> vchScript = ParseHexValue(params[0], "redeemScript");
    const CScript inner(vchScript.data(), vchScript.data() + vchScript.size());
    const CScriptID innerID(inner);
    if (!pwalletMain->AddCScript(inner))
        throw std::runtime_error("AddCScript() failed");
    pwalletMain->SetAddressBookName(innerID, strAccount);
    return CVexalonAddress(innerID).ToString();
}

// One element of addmultisigaddress's key list: a key address whose full
// public key the wallet holds, or a hex public key that is a curve point.
CPubKey MultisigKeyFromValue(const Value& value)
{
    const std::string& strKey = value.GetStr();
    const CVexalonAddress address(strKey);
    if (pwalletMain && address.IsValid()) {
        CKeyID keyID;
        if (!address.GetKeyID(keyID))
            throw std::runtime_error(strprintf("%s does not refer to a key", strKey));
        CPubKey vchPubKey;
        if (!pwalletMain->GetPubKey(keyID, vchPubKey))
            throw std::runtime_error(strprintf("no full public key for address %s", strKey));
        if (!vchPubKey.IsFullyValid())
            throw std::runtime_error(" Invalid public key: " + strKey);
        return vchPubKey;
    }
    if (IsHex(strKey)) {
        const CPubKey vchPubKey(ParseHex(strKey));
        if (!vchPubKey.IsFullyValid())
            throw std::runtime_error(" Invalid public key: " + strKey);
        return vchPubKey;
    }
    throw std::runtime_error(" Invalid public key: " + strKey);
}

Value addmultisigaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error(
            "addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\n"
            "Add a nrequired-to-sign multisignature address to the wallet\"\n"
            "each key is a Zelvo address or hex-encoded public key\n"
            "If [account] is specified, assign address to [account].");

    const int nRequired = params[0].GetInt();
    const Array& keys = params[1].GetArray();
    const std::string strAccount = params.size() > 2 ? AccountFromValue(params[2]) : std::string();

    if (nRequired < 1)
        throw std::runtime_error("a multisignature address must require at least one key to redeem");
    if (keys.size() < static_cast<size_t>(nRequired))
        throw std::runtime_error(strprintf("not enough keys supplied (got %u keys, but need at least %d to redeem)",
                                           keys.size(), nRequired));
    // The script can name at most 16 keys; more would break its builder.
    if (keys.size() > static_cast<size_t>(MAX_MULTISIG_KEYS))
        throw std::runtime_error(strprintf("too many keys supplied (got %u keys, at most %d allowed)", keys.size(),
                                           MAX_MULTISIG_KEYS));

    std::vector<CPubKey> pubkeys;
    pubkeys.reserve(keys.size());
    for (const Value& key : keys) pubkeys.push_back(MultisigKeyFromValue(key));

    CScript inner;
    inner.SetMultisig(nRequired, pubkeys);
    const CScriptID innerID(inner);
    if (!pwalletMain->AddCScript(inner))
        throw std::runtime_error("AddCScript() failed");
    pwalletMain->SetAddressBookName(innerID, strAccount);
    return CVexalonAddress(innerID).ToString();
}

Value signmessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error("signmessage <ZelvoAddress> <message>\n"
                                 "Sign a message with the private key of an address");

    EnsureWalletIsUnlocked();

    const std::string& strAddress = params[0].GetStr();
    const std::string& strMessage = params[1].GetStr();

    const CVexalonAddress address(strAddress);
    if (!address.IsValid())
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid address");
    CKeyID keyID;
    if (!address.GetKeyID(keyID))
        throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to key");
    CKey key;
    if (!pwalletMain->GetKey(keyID, key))
        throw JSONRPCError(RPC_WALLET_ERROR, "Private key not available");

    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;
    std::vector<unsigned char> vchSig;
    if (!key.SignCompact(ss.GetHash(), vchSig))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Sign failed");
    return EncodeBase64(vchSig.data(), vchSig.size());
}

Value makekeypair(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("makekeypair [prefix]\n"
                                 "Make a public/private key pair.\n"
                                 "[prefix] is optional preferred prefix for the public key.\n");

    // The prefix is read, so that a wrong type still fails; no key is searched for it.
    if (!params.empty())
        params[0].GetStr();

    CKey key;
    key.MakeNewKey(false);
    const CPrivKey vchPrivKey = key.GetPrivKey();
    Object result;
    result.emplace_back("PrivateKey", HexStr(vchPrivKey));
    result.emplace_back("PublicKey", HexStr(key.GetPubKey()));
    return result;
}

} // namespace

std::span<const CRPCCommand> WalletKeyRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name                   handler                okSafeMode threadSafe reqWallet
        {"getnewaddress", &getnewaddress, true, false, true},
        {"getnewpubkey", &getnewpubkey, true, false, true},
        {"getreceivedbyaddress", &getreceivedbyaddress, false, false, true},
        {"addmultisigaddress", &addmultisigaddress, false, false, true},
        {"addredeemscript", &addredeemscript, false, false, true},
        {"signmessage", &signmessage, false, false, true},
        {"makekeypair", &makekeypair, false, true, false},
    };
    return vRows;
}
