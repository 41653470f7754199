// The help text of the node's options. The option column is written out as
// fixed text with its padding, so that no translation can move it.
#include "init/help.h"

#include "util/format.h"
#include "util/ui_interface.h"

// Builds the option list in one string, from top to bottom: the general options, then block
// creation, then SSL. An entry joins a fixed literal holding the option column, a sentence passed
// through _ and a line end, so the order of the appends is the order on screen. The defaults are
// quoted as text and nothing here ties them to the code that reads the options: a default changed
// there has to be changed here by hand as well. No state is kept between calls.
std::string HelpMessage()
{
    std::string text = _("Options:") + "\n";
    // The padding is counted by hand, as nothing here aligns the columns: two blanks, the 2
    // characters of "-?" and 21 blanks make 25. A new entry has to come to the same width.
    text += "  -?                     " + _("This help message") + "\n";
    text += "  -conf=<file>           " + _("Specify configuration file (default: Zelvo.conf)") + "\n";
    text += "  -pid=<file>            " + _("Specify pid file (default: zelvod.pid)") + "\n";
    text += "  -datadir=<dir>         " + _("Use <dir> as the data directory") + "\n";
    // AppInitDataDir accepts a plain file name only: an empty name, ".", ".." or one with a slash,
    // such as "sub/wallet.dat", ends start-up with an error box.
    text += "  -wallet=<dir>          " + _("Specify wallet file (within data directory)") + "\n";
    text += "  -dbcache=<n>           " + _("Set database cache size in megabytes (default: 25)") + "\n";
    text += "  -dblogsize=<n>         " + _("Set database disk log size in megabytes (default: 100)") + "\n";
    text += "  -timeout=<n>           " + _("Specify connection timeout in milliseconds (default: 5000)") + "\n";
    text += "  -proxy=<ip:port>       " + _("Reach peers through the SOCKS proxy at <ip:port>") + "\n";
    text += "  -socks=<n>             " + _("Select the version of socks proxy to use (4-5, default: 5)") + "\n";
    text += "  -tor=<ip:port>         " + _("Use proxy to reach tor hidden services (default: same as -proxy)") + "\n";
    text += "  -dns                   " + _("Resolve host names given to -addnode, -seednode and -connect") + "\n";
    // Both ports stand in the sentence because the text is built without asking which network is
    // in use.
    text += "  -port=<port>           " + _("Listen for connections on <port> (default: 5556 or testnet: 15556)") + "\n";
    text += "  -maxconnections=<n>    " + _("Maintain at most <n> connections to peers (default: 125)") + "\n";
    text += "  -addnode=<ip>          " + _("Add a peer to connect to and keep connected") + "\n";
    text += "  -connect=<ip>          " + _("Connect to the given peer only (may be given more than once)") + "\n";
    text += "  -seednode=<ip>         " + _("Connect to a peer once to learn addresses, then disconnect") + "\n";
    text += "  -externalip=<ip>       " + _("Announce <ip> as your own public address") + "\n";
    text += "  -onlynet=<net>         " + _("Only connect to nodes in network <net> (IPv4, IPv6 or Tor)") + "\n";
    text += "  -discover              " + _("Discover own IP address (default: 1 when listening and no -externalip)") + "\n";
    text += "  -listen                " + _("Accept connections from outside (default: 1 if no -proxy or -connect)") + "\n";
    text += "  -bind=<addr>           " + _("Bind to given address. Use [host]:port notation for IPv6") + "\n";
    text += "  -dnsseed               " + _("Query for peer addresses via DNS lookup, if low on addresses (default: 1 unless -connect)") + "\n";
    text += "  -forcednsseed          " + _("Always query for peer addresses via DNS lookup (default: 0)") + "\n";
    text += "  -synctime              " + _("Sync time with other nodes. Disable if time on your system is precise e.g. syncing with NTP (default: 1)") + "\n";
    text += "  -cppolicy              " + _("Sync checkpoints policy (default: strict)") + "\n";
    text += "  -banscore=<n>          " + _("Threshold for disconnecting misbehaving peers (default: 100)") + "\n";
    text += "  -bantime=<n>           " + _("Number of seconds to keep misbehaving peers from reconnecting (default: 86400)") + "\n";
    // The value counts units of 1000 bytes, so the default of 5000 means 5,000,000 bytes for each
    // connection.
    text += "  -maxreceivebuffer=<n>  " + _("Maximum per-connection receive buffer, <n>*1000 bytes (default: 5000)") + "\n";
    text += "  -maxsendbuffer=<n>     " + _("Maximum per-connection send buffer, <n>*1000 bytes (default: 1000)") + "\n";
    text += "  -upnp                  " + _("Use UPnP to map the listening port (default: 1 when listening)") + "\n";
    text += "  -paytxfee=<amt>        " + _("Fee per KB to add to transactions you send") + "\n";
    text += "  -mininput=<amt>        " + _("When creating transactions, ignore inputs with value less than this (default: 0.01)") + "\n";
    // This matters when the desktop interface runs the node; without it the RPC server is on in
    // any case.
    text += "  -server                " + _("Accept JSON-RPC commands") + "\n";
    text += "  -testnet               " + _("Run on the test network") + "\n";
    text += "  -debug=<category>      " + _("Output debugging information (default: 0, supplying <category> is optional)") + "\n";
    // This line and the next continue the "-debug" entry, so they have no option column.
    text += _("If <category> is not supplied, output all debugging information.") + "\n";
    // Only the lead-in is translated. The category names stay outside _ because the user has to
    // type them exactly as printed. The adjacent literals join into one at compile time, and the
    // last of them carries the line end.
    text += _("<category> can be:") + " addrman, alert, db, lock, rand, rpc, selectcoins, mempool, net,"
            " coinage, coinstake, creation, stakemodifier" ", qt.\n";
    // Without this option the log still gets one "Startup time" line, written with the banner in
    // AppInitDataDir.
    text += "  -logtimestamps         " + _("Begin each debug log line with its time") + "\n";
    // The default is the negation of fDebug, read in AppInitDataDir. The shrinking runs once the
    // data directory is locked and before the banner is logged, so the banner lands in the
    // shortened file.
    text += "  -shrinkdebugfile       " + _("Shrink debug.log file on client startup (default: 1 when no -debug)") + "\n";
    text += "  -printtoconsole        " + _("Write debug output to the console in place of debug.log") + "\n";
    text += "  -rpcuser=<user>        " + _("User name for JSON-RPC connections") + "\n";
    text += "  -rpcpassword=<pw>      " + _("Password for JSON-RPC connections") + "\n";
    text += "  -rpcport=<port>        " + _("Listen for JSON-RPC connections on <port> (default: 6666 or testnet: 16666)") + "\n";
    text += "  -rpcallowip=<ip>       " + _("Accept JSON-RPC connections from <ip> too") + "\n";
    text += "  -rpcthreads=<n>        " + _("Set the number of threads to service RPC calls (default: 4)") + "\n";
    // The %s is meant for the user to read. It survives because this sentence goes through _
    // alone; inside strprintf it would be taken as a placeholder and need doubling to %%s. The
    // same holds for "-walletnotify" and "-alertnotify".
    text += "  -blocknotify=<cmd>     " + _("Execute command when the best block changes (%s in cmd is replaced by block hash)") + "\n";
    text += "  -walletnotify=<cmd>    " + _("Execute command when a wallet transaction changes (%s in cmd is replaced by TxID)") + "\n";
    text += "  -confchange            " + _("Require a confirmations for change (default: 0)") + "\n";
    text += "  -minimizecoinage       " + _("Minimize weight consumption (experimental) (default: 0)") + "\n";
    text += "  -alertnotify=<cmd>     " + _("Execute command when a relevant alert is received (%s in cmd is replaced by message)") + "\n";
    text += "  -upgradewallet         " + _("Upgrade the wallet file to the latest format") + "\n";
    text += "  -keypool=<n>           " + _("Set key pool size to <n> (default: 100)") + "\n";
    text += "  -rescan                " + _("Scan the block chain again for missing wallet transactions") + "\n";
    // AppInitDataDir runs this recovery before its usual check of the wallet file, and start-up
    // ends when the recovery fails.
    text += "  -salvagewallet         " + _("Try to recover the private keys of a damaged wallet.dat") + "\n";
    text += "  -checkblocks=<n>       " + _("How many blocks to check at startup (default: 500, 0 = all)") + "\n";
    text += "  -checklevel=<n>        " + _("How thorough the block verification is (0-6, default: 1)") + "\n";
    // The option may be repeated: StartBlockImport hands each file given to the import thread.
    text += "  -loadblock=<file>      " + _("Imports blocks from external blk000?.dat file") + "\n";
    // Translation comes first and formatting second, so _ sees the sentence with its %u and a
    // translation has to keep that placeholder. The argument is unsigned to match it, and the line
    // ends in "(default: 750)".
    text += "  -maxorphanblocks=<n>   " + strprintf(_("Keep at most <n> unconnectable blocks in memory (default: %u)"), 750u) + "\n";

    // The entry above has already ended its own line, so this leading line end yields the empty
    // line before the title. It stays outside _ so that a translation cannot lose it.
    text += "\n" + _("Block creation options:") + "\n";
    text += "  -blockminsize=<n>      " + _("Set minimum block size in bytes (default: 0)") + "\n";
    text += "  -blockmaxsize=<n>      " + _("Set maximum block size in bytes (default: 250000)") + "\n";
    // The longest option in this column: 2 blanks, 22 characters and 1 blank make 25. A longer one
    // would need the padding of the other entries widened too.
    text += "  -blockprioritysize=<n> " + _("Set maximum size of high-priority/low-fee transactions in bytes (default: 27000)") + "\n";

    text += "\n" + _("SSL options: (see the Vexalon Wiki for SSL setup instructions)") + "\n";
    text += "  -rpcssl                                  " + _("Serve JSON-RPC connections over TLS (https)") + "\n";
    text += "  -rpcsslcertificatechainfile=<file.cert>  " + _("Server certificate file (default: server.cert)") + "\n";
    text += "  -rpcsslprivatekeyfile=<file.pem>         " + _("Server private key (default: server.pem)") + "\n";
    // The last entry ends its line like the others, so the returned text already closes with a
    // line end.
    text += "  -rpcsslciphers=<ciphers>                 " + _("Acceptable ciphers (default: TLSv1.2+HIGH:TLSv1+HIGH:!SSLv2:!aNULL:!eNULL:!3DES:@STRENGTH)") + "\n";
    return text;
}
