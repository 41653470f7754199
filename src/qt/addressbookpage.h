// The address book: the sending and receiving addresses with their labels,
// as a page of the main window or as a picker.
#ifndef ZELVO_QT_ADDRESSBOOKPAGE_H
#define ZELVO_QT_ADDRESSBOOKPAGE_H

#include <QDialog>
#include <QString>

class AddressTableModel;
class OptionsModel;
class QTableView;

// For now the page holds only what the main window relies on: its mode and
// tab, the models, the addresses of its tab, the first step of the export and the
// sign and verify signals. The buttons, filter and picker come with the
// page's own work. GUI thread only.
class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        ForSending,  // a picker that returns the chosen address
        ForEditing,  // a page of the main window
    };
    enum Tabs {
        SendingTab,
        ReceivingTab,
    };

    AddressBookPage(Mode mode, Tabs tab, QWidget* parent = nullptr);

    // Neither model is owned; either may be null.
    void setModel(AddressTableModel* model);
    void setOptionsModel(OptionsModel* optionsModel);

signals:
    // The user asked to sign with, or verify against, the address addr.
    void signMessage(const QString& addr);
    void verifyMessage(const QString& addr);

public slots:
    // Asks for the file to export to ("Export Address Book Data"); the export
    // itself comes with the page's own work.
    void exportClicked();

private:
    Mode mode;
    Tabs tab;
    AddressTableModel* model;
    OptionsModel* optionsModel;
    QTableView* tableView;
};

#endif // ZELVO_QT_ADDRESSBOOKPAGE_H
