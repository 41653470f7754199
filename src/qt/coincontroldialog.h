// Coin control: the program's one selection of outputs to spend, the estimate
// of the transaction it makes, and the dialog that shows the wallet's outputs.
#ifndef ZELVO_QT_COINCONTROLDIALOG_H
#define ZELVO_QT_COINCONTROLDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class CCoinControl;
class QAbstractButton;
class QAction;
class QMenu;
class QPoint;
class QTreeWidgetItem;
class WalletModel;

namespace Ui {
class CoinControlDialog;
}

// The dialog lists the wallet's spendable outputs as a tree (one row per
// address, its outputs beneath) or a flat list, each with a check box that
// selects the output in coinControl. It is built once per setModel or mode
// switch and does not follow wallet changes while open. The statics are
// shared by every window of the program and touched in the GUI thread only.
class CoinControlDialog : public QDialog
{
    Q_OBJECT

public:
    // The tree's columns; 7 to 10 are hidden keys (id, index, padded amount,
    // padded priority). An output row is one whose COLUMN_TXHASH holds 64
    // characters.
    enum {
        COLUMN_CHECKBOX,
        COLUMN_AMOUNT,
        COLUMN_LABEL,
        COLUMN_ADDRESS,
        COLUMN_DATE,
        COLUMN_CONFIRMATIONS,
        COLUMN_PRIORITY,
        COLUMN_TXHASH,
        COLUMN_VOUT_INDEX,
        COLUMN_AMOUNT_INT64,
        COLUMN_PRIORITY_INT64,
    };

    explicit CoinControlDialog(QWidget* parent = nullptr);
    ~CoinControlDialog() override;

    // Not owned; may be null. With an options and an address table model the
    // view is built and the labels computed.
    void setModel(WalletModel* model);

    // One selected output as the estimate sees it: its value, its depth and
    // the estimated size of the input spending it (148 or 180 bytes).
    struct Input {
        int64_t nValue;
        int nDepth;
        unsigned int nBytes;
    };
    // What a transaction spending the inputs and paying the amounts would be.
    struct Estimate {
        int64_t nPayAmount = 0;    // sum of the pay amounts
        bool fLowOutput = false;   // a pay amount above 0 and below 10,000
        unsigned int nQuantity = 0;
        int64_t nAmount = 0;       // sum of the inputs
        unsigned int nBytes = 0;   // size of the whole transaction
        double dPriority = 0;
        int64_t nFee = 0;
        int64_t nAfterFee = 0;     // amount less fee, at least 0
        int64_t nChange = 0;       // amount less fee less pay total; may be negative
    };
    // The estimate of inputs against payAmounts with nFeePerKB as the per-kB
    // fee setting (the global nTransactionFee when the labels are updated).
    static Estimate estimate(const QList<qint64>& payAmounts, const std::vector<Input>& inputs, int64_t nFeePerKB);
    // Writes the estimate, in the display unit, into dialog's coin control
    // labels (found by object name, below dialog): texts, colours, tool tips,
    // enabled states, and the insufficient-funds label when there is one.
    static void showEstimate(const Estimate& e, int unit, QDialog* dialog);
    // The estimate of the current selection against payAmounts, shown in
    // dialog's labels; nothing without a model. Selected outputs that the
    // wallet no longer holds, or has spent since, count nowhere (the send
    // skips them too); they stay selected. Takes the wallet's locks through
    // the model.
    static void updateLabels(WalletModel* model, QDialog* dialog);
    // The priority in words, from "lowest" to "highest".
    static QString getPriorityLabel(double dPriority);

    static QList<qint64> payAmounts;
    static CCoinControl* coinControl;
    // How often updateLabels has computed, for the tests of the coalescing.
    static int nUpdateLabelsCalls;

    // Prepends fill to text until it is at least nLength long.
    static QString strPad(QString text, int nLength, const QString& fill);

private:
    Ui::CoinControlDialog* ui;
    WalletModel* model;
    int sortColumn;
    Qt::SortOrder sortOrder;
    QMenu* contextMenu;
    QTreeWidgetItem* contextMenuItem;
    QAction* copyTransactionHashAction;
    // A label update is queued for the next turn of the event loop.
    bool fLabelsPending;

    void updateView();
    void sortView(int column, Qt::SortOrder order);
    // Computes the labels once when control returns to the event loop, so
    // that a check that changes many rows costs one computation.
    void scheduleLabels();

private slots:
    void showMenu(const QPoint& point);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionHash();
    void clipboardQuantity();
    void clipboardAmount();
    void clipboardFee();
    void clipboardAfterFee();
    void clipboardBytes();
    void clipboardPriority();
    void clipboardLowOutput();
    void clipboardChange();
    void radioTreeMode(bool checked);
    void radioListMode(bool checked);
    void viewItemChanged(QTreeWidgetItem* item, int column);
    void headerSectionClicked(int logicalIndex);
    void buttonBoxClicked(QAbstractButton* button);
    void buttonSelectAllClicked();
};

#endif // ZELVO_QT_COINCONTROLDIALOG_H
