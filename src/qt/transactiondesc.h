// The rich-text description of one wallet transaction, for the transaction
// details dialog and the table's long-description role.
#ifndef ZELVO_QT_TRANSACTIONDESC_H
#define ZELVO_QT_TRANSACTIONDESC_H

#include <QObject>
#include <QString>

class CWallet;
class CWalletTx;
class TransactionRecord;

// A QObject only so that its texts are translated in the context
// "TransactionDesc"; it has no state.
class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    // The HTML document of wtx (a transaction of wallet) as seen from the row
    // rec, amounts in the display unit: status and broadcast state, date,
    // origin and recipient, credits, debits and fee, the net amount, the row's
    // id, the comments and message (shown literally, line feeds as breaks),
    // the note on generated coins and, while fDebug is set, the inputs as the
    // index database (read-only, the node's shared handle) gives them. Takes
    // cs_main, then wallet->cs_wallet, for the whole document.
    static QString toHTML(CWallet* wallet, const CWalletTx& wtx, const TransactionRecord& rec, int unit);

private:
    TransactionDesc() = default;

    // "Open for %n more block(s)", "Open until <date>", "conflicted",
    // "<depth>/offline", "<depth>/unconfirmed" or "<depth> confirmations".
    // Requires cs_main and cs_wallet.
    static QString FormatTxStatus(const CWalletTx& wtx);
    // A Debit item per input and a Credit item per output that is the
    // wallet's. Requires cs_wallet.
    static QString OwnInputsAndOutputs(const CWallet* wallet, const CWalletTx& wtx, int unit);
};

#endif // ZELVO_QT_TRANSACTIONDESC_H
