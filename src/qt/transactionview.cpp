/*
 * Builds the history page and turns what the user picks in the filter bar into settings on one
 * filter proxy, which stands between the wallet's transaction table and the table view. Each
 * filter slot translates its widget's value (period, type mask, text, amount) and hands it to the
 * proxy; the view and the CSV export both read from that proxy, so they agree on rows and order.
 * The constructor makes the widgets and connections, and setModel must follow before there is a
 * proxy to filter. Context menu actions work on the table's selection and read the model's custom
 * roles rather than the displayed text.
 */
#include "qt/transactionview.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include <QCalendarWidget>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The function-local static is built on first use, and the reference lets SetTodayForTests replace
// the very object that today() reads.
std::function<QDate()>& TodayFunction()
{
    static std::function<QDate()> today;
    return today;
}

// Plain decimal notation as the amount parser reads it: digits, and at most
// nDecimals of them after one ".". No sign, no exponent, no group separator,
// whatever the locale.
QRegularExpression AmountPattern(int nDecimals)
{
    // Without decimals the point itself is refused. With 2 decimals "12", "12.", ".5" and "12.34"
    // match and "12.345" does not. The pattern needs no anchors because
    // QRegularExpressionValidator matches the whole text.
    if (nDecimals <= 0) return QRegularExpression("[0-9]*");
    return QRegularExpression(QString("[0-9]*(\\.[0-9]{0,%1})?").arg(nDecimals));
}

} // namespace

// Periods pick up the new date at the next chooseDate. The range editors read it only while a view
// is constructed, so set it before creating the view if their starting dates matter.
void TransactionView::SetTodayForTests(std::function<QDate()> today)
{
    TodayFunction() = std::move(today);
}

QDate TransactionView::today()
{
    // An empty std::function converts to false, which is how a null argument to the setter brings
    // back the system clock.
    const std::function<QDate()>& f = TodayFunction();
    return f ? f() : QDate::currentDate();
}

