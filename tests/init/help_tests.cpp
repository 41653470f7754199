// Tests of the option help text: the whole text as users read it, its column
// rules, and what a translation may change.
#include "init/help.h"

#include "util/ui_interface.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text without a translation, as it must read character for character.
const std::string EXPECTED = R"(Options:
  -?                     This help message
  -conf=<file>           Specify configuration file (default: Zelvo.conf)
  -pid=<file>            Specify pid file (default: zelvod.pid)
  -datadir=<dir>         Use <dir> as the data directory
  -wallet=<dir>          Specify wallet file (within data directory)
  -dbcache=<n>           Set database cache size in megabytes (default: 25)
  -dblogsize=<n>         Set database disk log size in megabytes (default: 100)
  -timeout=<n>           Specify connection timeout in milliseconds (default: 5000)
  -proxy=<ip:port>       Reach peers through the SOCKS proxy at <ip:port>
  -socks=<n>             Select the version of socks proxy to use (4-5, default: 5)
  -tor=<ip:port>         Use proxy to reach tor hidden services (default: same as -proxy)
  -dns                   Resolve host names given to -addnode, -seednode and -connect
  -port=<port>           Listen for connections on <port> (default: 5556 or testnet: 15556)
  -maxconnections=<n>    Maintain at most <n> connections to peers (default: 125)
  -addnode=<ip>          Add a peer to connect to and keep connected
  -connect=<ip>          Connect to the given peer only (may be given more than once)
  -seednode=<ip>         Connect to a peer once to learn addresses, then disconnect
  -externalip=<ip>       Announce <ip> as your own public address
  -onlynet=<net>         Only connect to nodes in network <net> (IPv4, IPv6 or Tor)
  -discover              Discover own IP address (default: 1 when listening and no -externalip)
  -listen                Accept connections from outside (default: 1 if no -proxy or -connect)
  -bind=<addr>           Bind to given address. Use [host]:port notation for IPv6
  -dnsseed               Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)
  -forcednsseed          Always query for peer addresses via DNS lookup (default: 0)
  -synctime              Sync time with other nodes. Disable if time on your system is precise e.g. syncing with NTP (default: 1)
  -cppolicy              Sync checkpoints policy (default: strict)
  -banscore=<n>          Threshold for disconnecting misbehaving peers (default: 100)
  -bantime=<n>           Number of seconds to keep misbehaving peers from reconnecting (default: 86400)
  -maxreceivebuffer=<n>  Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)
  -maxsendbuffer=<n>     Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)
  -upnp                  Use UPnP to map the listening port (default: 1 when listening)
  -paytxfee=<amt>        Fee per KB to add to transactions you send
  -mininput=<amt>        When creating transactions, ignore inputs with value less than this (default: 0.01)
  -server                Accept JSON-RPC commands
  -testnet               Run on the test network
  -debug=<category>      Output debugging information (default: 0, supplying <category> is optional)
If <category> is not supplied, output all debugging information.
<category> can be: addrman, alert, db, lock, rand, rpc, selectcoins, mempool, net, coinage, coinstake, creation, stakemodifier, qt.
  -logtimestamps         Begin each debug log line with its time
  -shrinkdebugfile       Shrink debug.log file on client startup (default: 1 when no -debug)
  -printtoconsole        Write debug output to the console in place of debug.log
  -rpcuser=<user>        User name for JSON-RPC connections
  -rpcpassword=<pw>      Password for JSON-RPC connections
  -rpcport=<port>        Listen for JSON-RPC connections on <port> (default: 6666 or testnet: 16666)
  -rpcallowip=<ip>       Accept JSON-RPC connections from <ip> too
  -rpcthreads=<n>        Set the number of threads to service RPC calls (default: 4)
  -blocknotify=<cmd>     Execute command when the best block changes (%s in cmd is replaced by block hash)
  -walletnotify=<cmd>    Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)
  -confchange            Require a confirmations for change (default: 0)
  -minimizecoinage       Minimize weight consumption (experimental) (default: 0)
  -alertnotify=<cmd>     Execute command when a relevant alert is received (%s in cmd is replaced by message)
  -upgradewallet         Upgrade the wallet file to the latest format
  -keypool=<n>           Set key pool size to <n> (default: 100)
  -rescan                Scan the block chain again for missing wallet transactions
  -salvagewallet         Try to recover the private keys of a damaged wallet.dat
  -checkblocks=<n>       How many blocks to check at startup (default: 500, 0 = all)
  -checklevel=<n>        How thorough the block verification is (0-6, default: 1)
  -loadblock=<file>      Imports blocks from external blk000?.dat file
  -maxorphanblocks=<n>   Keep at most <n> unconnectable blocks in memory (default: 750)

Block creation options:
  -blockminsize=<n>      Set minimum block size in bytes (default: 0)
  -blockmaxsize=<n>      Set maximum block size in bytes (default: 250000)
  -blockprioritysize=<n> Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)

SSL options: (see the Vexalon Wiki for SSL setup instructions)
  -rpcssl                                  Serve JSON-RPC connections over TLS (https)
  -rpcsslcertificatechainfile=<file.cert>  Server certificate file (default: server.cert)
  -rpcsslprivatekeyfile=<file.pem>         Server private key (default: server.pem)
  -rpcsslciphers=<ciphers>                 Acceptable ciphers (default: TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)
)";

