// Helpers shared by the desktop pages and models: payment URIs, date and
// address presentation, input widgets, HTML escaping, the save dialog, the
// clipboard, window coverage, the debug log, start on login, the help box,
// rich-text tool tips and the dark style sheet. All run in the GUI thread but
// blockingGUIThreadConnection, which any thread may call.
#ifndef ZELVO_QT_GUIUTIL_H
#define ZELVO_QT_GUIUTIL_H

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <boost/filesystem/path.hpp>

#include <string>

class QAbstractItemView;
class QApplication;
class QDateTime;
class QFont;
class QLineEdit;
class QUrl;
class QWidget;
struct SendCoinsRecipient;

namespace GUIUtil {

// The longest address the address fields take.
static constexpr int MAX_ADDRESS_LENGTH = 35;

// The date in the system locale's short format, one blank, the time as hh:mm.
QString dateTimeStr(const QDateTime& datetime);
// The same for a Unix time in seconds, in local time.
QString dateTimeStr(qint64 nTime);

// A fixed-pitch font for addresses ("Monospace", type-writer hint).
QFont addressFont();

// Address fields: a VexalonAddressValidator owned by parent, which also holds
// them to MAX_ADDRESS_LENGTH characters once pasted blanks are dropped (the
// field's own limit stays off, as it would cut the paste first), and the
// address font.
void setupAddressWidget(QLineEdit* widget, QWidget* parent);
// Amount fields: a C-locale double validator (8 decimals, bottom 0) owned by
// parent; right-aligned, vertically centred.
void setupAmountWidget(QLineEdit* widget, QWidget* parent);

// Reads a payment URI "Zelvo:<address>[?<items>]" into out. The address is the
// URL's path, unchecked (the send page validates it). Items, percent-decoded
// and handled in order, a later one replacing an earlier: "label"; "amount" in
// whole ZVL (empty: 0). A name with the prefix "req-" is required: "req-label"
// and "req-amount" act as the plain items, any other required item refuses
// the URI; other plain items are ignored. Refused too: an amount that does not
// parse, is negative or lies outside the money range. On false out is left as
// it was; out may be null.
// The URL form cannot tell the scheme's case (URLs keep it in lower case), so
// it takes "zelvo" in any case; the text form checks it.
bool parsePaymentURI(const QUrl& uri, SendCoinsRecipient* out);
// The text form: refuses unless the text before the first ":" is exactly
// "Zelvo"; "Zelvo://" counts as "Zelvo:". Then as the URL form.
bool parsePaymentURI(QString uri, SendCoinsRecipient* out);

// The HTML metacharacters (< > & ") as entities; with fMultiLine each line
// feed then becomes "<br>\n".
QString HtmlEscape(const QString& str, bool fMultiLine = false);
// The same for UTF-8 text.
QString HtmlEscape(const std::string& str, bool fMultiLine = false);

// Puts the text of the first selected row's cell in column (its data for role)
// on the clipboard. Nothing happens without a view, a selection model or a
// selected row.
void copyEntryData(QAbstractItemView* view, int column, int role = Qt::EditRole);

// Asks for a file name to save to. The dialog starts in dir when that is an
// existing folder, else in the documents folder when it exists, else in the
// home folder, never in a folder that is not there (whose name the dialog
// would offer as the file name), with defaultName proposed as the file's name.
// When the chosen filter reads "<description> (*.<suffix>)", the suffix is
// the text between "(*." and the closing ")"; when the typed name has no
// suffix of its own, "." (unless the name already ends with one) and that
// suffix are appended. The suffix (empty for other filters) is stored in
// selectedSuffixOut when given. Empty when the user cancelled.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedSuffixOut, const QString& defaultName = QString());

// A blocking queued connection when called from a thread other than the
// application's, a direct one in the application's thread: what a call from any
// thread into the GUI thread needs to wait for its result without deadlock.
Qt::ConnectionType blockingGUIThreadConnection();

// True when another window covers any of the widget's corners or its centre.
bool isObscured(QWidget* w);

// Opens "debug.log" of the network's data directory with the desktop's handler
// for local files; nothing when the file does not exist.
void openDebugLogfile();

// Start on login is a desktop entry "Zelvo.desktop" in the autostart folder
// ($XDG_CONFIG_HOME/autostart, created when missing). Empty path when the
// folder cannot be had.
boost::filesystem::path StartupShortcutPath();
// Whether the entry exists.
bool GetStartOnSystemStartup();
// Removes the entry; when fAutoStart, writes it anew, whole or not at all: it
// starts this executable with "-min". False when the file cannot be removed or
// written.
bool SetStartOnSystemStartup(bool fAutoStart);
// One argument of a desktop entry's Exec key, as the desktop entry rules want
// it: in double quotes, with '"', '`', '$' and '\' escaped by a backslash and
// '%' doubled, then escaped as a string value ("\\", "\n", "\t", "\r").
QString DesktopExecArgument(const QString& arg);

// Installs the dark style sheet on the application.
void setBlackThemeStyleSheet(QApplication* app);

// Event filter that turns long plain tool tips into rich text, so that the
// toolkit wraps them: a tool tip longer than sizeThreshold characters that is
// not rich text already becomes "<qt>" + HtmlEscape(tip, true) + "<qt/>".
// Installed on the application, it also widens a wrapped tip as it shows to
// its longest line, up to about sixty characters, where the toolkit would
// wrap after a few words.
class ToolTipToRichTextFilter : public QObject
{
    Q_OBJECT

public:
    explicit ToolTipToRichTextFilter(int size_threshold, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* evt) override;

private:
    int sizeThreshold;
};

// The command-line help: the usage line, the node's options (HelpMessage) and
// the desktop options, translated.
class HelpMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit HelpMessageBox(QWidget* parent = nullptr);

    // Shows the box modally; on the offscreen platform, where nobody can close
    // it, prints it instead.
    void showOrPrint();
    // Writes the usage, "\n", the node's options, "\n" and the desktop options to
    // standard output.
    void printToConsole();

private:
    QString usageText;
    QString nodeOptionsText;
    QString desktopOptionsText;
};

} // namespace GUIUtil

#endif // ZELVO_QT_GUIUTIL_H
