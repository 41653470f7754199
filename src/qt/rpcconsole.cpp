#include "qt/rpcconsole.h"

#include "ui_rpcconsole.h"

#include "qt/clientmodel.h"
#include "qt/guiutil.h"

#include "rpc/client.h"
#include "rpc/dispatch.h"
#include "rpc/jsonvalue.h"
#include "rpc/jsonwriter.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringEncoder>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <openssl/crypto.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// The style class of a row: its icon's resource name and its message cell's
// second class.
QString categoryClass(int category)
{
    switch (category) {
    case RPCConsole::CMD_REQUEST: return "cmd-request";
    case RPCConsole::CMD_REPLY: return "cmd-reply";
    case RPCConsole::CMD_ERROR: return "cmd-error";
    default: return "misc";
    }
}

struct RowIcon {
    const char* styleClass;
    const char* resource;
};
constexpr RowIcon ROW_ICONS[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
};

// The UTF-8 bytes of text, written into room made first, so that no
// regrowth leaves a copy behind.
std::string Utf8Of(const QString& text)
{
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    std::string str;
    str.resize(static_cast<size_t>(toUtf8.requiredSpace(text.size())));
    char* end = toUtf8.appendToBuffer(str.data(), text);
    str.resize(static_cast<size_t>(end - str.data()));
    return str;
}

// Zeroes the characters of text where they are. Every holder of its buffer
// must be the console's own and done with it (a shared string would
// otherwise be detached, that is copied, first).
void WipeChars(const QString& text)
{
    if (!text.isEmpty())
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
}

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// The first blank-separated piece of a line.
std::string FirstPiece(const std::string& strCommand)
{
    size_t nBegin = 0;
    while (nBegin < strCommand.size() && IsBlank(strCommand[nBegin])) nBegin++;
    size_t nEnd = nBegin;
    while (nEnd < strCommand.size() && !IsBlank(strCommand[nEnd])) nEnd++;
    return strCommand.substr(nBegin, nEnd - nBegin);
}

void WipeWords(std::vector<std::string>& words)
{
    for (std::string& word : words) WipeString(word);
}

// Wipes, when it goes, what one request of a secret command left in the
// executor's strings and values, however the request ends.
class RequestWipe
{
public:
    bool fSecret = false;
    bool fHidden = false;  // the line itself is secret: its characters too
    const QString& command;
    std::string& strCommand;
    std::vector<std::string>& args;
    std::vector<std::string>& vParams;
    Array& params;
    Value& result;
    std::string& strReply;

    ~RequestWipe()
    {
        if (fHidden) {
            WipeChars(command);
            WipeString(strCommand);
            WipeWords(args);
            WipeWords(vParams);
            for (Value& param : params) WipeValue(param);
        }
        if (fSecret) {
            WipeValue(result);
            WipeString(strReply);
        }
    }
};

} // namespace

bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand)
{
    enum CmdParseState {
        STATE_EATING_SPACES,
        STATE_ARGUMENT,
        STATE_SINGLEQUOTED,
        STATE_DOUBLEQUOTED,
        STATE_ESCAPE_OUTER,
        STATE_ESCAPE_DOUBLEQUOTED
    } state = STATE_EATING_SPACES;

    // No line has more words than half its length plus one, and no word is
    // longer than the line: with this room nothing is moved or regrown.
    args.clear();
    args.reserve(strCommand.size() / 2 + 1);
    std::string curarg;
    curarg.reserve(strCommand.size());
    const auto endWord = [&] {
        args.emplace_back(curarg);
        WipeString(curarg);
        curarg.reserve(strCommand.size());
    };

    for (const char ch : strCommand) {
        switch (state) {
        case STATE_ARGUMENT:
        case STATE_EATING_SPACES:
            if (IsBlank(ch)) {
                if (state == STATE_ARGUMENT) endWord();
                state = STATE_EATING_SPACES;
            } else if (ch == '"') {
                state = STATE_DOUBLEQUOTED;
            } else if (ch == '\'') {
                state = STATE_SINGLEQUOTED;
            } else if (ch == '\\') {
                state = STATE_ESCAPE_OUTER;
            } else {
                curarg += ch;
                state = STATE_ARGUMENT;
            }
            break;
        case STATE_SINGLEQUOTED:
            if (ch == '\'')
                state = STATE_ARGUMENT;
            else
                curarg += ch;
            break;
        case STATE_DOUBLEQUOTED:
            if (ch == '"')
                state = STATE_ARGUMENT;
            else if (ch == '\\')
                state = STATE_ESCAPE_DOUBLEQUOTED;
            else
                curarg += ch;
            break;
        case STATE_ESCAPE_OUTER:
            curarg += ch;
            state = STATE_ARGUMENT;
            break;
        case STATE_ESCAPE_DOUBLEQUOTED:
            if (ch != '"' && ch != '\\') curarg += '\\';
            curarg += ch;
            state = STATE_DOUBLEQUOTED;
            break;
        }
    }
    bool fOk = true;
    switch (state) {
    case STATE_EATING_SPACES: break;
    case STATE_ARGUMENT: endWord(); break;
    default: fOk = false; break;
    }
    WipeString(curarg);
    return fOk;
}

