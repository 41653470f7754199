// The send page of the main window.
#include "qt/sendcoinsdialog.h"

#include "ui_sendcoinsdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/coincontroldialog.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/sendcoinsentry.h"
#include "qt/vexalonamountfield.h"
#include "qt/vexalonunits.h"

#include "chain/base58.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

// Room for the "..." the wallet puts on each side of the comment.
const int SendCoinsDialog::MAX_COMMENT_BYTES = static_cast<int>(MAX_TX_COMMENT_LEN) - 6;

namespace {

// Serves as the sample in the change address placeholder. The recipient field in
// sendcoinsentry.cpp carries its own copy of this literal, so a change here does not reach it.
const char* const EXAMPLE_ADDRESS = "Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H";

// Cuts the unit off a formatted amount for the clipboard: "1.50 ABC" gives "1.50". indexOf returns
// -1 when there is no space, and the text then comes back whole; a text that starts with a space
// gives an empty string.
QString BeforeFirstSpace(const QString& text)
{
    const qsizetype n = text.indexOf(' ');
    return n < 0 ? text : text.left(n);
}

} // namespace

// Builds the page with one empty row and no model. Until setModel supplies one, Send returns at
// once and coinControlUpdateLabels does nothing, so the addEntry call below can run this early.
SendCoinsDialog::SendCoinsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SendCoinsDialog), model(nullptr), fNewRecipientAllowed(true)
{
    // Also connects slots by name: on_sendButton_clicked has no connect of its own here, so
    // renaming the slot or the button in the form cuts the link without a compile error.
    ui->setupUi(this);

    ui->lineEditCoinControlChange->setPlaceholderText(tr("Enter a Zelvo address (e.g. %1)").arg(EXAMPLE_ADDRESS));
    // The number is plain text for the translators. The limit that Send enforces is
    // MAX_COMMENT_BYTES, which follows MAX_TX_COMMENT_LEN, so this string has to be changed by
    // hand along with it.
    ui->editTxComment->setPlaceholderText(
        tr("Enter a transaction comment (MAX 134 bytes) (Note: This information is public)"));

    addEntry();

    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);

    ui->lineEditCoinControlChange->setFont(GUIUtil::addressFont());
    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this, &SendCoinsDialog::coinControlButtonClicked);
    connect(ui->checkBoxCoinControlChange, &QCheckBox::stateChanged, this, &SendCoinsDialog::coinControlChangeChecked);
    connect(ui->lineEditCoinControlChange, &QLineEdit::textEdited, this, &SendCoinsDialog::coinControlChangeEdited);

    // One row per "Copy" action. QT_TR_NOOP only marks the text for translation; tr(c.text) looks
    // it up when the action is made. The table may die with the constructor, since connect copies
    // the slot pointer and the actions belong to the dialog.
    struct Copy {
        const char* text;
        void (SendCoinsDialog::*slot)();
        QLabel* label;
    };
    const Copy copies[] = {
        {QT_TR_NOOP("Copy quantity"), &SendCoinsDialog::coinControlClipboardQuantity, ui->labelCoinControlQuantity},
        {QT_TR_NOOP("Copy amount"), &SendCoinsDialog::coinControlClipboardAmount, ui->labelCoinControlAmount},
        {QT_TR_NOOP("Copy fee"), &SendCoinsDialog::coinControlClipboardFee, ui->labelCoinControlFee},
        {QT_TR_NOOP("Copy after fee"), &SendCoinsDialog::coinControlClipboardAfterFee, ui->labelCoinControlAfterFee},
        {QT_TR_NOOP("Copy bytes"), &SendCoinsDialog::coinControlClipboardBytes, ui->labelCoinControlBytes},
        {QT_TR_NOOP("Copy priority"), &SendCoinsDialog::coinControlClipboardPriority, ui->labelCoinControlPriority},
        {QT_TR_NOOP("Copy low output"), &SendCoinsDialog::coinControlClipboardLowOutput,
         ui->labelCoinControlLowOutput},
        {QT_TR_NOOP("Copy change"), &SendCoinsDialog::coinControlClipboardChange, ui->labelCoinControlChange},
    };
    for (const Copy& c : copies) {
        QAction* action = new QAction(tr(c.text), this);
        connect(action, &QAction::triggered, this, c.slot);
        c.label->addAction(action);
    }

    fNewRecipientAllowed = true;
}

