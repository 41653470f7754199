// Temporary directories for tests, and the node's data directory pointed at
// one, so that nothing a test stores lands in a real data directory; options
// set for one scope.
#ifndef ZELVO_TESTS_COMMON_TEMPDATADIR_H
#define ZELVO_TESTS_COMMON_TEMPDATADIR_H

#include "util/args.h"

#include <boost/filesystem.hpp>

#include <string>

// Makes a new, uniquely named directory <temp>/<prefix>-xxxx-xxxx-xxxx and
// returns its path. Throws boost's filesystem_error when it cannot be made.
inline boost::filesystem::path MakeTempDir(const std::string& prefix)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(prefix + "-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    return dir;
}

// Makes dir the data directory as a command line of only "-datadir=<dir>"
// would: every other option is dropped, and the cached data-directory paths are
// forgotten so that the next lookup sees dir.
inline void UseDataDir(const boost::filesystem::path& dir, const char* pszProgram = "zelvo")
{
    const std::string arg = "-datadir=" + dir.string();
    const char* argv[] = {pszProgram, arg.c_str()};
    ParseParameters(2, argv);
    ClearDatadirCache();
}

// Owns a MakeTempDir directory and removes it, with everything in it, on
// destruction; errors are ignored there, since cleaning up must not fail a test.
class TempDir
{
public:
    explicit TempDir(const std::string& prefix) : dir(MakeTempDir(prefix)) {}
    ~TempDir()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& Path() const { return dir; }

private:
    boost::filesystem::path dir;
};

// A TempDir that is the data directory (by UseDataDir) for the object's
// lifetime. On destruction the options are cleared and the cached paths
// forgotten before the directory goes, so that no later code finds a data
// directory that no longer exists. Close any database in it first.
class TempDataDir : public TempDir
{
public:
    explicit TempDataDir(const std::string& prefix, const char* pszProgram = "zelvo") : TempDir(prefix)
    {
        UseDataDir(Path(), pszProgram);
    }
    ~TempDataDir()
    {
        mapArgs.clear();
        mapMultiArgs.clear();
        ClearDatadirCache();
    }
};

// Points "-datadir" at dir for the object's lifetime and leaves every other
// option as it is; on destruction "-datadir" is erased again. The cached paths
// are forgotten both times.
class ScopedDataDirArg
{
public:
    explicit ScopedDataDirArg(const boost::filesystem::path& dir)
    {
        mapArgs["-datadir"] = dir.string();
        ClearDatadirCache();
    }
    ~ScopedDataDirArg()
    {
        mapArgs.erase("-datadir");
        ClearDatadirCache();
    }
    ScopedDataDirArg(const ScopedDataDirArg&) = delete;
    ScopedDataDirArg& operator=(const ScopedDataDirArg&) = delete;
};

// Sets one option for a scope and removes it afterwards.
class ScopedArg
{
public:
    ScopedArg(const std::string& strNameIn, const std::string& strValue) : strName(strNameIn)
    {
        mapArgs[strName] = strValue;
    }
    ~ScopedArg() { mapArgs.erase(strName); }
    ScopedArg(const ScopedArg&) = delete;
    ScopedArg& operator=(const ScopedArg&) = delete;

private:
    std::string strName;
};

#endif // ZELVO_TESTS_COMMON_TEMPDATADIR_H