std::string CommandWord(const std::string& strCommand)
{
    std::vector<std::string> args;
    std::string strWord;
    if (!parseCommandLine(args, strCommand))
        strWord = FirstPiece(strCommand);
    else if (!args.empty())
        strWord = args[0];
    WipeWords(args);
    return strWord;
}

bool ConsoleHidesParameters(const std::string& strMethod)
{
    static const std::set<std::string> setHidden = {"encryptwallet",      "walletpassphrase",
                                                    "walletpassphrasechange", "importprivkey",
                                                    "signrawtransaction", "sendalert"};
    return setHidden.count(strMethod) != 0;
}

void RPCExecutor::start()
{
    // Nothing to prepare: the thread's event loop is all it needs.
}

void RPCExecutor::request(const QString& command)
{
    std::string strCommand = Utf8Of(command);
    std::vector<std::string> args;
    const bool fParsed = parseCommandLine(args, strCommand);
    const std::string strMethod = fParsed ? (args.empty() ? std::string() : args[0]) : FirstPiece(strCommand);

    std::vector<std::string> vParams;
    Array params;
    Value result;
    std::string strReply;
    RequestWipe wipe{IsSecretCommand(strMethod) || ConsoleHidesParameters(strMethod),
                     ConsoleHidesParameters(strMethod),
                     command,
                     strCommand,
                     args,
                     vParams,
                     params,
                     result,
                     strReply};

    if (fStopping) return;
    if (!fParsed) {
        emit reply(RPCConsole::CMD_ERROR, QString("Parse error: unbalanced ' or \""));
        return;
    }
    if (args.empty()) return;

    vParams.reserve(args.size() - 1);
    for (size_t i = 1; i < args.size(); i++) vParams.push_back(args[i]);
    try {
        params = RPCConvertValues(strMethod, vParams);
    } catch (const std::exception& e) {
        // The conversion's message repeats the parameter, which may be the
        // secret (signrawtransaction's keys).
        emit reply(RPCConsole::CMD_ERROR, wipe.fHidden ? QString("Error: Error parsing JSON (parameters hidden)")
                                                        : QString("Error: ") + QString::fromUtf8(e.what()));
        return;
    }

    try {
        result = tableRPC.execute(strMethod, params);
        if (result.Type() == ValueType::Str) {
            strReply = result.GetStr();
        } else if (!result.IsNull()) {
            // As the server does for a secret's reply: room first.
            if (wipe.fSecret) strReply.reserve(65536);
            WriteJSONIndented(result, strReply);
        }
        emit reply(RPCConsole::CMD_REPLY, QString::fromUtf8(strReply.data(), static_cast<qsizetype>(strReply.size())));
    } catch (Object& objError) {
        const Value& code = FindValue(objError, "code");
        const Value& valMessage = FindValue(objError, "message");
        std::string strError;
        if (code.Type() == ValueType::Int && valMessage.Type() == ValueType::Str)
            strError = valMessage.GetStr() + " (code " +
                       (code.IsUnsigned() ? std::to_string(code.GetUInt64()) : std::to_string(code.GetInt64())) + ")";
        else
            strError = WriteJSON(objError);
        emit reply(RPCConsole::CMD_ERROR, QString::fromStdString(strError));
        if (wipe.fSecret) {
            WipeString(strError);
            for (Pair& pair : objError) WipeValue(pair.value);
        }
    } catch (const std::exception& e) {
        emit reply(RPCConsole::CMD_ERROR, QString("Error: ") + QString::fromUtf8(e.what()));
    }
}

RPCConsole::RPCConsole(QWidget* parent) : QDialog(parent), ui(new Ui::RPCConsole)
{
    ui->setupUi(this);

    ui->openDebugLogfileButton->setIcon(QIcon(":/icons/export"));
    ui->showCLOptionsButton->setIcon(QIcon(":/icons/options"));
    // The legend of the traffic plot: a line in each curve's colour, drawn by
    // its own rule, so that no theme's frame rule can take it away.
    ui->line->setStyleSheet("QFrame { border: none; border-top: 2px solid rgb(0,255,0); }");
    ui->line_2->setStyleSheet("QFrame { border: none; border-top: 2px solid rgb(255,0,0); }");

    ui->lineEdit->installEventFilter(this);
    ui->messagesWidget->installEventFilter(this);

    connect(ui->clearButton, &QPushButton::clicked, this, &RPCConsole::clear);

    ui->openSSLVersion->setText(QString::fromUtf8(OpenSSL_version(OPENSSL_VERSION)));

    startExecutor();
    // The form set the slider before the slots were connected.
    setTrafficGraphRange(30);
    clear();
}

