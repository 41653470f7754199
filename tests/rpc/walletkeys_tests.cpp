// The address, key and signing commands through tableRPC.execute on a wallet
// on a real chain: the failure table, the key pool's part, what an address
// received, pay-to-script-hash addresses, signed messages checked by python3
// and key pairs read by openssl.
#include "rpc/walletkeys.h"

#include "chain/base58.h"
#include "chain/txaccept.h"
#include "chain/txmempool.h"
#include "script/key.h"
#include "script/script.h"
#include "util/hash.h"
#include "util/strencodings.h"

#include "common/files.h"
#include "common/process.h"
#include "common/python.h"
#include "common/rpc.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The wallet state a failure needs.
enum class State { Plain, StakingOnly, Locked, LockedEmptyPool };

// An uncompressed public key of a fresh key, as hex.
std::string NewUncompressedKeyHex()
{
    CKey key;
    key.MakeNewKey(false);
    return HexStr(key.GetPubKey());
}

Array KeyList(int n)
{
    Array keys;
    for (int i = 0; i < n; i++) keys.emplace_back(NewUncompressedKeyHex());
    return keys;
}

Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

} // namespace

class RPCWalletKeys : public RPCWalletTest
{
protected:
    // The wallet closed as at the node's exit and its file loaded into a new
    // node wallet.
    void Restart()
    {
        UnregisterWallet(wallet.get());
        pwalletMain = nullptr;
        wallet.reset();
        bitdb.Flush(true);
        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
        RegisterWallet(wallet.get());
        pwalletMain = wallet.get();
    }

    std::set<CKeyID> Keys()
    {
        std::set<CKeyID> setKeys;
        wallet->GetKeys(setKeys);
        return setKeys;
    }

    // A pay-to-script-hash address of the wallet's own.
    std::string ScriptAddress()
    {
        return CallRPC("addredeemscript", {"51"}).GetStr();
    }

    void Enter(State state)
    {
        switch (state) {
        case State::Plain:
            break;
        case State::StakingOnly:
            fWalletUnlockStakingOnly = true;
            break;
        case State::Locked:
            fWalletUnlockStakingOnly = false;
            if (!wallet->IsCrypted()) Encrypt();
            break;
        case State::LockedEmptyPool:
            if (!wallet->IsCrypted()) Encrypt();
            DrainLockedPool();
            break;
        }
    }
};

// Every row of the failure table, in the order of the states (encryption
// cannot be undone), each with the wallet left as it was.
TEST_F(RPCWalletKeys, FailureTable)
{
    const std::string strScript = ScriptAddress();
    const std::string strForeign = ForeignAddress();
    const std::string strOwn = AddressOf(NewWalletKey());
    const std::string strTooLong(2 * 521, 'a');

    struct Case {
        State state;
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const std::vector<Case> cases = {
        {State::Plain, "getreceivedbyaddress", {"Zx"}, {-5, "Invalid Zelvo address"}},
        {State::Plain, "addredeemscript", {strTooLong}, {-1, "AddCScript() failed"}},
        {State::Plain, "addmultisigaddress", {1, KeyList(8)}, {-1, "AddCScript() failed"}},
        {State::Plain, "addmultisigaddress", {0, KeyList(1)},
         {-1, "a multisignature address must require at least one key to redeem"}},
        {State::Plain, "addmultisigaddress", {3, KeyList(2)},
         {-1, "not enough keys supplied (got 2 keys, but need at least 3 to redeem)"}},
        {State::Plain, "addmultisigaddress", {1, Array{strScript}}, {-1, strScript + " does not refer to a key"}},
        {State::Plain, "addmultisigaddress", {1, Array{strForeign}},
         {-1, "no full public key for address " + strForeign}},
        {State::Plain, "addmultisigaddress", {1, Array{"02abcd"}}, {-1, " Invalid public key: 02abcd"}},
        {State::Plain, "addmultisigaddress", {1, Array{"zz"}}, {-1, " Invalid public key: zz"}},
        {State::Plain, "addmultisigaddress", {1, KeyList(17)},
         {-1, "too many keys supplied (got 17 keys, at most 16 allowed)"}},
        {State::Plain, "signmessage", {"Zx", "m"}, {-3, "Invalid address"}},
        {State::Plain, "signmessage", {strScript, "m"}, {-3, "Address does not refer to key"}},
        {State::Plain, "signmessage", {strForeign, "m"}, {-4, "Private key not available"}},
        {State::Plain, "getnewaddress", {"*"}, {-11, "Invalid account name"}},
        {State::StakingOnly, "signmessage", {strOwn, "m"}, {-13, "Error: Wallet is unlocked for staking only."}},
        {State::Locked, "signmessage", {strOwn, "m"},
         {-13, "Error: Please enter the wallet passphrase with walletpassphrase first."}},
        {State::LockedEmptyPool, "getnewaddress", {}, {-12, "Error: Keypool ran out, please call keypoolrefill first"}},
        {State::LockedEmptyPool, "getnewpubkey", {}, {-12, "Error: Keypool ran out, please call keypoolrefill first"}},
    };
    for (const Case& c : cases) {
        Enter(c.state);
        // The dispatch takes cs_main and then cs_wallet: hold them in that order.
        LOCK2(cs_main, wallet->cs_wallet);
        const size_t nScripts = Records().size();
        const size_t nBook = wallet->mapAddressBook.size();
        EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected) << c.strMethod << " " << WriteJSON(c.params);
        EXPECT_EQ(Records().size(), nScripts) << c.strMethod;
        EXPECT_EQ(wallet->mapAddressBook.size(), nBook) << c.strMethod;
    }
}

