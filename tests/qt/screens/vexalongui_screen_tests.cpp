// Tests of the notificator and the main window on a real X display with a
// system tray (Xvfb and trayer, started by the program's main): the balloons
// of every notification class, the window's life in the tray (close,
// minimise, a real click on the tray icon), the notices of refused URIs and
// of new transactions, and a screenshot of the window under the dark theme,
// taken with ImageMagick and checked against the window's own geometry.
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/notificator.h"
#include "qt/optionsmodel.h"
#include "qt/transactiontablemodel.h"
#include "qt/vexalongui.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/chainstate.h"
#include "net/node.h"
#include "util/clock.h"

#include "common/process.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"
#include "common/qt/window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every tray balloon shown while it lives, as it looked when shown: its
// title, text and whether it has an icon (and which).
class BalloonWatcher : public QObject
{
public:
    struct Balloon {
        QString title;
        QString text;
        QImage icon;  // null without an icon
    };

    BalloonWatcher() { qApp->installEventFilter(this); }
    ~BalloonWatcher() override { qApp->removeEventFilter(this); }

    std::vector<Balloon> shown;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (event->type() == QEvent::Show && obj->isWidgetType() &&
            QString(obj->metaObject()->className()) == "QBalloonTip") {
            // Its labels in order: the icon (when there is one), the title, the text.
            Balloon balloon;
            QStringList texts;
            for (const QLabel* label : obj->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    balloon.icon = label->pixmap().toImage();
                else
                    texts << label->text();
            }
            balloon.title = texts.value(0);
            balloon.text = texts.value(1);
            shown.push_back(balloon);
        }
        return false;
    }
};

// Waits until n balloons were shown; true when exactly n were.
bool Shown(const BalloonWatcher& balloons, size_t n)
{
    return QTest::qWaitFor([&] { return balloons.shown.size() >= n; }, 30000) && balloons.shown.size() == n;
}

// The message icon of the style at the size the balloon shows.
QImage StyleIcon(QStyle::StandardPixmap which, const QImage& like)
{
    return QApplication::style()->standardIcon(which).pixmap(like.size() / like.devicePixelRatio()).toImage();
}

// A click of the pointer's left button at the centre of the widget's X
// window, through the X server (xdotool), as a user's would come. The window
// is addressed by its id: a tray icon sits in the tray's window, where the
// toolkit does not know its place on the screen. The server takes the move
// before the click, in order.
void ClickOnScreen(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    std::string out;
    ASSERT_TRUE(RunAndRead(std::string(ZELVO_XDOTOOL) + " mousemove --window " +
                               std::to_string(widget->winId()) + " " + std::to_string(centre.x()) + " " +
                               std::to_string(centre.y()) + " click 1",
                           out));
}

// The tray's own widget of the tray icon (the toolkit's window that the tray
// embeds), once the tray shows it; null until then. The toolkit may make it
// anew while the tray embeds it, so it is looked up for every use.
QWidget* TrayIconWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (QString(w->metaObject()->className()) == "QSystemTrayIconSys" && w->isVisible() && w->windowHandle() &&
            w->windowHandle()->isExposed())
            return w;
    }
    return nullptr;
}

// A click on the tray icon, once the tray shows it.
void ClickOnTrayIcon()
{
    ASSERT_TRUE(QTest::qWaitFor([] { return TrayIconWidget() != nullptr; }, 30000));
    ClickOnScreen(TrayIconWidget());
}

TEST(NotificatorOnTray, EveryClassInABalloon)
{
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    QSystemTrayIcon tray(QIcon(":/icons/toolbar"));
    tray.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TrayIconWidget() != nullptr; }, 30000));
    Notificator notificator("Zelvo", &tray, nullptr);

    struct Case {
        int cls;
        QStyle::StandardPixmap icon;  // SP_CustomBase: none
    };
    const Case cases[] = {
        {Notificator::Information, QStyle::SP_MessageBoxInformation},
        {Notificator::Warning, QStyle::SP_MessageBoxWarning},
        {Notificator::Critical, QStyle::SP_MessageBoxCritical},
        {7, QStyle::SP_CustomBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        BalloonWatcher balloons;
        ModalResponder boxes;
        const QString title = QString("Title %1").arg(c.cls);
        const QString text = QString("Text of class %1").arg(c.cls);
        // The icon argument is not what the balloon shows.
        notificator.notify(static_cast<Notificator::Class>(c.cls), title, text, QIcon(":/icons/send"), 10000);
        ASSERT_TRUE(Shown(balloons, 1));
        EXPECT_EQ(balloons.shown[0].title, title);
        EXPECT_EQ(balloons.shown[0].text, text);
        if (c.icon == QStyle::SP_CustomBase) {
            EXPECT_TRUE(balloons.shown[0].icon.isNull());
        } else {
            ASSERT_FALSE(balloons.shown[0].icon.isNull());
            EXPECT_EQ(balloons.shown[0].icon, StyleIcon(c.icon, balloons.shown[0].icon));
        }
        // Not even a critical one asks for OK when the tray shows it.
        EXPECT_TRUE(boxes.Done()) << boxes.Failures().join("; ").toStdString();
        EXPECT_TRUE(boxes.Records().isEmpty());
    }
}

