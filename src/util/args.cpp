// Option parsing, the configuration file, the data directory and file primitives.
#include "util/args.h"

#include "util/format.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "util/sync.h"

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/detail/config_file.hpp>
#include <boost/program_options/errors.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <fstream>
#include <set>

// Turns command-line words and configuration-file lines into two shared option maps, and works out
// the paths that depend on them. The command line has to be parsed first, because the location of
// the configuration file is itself looked up in mapArgs. The file then fills gaps without
// displacing earlier values, and the directory cache is emptied since the file may name another
// data directory. Data directories are resolved once per slot, under a lock. The last functions
// replace, locate and flush files for callers.
std::map<std::string, std::string> mapArgs;
std::map<std::string, std::vector<std::string>> mapMultiArgs;
bool fServer = false;

namespace {

// Guards the cache below and the active network; a leaf lock.
CCriticalSection cs_dataDirCache;
// One slot per network (main 0, test 1) and one for the network-independent directory.
boost::filesystem::path dataDirCache[3];
// Doubles as the exclusive upper bound for network ids in SetDataDirNetwork, so that no network
// can share this slot.
const int NETWORK_INDEPENDENT_SLOT = 2;
int nActiveNetwork = 0;
std::string strActiveNetDataDir;

std::string ToLowerAscii(std::string str)
{
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return str;
}

boost::filesystem::path HomeDirectory()
{
    const char* pszHome = std::getenv("HOME");
    if (pszHome && *pszHome)
        return boost::filesystem::path(pszHome);
    // getpwuid_r stores the strings that pwd points to in this buffer, so pw_dir has to be copied
    // into a path before the buffer goes away.
    std::vector<char> buffer(16384);
    passwd pwd;
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        *result->pw_dir)
        return boost::filesystem::path(result->pw_dir);
    return boost::filesystem::path();
}

// Relative paths are taken inside the given directory.
boost::filesystem::path CompleteInside(const boost::filesystem::path& path, const boost::filesystem::path& base)
{
    return path.is_absolute() ? path : base / path;
}

} // namespace

// With no value, "-nolisten" reads as true and sets "-listen" to "0"; "-nolisten=0" sets it to
// "1". The test looks at the prefix alone, so any name that begins with "-no" is treated this way.
void InterpretNegativeSetting(const std::string& strName, std::map<std::string, std::string>& mapSettingsRet)
{
    if (strName.compare(0, 3, "-no") != 0)
        return;
    std::string strPositive = "-" + strName.substr(3);
    if (mapSettingsRet.count(strPositive) == 0)
        mapSettingsRet[strPositive] = GetBoolArg(strName, false) ? "0" : "1";
}

void ParseParameters(int argc, const char* const argv[])
{
    mapArgs.clear();
    mapMultiArgs.clear();
    for (int i = 1; i < argc; i++) {
        std::string str(argv[i]);
        std::string strValue;
        size_t is_index = str.find('=');
        if (is_index != std::string::npos) {
            strValue = str.substr(is_index + 1);
            str = str.substr(0, is_index);
        }
        // Done after the split, so that the value keeps its case.
        str = ToLowerAscii(str);
        if (!str.empty() && str[0] == '/')
            str[0] = '-';
        if (str.empty() || str[0] != '-')
            break;
        mapArgs[str] = strValue;
        mapMultiArgs[str].push_back(strValue);
    }

    // Inserting into a std::map keeps the walk's iterator valid; an inserted
    // short name may be visited again later, which changes nothing.
    for (auto it = mapArgs.begin(); it != mapArgs.end(); ++it) {
        std::string strName = it->first;
        // The length test leaves a bare "--" alone. For "--nolisten" the value is copied to
        // "-nolisten" first, because InterpretNegativeSetting reads it from there; "-listen" then
        // becomes "0". mapMultiArgs keeps only the name as typed.
        if (strName.size() > 2 && strName.compare(0, 2, "--") == 0) {
            std::string strShort = strName.substr(1);
            if (mapArgs.count(strShort) == 0)
                mapArgs[strShort] = it->second;
            strName = strShort;
        }
        InterpretNegativeSetting(strName, mapArgs);
    }
}

std::string GetArg(const std::string& strArg, const std::string& strDefault)
{
    auto it = mapArgs.find(strArg);
    return it != mapArgs.end() ? it->second : strDefault;
}

int64_t GetArg(const std::string& strArg, int64_t nDefault)
{
    auto it = mapArgs.find(strArg);
    return it != mapArgs.end() ? ReadInteger(it->second) : nDefault;
}

