// Start, listening, workers, timers and stop of the JSON-RPC server.
#include "rpc/server.h"

#include "chain/base58.h"
#include "chain/chainparams.h"
#include "rpc/service.h"
#include "util/args.h"
#include "util/format.h"
#include "util/log.h"
#include "util/random.h"
#include "util/shutdown.h"
#include "util/sync.h"
#include "util/ui_interface.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

std::string rpc_credentials;
bool fRPCShortPassword = false;

namespace {

namespace asio = boost::asio;
using boost::asio::ip::tcp;

// Written only by the start and the stop; the workers read them in between.
std::unique_ptr<asio::io_context> rpc_io_service;
std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> rpc_work;
std::unique_ptr<asio::ssl::context> rpc_tls_context;
std::unique_ptr<boost::thread_group> rpc_workers;
// The timers' own service and thread, so that a timed function (the relock
// of the wallet) never waits for a worker that commands or clients hold.
std::unique_ptr<asio::io_context> rpc_timer_service;
std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> rpc_timer_work;
std::unique_ptr<boost::thread> rpc_timer_thread;

// Timers by name. A leaf lock: RPCRunLater may run on any thread while the
// stop clears the table.
CCriticalSection cs_rpcTimers;
std::map<std::string, std::shared_ptr<asio::steady_timer>> rpc_timers;

// A TLS file option as a path: unchanged when absolute, else inside the
// network's data directory.
boost::filesystem::path TLSFilePath(const std::string& strOption, const std::string& strDefault)
{
    boost::filesystem::path path(GetArg(strOption, strDefault));
    if (!path.is_absolute()) path = GetDataDir() / path;
    return path;
}

// A start refused: the message to the user and the shutdown request.
void RefuseStart(const std::string& strMessage)
{
    uiInterface.ThreadSafeMessageBox(strMessage, "", CClientUIInterface::MSGBOX_ERROR);
    StartShutdown();
}

void RefuseStartForPassword()
{
    // A failed draw suggests nothing rather than a password of known bytes.
    unsigned char rand_pwd[32];
    std::string strSuggestion;
    if (TryGetRandBytes(rand_pwd, sizeof(rand_pwd)))
        strSuggestion = EncodeBase58(rand_pwd, rand_pwd + sizeof(rand_pwd));
    OPENSSL_cleanse(rand_pwd, sizeof(rand_pwd));

    std::string strWhatAmI = "To use zelvod";
    if (mapArgs.count("-server"))
        strWhatAmI = strprintf(_("To use the %s option"), "\"-server\"");
    else if (mapArgs.count("-daemon"))
        strWhatAmI = strprintf(_("To use the %s option"), "\"-daemon\"");
    RefuseStart(strprintf(
        _("%s, you must set a rpcpassword in the configuration file:\n"
          "%s\n"
          "It is recommended you use the following random password:\n"
          "rpcuser=Zelvorpc\n"
          "rpcpassword=%s\n"
          "(you do not need to remember this password)\n"
          "The username and password MUST NOT be the same.\n"
          "If the file does not exist, create it with owner-readable-only file permissions.\n"
          "It is also recommended to set alertnotify so you are notified of problems;\n"
          "for example: alertnotify=echo %%s | mail -s \"Zelvo Alert\" admin@example.com\n"),
        strWhatAmI, GetConfigFile().string(), strSuggestion));
}

// The certificate chain, the key and the cipher list into the context; false,
// after telling the user, when one is missing, refused or does not fit.
bool SetUpTLS(asio::ssl::context& context)
{
    const boost::filesystem::path pathCert = TLSFilePath("-rpcsslcertificatechainfile", "server.cert");
    const boost::filesystem::path pathKey = TLSFilePath("-rpcsslprivatekeyfile", "server.pem");
    if (!boost::filesystem::exists(pathCert)) {
        LogPrintf("ThreadRPCServer ERROR: missing server certificate file %s\n", pathCert.string());
        RefuseStart(strprintf(_("The RPC server's certificate file %s is missing (-rpcsslcertificatechainfile)."),
                              pathCert.string()));
        return false;
    }
    if (!boost::filesystem::exists(pathKey)) {
        LogPrintf("ThreadRPCServer ERROR: missing server private key file %s\n", pathKey.string());
        RefuseStart(strprintf(_("The RPC server's private key file %s is missing (-rpcsslprivatekeyfile)."),
                              pathKey.string()));
        return false;
    }
    // The key first: a chain loaded after it drops a key that does not fit
    // its certificate, which the check below then reports.
    context.use_private_key_file(pathKey.string(), asio::ssl::context::pem);
    context.use_certificate_chain_file(pathCert.string());
    if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
        LogPrintf("ThreadRPCServer ERROR: the private key %s does not belong to the certificate %s\n",
                  pathKey.string(), pathCert.string());
        RefuseStart(strprintf(_("The RPC server's private key %s does not belong to its certificate %s."),
                              pathKey.string(), pathCert.string()));
        return false;
    }
    const std::string strCiphers =
        GetArg("-rpcsslciphers", "TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH");
    if (SSL_CTX_set_cipher_list(context.native_handle(), strCiphers.c_str()) != 1) {
        LogPrintf("ThreadRPCServer ERROR: invalid cipher list %s\n", strCiphers);
        RefuseStart(strprintf(_("The cipher list %s selects no cipher (-rpcsslciphers)."), strCiphers));
        return false;
    }
    return true;
}