// Both model pointers start null, and the slots test for that, so the signals connected here may
// fire before setModel. Widgets are created before the connections that use them.
TransactionView::TransactionView(QWidget* parent)
    : QWidget(parent), model(nullptr), transactionProxyModel(nullptr), transactionView(nullptr)
{
    setContentsMargins(0, 0, 0, 0);

    QHBoxLayout* hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    hlayout->setSpacing(0);
    // Leaves room above the status column, which setModel makes equally wide (23), so that the
    // date combo starts where the Date column does.
    hlayout->addSpacing(23);

    dateWidget = new QComboBox(this);
    dateWidget->setFixedWidth(120);
    dateWidget->setItemDelegate(new QStyledItemDelegate(dateWidget));
    // The enum value travels as item data and chooseDate reads it back from there, so the
    // translated texts play no part in choosing the period.
    dateWidget->addItem(tr("All"), All);
    dateWidget->addItem(tr("Today"), Today);
    dateWidget->addItem(tr("This week"), ThisWeek);
    dateWidget->addItem(tr("This month"), ThisMonth);
    dateWidget->addItem(tr("Last month"), LastMonth);
    dateWidget->addItem(tr("This year"), ThisYear);
    dateWidget->addItem(tr("Range..."), Range);
    hlayout->addWidget(dateWidget);

    typeWidget = new QComboBox(this);
    typeWidget->setFixedWidth(120);
    typeWidget->setItemDelegate(new QStyledItemDelegate(typeWidget));
    typeWidget->addItem(tr("All"), TransactionFilterProxy::ALL_TYPES);
    // One entry can stand for several record types: their bits are joined with OR into a single
    // mask, which chooseType passes on unchanged.
    typeWidget->addItem(tr("Received with"), TransactionFilterProxy::TYPE(TransactionRecord::RecvWithAddress) |
                                                 TransactionFilterProxy::TYPE(TransactionRecord::RecvFromOther));
    typeWidget->addItem(tr("Sent to"), TransactionFilterProxy::TYPE(TransactionRecord::SendToAddress) |
                                           TransactionFilterProxy::TYPE(TransactionRecord::SendToOther));
    typeWidget->addItem(tr("To yourself"), TransactionFilterProxy::TYPE(TransactionRecord::SendToSelf));
    typeWidget->addItem(tr("Mined"), TransactionFilterProxy::TYPE(TransactionRecord::Generated));
    typeWidget->addItem(tr("Other"), TransactionFilterProxy::TYPE(TransactionRecord::Other));
    hlayout->addWidget(typeWidget);

    addressWidget = new QLineEdit(this);
    addressWidget->setPlaceholderText(tr("Enter address or label to search"));
    hlayout->addWidget(addressWidget);

    amountWidget = new QLineEdit(this);
    amountWidget->setPlaceholderText(tr("Min amount"));
    amountWidget->setFixedWidth(100);
    // No options model is known yet, so the pattern starts with the decimals of ZVL, the same unit
    // displayUnit() falls back to. updateDisplayUnit later swaps the pattern inside this same
    // validator.
    amountValidator = new QRegularExpressionValidator(AmountPattern(VexalonUnits::decimals(VexalonUnits::ZVL)), this);
    amountWidget->setValidator(amountValidator);
    hlayout->addWidget(amountWidget);

    QVBoxLayout* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);

    QTableView* view = new QTableView(this);
    // hlayout was created without a parent; adding it here gives it one and places its widgets in
    // this view.
    vlayout->addLayout(hlayout);
    vlayout->addWidget(createDateRangeWidget());
    vlayout->addWidget(view);
    // The filter bar ends where the table's scroll bar begins.
    hlayout->addSpacing(view->verticalScrollBar()->sizeHint().width());

    // The bar is kept visible even for a short table, so the spacing reserved for it at the end of
    // the filter bar stays right.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab then leaves the table for the next widget instead of walking from cell to cell.
    view->setTabKeyNavigation(false);
    // Under this policy the view emits customContextMenuRequested instead of handling the event
    // itself; contextualMenu depends on it.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    transactionView = view;

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    QAction* copyTxIDAction = new QAction(tr("Copy transaction ID"), this);
    QAction* editLabelAction = new QAction(tr("Edit label"), this);
    QAction* showDetailsAction = new QAction(tr("Show transaction details"), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTxIDAction);
    contextMenu->addAction(editLabelAction);
    contextMenu->addAction(showDetailsAction);

    // activated is emitted when the user picks an item, even the current one again, but not when
    // code sets the index. Code that changes a combo must call the slot itself. The textChanged
    // signals below do fire for changes made by code.
    connect(dateWidget, &QComboBox::activated, this, &TransactionView::chooseDate);
    connect(typeWidget, &QComboBox::activated, this, &TransactionView::chooseType);
    connect(addressWidget, &QLineEdit::textChanged, this, &TransactionView::changedPrefix);
    connect(amountWidget, &QLineEdit::textChanged, this, &TransactionView::changedAmount);

    // Signal to signal: the proxy's index is passed on unmapped. A receiver has to map it to the
    // source model before giving it to focusTransaction.
    connect(view, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    connect(view, &QTableView::customContextMenuRequested, this, &TransactionView::contextualMenu);

    connect(copyAddressAction, &QAction::triggered, this, &TransactionView::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &TransactionView::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &TransactionView::copyAmount);
    connect(copyTxIDAction, &QAction::triggered, this, &TransactionView::copyTxID);
    connect(editLabelAction, &QAction::triggered, this, &TransactionView::editLabel);
    connect(showDetailsAction, &QAction::triggered, this, &TransactionView::showDetails);
}

