// Tests of start-up's option step: the implied options and their log lines,
// the option globals, and the boxes of the fee and deprecated options. Each
// case runs in a fresh copy of this program on a data directory of its own.
#include "init/initoptions.h"

#include "chain/syncpoints.h"
#include "chain/txdb.h"
#include "common/initscenario.h"
#include "net/node.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/log.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The parameter-interaction lines of the log, in order.
std::vector<std::string> InteractionLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    // Matching lines are returned without this prefix, so the expected texts in the cases start at
    // the option that implies another.
    const std::string prefix = "AppInit2 : parameter interaction: ";
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can only match at the start of the line, so a line
        // with this text further along is skipped.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

} // namespace

// Runs the option step alone for each option set and compares the interaction lines as a whole
// list, so a missing, extra or reordered line fails. An implied value is stored and logged only
// while its option is still unset: a value the user gave, or one an earlier rule stored, wins and
// leaves no line.
TEST(InitOptions, ParameterInteractionLogsOnlyWhatItStored)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> lines;
        // Option values afterwards; "absent" for an option left unset.
        std::vector<std::pair<std::string, std::string>> values;
    };
    // The rules chain in a fixed order. "-connect" alone stores -dnsseed=0 and -listen=0, and the
    // stored -listen=0 then implies -upnp=0 and -discover=0, giving four lines. With "-bind" as
    // well, -listen is already 1 when "-connect" is handled, so the chain ends after -dnsseed=0
    // and the last two options stay unset. With "-proxy", -discover is stored by the proxy rule
    // itself, so -listen=0 adds only the -upnp line.
    const Case cases[] = {
        {{}, {}, {{"-listen", "absent"}, {"-dnsseed", "absent"}, {"-upnp", "absent"}, {"-discover", "absent"}}},
        {{"-bind=127.0.0.1", "-connect=127.0.0.1:1"},
         {"-bind set -> setting -listen=1", "-connect set -> setting -dnsseed=0"},
         {{"-listen", "1"}, {"-dnsseed", "0"}, {"-upnp", "absent"}, {"-discover", "absent"}}},
        {{"-listen=1", "-connect=127.0.0.1:1"},
         {"-connect set -> setting -dnsseed=0"},
         {{"-listen", "1"}, {"-upnp", "absent"}}},
        {{"-connect=127.0.0.1:1"},
         {"-connect set -> setting -dnsseed=0", "-connect set -> setting -listen=0",
          "-listen=0 -> setting -upnp=0", "-listen=0 -> setting -discover=0"},
         {{"-listen", "0"}, {"-dnsseed", "0"}, {"-upnp", "0"}, {"-discover", "0"}}},
        // A "-noconnect" gives "-connect" no value, so nothing is implied.
        {{"-noconnect"}, {}, {{"-dnsseed", "absent"}, {"-listen", "absent"}}},
        {{"-nolisten"},
         {"-listen=0 -> setting -upnp=0", "-listen=0 -> setting -discover=0"},
         {{"-upnp", "0"}, {"-discover", "0"}}},
        {{"-proxy=127.0.0.1:9050"},
         {"-proxy set -> setting -listen=0", "-proxy set -> setting -discover=0", "-listen=0 -> setting -upnp=0"},
         {{"-listen", "0"}, {"-discover", "0"}, {"-upnp", "0"}}},
        {{"-externalip=203.0.113.7"}, {"-externalip set -> setting -discover=0"}, {{"-discover", "0"}}},
        {{"-salvagewallet"}, {"-salvagewallet=1 -> setting -rescan=1"}, {{"-rescan", "1"}}},
        {{"-salvagewallet", "-rescan=0"}, {}, {{"-rescan", "0"}}},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            InitScenario scenario(c.options);
            // Starts as the opposite of the expected result, so the check below fails unless the
            // step writes it.
            bool fDisableWallet = true;
            ASSERT_TRUE(AppInitOptions(fDisableWallet));
            const std::string log = scenario.Log();
            EXPECT_EQ(InteractionLines(log), c.lines) << log;
            // The fallback "absent" tells an option that was never stored from one stored as "0".
            for (const auto& [strOption, strValue] : c.values)
                EXPECT_EQ(GetArg(strOption, "absent"), strValue) << strOption;
            EXPECT_TRUE(scenario.boxes.empty());
            EXPECT_FALSE(fDisableWallet);
        });
    }
}

