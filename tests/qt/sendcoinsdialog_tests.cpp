// Tests of the send page on a real funded wallet: payment URIs (also while a
// send is under way), the entry list and its tab chain, validation before the
// question, the question's text, every outcome's box, real sends (plain,
// encrypted, cancelled, with a comment at and over its limit) and the coin
// control box's change address and copy actions.
#include "qt/sendcoinsdialog.h"

#include "qt/askpassphrasedialog.h"
#include "qt/coincontroldialog.h"
#include "qt/optionsmodel.h"
#include "qt/sendcoinsentry.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/txmempool.h"
#include "script/standard.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/sendpage.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The pointer is there so that its initializer runs: the environment is registered during static
// initialization, before RUN_ALL_TESTS starts, and GoogleTest then owns and deletes the object.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Compared as a whole string with a field's styleSheet(), so it has to match the page's own style
// text character for character.
const QString RED = "background:#FF8080";

// Joins the parts as they are, without percent-encoding, so a query must be passed in already
// escaped. With "amount=1.5" the end is "?amount=1.5"; with an empty query the question mark is
// left out too.
QString Uri(const QString& address, const QString& query = QString())
{
    return "Zelvo:" + address + (query.isEmpty() ? "" : "?" + query);
}

// Drives the page as a user would, through its child widgets, and then looks at the wallet for the
// effect. The responder has to hold all its answers before Send is called, because the windows
// open while the click is still being handled.
class SendCoinsDialogTest : public SendPageTest
{
protected:
    // An address the wallet does not own: as a change address it has to give the "unknown change
    // address" warning. Tests with several recipients or URIs rely on each call giving a different
    // address.
    QString Foreign() { return AddressOf(chain.NewKey()); }
    // Presses Send and answers the windows that follow as the responder says.
    void Send(ModalResponder& responder)
    {
        // The click returns after the windows it opened have been answered, so the send is over,
        // or refused, when the next line runs.
        QTest::mouseClick(Child<QPushButton>("sendButton"), Qt::LeftButton);
        // Also fails when an expected window did not open, since its answer is then still waiting
        // in the responder.
        EXPECT_TRUE(responder.Done()) << Failures(responder).toStdString();
    }
    // Finds a payment made by the wallet through its first input: a funding transaction does not
    // spend one of the wallet's own outputs, so it is passed over. The first match in map order is
    // returned, not the latest, so a test should make at most one real send before asking. Null
    // means that nothing was sent.
    const CWalletTx* Sent()
    {
        LOCK(wallet->cs_wallet);
        for (const auto& [hash, wtx] : wallet->mapWallet)
            if (!wtx.vin.empty() && wallet->IsMine(wtx.vin[0])) return &wtx;
        // The pointer leads into mapWallet and outlives the lock taken here, so it is good only as
        // long as that entry stays in the map.
        return nullptr;
    }
};

