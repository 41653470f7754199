// Tests of the debug window: the command-line parser, commands run through
// the real dispatch table on the console thread over a real wallet, the
// rows of the log, the history and the keys, secret commands, the stop with
// a command in flight, and the information and traffic tabs.
#include "qt/rpcconsole.h"

#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/trafficgraphwidget.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "net/node.h"
#include "rpc/dispatch.h"
#include "util/log.h"
#include "rpc/conversions.h"
#include "rpc/jsonwriter.h"
#include "util/clientversion.h"

#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/print.h"
#include "common/qt/window.h"
#include "common/rpcwallet.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugAll = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"rpc", "qt"}, true));

// One row of the console's log as the document holds it.
struct Row {
    QString time;
    QString image;  // the name of the icon cell's image
    QString text;   // the message cell's text, line breaks as "\n"
    QTextCharFormat format;  // of the message cell's first character
};

QString CellText(const QTextTableCell& cell)
{
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar(0x2028), '\n').replace(QChar(0x2029), '\n');
    return text;
}

QString CellImage(const QTextTableCell& cell)
{
    for (auto it = cell.begin(); !it.atEnd(); ++it)
        for (auto frag = it.currentBlock().begin(); !frag.atEnd(); ++frag)
            if (frag.fragment().charFormat().isImageFormat()) return frag.fragment().charFormat().toImageFormat().name();
    return QString();
}

QTextCharFormat CellFormat(const QTextTableCell& cell)
{
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat();
}

std::vector<Row> RowsOf(QTextEdit* log)
{
    std::vector<Row> rows;
    QTextFrame* root = log->document()->rootFrame();
    for (auto it = root->begin(); !it.atEnd(); ++it) {
        auto* table = qobject_cast<QTextTable*>(it.currentFrame());
        if (!table) continue;
        rows.push_back({CellText(table->cellAt(0, 0)), CellImage(table->cellAt(0, 1)), CellText(table->cellAt(0, 2)),
                        CellFormat(table->cellAt(0, 2))});
    }
    return rows;
}

// A fixed key, so that no outcome depends on a random one.
CKey FixedKey()
{
    unsigned char vch[32];
    for (int i = 0; i < 32; i++) vch[i] = static_cast<unsigned char>(0x41 + i);
    CKey key;
    key.Set(vch, vch + 32, true);
    return key;
}

// The debug window over the node's wallet (pwalletMain) and its chain; no
// client model unless a test gives one.
class RPCConsoleTest : public RPCWalletTest
{
protected:
    std::unique_ptr<RPCConsole> console;
    QLineEdit* line = nullptr;
    QTextEdit* log = nullptr;

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        console = std::make_unique<RPCConsole>();
        line = console->findChild<QLineEdit*>("lineEdit");
        log = console->findChild<QTextEdit*>("messagesWidget");
        ASSERT_TRUE(line && log);
    }
    void TearDown() override
    {
        // The console thread is joined before the wallet goes.
        console.reset();
        RPCWalletTest::TearDown();
    }

    std::vector<Row> Rows() const { return RowsOf(log); }

    // Types the line into the command line and presses Return.
    void Type(const QString& text)
    {
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
    }

    // Submits the line and waits until nRows rows follow (the echo and the
    // reply by default); returns the rows it added.
    std::vector<Row> Run(const QString& text, size_t nRows = 2)
    {
        const size_t nBefore = Rows().size();
        Type(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().size() >= nBefore + nRows; }, 60'000)) << text.toStdString();
        std::vector<Row> rows = Rows();
        return std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(std::min(nBefore, rows.size())), rows.end());
    }

    // The text of the one reply to the line.
    QString Reply(const QString& text)
    {
        const std::vector<Row> rows = Run(text);
        return rows.size() == 2 ? rows[1].text : QString("<no reply>");
    }
};