// Opens, binds and starts accepting on one listener; the error of the first
// step that fails. v6OnlyError receives a failure to set the IPv6-only option,
// which does not abandon the listener.
boost::system::error_code OpenListener(const tcp::endpoint& endpoint, bool fV6Only, bool fUseSSL,
                                       boost::system::error_code* v6OnlyError)
{
    auto acceptor = std::make_shared<tcp::acceptor>(*rpc_io_service);
    boost::system::error_code ec;
    if (acceptor->open(endpoint.protocol(), ec)) return ec;
    if (acceptor->set_option(tcp::acceptor::reuse_address(true), ec)) return ec;
    if (v6OnlyError) acceptor->set_option(asio::ip::v6_only(fV6Only), *v6OnlyError);
    if (acceptor->bind(endpoint, ec)) return ec;
    if (acceptor->listen(asio::socket_base::max_listen_connections, ec)) return ec;
    RPCListen(acceptor, *rpc_tls_context, fUseSSL);
    return {};
}

void RunService(asio::io_context& io)
{
    // A handler's exception ends neither the thread nor the server.
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            LogPrintf("ThreadRPCServer ERROR: %s\n", e.what());
        } catch (...) {
            LogPrintf("ThreadRPCServer ERROR: unknown exception\n");
        }
    }
}

} // namespace