RPCConsole::~RPCConsole()
{
    stopExecutorThread();
    delete ui;
}

void RPCConsole::startExecutor()
{
    thread = new QThread;
    executor = new RPCExecutor();
    executor->moveToThread(thread);

    connect(thread, &QThread::started, executor, &RPCExecutor::start);
    // A reply's text is the console's own once shown (the executor is done
    // with it), so a secret in it is zeroed.
    connect(executor, &RPCExecutor::reply, this, [this](int category, const QString& text) {
        message(category, text);
        WipeChars(text);
    });
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    // The executor goes after every request queued before the stop (each
    // then dropped, and wiped when secret); its end quits the loop.
    connect(this, &RPCConsole::stopExecutor, executor, &QObject::deleteLater);
    connect(executor, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);

    thread->start();
}

void RPCConsole::stopExecutorThread()
{
    if (!thread) return;
    executor->fStopping = true;
    executor = nullptr;
    emit stopExecutor();
    thread->wait();
    delete thread;
    thread = nullptr;
}

void RPCConsole::setClientModel(ClientModel* model)
{
    clientModel = model;
    ui->trafficGraph->setClientModel(model);
    if (!model) return;

    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);

    setNumBlocks(model->getNumBlocks());
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);

    updateTrafficStats(model->getTotalBytesRecv(), model->getTotalBytesSent());
    connect(model, &ClientModel::bytesChanged, this, &RPCConsole::updateTrafficStats);

    ui->clientVersion->setText(model->formatFullVersion());
    ui->clientName->setText(model->clientName());
    ui->buildDate->setText(model->formatBuildDate());
    ui->startupTime->setText(model->formatClientStartupTime());

    setNumConnections(model->getNumConnections());
    ui->isTestNet->setChecked(model->isTestNet());
}

bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* keyevt = static_cast<QKeyEvent*>(event);
        const int key = keyevt->key();
        const Qt::KeyboardModifiers mod = keyevt->modifiers();
        switch (key) {
        case Qt::Key_Up:
            if (obj == ui->lineEdit) {
                browseHistory(-1);
                return true;
            }
            break;
        case Qt::Key_Down:
            if (obj == ui->lineEdit) {
                browseHistory(1);
                return true;
            }
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (obj == ui->lineEdit) {
                QApplication::postEvent(ui->messagesWidget, keyevt->clone());
                return true;
            }
            break;
        default:
            if (obj == ui->messagesWidget &&
                ((!mod && !keyevt->text().isEmpty() && key != Qt::Key_Tab) ||
                 ((mod & Qt::ControlModifier) && key == Qt::Key_V) ||
                 ((mod & Qt::ShiftModifier) && key == Qt::Key_Insert))) {
                ui->lineEdit->setFocus();
                QApplication::postEvent(ui->lineEdit, keyevt->clone());
                return true;
            }
        }
    }
    return QDialog::eventFilter(obj, event);
}

