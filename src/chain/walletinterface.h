// How the chain tells wallets about transactions, the tip and peer traffic: the
// interface a wallet implements and the six signals the chain raises.
#ifndef ZELVO_CHAIN_WALLETINTERFACE_H
#define ZELVO_CHAIN_WALLETINTERFACE_H

#include "util/uint256.h"

#include <boost/signals2/signal.hpp>

class CBlock;
class CBlockLocator;
class CTransaction;

// What a wallet implements to follow the chain. The chain never calls a wallet
// directly: RegisterWallet connects these operations to g_signals, and each is
// then called synchronously in the thread that raises the signal. The interface
// holds no data; its destructor is protected and not virtual, so a wallet is
// never deleted through it (it is deleted as the wallet it is).
class CWalletInterface
{
public:
    // tx entered the memory pool (pblock null, fConnect true), is part of a
    // connected block (that block, true) or of a disconnected one (that block,
    // false). Raised under cs_main.
    virtual void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) = 0;
    // The transaction with this id is to leave the wallet. Nothing in the
    // chain raises it.
    virtual void EraseFromWallet(const uint256& hash) = 0;
    // The tip moved; the locator names it. Raised under cs_main.
    virtual void SetBestChain(const CBlockLocator& locator) = 0;
    // The confirmation state of the transaction with this id changed. Raised
    // under cs_main.
    virtual void UpdatedTransaction(const uint256& hash) = 0;
    // A peer announced or requested an item with this hash.
    virtual void Inventory(const uint256& hash) = 0;
    // Time to rebroadcast the wallet's unconfirmed transactions; fForce asks
    // for all of them at once.
    virtual void ResendWalletTransactions(bool fForce) = 0;

protected:
    CWalletInterface() = default;
    CWalletInterface(const CWalletInterface&) = default;
    CWalletInterface& operator=(const CWalletInterface&) = default;
    ~CWalletInterface() = default;
};

// The chain's notifications. Each signal calls its connected slots
// synchronously in the raising thread, in the order they were connected; with
// no slot connected raising does nothing. Connecting, disconnecting and
// raising are safe from any thread (each signal locks its own slot list).
struct CMainSignals {
    // Slot: CWalletInterface::SyncTransaction.
    boost::signals2::signal<void(const CTransaction&, const CBlock*, bool)> SyncTransaction;
    // Slot: CWalletInterface::EraseFromWallet.
    boost::signals2::signal<void(const uint256&)> EraseTransaction;
    // Slot: CWalletInterface::UpdatedTransaction.
    boost::signals2::signal<void(const uint256&)> UpdatedTransaction;
    // Slot: CWalletInterface::SetBestChain.
    boost::signals2::signal<void(const CBlockLocator&)> SetBestChain;
    // Slot: CWalletInterface::Inventory.
    boost::signals2::signal<void(const uint256&)> Inventory;
    // Slot: CWalletInterface::ResendWalletTransactions.
    boost::signals2::signal<void(bool)> Broadcast;
};

// The node's signals; they exist from static initialisation to process exit.
// The chain raises SyncTransaction, UpdatedTransaction and SetBestChain under
// cs_main; the peer message handling raises Inventory and Broadcast(false).
extern CMainSignals g_signals;

// Connects the wallet's six operations, SyncTransaction first and
// ResendWalletTransactions last. The wallet must stay alive until it is
// unregistered.
void RegisterWallet(CWalletInterface* pwalletIn);
// Disconnects exactly this wallet's six connections, Broadcast first; other
// wallets stay connected.
void UnregisterWallet(CWalletInterface* pwalletIn);
// Disconnects every slot of every signal, Broadcast first and
// SyncTransaction last. Shutdown calls it before the wallet is deleted.
void UnregisterAllWallets();

// Raises SyncTransaction(tx, pblock, fConnect) to every registered wallet.
void SyncWithWallets(const CTransaction& tx, const CBlock* pblock, bool fConnect);
// Raises Broadcast(fForce): every registered wallet rebroadcasts its
// unconfirmed transactions (the "resendtx" command passes true).
void ResendWalletTransactions(bool fForce);

#endif // ZELVO_CHAIN_WALLETINTERFACE_H
