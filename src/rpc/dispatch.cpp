// The dispatch table, command execution, request parsing, and help and stop.
#include "rpc/dispatch.h"

#include "chain/chainstate.h"
#include "chain/warnings.h"
#include "rpc/blockchain.h"
#include "rpc/blocktemplate.h"
#include "rpc/mining.h"
#include "rpc/network.h"
#include "rpc/nodestatus.h"
#include "rpc/protocol.h"
#include "rpc/rawsend.h"
#include "rpc/rawsign.h"
#include "rpc/rawtransaction.h"
#include "rpc/walletaccounts.h"
#include "rpc/walletdump.h"
#include "rpc/walletkeys.h"
#include "rpc/walletlabels.h"
#include "rpc/walletlistings.h"
#include "rpc/walletsend.h"
#include "rpc/walletupkeep.h"
#include "rpc/work.h"
#include "util/args.h"
#include "util/format.h"
#include "util/log.h"
#include "util/shutdown.h"
#include "wallet/wallet.h"

#include <set>
#include <stdexcept>

// Turns a request object into a handler call. parse reads the id, method and parameters; execute
// looks the method up, applies the wallet and safe mode rules, takes the locks its row asks for
// and runs the handler. Handlers also document themselves: help calls them with the flag set and
// collects the usage text they throw. The rows stay in static arrays, and the table holds only
// pointers to them.
CRPCTable::CRPCTable(const std::vector<std::span<const CRPCCommand>>& vRowLists)
{
    for (const std::span<const CRPCCommand>& vRows : vRowLists)
        for (const CRPCCommand& row : vRows)
            mapCommandRows[row.strName] = &row;
}

const CRPCCommand* CRPCTable::operator[](const std::string& strName) const
{
    // find leaves the map unchanged, whereas the map's own operator[] would insert a null row for
    // an unknown name.
    const auto it = mapCommandRows.find(strName);
    return it == mapCommandRows.end() ? nullptr : it->second;
}

std::vector<std::string> CRPCTable::listCommands() const
{
    std::vector<std::string> vNames;
    for (const auto& item : mapCommandRows)
        vNames.push_back(item.first);
    return vNames;
}

Value CRPCTable::execute(const std::string& strMethod, const Array& params) const
{
    const CRPCCommand* pcmd = (*this)[strMethod];
    if (pcmd == nullptr)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found");
    // Tested before the handler runs, so a handler whose row needs the wallet can use pwalletMain
    // without a null check.
    if (pcmd->fReqWallet && pwalletMain == nullptr)
        throw JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found (disabled)");

    // Fetched once, so that the text tested is also the text reported.
    const std::string strWarning = GetWarnings("rpc");
    if (!strWarning.empty() && !GetBoolArg("-disablesafemode", false) && !pcmd->fOkSafeMode)
        throw JSONRPCError(RPC_FORBIDDEN_BY_SAFE_MODE, "Safe mode: " + strWarning);

    try {
        if (pcmd->fThreadSafe)
            return pcmd->pfnActor(params, false);
        // Without a wallet there is no cs_wallet to lock; going on to LOCK2 would dereference
        // null.
        if (pwalletMain == nullptr) {
            LOCK(cs_main);
            return pcmd->pfnActor(params, false);
        }
        // cs_main comes before cs_wallet. A thread that held only cs_wallet here would take them
        // in the opposite order and could deadlock with another command.
        LOCK2(cs_main, pwalletMain->cs_wallet);
        return pcmd->pfnActor(params, false);
    } catch (const Object&) {
        // An error object is a vector, not a std::exception, so the clause below would not catch
        // it; rethrowing keeps its code and message.
        throw;
    } catch (const std::exception& e) {
        // The locks belong to the try block, so they are already released when this error is
        // built.
        throw JSONRPCError(RPC_MISC_ERROR, e.what());
    }
}

std::string CRPCTable::help(const std::string& strCommand) const
{
    std::string strRet;
    for (const auto& [strName, pcmd] : mapCommandRows) {
        if (!strCommand.empty() && strName != strCommand)
            continue;
        // A wallet command asked for by name is skipped as well, and so ends up reported as
        // unknown.
        if (pcmd->fReqWallet && pwalletMain == nullptr)
            continue;
        try {
            // The text arrives only by exception: a handler that returned normally in help mode
            // would add nothing, and its result is dropped.
            pcmd->pfnActor(Array(), true);
        } catch (const std::exception& e) {
            std::string strHelp = e.what();
            // The listing keeps just the synopsis: "stop\nStop Zelvo server." becomes "stop". A
            // text without a newline is kept whole.
            if (strCommand.empty())
                if (const size_t nNewline = strHelp.find('\n'); nNewline != std::string::npos)
                    strHelp.resize(nNewline);
            strRet += strHelp + "\n";
        }
    }
    if (strRet.empty())
        strRet = strprintf("help: unknown command: %s\n", strCommand);
    // The string is never empty here, since both the collected texts and the unknown-command
    // message end in a newline; pop_back on an empty string would be undefined.
    strRet.pop_back();
    return strRet;
}

