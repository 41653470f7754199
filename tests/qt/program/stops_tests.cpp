// The shipped program zelvo-qt when the world around it misbehaves: stopped
// by a signal while the RPC server writes to the wallet (also in the middle of
// a sync, offscreen and on a real X display), killed outright, and started on
// a broken configuration file.
#include "chain/blockfile.h"
#include "chain/chainstate.h"
#include "chain/base58.h"
#include "qt/sendcoinsdialog.h"
#include "qt/vexalongui.h"
#include "util/shutdown.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include "common/chain/heavy_chain.h"
#include "common/files.h"
#include "common/initscenario.h"
#include "common/qt/modalresponder.h"
#include "common/qt/program.h"
#include "common/qt/xserver.h"
#include "common/qt/zelvoprocess.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

// A broken pipe, then the signal twice (the second while the stop is under
// way): the program stops in order, once, with exit code 0 and peers.dat.
void StopBySignal(ZelvoProcess& program, int nSignal, const fs::path& dataDir)
{
    program.Signal(SIGPIPE);
    program.Signal(nSignal);
    ASSERT_NE(WaitForFileText(dataDir / "debug.log", "Shutdown : In progress...", 60000).find("Shutdown : In progress..."),
              std::string::npos);
    program.Signal(nSignal);
    const auto tSignalled = std::chrono::steady_clock::now();
    EXPECT_EQ(program.Wait(60000), 0) << ReadFile(program.Output());
    // The goal is 10 s; the bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - tSignalled, 30s);
    const std::string strLog = program.Log();
    EXPECT_NE(strLog.find("Shutdown : done"), std::string::npos);
    EXPECT_EQ(strLog.find("Shutdown : done"), strLog.rfind("Shutdown : done"));
    EXPECT_EQ(strLog.find("Shutdown : In progress"), strLog.rfind("Shutdown : In progress"));
    EXPECT_TRUE(fs::exists(dataDir / "peers.dat"));
}

// What the program acknowledged over RPC: the addresses it made or took in,
// the payments it sent (their txids).
struct Acknowledged {
    std::vector<std::string> vAddresses;
    std::vector<std::string> vTxids;

    void Add(const Acknowledged& other)
    {
        vAddresses.insert(vAddresses.end(), other.vAddresses.begin(), other.vAddresses.end());
        vTxids.insert(vTxids.end(), other.vTxids.begin(), other.vTxids.end());
    }
};