TEST(ConsoleParser, SplitsAsTheTableSays)
{
    struct Case {
        std::string line;
        bool fOk;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"echo \"a b\" 'c d' e\\ f", true, {"echo", "a b", "c d", "e f"}},
        {"x \"\"", true, {"x", ""}},
        {"ab\"c d\"e", true, {"abc de"}},
        {"\"a\\\"b\"", true, {"a\"b"}},
        {"\"a\\nb\"", true, {"a\\nb"}},
        {"'a\\'", true, {"a\\"}},
        {"help \"", false, {"help"}},
        {"help \\", false, {"help"}},
        // Carriage return is an ordinary character; tab and line feed separate.
        {"a\rb\tc\nd", true, {"a\rb", "c", "d"}},
        {"  ", true, {}},
        {"", true, {}},
        {"'it''s'", true, {"its"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(parseCommandLine(words, c.line), c.fOk) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
}

TEST(ConsoleParser, CommandWordAndHiddenCommands)
{
    EXPECT_EQ(CommandWord("  importprivkey  key"), "importprivkey");
    EXPECT_EQ(CommandWord("'walletpassphrase' x 1"), "walletpassphrase");
    // A line that does not parse: its first blank-separated piece.
    EXPECT_EQ(CommandWord("walletpassphrase \"open"), "walletpassphrase");
    EXPECT_EQ(CommandWord("\tsendalert\\"), "sendalert\\");
    EXPECT_EQ(CommandWord("   "), "");
    for (const char* psz : {"encryptwallet", "walletpassphrase", "walletpassphrasechange", "importprivkey",
                            "signrawtransaction", "sendalert"})
        EXPECT_TRUE(ConsoleHidesParameters(psz)) << psz;
    for (const char* psz : {"dumpprivkey", "makekeypair", "getinfo", "", "ImportPrivKey"})
        EXPECT_FALSE(ConsoleHidesParameters(psz)) << psz;
}

TEST_F(RPCConsoleTest, ParseFailuresRunNothing)
{
    const int64_t nFeeBefore = nTransactionFee;
    for (const char* psz : {"settxfee \"0.5", "settxfee 0.5\\", "settxfee '0.5"}) {
        const std::vector<Row> rows = Run(psz);
        ASSERT_EQ(rows.size(), 2u) << psz;
        EXPECT_EQ(rows[0].text, psz);
        EXPECT_EQ(rows[1].text, "Parse error: unbalanced ' or \"");
        EXPECT_EQ(rows[1].image, "cmd-error");
    }
    EXPECT_EQ(Reply("getblockcount"), QString::number(nBestHeight));
    EXPECT_EQ(nTransactionFee, nFeeBefore);
}

TEST_F(RPCConsoleTest, RowsHaveTimeIconAndClasses)
{
    // The welcome text, then a request, a reply and an error.
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "Welcome to the Zelvo RPC console.\n"
                            "Use up and down arrows to navigate history, and Ctrl-L to clear screen.\n"
                            "Type help for an overview of available commands.");
    EXPECT_EQ(rows[0].image, "cmd-reply");
    Run("getblockcount");
    Run("GetInfo");
    rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    const QRegularExpression timeForm("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$");
    const char* const images[] = {"cmd-reply", "cmd-request", "cmd-reply", "cmd-request", "cmd-error"};
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_TRUE(timeForm.match(rows[i].time).hasMatch()) << rows[i].time.toStdString();
        EXPECT_EQ(rows[i].image, images[i]) << i;
        // td.message: Monospace at 12 pixels.
        EXPECT_TRUE(rows[i].format.fontFamilies().toStringList().contains("Monospace")) << i;
        EXPECT_EQ(rows[i].format.property(QTextFormat::FontPixelSize).toInt(), 12) << i;
    }
    // td.cmd-request in #00C0C0, td.cmd-error in red, a reply in the default colour.
    EXPECT_EQ(rows[1].format.foreground().color(), QColor("#00C0C0"));
    EXPECT_EQ(rows[4].format.foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(rows[2].format.hasProperty(QTextFormat::ForegroundBrush));
    // The icons are registered in the document at 24 x 24.
    for (const char* cls : {"cmd-request", "cmd-reply", "cmd-error", "misc"}) {
        const QVariant image = log->document()->resource(QTextDocument::ImageResource, QUrl(cls));
        EXPECT_EQ(image.value<QImage>().size(), QSize(24, 24)) << cls;
    }
    EXPECT_EQ(log->document()->defaultStyleSheet(),
              "table { }td.time { color: #808080; padding-top: 3px; } td.message { font-family: Monospace; "
              "font-size: 12px; white-space: pre-wrap; } td.cmd-request { color: #00C0C0; } td.cmd-error { color: red; } b { color: "
              "#00C0C0; } ");
}

TEST_F(RPCConsoleTest, CommandsAndTheirReplies)
{
    EXPECT_EQ(Reply("getblockcount"), QString::number(nBestHeight));
    // A null result: an empty row.
    EXPECT_EQ(Reply("keypoolrefill"), "");
    // A string without quotes.
    const QString address = Reply("getnewaddress");
    EXPECT_TRUE(CVexalonAddress(address.toStdString()).IsValid()) << address.toStdString();
    EXPECT_FALSE(address.contains('"'));
    // An object in the indented form, one member per line, as the formatter
    // wrote it.
    const QString object = Reply("validateaddress " + address);
    EXPECT_TRUE(object.startsWith("{\n    \"isvalid\" : true,\n    \"address\" : \"" + address + "\",\n"))
        << object.toStdString();
    EXPECT_TRUE(object.endsWith("\n}")) << object.toStdString();
    // A number and a boolean as their JSON text.
    EXPECT_EQ(Reply("settxfee 0.02"), "true");
    EXPECT_EQ(Reply("getblockhash 0"), QString::fromStdString(Params().HashGenesisBlock().GetHex()));

    EXPECT_EQ(Reply("GetInfo"), "Method not found (code -32601)");
    EXPECT_EQ(Reply("getblockhash x1"), "Error: Error parsing JSON:x1");
    EXPECT_EQ(Reply("getblock 00"), "Block not found (code -5)");
    // The console and its thread stay usable after errors.
    EXPECT_EQ(Reply("getblockcount"), QString::number(nBestHeight));
}

TEST_F(RPCConsoleTest, EmptyLinesAndBlanks)
{
    const size_t nBefore = Rows().size();
    Type("");
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows().size(), nBefore);

    // A line of blanks is echoed and kept, and gets no reply: the next
    // command's echo and reply follow its echo directly.
    Type("   ");
    const std::vector<Row> rows = Run("getblockcount");
    ASSERT_EQ(Rows().size(), nBefore + 3);
    const std::vector<Row> all = Rows();
    EXPECT_EQ(all[nBefore].image, "cmd-request");
    EXPECT_EQ(all[nBefore + 1].text, "getblockcount");
    EXPECT_EQ(all[nBefore + 2].text, QString::number(nBestHeight));
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "   ");
}