// The window on the real display.
class ScreenWindowTest : public WalletWindowTest
{
protected:
    void Show()
    {
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

TEST_F(ScreenWindowTest, TrayKeepsTheClosedOrMinimisedWindow)
{
    OpenWindow();
    QSystemTrayIcon* tray = window->findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray->isVisible());

    // Either option: closing hides, and the program runs on in the tray.
    const std::pair<bool, bool> settings[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& [fToTray, fOnClose] : settings) {
        SCOPED_TRACE(testing::Message() << fToTray << fOnClose);
        SetOption(OptionsModel::MinimizeToTray, fToTray);
        SetOption(OptionsModel::MinimizeOnClose, fOnClose);
        Show();
        EXPECT_EQ(RunLoopWith([&] { window->close(); }), 7);
        EXPECT_FALSE(window->isVisible());
    }
    // Neither: the loop ends.
    SetOption(OptionsModel::MinimizeToTray, false);
    SetOption(OptionsModel::MinimizeOnClose, false);
    Show();
    EXPECT_EQ(RunLoopWith([&] { window->close(); }), 0);

    // Minimise to tray: the window goes from the screen once minimised.
    SetOption(OptionsModel::MinimizeToTray, true);
    Show();
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isHidden(); }, 30000));
    // Minimising without the option only minimises.
    SetOption(OptionsModel::MinimizeToTray, false);
    Show();
    window->showMinimized();
    QTest::qWait(50);
    EXPECT_FALSE(window->isHidden());
}

TEST_F(ScreenWindowTest, ClicksOnTheTrayIcon)
{
    // The clicks follow each other faster than a person's; none of them is
    // to count as the second half of a double click.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int nDoubleClick = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(0);
    struct Restore {
        QStyleHints* hints;
        int n;
        ~Restore() { hints->setMouseDoubleClickInterval(n); }
    } restore{hints, nDoubleClick};
    OpenWindow();
    // Hidden: a click shows it.
    ClickOnTrayIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->move(0, 0);

    // Under another window: raised above it.
    QWidget cover;
    cover.setGeometry(window->geometry());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GUIUtil::isObscured(window.get()); }, 30000));
    ClickOnTrayIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GUIUtil::isObscured(window.get()); }, 30000));
    EXPECT_TRUE(window->isVisible());

    // In front: hidden.
    ClickOnTrayIcon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isHidden(); }, 30000));
}

TEST_F(ScreenWindowTest, NoticesOfRefusedUrisAndMessages)
{
    OpenWindow();
    Show();
    BalloonWatcher balloons;
    const QString refused =
        "URI can not be parsed! This can be caused by an invalid Zelvo address or malformed URI parameters.";
    window->handleURI("Zelvo:Zaddr?req-unknown=1");
    ASSERT_TRUE(Shown(balloons, 1));
    EXPECT_EQ(balloons.shown[0].title, "URI handling");
    EXPECT_EQ(balloons.shown[0].text, refused);
    EXPECT_EQ(balloons.shown[0].icon, StyleIcon(QStyle::SP_MessageBoxWarning, balloons.shown[0].icon));

    // A drop of which nothing parses: the same notice, the page stays.
    QMimeData data;
    data.setUrls({QUrl("http://example.org/x"), QUrl("Zelvo:Zaddr?req-unknown=1")});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(Shown(balloons, 2));
    EXPECT_EQ(balloons.shown[1].title, "URI handling");
    EXPECT_EQ(Stack()->currentIndex(), 0);

    // Messages that need no answer: balloons of their kind.
    window->message("Ignored", "the warning", false, 0x10000401);
    ASSERT_TRUE(Shown(balloons, 3));
    EXPECT_EQ(balloons.shown[2].title, "Zelvo - Warning");
    EXPECT_EQ(balloons.shown[2].text, "the warning");
    window->message("Ignored", "the error", false, 0x10000402);
    ASSERT_TRUE(Shown(balloons, 4));
    EXPECT_EQ(balloons.shown[3].title, "Zelvo - Error");
    EXPECT_EQ(balloons.shown[3].icon, StyleIcon(QStyle::SP_MessageBoxCritical, balloons.shown[3].icon));
}