SendCoinsDialog::~SendCoinsDialog()
{
    // Frees only the struct of pointers; the widgets it points to are children of the dialog and
    // go with it.
    delete ui;
}

// Stores the pointer even when it is null or has no options model, but connects nothing then.
// Handing the model to the rows clears them, so recipients typed before this call are lost.
void SendCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model || !model->getOptionsModel()) return;

    for (int i = 0; i < ui->entries->count(); i++)
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget())) entry->setModel(model);

    // Shown once by hand, because balanceChanged reports only later changes.
    setBalance(model->getBalance(), model->getStake(), model->getUnconfirmedBalance(), model->getImmatureBalance());
    connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    OptionsModel* options = model->getOptionsModel();
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    // Second slot on the same signal: the balance is redrawn first, then the coin control amounts,
    // both in the new unit.
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(options, &OptionsModel::coinControlFeaturesChanged, this, &SendCoinsDialog::coinControlFeatureChanged);
    connect(options, &OptionsModel::transactionFeeChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    ui->frameCoinControl->setVisible(options->getCoinControlFeatures());
    coinControlUpdateLabels();
}

// Checks every row and the comment before giving up, so that one press of Send marks all the wrong
// fields. Nothing is sent unless all of them pass.
void SendCoinsDialog::on_sendButton_clicked()
{
    if (!model || !model->getOptionsModel()) return;

    const QString comment = ui->editTxComment->text();

    QList<SendCoinsRecipient> recipients;
    bool valid = true;
    for (int i = 0; i < ui->entries->count(); i++) {
        auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (!entry) continue;
        if (entry->validate())
            recipients.append(entry->getValue());
        else
            valid = false;
    }
    // The wallet would cut a longer comment silently, even inside a character.
    if (comment.toUtf8().size() > MAX_COMMENT_BYTES) {
        // Bytes count, not characters: 100 letters "é" are 200 bytes in UTF-8.
        ui->editTxComment->setValid(false);
        valid = false;
    }
    if (!valid || recipients.isEmpty()) return;

    // Returns once its message boxes are closed, with fNewRecipientAllowed true again on each
    // path. The loop below still tests the flag on every turn: while it is false, pasteEntry puts
    // the recipient back into the queue, which would then never run empty.
    send(comment, recipients);

    // What arrived meanwhile, now that the page may change again.
    while (fNewRecipientAllowed && !pendingRecipients.isEmpty()) pasteEntry(pendingRecipients.takeFirst());
}

