// Tests of the transaction description on a wallet that follows a chain of
// real blocks: the status phrase in every state, the broadcast note, origin
// and recipient, the amounts of each kind of transaction, comments shown
// literally, the debug section, and python3's HTML parser reading every
// document with balanced tags.
#include "qt/transactiondesc.h"

#include "qt/guiutil.h"
#include "qt/transactionrecord.h"
#include "qt/vexalonunits.h"

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/merkletx.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointer itself is not used: its initializer registers the environment before main runs the
// tests. GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Gives the address text that the expected strings below are built from: the public key's ID,
// encoded.
std::string AddressOf(const CKey& key)
{
    return CVexalonAddress(key.GetPubKey().GetID()).ToString();
}

// Reads each document (separated by NUL) with html.parser and prints, per
// document, "ok" or the first tag that does not close in order.
const char* const CHECK_HTML = R"(
import sys
from html.parser import HTMLParser
VOID = {'br', 'hr'}
class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.problem = [], None
    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.stack.append(tag)
    def handle_endtag(self, tag):
        if self.problem is None and (not self.stack or self.stack.pop() != tag):
            self.problem = 'unexpected </%s>' % tag
for doc in sys.stdin.read().split('\0'):
    c = Check()
    c.feed(doc)
    c.close()
    if c.problem is None and c.stack:
        c.problem = 'unclosed ' + ' '.join(c.stack)
    if c.problem is None and not (doc.startswith('<html><font ') and doc.endswith('</font></html>')):
        c.problem = 'not one html and font element'
    print(c.problem or 'ok')
)";

// Each test gets its HTML through Describe, directly or by way of Status, and Describe keeps a
// copy. TearDown then has every kept document checked for balanced tags in a single Python run, so
// a test gets this check without asking for it. A document made by calling toHTML directly would
// escape it.
class TransactionDescTest : public WalletTxTest
{
protected:
    std::vector<QString> documents;  // every document made, for the HTML check

    // The description of the transaction's row idx, in ZVL (or unit).
    QString Describe(const uint256& hash, int idx = 0, int unit = VexalonUnits::ZVL)
    {
        const TransactionRecord rec = Rows(hash).value(idx);
        const QString html = TransactionDesc::toHTML(wallet.get(), Stored(hash), rec, unit);
        documents.push_back(html);
        return html;
    }

    // The text between "<b>Status:</b> " and the following "<br>".
    QString Status(const uint256& hash)
    {
        const QString html = Describe(hash);
        // 15 is the length of the searched text: "<b>" 3, "Status:" 7, "</b>" 4 and one space.
        // Change both together, or the phrase is cut at the wrong place.
        const int from = static_cast<int>(html.indexOf("<b>Status:</b> ")) + 15;
        return html.mid(from, html.indexOf("<br>", from) - from);
    }

    void TearDown() override
    {
        if (!documents.empty()) {
            std::string input;
            // The NUL goes between documents and not after the last, since split('\0') would make
            // an empty extra document of a trailing one, and that fails the check. It is built as
            // std::string(1, '\0') because a "\0" literal would convert to an empty string.
            for (size_t i = 0; i < documents.size(); i++) input += (i ? std::string(1, '\0') : "") + documents[i].toStdString();
            const std::string out = RunPython(CHECK_HTML, input);
            // The script prints one line per document in the order they were made, so on failure
            // the line that is not "ok" tells which Describe call produced the bad HTML.
            EXPECT_EQ(out, [&] {
                std::string ok;
                for (size_t i = 0; i < documents.size(); i++) ok += "ok\n";
                return ok;
            }());
        }
        WalletTxTest::TearDown();
    }
};

