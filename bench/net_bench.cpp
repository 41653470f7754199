// Outbound connections on loopback: ConnectSocketDirectly against a plain
// blocking connect, SOCKS 5 through microsocks against direct; and the
// per-address work of the address manager (IsRoutable, GetGroup, GetHash).
#include "net/netaddress.h"
#include "net/proxy.h"
#include "util/log.h"

#include "common/process.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Closes with a reset instead of the usual handshake: no TIME_WAIT entries
// pile up over hundreds of thousands of connections.
void CloseAtOnce(int fd)
{
    const struct linger lin = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
    close(fd);
}

// A listener on 127.0.0.1 whose thread accepts every connection and closes it
// once the client has (closing first could reset a connect still returning).
class DroppingListener
{
public:
    DroppingListener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        bind(fd, reinterpret_cast<struct sockaddr*>(&addr), len);
        listen(fd, 512);
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        thread = std::thread([this] {
            std::vector<struct pollfd> vPoll = {{fd, POLLIN, 0}};
            while (!fStop) {
                if (poll(vPoll.data(), vPoll.size(), 50) <= 0) continue;
                for (size_t i = vPoll.size(); i-- > 1;)
                    if (vPoll[i].revents) {
                        CloseAtOnce(vPoll[i].fd);
                        vPoll.erase(vPoll.begin() + i);
                    }
                if (vPoll[0].revents & POLLIN) {
                    const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (peer >= 0) vPoll.push_back({peer, POLLIN, 0});
                }
            }
            for (size_t i = 1; i < vPoll.size(); i++) close(vPoll[i].fd);
        });
    }
    ~DroppingListener()
    {
        fStop = true;
        thread.join();
        close(fd);
    }

    unsigned short port = 0;

private:
    int fd = -1;
    std::atomic<bool> fStop{false};
    std::thread thread;
};

DroppingListener& Listener()
{
    static DroppingListener listener;
    return listener;
}

void BM_RawBlockingConnect(benchmark::State& state)
{
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(Listener().port);
    for (auto _ : state) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
            state.SkipWithError(("connect failed: " + std::string(std::strerror(errno)) + " after " + std::to_string(state.iterations())).c_str());
            close(fd);
            break;
        }
        CloseAtOnce(fd);
    }
}
BENCHMARK(BM_RawBlockingConnect);

void BM_ConnectSocketDirectly(benchmark::State& state)
{
    const CNetEndpoint dest("127.0.0.1", Listener().port);
    for (auto _ : state) {
        SOCKET s = INVALID_SOCKET;
        if (!ConnectSocketDirectly(dest, s, 5000)) {
            state.SkipWithError("ConnectSocketDirectly failed");
            break;
        }
        CloseAtOnce(s);
    }
}
BENCHMARK(BM_ConnectSocketDirectly);

// SOCKS 5 through microsocks on loopback, allowed no further than loopback.
void BM_Socks5ThroughMicrosocks(benchmark::State& state)
{
    unsigned short nProxyPort = 0;
    {
        DroppingListener free;  // a port nobody holds, for microsocks
        nProxyPort = free.port;
    }
    ChildProcess microsocks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(nProxyPort), "-b", "127.0.0.1"});
    const CNetEndpoint proxy("127.0.0.1", nProxyPort);
    bool fReady = false;
    for (int i = 0; i < 500 && !fReady && microsocks.Running(); i++) {
        SOCKET s = INVALID_SOCKET;
        fReady = ConnectSocketDirectly(proxy, s, 100);
        if (fReady) CloseAtOnce(s);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!fReady) {
        state.SkipWithError("microsocks did not start");
        return;
    }

    // Both steps ConnectSocket takes for a proxied destination.
    const CNetEndpoint dest("127.0.0.1", Listener().port);
    fPrintToConsole = false;
    fPrintToDebugLog = false;  // the exchange logs two lines per connection
    for (auto _ : state) {
        SOCKET s = INVALID_SOCKET;
        if (!ConnectSocketDirectly(proxy, s, 5000) || !Socks5Connect(dest.ToStringIP(), dest.GetPort(), s)) {
            state.SkipWithError("SOCKS 5 connect failed");
            break;
        }
        CloseAtOnce(s);
    }
    fPrintToDebugLog = true;
}
BENCHMARK(BM_Socks5ThroughMicrosocks);

// Addresses as the address manager sees them: mostly IPv4, some IPv6, a few
// overlay and unroutable ones.
std::vector<CNetAddress> MixedAddresses()
{
    std::mt19937 rng(5556);
    std::vector<CNetAddress> v;
    for (int i = 0; i < 4096; i++) {
        unsigned char ip[16] = {};
        const int kind = i % 16;
        if (kind < 11) {
            ip[10] = ip[11] = 0xff;
            for (int b = 12; b < 16; b++) ip[b] = static_cast<unsigned char>(rng());
        } else if (kind < 14) {
            ip[0] = 0x2a;
            for (int b = 1; b < 16; b++) ip[b] = static_cast<unsigned char>(rng());
        } else if (kind == 14) {
            const unsigned char onion[6] = {0xfd, 0x87, 0xd8, 0x7e, 0xeb, 0x43};
            std::memcpy(ip, onion, 6);
            for (int b = 6; b < 16; b++) ip[b] = static_cast<unsigned char>(rng());
        } else {
            ip[10] = ip[11] = 0xff;
            ip[12] = 192;
            ip[13] = 168;
            ip[14] = static_cast<unsigned char>(rng());
            ip[15] = static_cast<unsigned char>(rng());
        }
        struct in6_addr a;
        std::memcpy(&a, ip, 16);
        v.push_back(CNetAddress(a));
    }
    return v;
}

void BM_RoutableGroupHash(benchmark::State& state)
{
    const std::vector<CNetAddress> addrs = MixedAddresses();
    size_t i = 0;
    for (auto _ : state) {
        const CNetAddress& a = addrs[i++ % addrs.size()];
        benchmark::DoNotOptimize(a.IsRoutable());
        benchmark::DoNotOptimize(a.GetGroup());
        benchmark::DoNotOptimize(a.GetHash());
    }
}
BENCHMARK(BM_RoutableGroupHash);

} // namespace
