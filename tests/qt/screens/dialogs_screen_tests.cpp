// Pictures of the passphrase dialog in four modes and of the edit address
// dialog for a new sending and an edited receiving entry, on a funded wallet,
// with their fields filled as a user would.
#include "qt/askpassphrasedialog.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"

#include "common/logcapture.h"
#include "common/qt/modalresponder.h"
#include "common/qt/screens.h"
#include "common/qt/walletmodels.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using DialogScreens = DesktopWalletTest;

// "Monospace" is DejaVu Sans Mono here, on every machine.
TEST_F(DialogScreens, Fonts)
{
    EXPECT_EQ(QFontInfo(GUIUtil::addressFont()).family(), "DejaVu Sans Mono");
    EXPECT_EQ(QFontInfo(QFont()).family(), "DejaVu Sans");
}

TEST_F(DialogScreens, PassphraseDialog)
{
    struct Case {
        AskPassphraseDialog::Mode mode;
        const char* name;
        int nFields;  // how many of the fields (from the first shown) get text
    };
    for (const Case& c : {Case{AskPassphraseDialog::Encrypt, "askpassphrasedialog-encrypt", 2},
                          Case{AskPassphraseDialog::UnlockStaking, "askpassphrasedialog-unlockstaking", 1},
                          Case{AskPassphraseDialog::Unlock, "askpassphrasedialog-unlock", 1},
                          Case{AskPassphraseDialog::ChangePass, "askpassphrasedialog-changepass", 3}}) {
        AskPassphraseDialog dialog(c.mode);
        dialog.setModel(model.get());
        const int nFirst = c.mode == AskPassphraseDialog::Encrypt ? 2 : 1;
        for (int n = nFirst; n < nFirst + c.nFields; n++)
            QTest::keyClicks(dialog.findChild<QLineEdit*>(QString("passEdit%1").arg(n)), "passphrase");
        if (c.mode == AskPassphraseDialog::UnlockStaking) {
            // Shift gives lower case: Caps Lock seems to be on.
            QTest::sendKeyEvent(QTest::Click, dialog.findChild<QLineEdit*>("passEdit1"), Qt::Key_A, QString("a"),
                                Qt::ShiftModifier);
            EXPECT_EQ(dialog.findChild<QLabel*>("capsLabel")->text(), "Warning: The Caps Lock key is on!");
        }
        EXPECT_FALSE(SaveScreen(&dialog, c.name).isNull()) << c.name;
    }
}

TEST_F(DialogScreens, EditAddressDialog)
{
    {
        EditAddressDialog dialog(EditAddressDialog::NewSendingAddress);
        dialog.setModel(addresses);
        ModalResponder::Type(&dialog, "labelEdit", "Bakery");
        ModalResponder::Type(&dialog, "addressEdit", AddressOf(FixedKey(1)));
        EXPECT_FALSE(SaveScreen(&dialog, "editaddressdialog-newsending").isNull());
    }
    const CKey key = FixedKey(2);
    wallet->AddKey(key);
    wallet->SetAddressBookName(key.GetPubKey().GetID(), "Savings");
    DeliverQueued();
    const QString address = AddressOf(key);
    EditAddressDialog dialog(EditAddressDialog::EditReceivingAddress);
    dialog.setModel(addresses);
    dialog.loadRow(addresses->lookupAddress(address));
    EXPECT_FALSE(SaveScreen(&dialog, "editaddressdialog-editreceiving").isNull());
}

} // namespace
