// The desktop's view of the wallet, and the handlers that carry the wallet's
// and key store's signals into the GUI thread.
#include "qt/walletmodel.h"

#include "qt/addresstablemodel.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletbalances.h"

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "script/standard.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QTimer>

namespace {

// These run in the thread that raised the signal (a node thread, or the GUI
// thread inside a wallet call) and only queue a slot call.
void NotifyKeyStoreStatusChanged(WalletModel* walletmodel, CCryptoKeyStore* wallet)
{
    qDebug() << "NotifyKeyStoreStatusChanged";
    // The slot is looked up by its name at run time, so renaming updateStatus without changing
    // this text still compiles but the call then fails. The queued call runs later, from the event
    // loop of the model's thread.
    QMetaObject::invokeMethod(walletmodel, "updateStatus", Qt::QueuedConnection);
}

void NotifyAddressBookChanged(WalletModel* walletmodel, CWallet* wallet, const CTxDestination& address,
                              const std::string& label, bool isMine, ChangeType status)
{
    // The address and label are turned into QStrings here because the queued call outlives the
    // references passed in: Qt copies the arguments into the event.
    const QString strAddress = QString::fromStdString(CVexalonAddress(address).ToString());
    const QString strLabel = QString::fromStdString(label);
    qDebug() << QString("NotifyAddressBookChanged : %1 %2 isMine=%3 status=%4")
                    .arg(strAddress, strLabel)
                    .arg(static_cast<int>(isMine))
                    .arg(static_cast<int>(status));
    // The Q_ARG types must match the slot's parameters, hence the cast of ChangeType to int.
    QMetaObject::invokeMethod(walletmodel, "updateAddressBook", Qt::QueuedConnection, Q_ARG(QString, strAddress),
                              Q_ARG(QString, strLabel), Q_ARG(bool, isMine), Q_ARG(int, static_cast<int>(status)));
}

void NotifyTransactionChanged(WalletModel* walletmodel, CWallet* wallet, const uint256& hash, ChangeType status)
{
    // The hash travels as hex text, which updateTransaction turns back into a uint256.
    const QString strHash = QString::fromStdString(hash.GetHex());
    qDebug() << QString("NotifyTransactionChanged : %1 status= %2").arg(strHash).arg(static_cast<int>(status));
    QMetaObject::invokeMethod(walletmodel, "updateTransaction", Qt::QueuedConnection, Q_ARG(QString, strHash),
                              Q_ARG(int, static_cast<int>(status)));
}

} // namespace

// The caches start at 0, so the first poll that gets both locks at a height other than 0 runs a
// full balance check. A wallet whose four balances are all 0 emits no balanceChanged then.
WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), wallet(walletIn), optionsModel(optionsModelIn), addressTableModel(nullptr),
      transactionTableModel(nullptr), cachedBalance(0), cachedStake(0), cachedUnconfirmedBalance(0),
      cachedImmatureBalance(0), cachedEncryptionStatus(Unencrypted), cachedNumBlocks(0),
      balanceTracker(std::make_unique<WalletBalanceTracker>(*walletIn))
{
    addressTableModel = new AddressTableModel(wallet, this);
    transactionTableModel = new TransactionTableModel(wallet, this);

    // The timer fires from the GUI thread's event loop, so a poll cannot interrupt another slot
    // halfway.
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &WalletModel::pollBalanceChanged);
    pollTimer->start(250);

    // Comes last: from here on other threads may queue calls for the model, and its tables and
    // tracker already exist.
    subscribeToCoreSignals();
}

WalletModel::~WalletModel()
{
    // Must run in the destructor's body, while the members the handlers reach through the captured
    // this still exist. Qt drops calls already queued for an object that is destroyed.
    unsubscribeFromCoreSignals();
}

qint64 WalletModel::getBalance(const CCoinControl* coinControl) const
{
    if (coinControl) {
        qint64 nBalance = 0;
        std::vector<COutput> vCoins;
        // The outputs point into mapWallet: read them under its lock.
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->AvailableCoins(vCoins, true, coinControl);
        // Adds the full value of each selected output, so this is what the selection can pay
        // before any fee.
        for (const COutput& out : vCoins) nBalance += out.tx->vout[out.i].nValue;
        return nBalance;
    }
    return wallet->GetBalance();
}

qint64 WalletModel::getUnconfirmedBalance() const
{
    return wallet->GetUnconfirmedBalance();
}

qint64 WalletModel::getStake() const
{
    return wallet->GetStake();
}

qint64 WalletModel::getImmatureBalance() const
{
    return wallet->GetImmatureBalance();
}

