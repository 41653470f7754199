// The node status and validation commands through tableRPC.execute, on a
// wallet on a real chain: the failure table; getinfo's members without a
// wallet, with a plain one, an encrypted one never unlocked and one unlocked
// for 60 s, with and without a proxy; validateaddress of broken texts, of the
// wallet's own key and multisig addresses and of a labelled foreign one;
// validatepubkey by header byte and of the wallet's keys (python3 reads the
// repeated member); verifymessage against signmessage.
#include "rpc/nodestatus.h"

#include "chain/base58.h"
#include "chain/chainparams.h"
#include "net/lookup.h"
#include "net/netaddress.h"
#include "net/proxy.h"
#include "script/key.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/strencodings.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include "common/python.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"
#include "common/scripts.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The names are split into groups in the order getinfo replies, so that the expected list for each
// wallet state can be put together from the same parts. The tests compare order as well as
// presence; a new member has to go into the right group at the right place.
const std::vector<std::string> NODE_MEMBERS_BEFORE_WALLET = {"version", "protocolversion"};
const std::vector<std::string> WALLET_MEMBERS = {"walletversion", "balance", "newmint", "stake"};
const std::vector<std::string> NODE_MEMBERS = {"blocks", "timeoffset", "moneysupply", "connections",
                                               "proxy",  "ip",         "difficulty",  "testnet"};
// Present together with WALLET_MEMBERS, but kept apart because the node's own members come between
// the two in the reply.
const std::vector<std::string> POOL_MEMBERS = {"keypoololdest", "keypoolsize"};
// These stay in the reply without a wallet, unlike the key pool members just before them.
const std::vector<std::string> FEE_MEMBERS = {"paytxfee", "mininput"};

// Joins the parts in the order given and neither sorts nor removes repeats, since the result is
// compared with a reply's names one by one.
std::vector<std::string> Join(const std::vector<std::vector<std::string>>& vParts)
{
    std::vector<std::string> v;
    for (const auto& part : vParts) v.insert(v.end(), part.begin(), part.end());
    return v;
}

// The Base58Check text of a version byte and a payload.
std::string AddressText(unsigned char nVersion, const std::vector<unsigned char>& vchPayload)
{
    // Every byte starts out as the version, and the copy then overwrites all but the first. A
    // 20-byte payload gives 21 bytes. The checksum is computed over the result, so such a text can
    // be wrong in its version or length and still carry a correct checksum.
    std::vector<unsigned char> vch(1 + vchPayload.size(), nVersion);
    std::copy(vchPayload.begin(), vchPayload.end(), vch.begin() + 1);
    return EncodeBase58Check(vch);
}

// A member's value, or null when absent.
Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

} // namespace

// Adds to the wallet fixture a view of a reply in which repeated names stay visible. Looking a
// member up by name yields one value and would hide the second "iscompressed" of validatepubkey.
class RPCNodeStatus : public RPCWalletTest
{
protected:
    // The pairs of the reply's JSON text as python3's json module reads them,
    // one "name=value" line each, repeated names included.
    static std::string PythonPairs(const Value& reply)
    {
        // A list of pairs keeps repeated names, where a dictionary would drop the earlier one.
        // Values are printed back as JSON, so a boolean reads true and a string keeps its quotes.
        return RunPython("import json, sys\n"
                         "for name, value in json.loads(sys.stdin.read(), object_pairs_hook=list):\n"
                         "    print('%s=%s' % (name, json.dumps(value)))\n",
                         WriteJSON(reply));
    }
};

