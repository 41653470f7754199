// Coin control: the selection, its estimate and the dialog over the outputs.
#include "qt/coincontroldialog.h"

#include "ui_coincontroldialog.h"

#include "qt/addresstablemodel.h"
#include "qt/optionsmodel.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/txcheck.h"
#include "script/standard.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QCursor>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <map>

// Lets the user pick which wallet outputs a payment spends and estimates the size, priority, fee
// and change of that choice. updateView builds the rows from the wallet's coins and ticks those
// already selected. A changed tick reaches viewItemChanged, which writes it straight into
// coinControl; scheduleLabels then folds a burst of ticks into one updateLabels. That reads
// coinControl and payAmounts, both static and so shared by every dialog, has estimate do the
// arithmetic and showEstimate fill the labels. A model must be set through setModel first, and
// payAmounts filled before updateLabels if change is to be worked out.
QList<qint64> CoinControlDialog::payAmounts;
// Made before main and never freed: windows that outlive the program's end
// may still read it.
CCoinControl* CoinControlDialog::coinControl = new CCoinControl();
// Counts the runs of updateLabels that had a model, so it shows how well scheduleLabels merges
// bursts of ticks.
int CoinControlDialog::nUpdateLabelsCalls = 0;

namespace {

// The amount below which a payment counts as a low output and change is shown
// red; also the amount the tool tips name.
const int64_t LOW_OUTPUT = 10'000;
// These sizes are approximations used for both the rows and the estimate. One compressed input
// with two outputs gives 148 + 2 * 34 + 10 = 226 bytes.
const unsigned int INPUT_BYTES_COMPRESSED = 148;
const unsigned int INPUT_BYTES_UNCOMPRESSED = 180;
const unsigned int OUTPUT_BYTES = 34;
const unsigned int FIXED_BYTES = 10;
const unsigned int SIZE_LIMIT = 10'000;
// Both the border between "low-medium" and "medium" in getPriorityLabel and the value at or below
// which showEstimate paints the priority red, so the two change together.
const double PRIORITY_MEDIUM = 576'000;

// Drops the unit from a formatted amount: "1.25 ZVL" gives "1.25". Text without a space comes back
// whole.
QString BeforeFirstSpace(const QString& text)
{
    const qsizetype n = text.indexOf(' ');
    return n < 0 ? text : text.left(n);
}

void ToClipboard(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

// The size of the input spending out: 180 bytes for a key the wallet holds
// uncompressed, else 148. Each key is looked up once per cache: deriving a
// public key costs far more than the rest of a row.
unsigned int InputBytes(WalletModel* model, const COutput& out, std::map<CKeyID, unsigned int>& cache)
{
    CTxDestination address;
    // Outputs without a destination, or whose destination is not a key id, are counted at the
    // compressed size, because no public key can be looked up for them.
    if (!ExtractDestination(out.tx->vout[out.i].scriptPubKey, address)) return INPUT_BYTES_COMPRESSED;
    const CKeyID* keyid = std::get_if<CKeyID>(&address);
    if (!keyid) return INPUT_BYTES_COMPRESSED;
    // The compressed size is stored before the lookup, so a key the wallet cannot supply is
    // remembered too and is not asked for again.
    const auto [it, fNew] = cache.try_emplace(*keyid, INPUT_BYTES_COMPRESSED);
    if (fNew) {
        CPubKey pubkey;
        if (model->getPubKey(*keyid, pubkey) && !pubkey.IsCompressed()) it->second = INPUT_BYTES_UNCOMPRESSED;
    }
    return it->second;
}

} // namespace

CoinControlDialog::CoinControlDialog(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::CoinControlDialog),
      model(nullptr),
      sortColumn(COLUMN_AMOUNT_INT64),
      sortOrder(Qt::DescendingOrder),
      contextMenu(nullptr),
      contextMenuItem(nullptr),
      copyTransactionHashAction(nullptr),
      fLabelsPending(false)
{
    // Must come first: the connections and tables below use widgets that setupUi creates.
    ui->setupUi(this);

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    // Kept as a member, unlike the other three actions, because showMenu switches it on and off
    // for each row.
    copyTransactionHashAction = new QAction(tr("Copy transaction ID"), this);
    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTransactionHashAction);
    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this, &CoinControlDialog::showMenu);
    connect(copyAddressAction, &QAction::triggered, this, &CoinControlDialog::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &CoinControlDialog::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &CoinControlDialog::copyAmount);
    connect(copyTransactionHashAction, &QAction::triggered, this, &CoinControlDialog::copyTransactionHash);

    // Pairs a summary label with the slot that copies it. The text is only marked for translation
    // in the table; tr(c.text) translates it when the action is made.
    struct Copy {
        const char* text;
        void (CoinControlDialog::*slot)();
        QLabel* label;
    };
    const Copy copies[] = {
        {QT_TR_NOOP("Copy quantity"), &CoinControlDialog::clipboardQuantity, ui->labelCoinControlQuantity},
        {QT_TR_NOOP("Copy amount"), &CoinControlDialog::clipboardAmount, ui->labelCoinControlAmount},
        {QT_TR_NOOP("Copy fee"), &CoinControlDialog::clipboardFee, ui->labelCoinControlFee},
        {QT_TR_NOOP("Copy after fee"), &CoinControlDialog::clipboardAfterFee, ui->labelCoinControlAfterFee},
        {QT_TR_NOOP("Copy bytes"), &CoinControlDialog::clipboardBytes, ui->labelCoinControlBytes},
        {QT_TR_NOOP("Copy priority"), &CoinControlDialog::clipboardPriority, ui->labelCoinControlPriority},
        {QT_TR_NOOP("Copy low output"), &CoinControlDialog::clipboardLowOutput, ui->labelCoinControlLowOutput},
        {QT_TR_NOOP("Copy change"), &CoinControlDialog::clipboardChange, ui->labelCoinControlChange},
    };
    for (const Copy& c : copies) {
        QAction* action = new QAction(tr(c.text), this);
        connect(action, &QAction::triggered, this, c.slot);
        c.label->addAction(action);
    }

    connect(ui->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(ui->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    // Connected before any row exists, so each later change to a row in the tree passes through
    // viewItemChanged, those made by code included.
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    ui->treeWidget->header()->setSectionsClickable(true);
    connect(ui->treeWidget->header(), &QHeaderView::sectionClicked, this, &CoinControlDialog::headerSectionClicked);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(ui->pushButtonSelectAll, &QPushButton::clicked, this, &CoinControlDialog::buttonSelectAllClicked);

    ui->treeWidget->setColumnWidth(COLUMN_CHECKBOX, 84);
    ui->treeWidget->setColumnWidth(COLUMN_AMOUNT, 100);
    ui->treeWidget->setColumnWidth(COLUMN_LABEL, 170);
    ui->treeWidget->setColumnWidth(COLUMN_ADDRESS, 290);
    ui->treeWidget->setColumnWidth(COLUMN_DATE, 110);
    ui->treeWidget->setColumnWidth(COLUMN_CONFIRMATIONS, 100);
    ui->treeWidget->setColumnWidth(COLUMN_PRIORITY, 100);
    // The columns from COLUMN_TXHASH to COLUMN_PRIORITY_INT64 hold sort keys and the outpoint, not
    // text for the user. The loop relies on their numbers being consecutive, so a visible column
    // must not be placed between them.
    for (int column = COLUMN_TXHASH; column <= COLUMN_PRIORITY_INT64; column++)
        ui->treeWidget->setColumnHidden(column, true);

    // The tree is still empty here; this sets the header's indicator, and updateView later sorts
    // by the same stored column and order.
    sortView(COLUMN_AMOUNT_INT64, Qt::DescendingOrder);
}

CoinControlDialog::~CoinControlDialog()
{
    delete ui;
}

// The dialog fills itself only when the options and address table models exist as well. A null
// model leaves the rows as they are, and the slots that need a model then do nothing.
void CoinControlDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (model && model->getOptionsModel() && model->getAddressTableModel()) {
        updateView();
        updateLabels(model, this);
    }
}

