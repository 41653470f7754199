// The desktop interface's view of the node: chain height and best-block time,
// peer count, traffic, status-bar warnings and network alerts, version texts.
#ifndef ZELVO_QT_CLIENTMODEL_H
#define ZELVO_QT_CLIENTMODEL_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include "qt/coresignalguard.h"

#include <boost/signals2/connection.hpp>

class OptionsModel;
class QTimer;

// Lives in the GUI thread, from after the node's start until before its
// shutdown. The block count and traffic are polled every 250 ms, taking
// cs_main only by try-lock; the connection count and alerts arrive as core
// signals in node threads, whose handlers only queue the slots below.
class ClientModel : public QObject
{
    Q_OBJECT

public:
    // Starts the poll and subscribes to the two core signals.
    explicit ClientModel(OptionsModel* optionsModel, QObject* parent = nullptr);
    // Unsubscribes first, so that nothing more is queued for the model.
    ~ClientModel() override;

    OptionsModel* getOptionsModel() const { return optionsModel; }

    // The number of connected peers; does not wait for cs_vNodes.
    int getNumConnections() const;
    // nBestHeight, under cs_main (waits for it).
    int getNumBlocks() const;
    // getNumBlocks at the first call; every later call returns that value.
    int getNumBlocksAtStartup();
    // The best block's time (the genesis block's without a tip), local time.
    // Waits for cs_main.
    QDateTime getLastBlockDate() const;
    quint64 getTotalBytesRecv() const;
    quint64 getTotalBytesSent() const;
    // IsInitialBlockDownload; waits for cs_main.
    bool inInitialBlockDownload() const;
    // A block import from files is running.
    bool isImporting() const;
    bool isTestNet() const;
    QString getStatusBarWarnings() const;

    QString formatFullVersion() const;
    QString formatBuildDate() const;
    bool isReleaseVersion() const { return true; }
    QString clientName() const;
    // When the program was loaded, in the toolkit's default text form.
    QString formatClientStartupTime() const;

signals:
    void numConnectionsChanged(int count);
    void numBlocksChanged(int count);
    void alertsChanged(const QString& warnings);
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);
    // A message for the user (title, text, modal, CClientUIInterface style).
    void message(const QString& title, const QString& message, bool modal, unsigned int style);

public slots:
    // One poll: nothing when cs_main is busy; else numBlocksChanged when the
    // height changed since the last announcement, then bytesChanged.
    void updateTimer();
    void updateNumConnections(int numConnections);
    // status CT_NEW: message for the stored alert of that hash (hex), when
    // one is stored; every status: alertsChanged.
    void updateAlert(const QString& hash, int status);

private:
    OptionsModel* optionsModel;  // not owned
    int cachedNumBlocks;         // the height announced last; 0 at first
    int numBlocksAtStartup;      // -1 until getNumBlocksAtStartup runs
    QTimer* pollTimer;           // child, 250 ms

    // The handlers of the two below run through it; the destructor closes
    // it, so no node thread is inside one when the model goes.
    CoreSignalGuard signalGuard;
    boost::signals2::scoped_connection connNumConnections;
    boost::signals2::scoped_connection connAlert;

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
};

#endif // ZELVO_QT_CLIENTMODEL_H
