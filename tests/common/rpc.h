// Running RPC commands in tests the way the server and the console do, and
// reading the error objects they throw.
#ifndef ZELVO_TESTS_COMMON_RPC_H
#define ZELVO_TESTS_COMMON_RPC_H

#include "rpc/dispatch.h"
#include "rpc/jsonvalue.h"
#include "rpc/jsonwriter.h"
#include "rpc/protocol.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Values print as their compact text in test failures.
inline void PrintTo(const Value& value, std::ostream* os) { *os << WriteJSON(value); }

// The names of an object's members, in order (repeated names included).
inline std::vector<std::string> MemberNames(const Value& value)
{
    std::vector<std::string> vNames;
    for (const Pair& pair : value.GetObj()) vNames.push_back(pair.name);
    return vNames;
}

// The code and message of an error object; {0, ""} for no error.
struct RPCError {
    int nCode = 0;
    std::string strMessage;
    bool operator==(const RPCError&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RPCError& error)
{
    return os << error.nCode << " \"" << error.strMessage << "\"";
}

// What f throws as the dispatch would report it: an error object's code and
// message, or RPC_MISC_ERROR and the text of any other std::exception.
inline RPCError ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Object& error) {
        return {FindValue(error, "code").GetInt(), FindValue(error, "message").GetStr()};
    } catch (const std::exception& e) {
        return {RPC_MISC_ERROR, e.what()};
    }
    return {};
}

// tableRPC.execute of a command; a thrown error object fails the test and
// gives null. Static: the network client's CallRPC (rpc/client.h) takes the
// same parameters, and in a program that links it (the desktop tests, since
// the debug console converts parameters with the client's RPCConvertValues)
// its definition would replace an external inline one at link time.
static inline Value CallRPC(const std::string& strMethod, const Array& params = {})
{
    try {
        return tableRPC.execute(strMethod, params);
    } catch (const Object& error) {
        ADD_FAILURE() << strMethod << ": " << WriteJSON(error);
    }
    return Value();
}

// The error tableRPC.execute throws for a command; {0, ""} when it succeeds.
inline RPCError CallRPCError(const std::string& strMethod, const Array& params = {})
{
    return ErrorOf([&] { tableRPC.execute(strMethod, params); });
}

#endif // ZELVO_TESTS_COMMON_RPC_H
