// Options: the command line, the configuration file on real files, the data
// directory and the file primitives.
#include "util/args.h"

#include "common/files.h"
#include "common/tempdatadir.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/program_options/errors.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using Args = std::vector<const char*>;
using MultiValues = std::vector<std::string>;

// The parser expects a program name in front, as in argv, and without it would lose the first
// option. Taking the list by value keeps that insertion out of the callers' case tables. The
// pointers must stay valid until the call returns.
void Parse(Args args)
{
    args.insert(args.begin(), "zelvo");
    ParseParameters(static_cast<int>(args.size()), args.data());
}

// Every test runs in its own temporary directory, which is also $HOME, so the
// default data directory never touches the real one.
class ArgsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = MakeTempDir("zelvo-args");
        // The value is copied into a string before setenv runs, because changing the variable may
        // invalidate the pointer getenv returned.
        const char* pszHome = std::getenv("HOME");
        if (pszHome)
            strOldHome = pszHome;
        setenv("HOME", dir.c_str(), 1);
        strOldCwd = fs::current_path().string();
        mapArgs.clear();
        mapMultiArgs.clear();
        // The data directory is cached across calls, so a path found by an earlier test would
        // otherwise outlive its directory.
        ClearDatadirCache();
    }
    void TearDown() override
    {
        // The working directory is restored first, since a test may have moved into the directory
        // that is removed below.
        fs::current_path(strOldCwd);
        setenv("HOME", strOldHome.c_str(), 1);
        // Undoes a test that selected the test network, so the next test starts in the main slot.
        SetDataDirNetwork(0, "");
        mapArgs.clear();
        mapMultiArgs.clear();
        ClearDatadirCache();
        fs::remove_all(dir);
    }
    // Returns a temporary string, so callers store it in a local before passing c_str() to Parse.
    std::string DataDirArg() const { return "-datadir=" + dir.string(); }

    fs::path dir;
    std::string strOldHome;
    std::string strOldCwd;
};

} // namespace

TEST(ParseParameters, CommandLineRules)
{
    struct Case {
        const char* what;
        Args args;
        std::map<std::string, std::string> expected;  // the whole of mapArgs
    };
    // A bare option stores an empty string. Negation strips the "no" and stores the opposite
    // reading under the positive name: -nodebug gives -debug "0", and -nodebug=0 gives "1". With
    // --nolisten two steps chain, first to -nolisten and from there to -listen. A derived entry
    // gives way to one that was written out.
    const Case cases[] = {
        {"stops at the first word that is not an option",
         {"-datadir=/tmp/x", "word", "-server"},
         {{"-datadir", "/tmp/x"}}},
        {"an empty word also stops", {"-a", "", "-b"}, {{"-a", ""}}},
        {"a slash counts as a dash, names are lower-cased, values keep case",
         {"/DataDir=/Mixed/Case"},
         {{"-datadir", "/Mixed/Case"}}},
        {"split at the first equals sign", {"-rpcpassword=a=b"}, {{"-rpcpassword", "a=b"}}},
        {"later occurrence wins", {"-port=1", "-port=2"}, {{"-port", "2"}}},
        {"double dash also sets the single-dash name",
         {"--rpcport=9"},
         {{"--rpcport", "9"}, {"-rpcport", "9"}}},
        {"an explicit single-dash name is kept",
         {"--rpcport=9", "-rpcport=7"},
         {{"--rpcport", "9"}, {"-rpcport", "7"}}},
        {"-nofoo given bare sets foo off", {"-nodebug"}, {{"-nodebug", ""}, {"-debug", "0"}}},
        {"-nofoo=0 sets foo on", {"-nodebug=0"}, {{"-nodebug", "0"}, {"-debug", "1"}}},
        {"-nofoo=word reads as false, so foo on", {"-nodebug=false"}, {{"-nodebug", "false"}, {"-debug", "1"}}},
        {"a given positive option is never overridden",
         {"-debug=net", "-nodebug"},
         {{"-debug", "net"}, {"-nodebug", ""}}},
        {"negation is case-insensitive", {"-NOLISTEN"}, {{"-nolisten", ""}, {"-listen", "0"}}},
        {"double-dash negation", {"--nolisten"}, {{"--nolisten", ""}, {"-nolisten", ""}, {"-listen", "0"}}},
    };
    for (const Case& c : cases) {
        Parse(c.args);
        // The whole map is compared, so an unexpected extra entry fails as well as a missing one.
        EXPECT_EQ(mapArgs, c.expected) << c.what;
    }

    // The multi map holds every command-line value in order, under the name as
    // written: the double-dash form only under its own name.
    Parse({"-addnode=a", "--rpcport=9", "-addnode=b", "-nodebug"});
    // The derived names -rpcport and -debug are absent here, because derived entries go to mapArgs
    // alone.
    EXPECT_EQ(mapMultiArgs, (std::map<std::string, MultiValues>{
                                {"-addnode", {"a", "b"}}, {"--rpcport", {"9"}}, {"-nodebug", {""}}}));

    // Each call starts from empty maps.
    Parse({"-server"});
    EXPECT_EQ(mapArgs.size(), 1u);
    EXPECT_EQ(mapMultiArgs.size(), 1u);
}