TEST_F(TransactionDescTest, StatusPhrases)
{
    // Four separate outputs, one for each transaction below, so that none of them spends the same
    // coin as another.
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(NewWalletKey())),
                                      CTxOut(10 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(NewWalletKey()))});
    const std::vector<CTxOut> vout = {CTxOut(9 * COIN, PayTo(NewWalletKey()))};
    // The height is read after Fund, and no block may be added before the first Status call: each
    // new block would lower the expected 480 by one.
    const CTransaction txOpenBlock = WithLockTime(Spend(txFund, 0, vout), static_cast<uint32_t>(nBestHeight + 480));
    // Kept in a variable because the expected text is formatted from this same second; calling
    // GetTime again later could give another one.
    const uint32_t nLockTime = static_cast<uint32_t>(GetTime() + 86'400);
    const CTransaction txOpenDate = WithLockTime(Spend(txFund, 1, vout), nLockTime);
    const CTransaction txConflicted = Spend(txFund, 2, vout);
    // These three are put in the wallet but not in the pool, unlike txPooled. For txConflicted,
    // which has no lock time, that is what makes the status "conflicted" and not "0/unconfirmed".
    for (const CTransaction& t : {txOpenBlock, txOpenDate, txConflicted}) AddToWalletOnly(t);
    const CTransaction txPooled = Spend(txFund, 3, vout);
    ASSERT_TRUE(Pool(txPooled));

    EXPECT_EQ(Status(txOpenBlock.GetHash()), "Open for 480 more block(s)");
    EXPECT_EQ(Status(txOpenDate.GetHash()), "Open until " + GUIUtil::dateTimeStr(static_cast<qint64>(nLockTime)));

    // Old and asked for by nobody: still "conflicted", and 0/offline in the pool.
    SetRequestCount(txConflicted.GetHash(), 0);
    // The count decides the note after the status: with -1 there is none, with 0 the transaction
    // has not been broadcast yet, and with 2 it went through 2 nodes.
    SetRequestCount(txPooled.GetHash(), -1);
    Wait(121);
    EXPECT_EQ(Status(txConflicted.GetHash()), "conflicted, has not been successfully broadcast yet");
    EXPECT_EQ(Status(txPooled.GetHash()), "0/unconfirmed");
    SetRequestCount(txPooled.GetHash(), 0);
    EXPECT_EQ(Status(txPooled.GetHash()), "0/offline, has not been successfully broadcast yet");
    SetRequestCount(txPooled.GetHash(), 2);
    EXPECT_EQ(Status(txPooled.GetHash()), "0/unconfirmed, broadcast through 2 node(s)");

    // Depths: 9 still unconfirmed, 10 confirmed.
    chain.ExtendWork(7, SPACING);  // txFund: depth 8
    // This block also deepens txFund by one, 8 + 1 = 9, and the single block after it makes 10, so
    // both sides of the limit are tested.
    AddBlock({txPooled});
    EXPECT_EQ(Status(txFund.GetHash()), "9/unconfirmed");
    chain.ExtendWork(1, SPACING);
    EXPECT_EQ(Status(txFund.GetHash()), "10 confirmations");
}