WalletModel::EncryptionStatus WalletModel::getEncryptionStatus() const
{
    if (!wallet->IsCrypted()) return Unencrypted;
    return wallet->IsLocked() ? Locked : Unlocked;
}

bool WalletModel::validateAddress(const QString& address)
{
    const CVexalonAddress addressParsed(address.toStdString());
    return addressParsed.IsValid();
}

// Works in three stages: checks on the list and the balance, then building and committing under
// both locks, then the address book. A return from the first two stages other than the final OK
// leaves the address book as it was.
WalletModel::SendCoinsReturn WalletModel::sendCoins(const QString& comment, const QList<SendCoinsRecipient>& recipients,
                                                    const CCoinControl* coinControl)
{
    // The id in hex stays empty here, which is how a caller tells "nothing to send" from a payment
    // made.
    if (recipients.empty()) return OK;

    // The first recipient that fails decides; duplicates are counted after.
    qint64 total = 0;
    QSet<QString> setAddress;
    for (const SendCoinsRecipient& rcp : recipients) {
        // The address is tested before the amount, so a recipient with both wrong is reported as
        // InvalidAddress.
        if (!validateAddress(rcp.address)) return InvalidAddress;
        setAddress.insert(rcp.address);
        if (rcp.amount <= 0) return InvalidAmount;
        total += rcp.amount;
    }
    // The set keeps one copy of equal texts: three recipients with two distinct addresses give 2
    // against 3 and are refused.
    if (setAddress.size() != recipients.size()) return DuplicateAddress;

    const qint64 nBalance = getBalance(coinControl);
    if (total > nBalance) return AmountExceedsBalance;
    // The real fee is not known before the transaction is built, so nTransactionFee serves for
    // this early test. With a balance of 1,000,000, a total of 999,950 and a fee of 100, the test
    // above passes, but 1,000,050 is too much here and the fee of 100 is returned.
    if (total + nTransactionFee > nBalance) return SendCoinsReturn(AmountWithFeeExceedsBalance, nTransactionFee);

    QString hex;
    {
        // Held from the choice of coins to the commit, so that no other thread taking these locks
        // can change the wallet's transactions in between.
        LOCK2(cs_main, wallet->cs_wallet);

        std::vector<std::pair<CScript, int64_t>> vecSend;
        for (const SendCoinsRecipient& rcp : recipients) {
            CScript scriptPubKey;
            scriptPubKey.SetDestination(CVexalonAddress(rcp.address.toStdString()).Get());
            vecSend.emplace_back(scriptPubKey, rcp.amount);
        }

        CWalletTx wtx;
        // Returns its key to the pool on every path but a commit that kept it.
        CReserveKey keyChange(wallet);
        int64_t nFeeRequired = 0;
        std::string strTxComment = comment.toStdString();
        // "rent" becomes "...rent..."; an empty comment stays empty instead of turning into six
        // dots.
        if (!strTxComment.empty()) strTxComment = "..." + strTxComment + "...";

        if (!wallet->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, strTxComment, coinControl)) {
            // A failure with a fee that the balance cannot carry is reported with that fee. If
            // nFeeRequired is still 0, the test cannot hold, since total was found to be within
            // nBalance above, and the general failure is returned.
            if (total + nFeeRequired > nBalance) return SendCoinsReturn(AmountWithFeeExceedsBalance, nFeeRequired);
            return TransactionCreationFailed;
        }
        if (!uiInterface.ThreadSafeAskFee(nFeeRequired, tr("Sending...").toStdString())) return Aborted;
        if (!wallet->CommitTransaction(wtx, keyChange)) return TransactionCommitFailed;
        // Read inside the block because wtx ends with it; hex is declared outside to carry the id
        // to the return.
        hex = QString::fromStdString(wtx.GetHash().GetHex());
    }

    // Every address paid enters the address book, under the label given.
    for (const SendCoinsRecipient& rcp : recipients) {
        const CTxDestination dest = CVexalonAddress(rcp.address.toStdString()).Get();
        const std::string strLabel = rcp.label.toStdString();
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapAddressBook.find(dest);
        // An entry that already has this label is not written again. An empty label counts as a
        // label too and replaces a different one.
        if (mi == wallet->mapAddressBook.end() || mi->second != strLabel) wallet->SetAddressBookName(dest, strLabel);
    }
    return SendCoinsReturn(OK, 0, hex);
}

bool WalletModel::setWalletEncrypted(bool encrypted, const SecureString& passphrase)
{
    if (!encrypted) return false;  // decrypting is not offered
    return wallet->EncryptWallet(passphrase);
}

