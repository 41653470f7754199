// The shipped program zelvo-qt as a child process: its own home, settings
// and runtime folder (0700), loopback only, its RPC server on a free port
// under random credentials, called over a raw socket; signalled, waited for
// and reaped by the test. Needs ZELVO_QT_PROGRAM.
#ifndef ZELVO_TESTS_COMMON_QT_ZELVOPROCESS_H
#define ZELVO_TESTS_COMMON_QT_ZELVOPROCESS_H

#include "common/files.h"
#include "common/rpcserver.h"

#include <boost/filesystem.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef ZELVO_QT_PROGRAM

class ZelvoProcess
{
public:
    // Starts zelvo-qt on dataDir with "-dnsseed=0 -upnp=0 -listen=0
    // -discover=0", the RPC server (when fRPC), then vOptions. The home and
    // its folders lie beside the data directory (dataDir + ".home"). The
    // environment is the test's, with the platform of QT_QPA_PLATFORM (the
    // test's own, offscreen under ctest) and vEnv on top ("NAME=VALUE";
    // "NAME=" takes NAME away). Standard output and error go to Output().
    // With fNoAccessOverride the program runs without the right to pass by
    // file permissions that the tests' root user has, as an ordinary user.
    ZelvoProcess(const boost::filesystem::path& dataDirIn, const std::vector<std::string>& vOptions,
                 const std::vector<std::string>& vEnv = {}, bool fRPC = true, bool fNoAccessOverride = false)
        : dataDir(dataDirIn), home(dataDirIn.string() + ".home"), nPort(fRPC ? FreeLoopbackPort() : 0),
          strPassword(RandomPassword())
    {
        boost::filesystem::create_directories(dataDir);
        boost::filesystem::create_directories(home / ".config");
        boost::filesystem::create_directories(home / "runtime");
        chmod((home / "runtime").c_str(), 0700);
        std::vector<std::string> vArgs{ZELVO_QT_PROGRAM, "-datadir=" + dataDir.string(), "-dnsseed=0", "-upnp=0",
                                       "-listen=0", "-discover=0"};
        if (fRPC) {
            for (const std::string& s : {std::string("-server"), std::string("-rpcuser=program"),
                                         "-rpcpassword=" + strPassword, "-rpcport=" + std::to_string(nPort)})
                vArgs.push_back(s);
        }
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        std::vector<std::string> vEnvAll{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                         "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "LC_ALL=C.UTF-8",
                                         "TZ=UTC"};
        vEnvAll.insert(vEnvAll.end(), vEnv.begin(), vEnv.end());
        std::vector<char*> argv;
        for (std::string& arg : vArgs) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string strOutput = Output().string();
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            for (std::string& entry : vEnvAll) {
                const size_t nEq = entry.find('=');
                if (nEq + 1 == entry.size())
                    unsetenv(entry.substr(0, nEq).c_str());
                else
                    putenv(entry.data());
            }
            const int fd = open(strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            const int fdNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fdNull >= 0) dup2(fdNull, STDIN_FILENO);
            if (fNoAccessOverride &&
                (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                 prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ZelvoProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    ZelvoProcess(const ZelvoProcess&) = delete;
    ZelvoProcess& operator=(const ZelvoProcess&) = delete;

    pid_t Pid() const { return pid; }
    const boost::filesystem::path& DataDir() const { return dataDir; }
    boost::filesystem::path Output() const { return home / "output"; }
    std::string Log() const { return ReadFile(dataDir / "debug.log"); }

    // The reply body of one call ({"result":...,"error":...,"id":1}), or the
    // empty text when the server did not answer.
    std::string Call(const std::string& strMethod, const std::string& strParams = "[]") const
    {
        const std::string strBody = "{\"method\":\"" + strMethod + "\",\"params\":" + strParams + ",\"id\":1}";
        const RawReply reply = RawExchange(nPort, PostRequest(strBody, "program:" + strPassword, "", "HTTP/1.0"),
                                           false, 60000);
        const size_t nBody = reply.strBytes.find("\r\n\r\n");
        return nBody == std::string::npos ? std::string() : reply.strBytes.substr(nBody + 4);
    }

    // Waits until the RPC server answers (true), or the program ended or
    // nMillis passed (false).
    bool WaitForRPC(int nMillis = 120000)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (std::chrono::steady_clock::now() < tEnd && Running()) {
            if (Call("getblockcount").find("\"result\"") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Whether it still runs (reaping it when it has ended).
    bool Running()
    {
        if (pid <= 0) return false;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    void Signal(int nSignal) const
    {
        if (pid > 0) kill(pid, nSignal);
    }

    // Waits at most nMillis for the end: the exit code, 128 + the signal
    // that ended it, or -1 when it still runs.
    int Wait(int nMillis)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (Running() && std::chrono::steady_clock::now() < tEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Running()) return -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
    }

private:
    boost::filesystem::path dataDir;
    boost::filesystem::path home;
    int nPort;
    std::string strPassword;
    pid_t pid = -1;
    int status = 0;
};

// The text of a reply's string result, or the empty text.
inline std::string ResultText(const std::string& strReply)
{
    const std::string strKey = "\"result\":\"";
    const size_t nStart = strReply.find(strKey);
    if (nStart == std::string::npos) return std::string();
    const size_t nEnd = strReply.find('"', nStart + strKey.size());
    return strReply.substr(nStart + strKey.size(), nEnd - nStart - strKey.size());
}

// The number a reply's result holds, or -1.
inline int ResultNumber(const std::string& strReply)
{
    const std::string strKey = "\"result\":";
    const size_t nStart = strReply.find(strKey);
    if (nStart == std::string::npos) return -1;
    const char* psz = strReply.c_str() + nStart + strKey.size();
    return std::isdigit(static_cast<unsigned char>(*psz)) ? std::atoi(psz) : -1;
}

#endif // ZELVO_QT_PROGRAM

#endif // ZELVO_TESTS_COMMON_QT_ZELVOPROCESS_H