TEST_F(TransactionDescTest, OriginAndAmounts)
{
    // Received at an own address with a label, at one in the book without,
    // and at a key that is not in the book.
    const CKey keyLabelled = NewWalletKey();
    // The label holds a non-ASCII letter and angle brackets: the letter must come through
    // unchanged and the brackets escaped.
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "Büro <3>");
    const CKey keyBook = NewWalletKey();
    wallet->SetAddressBookName(keyBook.GetPubKey().GetID(), "");
    const CKey keyPlain = NewWalletKey();
    const CTransaction txIn =
        Fund({CTxOut(3 * COIN, PayTo(keyLabelled)), CTxOut(2 * COIN, PayTo(keyBook)), CTxOut(COIN, PayTo(keyPlain))});

    // The index picks the row, here one per output in output order. It changes the recipient and
    // the ID's suffix, while the amounts are those of the whole transaction: 3 + 2 + 1 = 6.00.
    QString html = Describe(txIn.GetHash(), 0);
    EXPECT_TRUE(html.contains("<b>From:</b> unknown<br><b>To:</b> " + QString::fromStdString(AddressOf(keyLabelled)) +
                              " (own address, label: Büro &lt;3&gt;)<br>"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<b>Credit:</b> 6.00 ZVL<br>"));
    EXPECT_TRUE(html.contains("<b>Net amount:</b> +6.00 ZVL<br>"));
    EXPECT_TRUE(html.contains("<b>Transaction ID:</b> " + QString::fromStdString(txIn.GetHash().GetHex()) + "-000<br>"));
    html = Describe(txIn.GetHash(), 1);
    EXPECT_TRUE(html.contains("<b>To:</b> " + QString::fromStdString(AddressOf(keyBook)) + " (own address)<br>"));
    EXPECT_TRUE(html.contains("-001<br>"));
    html = Describe(txIn.GetHash(), 2);
    EXPECT_FALSE(html.contains("<b>From:</b>"));
    EXPECT_FALSE(html.contains("<b>To:</b>"));

    // A payment of 10 with change and a fee of 1, to a labelled payee.
    const CKey keyPayee = chain.NewKey();
    wallet->SetAddressBookName(keyPayee.GetPubKey().GetID(), "shop");
    // 20 in and 9 + 10 = 19 out leave the fee of 1. The 9 of change is left out of the debit, so
    // the description shows -10.00, the fee -1.00 and the net -11.00.
    const CTransaction txSend = SpendCoins(
        {Coin(20 * COIN)}, {CTxOut(9 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(keyPayee))});
    // To oneself: 12 to a labelled address, 7 change, fee 1.
    const CTransaction txSelf = SpendCoins(
        {Coin(20 * COIN)}, {CTxOut(12 * COIN, PayTo(keyLabelled)), CTxOut(7 * COIN, PayTo(NewWalletKey()))});
    // Mixed: the wallet's 5 beside a foreign 20, 3 back.
    const CTransaction txForeignCoin = Fund({CTxOut(20 * COIN, Elsewhere())});
    // 5 + 20 = 25 in and 3 + 21 = 24 out, so 1 is paid in fees, yet no fee line is expected, as
    // the wallet owns just one of the two inputs. Its own part is shown whole: -5.00 + 3.00 =
    // -2.00.
    const CTransaction txMixed = SpendCoins({Coin(5 * COIN), COutPoint(txForeignCoin.GetHash(), 0)},
                                            {CTxOut(3 * COIN, PayTo(NewWalletKey())), CTxOut(21 * COIN, Elsewhere())});
    AddBlock({txSend, txSelf, txMixed});

    html = Describe(txSend.GetHash());
    EXPECT_TRUE(html.contains("<b>To:</b> shop " + QString::fromStdString(AddressOf(keyPayee)) +
                              "<br><b>Debit:</b> -10.00 ZVL<br><b>Transaction fee:</b> -1.00 ZVL<br>"
                              "<b>Net amount:</b> -11.00 ZVL<br>"))
        << html.toStdString();
    html = Describe(txSelf.GetHash());
    EXPECT_TRUE(html.contains("<b>Debit:</b> -12.00 ZVL<br><b>Credit:</b> 12.00 ZVL<br>"
                              "<b>Transaction fee:</b> -1.00 ZVL<br><b>Net amount:</b> -1.00 ZVL<br>"))
        << html.toStdString();
    html = Describe(txMixed.GetHash());
    EXPECT_TRUE(html.contains("<b>Debit:</b> -5.00 ZVL<br><b>Credit:</b> 3.00 ZVL<br><b>Net amount:</b> -2.00 ZVL<br>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("Transaction fee"));

    // The sender's notes name the origin and the recipient.
    Entry(txSend.GetHash()).mapValue["to"] = AddressOf(keyPayee);
    // The note is written into the stored wallet entry, so it shows only in descriptions made
    // afterwards. Its ampersand must come out escaped.
    Entry(txMixed.GetHash()).mapValue["from"] = "Alice & Bob";
    html = Describe(txSend.GetHash());
    EXPECT_TRUE(html.contains("<b>To:</b> shop " + QString::fromStdString(AddressOf(keyPayee)) +
                              "<br><b>Debit:</b> -10.00 ZVL<br>"))
        << html.toStdString();
    EXPECT_EQ(html.count("<b>To:</b>"), 1);  // the note's, not the output's again
    EXPECT_TRUE(Describe(txMixed.GetHash()).contains("<b>From:</b> Alice &amp; Bob<br>"));

    // Units.
    EXPECT_TRUE(Describe(txIn.GetHash(), 0, VexalonUnits::mZVL).contains("<b>Credit:</b> 6000.00 mZVL<br>"));
}

TEST_F(TransactionDescTest, GeneratedCoins)
{
    const CKey key = NewWalletKey();
    const CBlock blockMined = AddBlockPaying(key);
    const uint256 hash = blockMined.vtx[0].GetHash();
    QString html = Describe(hash);
    EXPECT_TRUE(html.contains("<b>Source:</b> Generated<br>"));
    EXPECT_TRUE(html.contains("<b>Credit:</b> 50.00 ZVL (matures in 89 more block(s))<br>")) << html.toStdString();
    // The immature 50.00 is listed as credit but does not count towards the net amount yet.
    EXPECT_TRUE(html.contains("<b>Net amount:</b> 0.00 ZVL<br>"));
    EXPECT_TRUE(html.endsWith("a block within a few seconds of yours.<br></font></html>")) << html.toStdString();

    // Its block left the main chain.
    {
        // The lock covers the lookup in the block index and the fork; the braces release it before
        // the next Describe.
        LOCK(cs_main);
        ForkAround(mapBlockIndex.at(blockMined.GetHash()));
    }
    // The HTML is a snapshot, so it must be made again to show the fork. The same transaction now
    // has no amount as credit and its status is "conflicted".
    html = Describe(hash);
    EXPECT_TRUE(html.contains("<b>Credit:</b> (not accepted)<br>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<b>Status:</b> conflicted<br>"));
}

TEST_F(TransactionDescTest, CommentsAndDebugSection)
{
    const CKey keyFrom = NewWalletKey();
    wallet->SetAddressBookName(keyFrom.GetPubKey().GetID(), "savings");
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(keyFrom))});
    // 10 in, and 4 + 5.99 = 9.99 out: the fee is 0.01, and 5.99 is the credit expected in the
    // debug section.
    CTransaction tx = Spend(txFund, 0, {CTxOut(4 * COIN, Elsewhere()), CTxOut(6 * COIN - CENT, PayTo(NewWalletKey()))});
    // Set after Spend has built the transaction, so input 0 is signed again below over the final
    // content. The hash, too, must be read only after this.
    tx.strTxComment = "pay <now>\nplease";
    {
        LOCK(cs_main);
        ASSERT_TRUE(SignSignature(chain.KeyStore(), txFund, tx, 0, HASHTYPE_ALL));
    }
    AddBlock({tx});
    // The wallet comment and the message live in the wallet entry, while the transaction comment
    // is part of the transaction itself. In all three a newline must become "<br>" followed by the
    // newline.
    Entry(tx.GetHash()).mapValue["comment"] = "a<b\nc & d";
    Entry(tx.GetHash()).mapValue["message"] = "line 1\nline 2";

    QString html = Describe(tx.GetHash());
    EXPECT_TRUE(html.contains("<b>Wallet comment:</b><br>a&lt;b<br>\nc &amp; d<br>"
                              "<b>Transaction comment:</b><br>pay &lt;now&gt;<br>\nplease<br>"
                              "<br><b>Message:</b><br>line 1<br>\nline 2<br></font></html>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("Debug information"));

    // Declared after the check that the section is absent, and still in force for the last
    // Describe, which needs the input list as well.
    const DebugOn debug;
    html = Describe(tx.GetHash());
    const QString debugPart = html.mid(html.indexOf("<hr>"));
    // The debug amounts are not netted against change: the whole input of 10.00 is debit and the
    // 5.99 that came back is credit.
    EXPECT_TRUE(debugPart.startsWith("<hr><br>Debug information<br><br><b>Debit:</b> -10.00 ZVL<br>"
                                     "<b>Credit:</b> 5.99 ZVL<br><br><b>Transaction:</b><br>"))
        << debugPart.toStdString();
    EXPECT_TRUE(debugPart.contains(GUIUtil::HtmlEscape(tx.ToString(), true)));
    EXPECT_TRUE(debugPart.endsWith("<br><b>Inputs:</b><ul><li>savings " + QString::fromStdString(AddressOf(keyFrom)) +
                                   " Amount=10.00 ZVL IsMine=true</li></ul></font></html>"))
        << debugPart.toStdString();

    // An input whose transaction the index does not hold is left out.
    const CTransaction txOrphan = [&] {
        CTransaction t;
        t.nTime = chain.Tip()->nTime;
        // Neither input can be resolved: the first names an unknown transaction, the second an
        // output index that does not exist. The list must then be empty but still opened and
        // closed, or the tag check in TearDown fails.
        t.vin.push_back(CTxIn(COutPoint(uint256(5), 0)));
        t.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 7)));  // past its outputs
        t.vout.push_back(CTxOut(COIN, PayTo(NewWalletKey())));
        return t;
    }();
    // Placed in the wallet directly, since a transaction whose inputs cannot be found would not
    // pass the pool or a block.
    AddToWalletOnly(txOrphan);
    EXPECT_TRUE(Describe(txOrphan.GetHash()).contains("<b>Inputs:</b><ul></ul></font></html>"));
}

} // namespace
