// getinfo, validateaddress, validatepubkey and verifymessage.
#include "rpc/nodestatus.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/targets.h"
#include "chain/warnings.h"
#include "net/localaddress.h"
#include "net/netaddress.h"
#include "net/node.h"
#include "net/proxy.h"
#include "rpc/blockchain.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "script/key.h"
#include "script/standard.h"
#include "util/clientversion.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

// What the node's wallet holds for one of its own destinations, appended by
// the two validation commands: nothing for no destination; for a key id
// "isscript" false, "pubkey" (the stored public key's hex, "" when the store
// has none; an encrypted wallet answers without being unlocked) and
// "iscompressed"; for a script id "isscript" true, "script" (the redeem
// script's type name, "nonstandard" for an unknown or missing script), "hex",
// "addresses" (its destinations in script order) and, for multisig only,
// "sigsrequired". Requires pwalletMain and its cs_wallet.
struct DescribeAddressVisitor {
    Object operator()(const CNoDestination&) const { return Object(); }

    Object operator()(const CKeyID& keyID) const
    {
        Object obj;
        CPubKey vchPubKey;
        pwalletMain->GetPubKey(keyID, vchPubKey);
        obj.emplace_back("isscript", false);
        obj.emplace_back("pubkey", vchPubKey.IsValid() ? HexStr(vchPubKey.begin(), vchPubKey.end()) : std::string());
        obj.emplace_back("iscompressed", vchPubKey.IsCompressed());
        return obj;
    }

    Object operator()(const CScriptID& scriptID) const
    {
        Object obj;
        obj.emplace_back("isscript", true);
        CScript subscript;
        pwalletMain->GetCScript(scriptID, subscript);
        std::vector<CTxDestination> vDest;
        txnouttype whichType;
        int nRequired = 0;
        ExtractDestinations(subscript, whichType, vDest, nRequired);
        obj.emplace_back("script", GetTxnOutputType(whichType));
        obj.emplace_back("hex", HexStr(subscript.begin(), subscript.end()));
        Array addresses;
        for (const CTxDestination& dest : vDest) addresses.push_back(CVexalonAddress(dest).ToString());
        obj.emplace_back("addresses", addresses);
        if (whichType == TX_MULTISIG)
            obj.emplace_back("sigsrequired", nRequired);
        return obj;
    }
};

// The wallet's part of a validation answer: "ismine", the wallet's details
// when it is, and the label when the address book has one.
void AppendWalletView(Object& result, const CTxDestination& dest)
{
    const bool fMine = pwalletMain != nullptr && IsMine(*pwalletMain, dest);
    result.emplace_back("ismine", fMine);
    if (fMine) {
        const Object detail = std::visit(DescribeAddressVisitor(), dest);
        result.insert(result.end(), detail.begin(), detail.end());
    }
    if (pwalletMain != nullptr) {
        // Held already where the dispatch runs the command.
        LOCK(pwalletMain->cs_wallet);
        const auto mi = pwalletMain->mapAddressBook.find(dest);
        if (mi != pwalletMain->mapAddressBook.end())
            result.emplace_back("account", mi->second);
    }
}

