// Tests of the GUI helpers: payment URIs, escaping and tool tips, the save
// dialog driven like a user would, the clipboard, thread connections, window
// coverage, dates, start on login, the help box and the dark style sheet.
#include "qt/guiutil.h"

#include "qt/vexalonaddressvalidator.h"
#include "qt/walletmodel.h"

#include "common/files.h"
#include "common/qt/print.h"
#include "common/tempdatadir.h"
#include "init/help.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Its mixed case matters: a parser that lowercased any part of the URI would fail the comparisons.
const QString ADDR = "ZQx3vLd8RkPp2mWyT7sNcHbF4gJuAaE9oK";

TEST(GUIUtil, ParsePaymentURI)
{
    // label and amount count only when ok is true; for a refused URI the test checks instead that
    // nothing was written.
    struct Case { const char* uri; bool ok; const char* label; qint64 amount; };
    // "@" stands for ADDR. Amounts are in millionths: "1.5" gives 1'500'000, and a seventh decimal
    // is refused. The scheme must be spelled "Zelvo". An unknown parameter is ignored, but refused
    // when it carries "req-", since the payer must then understand it; label and amount may carry
    // it too. Of repeated parameters the last one wins. The greatest amount is 210000000 coins,
    // and one millionth more fails.
    const Case cases[] = {
        {"Zelvo:@?amount=1.5&label=Shop", true, "Shop", 1'500'000},
        {"Zelvo://@?amount=1.5&label=Shop", true, "Shop", 1'500'000},
        {"Zelvo:@", true, "", 0},
        {"zelvo:@", false, "", 0},
        {"ZELVO:@", false, "", 0},
        {"Other:@", false, "", 0},
        {"@", false, "", 0},
        {"Zelvo:@?req-label=Shop&req-amount=2", true, "Shop", 2'000'000},
        {"Zelvo:@?req-x=1", false, "", 0},
        {"Zelvo:@?label=Shop&req-message=hi&amount=1", false, "", 0},
        {"Zelvo:@?message=hello&x=1", true, "", 0},
        {"Zelvo:@?amount=", true, "", 0},
        {"Zelvo:@?amount=abc", false, "", 0},
        {"Zelvo:@?amount=1.2345678", false, "", 0},
        {"Zelvo:@?label=a&label=b", true, "b", 0},
        {"Zelvo:@?amount=1&amount=2", true, "", 2'000'000},
        {"Zelvo:@?label=%C3%A4", true, "\u00e4", 0},
        {"Zelvo:@?label=a+b", true, "a+b", 0},
        {"Zelvo:@?label=a%26b%3Dc", true, "a&b=c", 0},
        // No payment is negative or larger than all the money there can be.
        {"Zelvo:@?amount=-1", false, "", 0},
        {"Zelvo:@?amount=999999999999", false, "", 0},
        {"Zelvo:@?amount=210000000", true, "", 210'000'000'000'000},
        {"Zelvo:@?amount=210000000.000001", false, "", 0},
        {"Zelvo:@?amount=0", true, "", 0},
    };
    for (const Case& c : cases) {
        const QString uri = QString(c.uri).replace("@", ADDR);
        SendCoinsRecipient rcp;
        // Marks that no accepted URI could leave behind: a negative amount is refused. They show
        // that a failure writes nothing, and that success sets all three fields, for instance an
        // empty label where the URI has none.
        rcp.address = "untouched";
        rcp.label = "untouched";
        rcp.amount = -7;
        ASSERT_EQ(GUIUtil::parsePaymentURI(uri, &rcp), c.ok) << c.uri;
        if (c.ok) {
            EXPECT_EQ(rcp.address, ADDR) << c.uri;
            EXPECT_EQ(rcp.label, QString::fromUtf8(c.label)) << c.uri;
            EXPECT_EQ(rcp.amount, c.amount) << c.uri;
        } else {
            EXPECT_EQ(rcp.address, "untouched") << c.uri;
            EXPECT_EQ(rcp.label, "untouched") << c.uri;
            EXPECT_EQ(rcp.amount, -7) << c.uri;
        }
        // A caller may pass null to learn only whether the URI is good; the answer must be the
        // same.
        EXPECT_EQ(GUIUtil::parsePaymentURI(uri, nullptr), c.ok) << c.uri;
    }

    SendCoinsRecipient rcp;
    // QUrl lowercases the scheme, so this overload has to accept what it then sees as "zelvo",
    // which the string form refuses. Without "//" the address is the URL's path and keeps its
    // case; as a host it would be lowercased.
    EXPECT_TRUE(GUIUtil::parsePaymentURI(QUrl("Zelvo:" + ADDR + "?amount=0.5"), &rcp));
    EXPECT_EQ(rcp.address, ADDR);
    EXPECT_EQ(rcp.amount, 500'000);
}

TEST(GUIUtil, HtmlEscape)
{
    // Each character is escaped once. The ampersand has to be replaced before the others, or the
    // one in "&lt;" would itself become "&amp;".
    EXPECT_EQ(GUIUtil::HtmlEscape(QString("<a & \"b\">")), "&lt;a &amp; &quot;b&quot;&gt;");
    EXPECT_EQ(GUIUtil::HtmlEscape(QString("x\ny<")), "x\ny&lt;");
    // The second argument puts "<br>" before each line break and keeps the break itself; without
    // it, as above, line breaks pass unchanged.
    EXPECT_EQ(GUIUtil::HtmlEscape(QString("x\ny<"), true), "x<br>\ny&lt;");
    // The std::string overload reads its bytes as UTF-8: the two bytes c3 a4 come out as one
    // character.
    EXPECT_EQ(GUIUtil::HtmlEscape(std::string("\xc3\xa4<\n"), true), QString::fromUtf8("\u00e4&lt;<br>\n"));
}

TEST(GUIUtil, ToolTipToRichTextFilter)
{
    GUIUtil::ToolTipToRichTextFilter filter(80);
    // Installed on the application, the filter sees the events of every widget. setToolTip sends
    // its change event at once, so the tip is already rewritten when toolTip() is read in the
    // loop.
    qApp->installEventFilter(&filter);
    QWidget w;
    struct Case { QString tip; QString shown; };
    // 40 + 1 + 1 + 39 = 81 characters, one over the limit of 80 given to the filter. The line
    // break and "<" show that the tip is escaped in multi-line mode.
    const QString long81 = QString(40, 'a') + "\n<" + QString(39, 'b');
    // A tip of exactly 80 characters stays plain. The last two are longer than the limit but rich
    // text already, so they must not be escaped a second time.
    const Case cases[] = {
        {QString(80, 'x'), QString(80, 'x')},
        {long81, "<qt>" + QString(40, 'a') + "<br>\n&lt;" + QString(39, 'b') + "<qt/>"},
        {"<qt>" + QString(100, 'y'), "<qt>" + QString(100, 'y')},
        {"<b>bold</b>" + QString(90, 'z'), "<b>bold</b>" + QString(90, 'z')},
    };
    for (const Case& c : cases) {
        w.setToolTip(c.tip);
        EXPECT_EQ(w.toolTip(), c.shown) << c.tip.toStdString();
    }
    // Later tests share qApp and expect their tool tips unfiltered.
    qApp->removeEventFilter(&filter);
}

// Runs action on the file dialog as soon as it is open (it runs its own event loop).
void WhenFileDialogOpens(std::function<void(QFileDialog*)> action)
{
    // Must be called before the dialog is opened, as that call blocks. The timer lives on the heap
    // because this function returns before it first fires; it then looks every 10 ms until a file
    // dialog is the active modal widget.
    QTimer* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QFileDialog* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before action runs, so that events handled inside action cannot start it a
            // second time.
            timer->stop();
            // Not a plain delete: the lambda running here, with its copy of action, belongs to the
            // timer's connection and would go with it.
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start(10);
}

// Types name into the dialog's file name field, chooses the filter and presses Return.
void TypeAndSave(QFileDialog* dialog, const QString& filter, const QString& name)
{
    // These are object names inside Qt's own file dialog; a native dialog of the platform has no
    // such children.
    QComboBox* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_TRUE(types);
    // The text must match an entry exactly. For an unknown filter findText gives -1, which would
    // leave nothing chosen.
    types->setCurrentIndex(types->findText(filter));
    QLineEdit* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(edit);
    edit->clear();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST(GUIUtil, GetSaveFileName)
{
    TempDir dir("guiutil-save");
    const QString base = QString::fromStdString(dir.Path().string());
    const QString csv = "Comma separated file (*.csv)";
    const QString filters = csv + ";;Text file (*.txt);;All files (*)";
    struct Case { QString filter; QString typed; QString result; QString suffix; };
    // The reported suffix comes from the chosen filter, not from the typed name: "out.txt" under
    // the csv filter stays as typed, yet reports "csv". A name without an extension gets the
    // filter's, and "out." gets no second dot. "All files (*)" has none to add.
    const Case cases[] = {
        {csv, "out", "out.csv", "csv"},
        {csv, "out.", "out.csv", "csv"},
        {csv, "out.txt", "out.txt", "csv"},
        {"Text file (*.txt)", "notes", "notes.txt", "txt"},
        {"All files (*)", "plain", "plain", ""},
    };
    for (const Case& c : cases) {
        // Capturing c by reference is enough, since getSaveFileName returns only after the dialog
        // has closed, within the same round of the loop.
        WhenFileDialogOpens([&](QFileDialog* dialog) { TypeAndSave(dialog, c.filter, c.typed); });
        // The mark shows that the suffix is written in each case, even when it comes out empty.
        QString suffix = "untouched";
        const QString result = GUIUtil::getSaveFileName(nullptr, "Export", base, filters, &suffix);
        EXPECT_EQ(result, base + "/" + c.result) << c.typed.toStdString();
        EXPECT_EQ(suffix, c.suffix) << c.typed.toStdString();
    }

    // Cancel: no name and no suffix.
    WhenFileDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    QString suffix = "untouched";
    EXPECT_EQ(GUIUtil::getSaveFileName(nullptr, "Export", base, csv, &suffix), "");
    EXPECT_EQ(suffix, "");

    // Without a directory the dialog starts in the documents folder.
    const QString documents = QDir::homePath() + "/Documents";
    // The folder has to exist for the dialog to start in it; mkpath does nothing if it is already
    // there.
    QDir().mkpath(documents);
    QString shown;
    WhenFileDialogOpens([&](QFileDialog* dialog) {
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    // Also shows that the caller may pass null for the suffix.
    GUIUtil::getSaveFileName(nullptr, "Export", "", csv, nullptr);
    EXPECT_EQ(shown, documents);
}

TEST(GUIUtil, CopyEntryData)
{
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 2; col++) {
            // Each value names its own place, so "r2c1" on the clipboard proves both row and
            // column. The user role holds another text in the same cell, which tells the roles
            // apart.
            model.setData(model.index(row, col), QString("r%1c%2").arg(row).arg(col), Qt::EditRole);
            model.setData(model.index(row, col), QString("user %1").arg(row), Qt::UserRole);
        }
    }
    QTableView view;
    view.setModel(&model);
    // Selecting works on whole rows, so the column to copy comes from the argument and not from
    // the cell that was clicked.
    view.setSelectionBehavior(QAbstractItemView::SelectRows);

    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText("before");
    // With nothing selected, or with no view at all, the clipboard must keep what the user had
    // there.
    GUIUtil::copyEntryData(&view, 1);
    EXPECT_EQ(clipboard->text(), "before");
    GUIUtil::copyEntryData(nullptr, 1);
    EXPECT_EQ(clipboard->text(), "before");

    view.selectRow(2);
    GUIUtil::copyEntryData(&view, 1);
    EXPECT_EQ(clipboard->text(), "r2c1");
    GUIUtil::copyEntryData(&view, 0, Qt::UserRole);
    EXPECT_EQ(clipboard->text(), "user 2");
}

TEST(GUIUtil, BlockingGUIThreadConnection)
{
    // On the GUI thread itself a blocking queued call would wait for the very thread that is
    // waiting, a deadlock, so a direct call is needed there.
    EXPECT_EQ(GUIUtil::blockingGUIThreadConnection(), Qt::DirectConnection);

    // From another thread the call waits until the GUI thread has run it.
    QObject receiver;
    // Read by the GUI thread while the worker runs, hence atomic. type and result need not be:
    // they are read only after join().
    std::atomic<bool> fDone{false};
    Qt::ConnectionType type = Qt::AutoConnection;
    int result = 0;
    std::thread worker([&] {
        type = GUIUtil::blockingGUIThreadConnection();
        // receiver was made on the GUI thread, so the lambda runs there, and the worker goes on
        // only when the result has been stored.
        QMetaObject::invokeMethod(
            &receiver, [] { return 6 * 7; }, type, &result);
        fDone = true;
    });
    // The wait has to process events, because the worker's call is carried out by this thread's
    // event loop. Calling join() straight away would leave both threads waiting for each other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(fDone); }, 10000));
    worker.join();
    EXPECT_EQ(type, Qt::BlockingQueuedConnection);
    EXPECT_EQ(result, 42);
}

TEST(GUIUtil, IsObscured)
{
    QWidget first;
    // Covers x 100 to 299 and y 100 to 249. The corner window, from 250,200, overlaps it by 50 by
    // 50 pixels; the cover window, from 50,50 to 449,349, hides it entirely.
    first.setGeometry(100, 100, 200, 150);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    EXPECT_FALSE(GUIUtil::isObscured(&first));

    // A window over one corner is enough.
    QWidget corner;
    corner.setGeometry(250, 200, 100, 100);
    corner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&corner));
    EXPECT_TRUE(GUIUtil::isObscured(&first));
    corner.hide();
    // Hiding the window must clear the state again. This also leaves the cover window as the sole
    // cause of the last result.
    EXPECT_FALSE(GUIUtil::isObscured(&first));

    QWidget cover;
    cover.setGeometry(50, 50, 400, 300);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(GUIUtil::isObscured(&first));
}

