// The address book: the sending or the receiving addresses with their labels,
// as a page of the main window or as a picker that returns one address.
#ifndef ZELVO_QT_ADDRESSBOOKPAGE_H
#define ZELVO_QT_ADDRESSBOOKPAGE_H

#include <QDialog>
#include <QString>

class AddressTableModel;
class OptionsModel;
class QAction;
class QMenu;
class QModelIndex;
class QSortFilterProxyModel;

namespace Ui {
class AddressBookPage;
}

// One half of the address book in a table sorted by label, with buttons and
// a context menu to create, copy, edit, delete, show as QR code, and sign or
// verify messages. Every change goes to the address table model, and the
// table follows when the wallet's notification arrives. GUI thread only.
class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        ForSending,  // a modal picker that returns the chosen address
        ForEditing,  // a page of the main window
    };
    enum Tabs {
        SendingTab,
        ReceivingTab,
    };

    AddressBookPage(Mode mode, Tabs tab, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    // Shows the rows of this tab's kind ("S" or "R") of the model (not owned),
    // sorted by label (rows without one under "(no label)"). Null: nothing
    // is shown.
    void setModel(AddressTableModel* model);
    // Handed to the QR code dialogs (not owned); may be null.
    void setOptionsModel(OptionsModel* optionsModel);

    // The address chosen in the last accepted picker run; empty otherwise.
    const QString& getReturnValue() const { return returnValue; }

signals:
    // The user asked to sign with, or verify against, the address addr
    // (empty when no row is selected).
    void signMessage(const QString& addr);
    void verifyMessage(const QString& addr);

public slots:
    // Picker only: takes the selected address and closes, as rejected when
    // nothing is selected whatever retval says. A page never closes.
    void done(int retval) override;
    // Asks for a file and writes this tab's rows in their current order as
    // CSV ("Label", "Address"); a failed write is told in a critical box.
    void exportClicked();

private slots:
    void on_deleteButton_clicked();
    void on_newAddressButton_clicked();
    void on_copyToClipboard_clicked();
    void on_signMessage_clicked();
    void on_verifyMessage_clicked();
    // The buttons and the delete action follow the selection and the tab.
    void selectionChanged();
    void on_showQRCode_clicked();
    // Opens the context menu when point (in the table's viewport) is on a row.
    void contextualMenu(const QPoint& point);
    void onCopyLabelAction();
    void onEditAction();
    // Selects the row of the last address made by the new-address dialog
    // once it is inserted, then forgets that address.
    void selectNewAddress(const QModelIndex& parent, int begin, int end);

private:
    Ui::AddressBookPage* ui;
    AddressTableModel* model = nullptr;
    OptionsModel* optionsModel = nullptr;
    Mode mode;
    Tabs tab;
    QString returnValue;
    QSortFilterProxyModel* proxyModel = nullptr;
    QMenu* contextMenu;
    QAction* deleteAction;
    QString newAddressToSelect;

    // The text of column of the first selected row for role; empty without one.
    QString selectedData(int column, int role) const;
};

#endif // ZELVO_QT_ADDRESSBOOKPAGE_H