// Covers the calls that end in an error. Replies that merely say "not valid" are results and
// belong to the other tests.
TEST_F(RPCNodeStatus, FailureTable)
{
    // A valid address that stands for a script's hash, so it decodes but has no key to verify
    // against.
    const std::string strScriptAddress = CVexalonAddress(CScriptID(CScript() << OP_1)).ToString();
    // Decodes to a key the wallet does not hold, which is enough for verifymessage to get past its
    // address checks.
    const std::string strKeyAddress = ForeignAddress();
    struct Case {
        const char* method;
        Array params;
        bool fSafeMode;
        RPCError expected;
    };
    const std::string GETINFO = "getinfo\nReturns an object containing various state info.";
    const std::string VALIDATEADDRESS = "validateaddress <Zelvoaddress>\nReturn information about <Zelvoaddress>.";
    const std::string VALIDATEPUBKEY = "validatepubkey <Zelvopubkey>\nReturn information about <Zelvopubkey>.";
    const std::string VERIFYMESSAGE = "verifymessage <Zelvoaddress> <signature> <message>\nVerify a signed message";
    // The verifymessage rows show the order of its checks. With the script address the signature
    // "abc" gives -3, although "abc" alone is malformed and gives -5 one row later, so the address
    // is judged before the signature. The last row would simply answer false outside safe mode, so
    // its -2 comes from safe mode alone. For validatepubkey three parameters are too many, while
    // two are accepted.
    const std::vector<Case> vCases = {
        {"getinfo", {Value(1)}, false, {-1, GETINFO}},
        {"validateaddress", {}, false, {-1, VALIDATEADDRESS}},
        {"validateaddress", {Value("a"), Value("b")}, false, {-1, VALIDATEADDRESS}},
        {"validatepubkey", {}, false, {-1, VALIDATEPUBKEY}},
        {"validatepubkey", {Value("02"), Value("x"), Value("y")}, false, {-1, VALIDATEPUBKEY}},
        {"verifymessage", {Value(strKeyAddress), Value("")}, false, {-1, VERIFYMESSAGE}},
        {"verifymessage", {Value(strKeyAddress), Value(""), Value(""), Value("")}, false, {-1, VERIFYMESSAGE}},
        {"validateaddress", {Value(5)}, false, {-1, "value is type int, expected str"}},
        {"validatepubkey", {Value(Array())}, false, {-1, "value is type array, expected str"}},
        {"verifymessage", {Value(strKeyAddress), Value(""), Value(true)}, false, {-1, "value is type bool, expected str"}},
        {"verifymessage", {Value("1zz"), Value(""), Value("m")}, false, {-3, "Invalid address"}},
        {"verifymessage", {Value(strScriptAddress), Value("abc"), Value("m")}, false,
         {-3, "Address does not refer to key"}},
        {"verifymessage", {Value(strKeyAddress), Value("abc"), Value("m")}, false, {-5, "Malformed base64 encoding"}},
        {"verifymessage", {Value(strKeyAddress), Value(""), Value("m")}, true, {-2, "Safe mode: test"}},
    };
    for (const Case& c : vCases) {
        // Holds the setting for one row: it is empty unless the row asks for safe mode, and is
        // destroyed at the end of the iteration, before the next row runs.
        std::unique_ptr<ScopedArg> safeMode;
        if (c.fSafeMode) safeMode = std::make_unique<ScopedArg>("-testsafemode", "1");
        EXPECT_EQ(CallRPCError(c.method, c.params), c.expected) << c.method << " " << WriteJSON(c.params);
    }
    // The three others run in safe mode.
    ScopedArg safeMode("-testsafemode", "1");
    // A default RPCError stands for a call that raised no error.
    EXPECT_EQ(CallRPCError("getinfo"), RPCError());
    EXPECT_EQ(CallRPCError("validateaddress", {Value(strKeyAddress)}), RPCError());
    // "02" is no valid key, yet the call succeeds: a bad key is reported inside the result and not
    // as a failure.
    EXPECT_EQ(CallRPCError("validatepubkey", {Value("02")}), RPCError());
}