TEST_F(RPCWalletKeys, NewAddressesComeFromThePool)
{
    // A refused account takes no key.
    std::set<int64_t> setPool;
    {
        LOCK(wallet->cs_wallet);
        setPool = wallet->setKeyPool;
    }
    EXPECT_EQ(CallRPCError("getnewaddress", {"*"}), (RPCError{-11, "Invalid account name"}));
    EXPECT_EQ(CallRPCError("getnewpubkey", {"*"}), (RPCError{-11, "Invalid account name"}));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, setPool);
    }

    // A plain wallet tops the pool up: it stays full, and the key is labelled.
    const std::string strAddress = CallRPC("getnewaddress", {"savings"}).GetStr();
    EXPECT_EQ(PoolSize(), static_cast<unsigned int>(KEYPOOL));  // full, less the key taken
    const CVexalonAddress address(strAddress);
    ASSERT_TRUE(address.IsValid());
    CKeyID keyID;
    ASSERT_TRUE(address.GetKeyID(keyID));
    EXPECT_TRUE(wallet->HaveKey(keyID));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[keyID], "savings");
    }
    // The empty account is written as a label too.
    const CVexalonAddress addressDefault(CallRPC("getnewaddress").GetStr());
    {
        LOCK(wallet->cs_wallet);
        ASSERT_EQ(wallet->mapAddressBook.count(addressDefault.Get()), 1u);
        EXPECT_EQ(wallet->mapAddressBook[addressDefault.Get()], "");
    }

    // getnewpubkey: the key's bytes in hex, in the address book as well.
    const std::vector<unsigned char> vchPubKey = ParseHex(CallRPC("getnewpubkey", {"coinbase"}).GetStr());
    const CPubKey pubkey(vchPubKey);
    ASSERT_TRUE(pubkey.IsFullyValid());
    EXPECT_EQ(vchPubKey.size(), 65u);  // the wallet makes uncompressed keys at its version
    EXPECT_TRUE(wallet->HaveKey(pubkey.GetID()));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[pubkey.GetID()], "coinbase");
    }

    // Locked: the pool's keys, lowest index first, without a top-up; then -12.
    Encrypt();
    const unsigned int nPool = PoolSize();
    ASSERT_GT(nPool, 1u);
    for (unsigned int i = 0; i < nPool; i++) {
        int64_t nLowest = 0;
        CKeyPool keypool;
        {
            LOCK(wallet->cs_wallet);
            nLowest = *wallet->setKeyPool.begin();
            CWalletDB(TEST_WALLET_FILE).ReadPool(nLowest, keypool);
        }
        const std::string strMethod = i % 2 ? "getnewpubkey" : "getnewaddress";
        const std::string strKey = CallRPC(strMethod).GetStr();
        EXPECT_EQ(strKey, i % 2 ? HexStr(keypool.vchPubKey) : CVexalonAddress(keypool.vchPubKey.GetID()).ToString());
        EXPECT_EQ(PoolSize(), nPool - i - 1);
    }
    EXPECT_EQ(CallRPCError("getnewaddress"),
              (RPCError{-12, "Error: Keypool ran out, please call keypoolrefill first"}));
}