TEST_F(RPCConsoleTest, MarkupInAReplyShowsLiterally)
{
    const CKey key = NewWalletKey();
    FundWallet(1, 2 * COIN);
    {
        LOCK(wallet->cs_wallet);
        wallet->SetAddressBookName(key.GetPubKey().GetID(), "<b>x</b>");
    }
    // A payment to the labelled key.
    Fund({CTxOut(COIN, PayToKeyHash(key))});
    const QString reply = Reply("listtransactions \"<b>x</b>\"");
    EXPECT_TRUE(reply.contains("\"account\" : \"<b>x</b>\"")) << reply.toStdString();
    // No bold text came of it.
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next())
        for (auto frag = block.begin(); !frag.atEnd(); ++frag)
            if (frag.fragment().text().contains("x")) {
                EXPECT_LE(frag.fragment().charFormat().fontWeight(), QFont::Normal);
            }
}

TEST_F(RPCConsoleTest, HistoryKeepsFiftyDistinctNewestLast)
{
    // An empty history leaves the line empty.
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "");
    QTest::keyClick(line, Qt::Key_Down);
    EXPECT_EQ(line->text(), "");

    Run("nosuchcommandA");
    Run("nosuchcommandB");
    Run("nosuchcommandA");
    // Kept once, at the newest place; the cursor clamps at both ends.
    const char* const up[] = {"nosuchcommandA", "nosuchcommandB", "nosuchcommandB"};
    for (const char* psz : up) {
        QTest::keyClick(line, Qt::Key_Up);
        EXPECT_EQ(line->text(), psz);
    }
    const char* const down[] = {"nosuchcommandA", "", ""};
    for (const char* psz : down) {
        QTest::keyClick(line, Qt::Key_Down);
        EXPECT_EQ(line->text(), psz);
    }

    // 51 distinct commands: the oldest is dropped.
    for (int i = 1; i <= 51; i++) Type(QString("nosuchcommand%1").arg(i));
    QString oldest;
    for (int i = 0; i < 60; i++) {
        QTest::keyClick(line, Qt::Key_Up);
        oldest = line->text();
    }
    EXPECT_EQ(oldest, "nosuchcommand2");
    for (int i = 0; i < 49; i++) QTest::keyClick(line, Qt::Key_Down);
    EXPECT_EQ(line->text(), "nosuchcommand51");
    // Each line got its reply, in order.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().back().text.startsWith("Method not found"); }, 60'000));
}