// Walks one wallet through its states in an order that cannot be changed freely. Encryption is not
// undone here, so the plain wallet is checked first, and the wallet is detached last because the
// earlier steps need it.
TEST_F(RPCNodeStatus, GetInfoMembersByWalletState)
{
    const std::vector<std::string> vPlain =
        Join({NODE_MEMBERS_BEFORE_WALLET, WALLET_MEMBERS, NODE_MEMBERS, POOL_MEMBERS, FEE_MEMBERS, {"errors"}});
    // An encrypted wallet adds one name, "unlocked_until", between the fees and "errors".
    const std::vector<std::string> vEncrypted = Join(
        {NODE_MEMBERS_BEFORE_WALLET, WALLET_MEMBERS, NODE_MEMBERS, POOL_MEMBERS, FEE_MEMBERS, {"unlocked_until", "errors"}});
    // Leaves out the two wallet groups, while the fee members remain.
    const std::vector<std::string> vNoWallet =
        Join({NODE_MEMBERS_BEFORE_WALLET, NODE_MEMBERS, FEE_MEMBERS, {"errors"}});

    // Two payments of 3 coins each, which is the 6.0 expected as "balance" below.
    FundWallet(2, 3 * COIN);
    // One reply serves all the checks that follow, so they describe a single state of wallet and
    // chain.
    const Value plain = CallRPC("getinfo");
    EXPECT_EQ(MemberNames(plain), vPlain);
    // Written out literally, so it has to be changed along with the client's version.
    EXPECT_EQ(Member(plain, "version"), Value("v1.3.2.0"));
    EXPECT_EQ(Member(plain, "protocolversion"), Value(PROTOCOL_VERSION));
    EXPECT_EQ(Member(plain, "walletversion"), Value(wallet->GetVersion()));
    EXPECT_EQ(Member(plain, "balance"), Value(6.0));
    EXPECT_EQ(Member(plain, "newmint"), Value(0.0));
    EXPECT_EQ(Member(plain, "stake"), Value(0.0));
    EXPECT_EQ(Member(plain, "blocks"), Value(chain.Tip()->nHeight));
    EXPECT_EQ(Member(plain, "timeoffset"), Value(int64_t{0}));
    // Exact comparison of doubles works here because the expected value is made by the same single
    // division as the amount in coins.
    EXPECT_EQ(Member(plain, "moneysupply"), Value(static_cast<double>(chain.Tip()->nMoneySupply) / COIN));
    EXPECT_EQ(Member(plain, "connections"), Value(0));
    EXPECT_EQ(Member(plain, "proxy"), Value(""));
    EXPECT_EQ(Member(plain, "ip"), Value("0.0.0.0"));
    // Just the two names are compared; the difficulties themselves are not checked here.
    EXPECT_EQ(MemberNames(Member(plain, "difficulty")), (std::vector<std::string>{"proof-of-work", "proof-of-stake"}));
    EXPECT_EQ(Member(plain, "testnet"), Value(true));
    EXPECT_EQ(Member(plain, "keypoolsize"), Value(static_cast<int>(PoolSize())));
    EXPECT_EQ(Member(plain, "keypoololdest"), Value(wallet->GetOldestKeyPoolTime()));
    EXPECT_EQ(Member(plain, "paytxfee"), Value(0.001));
    EXPECT_EQ(Member(plain, "mininput"), Value(0.0));
    EXPECT_EQ(Member(plain, "errors"), Value(""));

    // A proxy for IPv4: its endpoint; an IPv6 one in brackets.
    CNetEndpoint proxy4, proxy6;
    // Parses numeric text only, so nothing is resolved.
    ASSERT_TRUE(LookupNumeric("127.0.0.1:9050", proxy4));
    ASSERT_TRUE(LookupNumeric("[::1]:9150", proxy6));
    ASSERT_TRUE(SetProxy(NET_IPV4, proxy4, 5));
    EXPECT_EQ(Member(CallRPC("getinfo"), "proxy"), Value("127.0.0.1:9050"));
    ASSERT_TRUE(SetProxy(NET_IPV4, proxy6, 5));
    EXPECT_EQ(Member(CallRPC("getinfo"), "proxy"), Value("[::1]:9150"));
    // Takes the proxy away again. The setting is global and not part of the fixture, so a proxy
    // left behind would show up in later tests of the same process.
    ASSERT_TRUE(SetProxy(NET_IPV4, CNetEndpoint(), 0));
    EXPECT_EQ(Member(CallRPC("getinfo"), "proxy"), Value(""));

    // Encrypted and never unlocked by command: 0.
    Encrypt();
    // From here on the wallet is encrypted, and the member appears even though no unlock has taken
    // place.
    const Value encrypted = CallRPC("getinfo");
    EXPECT_EQ(MemberNames(encrypted), vEncrypted);
    EXPECT_EQ(Member(encrypted, "unlocked_until"), Value(int64_t{0}));

    // A timed unlock of 60 s (the relock runs on the server's timers).
    {
        // Lives for this block alone, which encloses the timed unlock and the lock that ends it.
        TestRPCServer server;
        ASSERT_TRUE(server.Started()) << server.Refusal();
        const int64_t nCalled = GetTime();
        EXPECT_EQ(CallRPC("walletpassphrase", {Value(TEST_PASSPHRASE), Value(60)}), Value());
        // The member is a point in time and not the seconds left: the time of the call plus 60.
        EXPECT_EQ(Member(CallRPC("getinfo"), "unlocked_until"), Value(nCalled + 60));
        EXPECT_EQ(CallRPC("walletlock"), Value());
        // Locking by command sets the value back to 0 at once, without waiting for the 60 seconds
        // to run out.
        EXPECT_EQ(Member(CallRPC("getinfo"), "unlocked_until"), Value(int64_t{0}));
    }

    // Without a wallet: none of its members.
    pwalletMain = nullptr;
    // Detaching clears the global pointer; the wallet object itself still belongs to the fixture.
    EXPECT_EQ(MemberNames(CallRPC("getinfo")), vNoWallet);
}