// Relies on the caller having checked the model and its options model. Each early return has to
// set fNewRecipientAllowed back to true, or later payment requests would stay queued.
void SendCoinsDialog::send(const QString& comment, const QList<SendCoinsRecipient>& recipients)
{
    const int unit = model->getOptionsModel()->getDisplayUnit();

    QStringList formatted;
    for (const SendCoinsRecipient& rcp : recipients) {
        // The question is shown as rich text, so the label, which is free text, is escaped. The
        // three values go into one arg call, which replaces all the markers in a single pass; with
        // chained calls a label containing "%3" would swallow the address.
        formatted.append(tr("<b>%1</b> to %2 (%3)")
                             .arg(VexalonUnits::formatWithUnit(unit, rcp.amount), GUIUtil::HtmlEscape(rcp.label),
                                  rcp.address));
    }

    // Set before the question opens: a message box runs its own event loop, in which a payment URI
    // can arrive. pasteEntry then queues it instead of changing the rows the user is being asked
    // about.
    fNewRecipientAllowed = false;

    // Cancel is the default button, so a stray Return does not send.
    const QMessageBox::StandardButton retval =
        QMessageBox::question(this, tr("Confirm send coins"),
                              tr("Are you sure you want to send %1?").arg(formatted.join(tr(" and "))),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (retval != QMessageBox::Yes) {
        fNewRecipientAllowed = true;
        return;
    }

    // A named local, so that it lasts until this method returns; a temporary would be gone before
    // the coins are sent. When the context is not valid the page keeps its entries and no message
    // is shown.
    const WalletModel::UnlockContext ctx(model->requestUnlock());
    if (!ctx.isValid()) {
        fNewRecipientAllowed = true;
        return;
    }

    // The selection is process-wide and outlives the option, so null is passed while the features
    // are off to keep it out of the payment.
    const CCoinControl* coinControl =
        model->getOptionsModel()->getCoinControlFeatures() ? CoinControlDialog::coinControl : nullptr;
    const WalletModel::SendCoinsReturn sendstatus =
        sendFunction ? sendFunction(model, comment, recipients, coinControl)
                     : model->sendCoins(comment, recipients, coinControl);

    // Stays empty for OK and Aborted, and an empty text means no warning box below.
    QString text;
    switch (sendstatus.status) {
    case WalletModel::OK:
        // Clears the page, which already refreshes the coin control labels, but with the old
        // inputs still selected. Hence the second refresh after UnSelectAll.
        accept();
        CoinControlDialog::coinControl->UnSelectAll();
        coinControlUpdateLabels();
        break;
    case WalletModel::InvalidAmount:
        text = tr("The amount to pay must be larger than 0.");
        break;
    case WalletModel::InvalidAddress:
        text = tr("The recipient address is not valid, please recheck.");
        break;
    case WalletModel::AmountExceedsBalance:
        text = tr("The amount exceeds your balance.");
        break;
    case WalletModel::AmountWithFeeExceedsBalance:
        text = tr("The total exceeds your balance when the %1 transaction fee is included.")
                   .arg(VexalonUnits::formatWithUnit(unit, sendstatus.fee));
        break;
    case WalletModel::DuplicateAddress:
        text = tr("Duplicate address found, can only send to each address once per send operation.");
        break;
    case WalletModel::TransactionCreationFailed:
        text = tr("Error: Transaction creation failed!");
        break;
    case WalletModel::TransactionCommitFailed:
        text = tr("Error: The transaction was rejected. This might happen if some of the coins in your wallet were "
                  "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
                  "marked as spent here.");
        break;
    case WalletModel::Aborted:
        break;
    }
    // Shown while new recipients are still held back, so one that arrives with this box open waits
    // as well.
    if (!text.isEmpty()) QMessageBox::warning(this, tr("Send Coins"), text, QMessageBox::Ok, QMessageBox::Ok);
    fNewRecipientAllowed = true;
}

// Takes out all rows and lets addEntry build a new one, so the page is not left without a row.
void SendCoinsDialog::clear()
{
    ui->editTxComment->clear();
    while (ui->entries->count()) {
        QLayoutItem* item = ui->entries->takeAt(0);
        // Hidden now, destroyed later: the key event that cleared the page
        // (Escape in one of the entries) is still on its way through them.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item; deleting it leaves the widget alone, which
        // deleteLater takes care of.
        delete item;
    }
    addEntry();
    updateRemoveEnabled();
    ui->sendButton->setDefault(true);
}

// Does not call QDialog::reject, which would hide the page inside the main window.
void SendCoinsDialog::reject()
{
    clear();
}

// Called by send after a successful payment. Like reject, it leaves out the base class call so
// that the page stays visible.
void SendCoinsDialog::accept()
{
    clear();
}

// Appends a row, gives it the focus and scrolls to it. The pointer returned stays owned by the
// dialog. The model may still be null, as it is for the first row; setModel passes it on later.
SendCoinsEntry* SendCoinsDialog::addEntry()
{
    SendCoinsEntry* entry = new SendCoinsEntry(this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);

    updateRemoveEnabled();

    entry->clear();
    entry->setFocus();
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    // Lets the layout take in the new row, so that the scroll bar's maximum below reaches it.
    // Other waiting events are handled here too, so callers should not rely on page state they
    // read before the call.
    QCoreApplication::processEvents();
    if (QScrollBar* bar = ui->scrollArea->verticalScrollBar()) bar->setValue(bar->maximum());
    return entry;
}

// To be called after each change in the number of rows: besides the delete buttons it renews the
// tab order and the coin control amounts. With one row its button is disabled, with two both are
// enabled.
void SendCoinsDialog::updateRemoveEnabled()
{
    const bool enabled = ui->entries->count() > 1;
    for (int i = 0; i < ui->entries->count(); i++)
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget()))
            entry->setRemoveEnabled(enabled);
    setupTabChain(nullptr);
    coinControlUpdateLabels();
}