// Pads on the left so that numbers compared as text sort by value: with width 8, 9 and 10 become "
// 9" and "      10", while unpadded "10" would come before "9". This holds for non-negative
// numbers that fit the width, since longer text is returned uncut.
QString CoinControlDialog::strPad(QString text, int nLength, const QString& fill)
{
    // An empty fill has to return here, as the loop below would never reach the length.
    if (text.length() >= nLength || fill.isEmpty()) return text;
    // The fill is built once and put in front, not prepended piece by piece.
    QString pad;
    while (pad.length() + text.length() < nLength) pad += fill;
    return pad + text;
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button)
{
    // Closing undoes nothing: ticks were written to coinControl as they were made. Buttons of
    // other roles are ignored here.
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole) done(QDialog::Accepted);
}

// Works as a toggle: if a top-level row is ticked, even partly, everything is cleared; only when
// none is ticked are all selected. In tree mode the top-level rows are addresses, and setting one
// passes its state on to its outputs.
void CoinControlDialog::buttonSelectAllClicked()
{
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        if (ui->treeWidget->topLevelItem(i)->checkState(COLUMN_CHECKBOX) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    }
    // A disabled tree tells viewItemChanged not to schedule the labels. The selection is still
    // updated for each output, and the single updateLabels at the end covers them all.
    ui->treeWidget->setEnabled(false);
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        QTreeWidgetItem* item = ui->treeWidget->topLevelItem(i);
        if (item->checkState(COLUMN_CHECKBOX) != state) item->setCheckState(COLUMN_CHECKBOX, state);
    }
    ui->treeWidget->setEnabled(true);
    updateLabels(model, this);
}

