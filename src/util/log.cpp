// The debug-log writer, category test, start-up trim and exception reporters.
#include "util/log.h"

#include "util/args.h"
#include "util/clock.h"
#include "util/loghold.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <mutex>
#include <set>
#include <thread>
#include <typeinfo>
#include <vector>

bool fDebug = false;
bool fPrintToConsole = false;
bool fPrintToDebugLog = true;
bool fLogTimestamps = false;
std::atomic<bool> fReopenDebugLog{false};
CWarningText strMiscWarning;

CWarningText& CWarningText::operator=(std::string text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.swap(text);
    return *this;
}

std::string CWarningText::Get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool CWarningText::empty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text.empty();
}

void CWarningText::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
}

bool operator==(const CWarningText& warning, std::string_view text)
{
    std::lock_guard<std::mutex> lock(warning.m_mutex);
    return warning.m_text == text;
}

std::ostream& operator<<(std::ostream& os, const CWarningText& warning)
{
    return os << warning.Get();
}

namespace {

// The per-thread copy of the "-debug" values, so that the category test never
// touches the shared option maps once a thread has asked.
thread_local std::unique_ptr<std::set<std::string>> ptrCategory;

// Writer state. The file is opened once per process and never closed.
FILE* fileout = nullptr;
std::mutex* mutexDebugLog = nullptr;  // guards every write to fileout and fLogAtNewLine
std::once_flag debugPrintInitFlag;
bool fLogAtNewLine = true;
// The thread running the one-time opening. A log call it makes from inside
// the opening (the data-directory lookup may report a failure) is dropped
// instead of waiting for itself.
std::atomic<std::thread::id> idOpeningThread{};

boost::filesystem::path pathDebugLog;  // the path opened; a reopen uses the same one

void OpenDebugLog()
{
    idOpeningThread = std::this_thread::get_id();
    // Both must still be unset: the opening runs exactly once.
    if (fileout != nullptr || mutexDebugLog != nullptr)
        std::abort();
    try {
        // An unusable data directory yields no log rather than a stray
        // "debug.log" in whatever the current directory happens to be.
        const boost::filesystem::path& dataDir = GetDataDir();
        if (!dataDir.empty()) {
            pathDebugLog = dataDir / "debug.log";
            fileout = std::fopen(pathDebugLog.c_str(), "a");
            if (fileout)
                std::setbuf(fileout, nullptr);  // unbuffered: the last lines before a crash reach the disk
        }
    } catch (...) {
        fileout = nullptr;  // a data directory that cannot be made: no log, no exception
    }
    mutexDebugLog = new std::mutex();
    idOpeningThread = std::thread::id();
}

size_t WriteAll(FILE* file, const std::string& str)
{
    return str.empty() ? 0 : std::fwrite(str.data(), 1, str.size(), file);
}

std::string ReadableTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return (status == 0 && demangled) ? std::string(demangled.get()) : std::string(type.name());
}

std::string ModuleFileName()
{
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), n) : std::string();
}

void ReportException(const std::exception* pex, const char* pszThread)
{
    try {
        std::string message = FormatException(pex, pszThread);
        LogPrintf("\n\n************************\n%s\n", message);
        std::fprintf(stderr, "\n\n************************\n%s\n", message.c_str());
        strMiscWarning = message;
    } catch (...) {
        // Reporting must never replace the exception being reported.
    }
}

} // namespace

bool LogAcceptCategory(const char* category)
{
    if (category == nullptr)
        return true;
    if (!fDebug)
        return false;
    if (!ptrCategory) {
        auto set = std::make_unique<std::set<std::string>>();
        auto it = mapMultiArgs.find("-debug");
        if (it != mapMultiArgs.end())
            set->insert(it->second.begin(), it->second.end());
        ptrCategory = std::move(set);
    }
    return ptrCategory->count(std::string()) != 0 || ptrCategory->count(category) != 0;
}

namespace {
thread_local CLogHold* tlsLogHold = nullptr;
} // namespace

CLogHold::CLogHold() : pOuter(tlsLogHold)
{
    tlsLogHold = this;
}

CLogHold::~CLogHold()
{
    tlsLogHold = pOuter;
    if (fDiscard)
        return;
    for (const std::string& str : vHeld) LogPrintStr(str);
}

void CLogHold::Discard()
{
    fDiscard = true;
    vHeld.clear();
}

CLogHold* CLogHold::Current()
{
    return tlsLogHold;
}

void CLogHold::Keep(const std::string& str)
{
    if (!fDiscard)
        vHeld.push_back(str);
}

int LogPrintStr(const std::string& str)
{
    if (CLogHold* phold = CLogHold::Current()) {
        phold->Keep(str);
        return static_cast<int>(str.size());
    }
    if (fPrintToConsole) {
        size_t n = WriteAll(stdout, str);
        std::fflush(stdout);
        return static_cast<int>(n);
    }
    if (!fPrintToDebugLog)
        return 0;

    if (idOpeningThread.load() == std::this_thread::get_id())
        return 0;
    std::call_once(debugPrintInitFlag, OpenDebugLog);

    std::lock_guard<std::mutex> lock(*mutexDebugLog);

    if (fReopenDebugLog.exchange(false)) {
        // Follow an outside rotation. When the reopen fails the old handle is
        // gone; later writes are dropped until a new request succeeds.
        if (fileout)
            fileout = std::freopen(pathDebugLog.c_str(), "a", fileout);
        else if (!pathDebugLog.empty())
            fileout = std::fopen(pathDebugLog.c_str(), "a");
        if (fileout)
            std::setbuf(fileout, nullptr);
    }
    if (fileout == nullptr)
        return 0;

    if (fLogTimestamps && fLogAtNewLine)
        WriteAll(fileout, DateTimeStrFormat("%Y-%m-%d %H:%M:%S", GetTime()) + " ");
    fLogAtNewLine = !str.empty() && str.back() == '\n';
    return static_cast<int>(WriteAll(fileout, str));
}

void ShrinkDebugFile()
{
    static const long MAX_SIZE = 10'000'000;
    static const long KEEP_SIZE = 200'000;
    boost::filesystem::path path;
    try {
        const boost::filesystem::path& dataDir = GetDataDir();
        if (dataDir.empty())
            return;
        path = dataDir / "debug.log";
    } catch (...) {
        return;
    }
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return;
    if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) <= MAX_SIZE) {
        std::fclose(file);
        return;
    }
    std::vector<char> buffer(KEEP_SIZE);
    std::fseek(file, -KEEP_SIZE, SEEK_END);
    size_t nRead = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);

    file = std::fopen(path.c_str(), "w");
    if (file) {
        std::fwrite(buffer.data(), 1, nRead, file);
        std::fclose(file);
    }
}

std::string FormatException(const std::exception* pex, const char* pszThread)
{
    std::string module = ModuleFileName();
    std::string thread = pszThread ? pszThread : "";
    if (pex)
        return strprintf("EXCEPTION: %s       \n%s       \n%s in %s       \n",
                         ReadableTypeName(typeid(*pex)), pex->what(), module, thread);
    return strprintf("UNKNOWN EXCEPTION       \n%s in %s       \n", module, thread);
}

void PrintException(const std::exception* pex, const char* pszThread)
{
    ReportException(pex, pszThread);
    throw;
}

void PrintExceptionContinue(const std::exception* pex, const char* pszThread)
{
    ReportException(pex, pszThread);
}
