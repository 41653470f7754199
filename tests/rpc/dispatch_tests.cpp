// The dispatch table and command execution: the rows against the command
// list, help and stop, the refusals in their order (unknown name, missing
// wallet, safe mode), the locks a handler runs under, how failures are
// reported, and reading a request object with its log line.
#include "rpc/dispatch.h"

#include "chain/chainstate.h"
#include "rpc/blockchain.h"
#include "rpc/blocktemplate.h"
#include "rpc/mining.h"
#include "rpc/network.h"
#include "rpc/nodestatus.h"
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
#include "util/allocators.h"
#include "util/args.h"
#include "util/shutdown.h"
#include "wallet/wallet.h"

#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/rpc.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The "rpc" category on, before any test logs with a category.
const ::testing::Environment* const rpcLog =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"rpc"}, true));

// The node's whole command list: every row the table holds once every
// command family exists, with its flags and the family function whose rows
// hold it; nullptr for the commands whose family is still to be built.
using RowList = std::span<const CRPCCommand> (*)();
// The three flags stand in the same order as in a CRPCCommand row: allowed in safe mode, run
// without the locks, needs a wallet.
struct CommandRow {
    const char* name;
    bool fOkSafeMode;
    bool fThreadSafe;
    bool fReqWallet;
    RowList family;
};
// For example, getblock with 0, 0, 0 is refused in safe mode, runs under cs_main and needs no
// wallet. A new command needs a row here and new totals in RowsMatchTheCommandList and
// HelpLinesByWalletState.
const CommandRow vAllCommands[] = {
    {"help", 1, 1, 0, &DispatchRPCCommands},
    {"stop", 1, 1, 0, &DispatchRPCCommands},
    {"getbestblockhash", 1, 0, 0, &BlockchainRPCCommands},
    {"getblockcount", 1, 0, 0, &BlockchainRPCCommands},
    {"getconnectioncount", 1, 0, 0, &NetworkRPCCommands},
    {"getpeerinfo", 1, 0, 0, &NetworkRPCCommands},
    {"addnode", 1, 1, 0, &NetworkRPCCommands},
    {"getaddednodeinfo", 1, 1, 0, &NetworkRPCCommands},
    {"ping", 1, 0, 0, &NetworkRPCCommands},
    {"getnettotals", 1, 1, 0, &NetworkRPCCommands},
    {"getdifficulty", 1, 0, 0, &BlockchainRPCCommands},
    {"getnetworkhashps", 1, 0, 0, &MiningRPCCommands},
    {"getinfo", 1, 0, 0, &NodeStatusRPCCommands},
    {"getrawmempool", 1, 0, 0, &BlockchainRPCCommands},
    {"getblock", 0, 0, 0, &BlockchainRPCCommands},
    {"getblockbynumber", 0, 0, 0, &BlockchainRPCCommands},
    {"getblockhash", 0, 0, 0, &BlockchainRPCCommands},
    {"getrawtransaction", 0, 0, 0, &RawTransactionRPCCommands},
    {"createrawtransaction", 0, 0, 0, &RawSendRPCCommands},
    {"decoderawtransaction", 0, 0, 0, &RawTransactionRPCCommands},
    {"decodescript", 0, 0, 0, &RawTransactionRPCCommands},
    {"signrawtransaction", 0, 0, 0, &RawSignRPCCommands},
    {"sendrawtransaction", 0, 0, 0, &RawSendRPCCommands},
    {"getcheckpoint", 1, 0, 0, &BlockchainRPCCommands},
    {"sendalert", 0, 0, 0, &NetworkRPCCommands},
    {"validateaddress", 1, 0, 0, &NodeStatusRPCCommands},
    {"validatepubkey", 1, 0, 0, &NodeStatusRPCCommands},
    {"verifymessage", 0, 0, 0, &NodeStatusRPCCommands},
    {"getmininginfo", 1, 0, 0, &MiningRPCCommands},
    {"getstakinginfo", 1, 0, 0, &MiningRPCCommands},
    {"getnewaddress", 1, 0, 1, &WalletKeyRPCCommands},
    {"getnewpubkey", 1, 0, 1, &WalletKeyRPCCommands},
    {"getaccountaddress", 1, 0, 1, &WalletLabelRPCCommands},
    {"setaccount", 1, 0, 1, &WalletLabelRPCCommands},
    {"getaccount", 0, 0, 1, &WalletLabelRPCCommands},
    {"getaddressesbyaccount", 1, 0, 1, &WalletLabelRPCCommands},
    {"sendtoaddress", 0, 0, 1, &WalletSendRPCCommands},
    {"getreceivedbyaddress", 0, 0, 1, &WalletKeyRPCCommands},
    {"getreceivedbyaccount", 0, 0, 1, &WalletAccountRPCCommands},
    {"listreceivedbyaddress", 0, 0, 1, &WalletAccountRPCCommands},
    {"listreceivedbyaccount", 0, 0, 1, &WalletAccountRPCCommands},
    {"backupwallet", 1, 0, 1, &WalletUpkeepRPCCommands},
    {"keypoolrefill", 1, 0, 1, &WalletUpkeepRPCCommands},
    {"walletpassphrase", 1, 0, 1, &WalletUpkeepRPCCommands},
    {"walletpassphrasechange", 0, 0, 1, &WalletUpkeepRPCCommands},
    {"walletlock", 1, 0, 1, &WalletUpkeepRPCCommands},
    {"encryptwallet", 0, 0, 1, &WalletUpkeepRPCCommands},
    {"getbalance", 0, 0, 1, &WalletSendRPCCommands},
    {"move", 0, 0, 1, &WalletAccountRPCCommands},
    {"sendfrom", 0, 0, 1, &WalletSendRPCCommands},
    {"sendmany", 0, 0, 1, &WalletSendRPCCommands},
    {"addmultisigaddress", 0, 0, 1, &WalletKeyRPCCommands},
    {"addredeemscript", 0, 0, 1, &WalletKeyRPCCommands},
    {"gettransaction", 0, 0, 1, &WalletListingRPCCommands},
    {"listtransactions", 0, 0, 1, &WalletListingRPCCommands},
    {"listaddressgroupings", 0, 0, 1, &WalletLabelRPCCommands},
    {"signmessage", 0, 0, 1, &WalletKeyRPCCommands},
    {"getwork", 1, 0, 1, &WorkRPCCommands},
    {"getworkex", 1, 0, 1, &WorkRPCCommands},
    {"listaccounts", 0, 0, 1, &WalletAccountRPCCommands},
    {"getblocktemplate", 1, 0, 0, &BlockTemplateRPCCommands},
    {"submitblock", 0, 0, 0, &WorkRPCCommands},
    {"listsinceblock", 0, 0, 1, &WalletListingRPCCommands},
    {"dumpprivkey", 0, 0, 1, &WalletDumpRPCCommands},
    {"dumpwallet", 1, 0, 1, &WalletDumpRPCCommands},
    {"importprivkey", 0, 0, 1, &WalletDumpRPCCommands},
    {"importwallet", 0, 0, 1, &WalletDumpRPCCommands},
    {"listunspent", 0, 0, 1, &RawSendRPCCommands},
    {"settxfee", 0, 0, 1, &WalletSendRPCCommands},
    {"getsubsidy", 1, 1, 0, &MiningRPCCommands},
    {"getstakesubsidy", 1, 1, 0, &MiningRPCCommands},
    {"reservebalance", 0, 1, 1, &WalletSendRPCCommands},
    {"checkwallet", 0, 1, 1, &WalletUpkeepRPCCommands},
    {"repairwallet", 0, 1, 1, &WalletUpkeepRPCCommands},
    {"resendtx", 0, 1, 1, &WalletUpkeepRPCCommands},
    {"makekeypair", 0, 1, 0, &WalletKeyRPCCommands},
};