// The bad texts are derived from a key the wallet owns, each wrong in one respect, so a decoder
// that overlooked the error could end up at a real address of this wallet.
TEST_F(RPCNodeStatus, ValidateAddressOfBrokenTexts)
{
    const CKey key = NewWalletKey();
    const CKeyID keyID = key.GetPubKey().GetID();
    const std::vector<unsigned char> vchId(keyID.begin(), keyID.end());
    // Takes the first prefix byte, which AddressText puts in front of the payload. With the right
    // version, the payload's length is the one thing wrong in the texts built from it.
    const unsigned char nKeyVersion = Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)[0];
    std::string strBadChecksum = AddressOf(key);
    // Swaps the last character for a different one: 'z' becomes 'y', anything else becomes 'z'.
    // Both belong to the Base58 alphabet, so the text still decodes and fails on its checksum.
    strBadChecksum.back() = strBadChecksum.back() == 'z' ? 'y' : 'z';
    std::vector<unsigned char> vch21 = vchId;
    // One byte more than the 20 of a key hash; the list below also has a payload of 19.
    vch21.push_back(0x01);
    unsigned char nOtherVersion = 0x99;
    // "0OIl" consists of the four letters and digits that Base58 leaves out. The texts from
    // AddressText have correct checksums, so they must be refused for their version or length. The
    // million characters are all from the alphabet and test sheer length.
    for (const std::string& strBad : {std::string("0OIl"), std::string(""), strBadChecksum,
                                      AddressText(nOtherVersion, vchId), AddressText(nKeyVersion, vch21),
                                      AddressText(nKeyVersion, std::vector<unsigned char>(vchId.begin(), vchId.end() - 1)),
                                      std::string(1'000'000, 'z')}) {
        const Value reply = CallRPC("validateaddress", {Value(strBad)});
        // The whole reply is compared, so nothing about the text may be added next to "isvalid",
        // and none of these inputs may raise an error.
        EXPECT_EQ(WriteJSON(reply), "{\"isvalid\":false}") << strBad;
    }
}

