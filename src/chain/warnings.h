// The one warning text the user should see: the node's own warning, an invalid
// synchronized checkpoint or the most important network alert.
#ifndef ZELVO_CHAIN_WARNINGS_H
#define ZELVO_CHAIN_WARNINGS_H

#include <string>

// The warning for strFor, possibly empty: "statusbar" for the desktop status
// bar and the "errors" fields of the RPC information commands, "rpc" for the
// RPC dispatcher, where a non-empty text means safe mode. By priority, the
// highest winning: strMiscWarning (1000, status bar only), an invalid
// checkpoint (3000, both), an alert that applies to this node (its own
// priority; the RPC text too when above 1000); "-testsafemode" makes the RPC
// text "test" unless something else replaces it. Any other strFor is a
// programming error (assertion). Copies strMiscWarning once (under its own
// lock), reads the invalid checkpoint without a lock and takes cs_mapAlerts;
// any thread.
std::string GetWarnings(const std::string& strFor);

#endif // ZELVO_CHAIN_WARNINGS_H
