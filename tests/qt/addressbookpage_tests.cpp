// Tests of the address book page and picker on a real wallet's address table,
// driven through the table, buttons and context menu: each tab's rows and
// buttons, copying, deleting, new and edited entries, the picker's answer,
// the export read back by python3, the QR code dialogs it opens, and the
// sign and verify requests that reach the main window's dialog.
#include "qt/addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/qrcodedialog.h"
#include "qt/signverifymessagedialog.h"
#include "qt/vexalongui.h"

#include "common/files.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/walletmodels.h"
#include "common/tempdatadir.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

struct Row {
    QString label;  // as shown
    QString address;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << '"' << r.label.toStdString() << "\" " << r.address.toStdString();
}

// A double click as the window system delivers it: press, release, the
// double-click event in place of the second press, release. (QTest's
// mouseDClick sends the double-click event alone, which an item view ignores
// without the press before it.)
void DoubleClick(QWidget* w, const QPoint& pos)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(w, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
}

// The address with its last character changed: the checksum fails.
QString BadChecksum(QString address)
{
    address.back() = address.back() == 'a' ? 'b' : 'a';
    return address;
}

class AddressBookPageTest : public DesktopWalletTest
{
protected:
    std::unique_ptr<AddressBookPage> page;

    void TearDown() override
    {
        page.reset();
        DesktopWalletTest::TearDown();
    }

    AddressBookPage* Open(AddressBookPage::Mode mode, AddressBookPage::Tabs tab)
    {
        page = std::make_unique<AddressBookPage>(mode, tab);
        page->setModel(addresses);
        page->setOptionsModel(options.get());
        return page.get();
    }

    QTableView* Table() const { return page->findChild<QTableView*>("tableView"); }
    QPushButton* Button(const char* name) const { return page->findChild<QPushButton*>(name); }
    QMenu* ContextMenu() const { return page->findChild<QMenu*>(); }
    // The page's action of that text, whether the menu holds it or not.
    QAction* MenuAction(const QString& text) const
    {
        for (QAction* a : page->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            if (a->text() == text) return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // The table's rows in the order shown.
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        const QAbstractItemModel* m = Table()->model();
        for (int i = 0; i < m->rowCount(); i++)
            rows.push_back({m->index(i, AddressTableModel::Label).data().toString(),
                            m->index(i, AddressTableModel::Address).data().toString()});
        return rows;
    }
    // The view's row of the address, or -1.
    int ViewRow(const QString& address) const
    {
        const QAbstractItemModel* m = Table()->model();
        for (int i = 0; i < m->rowCount(); i++)
            if (m->index(i, AddressTableModel::Address).data(Qt::EditRole).toString() == address) return i;
        return -1;
    }
    void Select(const QString& address)
    {
        const int row = ViewRow(address);
        ASSERT_GE(row, 0) << address.toStdString();
        Table()->selectRow(row);
    }
    // The address of the selected row; empty without one.
    QString Selected() const
    {
        const QModelIndexList rows = Table()->selectionModel()->selectedRows(AddressTableModel::Address);
        return rows.isEmpty() ? QString() : rows.at(0).data(Qt::EditRole).toString();
    }
    QPoint CellCentre(const QString& address, int column) const
    {
        return Table()->visualRect(Table()->model()->index(ViewRow(address), column)).center();
    }
    void ShowPage()
    {
        page->resize(760, 380);
        page->show();
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }

    static testing::AssertionResult Answered(const ModalResponder& responder)
    {
        if (responder.Done()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << responder.Failures().join("\n").toStdString();
    }
};

// Each tab lists exactly the rows of its kind, sorted by the label shown,
// without regard to case, rows without a label under "(no label)".
TEST_F(AddressBookPageTest, EachTabListsItsKindByLabel)
{
    const QString zeta = SendingEntry("zeta");
    const QString alpha = SendingEntry("Alpha");
    const QString none = SendingEntry("");
    const QString beta = SendingEntry("beta");
    const QString rent = ReceivingEntry("Rent");
    const QString mine = ReceivingEntry("");
    const QString bills = ReceivingEntry("bills");

    QAbstractItemModelTester tester(addresses, QAbstractItemModelTester::FailureReportingMode::Warning);
    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"(no label)", none}, {"Alpha", alpha}, {"beta", beta}, {"zeta", zeta}}));
    Open(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    EXPECT_EQ(Rows(), (std::vector<Row>{{"(no label)", mine}, {"bills", bills}, {"Rent", rent}}));

    // A new row takes its place in the order; a changed label moves it.
    ReceivingEntry("Cash");
    wallet->SetAddressBookName(CVexalonAddress(rent.toStdString()).Get(), "Account");
    DeliverQueued();
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (Row{"Account", rent}));
    EXPECT_EQ(rows[3].label, "Cash");
    EXPECT_EQ(Table()->horizontalHeader()->sectionSize(AddressTableModel::Address), 320);
    EXPECT_EQ(Table()->horizontalHeader()->sectionResizeMode(AddressTableModel::Label), QHeaderView::Stretch);
}

