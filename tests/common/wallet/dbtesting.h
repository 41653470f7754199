// Wallet database files for tests: Berkeley DB's own command-line tools
// (db5.3_load, db5.3_dump, db5.3_verify) as independent makers and readers of
// the files, and a handle that reaches CDB's typed operations.
#ifndef ZELVO_TESTS_COMMON_WALLET_DBTESTING_H
#define ZELVO_TESTS_COMMON_WALLET_DBTESTING_H

#include "common/hex.h"
#include "common/leaks.h"
#include "common/tempdatadir.h"
#include "util/serialize.h"
#include "util/version.h"
#include "wallet/db.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <db_cxx.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One record as bytes: key and value.
using DbRecord = std::pair<std::string, std::string>;

// A CDB whose typed operations and cursor are open to the test.
class CDBProbe : public CDB
{
public:
    explicit CDBProbe(const std::string& strFilename, const char* pszMode = "r+") : CDB(strFilename, pszMode) {}
    using CDB::Erase;
    using CDB::Exists;
    using CDB::GetCursor;
    using CDB::Read;
    using CDB::ReadAtCursor;
    using CDB::Write;

    Db* GetDb() const { return pdb; }

    // Every record in cursor order, as raw bytes.
    std::vector<DbRecord> AllRecords()
    {
        std::vector<DbRecord> records;
        Dbc* pcursor = GetCursor();
        EXPECT_TRUE(pcursor);
        if (!pcursor) return records;
        while (true) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
            if (ReadAtCursor(pcursor, ssKey, ssValue) != 0) break;
            records.emplace_back(ssKey.str(), ssValue.str());
        }
        pcursor->close();
        return records;
    }
};

// A data directory of its own for each test ("-datadir" points at it). Every
// test leaves bitdb closed, so that the next one opens its own environment.
class WalletDirTest : public ::testing::Test
{
protected:
    TempDir dataDir{"zelvo-walletdb"};
    ScopedDataDirArg datadirArg{dataDir.Path()};

    const boost::filesystem::path& Dir() const { return dataDir.Path(); }

    void TearDown() override
    {
        bitdb.Flush(true);
        EXPECT_FALSE(bitdb.fDbEnvInit);
    }
};

inline std::vector<DbRecord> Sorted(std::vector<DbRecord> records)
{
    std::sort(records.begin(), records.end());
    return records;
}

// The text in single quotes for /bin/sh.
inline std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a shell command, collecting its standard output and error in *pOut;
// returns its exit status (-1 when it did not exit normally).
inline int RunTool(const std::string& cmd, std::string* pOut = nullptr)
{
    FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    if (pOut) *pOut = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes a database file with db5.3_load from the records (in a database
// "main", as the wallet keeps them); each byte goes over as a \xx escape of
// the tool's text input. The file must not exist yet.
inline void LoadDbFile(const boost::filesystem::path& path, const std::vector<DbRecord>& records)
{
    const boost::filesystem::path input = path.string() + ".load-input";
    {
        FILE* f = fopen(input.c_str(), "w");
        ASSERT_TRUE(f);
        auto writeLine = [f](const std::string& bytes) {
            for (unsigned char c : bytes) fprintf(f, "\\%02x", c);
            fputc('\n', f);
        };
        for (const DbRecord& record : records) {
            writeLine(record.first);
            writeLine(record.second);
        }
        fclose(f);
    }
    std::string out;
    const int rc = RunTool("db5.3_load -T -t btree -c database=main -f " + ShellQuote(input.string()) + " " +
                               ShellQuote(path.string()),
                           &out);
    boost::filesystem::remove(input);
    ASSERT_EQ(rc, 0) << out;
}

// The key and value lines of a Berkeley DB dump in hexadecimal, from the
// first "HEADER=END" to the next "DATA=END", as bytes.
inline std::vector<DbRecord> ParseDumpText(const std::string& text)
{
    std::vector<DbRecord> records;
    size_t pos = 0;
    auto nextLine = [&](std::string& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    auto bytes = [](const std::string& line) {
        const std::vector<unsigned char> v = Unhex(line.substr(line.find_first_not_of(' ')));
        return std::string(v.begin(), v.end());
    };
    std::string line;
    while (nextLine(line) && line != "HEADER=END") {
    }
    std::string value;
    while (nextLine(line) && line != "DATA=END") {
        EXPECT_TRUE(nextLine(value));
        records.emplace_back(bytes(line), bytes(value));
    }
    return records;
}

// The records of the database "main" in the file, by db5.3_dump (key order).
inline std::vector<DbRecord> DumpDbFile(const boost::filesystem::path& path)
{
    std::string out;
    EXPECT_EQ(RunTool("db5.3_dump -s main " + ShellQuote(path.string()), &out), 0) << out;
    return ParseDumpText(out);
}

// The same records by key.
inline std::map<std::string, std::string> DumpDbFileByKey(const boost::filesystem::path& path)
{
    std::map<std::string, std::string> records;
    for (const DbRecord& r : DumpDbFile(path)) records.insert(r);
    return records;
}

// A value of the node's disk serialization read back from a record's bytes.
// Throws the stream's failure when they do not hold one.
template <typename T>
T FromRecordBytes(const std::string& bytes)
{
    CDataStream ss(bytes.data(), bytes.data() + bytes.size(), SER_DISK, CLIENT_VERSION);
    T value;
    ss >> value;
    return value;
}

// Whether db5.3_verify accepts the file; its output in *pOut.
inline bool VerifyDbFile(const boost::filesystem::path& path, std::string* pOut = nullptr)
{
    return RunTool("db5.3_verify -q " + ShellQuote(path.string()), pOut) == 0;
}

// Runs body in a child process, which ends with exit status 0 when body
// returns. Returns the child's wait status. Crash tests kill the child with
// SIGKILL between two steps; the parent must have bitdb closed meanwhile.
template <typename F>
int RunInChild(F body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Nothing may return into the test framework of the child.
        try {
            body();
        } catch (const std::exception& e) {
            fprintf(stderr, "child: %s\n", e.what());
            _exit(98);
        } catch (...) {
            _exit(99);
        }
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

inline bool KilledBySigkill(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The serialized string "name" as a key prefix (CompactSize length + bytes).
inline std::string SerString(const std::string& s)
{
    return std::string(1, static_cast<char>(s.size())) + s;
}

// The 4 little-endian bytes of a 32-bit value.
inline std::string Le32(uint32_t n)
{
    std::string out;
    for (int i = 0; i < 4; i++) out += static_cast<char>((n >> (8 * i)) & 0xff);
    return out;
}

#endif // ZELVO_TESTS_COMMON_WALLET_DBTESTING_H