void StartRPCThreads()
{
    rpc_credentials = GetArg("-rpcuser", "") + ":" + GetArg("-rpcpassword", "");
    const std::string strPassword = GetArg("-rpcpassword", "");
    fRPCShortPassword = strPassword.size() < 20;
    if ((strPassword.empty() || strPassword == GetArg("-rpcuser", "")) && Params().RequireRPCPassword()) {
        RefuseStartForPassword();
        return;
    }
    const int64_t nThreads = GetArg("-rpcthreads", 4);
    if (nThreads < 1) {
        RefuseStart(strprintf(_("The RPC server needs at least one thread (-rpcthreads=%d)."), nThreads));
        return;
    }

    rpc_io_service = std::make_unique<asio::io_context>();
    rpc_tls_context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    rpc_tls_context->set_options(asio::ssl::context::no_compression | asio::ssl::context::no_sslv2 |
                                 asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                 asio::ssl::context::no_tlsv1_1);
    SSL_CTX_set_min_proto_version(rpc_tls_context->native_handle(), TLS1_2_VERSION);

    const bool fUseSSL = GetBoolArg("-rpcssl", false);
    if (fUseSSL && !SetUpTLS(*rpc_tls_context)) return;

    // Loopback only, unless an allow-list is given; then every interface.
    const bool fLoopbackOnly = mapArgs.count("-rpcallowip") == 0;
    const int64_t nPort = GetArg("-rpcport", Params().RPCPort());
    if (nPort < 1 || nPort > 65535) {
        RefuseStart(strprintf(_("An error occurred while setting up the RPC port %u for listening on IPv4: %s"), nPort,
                              "the port is outside 1-65535"));
        return;
    }
    const unsigned short nListenPort = static_cast<unsigned short>(nPort);
    AllowRPCConnections();

    // IPv6 first, dual-stack when all interfaces are wanted; IPv4 beside it
    // for loopback, or when IPv6 or dual-stack is unavailable.
    boost::system::error_code v6OnlyError;
    const asio::ip::address v6 = fLoopbackOnly ? asio::ip::address(asio::ip::address_v6::loopback())
                                               : asio::ip::address(asio::ip::address_v6::any());
    const bool fListening = !OpenListener(tcp::endpoint(v6, nListenPort), fLoopbackOnly, fUseSSL, &v6OnlyError);

    std::string strError;
    if (!fListening || fLoopbackOnly || v6OnlyError) {
        const asio::ip::address v4 = fLoopbackOnly ? asio::ip::address(asio::ip::address_v4::loopback())
                                                   : asio::ip::address(asio::ip::address_v4::any());
        const boost::system::error_code ec = OpenListener(tcp::endpoint(v4, nListenPort), false, fUseSSL, nullptr);
        if (ec) {
            strError = strprintf(_("An error occurred while setting up the RPC port %u for listening on IPv4: %s"),
                                 nListenPort, ec.message());
            if (!fListening) {
                RefuseStart(strError);
                return;
            }
        }
    }

    // The timers first: a command the first worker runs may set one.
    {
        LOCK(cs_rpcTimers);
        rpc_timer_service = std::make_unique<asio::io_context>(1);
        rpc_timer_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
            rpc_timer_service->get_executor());
    }
    rpc_timer_thread = std::make_unique<boost::thread>([] { RunService(*rpc_timer_service); });

    StartRPCDeadlines(*rpc_io_service);
    rpc_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        rpc_io_service->get_executor());
    rpc_workers = std::make_unique<boost::thread_group>();
    for (int64_t i = 0; i < nThreads; i++) rpc_workers->create_thread([] { RunService(*rpc_io_service); });
}

void StopRPCThreads()
{
    if (!rpc_io_service) return;
    {
        LOCK(cs_rpcTimers);
        rpc_timers.clear();
        if (rpc_timer_service) rpc_timer_service->stop();
    }
    // A timed function that runs now ends first.
    if (rpc_timer_thread) {
        rpc_timer_thread->join();
        rpc_timer_thread.reset();
    }
    rpc_io_service->stop();
    StopRPCConnections();
    if (rpc_workers) {
        rpc_workers->join_all();
        rpc_workers.reset();
    }
    rpc_work.reset();
    // A command on another thread (the console) may have set a timer since;
    // from here on RPCRunLater finds no service. The service goes before the
    // TLS context: the pending accepts and their connections go with it.
    {
        LOCK(cs_rpcTimers);
        rpc_timers.clear();
        rpc_timer_work.reset();
        rpc_timer_service.reset();
        rpc_io_service.reset();
    }
    rpc_tls_context.reset();
}

bool IsRPCRunning() { return rpc_io_service != nullptr; }

void RPCTimerHandler(const boost::system::error_code& ec, const std::function<void()>& func)
{
    if (!ec) func();
}

void RPCRunLater(const std::string& strName, std::function<void()> func, int64_t nSeconds)
{
    LOCK(cs_rpcTimers);
    if (!rpc_io_service || !rpc_timer_service)
        throw std::runtime_error("RPCRunLater() : the RPC server is not running");

    std::shared_ptr<asio::steady_timer>& timer = rpc_timers[strName];
    if (!timer) timer = std::make_shared<asio::steady_timer>(*rpc_timer_service);

    // Saturate instead of overflowing the clock.
    using Clock = asio::steady_timer::clock_type;
    const Clock::time_point now = Clock::now();
    const Clock::duration maxDelay = Clock::time_point::max() - now;
    const int64_t nMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(maxDelay).count();
    const int64_t nDelay = std::clamp<int64_t>(nSeconds, 0, nMaxSeconds);
    timer->expires_at(now + std::chrono::seconds(nDelay));  // cancels the wait before it
    timer->async_wait([func = std::move(func)](const boost::system::error_code& ec) { RPCTimerHandler(ec, func); });
}