bool WalletModel::setWalletLocked(bool locked, const SecureString& passPhrase)
{
    if (locked) {
        // A full unlock after this one must not count as staking-only, or its
        // handle would never lock the wallet again.
        fWalletUnlockStakingOnly = false;
        return wallet->Lock();
    }
    return wallet->Unlock(passPhrase);
}

bool WalletModel::changePassphrase(const SecureString& oldPass, const SecureString& newPass)
{
    LOCK(wallet->cs_wallet);
    wallet->Lock();  // so that the old passphrase must open it
    return wallet->ChangeWalletPassphrase(oldPass, newPass);
}

bool WalletModel::backupWallet(const QString& filename)
{
    // encodeName gives the bytes the platform uses for file names, which need not be what
    // toStdString on the QString itself would give.
    return BackupWallet(*wallet, QFile::encodeName(filename).toStdString());
}

bool WalletModel::getPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    return wallet->GetPubKey(address, vchPubKeyOut);
}

void WalletModel::getOutputs(const std::vector<COutPoint>& vOutpoints, std::vector<COutput>& vOutputs)
{
    LOCK2(cs_main, wallet->cs_wallet);
    // Results are appended: whatever vOutputs held before the call stays in front.
    for (const COutPoint& outpoint : vOutpoints) {
        const auto mi = wallet->mapWallet.find(outpoint.hash);
        if (mi == wallet->mapWallet.end()) continue;
        const int nDepth = mi->second.GetDepthInMainChain();
        if (nDepth < 0) continue;
        vOutputs.emplace_back(&mi->second, static_cast<int>(outpoint.n), nDepth);
    }
}

bool WalletModel::isSpent(const COutPoint& outpoint) const
{
    LOCK(wallet->cs_wallet);
    const auto mi = wallet->mapWallet.find(outpoint.hash);
    // The order of the tests matters: the entry must exist before it is read, and the index must
    // be in range before IsSpent gets it. An unknown transaction or output therefore counts as not
    // spent.
    return mi != wallet->mapWallet.end() && outpoint.n < mi->second.vout.size() && mi->second.IsSpent(outpoint.n);
}

void WalletModel::listCoins(std::map<QString, std::vector<COutput>>& mapCoins) const
{
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins);

    LOCK2(cs_main, wallet->cs_wallet);
    for (const COutput& out : vCoins) {
        // Follow change back to the output whose coins it is.
        const CWalletTx* ptx = out.tx;
        unsigned int nOut = static_cast<unsigned int>(out.i);
        // If output A was spent leaving change C, and C was spent leaving change D, the walk goes
        // from D to C to A and stops there, as A is not change. The test for empty inputs must
        // come before vin[0] is read.
        while (wallet->IsChange(ptx->vout[nOut]) && !ptx->vin.empty() && wallet->IsMine(ptx->vin[0])) {
            const auto mi = wallet->mapWallet.find(ptx->vin[0].prevout.hash);
            if (mi == wallet->mapWallet.end()) break;
            // nOut must be set before ptx moves on: both lines read the input of the current
            // transaction, and in the other order nOut would come from the parent's input.
            nOut = ptx->vin[0].prevout.n;
            ptx = &mi->second;
        }
        CTxDestination address;
        // An output whose script yields no address has no key to be listed under and is left out.
        if (!ExtractDestination(ptx->vout[nOut].scriptPubKey, address)) continue;
        // The key is the address at the end of the walk, but the value is the spendable output the
        // walk began with.
        mapCoins[QString::fromStdString(CVexalonAddress(address).ToString())].push_back(out);
    }
}

void WalletModel::updateStatus()
{
    const EncryptionStatus newEncryptionStatus = getEncryptionStatus();
    if (cachedEncryptionStatus != newEncryptionStatus) emit encryptionStatusChanged(newEncryptionStatus);
}

void WalletModel::updateTransaction(const QString& hash, int status)
{
    if (transactionTableModel) transactionTableModel->updateTransaction(hash, status);
    // Must come before the check: the refresh uses up the marks, and without one a settled
    // transaction would keep its old share.
    balanceTracker->MarkChanged(uint256(hash.toStdString()));
    checkBalanceChanged();
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine, int status)
{
    if (addressTableModel) addressTableModel->updateEntry(address, label, isMine, status);
}

void WalletModel::pollBalanceChanged()
{
    // The interface never waits for the core (a rescan may hold both locks
    // for minutes).
    TRY_LOCK(cs_main, lockMain);
    // cachedNumBlocks is left alone on this path, so a height missed while the core is busy is
    // picked up by a later tick.
    if (!lockMain) return;
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    if (!lockWallet) return;

    // Tests for a difference, not for growth, so a chain that became shorter is noticed too.
    if (nBestHeight != cachedNumBlocks) {
        cachedNumBlocks = nBestHeight;
        // Takes both locks again in this thread, which already holds them; this relies on the
        // locks being recursive, and it cannot wait here.
        checkBalanceChanged();
        if (transactionTableModel) transactionTableModel->updateConfirmations();
    }
}