// Each record a new address needs fails once in turn: its key, its pool
// entry, the pool entry's removal, its label; and an imported key's record.
// The call then fails, and the wallet holds in memory only keys it holds on
// disk. After a restart every address ever handed out is the wallet's, with
// its private key and its label, and none is handed out again.
TEST_F(RPCWalletKeys, FailedWritesHandOutNoAddressTwiceNorWithoutItsKey)
{
    struct Case {
        const char* pszOperation;
        const char* pszType;
        const char* pszMethod;
    };
    const Case cases[] = {
        {"write", "key", "getnewaddress"},   // the pool's top-up makes a key
        {"write", "pool", "getnewaddress"},  // and writes its entry
        {"erase", "pool", "getnewaddress"},  // the key taken leaves the pool
        {"erase", "pool", "getnewpubkey"},
        {"write", "name", "getnewaddress"},  // the label
        {"write", "name", "getnewpubkey"},
    };
    std::map<std::string, std::string> mapHanded;  // every address returned, with its label
    const auto hand = [&](const std::string& strMethod, const std::string& strLabel) {
        const Value reply = CallRPC(strMethod, {strLabel});
        const std::string strAddress = strMethod == "getnewpubkey"
                                           ? CVexalonAddress(CPubKey(ParseHex(reply.GetStr())).GetID()).ToString()
                                           : reply.GetStr();
        EXPECT_EQ(mapHanded.count(strAddress), 0u) << strAddress << " handed out twice";
        mapHanded[strAddress] = strLabel;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszOperation) + " " + c.pszType + " " + c.pszMethod);
        hand(c.pszMethod, "before");  // leaves the pool one short, so the next call tops it up
        const std::set<CKeyID> setBefore = Keys();
        SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strType) {
            return !(strOperation == c.pszOperation && strType == c.pszType);
        });
        const RPCError err = CallRPCError(c.pszMethod, {"failed"});
        SetDbOperationHookForTests({});
        EXPECT_NE(err.nCode, 0) << "the call succeeded";
        // A refill is one transaction: a key or pool entry that fails takes
        // the refill's keys out of the file and so out of memory too.
        const bool fRefillFails = std::string(c.pszOperation) == "write" &&
                                  (std::string(c.pszType) == "key" || std::string(c.pszType) == "pool");
        EXPECT_EQ(Keys().size(), setBefore.size() + (fRefillFails ? 0 : 1)) << err;
        hand(c.pszMethod, "after");
    }

    // An imported key whose record fails is not kept in memory either.
    CKey keyImport;
    keyImport.MakeNewKey(true);
    const std::string strImport = AddressOf(keyImport);
    SetDbOperationHookForTests([](const std::string& strOperation, const std::string& strType) {
        return !(strOperation == "write" && strType == "key");
    });
    EXPECT_EQ(CallRPCError("importprivkey", {KeyText(keyImport), "imported", false}),
              (RPCError{-4, "Error adding key to wallet"}));
    SetDbOperationHookForTests({});
    EXPECT_EQ(Member(CallRPC("validateaddress", {strImport}), "ismine"), Value(false));
    EXPECT_EQ(CallRPCError("dumpprivkey", {strImport}).nCode, -4);

    const std::set<CKeyID> setKeysInMemory = Keys();
    Restart();
    EXPECT_EQ(Keys(), setKeysInMemory);
    for (const auto& [strAddress, strLabel] : mapHanded) {
        EXPECT_EQ(Member(CallRPC("validateaddress", {strAddress}), "ismine"), Value(true)) << strAddress;
        EXPECT_EQ(CallRPC("dumpprivkey", {strAddress}).Type(), ValueType::Str) << strAddress;
        EXPECT_EQ(CallRPC("getaccount", {strAddress}), Value(strLabel)) << strAddress;
    }
    EXPECT_EQ(Member(CallRPC("validateaddress", {strImport}), "ismine"), Value(false));
    // The whole pool after the restart: no address comes back.
    for (int i = 0; i < 2 * (KEYPOOL + 1); i++)
        hand(i % 2 ? "getnewpubkey" : "getnewaddress", "later");
}

