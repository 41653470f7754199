// Answers the modal windows that a call opens, in order, and records what each
// showed: the dialogs and message boxes of the desktop, driven as a user would.
#ifndef ZELVO_TESTS_COMMON_QT_MODALRESPONDER_H
#define ZELVO_TESTS_COMMON_QT_MODALRESPONDER_H

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>

// What one modal window showed when it was answered.
struct ModalRecord {
    QString className;      // the window's class, as its meta-object names it
    QString title;          // its window title
    QString text;           // a message box's text; empty for other windows
    QMessageBox::Icon icon = QMessageBox::NoIcon;  // a message box's icon
    QStringList buttons;    // the button texts without "&"; a box's by role (accept, reject, ...)
    QString defaultButton;  // the default button's text; empty when none (a box
                            // without one given makes its only button default)

    bool operator==(const ModalRecord&) const = default;
};

inline void PrintTo(const ModalRecord& r, std::ostream* os)
{
    *os << r.className.toStdString() << " \"" << r.title.toStdString() << "\": \"" << r.text.toStdString()
        << "\" icon " << r.icon << " buttons " << r.buttons.join(",").toStdString() << " default \""
        << r.defaultButton.toStdString() << '"';
}

// Arm it before the call that opens the first window: every few milliseconds,
// inside whatever event loop runs (a dialog's exec, a message box's), a
// single-shot timer looks at QApplication::activeModalWidget(). The next step
// applies to that window once it is visible and of the step's class: its fill
// runs (typing into fields, choosing a file name), then the named button is
// clicked, or the window is closed. A step whose window does not come within the deadline, a button
// that is missing or disabled, and any modal window shown after the last step
// count as failures; such a window is closed as rejected, so that a test
// never hangs on a window nobody answers. GUI thread only; one at a time.
class ModalResponder : public QObject
{
public:
    using Fill = std::function<void(QWidget*)>;

    explicit ModalResponder(int nDeadlineMillis = 60'000) : nDeadline(nDeadlineMillis) { Schedule(); }
    ~ModalResponder() override { fStopped = true; }
    ModalResponder(const ModalResponder&) = delete;
    ModalResponder& operator=(const ModalResponder&) = delete;

    // The next window is a message box; clicks button.
    ModalResponder& Box(const QString& button) { return Window("QMessageBox", button); }
    // The next window is of className; fill runs on it, then button is clicked.
    ModalResponder& Window(const QString& className, const QString& button, Fill fill = {})
    {
        steps.append({className, button, std::move(fill), false});
        return *this;
    }
    // The next window is of className; fill runs on it, then it is closed as
    // its title bar's close button closes it (a message box answers with its
    // escape button, a dialog is rejected).
    ModalResponder& Closed(const QString& className, Fill fill = {})
    {
        steps.append({className, QString(), std::move(fill), true});
        return *this;
    }

    // The windows answered so far, in order (an unexpected one included).
    const QList<ModalRecord>& Records() const { return records; }
    // Every step answered, and nothing went wrong.
    bool Done() const { return next == steps.size() && failures.isEmpty(); }
    QStringList Failures() const { return failures; }

    // The record of a window as the responder reads it.
    static ModalRecord Read(QWidget* w)
    {
        ModalRecord r;
        r.className = w->metaObject()->className();
        r.title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            r.text = box->text();
            r.icon = box->icon();
            if (box->defaultButton()) r.defaultButton = Plain(box->defaultButton()->text());
        } else {
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->isDefault()) r.defaultButton = Plain(b->text());
        }
        for (QAbstractButton* b : Buttons(w)) r.buttons.append(Plain(b->text()));
        return r;
    }

    // Types text into the line edit named objectName inside w, one key event
    // per character with that character as its text (any Unicode letter).
    static void Type(QWidget* w, const char* objectName, const QString& text)
    {
        if (auto* edit = w->findChild<QLineEdit*>(objectName)) Type(edit, text);
    }
    static void Type(QLineEdit* edit, const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); i++) {
            qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
    }

private:
    struct Step {
        QString className;
        QString button;
        Fill fill;
        bool fClose;
    };

    QList<Step> steps;
    qsizetype next = 0;
    QList<ModalRecord> records;
    QStringList failures;
    int nDeadline;
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    bool fStopped = false;

    static QString Plain(QString text) { return text.remove('&'); }

    // A message box's buttons, or those of a dialog's button boxes; a dialog
    // without a button box (its buttons laid out by its form) gives all its
    // push buttons.
    static QList<QAbstractButton*> Buttons(QWidget* w)
    {
        if (auto* box = qobject_cast<QMessageBox*>(w)) return box->buttons();
        QList<QAbstractButton*> list;
        for (QDialogButtonBox* bb : w->findChildren<QDialogButtonBox*>()) list += bb->buttons();
        if (list.isEmpty())
            for (QPushButton* b : w->findChildren<QPushButton*>()) list.append(b);
        return list;
    }

    static void Close(QWidget* w)
    {
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->done(QDialog::Rejected);
        else
            w->close();
    }

    void Schedule()
    {
        QTimer::singleShot(5, this, [this] { Poll(); });
    }

    void Poll()
    {
        if (fStopped) return;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            Schedule();
            return;
        }
        if (next == steps.size()) {
            records.append(Read(w));
            failures.append("unexpected " + records.last().className + " \"" + w->windowTitle() + "\": " +
                            records.last().text);
            Schedule();
            Close(w);
            return;
        }
        const Step& step = steps[next];
        if (step.className != w->metaObject()->className()) {
            // Another window (the one the previous step answered, still open)
            // is in front; wait for the expected one.
            if (deadline.isForever()) deadline.setRemainingTime(nDeadline);
            if (deadline.hasExpired()) {
                failures.append("no " + step.className + " came; " + w->metaObject()->className() + " \"" +
                                w->windowTitle() + "\" is in front");
                next = steps.size();
                Schedule();
                Close(w);
                return;
            }
            Schedule();
            return;
        }
        deadline = QDeadlineTimer(QDeadlineTimer::Forever);
        next++;
        records.append(Read(w));
        if (step.fill) step.fill(w);
        // The click may open the next window and run its event loop before it
        // returns, so the next look is scheduled first.
        Schedule();
        if (step.fClose) {
            w->close();
            return;
        }
        for (QAbstractButton* b : Buttons(w)) {
            if (Plain(b->text()) != step.button) continue;
            if (!b->isEnabled() || !b->isVisible()) {
                failures.append("button " + step.button + " of " + step.className + " is not enabled");
                Close(w);
                return;
            }
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
        failures.append("no button " + step.button + " in " + step.className);
        Close(w);
    }
};

#endif // ZELVO_TESTS_COMMON_QT_MODALRESPONDER_H