TEST_F(SendCoinsDialogTest, PaymentUris)
{
    const QString a = Foreign();
    const QString b = Foreign();
    ASSERT_EQ(Rows().size(), 1);

    // One empty entry: the URI fills it.
    EXPECT_TRUE(page->handleURI(Uri(a, "amount=1.5&label=Rent")));
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_EQ(Rows()[0]->getValue().address, a);
    EXPECT_EQ(Rows()[0]->getValue().label, "Rent");
    // Amounts are held in base units with six decimals: 1.5 coins are 1.5 * 1'000'000 = 1'500'000.
    EXPECT_EQ(Rows()[0]->getValue().amount, 1'500'000);
    // One filled entry: a new one.
    EXPECT_TRUE(page->handleURI(Uri(b)));
    ASSERT_EQ(Rows().size(), 2);
    EXPECT_EQ(Rows()[1]->getValue().address, b);
    // Two entries, the last one cleared: still a new one.
    Rows()[1]->clear();
    EXPECT_TRUE(page->handleURI(Uri(b, "amount=2")));
    // The cleared second entry stays where it is, empty, between the two filled ones. An empty
    // entry is reused when it is the sole one, as in the first step.
    ASSERT_EQ(Rows().size(), 3);
    EXPECT_EQ(Rows()[2]->getValue().amount, 2'000'000);

    // Refused, the page unchanged: the caller tells the user.
    struct Case {
        const char* name;
        QString uri;
    };
    // The bad address differs from a good one in its last character alone, swapped for one that is
    // sure to differ, so the checksum has to catch it; left(33) counts on addresses of 34
    // characters. The amount 100000000 is just one base unit, 0.000001, above the largest accepted
    // one, so this case and the one after the loop pin the limit from both sides.
    const Case refused[] = {
        {"not a payment URI", "http://" + a},
        {"bad address", Uri(a.left(33) + (a.back() == 'a' ? "b" : "a"))},
        {"a main network address", Uri("Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H")},
        {"negative amount", Uri(a, "amount=-1")},
        {"above what the field shows", Uri(a, "amount=100000000")},
        {"far above", Uri(a, "amount=200000000")},
        {"unknown required parameter", Uri(a, "req-x=1")},
    };
    // The row count is checked after each refusal, because a URI turned down late could otherwise
    // leave a half-filled entry behind.
    for (const Case& c : refused) {
        EXPECT_FALSE(page->handleURI(c.uri)) << c.name;
        EXPECT_EQ(Rows().size(), 3) << c.name;
    }
    // The field's largest amount is still taken.
    EXPECT_TRUE(page->handleURI(Uri(a, "amount=99999999.999999")));
    // 99999999.999999 coins are 99'999'999'999'999 base units. All fourteen digits must survive
    // the parsing, which a detour through a low-precision number would not allow.
    EXPECT_EQ(Rows().back()->getValue().amount, 99'999'999'999'999);
}

// URIs that come while the question is open wait, in order, and reach the
// page once the send is over: after a cancel beside the entries as they were,
// after a send into the freshly cleared page.
TEST_F(SendCoinsDialogTest, UrisDuringASendWait)
{
    const QString payee = Foreign();
    const QString u1 = Foreign();
    const QString u2 = Foreign();
    // The cancelled round runs first and leaves three rows; the clear() at the start of the next
    // round brings the page back to one, so that Rows()[0] is again the entry to fill.
    for (const bool fSend : {false, true}) {
        page->clear();
        Fill(Rows()[0], payee, "", "1");
        ModalResponder responder;
        // The callback runs while the question is on screen, inside the click made by Send. Both
        // URIs are accepted with true although the row count stays at one: true here means taken,
        // not yet shown.
        responder.Window("QMessageBox", fSend ? "Yes" : "Cancel", [&](QWidget*) {
            EXPECT_TRUE(page->handleURI(Uri(u1, "label=first")));
            EXPECT_TRUE(page->handleURI(Uri(u2, "amount=0.5")));
            EXPECT_EQ(Rows().size(), 1);
            EXPECT_EQ(Rows()[0]->getValue().address, payee);
        });
        // The fee is asked for after the question has been answered with Yes, so the cancelled
        // round must not queue an answer for it; Done() would fail on the one left over.
        if (fSend) responder.Box("Yes");  // the fee
        Send(responder);
        const QList<SendCoinsEntry*> rows = Rows();
        QStringList got;
        for (SendCoinsEntry* e : rows) got.append(e->getValue().address);
        if (fSend)
            EXPECT_EQ(got, QStringList({u1, u2}));
        else
            EXPECT_EQ(got, QStringList({payee, u1, u2}));
        // The waiting URIs are the last two rows in both rounds: index 0 of two after the send,
        // index 1 of three after the cancel.
        EXPECT_EQ(rows[rows.size() - 2]->getValue().label, "first");
        EXPECT_EQ(rows.back()->getValue().amount, 500'000);
    }
    ASSERT_TRUE(Sent());
    // One question over both rounds: the cancelled one ended before the fee came up.
    EXPECT_EQ(vFeeQuestions.size(), 1u);
}

TEST_F(SendCoinsDialogTest, EntriesRemoveButtonsAndTabChain)
{
    auto deleteEnabled = [](SendCoinsEntry* e) { return e->findChild<QToolButton*>("deleteButton")->isEnabled(); };
    ASSERT_EQ(Rows().size(), 1);
    // A sole entry cannot be removed, so the page keeps at least one. The buttons are enabled on
    // both entries as soon as there are two, and go off again when one is left.
    EXPECT_FALSE(deleteEnabled(Rows()[0]));
    QTest::mouseClick(Child<QPushButton>("addButton"), Qt::LeftButton);
    ASSERT_EQ(Rows().size(), 2);
    EXPECT_TRUE(deleteEnabled(Rows()[0]));
    EXPECT_TRUE(deleteEnabled(Rows()[1]));

    // The first goes: hidden at once, destroyed once the loop runs.
    QPointer<SendCoinsEntry> first = Rows()[0];
    SendCoinsEntry* second = Rows()[1];
    QTest::mouseClick(first->findChild<QToolButton*>("deleteButton"), Qt::LeftButton);
    // The deletion has to be deferred because the entry's own button is still handling the click;
    // destroying the entry at once would pull the button away under its handler. Rows() must
    // already leave the hidden entry out.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isHidden());
    ASSERT_EQ(Rows(), QList<SendCoinsEntry*>({second}));
    EXPECT_FALSE(deleteEnabled(second));
    // Carries out the pending deletion by hand, since no event loop runs between these lines. The
    // QPointer turns null when the object is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    // comment → the entry's own chain → Add Recipient → Send.
    QList<QWidget*> chain;
    // (The spin box's own line edit follows the spin box.)
    for (QWidget* w = Child<QWidget>("editTxComment"); chain.size() < 10; w = w->nextInFocusChain())
        if (!qobject_cast<QAbstractSpinBox*>(w->parentWidget())) chain.append(w);
    // Nine widgets, while the walk above collects ten; the tenth lies beyond the Send button and
    // is cut off by mid() before the comparison.
    const QList<QWidget*> expected = {Child<QWidget>("editTxComment"),
                                      Field(second, "payTo"),
                                      second->findChild<QToolButton*>("addressBookButton"),
                                      second->findChild<QToolButton*>("pasteButton"),
                                      second->findChild<QToolButton*>("deleteButton"),
                                      Field(second, "addAsLabel"),
                                      Amount(second),
                                      Child<QWidget>("addButton"),
                                      Child<QWidget>("sendButton")};
    EXPECT_EQ(chain.mid(0, expected.size()), expected);
    // The return value is the last widget of the chain, from which further widgets could be linked
    // on.
    EXPECT_EQ(page->setupTabChain(nullptr), Child<QWidget>("sendButton"));

    // Clear All: one fresh entry.
    Fill(second, Foreign(), "x", "1");
    ModalResponder::Type(Child<QLineEdit>("editTxComment"), "note");
    QTest::mouseClick(Child<QPushButton>("clearButton"), Qt::LeftButton);
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isClear());
    EXPECT_EQ(Text("editTxComment"), "");
}

