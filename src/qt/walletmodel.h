// The desktop interface's view of the wallet, and the value types in which the
// send page, its entries and payment URIs speak to it.
#ifndef ZELVO_QT_WALLETMODEL_H
#define ZELVO_QT_WALLETMODEL_H

#include "qt/coresignalguard.h"
#include "util/allocators.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <vector>

class AddressTableModel;
class CCoinControl;
class CKeyID;
class COutPoint;
class COutput;
class CPubKey;
class CWallet;
class OptionsModel;
class QTimer;
class TransactionTableModel;
class WalletBalanceTracker;

// One payment target: the address text (validated by the send page), the
// label under which it enters the address book (may be empty) and the amount in
// base units.
struct SendCoinsRecipient {
    QString address;
    QString label;
    qint64 amount = 0;
};

// Every page and dialog reaches the wallet through this model. It lives in the
// GUI thread, from after the node's start until before its shutdown, and owns
// the wallet's two table models. The wallet's notifications, raised in any
// thread, reach it as queued slot calls; the balances are polled every 250 ms
// with try-locks only. Lock order: cs_main before cs_wallet.
class WalletModel : public QObject
{
    Q_OBJECT

public:
    // Builds the table models, starts the poll and subscribes to the wallet's
    // and key store's signals. wallet must be the node's, and outlive the model.
    WalletModel(CWallet* wallet, OptionsModel* optionsModel, QObject* parent = nullptr);
    // Unsubscribes first, so that nothing more is queued for the model.
    ~WalletModel() override;

    // The result of sendCoins.
    enum StatusCode {
        OK,                           // sent, or nothing to send
        InvalidAmount,                // an amount is not above 0
        InvalidAddress,               // an address is not valid
        AmountExceedsBalance,         // the amounts are above the spendable balance
        AmountWithFeeExceedsBalance,  // with a fee they are; the fee is returned
        DuplicateAddress,             // one address text occurs twice
        TransactionCreationFailed,    // the wallet did not build the transaction
        TransactionCommitFailed,      // the wallet refused to commit it
        Aborted,                      // the user declined the fee
    };

    enum EncryptionStatus {
        Unencrypted,
        Locked,
        Unlocked,
    };

    // status; fee only with AmountWithFeeExceedsBalance; hex after OK with
    // something sent: the new transaction's id (64 hex digits, as GetHex).
    struct SendCoinsReturn {
        SendCoinsReturn(StatusCode statusIn = OK, qint64 feeIn = 0, QString hexIn = QString())
            : status(statusIn), fee(feeIn), hex(hexIn)
        {
        }
        StatusCode status;
        qint64 fee;
        QString hex;
    };

    // The handle of one unlocked operation (requestUnlock). While valid the
    // wallet may spend; a handle with relock set locks the wallet again when
    // it goes. Copying or assigning moves the relock to the target, so exactly
    // one handle relocks.
    class UnlockContext
    {
    public:
        UnlockContext(WalletModel* wallet, bool valid, bool relock);
        ~UnlockContext();

        bool isValid() const { return valid; }

        UnlockContext(const UnlockContext& obj) { CopyFrom(obj); }
        UnlockContext& operator=(const UnlockContext& rhs)
        {
            CopyFrom(rhs);
            return *this;
        }

    private:
        WalletModel* wallet;
        bool valid;
        mutable bool relock;  // cleared in the source of a copy

        void CopyFrom(const UnlockContext& rhs);
    };

    OptionsModel* getOptionsModel() const { return optionsModel; }
    AddressTableModel* getAddressTableModel() const { return addressTableModel; }
    TransactionTableModel* getTransactionTableModel() const { return transactionTableModel; }

    // Balances in base units. getBalance with a coin-control selection: the
    // sum of the confirmed spendable outputs it selects. Each takes cs_main,
    // then cs_wallet (waits).
    qint64 getBalance(const CCoinControl* coinControl = nullptr) const;
    qint64 getUnconfirmedBalance() const;
    qint64 getStake() const;
    qint64 getImmatureBalance() const;

    // Unencrypted for a plain wallet; else Locked or Unlocked.
    EncryptionStatus getEncryptionStatus() const;

    // The text (UTF-8) is a valid address of the network.
    bool validateAddress(const QString& address);