// Makes a wallet the node's for one scope.
class ScopedWallet
{
public:
    // The member is fully constructed before this body runs, so the global pointer never shows a
    // half-made wallet.
    ScopedWallet() { pwalletMain = &wallet; }
    // The body runs before the member is destroyed, so the pointer is cleared while the wallet
    // still exists. It is set to null, not to its former value, so these scopes must not be
    // nested.
    ~ScopedWallet() { pwalletMain = nullptr; }
    CWallet wallet;
};

} // namespace

// Compares in both directions: each row of the table must be in the list with equal flags, and
// each listed command must be in the table as a row of its own family.
TEST(RPCDispatch, RowsMatchTheCommandList)
{
    // A set, so a name listed twice leaves the size below the expected total.
    std::set<std::string> names;
    int nWallet = 0, nThreadSafe = 0, nRefusedInSafeMode = 0;
    for (const CommandRow& row : vAllCommands) {
        names.insert(row.name);
        nWallet += row.fReqWallet;
        nThreadSafe += row.fThreadSafe;
        nRefusedInSafeMode += !row.fOkSafeMode;
    }
    // The totals catch a flag changed in the same way in both the table and the list, which the
    // row by row comparison below would accept.
    ASSERT_EQ(names.size(), 76u);
    EXPECT_EQ(nWallet, 41);
    EXPECT_EQ(nThreadSafe, 12);
    EXPECT_EQ(nRefusedInSafeMode, 42);

    // Every row the table holds is one of the list, with the same flags. The
    // wallet rows show their usage only while the node has a wallet, and the
    // passphrase commands only on an encrypted one (a plain one answers their
    // help with true); so the texts are read on a plain and an encrypted wallet.
    ScopedWallet plain;
    // Usage texts by command name, filled in two passes because no single wallet state shows them
    // all.
    std::map<std::string, std::string> mapUsage;
    for (const std::string& name : tableRPC.listCommands()) mapUsage[name] = tableRPC.help(name);
    // The clock stands at 0 only around the encryption; the empty function afterwards takes it out
    // again, so that the rest of the program does not run on it.
    SetPassphraseClockForTests([] { return int64_t{0}; });
    ASSERT_TRUE(plain.wallet.EncryptWallet(SecureString("passphrase")));
    SetPassphraseClockForTests({});
    // Only names that were unknown on the plain wallet are read again. Replacing every text would
    // lose that of encryptwallet, which has nothing to say once the wallet is encrypted. The
    // search with rfind at position 0 is a test for a prefix.
    for (const std::string& name : tableRPC.listCommands())
        if (mapUsage[name].rfind("help: unknown command: ", 0) == 0) mapUsage[name] = tableRPC.help(name);
    for (const std::string& name : tableRPC.listCommands()) {
        const CRPCCommand* pcmd = tableRPC[name];
        // Ends the test here, since the lines below read through the pointer.
        ASSERT_NE(pcmd, nullptr);
        EXPECT_EQ(pcmd->strName, name);
        bool fFound = false;
        for (const CommandRow& row : vAllCommands) {
            // Compares the text, as name is a std::string, and not the two addresses.
            if (row.name != name)
                continue;
            fFound = true;
            EXPECT_EQ(pcmd->fOkSafeMode, row.fOkSafeMode) << name;
            EXPECT_EQ(pcmd->fThreadSafe, row.fThreadSafe) << name;
            EXPECT_EQ(pcmd->fReqWallet, row.fReqWallet) << name;
        }
        EXPECT_TRUE(fFound) << name << " is not a command of the node";
        // The help convention: the usage text starts with the command's name.
        EXPECT_EQ(mapUsage[name].substr(0, name.size()), name);
    }
    // Each built command is in the table as its family's row; the others are not there yet.
    for (const CommandRow& row : vAllCommands) {
        const CRPCCommand* pcmd = tableRPC[row.name];
        if (row.family == nullptr) {
            EXPECT_EQ(pcmd, nullptr) << row.name << " exists: name its family in the list";
            continue;
        }
        ASSERT_NE(pcmd, nullptr) << row.name;
        const std::span<const CRPCCommand> vRows = row.family();
        // The pointer must lie inside the family's own array. This shows that the table refers to
        // the rows themselves and does not copy them, and that the name is not served by a row of
        // another family.
        EXPECT_TRUE(pcmd >= vRows.data() && pcmd < vRows.data() + vRows.size()) << row.name;
    }
}

