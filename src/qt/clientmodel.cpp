// The desktop's view of the node, and the handlers that carry the node's
// connection-count and alert signals into the GUI thread.
#include "qt/clientmodel.h"

#include "chain/blockimport.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/warnings.h"
#include "net/alert.h"
#include "net/node.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "util/uint256.h"

#include <QDebug>
#include <QTimer>

namespace {

// Taken while the program is loaded, before main runs.
const int64_t clientStartupTime = GetTime();

// These run in the thread that raised the signal and only queue a slot call.
void NotifyNumConnectionsChanged(ClientModel* clientmodel, int newNumConnections)
{
    // The slot is found by name at run time, so renaming updateNumConnections or changing its
    // argument type breaks this without a compile error. The argument is copied into the queued
    // event, and the slot runs later in the thread the model lives in.
    QMetaObject::invokeMethod(clientmodel, "updateNumConnections", Qt::QueuedConnection,
                              Q_ARG(int, newNumConnections));
}

void NotifyAlertChanged(ClientModel* clientmodel, const uint256& hash, ChangeType status)
{
    qDebug() << QString("NotifyAlertChanged : %1 status=%2")
                    .arg(QString::fromStdString(hash.GetHex()))
                    .arg(static_cast<int>(status));
    // The hash travels as hex text and the status as an int, types Qt can queue without
    // registration; updateAlert turns the text back into a hash.
    QMetaObject::invokeMethod(clientmodel, "updateAlert", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(hash.GetHex())),
                              Q_ARG(int, static_cast<int>(status)));
}

} // namespace

ClientModel::ClientModel(OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), optionsModel(optionsModelIn), cachedNumBlocks(0), numBlocksAtStartup(-1)
{
    pollTimer = new QTimer(this);
    pollTimer->setInterval(250);
    pollTimer->start();
    connect(pollTimer, &QTimer::timeout, this, &ClientModel::updateTimer);

    // Comes last because a handler may be called from another thread as soon as it is connected.
    subscribeToCoreSignals();
}

ClientModel::~ClientModel()
{
    unsubscribeFromCoreSignals();
}

int ClientModel::getNumConnections() const
{
    return nConnectedNodes;
}

int ClientModel::getNumBlocks() const
{
    LOCK(cs_main);
    return nBestHeight;
}

int ClientModel::getNumBlocksAtStartup()
{
    // -1 means not read yet. The first call fixes the value: if the height is 500 then, later
    // calls give 500 however far the chain grows.
    if (numBlocksAtStartup == -1) numBlocksAtStartup = getNumBlocks();
    return numBlocksAtStartup;
}

QDateTime ClientModel::getLastBlockDate() const
{
    LOCK(cs_main);
    // While there is no best block, the genesis block's time stands in, so there is still a date
    // to show.
    const int64_t nTime = pindexBest ? pindexBest->GetBlockTime() : static_cast<int64_t>(Params().GenesisBlock().nTime);
    return QDateTime::fromSecsSinceEpoch(nTime);
}

quint64 ClientModel::getTotalBytesRecv() const
{
    return GetTotalBytesRecv();
}

quint64 ClientModel::getTotalBytesSent() const
{
    return GetTotalBytesSent();
}

bool ClientModel::inInitialBlockDownload() const
{
    return IsInitialBlockDownload();
}

bool ClientModel::isImporting() const
{
    return fImporting;
}

bool ClientModel::isTestNet() const
{
    return Params().NetworkID() == CChainParams::TESTNET;
}

QString ClientModel::getStatusBarWarnings() const
{
    return QString::fromStdString(GetWarnings("statusbar"));
}

QString ClientModel::formatFullVersion() const
{
    return QString::fromStdString(FormatFullVersion());
}

QString ClientModel::formatBuildDate() const
{
    return QString::fromStdString(CLIENT_DATE);
}

QString ClientModel::clientName() const
{
    return QString::fromStdString(CLIENT_NAME);
}

QString ClientModel::formatClientStartupTime() const
{
    return QDateTime::fromSecsSinceEpoch(clientStartupTime).toString();
}

void ClientModel::updateTimer()
{
    // The interface never waits for the core: a busy tick is skipped and the
    // next one catches up.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;

    // getNumBlocks takes cs_main again in this thread, so that lock has to be recursive.
    const int newNumBlocks = getNumBlocks();
    // The cache starts at 0, so a first height of 0 sends nothing, while a rise from 100 to 103
    // between two ticks sends one signal with 103.
    if (newNumBlocks != cachedNumBlocks) {
        cachedNumBlocks = newNumBlocks;
        emit numBlocksChanged(newNumBlocks);
    }
    emit bytesChanged(GetTotalBytesRecv(), GetTotalBytesSent());
}

void ClientModel::updateNumConnections(int numConnections)
{
    emit numConnectionsChanged(numConnections);
}

void ClientModel::updateAlert(const QString& hash, int status)
{
    // Only a new alert can open a message box. It is looked up when the queued call runs, not when
    // the signal was raised, and a null result shows nothing.
    if (status == CT_NEW) {
        uint256 hash_256;
        hash_256.SetHex(hash.toStdString());
        const CAlert alert = CAlert::GetAlertByHash(hash_256);
        if (!alert.IsNull())
            emit message(tr("Network Alert"), QString::fromStdString(alert.strStatusBar), false,
                         CClientUIInterface::MSGBOX_ICON_ERROR);
    }
    // Sent whatever the status, so the status bar text is also renewed when an alert changes or
    // goes.
    emit alertsChanged(getStatusBarWarnings());
}

void ClientModel::subscribeToCoreSignals()
{
    connNumConnections = uiInterface.NotifyNumConnectionsChanged.connect(
        [this, token = signalGuard.MakeToken()](int newNumConnections) {
            token.Run([&] { NotifyNumConnectionsChanged(this, newNumConnections); });
        });
    connAlert = uiInterface.NotifyAlertChanged.connect(
        [this, token = signalGuard.MakeToken()](const uint256& hash, ChangeType status) {
            token.Run([&] { NotifyAlertChanged(this, hash, status); });
        });
}

void ClientModel::unsubscribeFromCoreSignals()
{
    // The guard behind the handlers' tokens is closed before the connections are dropped. Both
    // handlers capture this, so neither may touch the model after the destructor has run.
    signalGuard.Close();
    connNumConnections.disconnect();
    connAlert.disconnect();
}
