// The real RPC server inside a test program, for clients in child processes
// (curl, python3, openssl s_client, wrk) and raw sockets: started on a free
// loopback port with a random 32-character password, stopped with the object.
// The chain it serves is whatever the test set up (a ChainFixture).
#ifndef ZELVO_TESTS_COMMON_RPCSERVER_H
#define ZELVO_TESTS_COMMON_RPCSERVER_H

#include "rpc/server.h"
#include "util/args.h"
#include "util/random.h"
#include "util/shutdown.h"
#include "util/strencodings.h"
#include "util/ui_interface.h"

#include "common/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A TCP port that nothing listens on, on 127.0.0.1 and ::1 alike (found by
// binding port 0). Another program may take it before the caller does; on
// this machine's loopback that is rare enough for tests. Throws
// std::runtime_error when none is found.
inline int FreeLoopbackPort()
{
    for (int nTry = 0; nTry < 20; nTry++) {
        const int fd4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr4 = {};
        addr4.sin_family = AF_INET;
        addr4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr4);
        int nPort = 0;
        if (bind(fd4, reinterpret_cast<sockaddr*>(&addr4), sizeof(addr4)) == 0 &&
            getsockname(fd4, reinterpret_cast<sockaddr*>(&addr4), &len) == 0)
            nPort = ntohs(addr4.sin_port);
        const int fd6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 addr6 = {};
        addr6.sin6_family = AF_INET6;
        addr6.sin6_addr = in6addr_loopback;
        addr6.sin6_port = htons(static_cast<uint16_t>(nPort));
        const bool fFree6 = nPort != 0 && bind(fd6, reinterpret_cast<sockaddr*>(&addr6), sizeof(addr6)) == 0;
        close(fd6);
        close(fd4);
        if (fFree6) return nPort;
    }
    throw std::runtime_error("FreeLoopbackPort: no free loopback port");
}

// The request the tests post most: {"method":"getblockcount",...,"id":1}.
inline const std::string GETBLOCKCOUNT = R"({"method":"getblockcount","params":[],"id":1})";

// What the shell command writes to standard output, whatever its status.
inline std::string ShellOutput(const std::string& cmd)
{
    std::string out;
    RunAndRead(cmd, out);
    return out;
}

// The listening sockets on a port as ss shows them ("127.0.0.1:6666",
// "[::1]:6666", "*:6666" for a dual-stack one).
inline std::set<std::string> ListeningOn(int nPort)
{
    std::set<std::string> setListening;
    std::istringstream in(ShellOutput("ss -Hltn 'sport = :" + std::to_string(nPort) + "'"));
    std::string strState, strRecv, strSend, strLocal, strPeer;
    while (in >> strState >> strRecv >> strSend >> strLocal >> strPeer) setListening.insert(strLocal);
    return setListening;
}

// Options as "-name", value pairs, in order.
using RPCOptions = std::vector<std::pair<std::string, std::string>>;

// A random text of n letters and digits.
inline std::string RandomPassword(size_t n = 32)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string str;
    for (size_t i = 0; i < n; i++) str += chars[GetRandInt(sizeof(chars) - 1)];
    return str;
}

// Sets options for the object's lifetime: each named option gets the first
// of its values in mapArgs and all of them in mapMultiArgs (so "-rpcallowip"
// given twice is two patterns); the destructor erases them.
class ScopedOptions
{
public:
    explicit ScopedOptions(const RPCOptions& vOptions)
    {
        std::map<std::string, std::vector<std::string>> mapValues;
        for (const auto& [strName, strValue] : vOptions) mapValues[strName].push_back(strValue);
        for (const auto& [strName, vValues] : mapValues) {
            mapArgs[strName] = vValues.front();
            mapMultiArgs[strName] = vValues;
            vNames.push_back(strName);
        }
    }
    ~ScopedOptions()
    {
        for (const std::string& strName : vNames) {
            mapArgs.erase(strName);
            mapMultiArgs.erase(strName);
        }
    }
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;

private:
    std::vector<std::string> vNames;
};

// One server at a time, since the server's state is the process's (a second
// one throws std::runtime_error). No GoogleTest in here, so the benchmarks
// use it too. The server,
// started in the constructor with "-server", "-rpcuser",
// "-rpcpassword" (32 random characters), "-rpcport" (a free port) and the
// extra options (which may replace the first four; "-rpcport" given there is
// used as it is). Started() tells whether it runs (a refused start raises the
// message box and the shutdown request; Refusal() holds the message). While
// it exists fServer is set, as start-up sets it for "-server". The destructor
// stops it, erases the options, puts fServer back and clears the shutdown
// request.
class TestRPCServer
{
public:
    explicit TestRPCServer(const RPCOptions& vExtra = {})
        : strUser("rpc" + RandomPassword(8)), strPassword(RandomPassword()), nPort(FreeLoopbackPort())
    {
        RPCOptions vOptions = {
            {"-server", ""}, {"-rpcuser", strUser}, {"-rpcpassword", strPassword}, {"-rpcport", std::to_string(nPort)}};
        for (const auto& extra : vExtra) {
            if (extra.first == "-rpcuser") strUser = extra.second;
            if (extra.first == "-rpcpassword") strPassword = extra.second;
            if (extra.first == "-rpcport") nPort = std::atoi(extra.second.c_str());
            bool fReplaced = false;
            for (auto& option : vOptions)
                if (option.first == extra.first && extra.first != "-rpcallowip" && !fReplaced) {
                    option.second = extra.second;
                    fReplaced = true;
                }
            if (!fReplaced) vOptions.push_back(extra);
        }
        if (IsRPCRunning()) throw std::runtime_error("TestRPCServer: a test RPC server is still running");
        options = std::make_unique<ScopedOptions>(vOptions);
        fServer = true;
        fRequestShutdown = false;
        boost::signals2::scoped_connection connection = uiInterface.ThreadSafeMessageBox.connect(
            [this](const std::string& message, const std::string&, unsigned int) { strRefusal += message; });
        StartRPCThreads();
        fStarted = strRefusal.empty() && !fRequestShutdown;
    }
    ~TestRPCServer()
    {
        StopRPCThreads();
        options.reset();
        fServer = fServerBefore;
        fRequestShutdown = false;
    }
    TestRPCServer(const TestRPCServer&) = delete;
    TestRPCServer& operator=(const TestRPCServer&) = delete;