TEST_F(SendCoinsDialogTest, InvalidEntryStopsBeforeTheQuestion)
{
    // Three entries, three states: a valid one, one with a good address but amount zero, and one
    // with a bad address and no amount at all.
    Fill(Rows()[0], Foreign(), "", "1");
    SendCoinsEntry* bad = page->addEntry();
    Fill(bad, Foreign(), "", "0");
    SendCoinsEntry* bad2 = page->addEntry();
    Fill(bad2, "abc", "", "");
    // With no answer queued Done() holds from the start, so the empty record list below is what
    // proves that no window appeared.
    ModalResponder responder;  // no window may open
    Send(responder);
    EXPECT_TRUE(responder.Records().isEmpty());
    EXPECT_EQ(Field(Rows()[0], "payTo")->styleSheet(), "");
    EXPECT_EQ(Amount(bad)->styleSheet(), RED);
    EXPECT_EQ(Field(bad2, "payTo")->styleSheet(), RED);
    // The third entry is marked although the second had already failed: validation goes through
    // all entries, so the user sees every mistake at once. The valid first entry stays unmarked.
    EXPECT_EQ(Amount(bad2)->styleSheet(), RED);
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_FALSE(Sent());
}

TEST_F(SendCoinsDialogTest, QuestionText)
{
    const QString a = Foreign();
    const QString b = Foreign();
    const QString c = Foreign();
    // This label holds markup characters that must show as plain text in a rich-text box. The
    // third entry's label, "%1 %2", would be replaced by other values if the text were built by
    // running QString::arg over labels already inserted.
    Fill(Rows()[0], a, "<b>x</b> & \"y\"", "1");
    Fill(page->addEntry(), b, "", "0.5");
    Fill(page->addEntry(), c, "%1 %2", "2");
    ModalResponder responder;
    responder.Box("Cancel");
    Send(responder);
    ASSERT_EQ(responder.Records().size(), 1);
    // The entry without a label leaves an empty name before its address, hence the two spaces in
    // "to  (".
    EXPECT_EQ(responder.Records()[0],
              Question("Are you sure you want to send <b>1.00 ZVL</b> to &lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot; (" +
                       a +
                       ") and <b>0.50 ZVL</b> to  (" + b + ") and <b>2.00 ZVL</b> to %1 %2 (" + c + ")?"));
    // Cancelled: nothing sent, the page as it was.
    EXPECT_FALSE(Sent());
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_TRUE(vFeeQuestions.empty());
}