TEST(InitOptions, Globals)
{
    // fGUI is an input, handed to the scenario to choose between the desktop program and the one
    // without a window; the fields after it are the globals expected once the step has run.
    struct Case {
        std::vector<std::string> options;
        bool fGUI;
        bool fDebug;
        bool fServer;
        int nPolicy;
        int nTimeout;
        uint32_t nLifespan;
    };
    // Unusable values do not stop the step. A timeout counts only above 0 and below 600000, so
    // 599999 is taken while 600000, 0 and -1 leave 5000. Policy names are case-sensitive, and an
    // unknown one gives 0 like no option at all. The lifespan differs: "abc" reads as 0 and does
    // not fall back to 7. One "-debug=0" or "-nodebug" switches debugging off even after
    // "-debug=net". Without the GUI the server is on whatever "-server" says.
    const Case cases[] = {
        {{}, true, false, false, 0, 5000, 7},
        {{"-debug"}, true, true, false, 0, 5000, 7},
        {{"-debug=net"}, true, true, false, 0, 5000, 7},
        {{"-debug=0"}, true, false, false, 0, 5000, 7},
        {{"-debug=net", "-debug=0"}, true, false, false, 0, 5000, 7},
        {{"-debug", "-nodebug"}, true, false, false, 0, 5000, 7},
        {{"-cppolicy=advisory"}, true, false, false, 1, 5000, 7},
        {{"-cppolicy=permissive"}, true, false, false, 2, 5000, 7},
        {{"-cppolicy=Advisory"}, true, false, false, 0, 5000, 7},
        {{"-cppolicy=lenient"}, true, false, false, 0, 5000, 7},
        {{"-timeout=0"}, true, false, false, 0, 5000, 7},
        {{"-timeout=600000"}, true, false, false, 0, 5000, 7},
        {{"-timeout=-1"}, true, false, false, 0, 5000, 7},
        {{"-timeout=599999"}, true, false, false, 0, 599999, 7},
        {{"-timeout=1"}, true, false, false, 0, 1, 7},
        {{"-addrlifespan=abc"}, true, false, false, 0, 5000, 0},
        {{"-addrlifespan=30"}, true, false, false, 0, 5000, 30},
        {{"-server"}, true, false, true, 0, 5000, 7},
        {{"-server=0"}, false, false, true, 0, 5000, 7},
        {{}, false, false, true, 0, 5000, 7},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            InitScenario scenario(c.options, c.fGUI);
            bool fDisableWallet = true;
            ASSERT_TRUE(AppInitOptions(fDisableWallet));
            EXPECT_EQ(fDebug, c.fDebug);
            EXPECT_EQ(fServer, c.fServer);
            EXPECT_EQ(Checkpoints::nCheckpointPolicy, c.nPolicy);
            EXPECT_EQ(nConnectTimeout, c.nTimeout);
            EXPECT_EQ(nAddrLifespan, c.nLifespan);
            EXPECT_TRUE(scenario.boxes.empty());
        });
    }

    // The switches that are copied as they stand, all at their defaults and
    // all turned around.
    RunFresh([] {
        InitScenario scenario({});
        // The opposite of the default, so the step has to write false here; the next case starts
        // from false for the same reason.
        bool fDisableWallet = true;
        ASSERT_TRUE(AppInitOptions(fDisableWallet));
        EXPECT_FALSE(fDisableWallet);
        EXPECT_TRUE(fFastIndex);
        EXPECT_EQ(nMinerSleep, 500u);
        EXPECT_FALSE(fPrintToConsole);
        EXPECT_FALSE(fLogTimestamps);
        EXPECT_FALSE(fConfChange);
        EXPECT_FALSE(fMinimizeCoinAge);
        // Amounts are held in units of a millionth: 1000 is 0.001, and the 0.01 of the next case
        // becomes 10000.
        EXPECT_EQ(nTransactionFee, 1000);
        EXPECT_EQ(nMinimumInputValue, 0);
    });
    RunFresh([] {
        // Each value differs from the default checked in the case above, so an option that is not
        // read shows up as a failure. A switch without a value counts as on.
        InitScenario scenario({"-disablewallet", "-fastindex=0", "-minersleep=20", "-printtoconsole",
                               "-logtimestamps", "-confchange", "-minimizecoinage", "-mininput=0.5",
                               "-paytxfee=0.01"});
        bool fDisableWallet = false;
        ASSERT_TRUE(AppInitOptions(fDisableWallet));
        // Console printing is set back to off as soon as the step has run, so this switch is not
        // among the checks that follow.
        fPrintToConsole = false;
        EXPECT_TRUE(fDisableWallet);
        EXPECT_FALSE(fFastIndex);
        EXPECT_EQ(nMinerSleep, 20u);
        EXPECT_TRUE(fLogTimestamps);
        EXPECT_TRUE(fConfChange);
        EXPECT_TRUE(fMinimizeCoinAge);
        EXPECT_EQ(nTransactionFee, 10000);
        EXPECT_EQ(nMinimumInputValue, 500000);
        EXPECT_TRUE(scenario.boxes.empty());
    });
}