// Creates the frame and its two editors and returns the frame without a parent; the constructor
// adds it to the layout at once, which gives it its owner.
QWidget* TransactionView::createDateRangeWidget()
{
    dateRangeWidget = new QFrame();
    dateRangeWidget->setFrameStyle(QFrame::Panel | QFrame::Raised);
    dateRangeWidget->setContentsMargins(1, 1, 1, 1);
    QHBoxLayout* layout = new QHBoxLayout(dateRangeWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(23);
    layout->addWidget(new QLabel(tr("Range:")));

    dateFrom = new QDateEdit(this);
    dateFrom->setDisplayFormat("dd/MM/yy");
    dateFrom->setCalendarPopup(true);
    dateFrom->setMinimumWidth(100);
    // With the to-date of today this spans eight calendar days, since both ends count: on the 15th
    // it runs from the 8th to the 15th.
    dateFrom->setDate(today().addDays(-7));
    layout->addWidget(dateFrom);
    layout->addWidget(new QLabel(tr("to")));

    dateTo = new QDateEdit(this);
    dateTo->setDisplayFormat("dd/MM/yy");
    dateTo->setCalendarPopup(true);
    dateTo->setMinimumWidth(100);
    dateTo->setDate(today());
    layout->addWidget(dateTo);
    layout->addStretch();

    // The calendars' weekday names keep the platform palette's black, which
    // the dark theme's calendar background swallows.
    if (fUseBlackTheme) {
        // calendarWidget() exists only for an editor with a calendar popup, so this has to come
        // after setCalendarPopup(true).
        for (QDateEdit* edit : {dateFrom, dateTo}) {
            // The format is read, changed and written back, so that its other properties survive.
            QTextCharFormat header = edit->calendarWidget()->headerTextFormat();
            header.setForeground(QColor(212, 213, 213));
            header.setBackground(QColor(30, 32, 36));
            edit->calendarWidget()->setHeaderTextFormat(header);
        }
    }

    // An explicitly hidden widget stays hidden when its parent is shown; without this the frame
    // would appear together with the page.
    dateRangeWidget->setVisible(false);

    connect(dateFrom, &QDateEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(dateTo, &QDateEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    return dateRangeWidget;
}

// Puts a new filter proxy between the wallet's table and the view, then sets up sorting, column
// widths and the display unit. A null model returns before any of this, and displayUnit() then
// answers ZVL.
void TransactionView::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model) return;

    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setSourceModel(model->getTransactionTableModel());
    // Rows are filtered and sorted again as the source announces changes, so new transactions take
    // their place without any call from here.
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Sorting compares the edit values, such as the time and the numeric amount, instead of the
    // displayed text, which would put "10" before "9".
    transactionProxyModel->setSortRole(Qt::EditRole);

    // This must come before the header calls below, because the header has no sections to size
    // until a model is set. It also creates the selection model that editLabel and showDetails
    // test for.
    transactionView->setModel(transactionProxyModel);
    // selectedRows(), used by editLabel and showDetails, reports only rows selected across all
    // columns, so selecting single cells would leave those actions without a row.
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    transactionView->setSortingEnabled(true);
    transactionView->sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
    transactionView->verticalHeader()->hide();

    // The style's least section width is wider than the status icon's column.
    transactionView->horizontalHeader()->setMinimumSectionSize(23);
    transactionView->horizontalHeader()->resizeSection(TransactionTableModel::Status, 23);
    // As wide as a date of the widest digits, with the cell's margins, so that
    // no date wraps onto a second line; the filter above keeps its width.
    const QString widestDate = GUIUtil::dateTimeStr(QDateTime(QDate(2000, 12, 28), QTime(20, 58)));
    // The margin counts once for each side of the cell. With a style margin of 2 that is 2 * (2 +
    // 1) = 6; a text 110 wide then gives 110 + 6 + 8 = 124, while one 90 wide gives 104 and is
    // raised to 120.
    const int nCellMargins =
        2 * (transactionView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, transactionView) + 1);
    const int nDateWidth =
        std::max(120, transactionView->fontMetrics().horizontalAdvance(widestDate) + nCellMargins + 8);
    transactionView->setWordWrap(false);
    transactionView->horizontalHeader()->resizeSection(TransactionTableModel::Date, nDateWidth);
    // Replaces the constructor's fixed 120, so the combo stays exactly as wide as the column
    // beneath it.
    dateWidget->setFixedWidth(nDateWidth);
    transactionView->horizontalHeader()->resizeSection(TransactionTableModel::Type, 120);
    // The address column takes whatever width the others leave, so the table fills the view when
    // the window is resized.
    transactionView->horizontalHeader()->setSectionResizeMode(TransactionTableModel::ToAddress, QHeaderView::Stretch);
    transactionView->horizontalHeader()->resizeSection(TransactionTableModel::Amount, 100);

    if (OptionsModel* options = model->getOptionsModel())
        connect(options, &OptionsModel::displayUnitChanged, this, &TransactionView::updateDisplayUnit);
    // The signal reports only later changes, so the unit in force now is applied by hand, also
    // when there is no options model.
    updateDisplayUnit();
}