TEST_F(RPCConsoleTest, KeysOnTheLogGoToTheCommandLine)
{
    console->show();
    console->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(console.get()));
    auto* tabs = console->findChild<QTabWidget*>("tabWidget");
    tabs->setCurrentWidget(console->findChild<QWidget*>("tab_console"));
    EXPECT_EQ(QApplication::focusWidget(), line);

    // Enough rows to scroll.
    for (int i = 0; i < 60; i++) console->message(RPCConsole::CMD_REPLY, QString("row %1").arg(i));
    console->scrollToEnd();
    QScrollBar* bar = log->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int nEnd = bar->value();
    QTest::keyClick(line, Qt::Key_PageUp);
    QCoreApplication::processEvents();
    EXPECT_LT(bar->value(), nEnd);
    QTest::keyClick(line, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), nEnd);
    EXPECT_EQ(QApplication::focusWidget(), line);

    // Typing on the log.
    log->setFocus();
    QTest::keyClicks(log, "abc");
    QCoreApplication::processEvents();
    EXPECT_EQ(line->text(), "abc");
    EXPECT_EQ(QApplication::focusWidget(), line);
    // Pasting on the log, both ways.
    QGuiApplication::clipboard()->setText("Zq");
    for (const auto& [key, modifier] : {std::pair{Qt::Key_V, Qt::ControlModifier}, std::pair{Qt::Key_Insert, Qt::ShiftModifier}}) {
        log->setFocus();
        QTest::keyClick(log, key, modifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), line);
    }
    EXPECT_EQ(line->text(), "abcZqZq");
    // Tab and arrows on the log stay there.
    log->setFocus();
    QTest::keyClick(log, Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), log);
    EXPECT_EQ(line->text(), "abcZqZq");
}

TEST_F(RPCConsoleTest, ClearEmptiesLogAndHistory)
{
    console->show();
    console->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(console.get()));
    // The shortcut works where the button is shown: on the console tab.
    console->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    auto* button = console->findChild<QPushButton*>("clearButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), "Clear console");
    for (int round = 0; round < 2; round++) {
        Run("getblockcount");
        Run("nosuchcommandC");
        ASSERT_EQ(Rows().size(), 5u);
        if (round == 0)
            QTest::keyClick(line, Qt::Key_L, Qt::ControlModifier);
        else
            button->click();
        // A button's shortcut clicks it the way animateClick does, a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 1; }, 60'000));
        const std::vector<Row> rows = Rows();
        ASSERT_EQ(rows.size(), 1u) << round;
        EXPECT_TRUE(rows[0].text.startsWith("Welcome to the Zelvo RPC console.")) << round;
        QTest::keyClick(line, Qt::Key_Up);
        EXPECT_EQ(line->text(), "") << round;
    }
}

