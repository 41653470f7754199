// The protocol and client versions that the node's serializers are run with.
#ifndef ZELVO_UTIL_VERSION_H
#define ZELVO_UTIL_VERSION_H

// Version of the peer-to-peer protocol this node speaks; also the version of
// the network form of what the node builds itself and of transaction ids.
static constexpr int PROTOCOL_VERSION = 60009;

// Version of this program (1.3.2.0 as 1'03'02'00); the version of every disk
// format: block files, the index database, the wallet file, the address file.
static constexpr int CLIENT_VERSION = 1030200;

#endif // ZELVO_UTIL_VERSION_H