void CoinControlDialog::showMenu(const QPoint& point)
{
    QTreeWidgetItem* item = ui->treeWidget->itemAt(point);
    if (!item) return;
    // The copy slots read this pointer without a null check, so it has to be set before the menu
    // opens.
    contextMenuItem = item;
    // Address rows in tree mode carry no transaction id; output rows hold one of 64 hex digits.
    // viewItemChanged tells the two kinds apart by the same length.
    copyTransactionHashAction->setEnabled(item->text(COLUMN_TXHASH).length() == 64);
    contextMenu->exec(QCursor::pos());
}

void CoinControlDialog::copyAmount()
{
    ToClipboard(contextMenuItem->text(COLUMN_AMOUNT));
}

void CoinControlDialog::copyLabel()
{
    // In tree mode updateView leaves the label of an output empty when it pays to the address of
    // its group, so the text is taken from the parent row. copyAddress does the same for the
    // address.
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(COLUMN_LABEL).isEmpty() && contextMenuItem->parent())
        ToClipboard(contextMenuItem->parent()->text(COLUMN_LABEL));
    else
        ToClipboard(contextMenuItem->text(COLUMN_LABEL));
}

void CoinControlDialog::copyAddress()
{
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(COLUMN_ADDRESS).isEmpty() &&
        contextMenuItem->parent())
        ToClipboard(contextMenuItem->parent()->text(COLUMN_ADDRESS));
    else
        ToClipboard(contextMenuItem->text(COLUMN_ADDRESS));
}

void CoinControlDialog::copyTransactionHash()
{
    ToClipboard(contextMenuItem->text(COLUMN_TXHASH));
}

void CoinControlDialog::clipboardQuantity()
{
    ToClipboard(ui->labelCoinControlQuantity->text());
}

void CoinControlDialog::clipboardAmount()
{
    ToClipboard(BeforeFirstSpace(ui->labelCoinControlAmount->text()));
}

void CoinControlDialog::clipboardFee()
{
    ToClipboard(BeforeFirstSpace(ui->labelCoinControlFee->text()));
}

void CoinControlDialog::clipboardAfterFee()
{
    ToClipboard(BeforeFirstSpace(ui->labelCoinControlAfterFee->text()));
}

void CoinControlDialog::clipboardBytes()
{
    // Copied as displayed, so the leading "~" that showEstimate puts before a non-zero size goes
    // along.
    ToClipboard(ui->labelCoinControlBytes->text());
}

void CoinControlDialog::clipboardPriority()
{
    ToClipboard(ui->labelCoinControlPriority->text());
}

void CoinControlDialog::clipboardLowOutput()
{
    ToClipboard(ui->labelCoinControlLowOutput->text());
}

void CoinControlDialog::clipboardChange()
{
    ToClipboard(BeforeFirstSpace(ui->labelCoinControlChange->text()));
}

