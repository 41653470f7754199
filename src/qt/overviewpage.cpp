/*
 * Fills the dashboard's labels and recent list from the wallet and client models, and paints each
 * row of that list itself. Wallet rows pass through a filter proxy, which picks and orders them,
 * to the list view, whose delegate asks each index for its roles. Balances arrive through
 * setBalance, which also keeps them so that updateDisplayUnit can format them again when the unit
 * changes. setModel builds the proxy and the connections, and takes the earlier ones down first.
 */
#include "qt/overviewpage.h"

#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "ui_overviewpage.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QPainter>

namespace {

// Pixels. Sets the icon's square, the row height from sizeHint and the list's minimum height
// together.
constexpr int DECORATION_SIZE = 64;
// Serves both as the filter's row limit and in the list's minimum height, so the two stay in step.
constexpr int NUM_ITEMS = 6;

} // namespace

void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();

    const QRect mainRect = option.rect;
    const QRect decorationRect(mainRect.topLeft(), QSize(DECORATION_SIZE, DECORATION_SIZE));
    const int xspace = DECORATION_SIZE + 8;
    const int ypad = 6;
    const int halfheight = (mainRect.height() - 2 * ypad) / 2;
    const QRect amountRect(mainRect.left() + xspace, mainRect.top() + ypad, mainRect.width() - xspace, halfheight);
    const QRect addressRect(mainRect.left() + xspace, mainRect.top() + ypad + halfheight, mainRect.width() - xspace,
                            halfheight);

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    icon.paint(painter, decorationRect);

    const QDateTime date = index.data(TransactionTableModel::DateRole).toDateTime();
    const QString address = index.data(Qt::DisplayRole).toString();
    const qint64 amount = index.data(TransactionTableModel::AmountRole).toLongLong();
    const bool confirmed = index.data(TransactionTableModel::ConfirmedRole).toBool();
    const QVariant value = index.data(Qt::ForegroundRole);

    const QColor textColor = option.palette.color(option.palette.currentColorGroup(), QPalette::Text);
    const QColor white(255, 255, 255);

    // The model's own colour, when it supplies one, applies to the address only; the amount picks
    // its colour afresh below.
    QColor foreground = textColor;
    if (value.canConvert<QColor>()) foreground = qvariant_cast<QColor>(value);
    painter->setPen(fUseBlackTheme ? white : foreground);
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, address);

    // The sign is tested before confirmation, so an unconfirmed outgoing amount is red, not grey,
    // and still gets its brackets.
    if (amount < 0)
        foreground = QColor(255, 0, 0);
    else if (!confirmed)
        foreground = QColor(128, 128, 128);
    else
        foreground = textColor;
    QString amountText = VexalonUnits::formatWithUnit(unit, amount, true);
    if (!confirmed) amountText = QString("[") + amountText + QString("]");
    painter->setPen(fUseBlackTheme ? white : foreground);
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText);

    // Date and amount share one rectangle, the date aligned left and the amount right.
    painter->setPen(fUseBlackTheme ? QColor(96, 101, 110) : textColor);
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::dateTimeStr(date));

    // The view uses the same painter for other rows, so the pen set here must not leak out.
    painter->restore();
}

QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(DECORATION_SIZE, DECORATION_SIZE);
}

// A currentBalance of -1 means that no balance has arrived yet; updateDisplayUnit tests for it.
// The delegate has no parent, and the view does not take ownership of it, so the destructor
// deletes it.
OverviewPage::OverviewPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::OverviewPage), clientModel(nullptr), walletModel(nullptr), currentBalance(-1),
      currentStake(0), currentUnconfirmedBalance(-1), currentImmatureBalance(-1), txdelegate(new TxViewDelegate()),
      filter(nullptr)
{
    ui->setupUi(this);

    // The recent transactions: six rows of the delegate's height and a gap.
    ui->listTransactions->setItemDelegate(txdelegate);
    ui->listTransactions->setIconSize(QSize(DECORATION_SIZE, DECORATION_SIZE));
    // 6 * (64 + 2) = 396 pixels.
    ui->listTransactions->setMinimumHeight(NUM_ITEMS * (DECORATION_SIZE + 2));
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);

    connect(ui->listTransactions, &QListView::clicked, this, &OverviewPage::handleTransactionClicked);

    ui->labelWalletStatus->setText("(" + tr("out of sync") + ")");
    ui->labelTransactionsStatus->setText("(" + tr("out of sync") + ")");
    showOutOfSyncWarning(true);

    // Read once, at construction, whereas the delegate reads the flag on every paint.
    if (fUseBlackTheme) {
        const QString whiteLabelQSS = "QLabel { color: rgb(255,255,255); }";
        ui->labelBalance->setStyleSheet(whiteLabelQSS);
        ui->labelStake->setStyleSheet(whiteLabelQSS);
        ui->labelUnconfirmed->setStyleSheet(whiteLabelQSS);
        ui->labelImmature->setStyleSheet(whiteLabelQSS);
        ui->labelTotal->setStyleSheet(whiteLabelQSS);
    }
}