TEST_F(ScreenWindowTest, OneNoticePerNewTransaction)
{
    const COutPoint coin = Coin(10 * COIN);
    OpenWindow();
    BalloonWatcher balloons;
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);

    // Two outputs to the wallet: two rows in one insertion, one notice, for
    // the first row.
    const CKey keyA = NewWalletKey();
    const CKey keyB = NewWalletKey();
    Fund({CTxOut(2 * COIN, PayTo(keyA)), CTxOut(3 * COIN, PayTo(keyB))});
    DeliverQueued();
    ASSERT_EQ(inserted.size(), 1);
    const int start = inserted[0][1].toInt();
    ASSERT_EQ(inserted[0][2].toInt(), start + 1);
    ASSERT_TRUE(Shown(balloons, 1));
    auto cell = [&](int row, int column) { return table->index(row, column).data().toString(); };
    const QString amount = table->index(start, TransactionTableModel::Amount).data(Qt::EditRole).toLongLong() == 2 * COIN
                               ? "+2.00 ZVL"
                               : "+3.00 ZVL";
    EXPECT_EQ(balloons.shown[0].title, "Incoming transaction");
    EXPECT_EQ(balloons.shown[0].text, "Date: " + cell(start, TransactionTableModel::Date) + "\nAmount: " + amount +
                                          "\nType: " + cell(start, TransactionTableModel::Type) +
                                          "\nAddress: " + cell(start, TransactionTableModel::ToAddress) + "\n");
    EXPECT_EQ(balloons.shown[0].icon, StyleIcon(QStyle::SP_MessageBoxInformation, balloons.shown[0].icon));

    // A payment out: "Sent transaction", with its minus sign.
    ASSERT_TRUE(Pool(SpendCoins({coin}, {CTxOut(9 * COIN, Elsewhere())})));
    DeliverQueued();
    ASSERT_EQ(inserted.size(), 2);
    ASSERT_TRUE(Shown(balloons, 2));
    EXPECT_EQ(balloons.shown[1].title, "Sent transaction");
    EXPECT_TRUE(balloons.shown[1].text.contains("\nAmount: -10.00 ZVL\n")) << balloons.shown[1].text.toStdString();

    // While the chain is in its initial download nothing is announced: a tip
    // that just arrived and is hours old.
    const COutPoint coinLater = Coin(4 * COIN);
    DeliverQueued();
    const int nBefore = inserted.size();
    ASSERT_TRUE(Shown(balloons, 3));
    AddBlock();
    SetMockTime(chain.Tip()->GetBlockTime() + 9 * 60 * 60);
    ASSERT_TRUE(clientModel->inInitialBlockDownload());
    ASSERT_TRUE(Pool(SpendCoins({coinLater}, {CTxOut(3 * COIN, Elsewhere())})));
    DeliverQueued();
    EXPECT_EQ(inserted.size(), nBefore + 1);
    QTest::qWait(100);
    EXPECT_EQ(balloons.shown.size(), 3u);
}

// The colour of the capture at p.
QRgb At(const QImage& capture, const QPoint& p)
{
    return capture.pixel(p) & 0xffffff;
}

// Whether two colours differ by at most tolerance in every channel.
bool Near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// image drawn over a field of colour background.
QImage Over(const QImage& image, QColor background)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(background);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

// How many pixels of expected, placed at topLeft of the capture, differ.
int Mismatches(const QImage& capture, const QImage& expected, const QPoint& topLeft)
{
    int n = 0;
    for (int y = 0; y < expected.height(); y++)
        for (int x = 0; x < expected.width(); x++)
            if (!Near(At(capture, topLeft + QPoint(x, y)), expected.pixel(x, y) & 0xffffff)) n++;
    return n;
}