// Takes the real sort column, which for amount and priority is a hidden one with padded numbers,
// and puts the indicator on the visible column beside it. Remembering both values lets updateView
// restore the order after a rebuild.
void CoinControlDialog::sortView(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;
    ui->treeWidget->sortItems(column, order);
    const int nShown = column == COLUMN_AMOUNT_INT64 ? COLUMN_AMOUNT
                       : column == COLUMN_PRIORITY_INT64 ? COLUMN_PRIORITY
                                                        : column;
    ui->treeWidget->header()->setSortIndicator(nShown, order);
}

void CoinControlDialog::headerSectionClicked(int logicalIndex)
{
    if (logicalIndex == COLUMN_CHECKBOX) {
        // Nothing sorts by the check boxes: the indicator goes back.
        const int nShown = sortColumn == COLUMN_AMOUNT_INT64 ? COLUMN_AMOUNT
                           : sortColumn == COLUMN_PRIORITY_INT64 ? COLUMN_PRIORITY
                                                                : sortColumn;
        ui->treeWidget->header()->setSortIndicator(nShown, sortOrder);
        return;
    }
    // Visible amounts and priorities are formatted text that would not sort by value, so a click
    // on them is turned into a sort by their hidden keys. This must happen before the comparison
    // with sortColumn, which holds the hidden number.
    if (logicalIndex == COLUMN_AMOUNT) logicalIndex = COLUMN_AMOUNT_INT64;
    if (logicalIndex == COLUMN_PRIORITY) logicalIndex = COLUMN_PRIORITY_INT64;
    // A second click on the same column reverses it. From the initial descending amounts, a click
    // on the amount header gives ascending; a click on the address header then starts ascending.
    if (sortColumn == logicalIndex) {
        sortOrder = sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        sortColumn = logicalIndex;
        // Dates, confirmations, amounts and priorities start with the largest.
        const bool fDescending = sortColumn == COLUMN_DATE || sortColumn == COLUMN_CONFIRMATIONS ||
                                 sortColumn == COLUMN_AMOUNT_INT64 || sortColumn == COLUMN_PRIORITY_INT64;
        sortOrder = fDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    sortView(sortColumn, sortOrder);
}

void CoinControlDialog::radioTreeMode(bool checked)
{
    // Switching modes toggles both radio buttons, and only the one being checked rebuilds the
    // list, so it is built once. The labels need no update, since the selection lives in
    // coinControl and does not change.
    if (checked && model) updateView();
}

void CoinControlDialog::radioListMode(bool checked)
{
    if (checked && model) updateView();
}

void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column)
{
    // Address rows stop here because they have no transaction id; their outputs raise their own
    // notices when a group is ticked. Changes to other columns are not about selection.
    if (column != COLUMN_CHECKBOX || item->text(COLUMN_TXHASH).length() != 64) return;
    const COutPoint outpoint(uint256(item->text(COLUMN_TXHASH).toStdString()),
                             item->text(COLUMN_VOUT_INDEX).toUInt());
    if (item->checkState(COLUMN_CHECKBOX) == Qt::Unchecked)
        coinControl->UnSelect(outpoint);
    else
        coinControl->Select(outpoint);
    // Disabled means that code is changing rows in bulk and the labels are left to it.
    if (ui->treeWidget->isEnabled()) scheduleLabels();
}

// Ticking an address with 50 outputs raises 50 notices. The first sets the flag and queues a
// zero-delay timer, the others return at once, and updateLabels runs once when control is back in
// the event loop.
void CoinControlDialog::scheduleLabels()
{
    if (fLabelsPending) return;
    fLabelsPending = true;
    // With this as the context object, the queued call is dropped if the dialog is destroyed
    // before it runs.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so that a change made from then on can queue a new one.
        fLabelsPending = false;
        updateLabels(model, this);
    });
}