OverviewPage::~OverviewPage()
{
    // Frees only the structure of pointers; the widgets are children of the page and go later, in
    // the QWidget destructor.
    delete ui;
    // The list view lets go of both when they are deleted.
    delete filter;
    delete txdelegate;
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    // The clicked index belongs to the proxy, so it is mapped back while the proxy exists.
    if (filter) emit transactionClicked(filter->mapToSource(index));
}

void OverviewPage::setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance)
{
    const int unit = walletModel && walletModel->getOptionsModel() ? walletModel->getOptionsModel()->getDisplayUnit()
                                                                   : static_cast<int>(VexalonUnits::ZVL);
    // Kept in base units, so a change of unit formats the exact amounts again rather than
    // converting text.
    currentBalance = balance;
    currentStake = stake;
    currentUnconfirmedBalance = unconfirmedBalance;
    currentImmatureBalance = immatureBalance;
    ui->labelBalance->setText(VexalonUnits::formatWithUnit(unit, balance));
    ui->labelStake->setText(VexalonUnits::formatWithUnit(unit, stake));
    ui->labelUnconfirmed->setText(VexalonUnits::formatWithUnit(unit, unconfirmedBalance));
    ui->labelImmature->setText(VexalonUnits::formatWithUnit(unit, immatureBalance));
    ui->labelTotal->setText(
        VexalonUnits::formatWithUnit(unit, balance + stake + unconfirmedBalance + immatureBalance));

    // The immature row only while there is an immature amount.
    const bool showImmature = immatureBalance != 0;
    ui->labelImmature->setVisible(showImmature);
    ui->labelImmatureText->setVisible(showImmature);
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model) {
        connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
        // The connection only brings later changes, so the present warnings are fetched once here.
        updateAlerts(model->getStatusBarWarnings());
    }
}

void OverviewPage::setModel(WalletModel* model)
{
    // A model handed before (the window hands null at the end) is let go.
    if (walletModel) {
        // Dereferences the earlier model, which must therefore still be alive when its replacement
        // or null is handed over. Without the disconnect its signals would go on changing this
        // page.
        disconnect(walletModel, nullptr, this, nullptr);
        if (walletModel->getOptionsModel()) disconnect(walletModel->getOptionsModel(), nullptr, this, nullptr);
    }
    // The view is detached before its proxy is deleted.
    ui->listTransactions->setModel(nullptr);
    delete filter;
    filter = nullptr;

    walletModel = model;
    if (model && model->getOptionsModel()) {
        filter = new TransactionFilterProxy();
        filter->setSourceModel(model->getTransactionTableModel());
        filter->setLimit(NUM_ITEMS);
        filter->setDynamicSortFilter(true);
        // Sorts by the edit role's values, not by the displayed text.
        filter->setSortRole(Qt::EditRole);
        filter->setShowInactive(false);
        filter->sort(TransactionTableModel::Status, Qt::DescendingOrder);

        ui->listTransactions->setModel(filter);
        // The delegate's indexes lie in this column, so the display role it reads gives the
        // address line.
        ui->listTransactions->setModelColumn(TransactionTableModel::ToAddress);

        setBalance(model->getBalance(), model->getStake(), model->getUnconfirmedBalance(),
                   model->getImmatureBalance());
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &OverviewPage::updateDisplayUnit);
    }
    // Needed even after setBalance above, since only this call hands the unit to the delegate.
    // With a null model it returns at once, and the labels keep their last text.
    updateDisplayUnit();
}

void OverviewPage::updateDisplayUnit()
{
    if (!walletModel || !walletModel->getOptionsModel()) return;
    // The stake is read from the wallet again; the other three amounts are the kept ones.
    if (currentBalance != -1)
        setBalance(currentBalance, walletModel->getStake(), currentUnconfirmedBalance, currentImmatureBalance);
    txdelegate->unit = walletModel->getOptionsModel()->getDisplayUnit();
    // Setting the delegate's field repaints nothing by itself, so the visible rows are asked to
    // redraw.
    ui->listTransactions->viewport()->update();
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    // Only visibility changes; the texts stay as the constructor set them.
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}