TEST_F(SendCoinsDialogTest, EveryOutcomeBox)
{
    struct Case {
        WalletModel::StatusCode status;
        const char* text;  // empty: no box
    };
    // The texts are compared whole, so a changed wording or a status mapped to the wrong box fails
    // here. Aborted is the case without a box: the user gave up in a window of the send itself and
    // needs no further message.
    const Case cases[] = {
        {WalletModel::InvalidAmount, "The amount to pay must be larger than 0."},
        {WalletModel::InvalidAddress, "The recipient address is not valid, please recheck."},
        {WalletModel::AmountExceedsBalance, "The amount exceeds your balance."},
        {WalletModel::AmountWithFeeExceedsBalance,
         "The total exceeds your balance when the 0.01 ZVL transaction fee is included."},
        {WalletModel::DuplicateAddress,
         "Duplicate address found, can only send to each address once per send operation."},
        {WalletModel::TransactionCreationFailed, "Error: Transaction creation failed!"},
        {WalletModel::TransactionCommitFailed,
         "Error: The transaction was rejected. This might happen if some of the coins in your wallet were already "
         "spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as spent "
         "here."},
        {WalletModel::Aborted, ""},
    };
    const QString a = Foreign();
    Fill(Rows()[0], a, "L", "1");
    ModalResponder::Type(Child<QLineEdit>("editTxComment"), "abc");
    for (const Case& c : cases) {
        int nCalls = 0;
        // Stands in for the wallet's send, so that outcomes which are hard to bring about for real
        // can be returned at will. It captures locals of this loop round by reference and is
        // replaced in the next round before Send is called again, so no stale reference is used.
        page->setSendFunctionForTests([&](WalletModel* m, const QString& comment,
                                          const QList<SendCoinsRecipient>& recipients, const CCoinControl* cc) {
            nCalls++;
            EXPECT_EQ(m, model.get());
            EXPECT_EQ(comment, "abc");
            EXPECT_EQ(recipients.size(), 1);
            EXPECT_EQ(cc, nullptr);  // coin control is off
            // 10'000 base units are 10'000 / 1'000'000 = 0.01 ZVL, the fee named in the expected
            // text. The other outcomes carry no fee.
            const qint64 nFee = c.status == WalletModel::AmountWithFeeExceedsBalance ? 10'000 : 0;
            return WalletModel::SendCoinsReturn(c.status, nFee);
        });
        ModalResponder responder;
        // The first answer is for the question, the second for the outcome's box; hence two
        // records, or one when the text is empty.
        responder.Box("Yes");
        if (*c.text) responder.Box("OK");
        Send(responder);
        EXPECT_EQ(nCalls, 1) << c.text;
        ASSERT_EQ(responder.Records().size(), *c.text ? 2 : 1) << c.text;
        if (*c.text) {
            EXPECT_EQ(responder.Records()[1],
                      ModalRecord({"QMessageBox", "Send Coins", c.text, QMessageBox::Warning, {"OK"}, "OK"}));
        }
        // Nothing cleared.
        EXPECT_EQ(Rows()[0]->getValue().address, a) << c.text;
        EXPECT_EQ(Text("editTxComment"), "abc") << c.text;
    }

    // The fee in the display unit with its name.
    page->setSendFunctionForTests([](WalletModel*, const QString&, const QList<SendCoinsRecipient>&,
                                     const CCoinControl*) {
        return WalletModel::SendCoinsReturn(WalletModel::AmountWithFeeExceedsBalance, 10'000);
    });
    // The same 10'000 base units now read 10.00, since one mZVL is 1'000 of them.
    SetOption(OptionsModel::DisplayUnit, VexalonUnits::mZVL);
    ModalResponder responder;
    responder.Box("Yes").Box("OK");
    Send(responder);
    ASSERT_EQ(responder.Records().size(), 2);
    EXPECT_EQ(responder.Records()[1].text,
              "The total exceeds your balance when the 10.00 mZVL transaction fee is included.");
}

// A payment as the user makes it: typed, Send, Yes, the fee accepted.
TEST_F(SendCoinsDialogTest, RealSend)
{
    // Coin control has to be on for the custom change address to take part in the send.
    SetOption(OptionsModel::CoinControlFeatures, true);
    const QString payee = Foreign();
    const QString change = ReceivingEntry("change here");
    // The page must be the active window, because the focus is checked after the send.
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // A custom change address, kept after the send.
    QTest::mouseClick(Child<QCheckBox>("checkBoxCoinControlChange"), Qt::LeftButton);
    ModalResponder::Type(Child<QLineEdit>("lineEditCoinControlChange"), change);
    const CTxDestination destChange = CVexalonAddress(change.toStdString()).Get();
    // The typed address reaches the selection object shared by the page and the coin control
    // dialog at once, before Send is pressed.
    ASSERT_EQ(CoinControlDialog::coinControl->destChange, destChange);

    Fill(Rows()[0], payee, "Shop", "2.5");
    ModalResponder::Type(Child<QLineEdit>("editTxComment"), "abc");
    const qint64 nBalance = model->getBalance();
    ModalResponder responder;
    // Two answers in order: the question, then the fee.
    responder.Box("Yes").Box("Yes");
    Send(responder);
    EXPECT_EQ(responder.Records()[0],
              Question("Are you sure you want to send <b>2.50 ZVL</b> to Shop (" + payee + ")?"));
    EXPECT_EQ(responder.Records()[1].title, "Confirm transaction fee");
    DeliverQueued();

    const CWalletTx* wtx = Sent();
    ASSERT_TRUE(wtx);
    EXPECT_TRUE(mempool.exists(wtx->GetHash()));
    EXPECT_EQ(wtx->strTxComment, "...abc...");
    CScript payScript;
    payScript.SetDestination(CVexalonAddress(payee.toStdString()).Get());
    // Sorts the outputs into payment and change and adds up all of them, so that the fee can be
    // worked out as inputs minus outputs.
    int64_t nPaid = 0, nChange = 0, nOut = 0;
    for (const CTxOut& out : wtx->vout) {
        nOut += out.nValue;
        CTxDestination dest;
        ExtractDestination(out.scriptPubKey, dest);
        if (out.scriptPubKey == payScript) nPaid += out.nValue;
        if (dest == destChange) nChange += out.nValue;
    }
    EXPECT_EQ(nPaid, 2'500'000);
    // Valid because the inputs of this payment add up to FUNDS, the wallet's funding; what the
    // outputs do not pay out is the fee. It has to equal the fee the user was asked about.
    const int64_t nFee = FUNDS - nOut;
    ASSERT_EQ(vFeeQuestions.size(), 1u);
    EXPECT_EQ(nFee, vFeeQuestions[0]);
    EXPECT_EQ(nChange, FUNDS - nPaid - nFee);
    // The sum of both balances is compared because the change of a fresh payment may count as
    // unconfirmed; the total falls by payment and fee wherever the change is shown.
    EXPECT_EQ(model->getBalance() + model->getUnconfirmedBalance(), nBalance - nPaid - nFee);
    EXPECT_EQ(BookLabel(payee), "Shop");

    // The page after: empty comment, one empty entry with the focus, no
    // selection, the change address kept, Send the default.
    EXPECT_EQ(Text("editTxComment"), "");
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isClear());
    EXPECT_EQ(page->focusWidget(), Field(Rows()[0], "payTo"));
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
    EXPECT_EQ(CoinControlDialog::coinControl->destChange, destChange);
    EXPECT_TRUE(Child<QPushButton>("sendButton")->isDefault());
    EXPECT_EQ(Text("labelBalance"), VexalonUnits::formatWithUnit(0, model->getBalance()));
}