// Turns a priority into a word, with strict comparisons: exactly 576,000 is still "low-medium".
// Above it the steps are 57,600,000 for "medium-high", 576,000,000 for "high" and 5,760,000,000
// for "highest"; below it "low-medium" ends at 5,760 and "low" at 58.
QString CoinControlDialog::getPriorityLabel(double dPriority)
{
    if (dPriority > PRIORITY_MEDIUM) {
        if (dPriority > 10'000 * PRIORITY_MEDIUM) return tr("highest");
        if (dPriority > 1'000 * PRIORITY_MEDIUM) return tr("high");
        if (dPriority > 100 * PRIORITY_MEDIUM) return tr("medium-high");
        return tr("medium");
    }
    if (dPriority > PRIORITY_MEDIUM / 100) return tr("low-medium");
    if (dPriority > 58) return tr("low");
    return tr("lowest");
}

// Pure arithmetic on its arguments plus GetMinFee, with no access to widgets or the model. Amounts
// are in the smallest unit and nBytes of each input comes from InputBytes.
CoinControlDialog::Estimate CoinControlDialog::estimate(const QList<qint64>& amounts, const std::vector<Input>& inputs,
                                                        int64_t nFeePerKB)
{
    Estimate e;
    for (qint64 amount : amounts) {
        e.nPayAmount += amount;
        // An amount of zero is not flagged as low: a recipient whose amount is still empty should
        // not raise the warning.
        if (amount > 0 && amount < LOW_OUTPUT) e.fLowOutput = true;
    }

    double dPrioritySum = 0;
    unsigned int nInputBytes = 0;
    for (const Input& in : inputs) {
        e.nQuantity++;
        e.nAmount += in.nValue;
        // Each input weighs its value times its depth plus one, so an unconfirmed output still
        // counts once. The sum is a double because value times depth could outgrow 64 bits.
        dPrioritySum += static_cast<double>(in.nValue) * (in.nDepth + 1);
        nInputBytes += in.nBytes;
    }
    // With nothing selected, only the payment total and the low-output flag are filled in; size,
    // fee and change keep their initial values.
    if (e.nQuantity == 0) return e;

    // One output per payment and one for change; two when nothing is paid yet.
    const unsigned int nOutputBytes =
        amounts.empty() ? 2 * OUTPUT_BYTES : (static_cast<unsigned int>(amounts.size()) + 1) * OUTPUT_BYTES;
    // For example, one compressed input and two payments give 148 + 3 * 34 + 10 = 260 bytes.
    e.nBytes = nInputBytes + nOutputBytes + FIXED_BYTES;
    e.dPriority = dPrioritySum / e.nBytes;

    // Every started block of 1000 bytes is charged in full, through integer division: 260 bytes
    // cost one nFeePerKB, and 1000 bytes already cost two.
    const int64_t nFeeBySetting = nFeePerKB * (1 + static_cast<int64_t>(e.nBytes / 1000));
    // No transaction has been built yet, so an empty one is passed and the estimated size is given
    // separately.
    const int64_t nMinFee = GetMinFee(CTransaction(), 1, GMF_SEND, e.nBytes);
    e.nFee = std::max(nFeeBySetting, nMinFee);

    // Change is worked out only against a payment. Inputs of 1,000,000 with a fee of 10,000 and
    // payments of 900,000 leave 90,000. A negative result means the selection is too small, and
    // showEstimate relies on that sign.
    if (e.nPayAmount > 0) {
        e.nChange = e.nAmount - e.nFee - e.nPayAmount;
        // No change output then; the fee stays that of the larger size.
        if (e.nChange == 0) e.nBytes -= OUTPUT_BYTES;
    }
    // Inputs worth less than the fee show zero here, not a negative amount.
    e.nAfterFee = std::max<int64_t>(e.nAmount - e.nFee, 0);
    return e;
}

// Looks the labels up by object name in the given dialog and not through ui, so another dialog can
// show the same summary. Apart from labelCoinControlInsuffFunds, each name used here must exist in
// that dialog, as the pointers are used unchecked.
void CoinControlDialog::showEstimate(const Estimate& e, int unit, QDialog* dialog)
{
    auto label = [dialog](const char* name) { return dialog->findChild<QLabel*>(name); };
    QLabel* l1 = label("labelCoinControlQuantity");
    QLabel* l2 = label("labelCoinControlAmount");
    QLabel* l3 = label("labelCoinControlFee");
    QLabel* l4 = label("labelCoinControlAfterFee");
    QLabel* l5 = label("labelCoinControlBytes");
    QLabel* l6 = label("labelCoinControlPriority");
    QLabel* l7 = label("labelCoinControlLowOutput");
    QLabel* l8 = label("labelCoinControlChange");

    // Low output and change mean nothing without a payment, so their labels and captions are
    // greyed out until there is one.
    const bool fPaying = e.nPayAmount > 0;
    label("labelCoinControlLowOutputText")->setEnabled(fPaying);
    l7->setEnabled(fPaying);
    label("labelCoinControlChangeText")->setEnabled(fPaying);
    l8->setEnabled(fPaying);

    l1->setText(QString::number(e.nQuantity));
    l2->setText(VexalonUnits::formatWithUnit(unit, e.nAmount));
    l3->setText(VexalonUnits::formatWithUnit(unit, e.nFee));
    l4->setText(VexalonUnits::formatWithUnit(unit, e.nAfterFee));
    l5->setText((e.nBytes > 0 ? "~" : "") + QString::number(e.nBytes));
    l6->setText(e.nQuantity > 0 ? getPriorityLabel(e.dPriority) : QString());
    l7->setText(e.fLowOutput ? tr("yes") : tr("no"));
    l8->setText(VexalonUnits::formatWithUnit(unit, e.nChange));

    const QString red = "color:red;";
    l5->setStyleSheet(e.nBytes >= SIZE_LIMIT ? red : QString());
    l6->setStyleSheet(e.dPriority <= PRIORITY_MEDIUM ? red : QString());
    l7->setStyleSheet(e.fLowOutput ? red : QString());
    // Zero change is not red, as no change output is made then; negative change is reported by the
    // insufficient-funds label instead.
    l8->setStyleSheet(e.nChange > 0 && e.nChange < LOW_OUTPUT ? red : QString());

    const QString low = VexalonUnits::formatWithUnit(unit, LOW_OUTPUT);
    l5->setToolTip(tr("This label turns red, if the transaction size is bigger than 10000 bytes.\n\n This means a fee "
                      "of at least %1 per kb is required.\n\n Can vary +/- 1 Byte per input.")
                       .arg(low));
    l6->setToolTip(tr("Transactions with higher priority get more likely into a block.\n\nThis label turns red, if "
                      "the priority is smaller than \"medium\".\n\n This means a fee of at least %1 per kb is "
                      "required.")
                       .arg(low));
    l7->setToolTip(tr("This label turns red, if any recipient receives an amount smaller than %1.\n\n This means a "
                      "fee of at least %2 is required. \n\n Amounts below 0.546 times the minimum relay fee are "
                      "shown as DUST.")
                       .arg(low, low));
    l8->setToolTip(tr("This label turns red, if the change is smaller than %1.\n\n This means a fee of at least %2 "
                      "is required.")
                       .arg(low, low));
    label("labelCoinControlBytesText")->setToolTip(l5->toolTip());
    label("labelCoinControlPriorityText")->setToolTip(l6->toolTip());
    label("labelCoinControlLowOutputText")->setToolTip(l7->toolTip());
    label("labelCoinControlChangeText")->setToolTip(l8->toolTip());

    // Optional, so a dialog without this label can still show the rest.
    if (QLabel* insufficient = label("labelCoinControlInsuffFunds")) insufficient->setVisible(e.nChange < 0);
}

// Recomputes the summary from the shared selection, not from the rows, so it also works for a
// dialog that has no coin list. A null model leaves the labels untouched.
void CoinControlDialog::updateLabels(WalletModel* model, QDialog* dialog)
{
    if (!model) return;
    nUpdateLabelsCalls++;

    std::vector<COutPoint> vOutpoints;
    coinControl->ListSelected(vOutpoints);
    std::vector<COutput> vOutputs;
    model->getOutputs(vOutpoints, vOutputs);

    std::vector<Input> inputs;
    // Lives for one call only, so each key is looked up once per update and the next update asks
    // the wallet again.
    std::map<CKeyID, unsigned int> sizes;
    for (const COutput& out : vOutputs) {
        // The send skips what was spent since it was chosen; so does the estimate.
        if (model->isSpent(COutPoint(out.tx->GetHash(), out.i))) continue;
        inputs.push_back({out.tx->vout[out.i].nValue, out.nDepth, InputBytes(model, out, sizes)});
    }

    const Estimate e = estimate(payAmounts, inputs, nTransactionFee);
    const int unit = model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : VexalonUnits::ZVL;
    showEstimate(e, unit, dialog);
}

// Rebuilds all rows from the wallet. The model must not be null, which the callers check. Clearing
// the tree loses no selection, since the ticks are restored from coinControl.
void CoinControlDialog::updateView()
{
    const bool treeMode = ui->radioTreeMode->isChecked();
    ui->treeWidget->clear();
    // Off: the check-box handler leaves the labels alone while rows are made.
    ui->treeWidget->setEnabled(false);
    const Qt::ItemFlags flgCheckbox = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    // An address row takes its tick from its children: all ticked, none, or partly ticked. Ticking
    // it sets the children.
    const Qt::ItemFlags flgTristate = flgCheckbox | Qt::ItemIsAutoTristate;

    const int nDisplayUnit = model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : VexalonUnits::ZVL;
    AddressTableModel* addressTable = model->getAddressTableModel();
    const QColor background(248, 247, 246);

    std::map<QString, std::vector<COutput>> mapCoins;
    model->listCoins(mapCoins);

    QList<QTreeWidgetItem*> topLevel;
    // Many outputs share a script, an address and a transaction: each address
    // text, label, size, id and date is made once per view.
    std::map<CKeyID, unsigned int> sizes;
    struct Destination {
        QString address;  // empty: no destination
        unsigned int nInputSize;
    };
    // Keyed by script because both the address and the input size follow from the script alone.
    std::map<CScript, Destination> destinations;
    QHash<QString, QString> labels;
    // Returns the label by value, as a later insert may move the entries of the hash. Addresses
    // without a label are stored as "(no label)", so they too are looked up once.
    auto labelOf = [&](const QString& address) {
        const auto it = labels.constFind(address);
        if (it != labels.constEnd()) return *it;
        QString label = addressTable ? addressTable->labelForAddress(address) : QString();
        if (label.isEmpty()) label = tr("(no label)");
        labels.insert(address, label);
        return label;
    };
    struct TxTexts {
        uint256 hash;
        QString hash_hex;
        QString date;
    };
    // Keyed by pointer: outputs of one transaction share out.tx, and the hash, its hex text and
    // the date are made for the first of them.
    QHash<const CWalletTx*, TxTexts> txTexts;
    for (const auto& [sWalletAddress, vOutputs] : mapCoins) {
        const QString sWalletLabel = labelOf(sWalletAddress);

        // Rows are filled before they join the tree, so that filling them
        // raises no change notices.
        QTreeWidgetItem* itemWalletAddress = nullptr;
        if (treeMode) {
            itemWalletAddress = new QTreeWidgetItem();
            itemWalletAddress->setFlags(flgTristate);
            itemWalletAddress->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
            for (int i = 0; i < ui->treeWidget->columnCount(); i++)
                itemWalletAddress->setBackground(i, background);
            itemWalletAddress->setText(COLUMN_LABEL, sWalletLabel);
            itemWalletAddress->setText(COLUMN_ADDRESS, sWalletAddress);
            topLevel.append(itemWalletAddress);
        }

        int64_t nSum = 0;
        double dPrioritySum = 0;
        int nChildren = 0;
        unsigned int nInputSum = 0;
        for (const COutput& out : vOutputs) {
            const int64_t nValue = out.tx->vout[out.i].nValue;
            nSum += nValue;
            nChildren++;

            QTreeWidgetItem* itemOutput = new QTreeWidgetItem();
            itemOutput->setFlags(flgCheckbox);
            itemOutput->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);

            const CScript& script = out.tx->vout[out.i].scriptPubKey;
            auto itDest = destinations.find(script);
            if (itDest == destinations.end()) {
                Destination d{QString(), INPUT_BYTES_COMPRESSED};
                CTxDestination outputAddress;
                if (ExtractDestination(script, outputAddress)) {
                    d.address = QString::fromStdString(CVexalonAddress(outputAddress).ToString());
                    d.nInputSize = InputBytes(model, out, sizes);
                }
                itDest = destinations.emplace(script, d).first;
            }
            const QString& sAddress = itDest->second.address;
            const unsigned int nInputSize = itDest->second.nInputSize;
            // In tree mode the address is shown on an output only when it differs from that of its
            // group; the copy slots fall back to the parent for the rest.
            if (!sAddress.isEmpty() && (!treeMode || sAddress != sWalletAddress))
                itemOutput->setText(COLUMN_ADDRESS, sAddress);

            // listCoins groups coins under a wallet address, and an output paying to a different
            // one is labelled as change from that address.
            if (sAddress != sWalletAddress) {
                // Change, or an output without an address.
                itemOutput->setText(COLUMN_LABEL, tr("(change)"));
                itemOutput->setToolTip(COLUMN_LABEL, tr("change from %1 (%2)").arg(sWalletLabel, sWalletAddress));
            } else if (!treeMode) {
                itemOutput->setText(COLUMN_LABEL, labelOf(sAddress));
            }

            auto itTx = txTexts.find(out.tx);
            if (itTx == txTexts.end()) {
                const uint256 hash = out.tx->GetHash();
                itTx = txTexts.insert(out.tx, {hash, QString::fromStdString(hash.GetHex()),
                                               QDateTime::fromSecsSinceEpoch(out.tx->GetTxTime(), Qt::UTC)
                                                   .toString("yy-MM-dd hh:mm")});
            }

            itemOutput->setText(COLUMN_AMOUNT, VexalonUnits::format(nDisplayUnit, nValue));
            // The plain number is the sort key for the formatted amount next to it.
            itemOutput->setText(COLUMN_AMOUNT_INT64, strPad(QString::number(nValue), 15, " "));
            itemOutput->setText(COLUMN_DATE, itTx->date);
            // This visible column is its own sort key, hence the padding.
            itemOutput->setText(COLUMN_CONFIRMATIONS, strPad(QString::number(out.nDepth), 8, " "));

            // Two outputs and the fixed part: 78 bytes besides the input.
            const double dPriority = (static_cast<double>(nValue) / (nInputSize + 78)) * (out.nDepth + 1);
            // For example, 1,000,000 at depth 6 with a 148-byte input gives 1,000,000 / 226 * 7,
            // about 30,973, which is "low-medium".
            itemOutput->setText(COLUMN_PRIORITY, getPriorityLabel(dPriority));
            itemOutput->setText(COLUMN_PRIORITY_INT64,
                                strPad(QString::number(static_cast<int64_t>(dPriority)), 20, " "));
            dPrioritySum += static_cast<double>(nValue) * (out.nDepth + 1);
            nInputSum += nInputSize;

            itemOutput->setText(COLUMN_TXHASH, itTx->hash_hex);
            itemOutput->setText(COLUMN_VOUT_INDEX, QString::number(out.i));
            // Done before the row joins the tree, so restoring a tick does not reach
            // viewItemChanged and write the selection again.
            if (coinControl->IsSelected(itTx->hash, out.i)) itemOutput->setCheckState(COLUMN_CHECKBOX, Qt::Checked);

            if (treeMode)
                itemWalletAddress->addChild(itemOutput);
            else
                topLevel.append(itemOutput);
        }

        if (treeMode) {
            // The priority of spending the whole group in one transaction: the fixed part and two
            // outputs are counted once, not per output.
            const double dPriority = dPrioritySum / (nInputSum + 78);
            itemWalletAddress->setText(COLUMN_CHECKBOX, "(" + QString::number(nChildren) + ")");
            itemWalletAddress->setText(COLUMN_AMOUNT, VexalonUnits::format(nDisplayUnit, nSum));
            itemWalletAddress->setText(COLUMN_AMOUNT_INT64, strPad(QString::number(nSum), 15, " "));
            itemWalletAddress->setText(COLUMN_PRIORITY, getPriorityLabel(dPriority));
            itemWalletAddress->setText(COLUMN_PRIORITY_INT64,
                                       strPad(QString::number(static_cast<int64_t>(dPriority)), 20, " "));
        }
    }
    // The tree takes ownership of the rows here, added in one go.
    ui->treeWidget->addTopLevelItems(topLevel);

    if (treeMode) {
        // Opens groups in which only some outputs are selected, where the address row alone would
        // not show which ones.
        for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++)
            if (ui->treeWidget->topLevelItem(i)->checkState(COLUMN_CHECKBOX) == Qt::PartiallyChecked)
                ui->treeWidget->topLevelItem(i)->setExpanded(true);
    }

    // New rows arrive in the order of mapCoins, so the user's last choice of column and order is
    // applied again.
    sortView(sortColumn, sortOrder);
    // From here on, ticks by the user update the labels again.
    ui->treeWidget->setEnabled(true);
}
