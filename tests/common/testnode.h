// The headless node program (tests/init/testnode.cpp) driven from a test: one
// node per process on a data directory of its own, its standard input and
// output on pipes for the commands, its log read from the data directory.
#ifndef ZELVO_TESTS_COMMON_TESTNODE_H
#define ZELVO_TESTS_COMMON_TESTNODE_H

#include "common/files.h"
#include "common/process.h"
#include "common/tempdatadir.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef ZELVO_INITNODE
// The program's path, from the build.
inline std::string TestNodeProgram()
{
    return ZELVO_INITNODE;
}
#endif

// One test node. The constructor starts it with the options (and
// "-datadir=<its own directory>"), its command line prefixed by vPrefix (to
// run it in a TestHost, say); Started() waits for its first line. It gets
// SIGKILL when the test program dies; the destructor stops it (SIGTERM,
// SIGKILL after 5 s) and removes the data directory unless kept.
class TestNode
{
public:
    TestNode(const std::string& strProgram, const std::vector<std::string>& vOptions,
             const std::vector<std::string>& vPrefix = {}, const boost::filesystem::path& dirIn = {})
        : dir(dirIn.empty() ? MakeTempDir("zelvo-node") : dirIn), fOwnDir(dirIn.empty())
    {
        // A command written after the node ended must fail, not end the test.
        signal(SIGPIPE, SIG_IGN);
        std::vector<std::string> vArgs = vPrefix;
        vArgs.push_back(strProgram);
        vArgs.push_back("-datadir=" + dir.string());
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        Start(vArgs);
    }
    ~TestNode()
    {
        Kill(SIGTERM);
        if (fOwnDir) {
            boost::system::error_code ec;
            boost::filesystem::remove_all(dir, ec);
        }
    }
    TestNode(const TestNode&) = delete;
    TestNode& operator=(const TestNode&) = delete;

    const boost::filesystem::path& Dir() const { return dir; }
    // The program's process id while it runs (a prefix that execs keeps it).
    int Pid() const { return pid; }

    // The next line the node printed, waiting up to nMillis; "" on time-out
    // or end of output.
    std::string ReadLine(int nMillis = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (true) {
            const size_t nEnd = strOut.find('\n');
            if (nEnd != std::string::npos) {
                std::string line = strOut.substr(0, nEnd);
                strOut.erase(0, nEnd + 1);
                return line;
            }
            const int nLeft = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (nLeft <= 0 || fdOut < 0)
                return "";
            struct pollfd pfd = {fdOut, POLLIN, 0};
            if (poll(&pfd, 1, nLeft) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fdOut, buf, sizeof(buf));
            if (n <= 0) {
                close(fdOut);
                fdOut = -1;
                continue;
            }
            strOut.append(buf, static_cast<size_t>(n));
        }
    }

    // The first line: "ready", or "error: ..." when the start failed.
    std::string Started() { return ReadLine(30000); }

    // Sends a command and returns its answer: one line, or for "peers",
    // "banned", "mempool", "alerts" and "blockwaits" the lines before the
    // closing ".".
    std::vector<std::string> Command(const std::string& strCommand)
    {
        const std::string line = strCommand + "\n";
        if (write(fdIn, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return {};
        std::vector<std::string> vAnswer;
        const bool fList =
            strCommand == "peers" || strCommand == "banned" || strCommand == "mempool" || strCommand == "alerts" ||
                           strCommand == "blockwaits";
        while (true) {
            const std::string answer = ReadLine();
            if (fList && answer == ".")
                break;
            if (answer.empty() && fdOut < 0)
                break;
            vAnswer.push_back(answer);
            if (!fList || answer.empty())
                break;
        }
        return vAnswer;
    }
    std::string CommandLine(const std::string& strCommand)
    {
        const std::vector<std::string> v = Command(strCommand);
        return v.empty() ? "" : v[0];
    }

    // Sends "stop" and waits up to nMillis for the program to exit; its exit
    // status, or -1 when it had to be killed.
    int Stop(int nMillis = 5000)
    {
        Command("stop");
        return Wait(nMillis);
    }

    // Waits for the program to exit on its own; its exit status, or -1 after
    // nMillis (it is then killed).
    int Wait(int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        int status = 0;
        while (pid > 0) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Kill(SIGKILL);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Sends the signal and reaps the program (SIGKILL after 5 s).
    void Kill(int nSignal)
    {
        if (fdIn >= 0) {
            close(fdIn);
            fdIn = -1;
        }
        if (pid > 0) {
            SignalAndReap(pid, nSignal, 5);
            pid = -1;
        }
        if (fdOut >= 0) {
            close(fdOut);
            fdOut = -1;
        }
    }

    bool Running()
    {
        int status;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }

    // The node's whole debug log so far (in the network's own folder on the
    // test network).
    std::string Log() const
    {
        const boost::filesystem::path testnet = dir / "testnet" / "debug.log";
        return ReadFile(boost::filesystem::exists(testnet) ? testnet : dir / "debug.log");
    }
    // Waits up to nMillis for the log to hold the text; whether it does.
    bool WaitForLog(const std::string& strText, int nMillis = 10000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (Log().find(strText) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    void Start(const std::vector<std::string>& vArgs)
    {
        int pipeIn[2], pipeOut[2];
        if (pipe2(pipeIn, O_CLOEXEC) != 0 || pipe2(pipeOut, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        for (const std::string& arg : vArgs)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string strErr = (dir / "stderr.txt").string();
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            dup2(pipeIn[0], STDIN_FILENO);
            dup2(pipeOut[1], STDOUT_FILENO);
            const int fd = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(pipeIn[0]);
        close(pipeOut[1]);
        fdIn = pipeIn[1];
        fdOut = pipeOut[0];
    }

    boost::filesystem::path dir;
    bool fOwnDir;
    pid_t pid = -1;
    int fdIn = -1;
    int fdOut = -1;
    std::string strOut;
};

#endif // ZELVO_TESTS_COMMON_TESTNODE_H