TEST_F(SendCoinsDialogTest, EncryptedWalletUnlocksForTheSendOnly)
{
    Encrypt("pass word");
    UnlockThroughDialog();
    Fill(Rows()[0], Foreign(), "", "1");

    // Cancel in the passphrase dialog: nothing sent, the page as it was.
    {
        ModalResponder responder;
        // No answer for a fee question: cancelling the passphrase ends the send before the fee
        // comes up.
        responder.Box("Yes").Window("AskPassphraseDialog", "Cancel");
        Send(responder);
    }
    EXPECT_FALSE(Sent());
    EXPECT_FALSE(Rows()[0]->isClear());

    ModalResponder responder;
    // The windows come in this order: the question, the passphrase, then the fee.
    responder.Box("Yes")
        .Window("AskPassphraseDialog", "OK", [](QWidget* w) { ModalResponder::Type(w, "passEdit1", "pass word"); })
        .Box("Yes");
    Send(responder);
    EXPECT_TRUE(Sent());
    // The passphrase was given for this one send, so the wallet must be locked again as soon as it
    // is over.
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(Rows()[0]->isClear());
}

// The wallet keeps at most 140 bytes of "..." + comment + "...": 134 bytes of
// UTF-8 go whole, one more character is refused with the field red and no box.
TEST_F(SendCoinsDialogTest, CommentLimitInBytes)
{
    EXPECT_EQ(SendCoinsDialog::MAX_COMMENT_BYTES, 134);
    EXPECT_EQ(Child<QLineEdit>("editTxComment")->placeholderText(),
              "Enter a transaction comment (MAX 134 bytes) (Note: This information is public)");
    EXPECT_EQ(Child<QLineEdit>("editTxComment")->toolTip(),
              "Enter a transaction comment  (MAX 134 bytes) (Note: this information is public)");
    // The character is two bytes long in UTF-8, so this is 66 * 2 + 2 = 134 bytes and the next 67
    // * 2 + 1 = 135. Both strings have 68 characters, so a limit counted in characters would treat
    // them alike; just a count of bytes tells them apart.
    const QString fits = QString(66, QChar(0x00F6)) + "ab";  // 134 bytes
    const QString over = QString(67, QChar(0x00F6)) + "a";   // 135 bytes, 68 characters
    Fill(Rows()[0], Foreign(), "", "1");
    ModalResponder::Type(Child<QLineEdit>("editTxComment"), over);
    {
        ModalResponder responder;  // no window
        Send(responder);
        EXPECT_TRUE(responder.Records().isEmpty());
    }
    EXPECT_EQ(Child<QLineEdit>("editTxComment")->styleSheet(), RED);
    EXPECT_FALSE(Sent());

    // Any change of the text takes the red away, without waiting for the next Send.
    Child<QLineEdit>("editTxComment")->setText(fits);
    EXPECT_EQ(Child<QLineEdit>("editTxComment")->styleSheet(), "");
    ModalResponder responder;
    responder.Box("Yes").Box("Yes");
    Send(responder);
    ASSERT_TRUE(Sent());
    // The stored comment is 3 + 134 + 3 = 140 bytes, exactly the wallet's limit, so nothing may be
    // cut off.
    EXPECT_EQ(Sent()->strTxComment, "..." + fits.toStdString() + "...");
}