TEST_F(RPCConsoleTest, ImportedKeyNeverShown)
{
    const CKey key = FixedKey();
    const std::string strKey = KeyText(key);
    const QString logged = QString::fromStdString(Logged([&] {
        Run("getblockcount");
        const std::vector<Row> rows = Run(QString::fromStdString("importprivkey " + strKey + " \"\" false"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text, "importprivkey (parameters hidden)");
        EXPECT_EQ(rows[0].image, "cmd-request");
        EXPECT_EQ(rows[1].text, "");
    }));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_TRUE(wallet->HaveKey(key.GetPubKey().GetID()));
    }
    EXPECT_EQ(Reply(QString::fromStdString("validateaddress " + AddressOf(key))).contains("\"ismine\" : true"), true);
    // Up brings back the commands before, never the import.
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text().toStdString(), "validateaddress " + AddressOf(key));
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "getblockcount");
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "getblockcount");
    // Nowhere in the document, nor in the log.
    EXPECT_FALSE(log->toHtml().contains(QString::fromStdString(strKey)));
    EXPECT_FALSE(log->toPlainText().contains(QString::fromStdString(strKey)));
    EXPECT_FALSE(logged.contains(QString::fromStdString(strKey))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QString::fromStdString(strKey.substr(0, 20))));

    // A key that does not parse, hidden all the same.
    const std::vector<Row> rows = Run("importprivkey 0OIl0OIl0OIl");
    EXPECT_EQ(rows[0].text, "importprivkey (parameters hidden)");
    EXPECT_EQ(rows[1].image, "cmd-error");
    EXPECT_FALSE(log->toPlainText().contains("0OIl"));
}

TEST_F(RPCConsoleTest, PassphrasesAndKeysHiddenWhateverTheReply)
{
    const QString secret = "Tr0ub4dor&3xQ";
    struct Case {
        QString line;
        QString echo;
        QString error;  // the error row, when it matters
    };
    // On the unencrypted wallet, then on an encrypted one (the wrong and the
    // right passphrase; without the RPC server no relock can be set), and
    // lines that do not parse or whose JSON does not parse.
    const Case unencrypted[] = {
        {"walletpassphrase " + secret + " 60", "walletpassphrase (parameters hidden)", {}},
        {"walletpassphrasechange " + secret + " " + secret + "2", "walletpassphrasechange (parameters hidden)", {}},
        {"walletpassphrase \"" + secret, "walletpassphrase (parameters hidden)", "Parse error: unbalanced ' or \""},
        {"signrawtransaction 00 [] [\"" + secret, "signrawtransaction (parameters hidden)", {}},
        {"signrawtransaction 00 [] [\"" + secret + "\"", "signrawtransaction (parameters hidden)",
         "Error: Error parsing JSON (parameters hidden)"},
        {"sendalert 00 " + secret + " 1 1 1 1 1", "sendalert (parameters hidden)", {}},
    };
    for (const Case& c : unencrypted) {
        const std::vector<Row> rows = Run(c.line);
        ASSERT_EQ(rows.size(), 2u) << c.line.toStdString();
        EXPECT_EQ(rows[0].text, c.echo);
        EXPECT_EQ(rows[1].image, "cmd-error") << rows[1].text.toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_EQ(rows[1].text, c.error);
        }
    }
    Encrypt();
    for (const QString& pass : {QString("wrong"), QString::fromStdString(TEST_PASSPHRASE)}) {
        const std::vector<Row> rows = Run("walletpassphrase \"" + pass + "\" 60");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text, "walletpassphrase (parameters hidden)");
        EXPECT_EQ(rows[1].image, "cmd-error");
    }
    EXPECT_EQ(Rows().back().text, "Error: RPC server was not started, use server=1 to change this. (code -18)");
    EXPECT_TRUE(wallet->IsLocked());

    const QString text = log->toPlainText();
    EXPECT_FALSE(text.contains(secret));
    EXPECT_FALSE(text.contains(QString::fromStdString(TEST_PASSPHRASE)));
    // None entered the history.
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "");
}

