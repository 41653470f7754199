// Bringing the wallet back in step with the chain: writing one wallet
// transaction, undoing the spends of a disconnected coin stake, and
// rebroadcasting unconfirmed transactions.
#include "wallet/wallet.h"

bool CWalletTx::WriteToDisk()
{
    CWalletDB walletdb(pwallet->strWalletFile);
    return walletdb.WriteTx(GetHash(), *this);
}

void CWallet::DisableTransaction(const CTransaction& tx)
{
    // A coin stake whose block left the chain spends nothing any more; its
    // own record stays, with the depth telling that it is not in the chain.
    if (!tx.IsCoinStake() || !IsFromMe(tx)) return;
    LOCK(cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        const auto mi = mapWallet.find(txin.prevout.hash);
        if (mi == mapWallet.end()) continue;
        CWalletTx& prev = mi->second;
        if (txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n])) {
            prev.MarkUnspent(txin.prevout.n);
            prev.WriteToDisk();
        }
    }
}

void CWallet::ResendWalletTransactions(bool fForce)
{
    // Rebroadcasting is not built yet: nothing is sent.
}
