// The node's ordered stop, and the question whether a stop has been asked for.
// The request itself (StartShutdown, fRequestShutdown) lives in util/shutdown,
// so that any part of the node can make it.
#ifndef ZELVO_INIT_SHUTDOWN_H
#define ZELVO_INIT_SHUTDOWN_H

#include <boost/filesystem/path.hpp>

// Whether a shutdown has been requested (fRequestShutdown). The desktop
// window and the test driver poll it every 200 ms. Any thread; takes no lock.
bool ShutdownRequested();

// Stops the node's services and stores the wallet's state, in this order:
// logs "Shutdown : In progress..."; returns at once when another thread is
// running Shutdown (the calling thread may enter again); then the memory
// pool's update counter, StopRPCThreads, ShutdownRPCMining, with a wallet
// bitdb.Flush(false), StopNode (which writes "peers.dat" only when the network
// was started), UnregisterNodeSignals, with a wallet the tip's locator as its best block (under
// cs_main), with a wallet bitdb.Flush(true), the pid file (RemovePidFile of GetPidFile),
// UnregisterAllWallets, pwalletMain deleted and null; logs "Shutdown : done".
//
// Copes with a node that is only partly started (each wallet step is skipped
// while pwalletMain is null; the RPC and network stops do nothing when they
// have nothing to stop) and with a second run after a finished one. Reports
// nothing to the user and throws nothing of its own. Call it after the thread
// group that AppInit2 filled has been interrupted and joined, so that no
// worker touches the wallet while it is stored and deleted.
void Shutdown();

// Removes the file at path only when it is a regular file (a link is not
// followed) whose whole content is a process id: one or more decimal digits,
// then at most a line end ("\n" or "\r\n"), 32 bytes at most. This program never writes such a
// file, and "-pid" may name anything, the wallet included: any other file is
// left as it is with a log line, and so is one whose removal fails; a missing
// file is no error and logs nothing. Never throws. Returns whether it removed
// the file.
bool RemovePidFile(const boost::filesystem::path& path);

#endif // ZELVO_INIT_SHUTDOWN_H
