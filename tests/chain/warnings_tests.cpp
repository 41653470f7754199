// The warning text for the status bar and the RPC interface, by priority.
#include "chain/warnings.h"

#include "chain/syncpoints.h"
#include "net/alert.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which text GetWarnings returns for "statusbar" and for "rpc" when several sources of a
// warning compete. The inputs are globals: an argument, the node's own warning text, an invalid
// checkpoint hash and the alert map. The fixture fixes the clock and clears those globals around
// every test, and the table test sets them up afresh for each row before asking for both texts. A
// last test covers an unknown use.
constexpr int64_t T0 = 1'600'000'000;
const std::string INVALID_CHECKPOINT =
    "WARNING: Invalid checkpoint found! Displayed transactions may not be correct! You may need to upgrade, or notify "
    "developers.";

struct Alert {
    uint64_t nHash;  // its key in mapAlerts
    int nPriority;
    const char* pszText;
    // The default lets a row of the table leave out the fourth value.
    bool fAppliesToMe = true;
};

class WarningsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMockTime(T0);
        Reset();
    }
    void TearDown() override
    {
        Reset();
        SetMockTime(0);
    }
    static void Reset()
    {
        mapArgs.clear();
        strMiscWarning.clear();
        Checkpoints::hashInvalidCheckpoint = uint256();
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    static void Store(const std::vector<Alert>& alerts)
    {
        LOCK(cs_mapAlerts);
        for (const Alert& a : alerts) {
            CAlert alert;
            // The clock stands at T0, so an expiry of T0 has already been reached, while T0 + 3600
            // leaves an hour. That is why even priority 5000 yields no text when this flag is
            // false.
            alert.nExpiration = a.fAppliesToMe ? T0 + 3600 : T0;
            alert.nMaxVer = 70000;
            alert.nPriority = a.nPriority;
            alert.strStatusBar = a.pszText;
            // The key is picked by the row, so the row sets the map's order: ids 2 and 1, stored
            // in that order with equal priority 1500, must give "first", the text of id 1.
            mapAlerts[uint256(a.nHash)] = alert;
        }
    }
};

} // namespace

TEST_F(WarningsTest, Priorities)
{
    struct Case {
        const char* pszName;
        bool fTestSafeMode;
        const char* pszMisc;
        bool fInvalidCheckpoint;
        std::vector<Alert> alerts;
        std::string strStatusBar;
        std::string strRPC;
    };
    // Neighbouring values pin each threshold as a strict comparison: an alert at 1000 loses to the
    // own warning and 1001 wins; against a checkpoint 3000 loses and 3001 wins.
    const Case cases[] = {
        {"nothing", false, "", false, {}, "", ""},
        {"own warning: status bar only", false, "disk low", false, {}, "disk low", ""},
        {"alert at 1000 does not beat it", false, "disk low", false, {{1, 1000, "alert"}}, "disk low", ""},
        {"alert at 1001 does, also for rpc", false, "disk low", false, {{1, 1001, "alert"}}, "alert", "alert"},
        {"low alert: status bar only", false, "", false, {{1, 999, "alert"}}, "alert", ""},
        {"alert that does not apply", false, "", false, {{1, 5000, "alert", false}}, "", ""},
        {"equal priority: first by hash", false, "", false, {{2, 1500, "second"}, {1, 1500, "first"}}, "first",
         "first"},
        {"highest wins", false, "", false, {{1, 1200, "low"}, {2, 2000, "high"}, {3, 1500, "mid"}}, "high", "high"},
        {"invalid checkpoint", false, "disk low", true, {}, INVALID_CHECKPOINT, INVALID_CHECKPOINT},
        {"alert at 3000 does not beat it", false, "", true, {{1, 3000, "alert"}}, INVALID_CHECKPOINT,
         INVALID_CHECKPOINT},
        {"alert at 3001 does", false, "", true, {{1, 3001, "alert"}}, "alert", "alert"},
        {"test safe mode", true, "", false, {}, "", "test"},
        {"test safe mode under a low alert", true, "disk low", false, {{1, 999, "alert"}}, "disk low", "test"},
        {"test safe mode replaced by an alert", true, "", false, {{1, 1001, "alert"}}, "alert", "alert"},
        {"test safe mode replaced by a checkpoint", true, "", true, {}, INVALID_CHECKPOINT, INVALID_CHECKPOINT},
    };
    for (const Case& c : cases) {
        // Without this, the alert at 3001 would still be stored when the "test safe mode" row runs
        // with no alerts of its own.
        Reset();
        if (c.fTestSafeMode)
            mapArgs["-testsafemode"] = "1";
        strMiscWarning = c.pszMisc;
        if (c.fInvalidCheckpoint)
            Checkpoints::hashInvalidCheckpoint = uint256(0x1badc0de);
        Store(c.alerts);
        EXPECT_EQ(GetWarnings("statusbar"), c.strStatusBar) << c.pszName;
        EXPECT_EQ(GetWarnings("rpc"), c.strRPC) << c.pszName;
    }
}

TEST_F(WarningsTest, UnknownUseIsAProgrammingError)
{
    // The death test runs the call in a child process and matches its stderr against a regular
    // expression, hence the escaped parentheses.
    EXPECT_DEATH(GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}