// Whether the text is a transaction id as the program writes it.
bool IsTxid(const std::string& str)
{
    return str.size() == 64 && std::all_of(str.begin(), str.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

// Calls getnewaddress in a loop from a thread of its own until the program
// stops answering; with fPay each round also pays PAYMENT to a foreign
// address. Keeps every address and txid the program acknowledged.
class WalletWriter
{
public:
    // Nearly a whole coinbase of the sync chain (50 coins): each payment
    // takes one mature coinbase, and the change left (under a hundredth) is
    // too small to pay with, so no payment builds on an unconfirmed one. The
    // payments keep pace with the sync: refused until the next coinbase the
    // wallet owns is mature.
    static constexpr const char* PAYMENT = "49.99";

    WalletWriter(const ZelvoProcess& program, bool fPay)
        : thread([this, &program, fPay] {
              const std::string strPayTo = CVexalonAddress(CKeyID(uint160(12345))).ToString();
              // The height at which the last payment was refused: until the
              // next block no further coin can mature, and a payment asked
              // in every round would only hold the node's locks.
              int nHeightRefused = -1;
              while (!fStop) {
                  const std::string strAddress = ResultText(program.Call("getnewaddress"));
                  if (strAddress.empty()) {
                      if (Failed()) return;
                      continue;
                  }
                  {
                      std::lock_guard<std::mutex> lock(mutex);
                      acknowledged.vAddresses.push_back(strAddress);
                  }
                  if (!fPay) continue;
                  const int nHeight = ResultNumber(program.Call("getblockcount"));
                  if (nHeight < 0 || nHeight == nHeightRefused) continue;
                  const std::string strReply =
                      program.Call("sendtoaddress", "[\"" + strPayTo + "\"," + PAYMENT + "]");
                  const std::string strTxid = ResultText(strReply);
                  if (strReply.empty()) {
                      if (Failed()) return;
                  } else if (IsTxid(strTxid)) {
                      nHeightRefused = -1;
                      std::lock_guard<std::mutex> lock(mutex);
                      acknowledged.vTxids.push_back(strTxid);
                  } else {
                      nHeightRefused = nHeight;
                  }
              }
          })
    {
    }
    ~WalletWriter() { Join(); }

    // Waits until nAddresses addresses and nPayments payments came back;
    // false when the writer gave up or a generous bound passed.
    bool WaitFor(size_t nAddresses, size_t nPayments = 0)
    {
        const auto tEnd = std::chrono::steady_clock::now() + 300s;
        auto done = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return acknowledged.vAddresses.size() >= nAddresses && acknowledged.vTxids.size() >= nPayments;
        };
        while (!done() && nFailures <= 3 && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(5ms);
        return done();
    }
    Acknowledged Join()
    {
        fStop = true;
        if (thread.joinable()) thread.join();
        return acknowledged;
    }

private:
    // A call the program did not answer: true once it is clearly gone.
    bool Failed()
    {
        if (++nFailures > 3) return true;
        std::this_thread::sleep_for(20ms);
        return false;
    }

    std::atomic<bool> fStop{false};
    std::atomic<int> nFailures{0};
    std::mutex mutex;
    Acknowledged acknowledged;
    std::thread thread;
};

// The next start on the same data directory: the tip where it was, no rescan,
// no salvage, every acknowledged address in the wallet and every
// acknowledged payment among its transactions. With no tip hash given the
// height is checked instead: at least nMinHeight, below nBelowHeight.
// After a kill the wallet's record of the chain may lag the tip, and the
// rescan that catches up is allowed (fRescanAllowed).
void ExpectEverythingKept(const fs::path& dataDir, const Acknowledged& acknowledged,
                          const std::string& strTipBefore, const std::vector<std::string>& vOptions = {},
                          const std::vector<std::string>& vEnv = {}, int nMinHeight = 0, int nBelowHeight = 0,
                          bool fRescanAllowed = false)
{
    ZelvoProcess again(dataDir, vOptions, vEnv);
    ASSERT_TRUE(again.WaitForRPC()) << ReadFile(again.Output());
    const std::string strAddresses = again.Call("getaddressesbyaccount", "[\"\"]");
    size_t nMissing = 0;
    for (const std::string& strAddress : acknowledged.vAddresses)
        if (strAddress.empty() || strAddress.find('"') != std::string::npos ||
            strAddress.find(' ') != std::string::npos || strAddresses.find("\"" + strAddress + "\"") == std::string::npos)
            nMissing++;
    EXPECT_EQ(nMissing, 0u) << acknowledged.vAddresses.size() << " addresses acknowledged";
    // Only the wallet's own record of a transaction tells when it was
    // received; one the program merely knows from elsewhere would not do.
    size_t nMissingTx = 0;
    for (const std::string& strTxid : acknowledged.vTxids) {
        const std::string strReply = again.Call("gettransaction", "[\"" + strTxid + "\"]");
        if (strReply.find("\"txid\":\"" + strTxid + "\"") == std::string::npos ||
            strReply.find("\"timereceived\":") == std::string::npos)
            nMissingTx++;
    }
    EXPECT_EQ(nMissingTx, 0u) << acknowledged.vTxids.size() << " payments acknowledged";
    if (!strTipBefore.empty()) {
        EXPECT_EQ(again.Call("getbestblockhash"), strTipBefore);
    } else {
        const int nHeight = ResultNumber(again.Call("getblockcount"));
        EXPECT_GE(nHeight, nMinHeight);
        if (nBelowHeight > 0) {
            EXPECT_LT(nHeight, nBelowHeight);
        }
    }
    again.Call("stop");
    EXPECT_EQ(again.Wait(120000), 0);
    const std::string strLog = again.Log();
    const size_t nSecondStart = strLog.rfind("Default data directory");
    const std::string strSecond = strLog.substr(nSecondStart == std::string::npos ? 0 : nSecondStart);
    if (!fRescanAllowed) {
        EXPECT_EQ(strSecond.find("Rescanning"), std::string::npos);
    }
    EXPECT_EQ(strSecond.find("Salvage"), std::string::npos);
    EXPECT_EQ(strSecond.find("alvag"), std::string::npos);
}

// SIGTERM, SIGINT and SIGHUP while RPC clients write to the wallet: the same
// orderly stop as File > Exit, a second signal while it stops changes
// nothing, exit code 0; the next start keeps everything acknowledged.
TEST(ZelvoStops, EachStopSignalStopsInOrder)
{
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(nSignal));
        TempDir dir("zelvo-qt-signal");
        const fs::path dataDir = dir.Path() / "data";
        Acknowledged acknowledged;
        std::string strTip;
        {
            ZelvoProcess program(dataDir, {});
            ASSERT_TRUE(program.WaitForRPC()) << ReadFile(program.Output());
            strTip = program.Call("getbestblockhash");
            WalletWriter writer(program, false);
            ASSERT_TRUE(writer.WaitFor(20));
            StopBySignal(program, nSignal, dataDir);
            acknowledged = writer.Join();
        }
        EXPECT_GE(acknowledged.vAddresses.size(), 20u);
        ExpectEverythingKept(dataDir, acknowledged, strTip);
    }
}

// SIGKILL at a random moment of the same loop of wallet writes, many times
// over one data directory: nothing the program acknowledged is lost, and each
// start loads the wallet without salvage. ZELVO_KILL_RUNS sets the number of
// runs (20 by default).
TEST(ZelvoStops, KilledAtRandomMomentsLosesNothingAcknowledged)
{
    const char* pszRuns = std::getenv("ZELVO_KILL_RUNS");
    const int nRuns = pszRuns ? std::atoi(pszRuns) : 20;
    TempDir dir("zelvo-qt-kill");
    const fs::path dataDir = dir.Path() / "data";
    Acknowledged acknowledged;
    std::string strTip;
    std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int nRun = 0; nRun < nRuns; nRun++) {
        SCOPED_TRACE("run " + std::to_string(nRun));
        ZelvoProcess program(dataDir, {});
        ASSERT_TRUE(program.WaitForRPC()) << ReadFile(program.Output());
        if (nRun == 0) strTip = program.Call("getbestblockhash");
        WalletWriter writer(program, false);
        ASSERT_TRUE(writer.WaitFor(1 + std::rand() % 30));
        program.Signal(SIGKILL);
        EXPECT_EQ(program.Wait(60000), 128 + SIGKILL);
        acknowledged.Add(writer.Join());
    }
    ExpectEverythingKept(dataDir, acknowledged, strTip);
}

