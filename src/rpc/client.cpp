// The command-line client and the parameter conversion table.
#include "rpc/client.h"

#include "chain/chainparams.h"
#include "rpc/connection.h"
#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"
#include "rpc/protocol.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "util/ui_interface.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Makes one JSON-RPC call over HTTP from a command line and turns the reply into printed text and
// an exit status. CommandLineRPC drops the leading switches, RPCConvertValues turns the words
// after the method into JSON values, and CallRPC connects, sends one request and hands back the
// reply object. The rows below decide which words are parsed as JSON; a word whose command and
// position are not listed is sent as a string. Failures travel as exceptions up to CommandLineRPC,
// which prints them.
const CRPCConvertRow vRPCConvertRows[] = {
    {"stop", 0},
    {"getaddednodeinfo", 0},
    {"sendtoaddress", 1},
    {"settxfee", 0},
    {"getreceivedbyaddress", 1},
    {"getreceivedbyaccount", 1},
    {"listreceivedbyaddress", 0},
    {"listreceivedbyaddress", 1},
    {"listreceivedbyaccount", 0},
    {"listreceivedbyaccount", 1},
    {"getbalance", 1},
    {"getblock", 1},
    {"getblockbynumber", 0},
    {"getblockbynumber", 1},
    {"getblockhash", 0},
    {"move", 2},
    {"move", 3},
    {"sendfrom", 2},
    {"sendfrom", 3},
    {"listtransactions", 1},
    {"listtransactions", 2},
    {"listaccounts", 0},
    {"walletpassphrase", 1},
    {"walletpassphrase", 2},
    {"getblocktemplate", 0},
    {"listsinceblock", 1},
    {"sendalert", 2},
    {"sendalert", 3},
    {"sendalert", 4},
    {"sendalert", 5},
    {"sendalert", 6},
    {"sendmany", 1},
    {"sendmany", 2},
    {"reservebalance", 0},
    {"reservebalance", 1},
    {"addmultisigaddress", 0},
    {"addmultisigaddress", 1},
    {"listunspent", 0},
    {"listunspent", 1},
    {"listunspent", 2},
    {"getrawtransaction", 1},
    {"createrawtransaction", 0},
    {"createrawtransaction", 1},
    {"signrawtransaction", 1},
    {"signrawtransaction", 2},
    {"keypoolrefill", 0},
    {"importprivkey", 2},
};

// A TLS file option as a path: unchanged when absolute, else inside the
// network's data directory.
boost::filesystem::path ClientFilePath(const std::string& strOption, const std::string& strDefault)
{
    boost::filesystem::path path(GetArg(strOption, strDefault));
    if (!path.is_absolute()) path = GetDataDir() / path;
    return path;
}

// The client's TLS context: TLS 1.2 or 1.3, no compression, the server's
// certificate verified against the system's store and the configured chain
// file, and its name or address checked against strHost.
void SetUpClientTLS(boost::asio::ssl::context& context, const std::string& strHost)
{
    context.set_options(boost::asio::ssl::context::no_compression | boost::asio::ssl::context::no_sslv2 |
                        boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                        boost::asio::ssl::context::no_tlsv1_1);
    boost::system::error_code ec;
    // ec is not read after this call or the file load: a source that fails to load adds no trust
    // anchors, and a certificate that depends on it is refused in the handshake.
    context.set_default_verify_paths(ec);
    const boost::filesystem::path pathCert = ClientFilePath("-rpcsslcertificatechainfile", "server.cert");
    if (boost::filesystem::exists(pathCert)) context.load_verify_file(pathCert.string(), ec);
    // Without verify_peer the handshake would accept a certificate that fails verification. The
    // callback below adds the name check, which applies to the server's own certificate and not to
    // its issuers.
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    context.set_verify_callback(boost::asio::ssl::host_name_verification(strHost));
}

} // namespace

CRPCConvertTable::CRPCConvertTable()
{
    for (const CRPCConvertRow& row : vRPCConvertRows) members.insert({row.strMethod, row.nParamIndex});
}

// The rows are constants that need no run-time initialisation, so the constructor finds them ready
// during static initialisation.
const CRPCConvertTable rpcConvertTable;

Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& vParams)
{
    // Room for every parameter first, and each value moved in, so that the
    // values (a secret among them, for the debug console) are never copied.
    Array params;
    params.reserve(vParams.size());
    for (size_t i = 0; i < vParams.size(); i++) {
        const std::string& strVal = vParams[i];
        // For getblock, the word at position 0 stays a string while true at position 1 is parsed
        // into a boolean. A word that looks like a number but has no row is still sent as a
        // string.
        if (!rpcConvertTable.convert(strMethod, static_cast<int>(i))) {
            params.emplace_back(strVal);
            continue;
        }
        Value value;
        if (!ReadJSON(strVal, value)) throw std::runtime_error(std::string("Error parsing JSON:") + strVal);
        params.push_back(std::move(value));
    }
    return params;
}

