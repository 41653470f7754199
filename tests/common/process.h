// Other programs for the tests: a command whose output a test reads, a
// program (a server, a capture) that runs beside the test until it ends, and
// the processor time a process or thread used, the test program's resident
// memory, and the calling thread's nice value.
#ifndef ZELVO_TESTS_COMMON_PROCESS_H
#define ZELVO_TESTS_COMMON_PROCESS_H

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The test program's resident memory in kB (VmRSS of /proc/self/status), 0
// when it cannot be read.
inline long ResidentKilobytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Runs the shell command and puts what it writes to standard output into out.
// True when it exits with status 0.
inline bool RunAndRead(const std::string& cmd, std::string& out)
{
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    out.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    return pclose(p) == 0;
}

// The processor time, user and system, in clock ticks, that a /proc stat
// file ("/proc/PID/stat", "/proc/self/task/TID/stat") reports; -1 when it
// cannot be read.
inline long ProcessorTicks(const std::string& strStatPath)
{
    std::ifstream file(strStatPath);
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t nEnd = stat.rfind(')');
    if (nEnd == std::string::npos || nEnd + 2 > stat.size()) return -1;
    // Fields 14 and 15 (utime, stime), counted from the state after the name.
    std::istringstream in(stat.substr(nEnd + 2));
    std::string field;
    long nTicks = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i >= 14) nTicks += std::atol(field.c_str());
    }
    return nTicks;
}

// Sends the signal to the process and reaps it, with SIGKILL once nSeconds
// have passed; the wait status.
inline int SignalAndReap(pid_t pid, int nSignal, int nSeconds)
{
    int status = 0;
    kill(pid, nSignal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// A program started without a shell, its standard output and error going to
// a file (or /dev/null). It gets SIGKILL when the test program dies, so that
// a crashed test leaves nothing running; Stop, or the destructor, ends it
// with SIGTERM (SIGKILL after 3 s) and reaps it. A program that cannot be
// started is not Running.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& vArgs, const std::string& strOutput = "/dev/null")
    {
        std::vector<char*> argv;
        for (const std::string& arg : vArgs) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            const int fd = open(strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                dup2(fd, STDERR_FILENO);
            }
            const int fdNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fdNull >= 0) dup2(fdNull, STDIN_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the program still runs (reaping it when it has ended).
    bool Running()
    {
        if (pid <= 0) return false;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    // Sends the signal, waits for the end and returns the wait status.
    int Stop(int nSignal = SIGTERM)
    {
        if (!Running()) return status;
        status = SignalAndReap(pid, nSignal, 3);
        pid = -1;
        return status;
    }

private:
    pid_t pid = -1;
    int status = 0;
};

#ifdef ZELVO_TESTS_SOURCE_DIR
// The directory of the test sources (for the reference scripts beside them).
// The calling thread's nice value as the system reports it: field 19 of
// /proc/self/task/<tid>/stat, counted after the parenthesised name.
inline int CurrentThreadNice()
{
    std::ifstream file("/proc/self/task/" + std::to_string(gettid()) + "/stat");
    std::string line;
    std::getline(file, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19; i++) fields >> field;
    return std::stoi(field);
}

inline std::string TestsSourceDir()
{
    return ZELVO_TESTS_SOURCE_DIR;
}
#endif

#endif // ZELVO_TESTS_COMMON_PROCESS_H