// The explanation and the sign button belong to the receiving tab, the verify
// and delete buttons to the sending tab, whatever the selection; without a
// selection every button but "New Address" is disabled.
TEST_F(AddressBookPageTest, ButtonsFollowTabAndSelection)
{
    const QString send = SendingEntry("shop");
    const QString recv = ReceivingEntry("salary");
    struct Case {
        AddressBookPage::Tabs tab;
        QString address;
        bool fSending;
    };
    for (const Case& c : {Case{AddressBookPage::SendingTab, send, true}, Case{AddressBookPage::ReceivingTab, recv, false}}) {
        SCOPED_TRACE(c.fSending ? "sending" : "receiving");
        Open(AddressBookPage::ForEditing, c.tab);
        const auto shown = [&](const char* name) { return Button(name)->isVisibleTo(page.get()); };
        const auto checkShown = [&] {
            EXPECT_EQ(page->findChild<QLabel*>("labelExplanation")->isVisibleTo(page.get()), !c.fSending);
            EXPECT_EQ(shown("signMessage"), !c.fSending);
            EXPECT_EQ(shown("verifyMessage"), c.fSending);
            EXPECT_EQ(shown("deleteButton"), c.fSending);
            EXPECT_FALSE(page->findChild<QDialogButtonBox*>("buttonBox")->isVisibleTo(page.get()));
        };
        checkShown();
        for (const char* name : {"copyToClipboard", "showQRCode", "signMessage", "verifyMessage", "deleteButton"})
            EXPECT_FALSE(Button(name)->isEnabled()) << name;
        EXPECT_TRUE(Button("newAddressButton")->isEnabled());

        Select(c.address);
        checkShown();
        EXPECT_TRUE(Button("copyToClipboard")->isEnabled());
        EXPECT_TRUE(Button("showQRCode")->isEnabled());
        EXPECT_EQ(Button("signMessage")->isEnabled(), !c.fSending);
        EXPECT_EQ(Button("verifyMessage")->isEnabled(), c.fSending);
        EXPECT_EQ(Button("deleteButton")->isEnabled(), c.fSending);
        EXPECT_EQ(MenuAction("&Delete")->isEnabled(), c.fSending);

        Table()->clearSelection();
        checkShown();
        for (const char* name : {"copyToClipboard", "showQRCode", "signMessage", "verifyMessage", "deleteButton"})
            EXPECT_FALSE(Button(name)->isEnabled()) << name;
    }
}