// The executor on the test's thread: a line whose parameters are hidden is
// zeroed where it is once run (or dropped), an ordinary one is left alone.
TEST_F(RPCConsoleTest, ExecutorZeroesAHiddenLineInPlace)
{
    RPCExecutor executor;
    QStringList replies;
    QObject::connect(&executor, &RPCExecutor::reply,
                     [&](int, const QString& text) { replies << QString(text.constData(), text.size()); });
    const auto zeroed = [](const QString& text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() == 0; });
    };

    QString hidden = QString::fromStdString("walletpassphrase Tr0ub4dor&3xQ 60");
    const QChar* const data = hidden.constData();
    const qsizetype nSize = hidden.size();
    executor.request(hidden);
    EXPECT_EQ(hidden.constData(), data);
    EXPECT_EQ(hidden.size(), nSize);
    EXPECT_TRUE(zeroed(hidden)) << hidden.toStdString();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_FALSE(replies[0].contains("Tr0ub4dor"));

    QString plain = QString::fromStdString("getblockcount");
    executor.request(plain);
    EXPECT_EQ(plain, "getblockcount");
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[1], QString::number(nBestHeight));

    // Once stopping, a line is dropped unrun, and still zeroed.
    executor.fStopping = true;
    QString late = QString::fromStdString("importprivkey " + KeyText(FixedKey()));
    executor.request(late);
    EXPECT_TRUE(zeroed(late));
    EXPECT_EQ(replies.size(), 2);
    LOCK(wallet->cs_wallet);
    EXPECT_FALSE(wallet->HaveKey(FixedKey().GetPubKey().GetID()));
}

TEST_F(RPCConsoleTest, StopWaitsForTheRunningCommandAndDropsTheQueue)
{
    // A helper thread holds the wallet's lock, so that getbalance, run under
    // cs_main and then cs_wallet, waits with cs_main held.
    std::mutex mutex;
    std::condition_variable cv;
    bool fHeld = false;
    bool fRelease = false;
    std::thread holder([&] {
        LOCK(wallet->cs_wallet);
        std::unique_lock<std::mutex> lock(mutex);
        fHeld = true;
        cv.notify_all();
        cv.wait(lock, [&] { return fRelease; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return fHeld; });
    }
    const int64_t nFeeBefore = nTransactionFee;
    Type("getbalance");
    // Running: its thread holds cs_main.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            TRY_LOCK(cs_main, lockMain);
            return !lockMain;
        },
        60'000));
    // Queued behind it.
    Type("settxfee 0.5");
    // The stop lets the holder go once the console refuses new work.
    QObject::connect(console.get(), &RPCConsole::stopExecutor, console.get(), [&] {
        std::lock_guard<std::mutex> lock(mutex);
        fRelease = true;
        cv.notify_all();
    }, Qt::DirectConnection);
    console->stopExecutorThread();
    holder.join();
    EXPECT_TRUE(console->isExecutorStopped());
    // The queued command never ran; the running one finished.
    EXPECT_EQ(nTransactionFee, nFeeBefore);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 4; }, 60'000));
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].text, "getbalance");
    EXPECT_EQ(rows[2].text, "settxfee 0.5");
    EXPECT_EQ(rows[3].text, QString::fromStdString(WriteJSON(ValueFromAmount(wallet->GetBalance()))));

    // New lines are refused and stay in the command line.
    Type("getblockcount");
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(line->text(), "getblockcount");
    // A second stop, and the destructor's, do nothing.
    console->stopExecutorThread();
    console.reset();
    pwalletMain = nullptr;
}

