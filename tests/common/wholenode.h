// A whole node for tests: the headless node program (tests/init/testnode.cpp)
// started through AppInit2 on a data directory, with its RPC server on a free
// loopback port under random credentials, called with curl as any client
// would, and stopped through Shutdown.
#ifndef ZELVO_TESTS_COMMON_WHOLENODE_H
#define ZELVO_TESTS_COMMON_WHOLENODE_H

#include "common/files.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#ifdef ZELVO_INITNODE

// One whole node. The constructor starts it on dir (a new temporary directory,
// removed afterwards, when none is given) with "-dnsseed=0 -upnp=0", with
// "-listen=0" unless the options name "-listen" or "-bind", with
// "-testnetfortests" when fTestNet, with "-server" and its credentials and
// port when fRPC, then the options. Started() waits for its first line:
// "ready", or "error: <the first error box>". The destructor stops it as
// SIGTERM does (SIGKILL after 5 s).
class WholeNode
{
public:
    struct Settings {
        bool fRPC = true;
        bool fTestNet = false;
    };

    WholeNode(const std::vector<std::string>& vOptions, const boost::filesystem::path& dirIn = {})
        : WholeNode(vOptions, Settings(), dirIn)
    {
    }
    WholeNode(const std::vector<std::string>& vOptions, const Settings& settings,
              const boost::filesystem::path& dirIn = {})
        : dirOwned(dirIn.empty() ? std::make_unique<TempDir>("zelvo-whole") : nullptr),
          dir(dirIn.empty() ? dirOwned->Path() : dirIn),
          dirNet(settings.fTestNet ? dir / "testnet" : dir),
          strUser("rpc" + RandomPassword(8)),
          strPassword(RandomPassword()),
          nPort(settings.fRPC ? FreeLoopbackPort() : 0)
    {
        std::vector<std::string> vArgs = {"-dnsseed=0", "-upnp=0"};
        bool fListenGiven = false;
        for (const std::string& strOption : vOptions)
            fListenGiven = fListenGiven || strOption.rfind("-listen", 0) == 0 || strOption.rfind("-bind", 0) == 0;
        if (!fListenGiven)
            vArgs.push_back("-listen=0");
        if (settings.fTestNet)
            vArgs.push_back("-testnetfortests");
        if (settings.fRPC) {
            vArgs.push_back("-server");
            vArgs.push_back("-rpcuser=" + strUser);
            vArgs.push_back("-rpcpassword=" + strPassword);
            vArgs.push_back("-rpcport=" + std::to_string(nPort));
        }
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        node = std::make_unique<TestNode>(ZELVO_INITNODE, vArgs, std::vector<std::string>{}, dir);
    }
    WholeNode(const WholeNode&) = delete;
    WholeNode& operator=(const WholeNode&) = delete;
    ~WholeNode() { node.reset(); }

    // "-datadir", and the network's data directory below it (the same on the
    // main network): the node's files and debug.log are in the latter.
    const boost::filesystem::path& Dir() const { return dir; }
    const boost::filesystem::path& NetDir() const { return dirNet; }
    int RPCPort() const { return nPort; }
    TestNode& Process() { return *node; }

    std::string Started() { return node->Started(); }
    std::string Log() const { return ReadFile(dirNet / "debug.log"); }
    // What the node wrote to standard error: the boxes as "Error: TEXT" and
    // "Warning: TEXT" lines.
    std::string Errors() const { return ReadFile(dir / "stderr.txt"); }

    // Posts the JSON-RPC request (the whole body) and returns the reply body;
    // "" when curl could not connect.
    std::string Post(const std::string& strRequest) const
    {
        const boost::filesystem::path pathBody = dir / "rpc-request.json";
        WriteFile(pathBody, strRequest);
        return ShellOutput("curl -s --max-time 60 --user " + strUser + ":" + strPassword + " --data-binary @" +
                           pathBody.string() + " http://127.0.0.1:" + std::to_string(nPort) + "/");
    }
    // One call by method and parameters (JSON array text).
    std::string Call(const std::string& strMethod, const std::string& strParams = "[]") const
    {
        return Post("{\"method\":\"" + strMethod + "\",\"params\":" + strParams + ",\"id\":1}");
    }

    // Waits up to nMillis for the program to end on its own; its exit status,
    // or -1 when it had to be killed.
    int Wait(int nMillis = 30000) { return node->Wait(nMillis); }

private:
    std::unique_ptr<TempDir> dirOwned;
    boost::filesystem::path dir;
    boost::filesystem::path dirNet;
    std::string strUser;
    std::string strPassword;
    int nPort;
    std::unique_ptr<TestNode> node;
};

#endif // ZELVO_INITNODE

#endif // ZELVO_TESTS_COMMON_WHOLENODE_H