// Splits on newlines without keeping them. Empty lines inside the text come back as empty strings,
// which the section check and the translation test depend on. A newline at the very end adds no
// extra element, so "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The line variable lives only in the loop header; getline turns false at the end of the
    // stream, so an empty text gives an empty vector.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. The
// two <category> lines that follow -debug have no indent and therefore don't count as options.
bool IsOptionLine(const std::string& line) { return line.rfind("  -", 0) == 0; }

// The width of the option column: 43 for the TLS options, else 25.
size_t ColumnOf(const std::string& line) { return line.rfind("  -rpcssl", 0) == 0 ? 43 : 25; }

} // namespace

// Compares everything at once, so any change to an option, a default or the spacing must be made
// in EXPECTED too. It needs the translation signal to be unconnected, which is why the last test
// drops its connection.
TEST(HelpMessage, TextWithoutTranslation)
{
    EXPECT_EQ(HelpMessage(), EXPECTED);
}

// Checks the column rules on the generated text itself rather than on EXPECTED, so a misaligned
// line is reported as such even when both were edited together.
TEST(HelpMessage, Layout)
{
    const std::string text = HelpMessage();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.rfind("Options:\n", 0), 0u);

    const std::vector<std::string> lines = Lines(text);
    int nOptions = 0;
    // Titles, empty lines and the <category> lines are skipped here; they follow no column rule.
    for (const std::string& line : lines) {
        if (!IsOptionLine(line)) continue;
        nOptions++;
        // The option part is padded to the column, the help text starts right there.
        const size_t col = ColumnOf(line);
        // The search starts at the dash, past the two spaces of indent, and so finds the end of
        // the option with its argument. The tightest case is -blockprioritysize=<n>: it ends at
        // 24, leaving a single space before column 25.
        const size_t nameEnd = line.find(' ', 2);
        // Fails for an option that reaches or passes its column, and also for a line with no space
        // after the option, since npos is larger than either column.
        ASSERT_LT(nameEnd, col) << line;
        EXPECT_EQ(line.find_first_not_of(' ', nameEnd), col) << line;
    }
    // 57 general options, 3 for block creation and 4 for TLS. Adding or removing an option means
    // changing this number as well as EXPECTED.
    EXPECT_EQ(nOptions, 64);

    // Each section title comes after an empty line.
    for (const char* title : {"Block creation options:", "SSL options: (see the Vexalon Wiki for SSL setup instructions)"}) {
        // Matches a whole line, so a title with anything before or after it on its line is not
        // found.
        const auto it = std::find(lines.begin(), lines.end(), title);
        ASSERT_NE(it, lines.end()) << title;
        // Stepping back one line relies on the title not being the first line; the "Options:" line
        // checked above comes before both.
        EXPECT_EQ(*(it - 1), "") << title;
    }
    // The newline in the pattern pins qt as the end of the category list, with nothing following
    // on that line.
    EXPECT_NE(text.find(", coinage, coinstake, creation, stakemodifier, qt.\n"), std::string::npos);
    EXPECT_NE(text.find("blocks in memory (default: 750)\n"), std::string::npos);
}

// A translator that marks every text it is asked for: titles and help texts
// change, the option column and the category list do not.
TEST(HelpMessage, TranslatedTitlesAndHelpTexts)
{
    // The signal is a global shared with the other tests. The scoped connection also disconnects
    // on destruction, so the marking slot does not outlive this test if building the text throws.
    boost::signals2::scoped_connection conn =
        uiInterface.Translate.connect([](const char* psz) { return "[" + std::string(psz) + "]"; });
    // The text must be built while the slot is connected; from here on only the two stored copies
    // are compared.
    const std::vector<std::string> translated = Lines(HelpMessage());
    conn.disconnect();
    const std::vector<std::string> plain = Lines(EXPECTED);
    // Lines are paired by index below, so the counts must agree before translated[i] is read. A
    // marker adds brackets but no line breaks, hence equal counts.
    ASSERT_EQ(translated.size(), plain.size());

    for (size_t i = 0; i < plain.size(); i++) {
        const std::string& p = plain[i];
        const std::string& t = translated[i];
        // An empty line stays empty, which shows that separators are not handed to the translator;
        // otherwise "[]" would appear.
        if (p.empty()) {
            EXPECT_EQ(t, "");
        } else if (IsOptionLine(p)) {
            const size_t col = ColumnOf(p);
            // Option name and padding must be untouched. For -dns that is 6 characters and 19
            // spaces, with the opening bracket at column 25.
            EXPECT_EQ(t.substr(0, col), p.substr(0, col));
            std::string help = p.substr(col);
            if (p.rfind("  -maxorphanblocks", 0) == 0)  // translated first, then filled
                help = "Keep at most <n> unconnectable blocks in memory (default: 750)";
            // The brackets enclose the help text alone, so the padding before it and the line
            // break after it lie outside what is translated.
            EXPECT_EQ(t.substr(col), "[" + help + "]");
        } else if (p.rfind("<category> can be:", 0) == 0) {
            // Keeps the space after the colon, so the expected line reads "[<category> can be:]
            // addrman, ..." with the names outside the brackets. This case must come before the
            // final one, which would expect the whole line to be marked.
            const std::string categories = p.substr(std::string("<category> can be:").size());
            EXPECT_EQ(t, "[<category> can be:]" + categories);
        } else {
            // What remains is the section titles and the sentence about leaving out <category>,
            // each translated as one whole line.
            EXPECT_EQ(t, "[" + p + "]");
        }
    }
}
