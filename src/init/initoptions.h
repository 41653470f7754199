// The first step of start-up: the options that the node's parts consult are
// copied into their process-wide settings, some options imply defaults for
// others, and the log, RPC, fee and coin-selection switches are set.
#ifndef ZELVO_INIT_INITOPTIONS_H
#define ZELVO_INIT_INITOPTIONS_H

// Reads mapArgs and mapMultiArgs and fHaveGUI. Sets, in this order:
// - nAddrLifespan ("-addrlifespan", default 7, kept in 32 bits; a text that is
//   no number gives 0), fFastIndex ("-fastindex", on), nMinerSleep
//   ("-minersleep", 500), nCheckpointPolicy ("-cppolicy": "strict" 0,
//   "advisory" 1, "permissive" 2, compared exactly; anything else 0);
// - the implied options, each through SoftSetBoolArg, so that a value the user
//   gave stays; each value stored is logged as "AppInit2 : parameter
//   interaction: <why> -> setting <option>=<value>". In order: "-bind" sets
//   "-listen"=1; "-connect" sets "-dnsseed"=0 and "-listen"=0; "-proxy" sets
//   "-listen"=0 and "-discover"=0; "-listen" off (after those) sets "-upnp"=0
//   and "-discover"=0; "-externalip" sets "-discover"=0; "-salvagewallet" on
//   sets "-rescan"=1;
// - fDebug: any "-debug" value (a bare "-debug" too), unless "-nodebug" is on
//   or one of the values is "0";
// - fServer ("-server", off; always on when fHaveGUI is not set),
//   fPrintToConsole ("-printtoconsole"), fLogTimestamps ("-logtimestamps"),
//   fDisableWallet ("-disablewallet"; start-up's own flag, handed back);
// - nConnectTimeout from "-timeout" only when it lies in 1 .. 599,999;
//   nTransactionFee from "-paytxfee" when given; fConfChange ("-confchange"),
//   fMinimizeCoinAge ("-minimizecoinage"); nMinimumInputValue from "-mininput"
//   when given.
// Warning boxes, after which the step goes on: "-debugnet" (deprecated), and a
// "-paytxfee" above 0.25 coin. Returns false after an error box when
// "-paytxfee" or "-mininput" is not an amount; the settings before it are then
// made, those after it are not. Writes nothing but the log lines, which go to
// "debug.log" of the data directory (fPrintToConsole is set only afterwards).
// Start-up thread, before any worker runs.
bool AppInitOptions(bool& fDisableWallet);

#endif // ZELVO_INIT_INITOPTIONS_H