    bool Started() const { return fStarted; }
    const std::string& Refusal() const { return strRefusal; }
    int Port() const { return nPort; }
    const std::string& User() const { return strUser; }
    const std::string& Password() const { return strPassword; }
    // "http://127.0.0.1:<port>/"
    std::string Url(const std::string& strPath = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(nPort) + strPath;
    }
    // "user:password", as curl's --user takes it.
    std::string UserColonPassword() const { return strUser + ":" + strPassword; }

private:
    std::string strUser;
    std::string strPassword;
    int nPort;
    std::unique_ptr<ScopedOptions> options;
    std::string strRefusal;
    bool fStarted = false;
    bool fServerBefore = fServer;
};

// What a raw client gets: the bytes received and whether the server closed
// the connection (end of stream or reset) before the time ran out.
struct RawReply {
    std::string strBytes;
    bool fClosed = false;
};

// Connects to host:nPort (IPv4 or IPv6 text), sends strRequest, optionally
// shuts its sending side down, and reads until the server closes or nMillis
// pass without a byte. A connection that cannot be made gives strBytes
// "connect failed", not closed.
inline RawReply RawExchange(int nPort, const std::string& strRequest, bool fHalfClose = false, int nMillis = 5000,
                            const std::string& strHost = "127.0.0.1")
{
    RawReply reply;
    const bool fV6 = strHost.find(':') != std::string::npos;
    const int fd = socket(fV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss = {};
    socklen_t len = 0;
    if (fV6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(nPort));
        inet_pton(AF_INET6, strHost.c_str(), &a->sin6_addr);
        len = sizeof(*a);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(nPort));
        inet_pton(AF_INET, strHost.c_str(), &a->sin_addr);
        len = sizeof(*a);
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        close(fd);
        reply.strBytes = "connect failed";
        return reply;
    }
    size_t nSent = 0;
    while (nSent < strRequest.size()) {
        const ssize_t n = send(fd, strRequest.data() + nSent, strRequest.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) break;
        nSent += static_cast<size_t>(n);
    }
    if (fHalfClose) shutdown(fd, SHUT_WR);
    pollfd pfd = {fd, POLLIN, 0};
    char buf[65536];
    while (poll(&pfd, 1, nMillis) > 0) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            reply.fClosed = true;
            break;
        }
        reply.strBytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

// A raw client connection that stays open while the test does other things:
// connected to 127.0.0.1:nPort at construction (Connected() tells), closed
// with the object.
class RawConnection
{
public:
    explicit RawConnection(int nPort, int nReceiveBuffer = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (nReceiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof(nReceiveBuffer));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(nPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fConnected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~RawConnection()
    {
        if (fd >= 0) close(fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return fConnected; }
    // Sends all of str; false when the connection is gone.
    bool Send(const std::string& str)
    {
        size_t nSent = 0;
        while (nSent < str.size()) {
            const ssize_t n = send(fd, str.data() + nSent, str.size() - nSent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            nSent += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads what arrives within nMillis of waiting for each piece, into
    // strReceived, until the server closes (true) or nothing more comes.
    bool ReadUntilClosed(int nMillis)
    {
        pollfd pfd = {fd, POLLIN, 0};
        char buf[65536];
        while (poll(&pfd, 1, nMillis) > 0) {
            const ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) return true;
            strReceived.append(buf, static_cast<size_t>(n));
        }
        return false;
    }
    // Reads until strReceived holds part (true), the server closes or nMillis
    // pass without a byte.
    bool ReadUntil(const std::string& part, int nMillis)
    {
        pollfd pfd = {fd, POLLIN, 0};
        char buf[65536];
        while (strReceived.find(part) == std::string::npos) {
            if (poll(&pfd, 1, nMillis) <= 0) return false;
            const ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) return false;
            strReceived.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Whether the server has closed the connection by now, without waiting
    // (bytes that arrived are kept in strReceived).
    bool ClosedNow() { return ReadUntilClosed(0); }

    std::string strReceived;

private:
    int fd = -1;
    bool fConnected = false;
};

// An HTTP POST of strBody to "/" with Basic credentials (none when
// strUserColonPassword is empty) and the given extra header lines.
inline std::string PostRequest(const std::string& strBody, const std::string& strUserColonPassword,
                               const std::string& strExtraHeaders = "", const std::string& strProtocol = "HTTP/1.1")
{
    std::string str = "POST / " + strProtocol + "\r\nHost: 127.0.0.1\r\n";
    if (!strUserColonPassword.empty()) str += "Authorization: Basic " + EncodeBase64(strUserColonPassword) + "\r\n";
    str += strExtraHeaders;
    str += "Content-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
    return str;
}

#endif // ZELVO_TESTS_COMMON_RPCSERVER_H
