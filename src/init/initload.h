// The loading step of start-up: the block index (or only its print, for the
// diagnostic options), then the node's wallet: its load result, upgrade, the
// first run's default key, its registration with the chain and the rescan of
// the blocks it has not seen.
#ifndef ZELVO_INIT_INITLOAD_H
#define ZELVO_INIT_INITLOAD_H

#include <sstream>
#include <string>

// Loads the block index, after AppInitDataDir and AppInitNetwork:
// - "-loadblockindextest": opens the index database read-only, loads it, logs
//   the block tree and closes the database; false (also when the database
//   cannot be opened or loaded, which is logged).
// - Otherwise raises InitMessage "Loading block index..." and runs
//   LoadBlockIndex (a new database gets the genesis block). When it fails, or
//   throws on a damaged database (the exception is logged), the error box
//   "Error loading blkindex.dat" and false.
// - A shutdown requested by then: logs "Shutdown requested. Exiting." and
//   false. Otherwise logs " block index <ms>ms" (15 places).
// - "-printblockindex" or "-printblocktree": logs the block tree; false.
//   "-printblock=<prefix>": logs every block whose hash's hex text starts with
//   the prefix, in mapBlockIndex's order, or "No blocks matching <prefix> were
//   found"; false.
// The diagnostic ends show no box. True when the index is loaded and start-up
// goes on. Start-up thread, before any worker runs.
bool AppInitBlockIndex();

// Creates and loads pwalletMain on strWalletFileName (null, with the line
// "Wallet disabled!", under fDisableWallet), after AppInitBlockIndex:
// - raises InitMessage "Loading wallet..." and loads the file. A corrupt file,
//   one of a newer version and any other failure but the two below append
//   their message and "\n" to strErrors and start-up goes on (it ends at the
//   disk check, which shows them all). Such a refused wallet is logged, its
//   file closed and pwalletMain deleted and left null at once, so that
//   nothing, the stop included, ever writes to that file; unreadable records besides the keys
//   give the warning box; a file that had to be rewritten gives the error box
//   "Wallet needed to be rewritten: restart Zelvo to complete" (with whatever
//   strErrors held before it) and false at once.
// - "-upgradewallet" (on by default for a new wallet): a bare option upgrades
//   to the newest format ("Performing wallet upgrade to 60000"), a number only
//   allows upgrades up to it ("Allowing wallet upgrade up to <n>"); a number
//   below the wallet's version appends "Cannot downgrade wallet".
// - A new wallet gets a default key from its pool with an empty label in the
//   address book ("Cannot write default address" appended when that write
//   fails) and the tip's locator as its best block.
// - Logs strErrors and " wallet      <ms>ms", registers the wallet with the
//   chain, and rescans from the genesis block with "-rescan", else from the
//   block of the wallet's stored locator (the genesis block when it has
//   none), when the tip lies above it: InitMessage "Rescanning...", the lines
//   "Rescanning last <n> blocks (from block <h>)..." and " rescan <ms>ms",
//   then the tip's locator is stored.
// Every text shown is translated. Start-up thread, before any worker runs;
// takes cs_main and cs_wallet inside the calls it makes.
bool AppInitWallet(bool fDisableWallet, const std::string& strWalletFileName, std::ostringstream& strErrors);

#endif // ZELVO_INIT_INITLOAD_H
