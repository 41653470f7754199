// No private key text of the key commands reaches the log or the program's
// output, with every debug category on: dumpprivkey, importprivkey,
// signrawtransaction with given keys, dumpwallet and importwallet run through
// curl and the real server and through tableRPC.execute, then debug.log and
// everything written to standard output and standard error are searched for
// every key text and secret.
#include "rpc/walletdump.h"

#include "chain/base58.h"
#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"
#include "util/strencodings.h"

#include "common/debugcategories.h"
#include "common/files.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs while the program's globals are set up, so the environment is registered before the tests
// start. GoogleTest takes ownership of the object; the pointer must not be deleted here.
const auto* const debugAll = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({""}, true));

std::string Upper(std::string str)
{
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(str.begin(), str.end(), str.begin(), [](unsigned char c) { return std::toupper(c); });
    return str;
}

} // namespace

class RPCKeySecrets : public RPCWalletTest
{
};

TEST_F(RPCKeySecrets, NoneInTheLogOrTheOutput)
{
    // Capture starts before the first key is made. GoogleTest redirects the file descriptors
    // themselves, so what a child process writes to an inherited stream is caught as well.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    FundWallet(2, 10 * COIN);
    std::vector<CKey> vKeys;  // every key whose text goes over the wire or into a file
    // Each key is recorded as it is made, so a key used in a call below cannot be left out of the
    // search. keyHeld comes from the wallet and is added by hand.
    auto NewKey = [&] {
        CKey key;
        key.MakeNewKey(true);
        vKeys.push_back(key);
        return key;
    };
    const CKey keyHeld = NewWalletKey();
    vKeys.push_back(keyHeld);
    const boost::filesystem::path pathDump = GetDataDir() / "keys.dump";
    const boost::filesystem::path pathImport = GetDataDir() / "import.dump";
    // Three kinds of line: a new key with a label, a key the wallet already holds, and a new key
    // with an x where the others have a time. The import further down is expected to report no
    // error for the file.
    WriteFile(pathImport, KeyText(NewKey()) + " 2015-10-09T12:00:00Z label=one\n" + KeyText(keyHeld) +
                              " 2015-10-09T12:00:00Z\n" + KeyText(NewKey()) + " x reserve=1\n");
    {
        TestRPCServer server;
        ASSERT_TRUE(server.Started()) << server.Refusal();
        // The request goes to curl through a file, which keeps key texts off the command line.
        // curl has finished when ShellOutput returns, so the file can be emptied then; the next
        // call writes it again.
        auto Call = [&](const std::string& strMethod, const Array& params) {
            const std::string strFile = (GetDataDir() / "request.json").string();
            WriteFile(strFile, WriteJSON(Object{Pair("method", strMethod), Pair("params", params), Pair("id", 1)}));
            const std::string strReply = ShellOutput("curl -s -m 20 --user " + server.UserColonPassword() +
                                                     " --data-binary @" + strFile + " " + server.Url());
            WriteFile(strFile, "");
            Value reply;
            EXPECT_TRUE(ReadJSON(strReply, reply)) << strMethod;
            return reply.Type() == ValueType::Obj ? reply.GetObj() : Object();
        };

        EXPECT_EQ(FindValue(Call("dumpprivkey", {AddressOf(keyHeld)}), "result"), Value(KeyText(keyHeld)));
        EXPECT_EQ(FindValue(Call("importprivkey", {KeyText(NewKey()), "imported", false}), "error"), Value());
        // A key text with one character too many is refused with code -5, the first member of the
        // error object. This takes a key through the failure path, where a message could quote its
        // input.
        EXPECT_EQ(FindValue(Call("importprivkey", {KeyText(NewKey()) + "x"}), "error").GetObj()[0].value, Value(-5));
        EXPECT_EQ(FindValue(Call("dumpwallet", {pathDump.string()}), "error"), Value());
        EXPECT_EQ(FindValue(Call("importwallet", {pathImport.string()}), "error"), Value());

        Array inputs;
        const Value unspent = CallRPC("listunspent");
        for (const Value& entry : unspent.GetArray())
            inputs.emplace_back(Object{Pair("txid", FindValue(entry.GetObj(), "txid")),
                                       Pair("vout", FindValue(entry.GetObj(), "vout"))});
        const std::string strRaw =
            CallRPC("createrawtransaction", {inputs, Object{Pair(ForeignAddress(), 19)}}).GetStr();
        // The key given here owns none of the inputs, so signing stays incomplete although the
        // wallet holds the right keys. The next call gives no keys, and the wallet completes the
        // same transaction.
        const Object signedGiven = Call("signrawtransaction", {strRaw, Value(), Array{KeyText(NewKey())}});
        EXPECT_EQ(FindValue(FindValue(signedGiven, "result").GetObj(), "complete"), Value(false));
        const Object signedWallet = Call("signrawtransaction", {strRaw});
        EXPECT_EQ(FindValue(FindValue(signedWallet, "result").GetObj(), "complete"), Value(true));

        // The console's way, through the table.
        EXPECT_EQ(CallRPC("dumpprivkey", {AddressOf(keyHeld)}), Value(KeyText(keyHeld)));
        EXPECT_EQ(CallRPC("importprivkey", {KeyText(NewKey()), "", false}), Value());
        EXPECT_EQ(CallRPC("signrawtransaction", {strRaw, Value(), Array{KeyText(NewKey())}}).Type(), ValueType::Obj);
    }
    // Collecting the text ends both captures, so failure messages printed further down, which
    // quote the secrets, do not get into strOutput.
    const std::string strOutput = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    // Every key of the dump too.
    std::istringstream dump(ReadFile(pathDump));
    std::vector<std::string> vTexts;
    // The key text is the first field of a line. On a line without a space, find gives npos and
    // substr takes the whole line.
    for (std::string strLine; std::getline(dump, strLine);)
        if (!strLine.empty() && strLine[0] != '#') vTexts.push_back(strLine.substr(0, strLine.find(' ')));
    EXPECT_GE(vTexts.size(), 8u);
    // Each key is searched for in two forms: its text and its 32 bytes as 64 hex digits.
    for (const CKey& key : vKeys) {
        vTexts.push_back(KeyText(key));
        vTexts.push_back(HexStr(key.begin(), key.end()));
    }

    const std::string strLog = ReadFile(GetDataDir() / "debug.log");
    // These lines prove that the log was written and that the commands reached it; without them an
    // empty log would pass the search below.
    ASSERT_NE(strLog.find("ThreadRPCServer method=importwallet"), std::string::npos);
    ASSERT_NE(strLog.find("ThreadRPCServer method=signrawtransaction"), std::string::npos);
    ASSERT_NE(strLog.find("Importing "), std::string::npos);
    for (const std::string& strSecret : vTexts) {
        // A short string could match by chance, and an empty one is found in any text, so the
        // length is checked first.
        ASSERT_GE(strSecret.size(), 50u);
        // The capitals catch hex written in upper case, and the first 16 characters catch a text
        // that was cut short.
        for (const std::string& strForm : {strSecret, Upper(strSecret), strSecret.substr(0, 16)}) {
            EXPECT_EQ(strLog.find(strForm), std::string::npos) << strForm;
            EXPECT_EQ(strOutput.find(strForm), std::string::npos) << strForm;
        }
    }
}