namespace {

// The longest method name the log shows; no command's name comes near it.
constexpr size_t MAX_LOGGED_METHOD = 64;

// A client's method name as one log line may show it: up to its first control
// character, so that a name cannot begin lines of its own, and bounded.
std::string LoggedMethodName(const std::string& strMethod)
{
    size_t nLength = 0;
    while (nLength < strMethod.size() && nLength < MAX_LOGGED_METHOD) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as a control
        // character; unsigned, it passes.
        const unsigned char c = static_cast<unsigned char>(strMethod[nLength]);
        if (c < 0x20 || c == 0x7f) break;
        nLength++;
    }
    // For "getinfo\nabc" the loop stops at length 7, giving "getinfo"; a name that starts with a
    // control character gives an empty text.
    return strMethod.substr(0, nLength);
}

} // namespace

// Members are filled one after another, so a throw leaves the later ones as they were: after a
// params error, id and strMethod are set but params keeps its former contents.
void JSONRequest::parse(const Value& valRequest)
{
    if (valRequest.Type() != ValueType::Obj)
        throw JSONRPCError(RPC_INVALID_REQUEST, "Invalid Request object");
    const Object& request = valRequest.GetObj();

    id = FindValue(request, "id");

    const Value& valMethod = FindValue(request, "method");
    if (valMethod.IsNull())
        throw JSONRPCError(RPC_INVALID_REQUEST, "Missing method");
    if (valMethod.Type() != ValueType::Str)
        throw JSONRPCError(RPC_INVALID_REQUEST, "Method must be a string");
    strMethod = valMethod.GetStr();
    // The work commands are polled constantly by mining software.
    if (strMethod != "getwork" && strMethod != "getblocktemplate")
        LogPrint("rpc", "ThreadRPCServer method=%s\n", LoggedMethodName(strMethod));

    const Value& valParams = FindValue(request, "params");
    // The array is copied, so a secret among the parameters is then held both in valRequest and in
    // params.
    if (valParams.Type() == ValueType::Array)
        params = valParams.GetArray();
    else if (valParams.IsNull())
        params = Array();
    else
        throw JSONRPCError(RPC_INVALID_REQUEST, "Params must be an array");
}

// The list is kept by hand and matched exactly; nothing in a dispatch row marks a command as
// secret, so a new one that carries a secret must be added here too.
bool IsSecretCommand(const std::string& strMethod)
{
    static const std::set<std::string> setSecret = {
        "encryptwallet", "walletpassphrase",   "walletpassphrasechange", "makekeypair",
        "dumpprivkey",   "importprivkey",      "signrawtransaction",     "sendalert"};
    return setSecret.count(strMethod) != 0;
}

namespace {

Value help(const Array& params, bool fHelp)
{
    // The table's help calls this handler as well, with fHelp set; throwing before tableRPC.help
    // is reached prevents endless recursion.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("help [command]\n"
                                 "List commands, or get help for a command.");
    // A parameter that is not a string makes GetStr throw, which execute reports as
    // RPC_MISC_ERROR.
    const std::string strCommand = params.empty() ? std::string() : params[0].GetStr();
    return tableRPC.help(strCommand);
}

Value stop(const Array& params, bool fHelp)
{
    // The one parameter some clients send is accepted and ignored.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("stop\n"
                                 "Stop Zelvo server.");
    // Must stay below the usage check, because listing all commands calls this handler too and
    // would otherwise shut the node down.
    StartShutdown();
    return "Zelvo server stopping";
}

} // namespace

std::span<const CRPCCommand> DispatchRPCCommands()
{
    // Being local to the function, the array is built on the first call, so it exists when
    // tableRPC's constructor needs it, whichever file is initialized first. Both rows are marked
    // thread-safe, so execute runs them without waiting for cs_main.
    static const CRPCCommand vRows[] = {
        //  name    handler  okSafeMode threadSafe reqWallet
        {"help", &help, true, true, false},
        {"stop", &stop, true, true, false},
    };
    return vRows;
}

// Each command file's rows; a new command file adds its list here.
const CRPCTable tableRPC({
    DispatchRPCCommands(),
    BlockchainRPCCommands(),
    RawTransactionRPCCommands(),
    RawSendRPCCommands(),
    RawSignRPCCommands(),
    WalletKeyRPCCommands(),
    WalletSendRPCCommands(),
    WalletUpkeepRPCCommands(),
    NodeStatusRPCCommands(),
    NetworkRPCCommands(),
    MiningRPCCommands(),
    WorkRPCCommands(),
    BlockTemplateRPCCommands(),
    WalletListingRPCCommands(),
    WalletLabelRPCCommands(),
    WalletAccountRPCCommands(),
    WalletDumpRPCCommands(),
});