// A loopback relay between the program and the serving node that passes the
// node's bytes on at a bounded rate, so that a sync of the shared chain lasts
// long enough to be stopped in the middle; only the node's first
// nFreeFirst bytes on the first connection, and its first nFreeEach on each
// one, go on at once. It accepts nothing before Open(), then one connection
// at a time (a killed program's successor gets a new one), each with a fresh
// connection to the node.
class ThrottledRelay
{
public:
    ThrottledRelay(int nUpstreamPortIn, size_t nBytesPerSecondIn, size_t nFreeFirstIn = 0, size_t nFreeEachIn = 0)
        : nUpstreamPort(nUpstreamPortIn), nBytesPerSecond(nBytesPerSecondIn), nFreeFirst(nFreeFirstIn),
          nFreeEach(nFreeEachIn)
    {
        fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fdListen, 8) != 0 ||
            getsockname(fdListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("ThrottledRelay: cannot listen");
        nPort = ntohs(addr.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~ThrottledRelay()
    {
        fStop = true;
        thread.join();
        close(fdListen);
    }
    ThrottledRelay(const ThrottledRelay&) = delete;
    ThrottledRelay& operator=(const ThrottledRelay&) = delete;

    int Port() const { return nPort; }
    void Open() { fOpen = true; }

private:
    static bool WriteAll(int fd, const char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t nWritten = send(fd, p, n, MSG_NOSIGNAL);
            if (nWritten <= 0) return false;
            p += nWritten;
            n -= static_cast<size_t>(nWritten);
        }
        return true;
    }

    void Serve()
    {
        while (!fStop) {
            pollfd p{fdListen, POLLIN, 0};
            if (!fOpen || poll(&p, 1, 50) <= 0) {
                if (!fOpen) std::this_thread::sleep_for(20ms);
                continue;
            }
            const int fdClient = accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fdClient < 0) continue;
            const int fdNode = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(nUpstreamPort));
            if (connect(fdNode, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
                Pump(fdClient, fdNode, std::max(nFreeEach, std::exchange(nFreeFirst, 0)));
            close(fdNode);
            close(fdClient);
        }
    }

    // Until either side ends: the program's bytes go on at once, the node's
    // (past nFree of them) in slices of a twentieth of the rate every 50 ms.
    void Pump(int fdClient, int fdNode, size_t nFree)
    {
        const size_t nSlice = std::max<size_t>(nBytesPerSecond / 20, 1);
        std::vector<char> buffer(std::max<size_t>(nSlice, 4096));
        while (!fStop) {
            pollfd p[2] = {{fdClient, POLLIN, 0}, {fdNode, POLLIN, 0}};
            if (poll(p, 2, 50) < 0) return;
            if (p[0].revents) {
                const ssize_t n = recv(fdClient, buffer.data(), buffer.size(), 0);
                if (n <= 0 || !WriteAll(fdNode, buffer.data(), static_cast<size_t>(n))) return;
            }
            if (p[1].revents) {
                const bool fFree = nFree > 0;
                const ssize_t n = recv(fdNode, buffer.data(), fFree ? std::min(nFree, buffer.size()) : nSlice, 0);
                if (n <= 0 || !WriteAll(fdClient, buffer.data(), static_cast<size_t>(n))) return;
                if (fFree)
                    nFree -= static_cast<size_t>(n);
                else
                    std::this_thread::sleep_for(50ms);
            }
        }
    }

    int nUpstreamPort;
    size_t nBytesPerSecond;
    size_t nFreeFirst, nFreeEach;  // read and written by the relay's thread alone
    int fdListen = -1;
    int nPort = 0;
    std::atomic<bool> fOpen{false}, fStop{false};
    std::thread thread;
};

// The chain a sync fetches: 1,000 proof-of-work blocks on the main network
// (the only one the program runs on), built once for the whole test program
// and imported by a headless node that then serves it on loopback.
class SyncSource
{
public:
    static constexpr int BLOCKS = 1000;

    static SyncSource& Get()
    {
        static const std::unique_ptr<SyncSource> p(new SyncSource);
        return *p;
    }

