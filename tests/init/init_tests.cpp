// AppInit2 in this process, for what only a slot on the progress texts can
// reach: a shutdown requested while the index loads ends the start right
// after it, one requested while the services start leaves every thread
// running and the result false. Each case runs in a fresh copy of this
// program on a data directory of its own.
#include "init/init.h"

#include "common/initscenario.h"
#include "common/logcapture.h"
#include "init/shutdown.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/signals2/connection.hpp>

#include <string>
#include <vector>

namespace {

TEST(AppInit2, ShutdownRequestedDuringStartUp)
{
    struct Case {
        const char* pszRequestAt;            // the progress text whose slot requests the stop
        std::string strLastProgress;
        size_t nThreads;
        std::vector<std::string> vLogged;
    };
    const Case cases[] = {
        // The index loads, then start-up ends before any wallet work.
        {"Loading block index...", "Loading block index...", 0, {"Shutdown requested. Exiting.\n"}},
        // Everything has started by the time the result is taken.
        {"Done loading", "Done loading", 8,
         {"loadblk thread start\n", "net thread start\n", "addcon thread start\n", "opencon thread start\n",
          "msghand thread start\n", "dumpaddr thread start\n", "miner thread start\n", "wallet thread start\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszRequestAt);
        RunFresh([&] {
            InitScenario s({"-dnsseed=0", "-upnp=0", "-listen=0"});
            const std::string strAt = c.pszRequestAt;
            boost::signals2::scoped_connection conn = uiInterface.InitMessage.connect([&](const std::string& strText) {
                if (strText == strAt) StartShutdown();
            });
            boost::thread_group threadGroup;
            EXPECT_FALSE(AppInit2(threadGroup));
            EXPECT_TRUE(s.boxes.empty());
            ASSERT_FALSE(s.progress.empty());
            EXPECT_EQ(s.progress.back(), c.strLastProgress);
            EXPECT_EQ(threadGroup.size(), c.nThreads);
            threadGroup.interrupt_all();
            threadGroup.join_all();
            Shutdown();
            const std::string log = s.Log();
            for (const std::string& strLine : c.vLogged) EXPECT_TRUE(Contains(log, strLine)) << strLine << log;
            EXPECT_EQ(boost::filesystem::exists(s.Dir() / "wallet.dat"), c.nThreads > 0);
        });
    }
}

} // namespace
