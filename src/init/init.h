// The node's start-up as a whole: the ordered start from the options, whether
// a desktop interface runs it, and the two ways every start-up step reports to
// the user.
#ifndef ZELVO_INIT_INIT_H
#define ZELVO_INIT_INIT_H

#include <boost/thread/thread.hpp>

#include <string>

// Whether the desktop interface runs the node. False at start; the desktop
// program and the test driver set it before start-up begins. Without it the
// RPC server is always on (AppInitOptions).
extern bool fHaveGUI;

// Shows the message as an error box (ThreadSafeMessageBox with an empty caption
// and the modal error style, 0x10000402) and returns false, so that a step ends
// with `return InitError(...)`. With nothing connected the box is dropped.
bool InitError(const std::string& str);

// The same as a warning box (modal warning style, 0x10000401); returns true,
// start-up goes on.
bool InitWarning(const std::string& str);

// Turns the options (mapArgs, after the command line and the configuration
// file) into a running node, in this order, each step ending start-up after
// its own box (or silently, where its header says so):
//   AppInitOptions, AppInitDataDir, the node signals (RegisterNodeSignals:
//   message processing and the send pass), AppInitNetwork,
//   AppInitBlockIndex, AppInitWallet (its fatal load errors are collected);
//   the block import thread "loadblk" (ThreadImport with the "-loadblock"
//   files, also when there are none: it imports "bootstrap.dat");
//   InitMessage "Loading addresses...", "peers.dat" into addrman (a missing or
//   damaged file logs "Invalid or missing peers.dat; recreating") and the line
//   "Loaded <n> addresses from peers.dat  <ms>ms";
//   the disk check (CheckDiskSpace; false after its own box), then the
//   collected wallet errors as one error box;
//   the five size lines (block index, best height, key pool, wallet
//   transactions, address book; 0 for each without a wallet), StartNode,
//   InitRPCMining, StartRPCThreads when fServer is set, the staking thread
//   "miner" with "-staking" (default on) and a wallet (else "Staking
//   disabled" when it is off), InitMessage "Done loading", and with a wallet
//   ReacceptWalletTransactions and the flush thread "wallet".
// Returns true when the node is up and no shutdown has been requested by then
// (the RPC server's refusal requests one), false otherwise. Undoes nothing on
// false: the caller interrupts and joins threadGroup and runs Shutdown in
// every case. Lets a lock failure of AppInitDataDir other than a running
// instance (std::system_error) pass to the caller. Called once per process,
// in the thread that serves the message boxes, with fHaveGUI and the
// uiInterface handlers set; threadGroup must outlive the node.
bool AppInit2(boost::thread_group& threadGroup);

#endif // ZELVO_INIT_INIT_H