    int Port() const { return nPort; }
    // Whether the node holds the whole chain; the reason when not.
    const std::string& Failure() const { return strFailure; }
    // The exported keys of the coinbases of blocks 1 to BLOCKS: a wallet that
    // takes them in can pay once the sync has passed their maturity.
    const std::vector<std::string>& CoinbaseSecrets() const { return vSecrets; }
    // About the node's bytes of a sync up to nHeight: the handshake (well
    // within 1,000 bytes), the first inventory (500 block hashes), then each
    // block in its message.
    size_t BytesOfSyncTo(int nHeight) const
    {
        constexpr size_t HEADER = 24;
        const size_t nBlockBytes = static_cast<size_t>(chain.nBytes) / BLOCKS + HEADER;
        return 1000 + HEADER + 3 + 500 * 36 + static_cast<size_t>(nHeight) * nBlockBytes;
    }

private:
    SyncSource() : chain(BLOCKS, 0, CChainParams::MAIN), nPort(FreeLoopbackPort())
    {
        for (const CKey& key : chain.vCoinbaseKeys) vSecrets.push_back(CVexalonSecret(key).ToString());
        node = std::make_unique<TestNode>(
            TestNodeProgram(),
            std::vector<std::string>{"-disablewallet", "-dnsseed=0", "-upnp=0", "-discover=0",
                                     "-port=" + std::to_string(nPort), "-bind=127.0.0.1",
                                     "-loadblock=" + chain.bootstrap.string()});
        if (node->Started() != "ready") {
            strFailure = "the serving node did not start";
            return;
        }
        const auto tEnd = std::chrono::steady_clock::now() + 10min;
        std::string strHeight;
        while ((strHeight = node->CommandLine("height")) != std::to_string(BLOCKS) &&
               std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(100ms);
        if (strHeight != std::to_string(BLOCKS)) strFailure = "the serving node stopped at height " + strHeight;
    }

    HeavyChain chain;
    int nPort;
    std::unique_ptr<TestNode> node;
    std::string strFailure;
    std::vector<std::string> vSecrets;
};

// The node's bytes pass at this rate: a sync of the whole chain then takes
// well over half a minute, so that a stop finds it in progress.
constexpr size_t RELAY_BYTES_PER_SECOND = 6000;

// The wallet spends a coinbase from 90 confirmations on: by this height the
// first ten of the chain are mature. The relay passes the sync up to here at
// once, and throttles it only from there on.
constexpr int COINS_MATURE_HEIGHT = 100;

// The platforms a desktop user meets: the offscreen one and a real X display
// (Xvfb of the test's own, shared by the test program).
enum class Screen { Offscreen, Xvfb };

std::string ScreenName(Screen screen) { return screen == Screen::Offscreen ? "offscreen" : "Xvfb"; }

// The environment of the program for the screen, or the reason why that
// screen cannot be had.
bool ScreenEnvironment(Screen screen, std::vector<std::string>& vEnv, std::string& strWhyNot)
{
    if (screen == Screen::Offscreen) {
        vEnv = {"QT_QPA_PLATFORM=offscreen"};
        return true;
    }
    static std::unique_ptr<XDisplay> display;
    static std::string strError;
    if (!display && strError.empty()) {
        std::string out;
        if (!RunAndRead("command -v Xvfb", out) || out.empty()) {
            strError = "Xvfb is not installed";
        } else {
            display = std::make_unique<XDisplay>();
            strError = display->Start();
            if (!strError.empty()) display.reset();
        }
    }
    if (!display) {
        strWhyNot = strError;
        return false;
    }
    // Under the sanitizer build, libdbus (which Qt's X platform loads) loses
    // memory of its own; the leak report leaves it out.
    vEnv = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display->Display(), "WAYLAND_DISPLAY=",
            std::string("LSAN_OPTIONS=suppressions=") + ZELVO_TESTS_SOURCE_DIR + "/lsan-libraries.supp"};
    return true;
}

// Gives the program's wallet the keys of the coinbases of blocks 1 to
// nBlocks, before it has synced any block, in one import of a key file as a
// wallet dump writes it (keys without a label: the address book stays as
// it is); a failure with the reply unless the program answered without an
// error.
::testing::AssertionResult ImportCoinbaseKeys(const ZelvoProcess& program, const SyncSource& source,
                                              size_t nBlocks, const fs::path& file)
{
    std::string strDump;
    for (size_t i = 0; i < std::min(nBlocks, source.CoinbaseSecrets().size()); i++)
        strDump += source.CoinbaseSecrets()[i] + " 2000-01-01T00:00:00Z change=1\n";
    WriteFile(file, strDump);
    chmod(file.c_str(), 0600);
    const std::string strReply = program.Call("importwallet", "[\"" + file.string() + "\"]");
    if (strReply.find("\"error\":null") == std::string::npos)
        return ::testing::AssertionFailure() << "importwallet: " << strReply;
    return ::testing::AssertionSuccess();
}

// Payments acknowledged before each stop signal: the sync has then passed
// the maturity of the first imported coinbases.
constexpr size_t PAYMENTS_BEFORE_SIGNAL = 5;

// The stop signals while a sync of 1,000 blocks runs and RPC clients write
// to the wallet (new addresses, and payments from coinbases the wallet took
// in), on both screens: exit code 0, the shutdown lines once, peers.dat, and
// at the next start the tip no lower than the height the program reported
// before the signal, no rescan, no salvage, every acknowledged address and
// payment.
TEST(ZelvoStops, EachStopSignalStopsInOrderDuringASync)
{
    const SyncSource& source = SyncSource::Get();
    ASSERT_EQ(source.Failure(), "");
    for (const Screen screen : {Screen::Offscreen, Screen::Xvfb}) {
        SCOPED_TRACE(ScreenName(screen));
        std::vector<std::string> vEnv;
        std::string strWhyNot;
        if (!ScreenEnvironment(screen, vEnv, strWhyNot)) {
            std::cout << "[  SKIPPED ] under Xvfb: " << strWhyNot << std::endl;
            continue;
        }
        for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(strsignal(nSignal));
            TempDir dir("zelvo-qt-syncsignal");
            const fs::path dataDir = dir.Path() / "data";
            Acknowledged acknowledged;
            int nHeight = -1;
            {
                ThrottledRelay relay(source.Port(), RELAY_BYTES_PER_SECOND, source.BytesOfSyncTo(COINS_MATURE_HEIGHT));
                ZelvoProcess program(dataDir, {"-connect=127.0.0.1:" + std::to_string(relay.Port())}, vEnv);
                ASSERT_TRUE(program.WaitForRPC()) << ReadFile(program.Output());
                ASSERT_TRUE(ImportCoinbaseKeys(program, source, 2 * PAYMENTS_BEFORE_SIGNAL, dir.Path() / "keys"));
                WalletWriter writer(program, true);
                ASSERT_TRUE(writer.WaitFor(20));
                relay.Open();
                ASSERT_TRUE(writer.WaitFor(20, PAYMENTS_BEFORE_SIGNAL)) << program.Log();
                nHeight = ResultNumber(program.Call("getblockcount"));
                ASSERT_LT(nHeight, SyncSource::BLOCKS);
                StopBySignal(program, nSignal, dataDir);
                acknowledged.Add(writer.Join());
            }
            EXPECT_GE(acknowledged.vTxids.size(), PAYMENTS_BEFORE_SIGNAL);
            // The relay is gone: the next start has no peer, and its tip is
            // what the stop stored.
            ExpectEverythingKept(dataDir, acknowledged, "", {"-connect=127.0.0.1:1"}, vEnv, nHeight,
                                 SyncSource::BLOCKS);
        }
    }
}