void SendCoinsDialog::removeEntry(SendCoinsEntry* entry)
{
    // The request comes from the entry's own button handler, which must
    // return before the entry goes.
    ui->entries->removeWidget(entry);
    // Out of sight at once, since the object lives on until the event loop deletes it. It has
    // already left the layout, so the count below covers only the remaining rows: going from two
    // to one disables the last delete button.
    entry->hide();
    entry->deleteLater();
    updateRemoveEnabled();
}

QWidget* SendCoinsDialog::setupTabChain(QWidget* prev)
{
    if (prev) QWidget::setTabOrder(prev, ui->editTxComment);
    prev = ui->editTxComment;
    // Each row links prev to its first field and returns its last widget, which becomes prev for
    // the next row.
    for (int i = 0; i < ui->entries->count(); i++)
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget()))
            prev = entry->setupTabChain(prev);
    QWidget::setTabOrder(prev, ui->addButton);
    QWidget::setTabOrder(ui->addButton, ui->sendButton);
    return ui->sendButton;
}

void SendCoinsDialog::pasteEntry(const SendCoinsRecipient& rv)
{
    if (!fNewRecipientAllowed) {
        pendingRecipients.append(rv);
        return;
    }
    SendCoinsEntry* entry = nullptr;
    // Only a sole row is reused, and isClear looks at the address alone: a label or amount typed
    // without an address is overwritten.
    if (ui->entries->count() == 1) {
        auto* first = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(0)->widget());
        if (first && first->isClear()) entry = first;
    }
    if (!entry) entry = addEntry();
    entry->setValue(rv);
}

bool SendCoinsDialog::handleURI(const QString& uri)
{
    SendCoinsRecipient rv;
    if (!GUIUtil::parsePaymentURI(uri, &rv)) return false;
    if (!CVexalonAddress(rv.address.toStdString()).IsValid()) return false;
    // The amount field would show nothing for such an amount and the payment
    // would go out as 0 or be refused later; the caller tells the user now.
    if (rv.amount < 0 || rv.amount > VexalonAmountField::maximum(VexalonUnits::ZVL)) return false;
    // During a send this only queues the recipient; the result is true all the same.
    pasteEntry(rv);
    return true;
}

// Takes four values to match the balanceChanged signal. The unit is read on each call, so
// updateDisplayUnit only has to call this again.
void SendCoinsDialog::setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance)
{
    Q_UNUSED(stake);
    Q_UNUSED(unconfirmedBalance);
    Q_UNUSED(immatureBalance);
    if (!model || !model->getOptionsModel()) return;
    ui->labelBalance->setText(VexalonUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), balance));
}

void SendCoinsDialog::updateDisplayUnit()
{
    setBalance(model->getBalance(), 0, 0, 0);
}

// Quantity, bytes, priority and low output are copied whole; the four amounts go through
// BeforeFirstSpace, so that a bare number can be pasted elsewhere.
void SendCoinsDialog::coinControlClipboardQuantity()
{
    QApplication::clipboard()->setText(ui->labelCoinControlQuantity->text());
}

void SendCoinsDialog::coinControlClipboardAmount()
{
    QApplication::clipboard()->setText(BeforeFirstSpace(ui->labelCoinControlAmount->text()));
}

void SendCoinsDialog::coinControlClipboardFee()
{
    QApplication::clipboard()->setText(BeforeFirstSpace(ui->labelCoinControlFee->text()));
}

void SendCoinsDialog::coinControlClipboardAfterFee()
{
    QApplication::clipboard()->setText(BeforeFirstSpace(ui->labelCoinControlAfterFee->text()));
}

void SendCoinsDialog::coinControlClipboardBytes()
{
    QApplication::clipboard()->setText(ui->labelCoinControlBytes->text());
}

void SendCoinsDialog::coinControlClipboardPriority()
{
    QApplication::clipboard()->setText(ui->labelCoinControlPriority->text());
}

void SendCoinsDialog::coinControlClipboardLowOutput()
{
    QApplication::clipboard()->setText(ui->labelCoinControlLowOutput->text());
}