// The help list by wallet state: 73 lines with a plain wallet (the three
// passphrase commands say nothing there), 75 with an encrypted one
// (encryptwallet says nothing), 35 without a wallet, less the commands still
// to be built.
TEST(RPCDispatch, HelpLinesByWalletState)
{
    // Commands without a family are counted twice over: all of them, and those that need a wallet.
    // With a family in every row both counts are 0, and the expected numbers are plainly 35, 73
    // and 75.
    int nMissing = 0, nMissingWallet = 0;
    for (const CommandRow& row : vAllCommands) {
        if (row.family != nullptr) continue;
        nMissing++;
        nMissingWallet += row.fReqWallet;
    }
    // Counts the newlines and adds one, because the list does not end with a newline.
    auto lines = [] {
        const std::string strList = CallRPC("help").GetStr();
        return static_cast<int>(std::count(strList.begin(), strList.end(), '\n')) + 1;
    };
    // 76 commands less the 41 that need a wallet leave 35. Only missing commands that need no
    // wallet lower this number, since the others would not be listed here anyway.
    EXPECT_EQ(lines(), 35 - (nMissing - nMissingWallet));
    ScopedWallet plain;
    // Must be counted before the encryption below, which changes this same wallet. From here on
    // every missing command counts, whether it needs a wallet or not.
    EXPECT_EQ(lines(), 73 - nMissing);
    SetPassphraseClockForTests([] { return int64_t{0}; });
    ASSERT_TRUE(plain.wallet.EncryptWallet(SecureString("passphrase")));
    SetPassphraseClockForTests({});
    EXPECT_EQ(lines(), 75 - nMissing);
}