TEST(GUIUtil, DateTimeStr)
{
    // 2015-10-09 13:37:42 UTC; the tests run in UTC and the C locale.
    EXPECT_EQ(GUIUtil::dateTimeStr(1'444'397'862), "9 Oct 2015 13:37");
    EXPECT_EQ(GUIUtil::dateTimeStr(QDateTime::fromSecsSinceEpoch(1'444'397'862)), "9 Oct 2015 13:37");
}

TEST(GUIUtil, InputWidgets)
{
    // Declared before its children: locals are destroyed in reverse order, so the line edits leave
    // the parent first. Otherwise the parent would delete objects that live on the stack.
    QWidget parent;
    QLineEdit address(&parent);
    GUIUtil::setupAddressWidget(&address, &parent);
    EXPECT_EQ(address.font().family(), "Monospace");
    EXPECT_EQ(address.font().styleHint(), QFont::TypeWriter);
    const auto* addressValidator = qobject_cast<const VexalonAddressValidator*>(address.validator());
    ASSERT_TRUE(addressValidator);
    // The validator belongs to the parent passed in and is freed with it; the line edit does not
    // own its validator.
    EXPECT_EQ(addressValidator->parent(), &parent);
    // 35 characters at most, held by the validator.
    QTest::keyClicks(&address, QString(36, 'x'));
    EXPECT_EQ(address.text(), QString(35, 'x'));

    QLineEdit amount(&parent);
    GUIUtil::setupAmountWidget(&amount, &parent);
    EXPECT_EQ(amount.alignment(), Qt::AlignRight | Qt::AlignVCenter);
    const QValidator* validator = amount.validator();
    ASSERT_TRUE(validator);
    EXPECT_EQ(validator->parent(), &parent);
    struct Case { const char* text; bool fAcceptable; };
    // A point is the only decimal sign and eight decimals are the most. Anything short of
    // Acceptable counts as false, so text that is merely incomplete would too.
    for (const Case& c : {Case{"1.5", true}, Case{"0.12345678", true}, Case{"0.123456789", false},
                          Case{"-1", false}, Case{"1,5", false}}) {
        QString text = c.text;
        // validate() takes text and position by reference and may change them, so both have to be
        // variables.
        int pos = 0;
        EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.fAcceptable) << c.text;
    }
}

// The Exec value of a desktop entry split as a launcher does: the string
// escapes undone and "%%" made "%" (python3), then the words read by the
// shell's own quoting rules, which the entry's quoting follows (/bin/sh).
QStringList LauncherArguments(const QString& execValue)
{
    QProcess python;
    // Doubled backslashes are parked as NUL first, so that in "\\\\n" the second one is not read
    // together with the "n" as a line break; they come back last, as single ones. The shell's eval
    // then splits the words and would expand a "$HOME" or run a backquoted command whose escaping
    // is missing, so such an error shows in the result. printf ends each word with a NUL, which
    // keeps spaces and line breaks inside words intact.
    python.start(ZELVO_PYTHON3, {"-c", R"(
import subprocess, sys
v = sys.stdin.read()
s = v.replace('\\\\', '\0').replace('\\n', '\n').replace('\\t', '\t').replace('\\r', '\r').replace('\0', '\\')
s = s.replace('%%', '%')
out = subprocess.run(['/bin/sh', '-c', 'eval "set -- $1"; printf "%s\\0" "$@"', 'sh', s], capture_output=True, check=True)
sys.stdout.buffer.write(out.stdout)
)"});
    python.write(execValue.toUtf8());
    // The script reads its input to the end, so it would wait until this channel is closed.
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QStringList args = QString::fromUtf8(python.readAllStandardOutput()).split(QChar(0));
    // Each word ends in a NUL, so splitting leaves one empty piece after the last: "a", "-min",
    // "". Only that one is removed; an argument that is really empty stays.
    if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
    return args;
}

// desktop-file-validate's verdict: its output, empty when the file is sound.
QString Validate(const QString& path)
{
    QProcess validate;
    // Merged so that a message counts whichever channel the tool writes it to.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(ZELVO_DESKTOP_FILE_VALIDATE, {path});
    EXPECT_TRUE(validate.waitForFinished(30000));
    const QString output = QString::fromUtf8(validate.readAll());
    // Empty only if the exit code is 0 and nothing was printed, so a mere warning fails the tests
    // too. A failure without any message still gives a text, from the "exit" prefix.
    return validate.exitCode() == 0 ? output : "exit " + QString::number(validate.exitCode()) + ": " + output;
}

TEST(GUIUtil, StartOnSystemStartup)
{
    const boost::filesystem::path path = GUIUtil::StartupShortcutPath();
    // Follows XDG_CONFIG_HOME, and the test really writes and removes the file there, so the
    // variable should point to a directory kept for tests.
    EXPECT_EQ(path.string(), qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/autostart/Zelvo.desktop");

    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    const std::string entry = ReadFile(path);
    // The path is expected between quotes just as it is, which holds as long as the test program
    // lies in a place that needs no escaping. The loop at the end covers those that do.
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Zelvo\nExec=\"" +
                         QCoreApplication::applicationFilePath().toStdString() + "\" -min\n");
    EXPECT_EQ(Validate(QString::fromStdString(path.string())), "");

    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_FALSE(boost::filesystem::exists(path));
    // Switching off what is already off is a success, not an error about a missing file.
    EXPECT_TRUE(GUIUtil::SetStartOnSystemStartup(false));

    // Executables in awkward places still start, with "-min" as their only argument.
    TempDir dir("guiutil-autostart");
    // The second path holds the characters with a meaning of their own in an Exec value: space,
    // dollar sign, backquote, double quote, percent sign and backslash. The third checks that
    // letters outside ASCII survive.
    for (const QString& program : {QString("/opt/Zelvo Wallet/bin/zelvo-qt"), QString("/home/a b/$HOME/`x`/\"q\"/%u/back\\slash/zelvo"),
                                  QString::fromUtf8("/srv/\u00e4 \u00f6/zelvo-qt")}) {
        // Checked from two sides: a launcher must get back exactly the program and "-min", and the
        // validator must accept the same value within a whole entry.
        const QString value = GUIUtil::DesktopExecArgument(program) + " -min";
        EXPECT_EQ(LauncherArguments(value), QStringList({program, "-min"})) << value.toStdString();
        const QString file = QString::fromStdString((dir.Path() / "zelvo-test.desktop").string());
        WriteFile(file.toStdString(), ("[Desktop Entry]\nType=Application\nName=Zelvo\nExec=" + value + "\n").toStdString());
        EXPECT_EQ(Validate(file), "") << value.toStdString();
    }
}

// Everything the process writes to standard output while action runs.
std::string CaptureStdout(const std::function<void()>& action)
{
    TempDir dir("guiutil-stdout");
    const std::string path = (dir.Path() / "out").string();
    // What is already buffered belongs to the real output; without this flush it would end up in
    // the file.
    std::fflush(stdout);
    // The switch is made on the file descriptor, so it catches any code that writes to standard
    // output, whether through stdio or directly. The duplicate is the only way back. action has to
    // return normally, as the lines that restore the output come after it.
    const int saved = dup(STDOUT_FILENO);
    FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), STDOUT_FILENO);
    action();
    // Needed before switching back, or text still buffered would go to the real output and be
    // missing from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(file);
    return ReadFile(path);
}

TEST(GUIUtil, HelpMessageBox)
{
    // The 21 spaces at the end of the usage line are part of the text and are compared too.
    const QString usage = "Zelvo-Qt version v1.3.2.0\n\nUsage:\n  Zelvo-qt [command-line options]" + QString(21, ' ') + "\n";
    const QString desktop =
        "UI options:\n"
        "  -lang=<lang>           Set language, for example \"de_DE\" (default: system locale)\n"
        "  -min                   Start minimized\n"
        "  -splash                Show splash screen on startup (default: 1)\n";
    // Taken from the node's own help, so options added there need no change here. Only the desktop
    // part is spelled out.
    const QString node = QString::fromStdString(HelpMessage());

    GUIUtil::HelpMessageBox box;
    EXPECT_EQ(box.windowTitle(), "Zelvo-Qt");
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    // The text on screen ends in 50 em spaces, which widen the box. They must not appear in the
    // printed output checked at the end.
    EXPECT_EQ(box.text(), usage + QString(50, QChar(0x2003)));
    EXPECT_EQ(box.detailedText(), node + "\n" + desktop);
    // The three option lines keep the node's column of 25.
    for (const QString& line : desktop.split('\n').mid(1, 3)) {
        EXPECT_LT(line.indexOf(' ', 2), 24) << line.toStdString();
        EXPECT_EQ(line.at(24), ' ') << line.toStdString();
        EXPECT_NE(line.at(25), ' ') << line.toStdString();
    }

    // The offscreen platform cannot show it, so it prints the three parts.
    const std::string printed = CaptureStdout([&] { box.showOrPrint(); });
    EXPECT_EQ(printed, (usage + "\n" + node + "\n" + desktop).toStdString());
}

TEST(GUIUtil, BlackThemeStyleSheet)
{
    // The style sheet is set for the whole application, and grab() paints the button with it
    // without showing a window.
    GUIUtil::setBlackThemeStyleSheet(qApp);
    QPushButton button("OK");
    button.resize(100, 32);
    const QImage image = button.grab().toImage();
    // Reset before anything is checked, as later tests share qApp; the picture is already taken.
    qApp->setStyleSheet(QString());

    // Most of the button is its background.
    int nGold = 0;
    // Only exact matches of the colour count. At a scale of 1 the button has 100 x 32 = 3200
    // pixels, so more than 1600 must match, which leaves room for border and lettering.
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixelColor(x, y) == QColor(226, 189, 121)) nGold++;
    EXPECT_GT(nGold, image.width() * image.height() / 2);
}

} // namespace