TEST_F(SendCoinsDialogTest, EscapeClearsReturnSends)
{
    // Escape and Return are sent to a field inside an entry and have to travel up to the page, so
    // the page is shown and active as it would be in use.
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    Fill(Rows()[0], Foreign(), "", "1");
    page->addEntry();
    // The entries go once the key event that one of them is handling is
    // over: hidden at once, destroyed when the loop runs.
    const QList<QPointer<SendCoinsEntry>> vOld = {Rows()[0], Rows()[1]};
    QTest::keyClick(Field(Rows()[0], "addAsLabel"), Qt::Key_Escape);
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0]->isClear());
    for (const QPointer<SendCoinsEntry>& entry : vOld) {
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isHidden());
        // The new entry must be a different object from both old ones, which still exist at this
        // point.
        EXPECT_FALSE(Rows().contains(entry.data()));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<SendCoinsEntry>& entry : vOld) EXPECT_FALSE(entry);

    Fill(Rows()[0], Foreign(), "", "1");
    ModalResponder responder;
    responder.Box("Cancel");
    // Return in an entry's field has to press Send. The helper is not used here because it would
    // click the button itself and hide a missing key handler.
    QTest::keyClick(Field(Rows()[0], "addAsLabel"), Qt::Key_Return);
    EXPECT_TRUE(responder.Done()) << Failures(responder).toStdString();
    ASSERT_EQ(responder.Records().size(), 1);
    EXPECT_EQ(responder.Records()[0].title, "Confirm send coins");
}

