// Options from the command line and the configuration file, the data directory,
// and the two file primitives for safe replacement and durable writes.
#ifndef ZELVO_UTIL_ARGS_H
#define ZELVO_UTIL_ARGS_H

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Option name (with its leading dash, "-datadir") to one value: the last value
// from the command line, else the first from the configuration file. An option
// given without "=" has the empty value. Written only during start-up, before
// worker threads run; read without a lock afterwards.
extern std::map<std::string, std::string> mapArgs;
// Option name to all its values in the order seen: every command-line value,
// then every configuration-file value. Repeatable options are read from here.
extern std::map<std::string, std::vector<std::string>> mapMultiArgs;

// Whether the node runs its JSON-RPC server ("-server"; always on without the
// desktop interface). Set by start-up before any worker thread runs; false
// until then.
extern bool fServer;

// Replaces both maps from the program's arguments (argv[0] is the program).
// Each word is split at its first "=", the name lower-cased and a leading "/"
// taken as "-"; the first word that is not an option ends parsing. Afterwards a
// "--name" also sets "-name" in mapArgs (unless given) and "-noname" options are
// interpreted (InterpretNegativeSetting).
void ParseParameters(int argc, const char* const argv[]);

// For a name "-noX": when "-X" is absent from the map, sets it to "0" if the
// negative option reads as true (GetBoolArg), else "1". Other names: nothing.
void InterpretNegativeSetting(const std::string& strName, std::map<std::string, std::string>& mapSettingsRet);

// The option's value in mapArgs, or the default when absent.
std::string GetArg(const std::string& strArg, const std::string& strDefault);
// The value read as a signed 64-bit decimal number (leading blanks and a sign
// allowed, stops at the first non-digit, no digits give 0), or the default.
int64_t GetArg(const std::string& strArg, int64_t nDefault);
// Absent: the default. Empty value: true. Otherwise the value read as an integer
// is non-zero ("1" and "2" true; "0", "true", "no" false).
bool GetBoolArg(const std::string& strArg, bool fDefault);

// Sets the option in mapArgs only when it is absent (mapMultiArgs untouched);
// returns whether it set it.
bool SoftSetArg(const std::string& strArg, const std::string& strValue);
// SoftSetArg with "1" or "0".
bool SoftSetBoolArg(const std::string& strArg, bool fValue);

// Reads the configuration file (GetConfigFile). For each "name=value" line in
// file order, "-name" is set in the settings map when absent (so the command
// line and then the file's first line win) and the value is always appended to
// the multi map. "#" starts a comment anywhere; "[section]" prefixes later
// names with "section.". A missing file changes nothing. A file that exists
// but cannot be read (no permission, a directory) throws a runtime_error
// naming the file and the reason; a malformed line throws one naming the file,
// the line's number and the reader's own message. A refused file changes
// neither map. Empties the data-directory cache afterwards, so a "-datadir"
// from the file takes effect.
void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string>>& mapMultiSettingsRet);

// "-conf" (default "Zelvo.conf"); a relative path is taken inside the
// network-independent data directory.
boost::filesystem::path GetConfigFile();
// "-pid" (default "zelvod.pid"); a relative path is taken inside the
// network-specific data directory. The node never writes this file.
boost::filesystem::path GetPidFile();

// The data directory: "-datadir" made absolute, else GetDefaultDataDir(); with
// fNetSpecific the active network's subdirectory is appended. Created (one
// level, owner-only permissions) when missing and cached per slot. Returns an
// empty path, caching nothing, when "-datadir" is not an existing directory.
// Throws the filesystem error when the directory cannot be created. Safe from
// any thread (takes the leaf lock cs_dataDirCache); the reference stays valid.
const boost::filesystem::path& GetDataDir(bool fNetSpecific = true);
// Empties the cached data directories. Only while start-up is single-threaded.
void ClearDatadirCache();
// Tells GetDataDir which network is active: its identifier (the cache slot,
// 0 main, 1 test) and its subdirectory ("" for main, "testnet"). The chain
// parameters call it when a network is selected; until then the main network.
void SetDataDirNetwork(int nNetworkId, const std::string& strNetDataDir);

// The per-user folders the node asks the system for.
enum SpecialFolder {
    SPECIAL_FOLDER_APPDATA,  // application data: the home directory on this platform
    SPECIAL_FOLDER_STARTUP,  // programs started at login: the desktop autostart folder
};
// The folder's path, creating it when fCreate; an empty path (after a log line)
// when the system cannot give it.
boost::filesystem::path GetSpecialFolderPath(SpecialFolder nFolder, bool fCreate = true);
// The application-data folder plus ".zelvo"; the relative ".zelvo" when the
// folder cannot be found.
boost::filesystem::path GetDefaultDataDir();

// Moves src over dest in one step, replacing an existing dest; true on success.
bool RenameOver(const boost::filesystem::path& src, const boost::filesystem::path& dest);
// Whether path, with its links and dot components resolved as far as it
// exists, is dir or lies below it. False when either cannot be resolved.
bool IsInsideDirectory(const boost::filesystem::path& path, const boost::filesystem::path& dir);
// Flushes the standard I/O buffer of the open file and forces its data to disk.
// False when either step fails: the data may not be on the disk.
bool FileCommit(FILE* fileout);

#endif // ZELVO_UTIL_ARGS_H