TEST_F(RPCWalletKeys, ReceivedByAddress)
{
    const CKey key = NewWalletKey();
    const std::string strAddress = AddressOf(key);
    const CScript script = PayToKeyHash(key);

    // A valid address of someone else: 0, a real, without reading minconf.
    const Value zero = CallRPC("getreceivedbyaddress", {ForeignAddress(), "x"});
    EXPECT_EQ(zero.Type(), ValueType::Real);
    EXPECT_EQ(WriteJSON(zero), "0.00000000");
    EXPECT_EQ(CallRPCError("getreceivedbyaddress", {strAddress, "x"}),
              (RPCError{-1, "value is type str, expected int"}));

    // Two payments and two more outputs in one confirmed transaction, another
    // payment two blocks later.
    const CTransaction tx1 = Fund({CTxOut(3 * COIN, script), CTxOut(1 * COIN, script),
                                   CTxOut(COIN, PayToKeyHash(NewWalletKey())),
                                   CTxOut(COIN, PayToKeyHash(NewWalletKey()))});
    const CTransaction tx2 = Fund({CTxOut(2 * COIN, script)});

    // A coinbase paying the address, and a transaction shaped as a coin stake
    // (its first output empty) paying it: neither counts. A payment of the
    // wallet's comes first, so that the block is one of proof of work.
    ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, script, 7 * COIN));
    CTransaction txStake;
    txStake.nTime = chain.Tip()->nTime;
    txStake.vin.push_back(CTxIn(COutPoint(tx1.GetHash(), 3)));
    txStake.vout = {CTxOut(), CTxOut(11 * COIN, script)};
    txStake.vout[0].SetEmpty();
    ASSERT_TRUE(txStake.IsCoinStake());
    AddBlock({Spend(tx1, 2, {CTxOut(COIN / 2, ChainFixture::PayToKey(chain.NewKey()))}), txStake});
    ASSERT_TRUE(IsStored(txStake.GetHash()));
    ASSERT_EQ(chain.Tip()->nHeight, 6);  // tx1 at height 2, tx2 at 4

    // One in the memory pool, one in neither chain nor pool.
    ASSERT_TRUE(Pool(Spend(tx2, 0, {CTxOut(COIN / 4, script)})));
    const CTransaction txNowhere = Spend(tx1, 1, {CTxOut(COIN / 8, script)});
    {
        LOCK2(cs_main, wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), txNowhere)));
    }

    struct Case {
        Value minconf;
        const char* pszAmount;
    };
    const Case cases[] = {
        {Value(), "6.00000000"},  // minconf 1
        {1, "6.00000000"},
        {3, "6.00000000"},   // tx2 is 3 deep
        {4, "4.00000000"},   // tx1 only, 5 deep
        {5, "4.00000000"},
        {6, "0.00000000"},
        {0, "6.25000000"},   // the pooled one too
        {-1, "6.37500000"},  // and the one in neither
    };
    for (const Case& c : cases) {
        Array params = {strAddress};
        if (!c.minconf.IsNull()) params.push_back(c.minconf);
        EXPECT_EQ(WriteJSON(CallRPC("getreceivedbyaddress", params)), c.pszAmount) << WriteJSON(c.minconf);
    }
}