// The context menu holds the tab's actions in order, opens on a row only, and
// its copy, edit and QR actions work on the selected row.
TEST_F(AddressBookPageTest, ContextMenu)
{
    const QString send = SendingEntry("shop");
    const QString recv = ReceivingEntry("salary");
    const auto texts = [&] {
        QStringList list;
        for (QAction* a : ContextMenu()->actions()) list << (a->isSeparator() ? "|" : a->text());
        return list;
    };
    Open(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    EXPECT_EQ(texts(), QStringList({"&Copy Address", "Copy &Label", "&Edit", "|", "Show &QR Code", "Sign &Message"}));
    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    EXPECT_EQ(texts(),
              QStringList({"&Copy Address", "Copy &Label", "&Edit", "&Delete", "|", "Show &QR Code", "&Verify Message"}));

    // A request on a row opens the menu (closed here by the test), below the
    // rows it does not.
    ShowPage();
    int nOpened = 0;
    const auto request = [&](const QPoint& point) {
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                nOpened += popup == ContextMenu();
                popup->close();
            }
        });
        emit Table()->customContextMenuRequested(point);
        QApplication::processEvents();
    };
    request(CellCentre(send, AddressTableModel::Label));
    EXPECT_EQ(nOpened, 1);
    request(QPoint(5, Table()->viewport()->height() - 5));
    EXPECT_EQ(nOpened, 1);

    Select(send);
    MenuAction("Copy &Label")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "shop");
    MenuAction("&Copy Address")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), send);
    QApplication::clipboard()->clear();
    QTest::mouseClick(Button("copyToClipboard"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), send);

    // Edit: the dialog for the selected row's entry, in the tab's mode.
    ModalResponder responder;
    QString shownLabel;
    responder.Window("EditAddressDialog", "OK", [&](QWidget* w) {
        shownLabel = w->findChild<QLineEdit*>("labelEdit")->text();
        w->findChild<QLineEdit*>("labelEdit")->setText("bakery");
    });
    MenuAction("&Edit")->trigger();
    ASSERT_TRUE(Answered(responder));
    EXPECT_EQ(responder.Records()[0].title, "Edit sending address");
    EXPECT_EQ(shownLabel, "shop");
    EXPECT_EQ(BookLabel(send), "bakery");
}

// Copy and delete work on the selected row; a deleted sending entry leaves
// the table when the wallet's notification arrives. Nothing is selected:
// nothing happens.
TEST_F(AddressBookPageTest, CopyAndDelete)
{
    const QString shop = SendingEntry("shop");
    const QString cafe = SendingEntry("cafe");
    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);

    QApplication::clipboard()->setText("unchanged");
    MenuAction("&Copy Address")->trigger();
    MenuAction("&Delete")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
    EXPECT_EQ(Rows().size(), 2u);

    Select(shop);
    QTest::mouseClick(Button("copyToClipboard"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), shop);
    QTest::mouseClick(Button("deleteButton"), Qt::LeftButton);
    EXPECT_EQ(BookLabel(shop), "<none>");
    EXPECT_EQ(Rows().size(), 2u);  // until the notification
    DeliverQueued();
    EXPECT_EQ(Rows(), (std::vector<Row>{{"cafe", cafe}}));
}