TEST_F(ScreenWindowTest, ScreenshotUnderTheDarkTheme)
{
    // The program's dark look, with peers, an up-to-date chain and a few rows.
    for (int64_t n : {3, 5}) Coin(n * COIN);
    fUseBlackTheme = true;
    GUIUtil::setBlackThemeStyleSheet(qApp);
    nConnectedNodes = 3;
    OpenWindow();
    window->setNumBlocks(clientModel->getNumBlocks());
    Show();
    window->activateWindow();
    QTest::qWait(200);

    const std::string path = std::string(ZELVO_SCREENS_DIR) + "/vexalongui.png";
    std::string out;
    ASSERT_TRUE(RunAndRead(std::string(ZELVO_IMPORT) + " -window root '" + path + "'", out));
    QImage capture(QString::fromStdString(path));
    ASSERT_FALSE(capture.isNull());
    ASSERT_EQ(capture.size(), QSize(1280, 800));

    // The window where the process says it is, at its size.
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    EXPECT_EQ(frame.size(), QSize(945, 550));
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame));

    // The tab bar: the header first, at the top, then the five tab buttons of one width.
    QToolBar* toolbar = window->findChild<QToolBar*>();
    const QList<QAction*> bar = toolbar->actions();
    ASSERT_EQ(bar.size(), 9);
    QWidget* header = toolbar->widgetForAction(bar[0]);
    const QRect headerRect(header->mapToGlobal(QPoint(0, 0)), header->size());
    const QRect barRect(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size());
    EXPECT_EQ(headerRect.height(), 116);
    EXPECT_GE(headerRect.width(), 160);
    EXPECT_LE(headerRect.top() - barRect.top(), 4);
    EXPECT_LE(headerRect.left() - barRect.left(), 4);

    // In the capture: the 160 x 116 picture at the top centre of its field of
    // rgb(24,26,30), which fills the rest of the header.
    const QImage picture = QImage(":/images/header").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(160, 116));
    const QPoint pictureAt(headerRect.left() + (headerRect.width() - 160) / 2, headerRect.top());
    EXPECT_EQ(Mismatches(capture, Over(picture, QColor(24, 26, 30)), pictureAt), 0);
    for (int y = headerRect.top(); y <= headerRect.bottom(); y++) {
        for (int x = headerRect.left(); x <= headerRect.right(); x++) {
            if (x >= pictureAt.x() && x < pictureAt.x() + 160) continue;
            ASSERT_TRUE(Near(At(capture, QPoint(x, y)), qRgb(24, 26, 30))) << x << "," << y;
        }
    }

    int lastBottom = headerRect.bottom();
    for (int i = 2; i < 7; i++) {
        QWidget* button = toolbar->widgetForAction(bar[i]);
        ASSERT_NE(qobject_cast<QToolButton*>(button), nullptr) << i;
        const QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_EQ(r.width(), headerRect.width()) << i;
        EXPECT_GT(r.top(), lastBottom) << i;
        EXPECT_TRUE(barRect.contains(r)) << i;
        lastBottom = r.bottom();
    }

    // The four status icons at the foot of the bar, each 16 x 16, drawn on
    // the bar's colour rgb(30,32,36) as the resources hold them.
    QWidget* frameBlocks = toolbar->widgetForAction(bar[8]);
    const QList<QLabel*> icons = frameBlocks->findChildren<QLabel*>();
    ASSERT_EQ(icons.size(), 4);
    const char* const names[] = {"lock_open", "staking_off", "connect_1", "synced"};
    int lastRight = barRect.left();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        const QLabel* label = icons[i];
        EXPECT_EQ(label->pixmap().size(), QSize(16, 16));
        const QRect r(label->mapToGlobal(QPoint(0, 0)), label->size());
        EXPECT_GT(r.top(), lastBottom);
        EXPECT_GE(barRect.bottom() - r.bottom(), 0);
        EXPECT_LE(barRect.bottom() - r.bottom(), 40);
        EXPECT_GT(r.left(), lastRight);
        lastRight = r.right();
        // Somewhere in the label's rectangle the icon shows whole.
        const QImage expected =
            Over(QIcon(QString(":/icons/black/") + names[i]).pixmap(16, 16).toImage(), QColor(30, 32, 36));
        int best = 256;
        for (int y = r.top(); y + 16 <= r.bottom() + 1; y++)
            for (int x = r.left(); x + 16 <= r.right() + 1; x++) best = std::min(best, Mismatches(capture, expected, QPoint(x, y)));
        EXPECT_EQ(best, 0);
    }
}

} // namespace