TEST_F(RPCWalletKeys, ScriptAddresses)
{
    // A compressed and an uncompressed key, in the given order.
    CKey keyCompressed, keyUncompressed;
    keyCompressed.MakeNewKey(true);
    keyUncompressed.MakeNewKey(false);
    const std::string strAddress = CallRPC("addmultisigaddress", {1,
                                                                  Array{HexStr(keyCompressed.GetPubKey()),
                                                                        HexStr(keyUncompressed.GetPubKey())},
                                                                  "shared"})
                                       .GetStr();
    CScript expected;
    expected << OP_1 << keyCompressed.GetPubKey() << keyUncompressed.GetPubKey() << OP_2 << OP_CHECKMULTISIG;
    const CVexalonAddress address(strAddress);
    EXPECT_EQ(address.Get(), CTxDestination(CScriptID(expected)));
    CScript stored;
    ASSERT_TRUE(wallet->GetCScript(CScriptID(expected), stored));
    EXPECT_EQ(stored, expected);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[address.Get()], "shared");
    }
    // The "cscript" record is in the file: the script id, the script's bytes.
    const CScriptID id(expected);
    const DbRecord record{SerString("cscript") + std::string(id.begin(), id.end()),
                          std::string(1, static_cast<char>(expected.size())) +
                              std::string(expected.begin(), expected.end())};
    const std::vector<DbRecord> records = Records();
    EXPECT_NE(std::find(records.begin(), records.end(), record), records.end());

    // A key address of the wallet's own gives its full public key.
    const CKey keyOwn = NewWalletKey();
    CScript expectedOwn;
    expectedOwn << OP_2 << keyOwn.GetPubKey() << keyCompressed.GetPubKey() << OP_2 << OP_CHECKMULTISIG;
    EXPECT_EQ(CallRPC("addmultisigaddress", {2, Array{AddressOf(keyOwn), HexStr(keyCompressed.GetPubKey())}}).GetStr(),
              CVexalonAddress(CScriptID(expectedOwn)).ToString());

    // 7 uncompressed keys fit the 520 bytes, 8 do not; 15 compressed keys
    // fit, 16 do not, 17 are refused before the script is built.
    EXPECT_EQ(CallRPCError("addmultisigaddress", {7, KeyList(7)}), RPCError{});
    EXPECT_EQ(CallRPCError("addmultisigaddress", {7, KeyList(8)}), (RPCError{-1, "AddCScript() failed"}));
    Array keysCompressed;
    for (int i = 0; i < 15; i++) keysCompressed.emplace_back(HexStr(chain.NewKey().GetPubKey()));
    EXPECT_EQ(CallRPCError("addmultisigaddress", {15, keysCompressed}), RPCError{});
    keysCompressed.emplace_back(HexStr(chain.NewKey().GetPubKey()));
    EXPECT_EQ(CallRPCError("addmultisigaddress", {16, keysCompressed}), (RPCError{-1, "AddCScript() failed"}));
    keysCompressed.emplace_back(HexStr(keyCompressed.GetPubKey()));
    EXPECT_EQ(CallRPCError("addmultisigaddress", {2, keysCompressed}),
              (RPCError{-1, "too many keys supplied (got 17 keys, at most 16 allowed)"}));
    EXPECT_EQ(CallRPCError("addmultisigaddress", {2, Array{HexStr(keyCompressed.GetPubKey())}}),
              (RPCError{-1, "not enough keys supplied (got 1 keys, but need at least 2 to redeem)"}));

    // A hex key whose length does not fit its first byte, and one off the curve.
    const std::string strCut = HexStr(keyCompressed.GetPubKey()).substr(0, 64);
    EXPECT_EQ(CallRPCError("addmultisigaddress", {1, Array{strCut}}), (RPCError{-1, " Invalid public key: " + strCut}));
    const std::string strOffCurve = "02" + std::string(64, '0');
    EXPECT_EQ(CallRPCError("addmultisigaddress", {1, Array{strOffCurve}}),
              (RPCError{-1, " Invalid public key: " + strOffCurve}));
    EXPECT_EQ(CallRPCError("addmultisigaddress", {1, Array{5}}), (RPCError{-1, "value is type int, expected str"}));

    // addredeemscript takes any bytes as the script.
    const std::string strRedeem = CallRPC("addredeemscript", {"00ff6a", "odd"}).GetStr();
    const std::vector<unsigned char> vchOdd = ParseHex("00ff6a");
    const CScript odd(vchOdd.data(), vchOdd.data() + vchOdd.size());
    EXPECT_EQ(strRedeem, CVexalonAddress(CScriptID(odd)).ToString());
    EXPECT_TRUE(wallet->HaveCScript(CScriptID(odd)));
    const RPCError notHex{-8, "redeemScript must be hexadecimal string (not '')"};
    EXPECT_EQ(CallRPCError("addredeemscript", {""}), notHex);
    EXPECT_EQ(CallRPCError("addredeemscript", {5}), notHex);
    EXPECT_EQ(CallRPCError("addredeemscript", {"51", "*"}), (RPCError{-11, "Invalid account name"}));
}