TEST_F(RPCConsoleTest, NullClientModelOfTheWindowStopsTheConsole)
{
    console.reset();
    SetSettingsStoreNames();
    QSettings().clear();
    OptionsModel options;
    ClientModel clientModel(&options);
    StopPolls(&clientModel);
    VexalonGUI window;
    window.setClientModel(&clientModel);
    auto* windowConsole = window.findChild<RPCConsole*>();
    ASSERT_TRUE(windowConsole);
    EXPECT_FALSE(windowConsole->isExecutorStopped());
    window.setClientModel(nullptr);
    EXPECT_TRUE(windowConsole->isExecutorStopped());
    // The plot no longer reads the model.
    auto* graph = windowConsole->findChild<TrafficGraphWidget*>("trafficGraph");
    const qsizetype nSamples = graph->getSamplesIn().size();
    graph->updateRates();
    EXPECT_EQ(graph->getSamplesIn().size(), nSamples);
}

// The information and traffic tabs, over a client model of the test chain.
class DebugWindowInfoTest : public RPCConsoleTest
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;

    void SetUp() override
    {
        RPCConsoleTest::SetUp();
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
        clientModel = std::make_unique<ClientModel>(options.get());
        StopPolls(clientModel.get());
        nConnectedNodes = 3;
    }
    void TearDown() override
    {
        console.reset();
        clientModel.reset();
        options.reset();
        nConnectedNodes = 0;
        RPCConsoleTest::TearDown();
    }
    QString Label(const char* name) const { return console->findChild<QLabel*>(name)->text(); }
};

TEST_F(DebugWindowInfoTest, InformationTab)
{
    const char* const values[] = {"clientName",          "clientVersion",  "buildDate",    "startupTime",
                                  "numberOfConnections", "numberOfBlocks", "lastBlockTime"};
    EXPECT_EQ(console->windowTitle(), "Zelvo - Debug window");
    EXPECT_EQ(console->size(), QSize(740, 450));
    EXPECT_EQ(console->findChild<QTabWidget*>("tabWidget")->currentIndex(), 0);
    for (const char* name : values) EXPECT_EQ(Label(name), "N/A") << name;
    EXPECT_EQ(Label("openSSLVersion"), QString::fromUtf8(OpenSSL_version(OPENSSL_VERSION)));
    EXPECT_TRUE(Label("openSSLVersion").startsWith("OpenSSL 3."));
    auto* testnet = console->findChild<QCheckBox*>("isTestNet");
    EXPECT_FALSE(testnet->isChecked());
    EXPECT_FALSE(testnet->isEnabled());

    // Before a model only the count changes.
    console->setNumBlocks(7);
    EXPECT_EQ(Label("numberOfBlocks"), "7");
    EXPECT_EQ(Label("lastBlockTime"), "N/A");

    console->setClientModel(clientModel.get());
    EXPECT_EQ(Label("clientName"), QString::fromStdString(CLIENT_NAME));
    EXPECT_EQ(Label("clientVersion"), QString::fromStdString(FormatFullVersion()));
    EXPECT_EQ(Label("buildDate"), QString::fromStdString(CLIENT_DATE));
    EXPECT_EQ(Label("startupTime"), clientModel->formatClientStartupTime());
    EXPECT_EQ(Label("numberOfConnections"), "3");
    EXPECT_EQ(Label("numberOfBlocks"), QString::number(nBestHeight));
    EXPECT_EQ(Label("lastBlockTime"), QDateTime::fromSecsSinceEpoch(pindexBest->GetBlockTime()).toString());
    EXPECT_TRUE(testnet->isChecked());

    // The labels follow the model.
    emit clientModel->numConnectionsChanged(9);
    EXPECT_EQ(Label("numberOfConnections"), "9");
    emit clientModel->numBlocksChanged(12);
    EXPECT_EQ(Label("numberOfBlocks"), "12");
    emit clientModel->bytesChanged(1023, 5ull << 30);
    EXPECT_EQ(Label("lblBytesIn"), "1023 B");
    EXPECT_EQ(Label("lblBytesOut"), "5 GB");

    // A null model leaves them and only detaches the plot.
    auto* graph = console->findChild<TrafficGraphWidget*>("trafficGraph");
    StopPolls(graph);
    graph->updateRates();
    const qsizetype nSamples = graph->getSamplesIn().size();
    ASSERT_GT(nSamples, 0);
    console->setClientModel(nullptr);
    for (const char* name : values) EXPECT_NE(Label(name), "N/A") << name;
    console->setNumBlocks(13);
    EXPECT_EQ(Label("numberOfBlocks"), "13");
    EXPECT_EQ(Label("lastBlockTime"), QDateTime::fromSecsSinceEpoch(pindexBest->GetBlockTime()).toString());
    graph->updateRates();
    EXPECT_EQ(graph->getSamplesIn().size(), nSamples);
}