// The address of an accepted new-address dialog is selected once its row
// arrives through the wallet's notification; later rows leave the selection
// alone.
TEST_F(AddressBookPageTest, NewAddressIsSelectedWhenItArrives)
{
    const QString shop = SendingEntry("shop");
    const QString typed = AddressOf(chain.NewKey());
    struct Case {
        AddressBookPage::Tabs tab;
        const char* title;
    };
    for (const Case& c : {Case{AddressBookPage::SendingTab, "New sending address"},
                          Case{AddressBookPage::ReceivingTab, "New receiving address"}}) {
        SCOPED_TRACE(c.title);
        const bool fSending = c.tab == AddressBookPage::SendingTab;
        Open(AddressBookPage::ForEditing, c.tab);
        ShowPage();
        ModalResponder responder;
        QPointer<QWidget> parent;
        responder.Window("EditAddressDialog", "OK", [&](QWidget* w) {
            parent = w->parentWidget();
            w->findChild<QLineEdit*>("labelEdit")->setText("fresh");
            if (fSending) w->findChild<QLineEdit*>("addressEdit")->setText(typed);
        });
        QTest::mouseClick(Button("newAddressButton"), Qt::LeftButton);
        ASSERT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records()[0].title, c.title);
        EXPECT_EQ(parent, page.get());
        EXPECT_EQ(Selected(), "");
        DeliverQueued();
        const QString made = Selected();
        ASSERT_FALSE(made.isEmpty());
        EXPECT_EQ(BookLabel(made), "fresh");
        if (fSending) {
            EXPECT_EQ(made, typed);
        }
        EXPECT_EQ(page->focusWidget(), Table());

        // Later insertions before and after it do not move the selection.
        if (fSending) {
            SendingEntry("aaa");
            SendingEntry("zzz");
        } else {
            ReceivingEntry("aaa");
            ReceivingEntry("zzz");
        }
        EXPECT_EQ(Selected(), made);
        Select(fSending ? shop : made);
        const QString chosen = Selected();
        fSending ? SendingEntry("fresh too") : ReceivingEntry("fresh too");
        EXPECT_EQ(Selected(), chosen);
    }

    // A cancelled dialog selects nothing later.
    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    ModalResponder responder;
    responder.Window("EditAddressDialog", "Cancel");
    QTest::mouseClick(Button("newAddressButton"), Qt::LeftButton);
    ASSERT_TRUE(Answered(responder));
    SendingEntry("later");
    EXPECT_EQ(Selected(), "");
}

// A double click edits a cell in place; what the model refuses (a duplicate or
// invalid address) leaves the cell as it was, and no message opens.
TEST_F(AddressBookPageTest, InPlaceEdits)
{
    const QString shop = SendingEntry("shop");
    const QString cafe = SendingEntry("cafe");
    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    ShowPage();
    const auto editCell = [&](const QString& address, int column, const QString& text) {
        DoubleClick(Table()->viewport(), CellCentre(address, column));
        auto* editor = Table()->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor) << "no editor";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        DeliverQueued();
    };
    ModalResponder nothing;
    editCell(shop, AddressTableModel::Label, "bakery");
    EXPECT_EQ(BookLabel(shop), "bakery");
    for (const QString& refused : {cafe, QString("xyz"), BadChecksum(AddressOf(chain.NewKey()))}) {
        editCell(shop, AddressTableModel::Address, refused);
        EXPECT_EQ(BookLabel(shop), "bakery");
        EXPECT_EQ(Rows(), (std::vector<Row>{{"bakery", shop}, {"cafe", cafe}}));
    }
    QApplication::processEvents();
    EXPECT_TRUE(Answered(nothing));
    EXPECT_TRUE(nothing.Records().isEmpty());
}

// The picker: OK without a selection is a rejection with no address; OK with
// one, or a double click on a row, accepts it with that row's address; cells
// are not edited in place.
TEST_F(AddressBookPageTest, Picker)
{
    const QString shop = SendingEntry("shop");
    const QString cafe = SendingEntry("cafe");
    ReceivingEntry("salary");

    Open(AddressBookPage::ForSending, AddressBookPage::SendingTab);
    EXPECT_TRUE(page->findChild<QDialogButtonBox*>("buttonBox")->isVisibleTo(page.get()));
    {
        ModalResponder responder;
        responder.Window("AddressBookPage", "OK");
        EXPECT_EQ(page->exec(), QDialog::Rejected);
        ASSERT_TRUE(Answered(responder));
        EXPECT_EQ(page->getReturnValue(), "");
    }
    {
        ModalResponder responder;
        responder.Window("AddressBookPage", "OK", [&](QWidget*) { Select(cafe); });
        EXPECT_EQ(page->exec(), QDialog::Accepted);
        ASSERT_TRUE(Answered(responder));
        EXPECT_EQ(page->getReturnValue(), cafe);
    }

    Open(AddressBookPage::ForSending, AddressBookPage::SendingTab);
    ShowPage();
    DoubleClick(Table()->viewport(), CellCentre(shop, AddressTableModel::Label));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->result(), QDialog::Accepted);
    EXPECT_EQ(page->getReturnValue(), shop);
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(BookLabel(shop), "shop");

    // A page never closes.
    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    ShowPage();
    Select(shop);
    page->done(QDialog::Accepted);
    page->reject();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->getReturnValue(), "");
}

