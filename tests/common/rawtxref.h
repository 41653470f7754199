// python3 reading raw transactions and building output scripts on its own
// (tests/rpc/rawtx_reference.py), for the raw-transaction command tests.
#ifndef ZELVO_TESTS_COMMON_RAWTXREF_H
#define ZELVO_TESTS_COMMON_RAWTXREF_H

#include "chain/chainparams.h"
#include "rpc/jsonreader.h"
#include "rpc/jsonvalue.h"

#include "common/files.h"
#include "common/python.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The answers of the reference to the requests ("tx <hex>", "script
// <address>"), one JSON value each; the test fails when one does not read.
inline std::vector<Value> AskRawTxReference(const std::vector<std::string>& vRequests)
{
    std::string strInput = std::to_string(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)[0]) + " " +
                           std::to_string(Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS)[0]) + "\n";
    for (const std::string& strRequest : vRequests) strInput += strRequest + "\n";
    const std::string strOut =
        RunPython(ReadFile(std::string(ZELVO_TESTS_SOURCE_DIR) + "/rpc/rawtx_reference.py"), strInput);
    std::vector<Value> vAnswers;
    std::istringstream lines(strOut);
    for (std::string strLine; std::getline(lines, strLine);) {
        Value answer;
        EXPECT_TRUE(ReadJSON(strLine, answer)) << strLine;
        vAnswers.push_back(answer);
    }
    EXPECT_EQ(vAnswers.size(), vRequests.size()) << strOut;
    vAnswers.resize(vRequests.size());
    return vAnswers;
}

// The reference's reading of one raw transaction.
inline Object DecodeByReference(const std::string& strHex)
{
    const Value answer = AskRawTxReference({"tx " + strHex})[0];
    return answer.Type() == ValueType::Obj ? answer.GetObj() : Object();
}

#endif // ZELVO_TESTS_COMMON_RAWTXREF_H