TEST(RPCDispatch, Help)
{
    // Read while the node has no wallet; the loop below leaves out the wallet rows to match.
    const std::string strList = CallRPC("help").GetStr();
    // One synopsis per command, sorted, without a final newline; without a
    // wallet, the wallet's commands are left out.
    std::string strExpected;
    // The order of listCommands is the order expected of the help list, so a list sorted
    // differently fails the comparison.
    for (const std::string& name : tableRPC.listCommands()) {
        if (tableRPC[name]->fReqWallet) continue;
        // The synopsis is the first line of the usage text. For a text of one line, find returns
        // npos and substr takes the whole of it.
        const std::string strHelp = tableRPC.help(name);
        strExpected += strHelp.substr(0, strHelp.find('\n')) + "\n";
    }
    // Drops the newline after the last synopsis. The string cannot be empty, as help and stop need
    // no wallet.
    strExpected.pop_back();
    EXPECT_EQ(strList, strExpected);
    // addmultisigaddress sorts before addnode but needs a wallet, so addnode comes first here.
    EXPECT_EQ(strList.substr(0, strList.find('\n')), "addnode <node> <add|remove|onetry>");
    // The newline in front ties the match to the start of a line, and the two synopses in one
    // string must be direct neighbours.
    EXPECT_NE(strList.find("\ngetblock <hash> [txinfo]\ngetblockbynumber <number> [txinfo]\n"), std::string::npos);
    EXPECT_NE(strList.back(), '\n');

    // Only the "\n" help appends is removed; this usage text ends with one of its own.
    EXPECT_EQ(CallRPC("help", {Value("getcheckpoint")}).GetStr(),
              "getcheckpoint\nShow info of synchronized checkpoint.\n");
    EXPECT_EQ(CallRPC("help", {Value("getblockcount")}).GetStr(),
              "getblockcount\nReturns the number of blocks in the longest block chain.");
    EXPECT_EQ(CallRPC("help", {Value("x")}).GetStr(), "help: unknown command: x");
    // Names are matched with their case, so HELP is not help.
    EXPECT_EQ(CallRPC("help", {Value("HELP")}).GetStr(), "help: unknown command: HELP");
    EXPECT_EQ(CallRPCError("help", {Value("a"), Value("b")}),
              (RPCError{RPC_MISC_ERROR, "help [command]\nList commands, or get help for a command."}));
    // A parameter of the wrong type is reported by the value itself, under the general error code
    // and not RPC_TYPE_ERROR.
    EXPECT_EQ(CallRPCError("help", {Value(1)}), (RPCError{RPC_MISC_ERROR, "value is type int, expected str"}));
}

TEST(RPCDispatch, Stop)
{
    // The flag is global, so this holds only if no earlier test left it set; the last line of this
    // test keeps to the same rule.
    EXPECT_FALSE(fRequestShutdown);
    EXPECT_EQ(CallRPC("stop"), Value("Zelvo server stopping"));
    EXPECT_TRUE(fRequestShutdown);
    // One parameter is accepted and not looked at, whereas two bring the usage text.
    EXPECT_EQ(CallRPC("stop", {Value("ignored")}), Value("Zelvo server stopping"));
    EXPECT_EQ(CallRPCError("stop", {Value(1), Value(2)}), (RPCError{RPC_MISC_ERROR, "stop\nStop Zelvo server."}));
    fRequestShutdown = false;  // for the rest of the program
}

