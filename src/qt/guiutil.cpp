// Helpers shared by the desktop pages and models.
#include "qt/guiutil.h"

#include "qt/vexalonaddressvalidator.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/transaction.h"
#include "init/help.h"
#include "util/args.h"
#include "util/clientversion.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fs = boost::filesystem;

namespace GUIUtil {

namespace {
// About the characters of a readable line of a tool tip.
const int TOOLTIP_LINE_CHARS = 60;
} // namespace

QString dateTimeStr(const QDateTime& date)
{
    return QLocale::system().toString(date.date(), QLocale::ShortFormat) + QString(" ") + date.toString("hh:mm");
}

QString dateTimeStr(qint64 nTime)
{
    return dateTimeStr(QDateTime::fromSecsSinceEpoch(nTime));
}

QFont addressFont()
{
    QFont font("Monospace");
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

void setupAddressWidget(QLineEdit* widget, QWidget* parent)
{
    widget->setValidator(new VexalonAddressValidator(parent));
    widget->setFont(addressFont());
}

void setupAmountWidget(QLineEdit* widget, QWidget* parent)
{
    QDoubleValidator* amountValidator = new QDoubleValidator(parent);
    amountValidator->setLocale(QLocale::c());
    amountValidator->setDecimals(8);
    amountValidator->setBottom(0.0);
    widget->setValidator(amountValidator);
    widget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

bool parsePaymentURI(const QUrl& uri, SendCoinsRecipient* out)
{
    if (uri.scheme() != QString("zelvo")) return false;

    SendCoinsRecipient rv;
    rv.address = uri.path();
    rv.amount = 0;
    const QList<QPair<QString, QString>> items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    for (const QPair<QString, QString>& item : items) {
        QString name = item.first;
        bool fShouldReturnFalse = false;
        if (name.startsWith("req-")) {
            name.remove(0, 4);
            fShouldReturnFalse = true;
        }

        if (name == "label") {
            rv.label = item.second;
            fShouldReturnFalse = false;
        } else if (name == "amount") {
            if (!item.second.isEmpty()) {
                // A payment of a negative amount, or of more money than can
                // exist, is no payment.
                if (!VexalonUnits::parse(VexalonUnits::ZVL, item.second, &rv.amount) || !MoneyRange(rv.amount))
                    return false;
            }
            fShouldReturnFalse = false;
        }

        if (fShouldReturnFalse) return false;
    }
    if (out) *out = rv;
    return true;
}

bool parsePaymentURI(QString uri, SendCoinsRecipient* out)
{
    // URLs keep the scheme in lower case, so its case is checked on the text.
    if (uri.section(':', 0, 0) != QString("Zelvo")) return false;
    // "Zelvo://" is not a proper URI form, but it is what some links carry.
    if (uri.startsWith("Zelvo://")) uri.replace(0, 8, "Zelvo:");
    return parsePaymentURI(QUrl(uri), out);
}

QString HtmlEscape(const QString& str, bool fMultiLine)
{
    QString escaped = str.toHtmlEscaped();
    if (fMultiLine) escaped = escaped.replace("\n", "<br>\n");
    return escaped;
}

QString HtmlEscape(const std::string& str, bool fMultiLine)
{
    return HtmlEscape(QString::fromStdString(str), fMultiLine);
}

void copyEntryData(QAbstractItemView* view, int column, int role)
{
    if (!view || !view->selectionModel()) return;
    const QModelIndexList selection = view->selectionModel()->selectedRows(column);
    if (!selection.isEmpty())
        QApplication::clipboard()->setText(selection.at(0).data(role).toString(), QClipboard::Clipboard);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut, const QString& defaultName)
{
    QString selectedFilter;
    // A start path that is not an existing folder is taken by the dialog as
    // a folder and a file name: a home without "Documents" would have it
    // propose "Documents" as the name of the file.
    QString myDir = dir;
    if (myDir.isEmpty() || !QFileInfo(myDir).isDir())
        myDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (myDir.isEmpty() || !QFileInfo(myDir).isDir()) myDir = QDir::homePath();
    const QString start = defaultName.isEmpty() ? myDir : QDir(myDir).filePath(defaultName);
    QString result = QFileDialog::getSaveFileName(parent, caption, start, filter, &selectedFilter);

    // "Description (*.foo)": the suffix is "foo".
    static const QRegularExpression filter_re(QRegularExpression::anchoredPattern(".* \\(\\*\\.(.*)[ \\)]"));
    QString selectedSuffix;
    const QRegularExpressionMatch match = filter_re.match(selectedFilter);
    if (match.hasMatch()) selectedSuffix = match.captured(1);

    // Add the suffix when the name has none of its own.
    if (!result.isEmpty() && QFileInfo(result).suffix().isEmpty() && !selectedSuffix.isEmpty()) {
        if (!result.endsWith(".")) result.append(".");
        result.append(selectedSuffix);
    }

    if (selectedSuffixOut) *selectedSuffixOut = selectedSuffix;
    return result;
}

Qt::ConnectionType blockingGUIThreadConnection()
{
    if (QThread::currentThread() != qApp->thread())
        return Qt::BlockingQueuedConnection;
    else
        return Qt::DirectConnection;
}

// Whether the window found at point p of w is w itself.
static bool checkPoint(const QPoint& p, const QWidget* w)
{
    QWidget* atW = QApplication::widgetAt(w->mapToGlobal(p));
    if (!atW) return false;
    return atW->window() == w;
}

bool isObscured(QWidget* w)
{
    return !(checkPoint(QPoint(0, 0), w) && checkPoint(QPoint(w->width() - 1, 0), w) &&
             checkPoint(QPoint(0, w->height() - 1), w) && checkPoint(QPoint(w->width() - 1, w->height() - 1), w) &&
             checkPoint(QPoint(w->width() / 2, w->height() / 2), w));
}

void openDebugLogfile()
{
    const fs::path pathDebug = GetDataDir() / "debug.log";
    boost::system::error_code ec;
    if (fs::exists(pathDebug, ec))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(pathDebug.string())));
}

fs::path StartupShortcutPath()
{
    const fs::path folder = GetSpecialFolderPath(SPECIAL_FOLDER_STARTUP);
    if (folder.empty()) return fs::path();
    return folder / "Zelvo.desktop";
}

bool GetStartOnSystemStartup()
{
    const fs::path path = StartupShortcutPath();
    boost::system::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

QString DesktopExecArgument(const QString& arg)
{
    QString quoted;
    for (const QChar c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted = '"' + quoted + '"';

    // The value of the key is a string, whose own escapes come on top.
    QString value;
    for (const QChar c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

bool SetStartOnSystemStartup(bool fAutoStart)
{
    const fs::path path = StartupShortcutPath();
    if (path.empty()) return false;
    boost::system::error_code ec;
    fs::remove(path, ec);
    if (ec) return false;
    if (!fAutoStart) return true;

    // Written whole or not at all: a half entry would start nothing, or worse.
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QString entry = QString("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Zelvo\n"
                                  "Exec=%1 -min\n")
                              .arg(DesktopExecArgument(QCoreApplication::applicationFilePath()));
    file.write(entry.toUtf8());
    return file.commit();
}

void setBlackThemeStyleSheet(QApplication* app)
{
    app->setStyleSheet(
        "QWidget { background: rgb(41,44,48); }"
        "QFrame { border: none; }"
        "QComboBox { color: rgb(255,255,255); }"
        "QComboBox QAbstractItemView::item { color: rgb(255,255,255); }"
        // With a border of its own the button is painted flat in its colour by
        // every platform style (a background alone becomes the style's gradient).
        "QPushButton { background: rgb(226,189,121); color: rgb(21,21,21);"
        " border: 1px solid rgb(215,173,94); padding: 4px 12px; }"
        "QDoubleSpinBox { background: rgb(63,67,72); color: rgb(255,255,255); border-color: rgb(194,194,194); }"
        "QLineEdit { background: rgb(63,67,72); color: rgb(255,255,255); border-color: rgb(194,194,194); }"
        "QTextEdit { background: rgb(63,67,72); color: rgb(255,255,255); }"
        "QPlainTextEdit { background: rgb(63,67,72); color: rgb(255,255,255); }"
        "QMenuBar { background: rgb(41,44,48); color: rgb(110,116,126); }"
        "QMenu { background: rgb(30,32,36); color: rgb(222,222,222); }"
        "QMenu::item:selected { background-color: rgb(48,140,198); }"
        "QLabel { color: rgb(120,127,139); }"
        "QCheckBox { color: rgb(120,127,139); }"
        "QRadioButton { color: rgb(120,127,139); }"
        "QScrollBar { color: rgb(255,255,255); }"
        "QTabBar::tab { color: rgb(120,127,139); border: 1px solid rgb(78,79,83); border-bottom: none;"
        " padding: 5px; }"
        "QTabBar::tab:selected { background: rgb(41,44,48); }"
        "QTabBar::tab:!selected { background: rgb(24,26,30); margin-top: 2px; }"
        "QTabWidget::pane { border: 1px solid rgb(78,79,83); }"
        // Only the buttons of the tab tool bar: the file dialogs' and the
        // calendar's tool buttons would shrink to slivers under its margins.
        "QToolBar QToolButton { background: rgb(30,32,36); color: rgb(116,122,134); border: none;"
        " border-left-color: rgb(30,32,36); border-left-style: solid; border-left-width: 6px;"
        " margin-top: 8px; margin-bottom: 8px; }"
        "QToolBar QToolButton:checked { color: rgb(255,255,255); border: none; border-left-color: rgb(215,173,94);"
        " border-left-style: solid; border-left-width: 6px; }"
        "QProgressBar { color: rgb(149,148,148); border-color: rgb(255,255,255); border-width: 3px;"
        " border-style: solid; }"
        "QProgressBar::chunk { background: rgb(255,255,255); }"
        "QTreeView::item { background: rgb(41,44,48); color: rgb(212,213,213); }"
        "QTreeView::item:selected { background-color: rgb(48,140,198); }"
        "QTableView { background: rgb(66,71,78); color: rgb(212,213,213); gridline-color: rgb(157,160,165); }"
        "QHeaderView::section { background: rgb(29,34,39); color: rgb(255,255,255); }"
        "QToolBar { background: rgb(30,32,36); border: none; }"

        // Texts the rules above leave in the toolkit's black.
        "QGroupBox { color: rgb(212,213,213); }"
        "QListView { color: rgb(212,213,213); }"
        "QDateTimeEdit { background: rgb(63,67,72); color: rgb(255,255,255); border: 1px solid rgb(194,194,194);"
        " padding: 1px 3px; }"
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background: rgb(30,32,36); }"
        "QCalendarWidget QToolButton { background: rgb(30,32,36); color: rgb(255,255,255); border: none;"
        " padding: 2px 6px; }"
        "QCalendarWidget QToolButton:hover { background: rgb(48,140,198); }"
        "QCalendarWidget QMenu { color: rgb(222,222,222); }"
        "QCalendarWidget QSpinBox { background: rgb(63,67,72); color: rgb(255,255,255); }"
        "QCalendarWidget QAbstractItemView { background: rgb(63,67,72); color: rgb(255,255,255);"
        " selection-background-color: rgb(48,140,198); selection-color: rgb(255,255,255); }"
        "QCalendarWidget QAbstractItemView:disabled { color: rgb(110,116,126); }"
        "QToolTip { background: rgb(30,32,36); color: rgb(222,222,222); border: 1px solid rgb(78,79,83);"
        " padding: 2px; }"

        // Scroll bars drawn whole: with only a colour the platform style
        // fills the groove with a checkerboard.
        "QScrollBar:vertical { background: rgb(30,32,36); width: 12px; margin: 0px; border: none; }"
        "QScrollBar:horizontal { background: rgb(30,32,36); height: 12px; margin: 0px; border: none; }"
        "QScrollBar::handle { background: rgb(98,103,110); border-radius: 4px; margin: 2px; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::handle:hover { background: rgb(130,136,145); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"

        // Check boxes and radio buttons, also those of item views (coin
        // control's tree): a light frame with a gold filling when checked.
        "QCheckBox::indicator, QTreeView::indicator, QTableView::indicator, QListView::indicator,"
        " QGroupBox::indicator { width: 12px; height: 12px; border: 1px solid rgb(194,194,194);"
        " background: rgb(63,67,72); }"
        "QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid rgb(194,194,194); border-radius: 7px;"
        " background: rgb(63,67,72); }"
        "QCheckBox::indicator:checked, QTreeView::indicator:checked, QTableView::indicator:checked,"
        " QListView::indicator:checked, QGroupBox::indicator:checked, QRadioButton::indicator:checked"
        " { background: rgb(226,189,121); border-color: rgb(255,255,255); }"
        "QCheckBox::indicator:indeterminate, QTreeView::indicator:indeterminate"
        " { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgb(226,189,121), stop:0.5 rgb(226,189,121),"
        " stop:0.51 rgb(63,67,72), stop:1 rgb(63,67,72)); }"

        // Disabled widgets, dimmed as the light theme dims them.
        "QPushButton:disabled { background: rgb(88,82,70); color: rgb(140,136,128); border-color: rgb(100,94,80); }"
        "QMenu::item:disabled { color: rgb(96,100,108); }"
        "QMenuBar::item:disabled { color: rgb(70,74,80); }"
        "QLineEdit:disabled, QDoubleSpinBox:disabled, QDateTimeEdit:disabled, QTextEdit:disabled,"
        " QPlainTextEdit:disabled { background: rgb(47,50,54); color: rgb(112,116,122); border-color: rgb(88,90,94); }"
        "QComboBox:disabled { color: rgb(112,116,122); }"
        "QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled, QGroupBox:disabled { color: rgb(78,82,88); }"
        "QCheckBox::indicator:disabled, QTreeView::indicator:disabled, QRadioButton::indicator:disabled"
        " { border-color: rgb(88,90,94); background: rgb(47,50,54); }"
        "QCheckBox::indicator:checked:disabled, QRadioButton::indicator:checked:disabled"
        " { background: rgb(110,98,76); }"
        "QTabBar::tab:disabled { color: rgb(70,74,80); }"
        "QToolBar QToolButton:disabled { color: rgb(64,68,74); }");
}

ToolTipToRichTextFilter::ToolTipToRichTextFilter(int size_threshold, QObject* parent)
    : QObject(parent), sizeThreshold(size_threshold)
{
}

bool ToolTipToRichTextFilter::eventFilter(QObject* obj, QEvent* evt)
{
    if (evt->type() == QEvent::Show && obj->inherits("QTipLabel")) {
        // The toolkit sizes a wrapped tip for a balanced shape, which gives a
        // tip of one or two sentences lines of a few words each. It gets the
        // width of its longest line instead, up to about sixty characters.
        auto* tip = qobject_cast<QLabel*>(obj);
        if (tip && tip->wordWrap()) {
            QTextDocument document;
            document.setDefaultFont(tip->font());
            document.setHtml(tip->text());
            const QMargins margins = tip->contentsMargins();
            const int nExtra = margins.left() + margins.right() + 2 * tip->margin() + 2 * tip->indent() + 4;
            const int nReadable = tip->fontMetrics().averageCharWidth() * TOOLTIP_LINE_CHARS;
            const int nWidth = std::min(static_cast<int>(std::ceil(document.idealWidth())), nReadable) + nExtra;
            if (nWidth > tip->width()) tip->resize(nWidth, tip->heightForWidth(nWidth));
        }
    }
    if (evt->type() == QEvent::ToolTipChange) {
        QWidget* widget = qobject_cast<QWidget*>(obj);
        if (widget) {
            const QString tooltip = widget->toolTip();
            if (tooltip.size() > sizeThreshold && !tooltip.startsWith("<qt>") && !Qt::mightBeRichText(tooltip)) {
                // Escape the current message as HTML and replace \n by <br>; the
                // new tool tip starts with <qt>, so its own change event passes.
                widget->setToolTip("<qt>" + HtmlEscape(tooltip, true) + "<qt/>");
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, evt);
}

HelpMessageBox::HelpMessageBox(QWidget* parent) : QMessageBox(parent)
{
    usageText = tr("Zelvo-Qt") + " " + tr("version") + " " + QString::fromStdString(FormatFullVersion()) +
                "\n\n" + tr("Usage:") + "\n" + "  Zelvo-qt [" + tr("command-line options") + "]" +
                QString(21, ' ') + "\n";

    nodeOptionsText = QString::fromStdString(HelpMessage());

    desktopOptionsText = tr("UI options") + ":\n" +
                         "  -lang=<lang>           " + tr("Set language, for example \"de_DE\" (default: system locale)") + "\n" +
                         "  -min                   " + tr("Start minimized") + "\n" +
                         "  -splash                " + tr("Show splash screen on startup (default: 1)") + "\n";

    setWindowTitle(tr("Zelvo-Qt"));
    setTextFormat(Qt::PlainText);
    // The blanks widen the box, so that the detailed text has room.
    setText(usageText + QString(50, QChar(0x2003)));
    setDetailedText(nodeOptionsText + "\n" + desktopOptionsText);
}

void HelpMessageBox::printToConsole()
{
    const QString strUsage = usageText + "\n" + nodeOptionsText + "\n" + desktopOptionsText;
    const QByteArray bytes = strUsage.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void HelpMessageBox::showOrPrint()
{
    if (QGuiApplication::platformName() == "offscreen")
        printToConsole();
    else
        exec();
}

} // namespace GUIUtil