Object CallRPC(const std::string& strMethod, const Array& params)
{
    if (GetArg("-rpcuser", "").empty() && GetArg("-rpcpassword", "").empty())
        throw std::runtime_error(strprintf(_("You must set rpcpassword=<password> in the configuration file:\n%s\n"
                                             "If the file does not exist, create it with owner-readable-only file "
                                             "permissions."),
                                           GetConfigFile().string()));

    const bool fUseSSL = GetBoolArg("-rpcssl", false);
    const bool fWait = GetBoolArg("-rpcwait", false);
    boost::asio::io_context io;
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    std::string strHost = GetArg("-rpcconnect", "127.0.0.1");
    // This has to come before the stream is made, since OpenSSL copies the verification settings
    // from the context into each new connection object.
    SetUpClientTLS(context, strHost);
    RPCTLSStream sslStream(io, context);
    SSLIOStreamDevice device(sslStream, fUseSSL);
    SSLIOStreamBuf streamBuf(device);
    std::iostream stream(&streamBuf);

    // Left only once connected or by an exception. With -rpcwait a refused connection is tried
    // again after a second, but a failed name resolution throws out of connect and ends the wait.
    for (;;) {
        if (fUseSSL) {
            // The name the server's certificate is checked against, and for a
            // host name (not an address) the name sent in the hello.
            boost::system::error_code ec;
            boost::asio::ip::make_address(strHost, ec);
            // make_address serves as a test: an error means that strHost is a name. The handshake
            // waits for the first write, so the extension set now is still in time for it.
            if (ec) SSL_set_tlsext_host_name(sslStream.native_handle(), strHost.c_str());
        }
        if (device.connect(strHost, GetArg("-rpcport", strprintf("%d", Params().RPCPort())))) break;
        if (!fWait) throw std::runtime_error("couldn't connect to server");
        MilliSleep(1000);
        strHost = GetArg("-rpcconnect", "127.0.0.1");
    }

    HTTPHeaders mapRequestHeaders;
    mapRequestHeaders["Authorization"] =
        std::string("Basic ") + EncodeBase64(GetArg("-rpcuser", "") + ":" + GetArg("-rpcpassword", ""));
    const std::string strRequest = JSONRPCRequest(strMethod, params, 1);
    // The flush pushes the request out and, with TLS, triggers the handshake. Writing must come
    // before reading, as a first transfer that reads would take the server's role.
    stream << HTTPPost(strRequest, mapRequestHeaders) << std::flush;

    int nProto = 0;
    const int nStatus = ReadHTTPStatus(stream, nProto);
    HTTPHeaders mapHeaders;
    std::string strReply;
    ReadHTTPMessage(stream, mapHeaders, strReply, nProto);

    if (nStatus == HTTP_UNAUTHORIZED)
        throw std::runtime_error("incorrect rpcuser or rpcpassword (authorization failed)");
    // Replies with 400, 404 and 500 go on to be parsed, because their body can carry the JSON
    // error object; 403 or 503, for example, stops here.
    if (nStatus > HTTP_BAD_REQUEST && nStatus != HTTP_NOT_FOUND && nStatus != HTTP_INTERNAL_SERVER_ERROR)
        throw std::runtime_error(strprintf("server returned HTTP error %d", nStatus));
    if (strReply.empty()) throw std::runtime_error("no response from server");

    Value valReply;
    if (!ReadJSON(strReply, valReply)) throw std::runtime_error("couldn't parse reply from server");
    const Object& reply = valReply.GetObj();
    if (reply.empty()) throw std::runtime_error("expected reply to have result, error and id properties");
    return reply;
}

int CommandLineRPC(int argc, char* argv[])
{
    std::string strPrint;
    int nRet = 0;
    try {
        // Leading switches are options, read before this call.
        while (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
            // Each pass shifts argv, so for "prog -testnet getblock H" the method ends up at
            // argv[1]. The loop stops at the first word without a switch mark, so a later -1 stays
            // a parameter.
            argc--;
            argv++;
        }
        if (argc < 2) throw std::runtime_error("too few parameters");

        const std::string strMethod = argv[1];
        const std::vector<std::string> vParams(&argv[2], &argv[argc]);
        const Array params = RPCConvertValues(strMethod, vParams);

        const Object reply = CallRPC(strMethod, params);
        const Value& result = FindValue(reply, "result");
        const Value& error = FindValue(reply, "error");
        if (!error.IsNull()) {
            strPrint = "error: " + WriteJSON(error);
            const int64_t nCode = FindValue(error.GetObj(), "code").GetInt();
            // A code of -5 gives status 5; the cap keeps a code beyond the int range from changing
            // its value in the cast.
            nRet = static_cast<int>(std::min<int64_t>(std::abs(nCode), INT_MAX));
        } else if (result.IsNull()) {
            strPrint = "";
        } else if (result.Type() == ValueType::Str) {
            strPrint = result.GetStr();
        } else {
            strPrint = WriteJSONIndented(result);
        }
    } catch (const boost::thread_interrupted&) {
        // boost::thread_interrupted does not derive from std::exception, so without this clause
        // the catch-all below would take it.
        throw;
    } catch (const std::exception& e) {
        strPrint = std::string("error: ") + e.what();
        nRet = 87;
    } catch (...) {
        PrintException(nullptr, "CommandLineRPC()");
    }

    // A null result and an empty string both print nothing, not even a blank line.
    if (!strPrint.empty()) {
        std::fputs((strPrint + "\n").c_str(), nRet == 0 ? stdout : stderr);
    }
    return nRet;
}
