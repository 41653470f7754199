// The command-line client of the RPC server (one call per run, its result or
// error printed) and the conversion of command-line words into JSON
// parameters that it shares with the desktop debug console.
#ifndef ZELVO_RPC_CLIENT_H
#define ZELVO_RPC_CLIENT_H

#include "rpc/jsonvalue.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// A parameter whose command-line word is read as JSON: the command's name
// (exact, case included) and the parameter's 0-based position.
struct CRPCConvertRow {
    const char* strMethod;
    int nParamIndex;
};

// The (command, position) pairs read as JSON. Built once during static
// initialisation and never changed, so it is read from any thread.
class CRPCConvertTable
{
public:
    CRPCConvertTable();
    bool convert(const std::string& strMethod, int nParamIndex) const
    {
        return members.count({strMethod, nParamIndex}) > 0;
    }

private:
    std::set<std::pair<std::string, int>> members;
};

extern const CRPCConvertTable rpcConvertTable;

// One JSON value per word, in order: a word at a listed position is read as
// JSON, every other word stays a string. Throws std::runtime_error "Error
// parsing JSON:" followed by the word when a listed word is not JSON. The
// method is not looked up in the dispatch table. Any thread.
Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& vParams);

// One call to the node given by the options: "-rpcconnect" (default
// 127.0.0.1), "-rpcport" (default the network's RPC port), "-rpcuser" and
// "-rpcpassword" (Basic authorization; at least one must be set), "-rpcssl"
// (TLS, verified against the system's certificate store plus the
// "-rpcsslcertificatechainfile" file when it exists, the server's name or
// address checked against "-rpcconnect"), "-rpcwait" (retry the connection
// once a second). Returns the reply object. Throws std::runtime_error with
// "couldn't connect to server", "incorrect rpcuser or rpcpassword
// (authorization failed)", "server returned HTTP error <status>" (statuses
// above 400 but 404 and 500), "no response from server" (also after a failed
// exchange or TLS check), "couldn't parse reply from server", "expected reply
// to have result, error and id properties", the missing-password advice, a
// type error for a reply that is not an object; resolution errors pass as
// they are.
Object CallRPC(const std::string& strMethod, const Array& params);

// The client's entry: skips leading switches ("-..." or "/..."), takes the
// method and its parameter words, calls CallRPC and prints the outcome: a
// null result nothing, a string result bare, any other result as indented
// JSON (standard output, status 0); an error reply "error: " and the compact
// error object (standard error, status |code|); a client failure "error: "
// and its message (standard error, status 87). A thread interruption passes
// through; an exception without a message goes to PrintException.
int CommandLineRPC(int argc, char* argv[]);

#endif // ZELVO_RPC_CLIENT_H