// SIGKILL at random moments of the same sync and loop of wallet writes, on
// both screens, many times over one data directory each (ZELVO_KILL_RUNS,
// 20 by default): every start loads without salvage and nothing the program
// acknowledged, address or payment, is lost. The sync goes on from run to
// run; a start after a kill may rescan the blocks the wallet had not yet
// recorded.
TEST(ZelvoStops, KilledDuringASyncLosesNothingAcknowledged)
{
    const SyncSource& source = SyncSource::Get();
    ASSERT_EQ(source.Failure(), "");
    const char* pszRuns = std::getenv("ZELVO_KILL_RUNS");
    const int nRuns = pszRuns ? std::atoi(pszRuns) : 20;
    std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (const Screen screen : {Screen::Offscreen, Screen::Xvfb}) {
        SCOPED_TRACE(ScreenName(screen));
        std::vector<std::string> vEnv;
        std::string strWhyNot;
        if (!ScreenEnvironment(screen, vEnv, strWhyNot)) {
            std::cout << "[  SKIPPED ] under Xvfb: " << strWhyNot << std::endl;
            continue;
        }
        TempDir dir("zelvo-qt-synckill");
        const fs::path dataDir = dir.Path() / "data";
        Acknowledged acknowledged;
        int nHeightSeen = 0;
        {
            // Each successor's first inventory goes at once, so that its
            // blocks come as soon as it asks for them; at half the rate, so
            // that twenty runs leave the sync unfinished on a loaded machine
            // too.
            ThrottledRelay relay(source.Port(), RELAY_BYTES_PER_SECOND / 2, source.BytesOfSyncTo(COINS_MATURE_HEIGHT),
                                 source.BytesOfSyncTo(0));
            for (int nRun = 0; nRun < nRuns; nRun++) {
                SCOPED_TRACE("run " + std::to_string(nRun));
                ZelvoProcess program(dataDir, {"-connect=127.0.0.1:" + std::to_string(relay.Port())}, vEnv);
                ASSERT_TRUE(program.WaitForRPC()) << ReadFile(program.Output());
                EXPECT_EQ(program.Log().find("alvag"), std::string::npos);
                if (nRun == 0) {
                    ASSERT_TRUE(ImportCoinbaseKeys(program, source, SyncSource::BLOCKS, dir.Path() / "keys"));
                    relay.Open();
                }
                WalletWriter writer(program, true);
                ASSERT_TRUE(writer.WaitFor(1 + std::rand() % 30, 1 + std::rand() % 5)) << program.Log();
                // The kill comes while this run's sync moves on, at a
                // random moment after its first new block.
                const auto tEnd = std::chrono::steady_clock::now() + 120s;
                int nHeight = -1;
                while ((nHeight = ResultNumber(program.Call("getblockcount"))) <= nHeightSeen &&
                       nHeight < SyncSource::BLOCKS && std::chrono::steady_clock::now() < tEnd)
                    std::this_thread::sleep_for(10ms);
                ASSERT_GT(nHeight, nHeightSeen) << program.Log();
                nHeightSeen = nHeight;
                std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 500));
                program.Signal(SIGKILL);
                EXPECT_EQ(program.Wait(60000), 128 + SIGKILL);
                acknowledged.Add(writer.Join());
            }
        }
        // Each run waited for a payment of its own.
        EXPECT_GE(acknowledged.vTxids.size(), static_cast<size_t>(nRuns));
        EXPECT_LT(nHeightSeen, SyncSource::BLOCKS);
        ExpectEverythingKept(dataDir, acknowledged, "", {"-connect=127.0.0.1:1"}, vEnv, 0, 0, true);
    }
}