// The export holds the tab's rows in their order, each field as the model
// stores it; python3's csv module reads them back. An empty tab writes the
// header alone. A target that cannot be written is told in a critical box.
TEST_F(AddressBookPageTest, Export)
{
    const QString a = SendingEntry("a,b");
    const QString b = SendingEntry("B\u00fcro");
    const QString c = SendingEntry("say \"hi\"");
    const QString d = SendingEntry("two\nlines");
    const QString mine = ReceivingEntry("not exported");
    TempDir dir("addressbook-export");
    const QString folder = QString::fromStdString(dir.Path().string());

    // The file dialog's step: the name typed, the parent and filter read.
    QPointer<QWidget> parent;
    const auto saveAs = [&](const QString& typed, ModalResponder& responder) {
        parent = nullptr;
        responder.Window("QFileDialog", "Save", [&, typed](QWidget* w) {
            parent = w->parentWidget();
            auto* fd = qobject_cast<QFileDialog*>(w);
            EXPECT_EQ(fd->nameFilters(), QStringList({"Comma separated file (*.csv)"}));
            fd->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
        });
    };
    const auto exported = [&](ModalResponder& responder) {
        page->exportClicked();
        EXPECT_EQ(parent, page.get());
        EXPECT_EQ(responder.Records().value(0).title, "Export Address Book Data");
        return Answered(responder);
    };
    // Each field of the file as python3 reads it, in hex of its UTF-8, one row a line.
    const auto readBack = [](const QString& path) {
        return RunPython("import csv, sys\n"
                         "with open(sys.stdin.read(), newline='', encoding='utf-8') as f:\n"
                         "    for row in csv.reader(f):\n"
                         "        print(' '.join(field.encode().hex() for field in row))\n",
                         path.toStdString());
    };
    const auto line = [](const QStringList& fields) {
        QStringList hex;
        for (const QString& f : fields) hex << QString::fromLatin1(f.toUtf8().toHex());
        return hex.join(' ').toStdString() + "\n";
    };

    Open(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    Table()->sortByColumn(AddressTableModel::Label, Qt::DescendingOrder);
    {
        ModalResponder responder;
        saveAs(folder + "/sending", responder);
        ASSERT_TRUE(exported(responder));
    }
    EXPECT_EQ(readBack(folder + "/sending.csv"), line({"Label", "Address"}) + line({"two\nlines", d}) +
                                                     line({"say \"hi\"", c}) + line({"B\u00fcro", b}) +
                                                     line({"a,b", a}));
    EXPECT_EQ(ReadFile(dir.Path() / "sending.csv").substr(0, 19), "\"Label\",\"Address\"\n\"");

    // Without rows of its kind; the cancelled dialog writes nothing.
    ASSERT_TRUE(wallet->DelAddressBookName(CVexalonAddress(mine.toStdString()).Get()));
    DeliverQueued();
    Open(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    ASSERT_TRUE(Rows().empty());
    {
        ModalResponder responder;
        saveAs(folder + "/receiving.csv", responder);
        ASSERT_TRUE(exported(responder));
    }
    EXPECT_EQ(ReadFile(dir.Path() / "receiving.csv"), "\"Label\",\"Address\"\n");
    {
        ModalResponder responder;
        responder.Window("QFileDialog", "Cancel");
        page->exportClicked();
        ASSERT_TRUE(Answered(responder));
    }

    // The name given, with the suffix added, is a folder.
    ASSERT_TRUE(QDir().mkpath(folder + "/taken.csv"));
    ModalResponder responder;
    QPointer<QWidget> boxParent;
    saveAs(folder + "/taken", responder);
    responder.Window("QMessageBox", "Abort", [&](QWidget* w) { boxParent = w->parentWidget(); });
    ASSERT_TRUE(exported(responder));
    ASSERT_EQ(responder.Records().size(), 2);
    EXPECT_EQ(responder.Records()[1], (ModalRecord{"QMessageBox", "Error exporting",
                                                   "Could not write to file " + folder + "/taken.csv.",
                                                   QMessageBox::Critical, {"Abort"}, "Abort"}));
    EXPECT_EQ(boxParent, page.get());
    EXPECT_TRUE(QFileInfo(folder + "/taken.csv").isDir());
}

// "Show QR Code" opens a dialog of its own for the selected address, not
// modal, deleted when closed; only the receiving tab offers the payment
// request.
TEST_F(AddressBookPageTest, ShowQRCode)
{
    const QString send = SendingEntry("shop");
    const QString recv = ReceivingEntry("salary");
    for (const auto& [tab, address, label] :
         {std::tuple{AddressBookPage::SendingTab, send, "shop"}, std::tuple{AddressBookPage::ReceivingTab, recv, "salary"}}) {
        const bool fReceiving = tab == AddressBookPage::ReceivingTab;
        Open(AddressBookPage::ForEditing, tab);
        Select(address);
        ModalResponder nothing;
        QTest::mouseClick(Button("showQRCode"), Qt::LeftButton);
        QPointer<QRCodeDialog> dialog = page->findChild<QRCodeDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(dialog->windowTitle(), address);
        EXPECT_EQ(dialog->findChild<QLineEdit*>("lnLabel")->text(), label);
        EXPECT_EQ(dialog->findChild<QCheckBox*>("chkReqPayment")->isVisibleTo(dialog), fReceiving);
        QApplication::processEvents();
        EXPECT_TRUE(Answered(nothing));
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog);
    }
}

TEST_F(AddressBookPageTest, GermanTexts)
{
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    Open(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    EXPECT_EQ(page->windowTitle(), "Adressbuch");
    EXPECT_EQ(Button("newAddressButton")->text(), "&Neue Adresse");
    EXPECT_EQ(Button("showQRCode")->text(), "&QR-Code anzeigen");
    EXPECT_TRUE(page->findChild<QLabel*>("labelExplanation")->text().startsWith("Dies sind Ihre Zelvo-Adressen"));
    EXPECT_TRUE(MenuAction("&Bearbeiten"));
    EXPECT_TRUE(MenuAction("Nachricht &signieren"));
    page.reset();
}

// The pages' sign and verify buttons open the main window's dialog on the
// matching tab with the selected address.
TEST_F(AddressBookPageTest, SignAndVerifyReachTheWindowsDialog)
{
    const QString send = SendingEntry("shop");
    const QString recv = ReceivingEntry("salary");
    VexalonGUI window;
    window.setWalletModel(model.get());
    auto* stack = window.centralWidget()->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    auto* dialog = window.findChild<SignVerifyMessageDialog*>();
    ASSERT_TRUE(stack && dialog);
    AddressBookPage* sending = nullptr;
    AddressBookPage* receiving = nullptr;
    for (int i = 0; i < stack->count(); i++) {
        if (auto* p = qobject_cast<AddressBookPage*>(stack->widget(i))) (sending ? receiving : sending) = p;
    }
    ASSERT_TRUE(sending && receiving);
    auto* tabs = dialog->findChild<QTabWidget*>("tabWidget");

    const auto clickOn = [&](AddressBookPage* p, const QString& address, const char* button) {
        auto* table = p->findChild<QTableView*>("tableView");
        for (int i = 0; i < table->model()->rowCount(); i++)
            if (table->model()->index(i, AddressTableModel::Address).data().toString() == address) table->selectRow(i);
        QTest::mouseClick(p->findChild<QPushButton*>(button), Qt::LeftButton);
    };
    clickOn(receiving, recv, "signMessage");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("addressIn_SM")->text(), recv);
    dialog->hide();
    clickOn(sending, send, "verifyMessage");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("addressIn_VM")->text(), send);
    dialog->hide();
    window.setWalletModel(nullptr);
}

} // namespace
