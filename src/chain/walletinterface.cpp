// Registration of wallets with the chain's signals, and the raising helpers.
#include "chain/walletinterface.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/transaction.h"

#include <utility>

// Wallets follow the chain through one process-wide set of signals. Registering wraps the wallet
// pointer and a member function in a small callable for each signal; unregistering builds equal
// callables so that the matching connections can be found. The two helpers at the end raise a
// signal and return after the connected slots have run.
CMainSignals g_signals;

namespace {

// A slot that calls one operation of one wallet. Two slots are equal when they
// bind the same wallet pointer to the same operation, which is how signals2
// finds the connection to drop when a wallet unregisters.
template <typename... Args>
class WalletSlot
{
public:
    using Operation = void (CWalletInterface::*)(Args...);

    // Args is deduced from the member pointer: &CWalletInterface::SyncTransaction gives const
    // CTransaction&, const CBlock*, bool.
    WalletSlot(CWalletInterface* pwalletIn, Operation pfnIn) : pwallet(pwalletIn), pfn(pfnIn) {}

    // Reference arguments are forwarded as references, so a transaction is not copied per wallet;
    // the call through pfn is virtual and reaches the wallet's override.
    void operator()(Args... args) const { (pwallet->*pfn)(std::forward<Args>(args)...); }

    friend bool operator==(const WalletSlot& a, const WalletSlot& b)
    {
        return a.pwallet == b.pwallet && a.pfn == b.pfn;
    }

private:
    CWalletInterface* pwallet;
    Operation pfn;
};

} // namespace

// Nothing guards against repeats: a wallet registered twice is called twice per raise, until one
// UnregisterWallet drops both connections.
void RegisterWallet(CWalletInterface* pwalletIn)
{
    g_signals.SyncTransaction.connect(WalletSlot(pwalletIn, &CWalletInterface::SyncTransaction));
    // This signal, UpdatedTransaction and Inventory share one signature, so the compiler would
    // accept a swapped pairing.
    g_signals.EraseTransaction.connect(WalletSlot(pwalletIn, &CWalletInterface::EraseFromWallet));
    g_signals.UpdatedTransaction.connect(WalletSlot(pwalletIn, &CWalletInterface::UpdatedTransaction));
    g_signals.SetBestChain.connect(WalletSlot(pwalletIn, &CWalletInterface::SetBestChain));
    g_signals.Inventory.connect(WalletSlot(pwalletIn, &CWalletInterface::Inventory));
    g_signals.Broadcast.connect(WalletSlot(pwalletIn, &CWalletInterface::ResendWalletTransactions));
}

// Each operation must be paired with the same signal as in RegisterWallet, or no slot matches and
// the connection stays.
void UnregisterWallet(CWalletInterface* pwalletIn)
{
    g_signals.Broadcast.disconnect(WalletSlot(pwalletIn, &CWalletInterface::ResendWalletTransactions));
    g_signals.Inventory.disconnect(WalletSlot(pwalletIn, &CWalletInterface::Inventory));
    g_signals.SetBestChain.disconnect(WalletSlot(pwalletIn, &CWalletInterface::SetBestChain));
    g_signals.UpdatedTransaction.disconnect(WalletSlot(pwalletIn, &CWalletInterface::UpdatedTransaction));
    g_signals.EraseTransaction.disconnect(WalletSlot(pwalletIn, &CWalletInterface::EraseFromWallet));
    g_signals.SyncTransaction.disconnect(WalletSlot(pwalletIn, &CWalletInterface::SyncTransaction));
}

// No slots are compared here, so connections made without RegisterWallet go too.
void UnregisterAllWallets()
{
    g_signals.Broadcast.disconnect_all_slots();
    g_signals.Inventory.disconnect_all_slots();
    g_signals.SetBestChain.disconnect_all_slots();
    g_signals.UpdatedTransaction.disconnect_all_slots();
    g_signals.EraseTransaction.disconnect_all_slots();
    g_signals.SyncTransaction.disconnect_all_slots();
}

// An exception from one wallet's slot reaches the caller and skips the wallets after it.
void SyncWithWallets(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    g_signals.SyncTransaction(tx, pblock, fConnect);
}

void ResendWalletTransactions(bool fForce)
{
    g_signals.Broadcast(fForce);
}