// Looks the unit up on every call instead of caching it, so it cannot lag behind the options
// model.
int TransactionView::displayUnit() const
{
    if (model && model->getOptionsModel()) return model->getOptionsModel()->getDisplayUnit();
    return VexalonUnits::ZVL;
}

void TransactionView::updateDisplayUnit()
{
    // Changing the pattern leaves the typed text alone and emits no textChanged, so the minimum
    // has to be recomputed explicitly afterwards.
    amountValidator->setRegularExpression(AmountPattern(VexalonUnits::decimals(displayUnit())));
    // The typed minimum now counts in the new unit.
    changedAmount(amountWidget->text());
}

void TransactionView::chooseDate(int idx)
{
    if (!transactionProxyModel) return;
    const QDate current = today();
    // Every period except LastMonth and Range is open towards the future, so a transaction dated
    // later than now still shows under "Today".
    const QDateTime maxDate = TransactionFilterProxy::MAX_DATE();
    // Hidden first for every choice; the Range case alone shows it again.
    dateRangeWidget->setVisible(false);
    // An idx outside the combo yields an empty variant, which converts to 0 and so selects All.
    switch (dateWidget->itemData(idx).toInt()) {
    case All: transactionProxyModel->setDateRange(TransactionFilterProxy::MIN_DATE(), maxDate); break;
    // startOfDay() gives the first moment that exists on that local date, which matters where a
    // clock change skips midnight.
    case Today: transactionProxyModel->setDateRange(current.startOfDay(), maxDate); break;
    // On a Thursday (day 4) three days are taken off, on a Sunday (day 7) six, and on a Monday
    // none.
    case ThisWeek: {
        // Weeks start on Monday (day 1).
        const QDate startOfWeek = current.addDays(-(current.dayOfWeek() - 1));
        transactionProxyModel->setDateRange(startOfWeek.startOfDay(), maxDate);
        break;
    }
    case ThisMonth:
        transactionProxyModel->setDateRange(QDate(current.year(), current.month(), 1).startOfDay(), maxDate);
        break;
    // Both ends derive from the first of the current month, and addMonths carries over the year:
    // on 15 January 2024 the range is 1 December 2023 00:00:00 to 31 December 2023 23:59:59.
    case LastMonth: {
        const QDate startOfMonth(current.year(), current.month(), 1);
        // The proxy's range includes its end: the month ends one second
        // before the next one starts.
        transactionProxyModel->setDateRange(startOfMonth.addMonths(-1).startOfDay(),
                                            startOfMonth.startOfDay().addSecs(-1));
        break;
    }
    case ThisYear:
        transactionProxyModel->setDateRange(QDate(current.year(), 1, 1).startOfDay(), maxDate);
        break;
    case Range:
        dateRangeWidget->setVisible(true);
        // Showing the frame changes no date and so emits no dateChanged; the dates already in the
        // editors must be applied here.
        dateRangeChanged();
        break;
    }
}

// Runs for an edit of either date and when Range is chosen. From 3 March to 5 March covers 3 March
// 00:00:00 to 5 March 23:59:59, and the same date twice covers that one whole day.
void TransactionView::dateRangeChanged()
{
    if (!transactionProxyModel) return;
    // The whole to-date, to the second before the next day starts.
    transactionProxyModel->setDateRange(dateFrom->date().startOfDay(),
                                        dateTo->date().addDays(1).startOfDay().addSecs(-1));
}

void TransactionView::chooseType(int idx)
{
    if (!transactionProxyModel) return;
    transactionProxyModel->setTypeFilter(typeWidget->itemData(idx).toUInt());
}

void TransactionView::changedPrefix(const QString& prefix)
{
    if (!transactionProxyModel) return;
    transactionProxyModel->setAddressPrefix(prefix);
}

// Called for typed text and again by updateDisplayUnit, since the proxy receives a plain integer
// that no longer knows the unit it was typed in.
void TransactionView::changedAmount(const QString& amount)
{
    if (!transactionProxyModel) return;
    // The proxy compares absolute amounts, so a minimum of 0 lets every row pass this filter.
    if (amount.isEmpty()) {
        transactionProxyModel->setMinAmount(0);
        return;
    }
    qint64 amount_parsed = 0;
    if (VexalonUnits::parse(displayUnit(), amount, &amount_parsed)) {
        transactionProxyModel->setMinAmount(amount_parsed);
    } else {
        // Only a number too long for 63 bits gets here (the validator holds
        // the decimals to the unit's): it lies above every amount.
        transactionProxyModel->setMinAmount(std::numeric_limits<qint64>::max());
    }
}

