// Pictures of the address book pages with their context menu open, the
// address picker, the QR code dialog with a payment request, and both tabs
// of the sign and verify message dialog after a success, on a funded wallet
// with fixed keys.
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/qrcodedialog.h"
#include "qt/signverifymessagedialog.h"
#include "qt/vexalonamountfield.h"

#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/process.h"
#include "common/qt/screens.h"
#include "common/qt/walletmodels.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

class AddressBookScreens : public DesktopWalletTest
{
protected:
    void SetUp() override
    {
        DesktopWalletTest::SetUp();
        pwalletMain = wallet.get();
        // The same keys in every run, so that the pages look the same too.
        int n = 1;
        for (const char* label : {"Bakery", "Landlord", "Pizza place", ""}) {
            wallet->SetAddressBookName(FixedKey(n++).GetPubKey().GetID(), label);
        }
        for (const char* label : {"Savings", "Salary", "Donations"}) {
            const CKey key = FixedKey(n++);
            wallet->AddKey(key);
            wallet->SetAddressBookName(key.GetPubKey().GetID(), label);
        }
        DeliverQueued();
    }

    void TearDown() override
    {
        pwalletMain = nullptr;
        DesktopWalletTest::TearDown();
    }

    static void SelectRow(AddressBookPage& page, int row)
    {
        page.findChild<QTableView*>("tableView")->selectRow(row);
    }
};

// The page at the top left with the menu opened on its second row, taken from
// the screen while the menu is open: the picture holds the page and the menu.
TEST_F(AddressBookScreens, PagesWithContextMenu)
{
    struct Case {
        AddressBookPage::Tabs tab;
        const char* name;
        int nActions;
    };
    for (const Case& c : {Case{AddressBookPage::SendingTab, "addressbookpage-sending", 7},
                          Case{AddressBookPage::ReceivingTab, "addressbookpage-receiving", 6}}) {
        SCOPED_TRACE(c.name);
        AddressBookPage page(AddressBookPage::ForEditing, c.tab);
        page.setModel(addresses);
        page.setOptionsModel(options.get());
        page.move(0, 0);
        page.resize(760, 380);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        SelectRow(page, 1);
        const QImage plain = page.grab().toImage();

        QTableView* table = page.findChild<QTableView*>("tableView");
        const QPoint cell = table->visualRect(table->model()->index(1, AddressTableModel::Label)).center();
        QCursor::setPos(table->viewport()->mapToGlobal(cell));
        QRect menuRect;
        QImage capture;
        QTimer::singleShot(200, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            EXPECT_EQ(menu->actions().size(), c.nActions);
            if (QTest::qWaitForWindowExposed(menu, 60'000)) {
                QTest::qWait(100);
                menuRect = QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size());
                const std::string path = std::string(ZELVO_SCREENS_DIR) + "/" + c.name + "-screen.png";
                std::string out;
                if (RunAndRead(std::string(ZELVO_IMPORT) + " -window root '" + path + "'", out))
                    capture = QImage(QString::fromStdString(path));
                QFile::remove(QString::fromStdString(path));
            }
            menu->close();
        });
        emit table->customContextMenuRequested(cell);
        ASSERT_FALSE(menuRect.isEmpty()) << "the menu did not open";
        ASSERT_EQ(capture.size(), QSize(1280, 800));

        // The page and the menu beside or over it, cut out of the screen.
        const QRect pageRect(page.mapToGlobal(QPoint(0, 0)), page.size());
        const QRect shown = pageRect.united(menuRect);
        const QImage picture = capture.copy(shown);
        const QString path = QString(ZELVO_SCREENS_DIR) + "/" + c.name + ".png";
        ASSERT_TRUE(picture.save(path, "PNG"));
        // The menu is in the picture: its area differs from the page without it.
        int nChanged = 0;
        const QRect over = menuRect.intersected(pageRect);
        for (int y = over.top(); y <= over.bottom(); y++)
            for (int x = over.left(); x <= over.right(); x++)
                nChanged += (capture.pixel(x, y) & 0xffffff) != (plain.pixel(x - pageRect.left(), y - pageRect.top()) & 0xffffff);
        EXPECT_GT(nChanged, over.width() * over.height() / 10) << "menu " << menuRect.x() << "," << menuRect.y();
    }
}

