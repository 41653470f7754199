// Notify commands: shell quoting of substituted text and the Linux process runner.
#include "util/runcommand.h"

#include "util/log.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Inside single quotes every character but ' is literal; a ' is written as
// close quote, escaped quote, open quote.
std::string EscapeForSingleQuotes(const std::string& str)
{
    std::string strOut;
    strOut.reserve(str.size());
    for (char c : str) {
        if (c == '\'')
            strOut += "'\\''";
        else
            strOut += c;
    }
    return strOut;
}

// Inside double quotes only $ ` " and \ keep a meaning; a backslash makes each
// of them literal.
std::string EscapeForDoubleQuotes(const std::string& str)
{
    std::string strOut;
    strOut.reserve(str.size());
    for (char c : str) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') strOut += '\\';
        strOut += c;
    }
    return strOut;
}

} // namespace

std::string FormatNotifyCommand(const std::string& strCommand, const std::string& strValue)
{
    enum class Quote { None, Single, Double };
    Quote quote = Quote::None;
    std::string strOut;
    strOut.reserve(strCommand.size() + strValue.size() + 2);
    for (size_t i = 0; i < strCommand.size(); i++) {
        char c = strCommand[i];
        if (c == '%' && i + 1 < strCommand.size() && strCommand[i + 1] == 's') {
            switch (quote) {
            case Quote::None: strOut += "'" + EscapeForSingleQuotes(strValue) + "'"; break;
            case Quote::Single: strOut += EscapeForSingleQuotes(strValue); break;
            case Quote::Double: strOut += EscapeForDoubleQuotes(strValue); break;
            }
            i++;
            continue;
        }
        strOut += c;
        // Track the shell's quoting state over the user's own text, so that the
        // value is escaped for the place where it lands.
        switch (quote) {
        case Quote::None:
            if (c == '\\' && i + 1 < strCommand.size())
                strOut += strCommand[++i];
            else if (c == '\'')
                quote = Quote::Single;
            else if (c == '"')
                quote = Quote::Double;
            break;
        case Quote::Single:
            if (c == '\'') quote = Quote::None;
            break;
        case Quote::Double:
            if (c == '\\' && i + 1 < strCommand.size())
                strOut += strCommand[++i];
            else if (c == '"')
                quote = Quote::None;
            break;
        }
    }
    return strOut;
}

void runCommand(const std::string& strCommand)
{
    // posix_spawn instead of system(): system() ignores SIGINT and SIGQUIT in the
    // whole process while it waits, which would swallow the user's interrupt of a
    // multi-threaded node, and it hands the child every open descriptor
    // (listening sockets, database files) that a backgrounded command would keep.
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);

    sigset_t setEmpty, setDefault;
    sigemptyset(&setEmpty);
    sigemptyset(&setDefault);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&setDefault, sig);
    posix_spawnattr_setsigmask(&attr, &setEmpty);
    posix_spawnattr_setsigdefault(&attr, &setDefault);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    const char* argv[] = {"sh", "-c", strCommand.c_str(), nullptr};
    pid_t pid = 0;
    int nErr = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    int nStatus = -1;
    if (nErr == 0) {
        while (waitpid(pid, &nStatus, 0) < 0) {
            if (errno != EINTR) {
                nStatus = -1;
                break;
            }
        }
    }
    if (nStatus != 0) LogPrintf("runCommand error: system(%s) returned %d\n", strCommand, nStatus);
}