bool GetBoolArg(const std::string& strArg, bool fDefault)
{
    auto it = mapArgs.find(strArg);
    if (it == mapArgs.end())
        return fDefault;
    // Has to come before the number test, which would read an empty value as 0 and so as false.
    if (it->second.empty())
        return true;
    return ReadInteger(it->second) != 0;
}

bool SoftSetArg(const std::string& strArg, const std::string& strValue)
{
    if (mapArgs.count(strArg))
        return false;
    mapArgs[strArg] = strValue;
    return true;
}

bool SoftSetBoolArg(const std::string& strArg, bool fValue)
{
    return SoftSetArg(strArg, fValue ? "1" : "0");
}

namespace {

// The number (from 1) of the first line of the file that the reader refuses:
// after its comment and the blanks around it are cut, a line that is neither
// empty, nor a "[section]", nor holds a "="; 0 when there is none.
int FirstInvalidConfigLine(const boost::filesystem::path& path)
{
    // Opens the file afresh, because the parser has already consumed part of its own stream.
    std::ifstream stream(path.string());
    std::string strLine;
    for (int nLine = 1; std::getline(stream, strLine); nLine++) {
        strLine = strLine.substr(0, strLine.find('#'));
        const size_t nBegin = strLine.find_first_not_of(" \t\r\n");
        if (nBegin == std::string::npos) continue;
        strLine = strLine.substr(nBegin, strLine.find_last_not_of(" \t\r\n") - nBegin + 1);
        if (strLine.front() == '[' && strLine.back() == ']') continue;
        if (strLine.find('=') == std::string::npos) return nLine;
    }
    return 0;
}

} // namespace

void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string>>& mapMultiSettingsRet)
{
    const boost::filesystem::path path = GetConfigFile();
    struct stat st;
    // Separates an absent file, which is allowed, from one that cannot be reached. ENOTDIR means
    // that a component of the path is not a directory, so the file cannot exist either.
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;  // no configuration file is fine
        throw std::runtime_error(strprintf("Cannot read configuration file \"%s\": %s", path.string(),
                                           std::strerror(errno)));
    }
    // Opening a directory for reading can succeed on this platform and fail only at the first
    // read, so it is refused by type.
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error(strprintf("Cannot read configuration file \"%s\": %s", path.string(),
                                           std::strerror(EISDIR)));
    std::ifstream streamConfig(path.string());
    if (!streamConfig.is_open())
        throw std::runtime_error(strprintf("Cannot read configuration file \"%s\": %s", path.string(),
                                           std::strerror(errno)));

    // Read whole before anything is set, so that a refused file changes nothing.
    std::vector<std::pair<std::string, std::string>> vSettings;
    // "*" tells the Boost parser to accept every option name; without it an unregistered name
    // would be an error.
    std::set<std::string> setOptions;
    setOptions.insert("*");
    namespace pod = boost::program_options::detail;
    try {
        for (pod::config_file_iterator it(streamConfig, setOptions), end; it != end; ++it)
            vSettings.emplace_back("-" + it->string_key, it->value[0]);
    } catch (const boost::program_options::error& e) {
        const int nLine = FirstInvalidConfigLine(path);
        throw std::runtime_error(nLine > 0 ? strprintf("Configuration file \"%s\", line %d: %s", path.string(),
                                                       nLine, e.what())
                                           : strprintf("Configuration file \"%s\": %s", path.string(), e.what()));
    }
    // To the parser a read error looks like the end of the file. Without this check the options
    // read so far would be taken for the whole file.
    if (streamConfig.bad())
        throw std::runtime_error(strprintf("Cannot read configuration file \"%s\": %s", path.string(),
                                           std::strerror(EIO)));
    for (const auto& [strKey, strValue] : vSettings) {
        // With mapArgs passed in, "nolisten=1" followed by "listen=1" leaves "-listen" at "0": the
        // first line has already set it, and the second only reaches the multi map.
        if (mapSettingsRet.count(strKey) == 0) {
            mapSettingsRet[strKey] = strValue;
            InterpretNegativeSetting(strKey, mapSettingsRet);
        }
        mapMultiSettingsRet[strKey].push_back(strValue);
    }
    ClearDatadirCache();
}

boost::filesystem::path GetConfigFile()
{
    boost::filesystem::path pathConfigFile(GetArg("-conf", "Zelvo.conf"));
    // GetDataDir runs even when the path is absolute, so this call can create the data directory
    // or throw. When it returns an empty path, a relative name stays relative to the working
    // directory.
    return CompleteInside(pathConfigFile, GetDataDir(false));
}

boost::filesystem::path GetPidFile()
{
    boost::filesystem::path pathPidFile(GetArg("-pid", "zelvod.pid"));
    return CompleteInside(pathPidFile, GetDataDir());
}

