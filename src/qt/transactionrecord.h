// The rows the desktop shows for a wallet transaction: how one transaction is
// cut into rows, and each row's status derived from the chain.
#ifndef ZELVO_QT_TRANSACTIONRECORD_H
#define ZELVO_QT_TRANSACTIONRECORD_H

#include "util/uint256.h"

#include <QList>
#include <QString>

#include <string>

class CTransaction;
class CWallet;
class CWalletTx;

// What the chain says of a row's transaction, as of height cur_num_blocks.
class TransactionStatus
{
public:
    enum Status {
        Confirmed,       // at least RecommendedNumConfirmations, or a mature reward
        OpenUntilDate,   // not final; open_for is the lock time (a time stamp)
        OpenUntilBlock,  // not final; open_for is the number of blocks to the lock height
        Offline,         // received more than 120 s ago and requested by no peer
        Unconfirmed,     // no confirmation yet
        Confirming,      // 1 to RecommendedNumConfirmations - 1 confirmations
        Conflicted,      // in no main-chain block and not in the memory pool
        Immature,        // a reward that is not mature yet
        MaturesWarning,  // an immature reward whose block no peer requested
        NotAccepted,     // a reward whose block is not in the main chain
    };

    bool countsForBalance = false;  // the amount is part of the spendable balance
    std::string sortKey;            // orders the status column (see updateStatus)
    int matures_in = 0;             // blocks until a reward matures
    Status status = Offline;
    qint64 depth = 0;               // GetDepthInMainChain: negative when conflicted
    qint64 open_for = 0;            // see OpenUntilDate, OpenUntilBlock
    int cur_num_blocks = -1;        // nBestHeight at the last update; -1: never updated
};

// One row: one payment as the user would name it. The amount of a row,
// wherever it is shown or sorted, is credit + debit.
class TransactionRecord
{
public:
    enum Type {
        Other,            // some inputs are not the wallet's
        Generated,        // a coinbase or coin-stake reward
        SendToAddress,    // an output paid to another party's address
        SendToOther,      // an output paid to a script without a single address
        RecvWithAddress,  // an output received at one of the wallet's addresses
        RecvFromOther,    // an output that pays the wallet without such an address
        SendToSelf,       // a transaction from the wallet to the wallet
    };

    // Confirmations from which a row counts as Confirmed.
    static const int RecommendedNumConfirmations = 10;

    TransactionRecord() : hash(), time(0), type(Other), debit(0), credit(0), idx(0) {}
    TransactionRecord(const uint256& hashIn, qint64 timeIn)
        : hash(hashIn), time(timeIn), type(Other), debit(0), credit(0), idx(0)
    {
    }
    TransactionRecord(const uint256& hashIn, qint64 timeIn, Type typeIn, const std::string& addressIn,
                      qint64 debitIn, qint64 creditIn)
        : hash(hashIn), time(timeIn), type(typeIn), address(addressIn), debit(debitIn), credit(creditIn), idx(0)
    {
    }

    // False only for a coinbase that no main-chain block holds; coin stakes
    // are always shown. Requires cs_main.
    static bool showTransaction(const CWalletTx& wtx);

    // The rows of wtx, in the order below, each with idx = the number of rows
    // made before it:
    // - net > 0, a coinbase or a coin stake: one row per output the wallet
    //   owns (a coin stake: only its first, Generated, with the reward);
    // - else every input and output the wallet's: one SendToSelf row;
    // - else every input the wallet's: one row per foreign output, the fee
    //   added to the first;
    // - else one Other row of the net.
    // Possibly none. Requires cs_main and wallet->cs_wallet. Throws as the
    // wallet's sums do for a value outside the money range.
    static QList<TransactionRecord> decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx);

    // Every input spends a coin of the wallet's; every output pays the
    // wallet. Each test stops at the first that fails. Require cs_wallet.
    static bool allFromMe(const CWallet* wallet, const CTransaction& tx);
    static bool allToMe(const CWallet* wallet, const CTransaction& tx);

    // The hash as 64 lower-case hex digits, a hyphen and vout in at least
    // three digits: "...-000", "...-012", "...-1234".
    static QString formatSubTxId(const uint256& hash, int vout);

    uint256 hash;        // the transaction's id
    qint64 time;         // GetTxTime: the smart time, else the time received
    Type type;
    std::string address; // the address text, or the text stored with the transaction
    qint64 debit;        // what leaves the wallet in this row, negative (an Other row: the net)
    qint64 credit;       // what enters the wallet in this row
    int idx;             // the row's number within its transaction
    TransactionStatus status;

    // formatSubTxId of hash and idx: the row's id in the table.
    QString getTxID() const;

    // Recomputes status from wtx (this row's transaction) and the chain.
    // Requires cs_main and the wallet's cs_wallet.
    void updateStatus(const CWalletTx& wtx);

    // The chain height moved since the last updateStatus (always true before
    // the first). Reads nBestHeight; callers hold cs_main.
    bool statusUpdateNeeded() const;
};

#endif // ZELVO_QT_TRANSACTIONRECORD_H