TEST(RPCDispatch, UnknownMethod)
{
    // The lookup is exact: a name with other capitals and an empty name are both unknown.
    EXPECT_EQ(CallRPCError("GetBlockCount"), (RPCError{RPC_METHOD_NOT_FOUND, "Method not found"}));
    EXPECT_EQ(CallRPCError(""), (RPCError{RPC_METHOD_NOT_FOUND, "Method not found"}));
    // Here the name is found and the handler itself objects to the parameter, hence a code other
    // than RPC_METHOD_NOT_FOUND.
    EXPECT_EQ(CallRPCError("getblockcount", {Value(1)}).nCode, RPC_MISC_ERROR);  // its usage text
}

TEST(RPCDispatch, SafeMode)
{
    // Puts the node in safe mode for this test. getblock has fOkSafeMode off and is refused, while
    // getblockcount has it on and still runs.
    ScopedArg testSafeMode("-testsafemode", "1");
    EXPECT_EQ(CallRPCError("getblock", {Value("00")}), (RPCError{RPC_FORBIDDEN_BY_SAFE_MODE, "Safe mode: test"}));
    EXPECT_EQ(CallRPCError("getblockcount"), RPCError());
    {
        ScopedArg disable("-disablesafemode", "1");
        // "Block not found" comes from the handler, which proves that the call got past the safe
        // mode check.
        EXPECT_EQ(CallRPCError("getblock", {Value("00")}), (RPCError{RPC_INVALID_ADDRESS_OR_KEY, "Block not found"}));
        EXPECT_EQ(CallRPCError("getblockcount"), RPCError());
    }
    {
        // The option counts by its value: set to 0 it leaves the refusal in force, just as if it
        // were absent.
        ScopedArg disable("-disablesafemode", "0");
        EXPECT_EQ(CallRPCError("getblock", {Value("00")}).nCode, RPC_FORBIDDEN_BY_SAFE_MODE);
    }
}

namespace {

// What the test handlers saw of the locks.
struct LockState {
    int nCalls = 0;
    bool fMainHeld = false;
    bool fWalletHeld = false;
};
// Handlers are plain functions and cannot capture anything from a test, so they leave their
// findings in this global. A test has to reset it before each call.
LockState lockState;

// Help requests throw before anything is recorded, so nCalls counts real executions only.
Value Record(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("record\nRecords the locks it runs under.");
    lockState.nCalls++;
    lockState.fMainHeld = cs_main.IsHeldByCurrentThread();
    // The pointer is tested first because this handler also runs without a wallet.
    lockState.fWalletHeld = pwalletMain != nullptr && pwalletMain->cs_wallet.IsHeldByCurrentThread();
    // Returning the number of parameters lets a test see that both the parameters and the result
    // pass through execute.
    return static_cast<int>(params.size());
}

// Fails with an ordinary exception, which carries a message but no error code.
Value ThrowRuntime(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("runtime");
    throw std::runtime_error("plain failure");
}
// Fails with an error that already has its code, which execute must keep.
Value ThrowObject(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("object");
    throw JSONRPCError(RPC_INVALID_PARAMETER, "coded failure");
}
// Throws an int, which no handler for std::exception or for RPC errors catches.
Value ThrowOther(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("other");
    throw 7;
}

// For "dup" the earlier row throws and the later one records, so picking the wrong row shows up as
// a failed call.
const CRPCCommand vTestRows[] = {
    //  name           handler        okSafeMode threadSafe reqWallet
    {"locked", &Record, true, false, false},
    {"unlocked", &Record, true, true, false},
    {"walletonly", &Record, true, false, true},
    {"walletunsafe", &Record, false, false, true},
    {"runtime", &ThrowRuntime, true, false, false},
    {"object", &ThrowObject, true, false, false},
    {"other", &ThrowOther, true, true, false},
    {"dup", &ThrowRuntime, true, false, false},
    {"dup", &Record, true, false, false},  // the later row of a name wins
};
// Defined after the rows it is built from, as objects in one file are initialized in the order of
// their definitions.
const CRPCTable testTable({vTestRows});

// Runs a test command without parameters and returns its failure, or a default RPCError if it
// succeeds.
RPCError TestError(const std::string& strMethod)
{
    return ErrorOf([&] { testTable.execute(strMethod, Array()); });
}

} // namespace