// The signature's 65 bytes recover the address's key, computed by python3
// from the curve's own arithmetic; compressed keys carry header 31-34,
// uncompressed ones 27-30.
TEST_F(RPCWalletKeys, SignedMessagesRecoverTheKey)
{
    CKey keyCompressed, keyUncompressed;
    keyCompressed.MakeNewKey(true);
    keyUncompressed.MakeNewKey(false);
    wallet->AddKey(keyCompressed);
    wallet->AddKey(keyUncompressed);

    const std::string messages[] = {"", "hello", std::string("line\r\nbreak\0nul", 15), std::string(300, 'x'),
                                    "\xc3\xa9t\xc3\xa9"};
    std::string strInput;
    std::vector<std::string> vExpected;
    for (const CKey& key : {keyCompressed, keyUncompressed}) {
        for (const std::string& strMessage : messages) {
            const std::string strSig = CallRPC("signmessage", {AddressOf(key), strMessage}).GetStr();
            strInput += AddressOf(key) + " x" + HexStr(strMessage) + " " + strSig + "\n";
            vExpected.push_back(HexStr(key.GetPubKey()));
        }
    }

    std::istringstream out(RunPython(ReadFile(TestsSourceDir() + "/rpc/signmessage_reference.py"), strInput));
    size_t n = 0;
    std::string strLength, strHeader, strPubKey, strMatch;
    while (out >> strLength >> strHeader >> strPubKey >> strMatch) {
        ASSERT_LT(n, vExpected.size());
        EXPECT_EQ(strLength, "88");
        const int nHeader = std::stoi(strHeader);
        if (n < std::size(messages)) {
            EXPECT_TRUE(nHeader >= 31 && nHeader <= 34) << nHeader;
        } else {
            EXPECT_TRUE(nHeader >= 27 && nHeader <= 30) << nHeader;
        }
        EXPECT_EQ(strPubKey, vExpected[n]);
        EXPECT_EQ(strMatch, "match");
        n++;
    }
    EXPECT_EQ(n, vExpected.size());
}

// makekeypair: a fresh uncompressed key each call, outside the wallet, whose
// DER private key openssl reads back to the same public key.
TEST_F(RPCWalletKeys, KeyPairsStandAlone)
{
    std::set<CKeyID> setBefore;
    wallet->GetKeys(setBefore);
    const Value first = CallRPC("makekeypair");
    const Value second = CallRPC("makekeypair", {"Zelvo"});
    EXPECT_EQ(MemberNames(first), (std::vector<std::string>{"PrivateKey", "PublicKey"}));
    EXPECT_NE(FindValue(first.GetObj(), "PrivateKey").GetStr(), FindValue(second.GetObj(), "PrivateKey").GetStr());
    EXPECT_NE(FindValue(first.GetObj(), "PublicKey").GetStr(), FindValue(second.GetObj(), "PublicKey").GetStr());
    EXPECT_EQ(CallRPCError("makekeypair", {5}), (RPCError{-1, "value is type int, expected str"}));

    for (const Value& pair : {first, second}) {
        const std::string strPubKey = FindValue(pair.GetObj(), "PublicKey").GetStr();
        ASSERT_EQ(strPubKey.size(), 130u);
        EXPECT_EQ(strPubKey.substr(0, 2), "04");
        EXPECT_FALSE(wallet->HaveKey(CPubKey(ParseHex(strPubKey)).GetID()));

        TempDir dir("zelvo-keypair");
        const std::vector<unsigned char> vchDer = ParseHex(FindValue(pair.GetObj(), "PrivateKey").GetStr());
        WriteFile(dir.Path() / "key.der", std::string(vchDer.begin(), vchDer.end()));
        std::string strText;
        ASSERT_TRUE(RunAndRead("openssl ec -inform DER -in '" + (dir.Path() / "key.der").string() +
                                   "' -noout -text 2>/dev/null",
                               strText));
        // The "pub:" block: hex bytes with colons over several lines.
        const size_t nPub = strText.find("pub:");
        ASSERT_NE(nPub, std::string::npos) << strText;
        std::string strHex;
        for (size_t j = nPub + 4; j < strText.size() && !std::isupper(static_cast<unsigned char>(strText[j])); j++)
            if (std::isxdigit(static_cast<unsigned char>(strText[j]))) strHex += strText[j];
        EXPECT_EQ(strHex.substr(0, 130), strPubKey);
    }
    std::set<CKeyID> setAfter;
    wallet->GetKeys(setAfter);
    EXPECT_EQ(setAfter, setBefore);
}
