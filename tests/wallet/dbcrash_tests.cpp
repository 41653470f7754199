// The wallet file after the process is killed: a rewrite killed between any
// two of its steps leaves a whole file, old or new, under the wallet's name;
// a writer killed at a random moment loses no record it was told was written.
// Each kill is a real SIGKILL of a child process.
#include "wallet/db.h"

#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using DbCrashTest = WalletDirTest;

TEST_F(DbCrashTest, RewriteKilledAtEveryStepLeavesAWholeFile)
{
    const std::string pool = SerString("pool");
    std::vector<DbRecord> fixture = {{SerString("version"), Le32(60000)}};
    for (int i = 0; i < 30; i++) fixture.emplace_back(pool + Le32(i) + Le32(0), std::string(40, 'p'));
    for (int i = 0; i < 30; i++) fixture.emplace_back(SerString("key") + Le32(i), std::string(80, 'k'));
    // The child also writes this through the environment before it rewrites,
    // so the logs hold a change of the old file.
    const DbRecord extra(SerString("name") + SerString("ZVLaddress"), SerString("savings"));

    std::vector<DbRecord> oldRecords = fixture, newRecords;
    oldRecords.push_back(extra);
    for (DbRecord r : oldRecords) {
        if (r.first.rfind(pool, 0) == 0) continue;
        if (r.first == SerString("version")) r.second = Le32(1030200);
        newRecords.push_back(r);
    }
    oldRecords = Sorted(oldRecords);
    newRecords = Sorted(newRecords);

    struct Case {
        RewriteStep step;
        bool fNewFile;  // what the wallet's name holds after the kill
    };
    const Case cases[] = {
        {RewriteStep::OLD_DETACHED, false}, {RewriteStep::COPY_CREATED, false}, {RewriteStep::RECORD_COPIED, false},
        {RewriteStep::COPY_CLOSED, false},  {RewriteStep::REPLACED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        fs::remove_all(Dir());
        fs::create_directories(Dir());
        LoadDbFile(Dir() / "wallet.dat", fixture);

        const int status = RunInChild([&] {
            {
                CDBProbe db("wallet.dat");
                db.Write(std::make_pair(std::string("name"), std::string("ZVLaddress")), std::string("savings"));
            }
            int nRecordsCopied = 0;
            SetRewriteStepHookForTests([&](RewriteStep step) {
                // Halfway through the copy for the per-record step.
                if (step == RewriteStep::RECORD_COPIED && ++nRecordsCopied < 15) return;
                if (step == c.step) raise(SIGKILL);
            });
            CDB::Rewrite("wallet.dat", "\x04pool");
        });
        ASSERT_TRUE(KilledBySigkill(status)) << status;

        std::string out;
        EXPECT_TRUE(VerifyDbFile(Dir() / "wallet.dat", &out)) << out;
        EXPECT_EQ(DumpDbFile(Dir() / "wallet.dat"), c.fNewFile ? newRecords : oldRecords);

        // The environment recovers from its logs and a new rewrite completes.
        ASSERT_TRUE(bitdb.Open(Dir()));
        {
            CDBProbe db("wallet.dat");
            EXPECT_EQ(db.AllRecords(), c.fNewFile ? newRecords : oldRecords);
        }
        EXPECT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
        EXPECT_FALSE(fs::exists(Dir() / "wallet.dat.rewrite"));
        bitdb.Flush(true);
        ASSERT_FALSE(bitdb.fDbEnvInit);
        EXPECT_EQ(DumpDbFile(Dir() / "wallet.dat"), newRecords);
    }
}

TEST_F(DbCrashTest, KilledWriterLosesNoReportedRecord)
{
    std::random_device rd;
    const unsigned int nSeed = rd();
    SCOPED_TRACE(nSeed);
    std::mt19937 rng(nSeed);
    std::set<int32_t> reported;
    int32_t nNext = 0;
    for (int round = 0; round < 20; round++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const int32_t nStart = nNext;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            CDBProbe db("wallet.dat", "cr+");
            for (int32_t i = nStart; i < nStart + 1000000; i++) {
                if (db.Write(std::make_pair(std::string("rec"), i), i)) {
                    if (write(fds[1], &i, sizeof(i)) != sizeof(i)) _exit(2);
                }
            }
            _exit(0);
        }
        close(fds[1]);
        // Kill after a random number of reports and a random short wait.
        const int nReportsBeforeKill = std::uniform_int_distribution<int>(1, 400)(rng);
        int32_t i;
        int nReports = 0;
        while (nReports < nReportsBeforeKill && read(fds[0], &i, sizeof(i)) == sizeof(i)) {
            reported.insert(i);
            nNext = std::max(nNext, i + 1);
            nReports++;
        }
        usleep(std::uniform_int_distribution<int>(0, 2000)(rng));
        kill(pid, SIGKILL);
        // Whatever reached the pipe before the kill was written too.
        while (read(fds[0], &i, sizeof(i)) == sizeof(i)) {
            reported.insert(i);
            nNext = std::max(nNext, i + 1);
        }
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(KilledBySigkill(status)) << status;

        ASSERT_TRUE(bitdb.Open(Dir()));
        {
            CDBProbe db("wallet.dat");
            int nMissing = 0;
            for (int32_t n : reported) {
                int32_t value = -1;
                if (!db.Read(std::make_pair(std::string("rec"), n), value) || value != n) nMissing++;
            }
            EXPECT_EQ(nMissing, 0) << "round " << round << " of " << reported.size() << " records";
        }
        bitdb.Flush(true);
        ASSERT_FALSE(bitdb.fDbEnvInit);
    }
    EXPECT_GE(reported.size(), 20u);
}

} // namespace
