// No secret of the passphrase commands or of makekeypair reaches the log or
// the program's output, with every debug category on: the commands run
// through curl and the real server (single calls and a batch) and through
// tableRPC.execute, then debug.log and everything written to standard output
// and standard error are searched.
#include "rpc/walletupkeep.h"

#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"
#include "util/args.h"
#include "util/log.h"

#include "common/debugcategories.h"
#include "common/files.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

const auto* const debugAll = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({""}, true));

std::string Upper(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(), [](unsigned char c) { return std::toupper(c); });
    return str;
}

// The 32 secret bytes, as hex, of a DER private key in hex: they follow the
// octet string's tag and length, 04 20.
std::string SecretOf(const std::string& strDerHex)
{
    const size_t nStart = strDerHex.find("0420");
    EXPECT_NE(nStart, std::string::npos) << strDerHex;
    return nStart == std::string::npos ? strDerHex : strDerHex.substr(nStart + 4, 64);
}

} // namespace

class RPCWalletSecrets : public RPCWalletTest
{
};

TEST_F(RPCWalletSecrets, NoneInTheLogOrTheOutput)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string strFirst = "first-" + RandomPassword(20);
    const std::string strSecond = "second \"quoted\" " + RandomPassword(20);  // escaped on the wire
    const std::string strWrong = "wrong-" + RandomPassword(20);
    std::vector<std::string> vSecrets = {strFirst, strSecond, strWrong};
    {
        TestRPCServer server;
        ASSERT_TRUE(server.Started()) << server.Refusal();
        vSecrets.push_back(server.Password());
        auto Post = [&](const std::string& strBody) {
            const std::string strFile = (GetDataDir() / "request.json").string();
            WriteFile(strFile, strBody);
            const std::string strReply = ShellOutput("curl -s -m 20 --user " + server.UserColonPassword() +
                                                     " --data-binary @" + strFile + " " + server.Url());
            WriteFile(strFile, "");
            return strReply;
        };
        auto Call = [&](const std::string& strMethod, const Array& params) {
            return Post(WriteJSON(Object{Pair("method", strMethod), Pair("params", params), Pair("id", 1)}));
        };

        EXPECT_NE(Call("encryptwallet", {strFirst}).find("wallet encrypted"), std::string::npos);
        fRequestShutdown = false;
        EXPECT_NE(Call("walletpassphrase", {strWrong, 60}).find("-14"), std::string::npos);
        EXPECT_NE(Call("walletpassphrase", {strFirst, 60}).find("\"error\":null"), std::string::npos);
        EXPECT_NE(Call("walletpassphrasechange", {strFirst, strSecond}).find("\"error\":null"), std::string::npos);
        EXPECT_NE(Call("walletpassphrasechange", {strWrong, strSecond}).find("-14"), std::string::npos);
        EXPECT_NE(Call("walletpassphrase", {strSecond, 60, true}).find("\"error\":null"), std::string::npos);
        EXPECT_NE(Call("walletlock", {}).find("\"error\":null"), std::string::npos);

        // Key pairs: single calls, a batch, and the table directly.
        std::vector<std::string> vReplies = {Call("makekeypair", {}), Call("makekeypair", {"prefix"})};
        vReplies.push_back(Post(WriteJSON(Array{
            Object{Pair("method", "walletpassphrase"), Pair("params", Array{strSecond, 60}), Pair("id", 2)},
            Object{Pair("method", "makekeypair"), Pair("params", Array{}), Pair("id", 3)}})));
        for (const std::string& strReply : vReplies) {
            Value reply;
            ASSERT_TRUE(ReadJSON(strReply, reply)) << strReply;
            const Value& result = reply.Type() == ValueType::Array
                                      ? FindValue(reply.GetArray()[1].GetObj(), "result")
                                      : FindValue(reply.GetObj(), "result");
            vSecrets.push_back(SecretOf(FindValue(result.GetObj(), "PrivateKey").GetStr()));
        }
        vSecrets.push_back(SecretOf(FindValue(CallRPC("makekeypair").GetObj(), "PrivateKey").GetStr()));
        EXPECT_EQ(CallRPC("walletpassphrase", {strSecond, 600}), Value());
        EXPECT_FALSE(wallet->IsLocked());
    }
    const std::string strOutput = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    const std::string strLog = ReadFile(GetDataDir() / "debug.log");
    // The log was written, by the server and in the categories.
    ASSERT_NE(strLog.find("ThreadRPCServer method=walletpassphrasechange"), std::string::npos);
    ASSERT_NE(strLog.find("ThreadRPCServer method=makekeypair"), std::string::npos);
    for (const std::string& strSecret : vSecrets) {
        ASSERT_GE(strSecret.size(), 20u);
        for (const std::string& strForm : {strSecret, Upper(strSecret), strSecret.substr(0, 16)}) {
            EXPECT_EQ(strLog.find(strForm), std::string::npos) << strForm;
            EXPECT_EQ(strOutput.find(strForm), std::string::npos) << strForm;
        }
    }
}