// With safe mode on and no wallet, walletunsafe breaks both rules at once, so the error it gets
// tells which check comes first.
TEST(RPCDispatch, WalletGateBeforeSafeMode)
{
    ScopedArg testSafeMode("-testsafemode", "1");
    EXPECT_EQ(TestError("walletunsafe"), (RPCError{RPC_METHOD_NOT_FOUND, "Method not found (disabled)"}));
    EXPECT_EQ(TestError("walletonly"), (RPCError{RPC_METHOD_NOT_FOUND, "Method not found (disabled)"}));
    // Without a wallet, help neither lists nor explains the wallet rows.
    EXPECT_EQ(testTable.help("walletonly"), "help: unknown command: walletonly");
    // The lines are the first lines of the usage texts, ordered by command name: dup, locked,
    // object, other, runtime, unlocked. Equal lines are kept, and dup appears once, through its
    // later row.
    EXPECT_EQ(testTable.help(""), "record\nrecord\nobject\nother\nruntime\nrecord");

    ScopedWallet wallet;
    // Same command and same safe mode as above; with the wallet check now passed, the safe mode
    // refusal is what remains.
    EXPECT_EQ(TestError("walletunsafe"), (RPCError{RPC_FORBIDDEN_BY_SAFE_MODE, "Safe mode: test"}));
    EXPECT_EQ(TestError("walletonly"), RPCError());
    EXPECT_EQ(testTable.help("walletonly"), "record\nRecords the locks it runs under.");
}

TEST(RPCDispatch, LocksAroundHandlers)
{
    struct Case {
        const char* method;
        bool fWallet;
        bool fMainHeld;
        bool fWalletHeld;
    };
    // A row with fThreadSafe runs without either lock, even when there is a wallet. The other rows
    // run under cs_main, and under cs_wallet too as soon as a wallet exists, whether or not the
    // command needs one: compare "locked" in its two cases.
    const Case cases[] = {
        {"locked", false, true, false},    {"locked", true, true, true},     {"unlocked", false, false, false},
        {"unlocked", true, false, false},  {"walletonly", true, true, true}, {"dup", false, true, false},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case starts with no wallet and gets one only if
        // it asks for it.
        std::unique_ptr<ScopedWallet> wallet;
        if (c.fWallet)
            wallet = std::make_unique<ScopedWallet>();
        // Clears what the previous case recorded; otherwise nCalls would add up and old lock flags
        // could pass for new ones.
        lockState = LockState();
        EXPECT_EQ(testTable.execute(c.method, {Value(1), Value(2)}), Value(2)) << c.method;
        EXPECT_EQ(lockState.nCalls, 1) << c.method;
        EXPECT_EQ(lockState.fMainHeld, c.fMainHeld) << c.method << " wallet " << c.fWallet;
        EXPECT_EQ(lockState.fWalletHeld, c.fWalletHeld) << c.method << " wallet " << c.fWallet;
        // Released afterwards.
        EXPECT_FALSE(cs_main.IsHeldByCurrentThread());
        // Without a wallet pwalletMain is null and there is no lock to ask about.
        if (c.fWallet) {
            EXPECT_FALSE(pwalletMain->cs_wallet.IsHeldByCurrentThread());
        }
    }
}

TEST(RPCDispatch, HandlerFailures)
{
    // A plain exception is given the general code and keeps its message, while an error with a
    // code comes through unchanged.
    EXPECT_EQ(TestError("runtime"), (RPCError{RPC_MISC_ERROR, "plain failure"}));
    EXPECT_EQ(TestError("object"), (RPCError{RPC_INVALID_PARAMETER, "coded failure"}));
    // Anything else is not turned into an RPC error and leaves execute as it was thrown.
    EXPECT_THROW(testTable.execute("other", Array()), int);
    // Of the three rows, only "runtime" and "object" run under cs_main, so it is their failures
    // that show the lock is released when a handler throws.
    EXPECT_FALSE(cs_main.IsHeldByCurrentThread());
}

