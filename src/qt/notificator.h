// Short desktop notifications of the main window: new transactions, messages
// of the core that need no answer, refused payment URIs.
#ifndef ZELVO_QT_NOTIFICATOR_H
#define ZELVO_QT_NOTIFICATOR_H

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

// Shows notifications as balloons of the tray icon. Where there is no system
// tray, or it shows no balloons, only critical notifications are shown, as a
// message box that waits for OK; the others are dropped. GUI thread only.
class Notificator : public QObject
{
    Q_OBJECT

public:
    // programName is kept for platforms that name the sender; trayIcon (not
    // owned, may be null) must outlive the notificator. The way of showing is
    // chosen here, once: balloons when trayIcon is given and the system tray
    // is available and shows balloons.
    Notificator(const QString& programName, QSystemTrayIcon* trayIcon, QWidget* parent);

    enum Class {
        Information,
        Warning,
        Critical,
    };
    Q_ENUM(Class)

public slots:
    // Shows title and text: in a balloon with the class's icon (none for a
    // value outside the three classes; icon is not shown) for millisTimeout
    // ms; or, without balloons, a critical one in a modal box (parent the
    // notificator's widget) that returns once the user pressed OK.
    void notify(Class cls, const QString& title, const QString& text, const QIcon& icon = QIcon(),
                int millisTimeout = 10000);

public:
    // Whether notify shows balloons (else it drops all but critical ones).
    bool showsBalloons() const { return mode == TrayBalloons; }

private:
    enum Mode {
        None,
        TrayBalloons,
    };

    QWidget* parentWidget;
    QString programName;
    QSystemTrayIcon* trayIcon;
    Mode mode;
};

#endif // ZELVO_QT_NOTIFICATOR_H