// The reply grows with what the wallet knows: least for a foreign address, more for its own key,
// most for a multisig script with a label.
TEST_F(RPCNodeStatus, ValidateAddressOfTheWalletsAndForeignOnes)
{
    // The wallet's key: surrounding blanks are gone from "address".
    const CKey key = NewWalletKey();
    const CPubKey pubkey = key.GetPubKey();
    const std::string strAddress = AddressOf(key);
    const Value reply = CallRPC("validateaddress", {Value("  " + strAddress + "\n")});
    EXPECT_EQ(MemberNames(reply),
              (std::vector<std::string>{"isvalid", "address", "ismine", "isscript", "pubkey", "iscompressed"}));
    // The text was passed with two blanks in front and a newline behind; the reply gives the
    // address in its plain form.
    EXPECT_EQ(Member(reply, "address"), Value(strAddress));
    EXPECT_EQ(Member(reply, "ismine"), Value(true));
    EXPECT_EQ(Member(reply, "isscript"), Value(false));
    EXPECT_EQ(Member(reply, "pubkey"), Value(HexStr(pubkey.begin(), pubkey.end())));
    EXPECT_EQ(Member(reply, "iscompressed"), Value(true));

    // The wallet's 2-of-3 address with a label: the script's details, then the label.
    std::vector<CPubKey> vKeys;
    Array keyParams;
    // Both lists are filled in the same order, which matters because the order of the keys is part
    // of the script and so of its hash.
    for (int i = 0; i < 3; i++) {
        vKeys.push_back(NewWalletKey().GetPubKey());
        keyParams.emplace_back(HexStr(vKeys.back().begin(), vKeys.back().end()));
    }
    // Besides returning the address, this call gives the wallet the script and the label, and the
    // reply checked below depends on both.
    const std::string strMultisig = CallRPC("addmultisigaddress", {Value(2), Value(keyParams), Value("shared")}).GetStr();
    const CScript redeem = Multisig(2, vKeys);
    // The address is the hash of the redeem script, so equality shows that the command built the
    // same script from the same keys in the same order.
    EXPECT_EQ(strMultisig, CVexalonAddress(CScriptID(redeem)).ToString());
    const Value multi = CallRPC("validateaddress", {Value(strMultisig)});
    EXPECT_EQ(MemberNames(multi), (std::vector<std::string>{"isvalid", "address", "ismine", "isscript", "script", "hex",
                                                            "addresses", "sigsrequired", "account"}));
    EXPECT_EQ(Member(multi, "isscript"), Value(true));
    EXPECT_EQ(Member(multi, "script"), Value("multisig"));
    // This is the redeem script itself, not the output script that pays to its hash.
    EXPECT_EQ(Member(multi, "hex"), Value(HexStr(redeem.begin(), redeem.end())));
    // Expected in the order of the keys in the script, each as the address of a single key.
    Array addresses;
    for (const CPubKey& pubkey : vKeys) addresses.emplace_back(CVexalonAddress(pubkey.GetID()).ToString());
    EXPECT_EQ(Member(multi, "addresses"), Value(addresses));
    EXPECT_EQ(Member(multi, "sigsrequired"), Value(2));
    EXPECT_EQ(Member(multi, "account"), Value("shared"));

    // A script the wallet holds that is no multisig: no "sigsrequired".
    const CScript single = PayTo(vKeys[0].GetID());
    // The wallet has to hold the script, since its address carries no more than a hash and the
    // details could not be told from that.
    ASSERT_TRUE(wallet->AddCScript(single));
    const Value one = CallRPC("validateaddress", {Value(CVexalonAddress(CScriptID(single)).ToString())});
    EXPECT_EQ(Member(one, "script"), Value("pubkeyhash"));
    // "addresses" is last here, so neither "sigsrequired" nor "account" follows it: the script is
    // no multisig and its address has no label.
    EXPECT_EQ(MemberNames(one).back(), "addresses");

    // A foreign address: "ismine" false, and its label once it has one.
    const std::string strForeign = ForeignAddress();
    // Three members are all there is. "isscript" and the details after it are given only for
    // addresses that are the wallet's.
    EXPECT_EQ(WriteJSON(CallRPC("validateaddress", {Value(strForeign)})),
              "{\"isvalid\":true,\"address\":\"" + strForeign + "\",\"ismine\":false}");
    // The label goes into the address book, which also takes addresses the wallet cannot spend
    // from.
    ASSERT_TRUE(wallet->SetAddressBookName(CVexalonAddress(strForeign).Get(), "friend"));
    EXPECT_EQ(WriteJSON(CallRPC("validateaddress", {Value(strForeign)})),
              "{\"isvalid\":true,\"address\":\"" + strForeign + "\",\"ismine\":false,\"account\":\"friend\"}");

    // Without a wallet, nothing is the node's.
    pwalletMain = nullptr;
    // The same address was reported as the wallet's own at the start of this test, so the
    // difference lies in the missing wallet alone.
    EXPECT_EQ(WriteJSON(CallRPC("validateaddress", {Value(strAddress)})),
              "{\"isvalid\":true,\"address\":\"" + strAddress + "\",\"ismine\":false}");

    // An encrypted, locked wallet still tells its public keys.
    pwalletMain = wallet.get();
    Encrypt();
    // Encryption covers the private keys, so the same public key is expected as before.
    EXPECT_EQ(Member(CallRPC("validateaddress", {Value(strAddress)}), "pubkey"),
              Value(HexStr(pubkey.begin(), pubkey.end())));
}

