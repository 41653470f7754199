// The network step of start-up: the SOCKS version, the networks of -onlynet,
// the proxies, the listening sockets and own addresses, and three options that
// need no network: the reserve balance, the checkpoint signing key and the
// seed nodes. The network threads start later, once the chain and the wallet
// are loaded.
#ifndef ZELVO_INIT_INITNET_H
#define ZELVO_INIT_INITNET_H

class CNetEndpoint;

// Opens a listening socket on addrBind (BindListenPort) unless the address's
// network is limited, which gives false and nothing else. When the socket
// cannot be bound: with fError the error box with the network layer's text,
// and false; without, false silently. Start-up thread, before StartNode.
bool Bind(const CNetEndpoint& addrBind, bool fError);

// Reads the options below (after AppInitOptions, which has implied some of
// them) and sets the network layer's state, in this order:
// - "-socks" (default 5) must be 4 or 5: else the error box "Unknown -socks
//   proxy version requested: %i".
// - "-onlynet": every value must name a network ("ipv4", "ipv6", "tor",
//   "i2p", any case): else "Unknown network specified in -onlynet: '%s'";
//   every network not named is then limited.
// - "-proxy": a numeric address with an optional port (default 9050), never
//   looked up: else "Invalid -proxy address: '%s'". The IPv4 proxy unless
//   IPv4 is limited; with SOCKS 5 also the IPv6 proxy unless IPv6 is limited,
//   and the name proxy.
// - The onion proxy, unless "-tor" is "0", when a proxy is set or "-tor" is
//   given: "-tor" (numeric, default port 9050) or else the "-proxy"
//   endpoint, always with SOCKS 5: else "Invalid -tor address: '%s'"; onion
//   addresses become reachable.
// - fNoListen (not "-listen", default on), fDiscover ("-discover", on),
//   fNameLookup ("-dns", on).
// - Unless fNoListen: each "-bind" value (numeric, default port the
//   listening port) is bound with its own error box, or "Cannot resolve
//   -bind address: '%s'" ends the step; without "-bind", the IPv6 and IPv4
//   any-addresses on the listening port (each unless its network is limited;
//   the IPv4 error shown only when IPv6 bound nothing). Nothing bound: "Failed
//   to listen on any port. Use -listen=0 if you want this."
// - Each "-externalip" value (default port the listening port, looked up
//   only with fNameLookup) becomes an own address of score LOCAL_MANUAL: else
//   "Cannot resolve -externalip address: '%s'".
// - "-reservebalance" into nReserveBalance: else "Invalid amount for
//   -reservebalance=<amount>".
// - "-checkpointkey" as the checkpoint signing key (SetCheckpointPrivKey):
//   when refused the error box "Unable to sign checkpoint, wrong
//   checkpointkey?\n", and the step goes on without a key.
// - Each "-seednode" value, in order, through AddOneShot.
// Every failure above but the checkpoint key returns false after its error
// box; what the earlier items set stays set. Start-up thread, before any
// network thread runs.
bool AppInitNetwork();

#endif // ZELVO_INIT_INITNET_H