// The configuration files that cannot be used: a line without "=", a file
// of another user that only its owner may read, a directory of that name;
// each with the error it gives.
struct BrokenConfig {
    const char* name;
    std::string strError;  // after "Error: "; D stands for the data directory
};

std::vector<BrokenConfig> BrokenConfigs()
{
    return {
        {"line", "Configuration file \"D/Zelvo.conf\", line 2: the options configuration file contains an invalid "
                 "line 'justtext'"},
        {"unreadable", "Cannot read configuration file \"D/Zelvo.conf\": Permission denied"},
        {"directory", "Cannot read configuration file \"D/Zelvo.conf\": Is a directory"},
    };
}

void MakeBrokenConfig(const std::string& strName, const fs::path& dataDir)
{
    const fs::path path = dataDir / "Zelvo.conf";
    if (strName == "directory") {
        fs::create_directory(path);
        return;
    }
    WriteFile(path, strName == "line" ? "server=1\njusttext\n" : "rpcpassword=secret\n");
    if (strName == "unreadable") {
        EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(chmod(path.c_str(), 0600), 0);
    }
}

std::string Filled(std::string strError, const fs::path& dataDir)
{
    strError.replace(strError.find('D'), 1, dataDir.string());
    return strError;
}

// What the data directory holds.
std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> setNames;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        setNames.insert(entry.path().string());
    return setNames;
}

// With a display (offscreen here): the box with the file's name and the
// reason, the same on standard error, exit code 1, nothing written.
TEST(ZelvoStops, BrokenConfigurationFileGivesItsBoxAndOne)
{
    for (const BrokenConfig& config : BrokenConfigs()) {
        SCOPED_TRACE(config.name);
        RunFresh([&config] {
            ASSERT_TRUE(DropFileAccessOverride());
            ProgramRun run;
            MakeBrokenConfig(config.name, run.DataDir());
            const std::set<std::string> setBefore = Entries(run.DataDir());
            ModalResponder* responder = nullptr;
            run.AtStart([&] { responder = &(new ModalResponder)->Box("OK"); });
            CapturedOutput err(2);
            EXPECT_EQ(run.Run({"-server"}), 1);
            const std::string strError = Filled(config.strError, run.DataDir());
            EXPECT_NE(err.Text().find("Error: " + strError + "\n"), std::string::npos);
            ASSERT_TRUE(responder);
            EXPECT_TRUE(responder->Done()) << responder->Failures().join("; ").toStdString();
            ASSERT_EQ(responder->Records().size(), 1);
            EXPECT_EQ(responder->Records()[0].title, "Zelvo");
            EXPECT_EQ(responder->Records()[0].text.toStdString(), "Error: " + strError);
            EXPECT_EQ(responder->Records()[0].icon, QMessageBox::Critical);
            EXPECT_EQ(Entries(run.DataDir()), setBefore);
        });
    }
}

// The program itself without a display: the error on standard error, exit
// code 1, nothing written into the data directory.
TEST(ZelvoStops, BrokenConfigurationFileWithoutDisplayEndsWithOne)
{
    for (const BrokenConfig& config : BrokenConfigs()) {
        SCOPED_TRACE(config.name);
        TempDir dir("zelvo-qt-conf");
        const fs::path dataDir = dir.Path() / "data";
        fs::create_directories(dataDir);
        MakeBrokenConfig(config.name, dataDir);
        const std::set<std::string> setBefore = Entries(dataDir);
        ZelvoProcess program(dataDir, {}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}, true, true);
        EXPECT_EQ(program.Wait(60000), 1);
        EXPECT_EQ(ReadFile(program.Output()), "Error: " + Filled(config.strError, dataDir) + "\n");
        EXPECT_EQ(Entries(dataDir), setBefore);
    }
}