TEST_F(SendCoinsDialogTest, CoinControlBox)
{
    // Off: hidden, and nothing is computed.
    EXPECT_TRUE(Child<QFrame>("frameCoinControl")->isHidden());
    SetOption(OptionsModel::CoinControlFeatures, true);
    EXPECT_FALSE(Child<QFrame>("frameCoinControl")->isHidden());
    EXPECT_FALSE(Child("labelCoinControlAutomaticallySelected")->isHidden());
    EXPECT_TRUE(Child<QWidget>("widgetCoinControl")->isHidden());
    EXPECT_TRUE(Child("labelCoinControlInsuffFunds")->isHidden());
    EXPECT_EQ(Child<QLineEdit>("lineEditCoinControlChange")->placeholderText(),
              "Enter a Zelvo address (e.g. Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H)");

    // The change address and what it says.
    QLineEdit* edit = Child<QLineEdit>("lineEditCoinControlChange");
    QLabel* label = Child("labelCoinControlChangeLabel");
    EXPECT_FALSE(edit->isEnabled());
    Child<QCheckBox>("checkBoxCoinControlChange")->setChecked(true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    // Gives a script address later on: well formed, but for a script the wallet does not know.
    CScript redeem;
    redeem.SetDestination(chain.NewKey().GetPubKey().GetID());
    struct Case {
        const char* name;
        QString text;
        QString shown;
        bool fRed;
        bool fDest;
    };
    // An unknown address is warned about yet still becomes the change destination, while an
    // invalid one sets none. A known address shows its label, or "(no label)" when it has none.
    const Case cases[] = {
        {"invalid", "Nnot", "WARNING: Invalid Zelvo address", true, false},
        {"foreign", Foreign(), "WARNING: unknown change address", true, true},
        {"script", QString::fromStdString(CVexalonAddress(CScriptID(redeem)).ToString()),
         "WARNING: unknown change address", true, true},
        {"own with label", ReceivingEntry("savings"), "savings", false, true},
        {"own without label", AddressOf(NewWalletKey()), "(no label)", false, true},
        {"empty", "", "", false, false},
    };
    for (const Case& c : cases) {
        // Empties the field between cases; clear() emits textChanged but not textEdited, so it
        // does not count as typing.
        edit->clear();
        ModalResponder::Type(edit, c.text);
        if (c.text.isEmpty()) {
            // An empty text gives nothing to type, so one character is entered and deleted again:
            // the field then becomes empty through a user's edit.
            ModalResponder::Type(edit, "x");
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        EXPECT_EQ(label->text(), c.shown) << c.name;
        EXPECT_EQ(label->styleSheet(), c.fRed ? "QLabel{color:red;}" : "QLabel{color:black;}") << c.name;
        EXPECT_EQ(!std::holds_alternative<CNoDestination>(CoinControlDialog::coinControl->destChange), c.fDest)
            << c.name;
    }
    // Unchecked: no change destination, the field off.
    ModalResponder::Type(edit, AddressOf(NewWalletKey()));
    // The address just typed is valid and owned, so an empty destination afterwards can come from
    // the unchecking alone.
    Child<QCheckBox>("checkBoxCoinControlChange")->setChecked(false);
    EXPECT_TRUE(std::holds_alternative<CNoDestination>(CoinControlDialog::coinControl->destChange));
    EXPECT_FALSE(edit->isEnabled());

    // Copy actions: the number without its unit, the bytes whole.
    struct Copy {
        const char* label;
        QString text;
        QString copied;
    };
    // The texts are set by hand and need not fit together. The cases to watch are the minus sign,
    // which must stay, and the byte count, whose tilde is kept.
    const Copy copies[] = {
        {"labelCoinControlQuantity", "3", "3"},          {"labelCoinControlAmount", "12.50 ZVL", "12.50"},
        {"labelCoinControlFee", "0.02 ZVL", "0.02"},     {"labelCoinControlAfterFee", "12.48 ZVL", "12.48"},
        {"labelCoinControlBytes", "~226", "~226"},       {"labelCoinControlPriority", "low-medium", "low-medium"},
        {"labelCoinControlLowOutput", "yes", "yes"},     {"labelCoinControlChange", "-0.01 ZVL", "-0.01"},
    };
    for (const Copy& c : copies) {
        QLabel* value = Child(c.label);
        ASSERT_EQ(value->actions().size(), 1) << c.label;
        EXPECT_EQ(value->contextMenuPolicy(), Qt::ActionsContextMenu) << c.label;
        value->setText(c.text);
        // A known text goes into the clipboard first, so that an action which copies nothing is
        // noticed instead of passing on the previous round's value.
        QApplication::clipboard()->setText("before");
        value->actions()[0]->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied) << c.label;
    }

    // A selection shows the values; switching coin control off drops it and
    // the change destination.
    const CTransaction tx = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(NewWalletKey()))});
    DeliverQueued();
    CoinControlDialog::coinControl->Select(COutPoint(tx.GetHash(), 0));
    CoinControlDialog::coinControl->destChange = CVexalonAddress(AddressOf(NewWalletKey()).toStdString()).Get();
    // Asks for 4 coins against a selection worth 3, so the hint about insufficient funds must
    // show; payAmounts holds the request as 4'000'000 base units.
    Fill(Rows()[0], Foreign(), "", "4");
    EXPECT_TRUE(Child("labelCoinControlAutomaticallySelected")->isHidden());
    EXPECT_FALSE(Child<QWidget>("widgetCoinControl")->isHidden());
    EXPECT_EQ(Text("labelCoinControlQuantity"), "1");
    EXPECT_EQ(Text("labelCoinControlAmount"), "3.00 ZVL");
    EXPECT_FALSE(Child("labelCoinControlInsuffFunds")->isHidden());
    EXPECT_EQ(CoinControlDialog::payAmounts, QList<qint64>({4'000'000}));
    SetOption(OptionsModel::CoinControlFeatures, false);
    EXPECT_TRUE(Child<QFrame>("frameCoinControl")->isHidden());
    // The selection object is static and outlives this page, so leftovers would steer later sends
    // after the user has switched the feature off.
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
    EXPECT_TRUE(std::holds_alternative<CNoDestination>(CoinControlDialog::coinControl->destChange));
}

