// The RPC dispatch table and the execution of one command: the handler type
// and its help convention, the table rows, tableRPC, one parsed request, and
// the dispatch layer's own commands help and stop.
//
// Adding commands: a command file (rpc/<family>.cpp) defines its handlers and
// a function returning its rows,
//     std::span<const CRPCCommand> <Family>RPCCommands()
//     {
//         static const CRPCCommand vRows[] = {
//             //  name             handler         okSafeMode threadSafe reqWallet
//             {"getblockcount", &getblockcount, true, false, false},
//         };
//         return vRows;
//     }
// declares that function in its header, and dispatch.cpp lists it among the
// rows of tableRPC.
#ifndef ZELVO_RPC_DISPATCH_H
#define ZELVO_RPC_DISPATCH_H

#include "rpc/jsonvalue.h"

#include <map>
#include <span>
#include <string>
#include <vector>

// A command handler: takes the call's parameters and the help flag, returns
// the result.
//
// The help convention. The handler first tests fHelp and params.size(): when
// fHelp is set or the count is outside the command's range it throws
// std::runtime_error with its usage text and does nothing else (no lock is
// held then). The text's first line is the synopsis, the name followed by its
// parameters, optional ones in brackets ("getblock <hash> [txinfo]"); lines
// of explanation follow, separated by "\n".
//
// Failures are thrown, never returned: JSONRPCError(code, message) from
// rpc/protocol.h for a coded error (RPCErrorCode); any other std::exception
// (usage texts, the accessors' type errors, "Block number out of range.")
// reaches the caller as RPC_MISC_ERROR (-1) with its text. A negative answer
// (an invalid address, a signature that does not verify) is a result.
using RPCActor = Value (*)(const Array& params, bool fHelp);

// One row of the dispatch table.
struct CRPCCommand {
    std::string strName;  // the name the caller writes in "method"
    RPCActor pfnActor;
    bool fOkSafeMode;     // may run while the node is in safe mode
    bool fThreadSafe;     // runs without cs_main and cs_wallet (takes its own locks)
    bool fReqWallet;      // exists only while the node has a wallet (pwalletMain)
};

// Commands by name. Built once before any caller runs and read-only after, so
// it is read from any thread without a lock.
class CRPCTable
{
public:
    // Indexes every row of the lists, in order: a later row of the same name
    // replaces an earlier one. The table points to the rows, which must
    // outlive it (static arrays).
    explicit CRPCTable(const std::vector<std::span<const CRPCCommand>>& vRowLists);

    // The row of a name (exact, case-sensitive); null when none has it.
    const CRPCCommand* operator[](const std::string& strName) const;

    // The names of all rows, sorted byte-wise.
    std::vector<std::string> listCommands() const;

    // Runs one command and returns its result. Refusals and the handler's
    // failures are thrown as JSON-RPC error objects (Object with "code" and
    // "message"), in this order: no row, RPC_METHOD_NOT_FOUND "Method not
    // found"; a wallet row without a wallet, RPC_METHOD_NOT_FOUND "Method not
    // found (disabled)"; a row refused in safe mode while GetWarnings("rpc")
    // is not empty and -disablesafemode is off, RPC_FORBIDDEN_BY_SAFE_MODE
    // "Safe mode: <warning>". Then the handler runs with fHelp false, without
    // locks for a thread-safe row, else under cs_main and, when the node has a
    // wallet, its cs_wallet, held for the whole call. An error object the
    // handler throws passes unchanged; a std::exception becomes RPC_MISC_ERROR
    // with its text; anything else (boost::thread_interrupted) passes as it is.
    // Any thread; the caller must not hold cs_wallet without cs_main.
    Value execute(const std::string& strMethod, const Array& params) const;

    // The usage texts: for an empty strCommand the first line of every
    // command's, sorted by name; else the whole text of that command. Rows
    // needing the wallet are left out while the node has none. Joined by
    // "\n", without a final one; "help: unknown command: <name>" when nothing
    // matches. Calls the handlers in help mode without locks; never throws for
    // an unknown name.
    std::string help(const std::string& strCommand) const;

private:
    std::map<std::string, const CRPCCommand*> mapCommandRows;
};

// The process's one dispatch table: every command file's rows. The RPC
// server and the debug console run commands through it.
extern const CRPCTable tableRPC;

// One call read from a request object.
struct JSONRequest {
    Value id;            // null when the request has none
    std::string strMethod;
    Array params;

    // Fills the members from a request object; the other members of the
    // object are ignored. id is taken first (the first "id" member), so that
    // it is known when a later check throws. Throws JSONRPCError
    // RPC_INVALID_REQUEST "Invalid Request object" when the request is not an
    // object, "Missing method" for an absent or null "method", "Method must be
    // a string", "Params must be an array" for "params" neither array nor
    // null (absent or null give no parameters). Logs "ThreadRPCServer
    // method=<name>" in the category "rpc" (the name up to its first control
    // character, at most 64 characters), except for getwork and
    // getblocktemplate.
    void parse(const Value& valRequest);
};

// Whether a command's parameters or result carry a secret (a passphrase or a
// private key): encryptwallet, walletpassphrase, walletpassphrasechange,
// makekeypair, dumpprivkey, importprivkey, signrawtransaction and sendalert. The server
// wipes the body, the parsed request and the reply text of such a call
// before it frees them.
bool IsSecretCommand(const std::string& strMethod);

// The rows of the dispatch layer's own commands, help and stop.
std::span<const CRPCCommand> DispatchRPCCommands();

#endif // ZELVO_RPC_DISPATCH_H