void TransactionView::exportClicked()
{
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Transaction Data"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr, "transactions.csv");
    // A null name means no file was chosen; the export ends without a message.
    if (filename.isNull()) return;

    CSVModelWriter writer(filename);
    // Writing from the proxy instead of the wallet's table is what limits the file to the filtered
    // rows in their sorted order.
    writer.setModel(transactionProxyModel);
    // The custom roles answer in every column, so column 0 serves for them. Type is the exception:
    // its text is the edit value of the Type column, while TypeRole would give a number.
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::ConfirmedRole);
    writer.addColumn(tr("Date"), 0, TransactionTableModel::DateRole);
    writer.addColumn(tr("Type"), TransactionTableModel::Type, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::LabelRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::AddressRole);
    writer.addColumn(tr("Amount"), 0, TransactionTableModel::FormattedAmountRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::TxIDRole);

    if (!writer.write()) {
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
    }
}

void TransactionView::contextualMenu(const QPoint& point)
{
    // For a table the signal's point is in viewport coordinates, as indexAt expects, whereas the
    // menu needs a global position and takes the cursor's. Below the last row the index is invalid
    // and no menu opens.
    const QModelIndex index = transactionView->indexAt(point);
    if (index.isValid()) contextMenu->exec(QCursor::pos());
}

void TransactionView::copyAddress()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::AddressRole);
}

void TransactionView::copyLabel()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::LabelRole);
}

void TransactionView::copyAmount()
{
    // Copies the text without brackets, the same form the CSV export writes.
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::FormattedAmountRole);
}

void TransactionView::copyTxID()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::TxIDRole);
}

void TransactionView::editLabel()
{
    // The view has no selection model until setModel has given it a model.
    if (!transactionView->selectionModel() || !model) return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty()) return;
    AddressTableModel* addressBook = model->getAddressTableModel();
    if (!addressBook) return;

    // The address is copied out before a dialog runs, so nothing afterwards depends on the proxy
    // index, which may move or vanish if a changed label makes the proxy sort or filter again.
    const QString address = selection.at(0).data(TransactionTableModel::AddressRole).toString();
    if (address.isEmpty()) return;

    const int idx = addressBook->lookupAddress(address);
    if (idx != -1) {
        const QModelIndex entry = addressBook->index(idx, AddressTableModel::Address);
        // The entry's own type picks the dialog's mode; anything other than Receive is edited as a
        // sending address.
        const bool fReceiving = entry.data(AddressTableModel::TypeRole).toString() == AddressTableModel::Receive;
        EditAddressDialog dlg(fReceiving ? EditAddressDialog::EditReceivingAddress
                                         : EditAddressDialog::EditSendingAddress,
                              this);
        dlg.setModel(addressBook);
        dlg.loadRow(idx);
        dlg.exec();
    } else {
        // A payment made outside this window, to an address not in the book.
        EditAddressDialog dlg(EditAddressDialog::NewSendingAddress, this);
        dlg.setModel(addressBook);
        dlg.setAddress(address);
        dlg.exec();
    }
}

void TransactionView::showDetails()
{
    if (!transactionView->selectionModel()) return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty()) return;
    // The dialog gets the proxy's index as it is, and exec() blocks here until it is closed, so
    // the local object lives long enough.
    TransactionDescDialog dlg(selection.at(0));
    dlg.exec();
}

void TransactionView::focusTransaction(const QModelIndex& index)
{
    if (!transactionProxyModel) return;
    // A row hidden by the current filters maps to an invalid index: there is nothing to scroll to,
    // and the filters are not reset to reveal it, but the table still takes the focus.
    const QModelIndex targetIndex = transactionProxyModel->mapFromSource(index);
    transactionView->scrollTo(targetIndex);
    transactionView->setCurrentIndex(targetIndex);
    transactionView->setFocus();
}