void SendCoinsDialog::coinControlClipboardChange()
{
    QApplication::clipboard()->setText(BeforeFirstSpace(ui->labelCoinControlChange->text()));
}

void SendCoinsDialog::coinControlFeatureChanged(bool checked)
{
    ui->frameCoinControl->setVisible(checked);
    // Drops the selected inputs and change address, so that switching the features on again does
    // not bring back an old choice.
    if (!checked && model) CoinControlDialog::coinControl->SetNull();
    // Switched on, the box shows the state of now, not the form's placeholders.
    if (checked) coinControlUpdateLabels();
}

// Blocks until the dialog closes. Its choices are kept in the static
// CoinControlDialog::coinControl, not in dlg, so the labels are refreshed whatever exec returns.
void SendCoinsDialog::coinControlButtonClicked()
{
    CoinControlDialog dlg;
    dlg.setModel(model);
    dlg.exec();
    coinControlUpdateLabels();
}

// Unticking clears the change destination but leaves the typed text in the field, so ticking the
// box again applies the same address.
void SendCoinsDialog::coinControlChangeChecked(int state)
{
    if (model) {
        if (state == Qt::Checked)
            CoinControlDialog::coinControl->destChange =
                CVexalonAddress(ui->lineEditCoinControlChange->text().toStdString()).Get();
        else
            CoinControlDialog::coinControl->destChange = CNoDestination();
    }
    ui->lineEditCoinControlChange->setEnabled(state == Qt::Checked);
    ui->labelCoinControlChangeLabel->setEnabled(state == Qt::Checked);
}

// Runs for the user's typing only, since textEdited is not emitted by setText. The destination is
// stored before the checks; these only choose the text and colour beside the field, and do not
// stop a send.
void SendCoinsDialog::coinControlChangeEdited(const QString& text)
{
    if (!model) return;
    const CVexalonAddress address(text.toStdString());
    CoinControlDialog::coinControl->destChange = address.Get();

    // Back to black first, or the red of an earlier warning would stay on a valid address.
    ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:black;}");
    if (text.isEmpty()) {
        ui->labelCoinControlChangeLabel->setText("");
    } else if (!address.IsValid()) {
        ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:red;}");
        ui->labelCoinControlChangeLabel->setText(tr("WARNING: Invalid Zelvo address"));
    } else {
        // An address book label takes precedence: the wallet is asked for the key only when there
        // is none.
        const QString associatedLabel =
            model->getAddressTableModel() ? model->getAddressTableModel()->labelForAddress(text) : QString();
        if (!associatedLabel.isEmpty()) {
            ui->labelCoinControlChangeLabel->setText(associatedLabel);
        } else {
            // A script address has no key: its id stays all zero bytes.
            CKeyID keyid;
            address.GetKeyID(keyid);
            CPubKey pubkey;
            if (model->getPubKey(keyid, pubkey)) {
                ui->labelCoinControlChangeLabel->setText(tr("(no label)"));
            } else {
                ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:red;}");
                ui->labelCoinControlChangeLabel->setText(tr("WARNING: unknown change address"));
            }
        }
    }
}

// Brings the coin control box in line with the rows and the selected inputs. It runs on each
// amount change, row change, unit or fee change, and after the coin control dialog.
void SendCoinsDialog::coinControlUpdateLabels()
{
    if (!model || !model->getOptionsModel() || !model->getOptionsModel()->getCoinControlFeatures()) return;

    // Rebuilt from nothing each time: with rows of 5 and 3, a second run without the clear would
    // leave 5, 3, 5, 3.
    CoinControlDialog::payAmounts.clear();
    for (int i = 0; i < ui->entries->count(); i++)
        if (auto* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget()))
            CoinControlDialog::payAmounts.append(entry->getValue().amount);

    if (CoinControlDialog::coinControl->HasSelected()) {
        // Gets this page as an argument to fill the labels shown here.
        CoinControlDialog::updateLabels(model, this);
        ui->labelCoinControlAutomaticallySelected->hide();
        ui->widgetCoinControl->show();
    } else {
        ui->labelCoinControlAutomaticallySelected->show();
        ui->widgetCoinControl->hide();
        // Hidden separately, so that it does not linger from an earlier selection.
        ui->labelCoinControlInsuffFunds->hide();
    }
}