// A block written under cs_main and cs_wallet finds the disk nearly full
// while the GUI thread waits for cs_wallet (as the overview's rows do when
// they read a label): the writer does not wait for the GUI thread, its notice
// is queued to the window, the stop is requested, and the program stops in
// order.
TEST(ZelvoStops, LowDiskUnderTheNodeLocksDoesNotWaitForTheWindow)
{
    RunFresh([] {
        ProgramRun run;
        std::atomic<bool> fLocked{false}, fReturned{false};
        bool fGotWalletLock = false;
        std::thread writer;
        run.AtStart([&] {
            (new ModalResponder(5000))->Box("OK");
            ProgramRun::WhenWindowShown([&](VexalonGUI*) {
                writer = std::thread([&] {
                    LOCK2(cs_main, pwalletMain->cs_wallet);
                    SetFreeDiskSpaceSourceForTests([](const fs::path&) { return uint64_t{0}; });
                    fLocked = true;
                    CheckDiskSpace();
                    fReturned = true;
                });
                while (!fLocked) std::this_thread::yield();
                // Waits as a paint does, without serving events; bounded, so
                // that a writer waiting for this thread fails the test.
                const auto tEnd = std::chrono::steady_clock::now() + 60s;
                while (!fGotWalletLock && std::chrono::steady_clock::now() < tEnd) {
                    TRY_LOCK(pwalletMain->cs_wallet, lockWallet);
                    fGotWalletLock = lockWallet.owns_lock();
                    if (!fGotWalletLock) std::this_thread::sleep_for(1ms);
                }
            });
        });
        EXPECT_EQ(run.Run({}), 0);
        writer.join();
        SetFreeDiskSpaceSourceForTests({});
        EXPECT_TRUE(fGotWalletLock);
        EXPECT_TRUE(fReturned);
        const std::string strLog = run.Log();
        EXPECT_NE(strLog.find("*** Error: Disk space is low!"), std::string::npos);
        EXPECT_NE(strLog.find("Error: Disk space is low! (box queued)"), std::string::npos);
        EXPECT_NE(strLog.find("Shutdown : done"), std::string::npos);
        EXPECT_EQ(strLog.find("Shutdown : In progress"), strLog.rfind("Shutdown : In progress"));
    });
}

// Requests the stop, once, when the first modal window of className (and,
// when given, title) shows; records every modal window shown after it.
class StopAtWindow : public QObject
{
public:
    StopAtWindow(const QString& classNameIn, const QString& titleIn = QString())
        : className(classNameIn), title(titleIn)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w == last) return;
            last = w;
            if (fStopped) {
                after.append(w->windowTitle());
            } else if (w->inherits(className.toUtf8().constData()) && (title.isEmpty() || w->windowTitle() == title)) {
                fStopped = true;
                StartShutdown();
            }
        });
        timer->start(5);
    }

    bool fStopped = false;
    QStringList after;

private:
    QString className, title;
    QPointer<QWidget> last;
};