// First checks the form of a key by its first byte and length, then the reply for keys the wallet
// holds, where one name occurs twice.
TEST_F(RPCNodeStatus, ValidatePubKey)
{
    // The header byte sets the length; no curve check.
    struct Case {
        std::string hex;
        bool fValid;
    };
    // Two hex digits make a byte: "02" with 64 digits more is 33 bytes, and "06" with 128 more is
    // 65. The first byte 0x02 goes with 33, while 0x04, 0x06 and 0x07 go with 65; 0x05 has no
    // length that fits. An empty text and one that is not hex are invalid results, not errors.
    const std::vector<Case> vCases = {
        {"04" + std::string(64, 'a'), false},  // 33 bytes from 0x04
        {"06" + std::string(128, 'b'), true},  // 65 bytes from 0x06
        {"07" + std::string(128, 'c'), true},
        {"02" + std::string(64, 'd'), true},
        {"02" + std::string(66, 'd'), false},  // 34 bytes
        {"05" + std::string(64, 'e'), false},
        {"", false},
        {"zz", false},
    };
    for (const Case& c : vCases) {
        const Value reply = CallRPC("validatepubkey", {Value(c.hex)});
        EXPECT_EQ(Member(reply, "isvalid"), Value(c.fValid)) << c.hex;
        // An invalid key gets a reply of one member, so there is nothing further to compare.
        if (!c.fValid) {
            EXPECT_EQ(WriteJSON(reply), "{\"isvalid\":false}") << c.hex;
            continue;
        }
        const std::vector<unsigned char> vch = ParseHex(c.hex);
        // The address comes from the hash of the bytes as given, so a 65-byte and a 33-byte form
        // of one key would have different addresses.
        EXPECT_EQ(Member(reply, "address"), Value(CVexalonAddress(CKeyID(Hash160(vch.begin(), vch.end()))).ToString())) << c.hex;
        EXPECT_EQ(Member(reply, "iscompressed"), Value(vch.size() == 33)) << c.hex;
        // These keys are made up of repeated digits and are not in the wallet; the reply still
        // describes them in full.
        EXPECT_EQ(Member(reply, "ismine"), Value(false)) << c.hex;
    }
    // A second parameter is not read.
    EXPECT_EQ(Member(CallRPC("validatepubkey", {Value("02" + std::string(64, 'd')), Value(Object())}), "isvalid"),
              Value(true));

    // The wallet's keys: the given key's "iscompressed", then the stored key's.
    for (const bool fCompressed : {true, false}) {
        // Both forms are made here, since the helper used in the other tests gives compressed
        // keys.
        CKey key;
        key.MakeNewKey(fCompressed);
        ASSERT_TRUE(wallet->AddKey(key));
        // Gives the reply its closing "account" line.
        ASSERT_TRUE(wallet->SetAddressBookName(key.GetPubKey().GetID(), "mine"));
        const CPubKey pubkey = key.GetPubKey();
        const std::string strHex = HexStr(pubkey.begin(), pubkey.end());
        const std::string strCompressed = fCompressed ? "true" : "false";
        // The text fixes order and repetition together: "iscompressed" stands third, for the key
        // that was passed in, and again seventh, after the members the wallet adds. For a
        // compressed key both read true, otherwise both read false.
        EXPECT_EQ(PythonPairs(CallRPC("validatepubkey", {Value(strHex)})),
                  "isvalid=true\n"
                  "address=\"" + AddressOf(key) + "\"\n"
                  "iscompressed=" + strCompressed + "\n"
                  "ismine=true\n"
                  "isscript=false\n"
                  "pubkey=\"" + strHex + "\"\n"
                  "iscompressed=" + strCompressed + "\n"
                  "account=\"mine\"\n");
    }
}