TEST(ParseParameters, BoolAndNumberReadings)
{
    struct Case {
        const char* arg;  // nullptr: option absent
        bool fBool;       // GetBoolArg(-x, false)
        int64_t nNumber;  // GetArg(-x, -99)
    };
    // An empty value reads as true but as the number 0. Any other text is true when its leading
    // number is not zero, so "12abc" is 12 and true, while "true" and "yes" have no number and
    // read as false.
    const Case cases[] = {
        {nullptr, false, -99},
        {"-x", true, 0},
        {"-x=", true, 0},
        {"-x=1", true, 1},
        {"-x=2", true, 2},
        {"-x=0", false, 0},
        {"-x=true", false, 0},
        {"-x=false", false, 0},
        {"-x=no", false, 0},
        {"-x=yes", false, 0},
        {"-x= 3", true, 3},
        {"-x=-1", true, -1},
        {"-x=+5", true, 5},
        {"-x=12abc", true, 12},
        {"-x=00", false, 0},
        {"-x=9223372036854775807", true, INT64_MAX},
        {"-x=-9223372036854775808", true, INT64_MIN},
    };
    for (const Case& c : cases) {
        if (c.arg)
            Parse({c.arg});
        else
            Parse({});
        const char* label = c.arg ? c.arg : "(absent)";
        EXPECT_EQ(GetBoolArg("-x", false), c.fBool) << label;
        // The default -99 tells an absent option from one that reads as 0. The cast selects the
        // integer overload.
        EXPECT_EQ(GetArg("-x", int64_t(-99)), c.nNumber) << label;
    }
    Parse({});
    EXPECT_TRUE(GetBoolArg("-x", true));
    EXPECT_EQ(GetArg("-x", "fallback"), "fallback");
    Parse({"-x=Value"});
    EXPECT_EQ(GetArg("-x", "fallback"), "Value");
}

TEST(ParseParameters, SoftSet)
{
    Parse({"-listen=1"});
    // A soft set writes when the option is absent and returns whether it did. Here -listen was
    // given, so both calls return false and the value stays "1".
    EXPECT_FALSE(SoftSetArg("-listen", "0"));
    EXPECT_FALSE(SoftSetBoolArg("-listen", false));
    EXPECT_EQ(mapArgs["-listen"], "1");
    EXPECT_TRUE(SoftSetArg("-port", "5556"));
    // The soft-set value from the line above now counts as present, so a second soft set is
    // refused.
    EXPECT_FALSE(SoftSetArg("-port", "1"));
    EXPECT_TRUE(SoftSetBoolArg("-upnp", false));
    EXPECT_TRUE(SoftSetBoolArg("-discover", true));
    EXPECT_EQ(mapArgs["-port"], "5556");
    EXPECT_EQ(mapArgs["-upnp"], "0");
    EXPECT_EQ(mapArgs["-discover"], "1");
    EXPECT_EQ(mapMultiArgs.count("-port"), 0u);  // soft-set values are not in the multi map
}

