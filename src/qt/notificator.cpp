#include "qt/notificator.h"

#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>

Notificator::Notificator(const QString& programNameIn, QSystemTrayIcon* trayIconIn, QWidget* parent)
    : QObject(parent), parentWidget(parent), programName(programNameIn), trayIcon(trayIconIn), mode(None)
{
    // A tray that does not exist shows no balloons, whatever the toolkit says
    // of balloon support (it claims it on platforms without any tray).
    if (trayIcon && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        mode = TrayBalloons;
}

void Notificator::notify(Class cls, const QString& title, const QString& text, const QIcon& icon, int millisTimeout)
{
    Q_UNUSED(icon);
    switch (mode) {
    case TrayBalloons: {
        QSystemTrayIcon::MessageIcon sicon = QSystemTrayIcon::NoIcon;
        switch (cls) {
        case Information: sicon = QSystemTrayIcon::Information; break;
        case Warning: sicon = QSystemTrayIcon::Warning; break;
        case Critical: sicon = QSystemTrayIcon::Critical; break;
        }
        trayIcon->showMessage(title, text, sicon, millisTimeout);
        break;
    }
    case None:
        if (cls == Critical) QMessageBox::critical(parentWidget, title, text, QMessageBox::Ok, QMessageBox::Ok);
        break;
    }
}