TEST_F(SendCoinsDialogTest, GermanTexts)
{
    const GermanTexts german;
    // Without the loaded catalogue the checks below would fail one by one with English texts;
    // stopping here names the real cause.
    ASSERT_TRUE(german.Loaded());
    {
        // Built after the translations are in place, because a form takes its texts when it is
        // constructed. Inside this block the name german means the dialog and hides the
        // translations object outside, which lives on until the test ends.
        SendCoinsDialog german;
        EXPECT_EQ(german.windowTitle(), "Münzen senden");
        EXPECT_EQ(german.findChild<QPushButton*>("sendButton")->text(), "&Senden");
        EXPECT_EQ(german.findChild<QLabel*>("labelCoinControlInsuffFunds")->text(), "Guthaben reicht nicht!");
        SendCoinsEntry* entry = german.findChild<SendCoinsEntry*>();
        EXPECT_EQ(entry->findChild<QLabel*>("label_2")->text(), "&Zahlen an:");
        EXPECT_EQ(Field(entry, "payTo")->placeholderText(),
                  "Zelvo-Adresse eingeben (z. B. Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H)");
        CoinControlDialog coins;
        EXPECT_EQ(coins.windowTitle(), "Münzauswahl");
        EXPECT_EQ(CoinControlDialog::getPriorityLabel(0), "am niedrigsten");
        // The form's placeholder values stay as they are.
        EXPECT_EQ(coins.findChild<QLabel*>("labelCoinControlAmount")->text(), "0.00 ZVL");
        EXPECT_EQ(german.findChild<QLabel*>("labelCoinControlPriority")->text(), "medium");
    }
}

} // namespace