TEST_F(ArgsTest, ConfigFileMergesUnderTheCommandLine)
{
    WriteFile(dir / "Zelvo.conf",
              "# a comment line\n"
              "rpcuser=first\n"
              "\n"
              "rpcuser=second\n"
              "addnode=10.0.0.1\n"
              "addnode=10.0.0.2\n"
              "rpcpassword=pass#word\n"
              "   spaced   =   a value with blanks   \n"
              "emptyvalue=\n"
              "nolisten=1\n"
              "server=1 # trailing comment\n"
              "[section]\n"
              "key=inside\n");
    // Kept in a named string because the argument list holds bare pointers into it, and it is used
    // again for the second Parse.
    std::string datadir = DataDirArg();
    Parse({datadir.c_str(), "-rpcuser=cmd", "-addnode=10.0.0.9"});
    ReadConfigFile(mapArgs, mapMultiArgs);

    EXPECT_EQ(mapArgs["-rpcuser"], "cmd");
    // The multi map lists the command-line value first and then the file's values in file order,
    // although mapArgs keeps just "cmd".
    EXPECT_EQ(mapMultiArgs["-rpcuser"], (MultiValues{"cmd", "first", "second"}));
    EXPECT_EQ(mapArgs["-addnode"], "10.0.0.9");
    EXPECT_EQ(mapMultiArgs["-addnode"], (MultiValues{"10.0.0.9", "10.0.0.1", "10.0.0.2"}));
    // A # starts a comment even in the middle of a value, so "pass#word" is cut to "pass".
    EXPECT_EQ(mapArgs["-rpcpassword"], "pass");
    // Blanks around the name and the value are trimmed, those inside the value are kept.
    EXPECT_EQ(mapArgs["-spaced"], "a value with blanks");
    EXPECT_EQ(mapArgs.count("-emptyvalue"), 1u);
    EXPECT_TRUE(GetBoolArg("-emptyvalue", false));
    EXPECT_EQ(mapArgs["-nolisten"], "1");
    // Negation is applied to names from the file as well, so nolisten=1 turns listen off.
    EXPECT_EQ(mapArgs["-listen"], "0");
    EXPECT_EQ(mapArgs["-server"], "1");
    // A section header prefixes the names below it, so "key" under [section] is not found as -key.
    EXPECT_EQ(mapArgs["-section.key"], "inside");
    EXPECT_EQ(mapArgs.count("-key"), 0u);

    // Without the command-line value, the file's first line wins.
    Parse({datadir.c_str()});
    ReadConfigFile(mapArgs, mapMultiArgs);
    // This is the reverse of the command line, where the later of two equal options wins.
    EXPECT_EQ(mapArgs["-rpcuser"], "first");
    EXPECT_EQ(mapMultiArgs["-rpcuser"], (MultiValues{"first", "second"}));
}