// Signs once with the wallet's key and then varies address, signature and message. A signature
// that can be decoded but does not fit gives false, while text that is not proper base64 raises an
// error.
TEST_F(RPCNodeStatus, VerifyMessage)
{
    const CKey key = NewWalletKey();
    const std::string strAddress = AddressOf(key);
    const std::string strMessage = "pay the bearer on demand";
    const std::string strSig = CallRPC("signmessage", {Value(strAddress), Value(strMessage)}).GetStr();
    // Shows that the untouched triple verifies; otherwise the false results below would prove
    // nothing.
    EXPECT_EQ(CallRPC("verifymessage", {Value(strAddress), Value(strSig), Value(strMessage)}), Value(true));

    struct Case {
        std::string address;
        std::string sig;
        std::string message;
    };
    // A compact signature has 65 bytes. These two have one too few and one too many, in valid
    // base64, so they fail on length and give false.
    const std::vector<unsigned char> vch64(64, 0x1f);
    const std::vector<unsigned char> vch66(66, 0x1f);
    // The rows change one thing each: the message by a single full stop, the address to a key that
    // did not sign, or the signature. The empty signature is valid base64 for zero bytes, so it
    // too gives false and no error.
    for (const Case& c : std::vector<Case>{
             {strAddress, strSig, strMessage + "."},
             {ForeignAddress(), strSig, strMessage},
             {strAddress, EncodeBase64(vch64.data(), vch64.size()), strMessage},
             {strAddress, EncodeBase64(vch66.data(), vch66.size()), strMessage},
             {strAddress, "", strMessage},
         })
        EXPECT_EQ(CallRPC("verifymessage", {Value(c.address), Value(c.sig), Value(c.message)}), Value(false))
            << c.address << " " << c.sig << " " << c.message;

    // The signature is read as a whole: with anything after it, it is
    // malformed rather than verified by its leading part.
    for (const char* pszTail : {"!!", " ", "=", "A", "\n", " trailing words"}) {
        const std::string strTail = pszTail;
        // 65 bytes encode to 88 characters ending in one "=", so a further "=" is padding too many
        // and an "A" is data after the padding. Blanks and a newline at the end are not trimmed
        // either, unlike those around an address in validateaddress.
        EXPECT_EQ(CallRPCError("verifymessage", {Value(strAddress), Value(strSig + strTail), Value(strMessage)}),
                  (RPCError{-5, "Malformed base64 encoding"}))
            << "tail '" << strTail << "'";
    }

    // The locked wallet plays no part.
    Encrypt();
    // Verifying needs just the address, the signature and the message, so the signing key may stay
    // locked.
    EXPECT_EQ(CallRPC("verifymessage", {Value(strAddress), Value(strSig), Value(strMessage)}), Value(true));
}