QAction* ActionNamed(VexalonGUI* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

// Fills the send page from a payment URI of 1 coin and presses Send.
void StartASend(VexalonGUI* window)
{
    const QString address = QString::fromStdString(CVexalonAddress(CKeyID(uint160(12345))).ToString());
    window->handleURI("Zelvo:" + address + "?amount=1");
    auto* page = window->findChild<SendCoinsDialog*>();
    ASSERT_TRUE(page);
    auto* button = page->findChild<QPushButton*>("sendButton");
    ASSERT_TRUE(button);
    button->click();
}

// A stop request (here the flag that the RPC "stop", a signal or a low disk
// set) while the send confirmation, the fee question or the unlock dialog is
// open: the dialog ends as if refused, no coins leave, an unlocked wallet is
// locked again, no further box shows, the program ends with 0 and Shutdown
// runs once.
TEST(ZelvoStops, AStopDuringAMoneyDialogRefusesIt)
{
    struct Case {
        const char* name;
        const char* className;
        const char* title;
        bool fEncrypted;
    };
    const Case cases[] = {
        {"send confirmation", "QMessageBox", "Confirm send coins", false},
        {"fee question", "QMessageBox", "", false},
        {"unlock dialog", "AskPassphraseDialog", "", true},
        // The confirmation answered, the wallet unlocked: the stop comes
        // while the send's result shows, and the unlock is undone.
        {"unlocked for a send", "none", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFresh([&c] {
            ProgramRun run;
            StopAtWindow* stopper = nullptr;
            ModalResponder* responder = nullptr;
            int nFeeAnswer = -1;
            std::vector<bool> vLocked;
            boost::signals2::scoped_connection conn;
            run.AtStart([&] {
                stopper = new StopAtWindow(c.className, c.title);
                if (std::string(c.name) == "unlocked for a send") {
                    responder = &(new ModalResponder)
                                     ->Box("Yes")
                                     .Window("AskPassphraseDialog", "OK",
                                             [](QWidget* w) {
                                                 ModalResponder::Type(w->findChild<QLineEdit*>("passEdit1"),
                                                                      "passphrase");
                                             })
                                     .Window("QMessageBox", "OK", [](QWidget*) { StartShutdown(); });
                }
                ProgramRun::WhenWindowShown([&](VexalonGUI* window) {
                    if (c.fEncrypted) {
                        ASSERT_TRUE(pwalletMain->EncryptWallet(SecureString("passphrase")));
                        conn = pwalletMain->NotifyStatusChanged.connect(
                            [&](CCryptoKeyStore* keystore) { vLocked.push_back(keystore->IsLocked()); });
                        ASSERT_TRUE(QTest::qWaitFor(
                            [&] { return ActionNamed(window, "&Unlock Wallet...")->isVisible(); }, 30000));
                    }
                    const std::string strName = c.name;
                    if (strName == "fee question")
                        nFeeAnswer = uiInterface.ThreadSafeAskFee(int64_t{1'000'000'000}, "Sending...") ? 1 : 0;
                    else if (strName == "unlock dialog")
                        ActionNamed(window, "&Unlock Wallet...")->trigger();
                    else
                        StartASend(window);
                });
            });
            EXPECT_EQ(run.Run({}), 0);
            ASSERT_TRUE(stopper);
            if (responder)
                EXPECT_TRUE(responder->Done()) << responder->Failures().join("; ").toStdString();
            else
                EXPECT_TRUE(stopper->fStopped);
            EXPECT_EQ(stopper->after, QStringList());
            if (std::string(c.name) == "fee question") {
                EXPECT_EQ(nFeeAnswer, 0);
            }
            if (std::string(c.name) == "unlocked for a send") {
                EXPECT_GE(vLocked.size(), 2u);
                EXPECT_EQ(std::count(vLocked.begin(), vLocked.end(), false), 1);
            }
            if (!vLocked.empty()) {
                EXPECT_TRUE(vLocked.back());
            }
            const std::string strLog = run.Log();
            EXPECT_EQ(strLog.find("CommitTransaction"), std::string::npos);
            EXPECT_NE(strLog.find("Shutdown : done"), std::string::npos);
            EXPECT_EQ(strLog.find("Shutdown : In progress"), strLog.rfind("Shutdown : In progress"));
        });
    }
}

// A node thread (the console's, say) raises a modal box just as the event
// loop ends: nobody is left to close it, so it goes to standard error and
// the log instead of a window, and the stop ends within 5 s.
TEST(ZelvoStops, ABoxRaisedDuringTheStopDoesNotHoldIt)
{
    RunFresh([] {
        ProgramRun run;
        std::thread raiser;
        std::atomic<bool> fRaised{false};
        std::chrono::steady_clock::time_point tStop;
        ModalResponder* responder = nullptr;
        run.AtStart([&] {
            // Every modal window would be a failure: none may show.
            responder = new ModalResponder(60000);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
                raiser = std::thread([&] {
                    uiInterface.ThreadSafeMessageBox("raised during the stop", "", CClientUIInterface::MSGBOX_ERROR);
                    fRaised = true;
                });
                // Until the raiser is on its way into the hook.
                QThread::msleep(200);
            });
            ProgramRun::WhenWindowShown([&](VexalonGUI*) {
                tStop = std::chrono::steady_clock::now();
                StartShutdown();
            });
        });
        CapturedOutput err(2);
        EXPECT_EQ(run.Run({}), 0);
        const auto tEnd = std::chrono::steady_clock::now();
        raiser.join();
        EXPECT_TRUE(fRaised);
        EXPECT_LT(tEnd - tStop, 5s);
        EXPECT_NE(err.Text().find(": raised during the stop\n"), std::string::npos);
        ASSERT_TRUE(responder);
        EXPECT_TRUE(responder->Records().isEmpty());
    });
}

// A start that fails late, once the import thread (and with it the
// network's) runs: too little disk space at the start-up check, an RPC port
// refused. The error box, then every node thread ends, Shutdown runs once,
// exit code 1.
TEST(ZelvoStops, ALateStartFailureShowsItsBoxAndEndsWithOne)
{
    struct Case {
        const char* name;
        std::vector<std::string> vOptions;
        std::string strBox;
    };
    const Case cases[] = {
        {"low disk", {}, "Error: Disk space is low!"},
        {"RPC port",
         {"-server", "-rpcuser=entry", "-rpcpassword=" + RandomPassword(), "-rpcport=70000"},
         "An error occurred while setting up the RPC port 70000 for listening on IPv4: the port is outside 1-65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFresh([&c] {
            ProgramRun run;
            ModalResponder* responder = nullptr;
            boost::signals2::scoped_connection conn;
            run.AtStart([&] {
                responder = &(new ModalResponder)->Box("OK");
                // The disk fills once the chain and the wallet are loaded.
                if (std::string(c.name) == "low disk")
                    conn = uiInterface.InitMessage.connect([](const std::string& strMessage) {
                        if (strMessage == "Loading addresses...")
                            SetFreeDiskSpaceSourceForTests([](const fs::path&) { return uint64_t{1'000'000}; });
                    });
            });
            EXPECT_EQ(run.Run(c.vOptions), 1);
            SetFreeDiskSpaceSourceForTests({});
            ASSERT_TRUE(responder);
            EXPECT_TRUE(responder->Done()) << responder->Failures().join("; ").toStdString();
            ASSERT_EQ(responder->Records().size(), 1);
            EXPECT_EQ(responder->Records()[0].text.toStdString(), c.strBox);
            EXPECT_EQ(responder->Records()[0].icon, QMessageBox::Critical);
            const std::string strLog = run.Log();
            EXPECT_NE(strLog.find("loadblk thread start"), std::string::npos) << strLog;
            EXPECT_NE(strLog.find("loadblk thread"), strLog.rfind("loadblk thread")) << strLog;
            EXPECT_NE(strLog.find("Shutdown : done"), std::string::npos);
            EXPECT_EQ(strLog.find("Shutdown : In progress"), strLog.rfind("Shutdown : In progress"));
        });
    }
}

} // namespace