void RPCConsole::clear()
{
    ui->messagesWidget->clear();
    history.clear();
    historyPtr = 0;
    ui->lineEdit->clear();
    ui->lineEdit->setFocus();

    for (const RowIcon& icon : ROW_ICONS)
        ui->messagesWidget->document()->addResource(
            QTextDocument::ImageResource, QUrl(icon.styleClass),
            QImage(icon.resource).scaled(ICON_SIZE, ICON_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    ui->messagesWidget->document()->setDefaultStyleSheet(
        "table { }"
        "td.time { color: #808080; padding-top: 3px; } "
        // Replies keep the line breaks and indentation their formatter wrote.
        "td.message { font-family: Monospace; font-size: 12px; white-space: pre-wrap; } "
        "td.cmd-request { color: #00C0C0; } "
        "td.cmd-error { color: red; } "
        "b { color: #00C0C0; } ");

    message(CMD_REPLY,
            tr("Welcome to the Zelvo RPC console.") + "<br>" +
                tr("Use up and down arrows to navigate history, and <b>Ctrl-L</b> to clear screen.") + "<br>" +
                tr("Type <b>help</b> for an overview of available commands."),
            true);
}

void RPCConsole::message(int category, const QString& message, bool html)
{
    const QString timeString = QTime::currentTime().toString("HH:mm:ss");
    const QString styleClass = categoryClass(category);
    // The cell keeps white space as it stands, so plain text keeps its own
    // line breaks; break tags on top would double them.
    const QString text = html ? message : GUIUtil::HtmlEscape(message, false);

    static const QString head = "<table><tr><td class=\"time\" width=\"65\">";
    static const QString icon = "</td><td class=\"icon\" width=\"32\"><img src=\"";
    static const QString cell = "\"></td><td class=\"message ";
    static const QString align = "\" valign=\"middle\">";
    static const QString tail = "</td></tr></table>";
    // Built in room made first, so that the only copy of the text made here
    // is the one zeroed below.
    QString row;
    row.reserve(head.size() + timeString.size() + icon.size() + 2 * styleClass.size() + cell.size() + align.size() +
                text.size() + tail.size());
    row += head;
    row += timeString;
    row += icon;
    row += styleClass;
    row += cell;
    row += styleClass;
    row += align;
    row += text;
    row += tail;
    ui->messagesWidget->append(row);

    if (row.isDetached()) WipeChars(row);
    if (text.isDetached() && text.constData() != message.constData()) WipeChars(text);
}

void RPCConsole::setNumConnections(int count)
{
    ui->numberOfConnections->setText(QString::number(count));
}

void RPCConsole::setNumBlocks(int count)
{
    ui->numberOfBlocks->setText(QString::number(count));
    if (clientModel) ui->lastBlockTime->setText(clientModel->getLastBlockDate().toString());
}

void RPCConsole::on_lineEdit_returnPressed()
{
    if (!executor) return;

    QString cmd = ui->lineEdit->text();
    // setText, unlike clear, also drops the undo history, and with it the
    // field's hold on the line: cmd is then its only holder.
    ui->lineEdit->setText(QString());
    if (cmd.isEmpty()) return;

    std::string strLine = Utf8Of(cmd);
    const std::string strWord = CommandWord(strLine);
    WipeString(strLine);
    if (ConsoleHidesParameters(strWord)) {
        message(CMD_REQUEST, QString::fromStdString(strWord) + " " + tr("(parameters hidden)"));
        // From here the line is the executor's, which zeroes it: it is not
        // read again on this side, and never enters the history.
        emit cmdRequest(cmd);
    } else {
        message(CMD_REQUEST, cmd);
        emit cmdRequest(cmd);
        history.removeOne(cmd);
        history.append(cmd);
        while (history.size() > CONSOLE_HISTORY) history.removeFirst();
    }
    historyPtr = history.size();
    scrollToEnd();
}

void RPCConsole::browseHistory(int offset)
{
    historyPtr = std::clamp(historyPtr + offset, 0, static_cast<int>(history.size()));
    ui->lineEdit->setText(historyPtr < history.size() ? history.at(historyPtr) : QString());
}

void RPCConsole::scrollToEnd()
{
    QScrollBar* scrollbar = ui->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    if (ui->tabWidget->widget(index) == ui->tab_console) ui->lineEdit->setFocus();
}

void RPCConsole::on_openDebugLogfileButton_clicked()
{
    GUIUtil::openDebugLogfile();
}

void RPCConsole::on_showCLOptionsButton_clicked()
{
    GUIUtil::HelpMessageBox help(nullptr);
    help.exec();
}

void RPCConsole::on_sldGraphRange_valueChanged(int value)
{
    setTrafficGraphRange(value * 5);
}

QString RPCConsole::FormatBytes(quint64 bytes)
{
    if (bytes < 1024) return tr("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return tr("%1 KB").arg(bytes / 1024);
    if (bytes < 1024 * 1024 * 1024) return tr("%1 MB").arg(bytes / 1024 / 1024);
    return tr("%1 GB").arg(bytes / 1024 / 1024 / 1024);
}

void RPCConsole::setTrafficGraphRange(int mins)
{
    ui->trafficGraph->setGraphRangeMins(mins);
    if (mins < 60)
        ui->lblGraphRange->setText(tr("%1 m").arg(mins));
    else if (mins % 60 == 0)
        ui->lblGraphRange->setText(tr("%1 h").arg(mins / 60));
    else
        ui->lblGraphRange->setText(tr("%1 h %2 m").arg(mins / 60).arg(mins % 60));
}

void RPCConsole::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    ui->lblBytesIn->setText(FormatBytes(totalBytesIn));
    ui->lblBytesOut->setText(FormatBytes(totalBytesOut));
}

void RPCConsole::on_btnClearTrafficGraph_clicked()
{
    ui->trafficGraph->clear();
}