const boost::filesystem::path& GetDataDir(bool fNetSpecific)
{
    namespace fs = boost::filesystem;
    LOCK(cs_dataDirCache);

    // A reference into the cache: assigning to path below fills the slot, and an empty slot means
    // not yet resolved.
    fs::path& path = dataDirCache[fNetSpecific ? nActiveNetwork : NETWORK_INDEPENDENT_SLOT];
    if (!path.empty())
        return path;

    auto it = mapArgs.find("-datadir");
    if (it != mapArgs.end()) {
        path = fs::absolute(fs::path(it->second));
        boost::system::error_code ec;
        // The error_code form reports a missing directory as false instead of throwing. Clearing
        // path leaves the slot empty, so a later call looks again.
        if (!fs::is_directory(path, ec)) {
            path = fs::path();
            return path;
        }
    } else {
        path = GetDefaultDataDir();
    }
    if (fNetSpecific && !strActiveNetDataDir.empty())
        path /= strActiveNetDataDir;

    // create_directory returns true only when it made the directory, so one that already exists
    // keeps its permissions.
    try {
        // The directory holds the wallet file: keep it to its owner.
        if (fs::create_directory(path))
            fs::permissions(path, fs::owner_all);
    } catch (...) {
        path = fs::path();  // nothing cached; a later call tries again
        throw;
    }
    return path;
}

// References returned by GetDataDir point into these slots, so their holders see an empty path
// until the slot is filled again.
void ClearDatadirCache()
{
    for (boost::filesystem::path& path : dataDirCache)
        path = boost::filesystem::path();
}

void SetDataDirNetwork(int nNetworkId, const std::string& strNetDataDir)
{
    assert(nNetworkId >= 0 && nNetworkId < NETWORK_INDEPENDENT_SLOT);
    LOCK(cs_dataDirCache);
    // The cache is not emptied here. A slot resolved earlier for the same identifier keeps its
    // path until ClearDatadirCache runs.
    nActiveNetwork = nNetworkId;
    strActiveNetDataDir = strNetDataDir;
}

boost::filesystem::path GetSpecialFolderPath(SpecialFolder nFolder, bool fCreate)
{
    namespace fs = boost::filesystem;
    fs::path pathHome = HomeDirectory();
    fs::path path;
    if (!pathHome.empty()) {
        if (nFolder == SPECIAL_FOLDER_APPDATA) {
            path = pathHome;
        } else {
            const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
            path = (pszConfig && *pszConfig ? fs::path(pszConfig) : pathHome / ".config") / "autostart";
        }
    }
    // The home directory is the system's to make; only the autostart folder is
    // created on request.
    boost::system::error_code ec;
    // Success is judged by whether the directory exists afterwards, not by the error code, so
    // another process creating it at the same moment does no harm.
    if (!path.empty() && fCreate && nFolder != SPECIAL_FOLDER_APPDATA && !fs::is_directory(path, ec)) {
        fs::create_directories(path, ec);
        if (!fs::is_directory(path, ec))
            path = fs::path();
    }
    if (path.empty()) {
        LogPrintf("SHGetSpecialFolderPathA() failed, could not obtain requested path.\n");
        return fs::path();
    }
    return path;
}

boost::filesystem::path GetDefaultDataDir()
{
    return GetSpecialFolderPath(SPECIAL_FOLDER_APPDATA, true) / ".zelvo";
}

// rename works only within one filesystem, so src has to be on the same one as dest.
bool RenameOver(const boost::filesystem::path& src, const boost::filesystem::path& dest)
{
    return std::rename(src.c_str(), dest.c_str()) == 0;
}

bool IsInsideDirectory(const boost::filesystem::path& path, const boost::filesystem::path& dir)
{
    boost::system::error_code ec;
    const boost::filesystem::path pathReal = boost::filesystem::weakly_canonical(boost::filesystem::absolute(path), ec);
    if (ec) return false;
    const boost::filesystem::path dirReal = boost::filesystem::weakly_canonical(boost::filesystem::absolute(dir), ec);
    if (ec) return false;
    auto itPath = pathReal.begin();
    // Whole components are compared, so /data/wallet2 is not inside /data/wallet, as a plain text
    // prefix test would have it. A path shorter than dir runs out first and gives false.
    for (auto itDir = dirReal.begin(); itDir != dirReal.end(); ++itDir, ++itPath)
        if (itPath == pathReal.end() || *itPath != *itDir) return false;
    return true;
}

bool FileCommit(FILE* fileout)
{
    // fsync covers only what the kernel has been given, so the stdio buffer has to be flushed
    // first.
    if (std::fflush(fileout) != 0) return false;
    return fsync(fileno(fileout)) == 0;
}
