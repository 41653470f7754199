// The RPC server under load: wrk posts getblockcount over keep-alive HTTP/1.1
// with Basic authorization to the server running in this program with its
// default workers, and in the same run to nginx (one worker) serving a small
// static file of the same JSON reply on another loopback port, at 1, 16, 64
// and 256 connections. Reports both rates, their ratio, the 99th percentile
// latencies and their ratio, and the replies that were not 200.
#include "common/chain/chain_fixture.h"
#include "common/files.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include "util/strencodings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

namespace {

struct WrkResult {
    double dRequestsPerSecond = 0;
    double dP99Millis = 0;
    double dNon2xx = 0;
    double dErrors = 0;
    std::string strOutput;
};

double MillisOf(const std::string& strValue, const std::string& strUnit)
{
    const double d = std::atof(strValue.c_str());
    if (strUnit == "us") return d / 1000;
    if (strUnit == "s") return d * 1000;
    return d;
}

WrkResult RunWrk(const std::string& strUrl, const std::string& strAuth, int nConnections, int nSeconds)
{
    WrkResult result;
    const int nThreads = std::min(nConnections, 4);
    const std::string cmd = "ZELVO_RPC_AUTH=" + strAuth + " wrk -t" + std::to_string(nThreads) + " -c" +
                            std::to_string(nConnections) + " -d" + std::to_string(nSeconds) + "s --latency -s '" +
                            ZELVO_BENCH_SOURCE_DIR + "/rpc_post.lua' " + strUrl + " 2>&1";
    RunAndRead(cmd, result.strOutput);
    std::smatch m;
    if (std::regex_search(result.strOutput, m, std::regex("Requests/sec:\\s+([0-9.]+)")))
        result.dRequestsPerSecond = std::atof(m[1].str().c_str());
    if (std::regex_search(result.strOutput, m, std::regex("99%\\s+([0-9.]+)(us|ms|s)")))
        result.dP99Millis = MillisOf(m[1].str(), m[2].str());
    if (std::regex_search(result.strOutput, m, std::regex("Non-2xx or 3xx responses: ([0-9]+)")))
        result.dNon2xx = std::atof(m[1].str().c_str());
    if (std::regex_search(result.strOutput, m, std::regex("Socket errors: connect ([0-9]+), read ([0-9]+), write ([0-9]+), timeout ([0-9]+)")))
        result.dErrors = std::atof(m[1].str().c_str()) + std::atof(m[2].str().c_str()) +
                         std::atof(m[3].str().c_str()) + std::atof(m[4].str().c_str());
    return result;
}

void BM_RPCServerAgainstNginx(benchmark::State& state)
{
    ChainFixture chain;
    chain.ExtendWork(12, 120);
    TestRPCServer server;
    if (!server.Started()) {
        state.SkipWithError(server.Refusal().c_str());
        return;
    }
    const std::string strAuth = EncodeBase64(server.UserColonPassword());

    // nginx with one worker, the same reply body {"result":12,...}\n as a
    // file; a POST to a static file is answered as its GET would be.
    TempDir dir("zelvo-nginx");
    const int nNginxPort = FreeLoopbackPort();
    const std::string strPrefix = dir.Path().string();
    WriteFile(dir.Path() / "reply.json", "{\"result\":12,\"error\":null,\"id\":1}\n");
    WriteFile(dir.Path() / "nginx.conf",
              "worker_processes 1;\ndaemon off;\npid " + strPrefix + "/nginx.pid;\nerror_log " + strPrefix +
                  "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                  "  keepalive_requests 100000000;\n"
                  "  client_body_temp_path " + strPrefix + "/body;\n  server {\n    listen 127.0.0.1:" +
                  std::to_string(nNginxPort) + ";\n    location / {\n      root " + strPrefix +
                  ";\n      default_type application/json;\n      error_page 405 =200 $uri;\n    }\n  }\n}\n");
    ChildProcess nginx({"nginx", "-p", strPrefix, "-c", strPrefix + "/nginx.conf", "-e", strPrefix + "/error.log"},
                       strPrefix + "/nginx.out");
    for (int i = 0; i < 200 && RawExchange(nNginxPort, "", true, 100).strBytes == "connect failed"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const int nConnections = static_cast<int>(state.range(0));
    const int nSeconds = static_cast<int>(state.range(1));
    WrkResult ours, theirs;
    for (auto _ : state) {
        ours = RunWrk(server.Url(), strAuth, nConnections, nSeconds);
        theirs = RunWrk("http://127.0.0.1:" + std::to_string(nNginxPort) + "/reply.json", strAuth, nConnections,
                        nSeconds);
    }
    if (ours.dRequestsPerSecond == 0 || theirs.dRequestsPerSecond == 0) {
        state.SkipWithError(("wrk failed:\n" + ours.strOutput + theirs.strOutput).c_str());
        return;
    }
    state.counters["zelvo_req_per_s"] = ours.dRequestsPerSecond;
    state.counters["nginx_req_per_s"] = theirs.dRequestsPerSecond;
    state.counters["ratio"] = ours.dRequestsPerSecond / theirs.dRequestsPerSecond;
    state.counters["zelvo_p99_ms"] = ours.dP99Millis;
    state.counters["nginx_p99_ms"] = theirs.dP99Millis;
    state.counters["p99_ratio"] = theirs.dP99Millis > 0 ? ours.dP99Millis / theirs.dP99Millis : 0;
    state.counters["zelvo_not_200"] = ours.dNon2xx + ours.dErrors;
    state.counters["nginx_not_200"] = theirs.dNon2xx + theirs.dErrors;
}

// Connections, seconds of each wrk run.
BENCHMARK(BM_RPCServerAgainstNginx)
    ->Args({1, 5})
    ->Args({16, 5})
    ->Args({64, 5})
    ->Args({256, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
