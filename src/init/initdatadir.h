// The second step of start-up: the crypto library's sanity check, the wallet
// file's name, the lock on the data directory, the log's banner, and the
// wallet's database environment with the check or salvage of the wallet file.
#ifndef ZELVO_INIT_INITDATADIR_H
#define ZELVO_INIT_INITDATADIR_H

#include <string>

// Whether a secp256k1 key object can be made. When it cannot, shows the error
// box "OpenSSL appears to lack support for elliptic curve cryptography." with
// the sentence naming the help page (untranslated) and returns false.
bool InitSanityCheck();

// Takes the exclusive lock on ".lock" in GetDataDir (network-specific) without
// waiting, creating the file when missing. True when this process holds the
// lock (also when it took it before), false when another process holds it.
// Throws std::system_error with the system's text on any other failure.
bool LockDataDirectory();

// Reads GetDataDir (network-specific), "-wallet" (default "wallet.dat"),
// "-shrinkdebugfile" (default on unless fDebug), fLogTimestamps and
// "-salvagewallet"; call after AppInitOptions. In order:
// - InitSanityCheck; on failure a second error box, "Initialization sanity
//   check failed. Zelvo is shutting down.", and false.
// - Sets strDataDir and strWalletFileName. A wallet name that is empty, "."
//   or "..", or has a directory part, is refused (error box "Wallet %s
//   resides outside data directory %s.", false) before anything is touched.
// - Creates ".lock" in the data directory when missing and takes an
//   exclusive lock on it without waiting: a lock held by another process
//   gives the error box "Cannot obtain a lock on data directory %s. Zelvo is
//   probably already running." and false. The lock stays with the process
//   until it ends (a later call finds it held and goes on); any other failure
//   to open or lock the file throws std::system_error with the system's
//   text, no box.
// - Shrinks "debug.log" (ShrinkDebugFile) when "-shrinkdebugfile" is on, then
//   logs the banner: twenty empty lines, the version and build date, the
//   OpenSSL version, the start time (only without fLogTimestamps), the
//   default and the used data directory.
// - Unless fDisableWallet: raises InitMessage "Verifying database
//   integrity...", checks the disk space (CheckDiskSpace: too little gives its
//   low-disk box, the stop request and false, with nothing of the wallet
//   touched), opens bitdb in the data directory (when that fails, moves
//   "database" aside as "database.<seconds>.bak" once, logging it, and tries
//   again; a second failure gives the error box "Error initializing wallet
//   database environment %s!" and false); with "-salvagewallet" recovers the
//   wallet file keeping only its keys (CWalletDB::Recover; false, without a
//   box, when that fails); when the wallet file exists, verifies it
//   (bitdb.Verify) with the full recovery as the repair: salvaged, the warning
//   box and the step goes on; beyond salvage, the error box "wallet.dat
//   corrupt, salvage failed" and false.
// Returns true when all of it passed. Start-up thread, before any worker
// runs; bitdb must not be in use.
bool AppInitDataDir(bool fDisableWallet, std::string& strDataDir, std::string& strWalletFileName);

#endif // ZELVO_INIT_INITDATADIR_H
