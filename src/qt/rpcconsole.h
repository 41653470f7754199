// The debug window: node information, the RPC console and network traffic;
// the console's executor and its command-line parser.
#ifndef ZELVO_QT_RPCCONSOLE_H
#define ZELVO_QT_RPCCONSOLE_H

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

class ClientModel;
class QThread;

namespace Ui {
class RPCConsole;
}

// Splits a command line into words: blanks (space, tab, line feed; not
// carriage return) separate words; single quotes keep everything up to the
// next single quote; double quotes too, except that a backslash in them
// escapes a double quote or a backslash (before any other character it stays
// itself); outside quotes a backslash takes the next character as it is.
// Quoted pieces join their neighbours into one word, and "" alone is an
// empty word. Returns false for an open quote or a trailing backslash; args
// then holds what was complete. Every word is built in room made for the
// whole line, so no regrowth leaves copies of a secret behind.
bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand);

// The command a line names: its first word, or, for a line that does not
// parse, its first blank-separated piece; empty for a line of blanks. The
// copies it makes are wiped.
std::string CommandWord(const std::string& strCommand);

// Whether the console hides a command's parameters (they hold a passphrase,
// a private key or the alert key): the line is echoed as the command word and
// " (parameters hidden)" and kept out of the history. encryptwallet,
// walletpassphrase, walletpassphrasechange, importprivkey,
// signrawtransaction and sendalert.
bool ConsoleHidesParameters(const std::string& strMethod);

// Runs the console's command lines, one at a time, on the console thread.
// Created without a parent and moved there by RPCConsole, which deletes it
// through that thread's event loop.
class RPCExecutor : public QObject
{
    Q_OBJECT

public:
    // Set by the console (any thread) when it stops: requests that arrive
    // afterwards are dropped unrun.
    std::atomic<bool> fStopping{false};

signals:
    // One result or error row: a RPCConsole::MessageClass and its text. The
    // receiver may zero the text's characters once it has shown them.
    void reply(int category, const QString& message);

public slots:
    // Called when the console thread starts; does nothing.
    void start();
    // Runs one line: parse, RPCConvertValues, tableRPC.execute, and exactly
    // one reply for a line with a command or one that does not parse ("Parse
    // error: unbalanced ' or \""), none for a line of blanks. A result is
    // shown as nothing for null, the bare text for a string, else the
    // indented JSON; an error object as "<message> (code <code>)" (its
    // compact JSON when either member is missing or mistyped); any other
    // failure as "Error: <text>" (for hidden parameters a conversion failure
    // does not repeat the parameter). For a secret command (IsSecretCommand
    // or hidden parameters) every copy made here is wiped, and, when the
    // parameters are hidden, the characters of command itself: the console
    // hands over a line no one else holds.
    void request(const QString& command);
};

// The debug window. Lives in the GUI thread; its console runs commands on a
// thread of its own (RPCExecutor), from construction until
// stopExecutorThread or destruction.
class RPCConsole : public QDialog
{
    Q_OBJECT

public:
    // The class of a console row, passed as int.
    enum MessageClass { MC_ERROR, MC_DEBUG, CMD_REQUEST, CMD_REPLY, CMD_ERROR };

    static constexpr int CONSOLE_HISTORY = 50;  // commands kept for browsing
    static constexpr int ICON_SIZE = 24;        // pixels of a row's icon

    // Builds the three tabs, starts the console thread, sets the traffic
    // range to 30 minutes and prints the welcome text.
    explicit RPCConsole(QWidget* parent = nullptr);
    // Stops the console thread (stopExecutorThread), then deletes the form.
    ~RPCConsole() override;

    // Not owned; may be null. The plot always takes it (null detaches it);
    // a model also fills the information tab, the block count and totals,
    // which then follow its signals.
    void setClientModel(ClientModel* model);

    // Stops the console for good, before the node's state goes: new lines
    // are refused (left in the command line), queued ones are dropped, a
    // running command finishes (its reply still arrives queued), and the
    // console thread is joined. GUI thread; a no-op once stopped. A command
    // that waits for the GUI thread (a blocking message box) would wait for
    // ever here.
    void stopExecutorThread();
    // Whether stopExecutorThread has begun.
    bool isExecutorStopped() const { return executor == nullptr; }

    // "1023 B", "1 KB" ... "5 GB": bytes in units of 1024, integer division.
    static QString FormatBytes(quint64 bytes);

protected:
    // On the command line: Up and Down browse the history, Page Up and Page
    // Down page the log. On the log: a key that types text (no modifier, not
    // Tab), Ctrl+V and Shift+Insert go to the command line, which takes the
    // focus. Everything else passes on.
    bool eventFilter(QObject* obj, QEvent* event) override;

signals:
    void stopExecutor();
    void cmdRequest(const QString& command);

private slots:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_showCLOptionsButton_clicked();
    void on_sldGraphRange_valueChanged(int value);
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);
    void on_btnClearTrafficGraph_clicked();

public slots:
    // Empties the log, the history and the command line, and prints the
    // welcome text.
    void clear();
    // Appends one row: the time, the class's icon and the text (escaped, line
    // breaks kept, unless html).
    void message(int category, const QString& message, bool html);
    void message(int category, const QString& msg) { message(category, msg, false); }
    void setNumConnections(int count);
    // The count; with a client model also the best block's time.
    void setNumBlocks(int count);
    // Moves the history cursor by offset (clamped) and puts its entry, or
    // nothing past the newest, into the command line.
    void browseHistory(int offset);
    void scrollToEnd();

private:
    Ui::RPCConsole* ui;
    ClientModel* clientModel = nullptr;  // not owned
    QStringList history;                 // oldest first, at most CONSOLE_HISTORY
    int historyPtr = 0;                  // 0 .. history.size(); the size stands past the newest
    QThread* thread = nullptr;           // owned; null once stopped
    RPCExecutor* executor = nullptr;     // lives on thread; null once stopped

    void startExecutor();
    void setTrafficGraphRange(int mins);
};

#endif // ZELVO_QT_RPCCONSOLE_H