TEST_F(ArgsTest, ConfigFileLocationAndFailures)
{
    std::string datadir = DataDirArg();

    // Missing file: nothing changes and the cached data directory stays.
    Parse({datadir.c_str()});
    const fs::path* pCached = &GetDataDir();
    std::map<std::string, std::string> before = mapArgs;
    EXPECT_NO_THROW(ReadConfigFile(mapArgs, mapMultiArgs));
    EXPECT_EQ(mapArgs, before);
    EXPECT_EQ(&GetDataDir(), pCached);
    EXPECT_EQ(GetDataDir(), dir);

    // A relative -conf is found in the data directory, an absolute one as given.
    WriteFile(dir / "other.conf", "fromrelative=1\n");
    // Placed in a subdirectory, so it is found by its full path and not by its bare name in the
    // data directory.
    fs::path absolute = dir / "sub" / "abs.conf";
    fs::create_directories(absolute.parent_path());
    WriteFile(absolute, "fromabsolute=1\n");
    Parse({datadir.c_str(), "-conf=other.conf"});
    EXPECT_EQ(GetConfigFile(), dir / "other.conf");
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(mapArgs.count("-fromrelative"), 1u);
    std::string conf = "-conf=" + absolute.string();
    Parse({datadir.c_str(), conf.c_str()});
    EXPECT_EQ(GetConfigFile(), absolute);
    ReadConfigFile(mapArgs, mapMultiArgs);
    EXPECT_EQ(mapArgs.count("-fromabsolute"), 1u);

    // A line without "=" is malformed, and a file that is there but cannot be
    // read is no absent file: the error names the file (and the line, with
    // the reader's own words) and neither map changes.
    const std::string strConf = (dir / "Zelvo.conf").string();
    struct Case {
        const char* text;  // the file's lines; null for a directory of that name
        std::string strError;
    };
    const Case cases[] = {
        {"good=1\n# a comment\n[section]\n  \njusttext\n",
         "Configuration file \"" + strConf + "\", line 5: the options configuration file contains an invalid line "
         "'justtext'"},
        {"good=1\n  spaced text # and a comment", "Configuration file \"" + strConf +
                                                     "\", line 2: the options configuration file contains an invalid "
                                                     "line 'spaced text'"},
        {"[unclosed\n", "Configuration file \"" + strConf +
                            "\", line 1: the options configuration file contains an invalid line '[unclosed'"},
        {nullptr, "Cannot read configuration file \"" + strConf + "\": Is a directory"},
    };
    for (const Case& c : cases) {
        // The cases alternate between a file and a directory of the same name, so whatever the
        // previous round left has to go first.
        fs::remove_all(dir / "Zelvo.conf");
        if (c.text)
            WriteFile(dir / "Zelvo.conf", c.text);
        else
            fs::create_directory(dir / "Zelvo.conf");
        // The option gives the maps something to lose. The first two files also hold a good line
        // before the bad one, so unchanged maps show that nothing is merged until the whole file
        // has been read.
        Parse({datadir.c_str(), "-server"});
        const std::map<std::string, std::string> mapBefore = mapArgs;
        const auto mapMultiBefore = mapMultiArgs;
        try {
            ReadConfigFile(mapArgs, mapMultiArgs);
            ADD_FAILURE() << "refused configuration file accepted: " << strConf;
        } catch (const std::runtime_error& e) {
            // The full text is compared, so the path, the line number and the reader's wording are
            // all fixed by this test.
            EXPECT_EQ(e.what(), c.strError);
        }
        EXPECT_EQ(mapArgs, mapBefore);
        EXPECT_EQ(mapMultiArgs, mapMultiBefore);
    }
    fs::remove_all(dir / "Zelvo.conf");
}

TEST_F(ArgsTest, DataDirFromTheConfigFileTakesEffect)
{
    fs::path other = dir / "other";
    fs::create_directories(other);
    WriteFile(dir / "Zelvo.conf", "datadir=" + other.string() + "\n");
    // The file is named by its full path, so it can be found although no data directory is given
    // on the command line.
    std::string conf = "-conf=" + (dir / "Zelvo.conf").string();
    Parse({conf.c_str()});
    EXPECT_EQ(GetDataDir(false), dir / ".zelvo");  // the default, before the file is read
    ReadConfigFile(mapArgs, mapMultiArgs);
    // The call before the file was read had already settled on the default, so this passes only if
    // reading the file discards that earlier answer.
    EXPECT_EQ(GetDataDir(), other);
}