// Checks the result, the boxes and both amounts together, because a warning box lets the step
// succeed while an error box makes it return false.
TEST(InitOptions, FeeAndDeprecatedOptionBoxes)
{
    const std::string strHighFee = "Warning: -paytxfee is set very high! This is the transaction fee you will pay "
                                   "if you send a transaction.";
    // The boxes are pairs of style and message in the order shown. Both amounts are checked after
    // a refusal too, where they must still hold their defaults of 1000 and 0.
    struct Case {
        std::vector<std::string> options;
        bool fResult;
        std::vector<std::pair<unsigned int, std::string>> boxes;
        int64_t nFee;
        int64_t nMinInput;
    };
    // The fee warning begins above 0.25: exactly 250000 units pass without a box, 250001 bring it.
    // An amount finer than one unit, such as 0.0000001, is refused like a text that is no number,
    // not rounded to 0.
    const Case cases[] = {
        {{"-paytxfee=0.25"}, true, {}, 250000, 0},
        {{"-paytxfee=0.250001"}, true, {{STYLE_WARNING, strHighFee}}, 250001, 0},
        // The warning does not stop the step: the options after it are read.
        {{"-paytxfee=1", "-mininput=0.02"}, true, {{STYLE_WARNING, strHighFee}}, 1000000, 20000},
        {{"-paytxfee=x"}, false, {{STYLE_ERROR, "Invalid amount for -paytxfee=<amount>: 'x'"}}, 1000, 0},
        {{"-paytxfee=0.0000001"}, false,
         {{STYLE_ERROR, "Invalid amount for -paytxfee=<amount>: '0.0000001'"}}, 1000, 0},
        {{"-mininput=x"}, false, {{STYLE_ERROR, "Invalid amount for -mininput=<amount>: 'x'"}}, 1000, 0},
        {{"-debugnet"}, true, {{STYLE_WARNING, "Warning: Deprecated argument -debugnet ignored, use -debug=net"}},
         1000, 0},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            InitScenario scenario(c.options);
            bool fDisableWallet = true;
            EXPECT_EQ(AppInitOptions(fDisableWallet), c.fResult);
            // This has to end the case on a mismatch, since the loop below indexes both lists by
            // the expected count.
            ASSERT_EQ(scenario.boxes.size(), c.boxes.size());
            for (size_t i = 0; i < c.boxes.size(); i++) {
                EXPECT_EQ(scenario.boxes[i].style, c.boxes[i].first);
                EXPECT_EQ(scenario.boxes[i].message, c.boxes[i].second);
                EXPECT_EQ(scenario.boxes[i].caption, "");
            }
            EXPECT_EQ(nTransactionFee, c.nFee);
            EXPECT_EQ(nMinimumInputValue, c.nMinInput);
        });
    }

    // Box texts pass through the translation; the quoted value does not.
    RunFresh([] {
        InitScenario scenario({"-paytxfee=x"});
        // Stands in for a translation by putting angle brackets around each text it is given,
        // which makes visible what went through it. It must be connected before the step runs, and
        // the scoped connection drops it when the case ends.
        boost::signals2::scoped_connection conn =
            uiInterface.Translate.connect([](const char* psz) { return "<" + std::string(psz) + ">"; });
        bool fDisableWallet = true;
        EXPECT_FALSE(AppInitOptions(fDisableWallet));
        ASSERT_EQ(scenario.boxes.size(), 1u);
        // The outer brackets come from the translation, while those around "amount" belong to the
        // message itself. The x has none of its own, so it was not translated as a separate text.
        EXPECT_EQ(scenario.boxes[0].message, "<Invalid amount for -paytxfee=<amount>: 'x'>");
    });
}
