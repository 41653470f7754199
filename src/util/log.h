// The debug log: "debug.log" in the data directory (or standard output), debug
// categories, the exception reporters and the user-visible warning text.
#ifndef ZELVO_UTIL_LOG_H
#define ZELVO_UTIL_LOG_H

#include "util/format.h"

#include <atomic>
#include <exception>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

// Log switches. Start-up sets them from the options before any worker thread
// runs; afterwards they are only read.
extern bool fDebug;            // debug categories are enabled at all ("-debug")
extern bool fPrintToConsole;   // write to standard output instead of the file
extern bool fPrintToDebugLog;  // write to the file (only when fPrintToConsole is off)
extern bool fLogTimestamps;    // begin each line of the file with the UTC time
// Request to reopen the file (after an outside rotation) before the next write.
// May be set from any thread or a signal handler; the writer clears it.
extern std::atomic<bool> fReopenDebugLog;

// A warning text that any thread may set and read. Each access copies the
// text under the object's own lock, a leaf: nothing is taken while it is held.
// Behaves as a string for assignment, comparison and reading.
class CWarningText
{
public:
    CWarningText() = default;
    CWarningText(const CWarningText&) = delete;
    CWarningText& operator=(const CWarningText&) = delete;

    CWarningText& operator=(std::string text);
    // A copy of the text as it is now.
    std::string Get() const;
    operator std::string() const { return Get(); }
    bool empty() const;
    void clear();

    friend bool operator==(const CWarningText& warning, std::string_view text);
    friend std::ostream& operator<<(std::ostream& os, const CWarningText& warning);

private:
    mutable std::mutex m_mutex;
    std::string m_text;  // guarded by m_mutex
};

// The most recent warning for the user (exception reports, clock check, chain
// warnings, low disk space); the status bar and getinfo's "errors" show it.
extern CWarningText strMiscWarning;

// Whether a message of this category is to be written. A null category is
// always accepted. Otherwise false unless fDebug; then true when "-debug" was
// given bare or names the category exactly. Each thread reads the "-debug"
// values once, at its first categorised call, and keeps that view.
bool LogAcceptCategory(const char* category);

// Writes already formatted text to standard output (fPrintToConsole) or appends
// it to "debug.log" in the network-specific data directory, opening the file at
// the first write. With fLogTimestamps a file line that starts here gets
// "%Y-%m-%d %H:%M:%S " first. Returns the bytes written; 0 when the file could
// not be opened (the text is dropped). Never throws.
int LogPrintStr(const std::string& str);

namespace logdetail {
// Text of a log call: the format unchanged when no arguments follow (so "%%"
// stays two characters), else strprintf of it.
template <typename... Args>
std::string LogFormat(const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
        return format;
    else
        return strprintf(format, args...);
}
} // namespace logdetail

// Writes the formatted text when LogAcceptCategory accepts the category; returns
// LogPrintStr's count, or 0 without formatting anything when refused. A format
// that does not match its arguments throws strprintf's error. The format carries
// its own trailing newline.
template <typename... Args>
int LogPrint(const char* category, const char* format, const Args&... args)
{
    if (!LogAcceptCategory(category))
        return 0;
    return LogPrintStr(logdetail::LogFormat(format, args...));
}
// The same, but a refused category's arguments are not even evaluated: some
// are costly to build (dates formatted on the chain's hot paths).
#define LogPrint(category, ...) (LogAcceptCategory(category) ? LogPrint(category, __VA_ARGS__) : 0)

// LogPrint without a category: always written.
template <typename... Args>
int LogPrintf(const char* format, const Args&... args)
{
    return LogPrintStr(logdetail::LogFormat(format, args...));
}
template <typename... Args>
int LogPrintf(const std::string& format, const Args&... args)
{
    return LogPrintStr(logdetail::LogFormat(format.c_str(), args...));
}

// Writes "ERROR: ", the formatted text and "\n" whatever the categories say, and
// returns false, so a failing check reads `return error("Check() : bad");`.
template <typename... Args>
bool error(const char* format, const Args&... args)
{
    LogPrintStr("ERROR: " + logdetail::LogFormat(format, args...) + "\n");
    return false;
}
template <typename... Args>
bool error(const std::string& format, const Args&... args)
{
    return error(format.c_str(), args...);
}

// At start-up, before the first log line: when "debug.log" is larger
// than 10,000,000 bytes keep only its last 200,000 bytes (cut at a byte
// position). Ignores every failure.
void ShrinkDebugFile();

// Describes an exception (pex may be null for one that is not a standard
// exception): its readable type name, message, the program's path and the
// reporting thread's name.
std::string FormatException(const std::exception* pex, const char* pszThread);

// Logs FormatException's text after a line of asterisks, writes the same to
// standard error and stores it in strMiscWarning; then rethrows the exception
// being handled. Call only inside a catch block.
[[noreturn]] void PrintException(const std::exception* pex, const char* pszThread);

// As PrintException, but returns instead of rethrowing. Never throws.
void PrintExceptionContinue(const std::exception* pex, const char* pszThread);

#endif // ZELVO_UTIL_LOG_H