TEST_F(ArgsTest, DataDirResolution)
{
    // Not a directory: an empty path, nothing created, nothing cached.
    fs::path file = dir / "plainfile";
    WriteFile(file, "x");
    std::string arg = "-datadir=" + file.string();
    Parse({arg.c_str()});
    EXPECT_TRUE(GetDataDir().empty());
    fs::path missing = dir / "missing";
    arg = "-datadir=" + missing.string();
    Parse({arg.c_str()});
    // A directory named by -datadir is not created when missing, unlike the default one further
    // down.
    EXPECT_TRUE(GetDataDir().empty());
    EXPECT_FALSE(fs::exists(missing));
    fs::create_directories(missing);
    EXPECT_EQ(GetDataDir(), missing);  // tried again, now it exists

    // Relative to the current directory.
    ClearDatadirCache();
    fs::current_path(dir);
    Parse({"-datadir=missing"});
    EXPECT_EQ(GetDataDir(), fs::absolute(missing));

    // The default: $HOME/.zelvo, created owner-only and cached.
    ClearDatadirCache();
    Parse({});
    fs::path def = dir / ".zelvo";
    EXPECT_EQ(GetDefaultDataDir(), def);
    EXPECT_EQ(GetDataDir(), def);
    struct stat st;
    ASSERT_EQ(stat(def.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file-type bits, leaving 0700: full access for the owner and none for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // With the directory gone, a fresh lookup would create it again. The same path coming back
    // while it stays absent shows that the cache answered.
    fs::remove(def);
    EXPECT_EQ(GetDataDir(), def);  // from the cache
    EXPECT_FALSE(fs::exists(def));

    // Network-specific: the test network's subdirectory, in its own slot.
    ClearDatadirCache();
    std::string datadir = DataDirArg();
    Parse({datadir.c_str()});
    SetDataDirNetwork(1, "testnet");
    EXPECT_EQ(GetDataDir(), dir / "testnet");
    EXPECT_TRUE(fs::is_directory(dir / "testnet"));
    // Passing false asks for the base directory, without the network's subdirectory.
    EXPECT_EQ(GetDataDir(false), dir);
    SetDataDirNetwork(0, "");
    EXPECT_EQ(GetDataDir(), dir);

    // A default directory that cannot be made raises the filesystem error.
    ClearDatadirCache();
    Parse({});
    // The parents no/such/home do not exist and are not made along the way, so creating .zelvo
    // inside them fails. TearDown restores HOME.
    setenv("HOME", (dir / "no" / "such" / "home").c_str(), 1);
    EXPECT_THROW(GetDataDir(), fs::filesystem_error);
}

TEST_F(ArgsTest, PidFile)
{
    std::string datadir = DataDirArg();
    Parse({datadir.c_str()});
    EXPECT_EQ(GetPidFile(), dir / "zelvod.pid");
    // A relative path is joined to the data directory, and the absolute one below is taken as it
    // stands.
    Parse({datadir.c_str(), "-pid=run/z.pid"});
    EXPECT_EQ(GetPidFile(), dir / "run" / "z.pid");
    Parse({datadir.c_str(), "-pid=/var/run/z.pid"});
    EXPECT_EQ(GetPidFile(), fs::path("/var/run/z.pid"));
    EXPECT_FALSE(fs::exists(dir / "zelvod.pid"));  // never written
}

TEST_F(ArgsTest, SecretsNeverReachTheLog)
{
    const std::string secret = "s3cr3t-Passw0rd";
    WriteFile(dir / "Zelvo.conf", "rpcpassword=" + secret + "\nrpcuser=u\n");
    std::string datadir = DataDirArg();
    // The secret arrives by both routes, the command line and the file, so either one leaking
    // would show in the log.
    std::string password = "-rpcpassword=" + secret;
    Parse({datadir.c_str(), password.c_str(), "-debug"});
    // Debug output is switched on so that the messages written just in that mode are searched too.
    fDebug = true;
    ReadConfigFile(mapArgs, mapMultiArgs);
    GetDataDir();
    GetConfigFile();
    GetPidFile();
    // The marker proves that the log was really written to this file. Without it, an empty or
    // misplaced log would pass the search for the secret.
    LogPrintf("marker\n");
    // fDebug is a global that TearDown does not reset, so it is switched off here, before the
    // checks.
    fDebug = false;
    std::string log = ReadFile(GetDataDir() / "debug.log");
    EXPECT_NE(log.find("marker\n"), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST_F(ArgsTest, RenameOverAndFileCommit)
{
    fs::path src = dir / "peers.dat.new", dest = dir / "peers.dat";
    WriteFile(dest, "old");
    FILE* file = std::fopen(src.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("new contents", file);
    EXPECT_TRUE(FileCommit(file));
    // The file is read through a second handle while the first is still open, so the text is seen
    // only if stdio's buffer has already been written out.
    EXPECT_EQ(ReadFile(src), "new contents");  // flushed before the close
    std::fclose(file);

    EXPECT_TRUE(RenameOver(src, dest));
    EXPECT_EQ(ReadFile(dest), "new contents");
    EXPECT_FALSE(fs::exists(src));
    // With no source the call returns false and leaves the destination's contents alone.
    EXPECT_FALSE(RenameOver(dir / "absent", dest));
    EXPECT_EQ(ReadFile(dest), "new contents");

    // A file that cannot be forced to disk (a pipe) is reported, not passed over.
    int fds[2];
    // Syncing a pipe to disk is refused by the system, which gives a dependable failure without a
    // broken disk.
    ASSERT_EQ(pipe(fds), 0);
    FILE* piped = fdopen(fds[1], "w");
    ASSERT_NE(piped, nullptr);
    EXPECT_FALSE(FileCommit(piped));
    // The stream owns the write end and closes it here, so just the read end is left to close by
    // hand.
    std::fclose(piped);
    close(fds[0]);
}