void WalletModel::checkBalanceChanged()
{
    WalletBalances balances;
    {
        // The inner block gives up this method's locks before the signal goes out. When the call
        // comes from pollBalanceChanged, the caller's locks are still held during the emission.
        LOCK2(cs_main, wallet->cs_wallet);
        balances = balanceTracker->Refresh();
    }
    const qint64 newBalance = balances.nBalance;
    const qint64 newStake = balances.nStake;
    const qint64 newUnconfirmedBalance = balances.nUnconfirmed;
    const qint64 newImmatureBalance = balances.nImmature;

    if (cachedBalance != newBalance || cachedStake != newStake ||
        cachedUnconfirmedBalance != newUnconfirmedBalance || cachedImmatureBalance != newImmatureBalance) {
        // The caches are set before the emission, so a slot that leads back here compares against
        // the new values and does not emit the same change again.
        cachedBalance = newBalance;
        cachedStake = newStake;
        cachedUnconfirmedBalance = newUnconfirmedBalance;
        cachedImmatureBalance = newImmatureBalance;
        emit balanceChanged(newBalance, newStake, newUnconfirmedBalance, newImmatureBalance);
    }
}

WalletModel::UnlockContext WalletModel::requestUnlock()
{
    bool was_locked = getEncryptionStatus() == Locked;
    if (!was_locked && fWalletUnlockStakingOnly) {
        // Unlocked for staking only: spending needs the passphrase again.
        wallet->Lock();
        // Read again rather than assumed: the prompt follows only if the wallet really is locked
        // now.
        was_locked = getEncryptionStatus() == Locked;
    }
    if (was_locked) emit requireUnlock();

    const bool valid = getEncryptionStatus() != Locked;
    // The flag is read after the handler has run. A locked wallet that was fully unlocked gives a
    // valid handle with relock; one opened for staking only gives a valid handle without it. An
    // unencrypted or already fully unlocked wallet is valid and stays as it is.
    return UnlockContext(this, valid, was_locked && !fWalletUnlockStakingOnly);
}

WalletModel::UnlockContext::UnlockContext(WalletModel* walletIn, bool validIn, bool relockIn)
    : wallet(walletIn), valid(validIn), relock(relockIn)
{
}

WalletModel::UnlockContext::~UnlockContext()
{
    // Both are needed: after a declined unlock relock may be set, but valid is false and there is
    // nothing to lock. The model must outlive its handles.
    if (valid && relock) wallet->setWalletLocked(true);
}

void WalletModel::UnlockContext::CopyFrom(const UnlockContext& rhs)
{
    // Without this, assigning a handle to itself would clear its own relock below and leave the
    // wallet unlocked.
    if (&rhs == this) return;
    // The copy takes over the relock.
    wallet = rhs.wallet;
    valid = rhs.valid;
    relock = rhs.relock;
    rhs.relock = false;
}

void WalletModel::subscribeToCoreSignals()
{
    // Each handler owns a token of signalGuard and does its work inside Run, which ties it to the
    // Close in unsubscribeFromCoreSignals.
    connStatusChanged = wallet->NotifyStatusChanged.connect(
        [this, token = signalGuard.MakeToken()](CCryptoKeyStore* keystore) {
            token.Run([&] { NotifyKeyStoreStatusChanged(this, keystore); });
        });
    connAddressBookChanged = wallet->NotifyAddressBookChanged.connect(
        [this, token = signalGuard.MakeToken()](CWallet* pwallet, const CTxDestination& address,
                                                const std::string& label, bool isMine, ChangeType status) {
            token.Run([&] { NotifyAddressBookChanged(this, pwallet, address, label, isMine, status); });
        });
    connTransactionChanged = wallet->NotifyTransactionChanged.connect(
        [this, token = signalGuard.MakeToken()](CWallet* pwallet, const uint256& hash, ChangeType status) {
            token.Run([&] { NotifyTransactionChanged(this, pwallet, hash, status); });
        });
}

void WalletModel::unsubscribeFromCoreSignals()
{
    // Closed before the disconnects because disconnecting a boost signal does not wait for a slot
    // that is already running in another thread.
    signalGuard.Close();
    connStatusChanged.disconnect();
    connAddressBookChanged.disconnect();
    connTransactionChanged.disconnect();
}