TEST(DebugWindow, FormatBytes)
{
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 B"},          {1023, "1023 B"},      {1024, "1 KB"},      {1048575, "1023 KB"},
        {1048576, "1 MB"},   {1073741823, "1023 MB"}, {1073741824, "1 GB"}, {5ull << 30, "5 GB"},
        {~0ull, "17179869183 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(RPCConsole::FormatBytes(bytes), text) << bytes;
}

TEST(DebugWindow, TrafficRangeFollowsTheSlider)
{
    RPCConsole console;
    auto* slider = console.findChild<QSlider*>("sldGraphRange");
    auto* label = console.findChild<QLabel*>("lblGraphRange");
    auto* graph = console.findChild<TrafficGraphWidget*>("trafficGraph");
    ASSERT_TRUE(slider && label && graph);
    // Built at 30 minutes, the slider at 6.
    EXPECT_EQ(slider->value(), 6);
    EXPECT_EQ(graph->getGraphRangeMins(), 30);
    EXPECT_EQ(label->text(), "30 m");
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 288);
    const std::pair<int, const char*> cases[] = {{1, "5 m"}, {11, "55 m"}, {12, "1 h"}, {13, "1 h 5 m"}, {288, "24 h"}};
    for (const auto& [value, text] : cases) {
        slider->setValue(value);
        EXPECT_EQ(label->text(), text) << value;
        EXPECT_EQ(graph->getGraphRangeMins(), value * 5);
    }
}

TEST_F(RPCConsoleTest, GermanTexts)
{
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    {
        RPCConsole german;
        EXPECT_EQ(german.windowTitle(), "Zelvo - Debug-Fenster");
        EXPECT_EQ(german.findChild<QLabel*>("clientName")->text(), "k.A.");
        EXPECT_EQ(german.findChild<QLabel*>("lblGraphRange")->text(), "30 m");
        const std::vector<Row> rows = RowsOf(german.findChild<QTextEdit*>("messagesWidget"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].text.startsWith("Willkommen in der RPC-Konsole von Zelvo.\n")) << rows[0].text.toStdString();
        german.findChild<QLineEdit*>("lineEdit")->setText("walletpassphrase x 1");
        QTest::keyClick(german.findChild<QLineEdit*>("lineEdit"), Qt::Key_Return);
        EXPECT_EQ(RowsOf(german.findChild<QTextEdit*>("messagesWidget")).at(1).text,
                  "walletpassphrase (Parameter verborgen)");
        EXPECT_EQ(RPCConsole::FormatBytes(2048), "2 KB");
    }
}

// A reply keeps the line breaks and the indentation of the console's own
// formatter, and a line with HTML's metacharacters stays as it was written.
TEST_F(RPCConsoleTest, RepliesKeepTheirLayout)
{
    const QString reply = "{\n    \"version\" : 1,\n    \"list\" : [\n        \"<a> & b\"\n    ]\n}";
    console->message(RPCConsole::CMD_REPLY, reply);
    const std::vector<Row> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().text, reply);
    const QString info = Reply("getinfo");
    EXPECT_TRUE(info.startsWith("{\n    \"")) << info.toStdString();
}

} // namespace
