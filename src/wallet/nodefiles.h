// Which paths are the node's own files, so that backups and dumps never
// replace or land among them.
#ifndef ZELVO_WALLET_NODEFILES_H
#define ZELVO_WALLET_NODEFILES_H

#include <boost/filesystem/path.hpp>

#include <string>

// Whether a file written to target would replace or land among the node's
// own files: the wallet file strWalletFile, anything inside the data
// directory's "database" (the environment's logs) or "txleveldb" folders, a
// block file (blkNNNN.dat in the data directory, also one not made yet),
// "peers.dat", "debug.log", ".lock", the pid file or the configuration file.
// Links and dot components are resolved first. BackupWallet and dumpwallet
// refuse such a target.
bool IsNodeFile(const boost::filesystem::path& target, const std::string& strWalletFile);

#endif // ZELVO_WALLET_NODEFILES_H
