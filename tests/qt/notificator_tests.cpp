// Tests of the notificator where there is no system tray (the offscreen
// platform): only critical notifications show, as a box that waits for OK.
// The balloons of a real tray are tested under Xvfb.
#include "qt/notificator.h"

#include "common/qt/modalresponder.h"

#include <QApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(Notificator, WithoutTrayOnlyCriticalShowsAndWaits)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // The toolkit claims balloon support even here; it must not count.
    QSystemTrayIcon icon;
    QWidget parent;
    for (QSystemTrayIcon* tray : {&icon, static_cast<QSystemTrayIcon*>(nullptr)}) {
        Notificator notificator("Zelvo", tray, &parent);
        EXPECT_EQ(notificator.parent(), &parent);

        {
            ModalResponder nothing;
            notificator.notify(Notificator::Information, "Info", "dropped");
            notificator.notify(Notificator::Warning, "Warn", "dropped too");
            EXPECT_TRUE(nothing.Done()) << nothing.Failures().join("; ").toStdString();
            EXPECT_TRUE(nothing.Records().isEmpty());
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
        }

        // The critical one blocks in its box until OK is pressed.
        bool fReturned = false;
        QPointer<QWidget> boxParent;
        ModalResponder responder;
        responder.Window("QMessageBox", "OK", [&](QWidget* box) {
            EXPECT_FALSE(fReturned);
            boxParent = box->parentWidget();
        });
        notificator.notify(Notificator::Critical, "Zelvo - Error", "Disk space is low", QIcon(), 10);
        fReturned = true;
        EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
        ASSERT_EQ(responder.Records().size(), 1);
        const ModalRecord& box = responder.Records()[0];
        EXPECT_EQ(box.title, "Zelvo - Error");
        EXPECT_EQ(box.text, "Disk space is low");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QStringList({"OK"}));
        EXPECT_EQ(box.defaultButton, "OK");
        EXPECT_EQ(boxParent, &parent);
    }
}

} // namespace