Value getinfo(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getinfo\n"
                                 "Returns an object containing various state info.");

    ProxySetting proxy;
    const bool fProxy = GetProxy(NET_IPV4, proxy);

    Object obj;
    obj.emplace_back("version", FormatFullVersion());
    obj.emplace_back("protocolversion", PROTOCOL_VERSION);
    if (pwalletMain != nullptr) {
        obj.emplace_back("walletversion", pwalletMain->GetVersion());
        obj.emplace_back("balance", ValueFromAmount(pwalletMain->GetBalance()));
        obj.emplace_back("newmint", ValueFromAmount(pwalletMain->GetNewMint()));
        obj.emplace_back("stake", ValueFromAmount(pwalletMain->GetStake()));
    }
    obj.emplace_back("blocks", nBestHeight);
    obj.emplace_back("timeoffset", GetTimeOffset());
    obj.emplace_back("moneysupply", ValueFromAmount(pindexBest != nullptr ? pindexBest->nMoneySupply : 0));
    {
        LOCK(cs_vNodes);
        obj.emplace_back("connections", static_cast<int>(vNodes.size()));
    }
    obj.emplace_back("proxy", fProxy && proxy.first.IsValid() ? proxy.first.ToStringIPPort() : std::string());
    obj.emplace_back("ip", GetLocalAddress(nullptr).ToStringIP());

    Object diff;
    diff.emplace_back("proof-of-work", GetDifficulty());
    diff.emplace_back("proof-of-stake", GetDifficulty(GetLastBlockIndex(pindexBest, true)));
    obj.emplace_back("difficulty", diff);

    obj.emplace_back("testnet", Params().NetworkID() == CChainParams::TESTNET);
    if (pwalletMain != nullptr) {
        obj.emplace_back("keypoololdest", pwalletMain->GetOldestKeyPoolTime());
        obj.emplace_back("keypoolsize", static_cast<int>(pwalletMain->GetKeyPoolSize()));
    }
    obj.emplace_back("paytxfee", ValueFromAmount(nTransactionFee));
    obj.emplace_back("mininput", ValueFromAmount(nMinimumInputValue));
    if (pwalletMain != nullptr && pwalletMain->IsCrypted()) {
        LOCK(cs_nWalletUnlockTime);
        obj.emplace_back("unlocked_until", nWalletUnlockTime);
    }
    obj.emplace_back("errors", GetWarnings("statusbar"));
    return obj;
}

Value validateaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("validateaddress <Zelvoaddress>\n"
                                 "Return information about <Zelvoaddress>.");

    const CVexalonAddress address(params[0].GetStr());
    const bool fValid = address.IsValid();

    Object result;
    result.emplace_back("isvalid", fValid);
    if (!fValid)
        return result;
    const CTxDestination dest = address.Get();
    result.emplace_back("address", address.ToString());
    AppendWalletView(result, dest);
    return result;
}

Value validatepubkey(const Array& params, bool fHelp)
{
    // A second parameter is accepted and never read.
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("validatepubkey <Zelvopubkey>\n"
                                 "Return information about <Zelvopubkey>.");

    const std::vector<unsigned char> vchPubKey = ParseHex(params[0].GetStr());
    const CPubKey pubKey(vchPubKey.begin(), vchPubKey.end());
    const bool fValid = pubKey.IsValid();

    Object result;
    result.emplace_back("isvalid", fValid);
    if (!fValid)
        return result;
    const CKeyID keyID = pubKey.GetID();
    result.emplace_back("address", CVexalonAddress(keyID).ToString());
    result.emplace_back("iscompressed", pubKey.IsCompressed());
    AppendWalletView(result, keyID);
    return result;
}

Value verifymessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 3)
        throw std::runtime_error("verifymessage <Zelvoaddress> <signature> <message>\n"
                                 "Verify a signed message");

    const std::string& strAddress = params[0].GetStr();
    const std::string& strSign = params[1].GetStr();
    const std::string& strMessage = params[2].GetStr();

    const CVexalonAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid address");
    CKeyID keyID;
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(RPC_TYPE_ERROR, "Address does not refer to key");

    // Read as a whole, as the desktop dialog reads it: a signature with text
    // after it is malformed, not the signature alone.
    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeSignatureBase64(strSign, fInvalid);
    if (fInvalid)
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding");

    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << strMessage;

    CPubKey pubkey;
    if (!pubkey.RecoverCompact(ss.GetHash(), vchSig))
        return false;
    return pubkey.GetID() == keyID;
}

} // namespace

std::span<const CRPCCommand> NodeStatusRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name               handler           okSafeMode threadSafe reqWallet
        {"getinfo", &getinfo, true, false, false},
        {"validateaddress", &validateaddress, true, false, false},
        {"validatepubkey", &validatepubkey, true, false, false},
        {"verifymessage", &verifymessage, false, false, false},
    };
    return vRows;
}