TEST_F(AddressBookScreens, Picker)
{
    AddressBookPage picker(AddressBookPage::ForSending, AddressBookPage::SendingTab);
    picker.setModel(addresses);
    SelectRow(picker, 2);
    EXPECT_FALSE(SaveScreen(&picker, "addressbookpage-picker").isNull());
}

TEST_F(AddressBookScreens, QRCodeDialog)
{
    QRCodeDialog dialog(AddressOf(FixedKey(5)), "Savings", true);
    dialog.setModel(options.get());
    QTest::mouseClick(dialog.findChild<QCheckBox*>("chkReqPayment"), Qt::LeftButton);
    QTest::keyClicks(dialog.findChild<VexalonAmountField*>("lnReqAmount")->findChild<QDoubleSpinBox*>(), "12.5");
    QTest::keyClicks(dialog.findChild<QLineEdit*>("lnMessage"), "Rent for May");
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("outUri")->toPlainText(),
              "Zelvo:" + AddressOf(FixedKey(5)) + "?amount=12.50&label=Savings&message=Rent%20for%20May");
    EXPECT_TRUE(dialog.findChild<QPushButton*>("btnSaveAs")->isEnabled());
    EXPECT_FALSE(SaveScreen(&dialog, "qrcodedialog").isNull());
    // The code as shown on the screen reads back as the URI.
    std::string out;
    ASSERT_TRUE(RunAndRead(std::string(ZELVO_ZBARIMG) + " --raw -q '" ZELVO_SCREENS_DIR "/qrcodedialog.png'", out));
    EXPECT_EQ(out, dialog.findChild<QPlainTextEdit*>("outUri")->toPlainText().toStdString() + "\n");
}

TEST_F(AddressBookScreens, SignVerifyMessageDialog)
{
    // Shown first, so that the clicks move the focus to the buttons as a
    // user's would, and the status stays.
    SignVerifyMessageDialog dialog;
    dialog.setModel(model.get());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60'000));
    const QString address = AddressOf(FixedKey(6));
    const QString message = "I, the owner of this address, agree to the terms of 1 May.";
    dialog.showTab_SM(false);
    dialog.setAddress_SM(address);
    dialog.findChild<QPlainTextEdit*>("messageIn_SM")->setPlainText(message);
    QTest::mouseClick(dialog.findChild<QPushButton*>("signMessageButton_SM"), Qt::LeftButton);
    const QString signature = dialog.findChild<QLineEdit*>("signatureOut_SM")->text();
    ASSERT_EQ(signature.size(), 88);
    EXPECT_EQ(dialog.findChild<QLabel*>("statusLabel_SM")->styleSheet(), "QLabel { color: green; }");
    // The status's new text lays the row out anew once the events are handled.
    QTest::qWait(50);
    EXPECT_FALSE(SaveScreen(&dialog, "signverifymessagedialog-sign").isNull());

    dialog.showTab_VM(false);
    dialog.setAddress_VM(address);
    dialog.findChild<QPlainTextEdit*>("messageIn_VM")->setPlainText(message);
    dialog.findChild<QLineEdit*>("signatureIn_VM")->setText(signature);
    QTest::mouseClick(dialog.findChild<QPushButton*>("verifyMessageButton_VM"), Qt::LeftButton);
    EXPECT_EQ(dialog.findChild<QLabel*>("statusLabel_VM")->text(), "<nobr>Message verified.</nobr>");
    EXPECT_EQ(dialog.findChild<QLabel*>("statusLabel_VM")->styleSheet(), "QLabel { color: green; }");
    QTest::qWait(50);
    EXPECT_FALSE(SaveScreen(&dialog, "signverifymessagedialog-verify").isNull());
}

} // namespace
