// The main window over real models for the desktop tests, and the event loop
// that its close and quit requests end.
#ifndef ZELVO_TESTS_COMMON_QT_WINDOW_H
#define ZELVO_TESTS_COMMON_QT_WINDOW_H

#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/vexalongui.h"
#include "qt/walletmodel.h"

#include "net/node.h"
#include "wallet/wallet.h"

#include "common/qt/messages.h"
#include "common/qt/transactions.h"

#include <QApplication>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Stops a model's poll, so that only the test moves it.
inline void StopPolls(QObject* model)
{
    for (QTimer* timer : model->findChildren<QTimer*>()) timer->stop();
}

// Runs the application's event loop with action queued first. The loop ends
// when the application is asked to quit (0), or, when it is not, on the
// test's own signal 20 ms after the action (7), which a quit asked for by the
// action comes before.
inline int RunLoopWith(const std::function<void()>& action)
{
    QTimer after;
    after.setSingleShot(true);
    QObject::connect(&after, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    QTimer::singleShot(0, qApp, [&] {
        action();
        after.start(20);
    });
    return QApplication::exec();
}

// The window over the wallet model of a TransactionTableFixture wallet and a
// client model, both polls stopped; the options model on an empty settings
// store, the light theme, no peers, quick passphrases, and the application
// left alive when its last window closes, as the program entry does.
class WalletWindowTest : public TransactionTableFixture
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<VexalonGUI> window;

    void SetUp() override
    {
        TransactionTableFixture::SetUp();
        SetPassphraseClockForTests([] { return int64_t{0}; });
        fWalletUnlockStakingOnly = false;
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
        fUseBlackTheme = false;
        qApp->setQuitOnLastWindowClosed(false);
        nConnectedNodes = 0;
    }

    void TearDown() override
    {
        window.reset();
        clientModel.reset();
        Close();
        options.reset();
        qApp->setStyleSheet(QString());
        fUseBlackTheme = false;
        fWalletUnlockStakingOnly = false;
        nConnectedNodes = 0;
        SetPassphraseClockForTests(nullptr);
        TransactionTableFixture::TearDown();
    }

    void OpenWindow()
    {
        Open(options.get());
        StopPolls(model.get());
        clientModel = std::make_unique<ClientModel>(options.get());
        StopPolls(clientModel.get());
        window = std::make_unique<VexalonGUI>();
        window->setClientModel(clientModel.get());
        window->setWalletModel(model.get());
    }

    void SetOption(OptionsModel::OptionID id, const QVariant& value)
    {
        ASSERT_TRUE(options->setData(options->index(id), value, Qt::EditRole));
    }

    // The stack of the five pages (the central area also holds the menu bar).
    QStackedWidget* Stack() const
    {
        return window->centralWidget()->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

#endif // ZELVO_TESTS_COMMON_QT_WINDOW_H