    // Checks the recipients, builds, confirms the fee with the user and
    // commits one transaction paying them all, with the comment (when not
    // empty) as "..." + comment + "...". Then every address paid enters the
    // address book with its label. The wallet changes only when the status
    // is OK with an id in hex. Takes cs_main, then cs_wallet (waits), and asks
    // the fee question (uiInterface.ThreadSafeAskFee, which must have a slot)
    // while holding them.
    SendCoinsReturn sendCoins(const QString& comment, const QList<SendCoinsRecipient>& recipients,
                              const CCoinControl* coinControl = nullptr);

    // true: encrypts the wallet with the passphrase; false: refused (false).
    bool setWalletEncrypted(bool encrypted, const SecureString& passphrase);
    // true: locks the wallet and clears fWalletUnlockStakingOnly; false:
    // unlocks it with the passphrase (the flag is left to the caller).
    bool setWalletLocked(bool locked, const SecureString& passPhrase = SecureString());
    // Locks the wallet, then changes the passphrase. Takes cs_wallet.
    bool changePassphrase(const SecureString& oldPass, const SecureString& newPass);
    // Copies the wallet file to filename (a directory gets the file's name);
    // false on failure and when the target is the wallet file itself.
    bool backupWallet(const QString& filename);

    bool getPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;

    // Makes the wallet usable for spending: a wallet unlocked for staking only
    // is locked first; a locked one emits requireUnlock, whose handler (the
    // unlock dialog, in the GUI thread) runs to its end before this returns.
    // The handle is valid when the wallet is no longer locked, and relocks
    // when the handler unlocked it fully for this operation.
    UnlockContext requestUnlock();

    // The outputs of the outpoints whose transaction the wallet holds at a
    // depth of 0 or more, in order; others are skipped. Takes cs_main, then
    // cs_wallet; the outputs point into the wallet's transactions.
    void getOutputs(const std::vector<COutPoint>& vOutpoints, std::vector<COutput>& vOutputs);
    // The wallet holds the outpoint's transaction and has marked the output
    // spent. Takes cs_wallet.
    bool isSpent(const COutPoint& outpoint) const;
    // The confirmed spendable outputs by the address they came from: change is
    // followed back through the first inputs to the output it was made of.
    // Takes cs_main, then cs_wallet.
    void listCoins(std::map<QString, std::vector<COutput>>& mapCoins) const;

signals:
    void balanceChanged(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance);
    // The status as an EncryptionStatus value.
    void encryptionStatusChanged(int status);
    // An operation needs the wallet unlocked; the handler must have run the
    // unlock dialog to its end when the emission returns.
    void requireUnlock();
    // A message for the user (title, text, modal, CClientUIInterface style).
    void message(const QString& title, const QString& message, bool modal, unsigned int style);

public slots:
    // Emits encryptionStatusChanged when the status differs from the cache,
    // which stays Unencrypted: so on every call for an encrypted wallet.
    void updateStatus();
    // A wallet transaction changed (hash in hex, ChangeType): passed on to the
    // transaction table, then the balances are checked.
    void updateTransaction(const QString& hash, int status);
    // An address-book entry changed: passed on to the address table.
    void updateAddressBook(const QString& address, const QString& label, bool isMine, int status);
    // One poll: nothing when cs_main or cs_wallet is busy, or when the height
    // is the one of the last poll; else the balances are checked and the
    // transaction table is told of the new height.
    void pollBalanceChanged();

private:
    CWallet* wallet;                                // not owned
    OptionsModel* optionsModel;                     // not owned
    AddressTableModel* addressTableModel;           // child
    TransactionTableModel* transactionTableModel;   // child
    qint64 cachedBalance;
    qint64 cachedStake;
    qint64 cachedUnconfirmedBalance;
    qint64 cachedImmatureBalance;
    EncryptionStatus cachedEncryptionStatus;
    int cachedNumBlocks;
    QTimer* pollTimer;                              // child, 250 ms
    // The shares of the balances; used under cs_main and cs_wallet.
    std::unique_ptr<WalletBalanceTracker> balanceTracker;

    // The handlers of the three below run through it; the destructor closes
    // it, so no wallet thread is inside one when the model goes.
    CoreSignalGuard signalGuard;
    boost::signals2::scoped_connection connStatusChanged;
    boost::signals2::scoped_connection connAddressBookChanged;
    boost::signals2::scoped_connection connTransactionChanged;

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    // Brings the four balances in step with the wallet (the tracker judges
    // only the transactions that changed or may have) and emits
    // balanceChanged when any differs from the cache. Takes cs_main, then
    // cs_wallet.
    void checkBalanceChanged();
};

#endif // ZELVO_QT_WALLETMODEL_H