TEST(RPCDispatch, ParseRequest)
{
    // Builds the request from a list of pairs, so that a name can occur twice and the order is
    // kept.
    auto request = [](std::vector<Pair> members) { return Value(Object(std::move(members))); };
    {
        JSONRequest req;
        // The first of two ids counts, and the unknown member "x" is ignored.
        req.parse(request({{"id", 1}, {"method", "getblock"}, {"params", Array{Value("x")}}, {"id", 2}, {"x", 0}}));
        EXPECT_EQ(req.id, Value(1));
        EXPECT_EQ(req.strMethod, "getblock");
        EXPECT_EQ(req.params, (Array{Value("x")}));
    }
    {
        JSONRequest req;
        // Filled beforehand to show that null params replace old contents and are not merely
        // skipped.
        req.params = {Value(1)};
        req.parse(request({{"method", "getblockcount"}, {"params", Value()}}));
        EXPECT_TRUE(req.id.IsNull());
        EXPECT_TRUE(req.params.empty());
        // The same request object is parsed again, this time without any params member, which is
        // read as an empty list.
        req.parse(request({{"method", "getblockcount"}}));
        EXPECT_TRUE(req.params.empty());
    }
    struct Case {
        Value request;
        const char* message;
    };
    const Case cases[] = {
        {Value(Array()), "Invalid Request object"},
        {Value("x"), "Invalid Request object"},
        {request({{"id", "a"}}), "Missing method"},
        {request({{"id", "b"}, {"method", Value()}}), "Missing method"},
        {request({{"id", "c"}, {"method", 5}}), "Method must be a string"},
        {request({{"id", "d"}, {"method", "getblockcount"}, {"params", Object()}}), "Params must be an array"},
        {request({{"id", "e"}, {"method", "getblockcount"}, {"params", "x"}}), "Params must be an array"},
    };
    for (const Case& c : cases) {
        // A new request for each case, so the id checked below can only come from this parse.
        JSONRequest req;
        EXPECT_EQ(ErrorOf([&] { req.parse(c.request); }), (RPCError{RPC_INVALID_REQUEST, c.message}))
            << WriteJSON(c.request);
        // The reply to a refused request carries its id.
        const Value id = c.request.Type() == ValueType::Obj ? FindValue(c.request.GetObj(), "id") : Value();
        // The first two cases are not objects, so their id stays null. The others expect "a" to
        // "e", which means parse has to store the id before it checks the method and the params.
        EXPECT_EQ(req.id, id) << WriteJSON(c.request);
    }
}

TEST(RPCDispatch, RequestLogLine)
{
    // Returns what is logged while a request is parsed. Nothing is executed, so the line comes
    // from parse alone.
    auto logOf = [](const char* method) {
        return Logged([&] {
            JSONRequest req;
            req.parse(Value(Object{{"method", method}}));
        });
    };
    EXPECT_TRUE(Contains(logOf("getblockcount"), "ThreadRPCServer method=getblockcount\n"));
    // These two methods leave no line at all, although the category is on.
    EXPECT_EQ(logOf("getwork"), "");
    EXPECT_EQ(logOf("getblocktemplate"), "");
    // The name is logged as text and not used as a format, so its percent signs come out
    // unchanged.
    EXPECT_TRUE(Contains(logOf("%s%d"), "ThreadRPCServer method=%s%d\n"));

    // A name makes no lines of its own and no endless line: cut at its first
    // control character, and bounded.
    struct Case { std::string method; std::string logged; };
    // Each name is cut before its first control character, with 0x7f counted as one: "x\x7fy" is
    // logged as x. The zero byte needs the explicit length 3, or the string would already end
    // after "a". Of 10'000 letters, 64 are kept.
    const Case cases[] = {
        {"getinfo\n2026-12-27 10:00:00 forged line", "ThreadRPCServer method=getinfo\n"},
        {"get\rinfo", "ThreadRPCServer method=get\n"},
        {std::string("a\0b", 3), "ThreadRPCServer method=a\n"},
        {"x\x7fy", "ThreadRPCServer method=x\n"},
        {std::string(10'000, 'm'), "ThreadRPCServer method=" + std::string(64, 'm') + "\n"},
    };
    for (const Case& c : cases) {
        const std::string logged = Logged([&] {
            JSONRequest req;
            req.parse(Value(Object{{"method", c.method}}));
        });
        EXPECT_TRUE(Contains(logged, c.logged)) << logged;
        // Contains alone would accept further lines after the expected one; a single newline in
        // the whole output rules them out.
        EXPECT_EQ(CountOf(logged, "\n"), 1u) << logged;
    }
}
