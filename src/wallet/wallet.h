// The node's wallet and the pointer to it that the RPC dispatch and start-up use.
#ifndef ZELVO_WALLET_WALLET_H
#define ZELVO_WALLET_WALLET_H

#include "util/sync.h"

// The wallet. So far it carries only its lock.
class CWallet
{
public:
    // Guards the wallet's transactions, address book, accounts and key pool.
    // Taken after cs_main and before the key store's cs_KeyStore.
    mutable CCriticalSection cs_wallet;
};

// The node's wallet; null when the node runs without one (-disablewallet).
// Set by start-up before the RPC server or the console can run a command and
// cleared by shutdown after they stopped; read without a lock.
extern CWallet* pwalletMain;

#endif // ZELVO_WALLET_WALLET_H
