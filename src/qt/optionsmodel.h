// The desktop program's user options: kept in the settings store, shown to the
// options dialog as the rows of a one-column list, applied as they change, and
// handed to the node's options as defaults when the program starts.
#ifndef ZELVO_QT_OPTIONSMODEL_H
#define ZELVO_QT_OPTIONSMODEL_H

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

// The dark theme is in use. Read from the settings store by the options model
// (default true); the program entry installs the style sheet from it at start.
extern bool fUseBlackTheme;

// Names the settings store: organisation "Zelvo", application "Zelvo-Qt", or
// "Zelvo-Qt-testnet" with -testnet, so that the test network keeps settings of
// its own ($XDG_CONFIG_HOME/Zelvo/<application>.conf here). Call it once the
// configuration file is read and before the options model is built.
void SetSettingsStoreNames();

// Every read of the store converts the stored text to the option's type. A
// value that does not convert, a display unit that is not a unit, or a fee or
// reserve outside the money range counts as absent (the default) and is
// logged with its key.
//
// GUI thread only. The fee, the reserve balance and the coin selector are the
// wallet's atomics, so node threads see a change from their next read.
class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Reads the store: the fields below, the wallet's fee and reserve balance
    // (0 when absent), fUseBlackTheme; soft-sets "-upnp", "-proxy" and "-socks"
    // (the last two only while "fUseProxy" is true), "-minimizecoinage" and
    // "-lang" from what is stored, so that the command line and the
    // configuration file still win.
    explicit OptionsModel(QObject* parent = nullptr);

    enum OptionID {
        StartAtStartup,       // bool: the start-on-login entry exists
        MinimizeToTray,       // bool
        MapPortUPnP,          // bool
        MinimizeOnClose,      // bool
        ProxyUse,             // bool
        ProxyIP,              // text: the address of the IPv4 proxy
        ProxyPort,            // int
        ProxySocksVersion,    // int: 4 or 5
        Fee,                  // qint64: base units per started 1,000 bytes
        ReserveBalance,       // qint64: base units kept out of staking
        DisplayUnit,          // int: a VexalonUnits unit
        Language,             // text: empty for the system locale
        CoinControlFeatures,  // bool
        MinimizeCoinAge,      // bool
        UseBlackTheme,        // bool
        OptionIDRowCount,
    };

    // OptionIDRowCount, for any parent.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // For the edit role the row's value in its type; an invalid value for any
    // other role and for rows outside the table.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // For the edit role stores the value and applies it. False when the
    // start-on-login entry cannot be changed (row 0), when the proxy rows
    // leave the node's proxies unchanged (ApplyProxySettings), and for a
    // proxy address that is not a valid numeric address, a port outside 1 to
    // 65,535 or a SOCKS version other than 4 and 5, which are not stored. Any
    // other role stores nothing and gives true. Every call with a valid index
    // emits dataChanged for it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    qint64 getTransactionFee() const;
    qint64 getReserveBalance() const;
    bool getCoinControlFeatures() const { return fCoinControlFeatures; }
    bool getMinimizeToTray() const { return fMinimizeToTray; }
    bool getMinimizeOnClose() const { return fMinimizeOnClose; }
    int getDisplayUnit() const { return nDisplayUnit; }

signals:
    void displayUnitChanged(int unit);
    void transactionFeeChanged(qint64);
    void reserveBalanceChanged(qint64);
    void coinControlFeaturesChanged(bool);

private:
    int nDisplayUnit;
    bool fMinimizeToTray;
    bool fMinimizeOnClose;
    bool fCoinControlFeatures;
    QString language;
};

// Sets the node's proxies from the store ("addrProxy", default
// "127.0.0.1:9050", and "nSocksVersion", default 5) while "fUseProxy" is true:
// the IPv4 proxy unless IPv4 is limited; for SOCKS 5 also the IPv6 proxy
// (unless limited) and the name proxy. False, with the node's proxies as they
// were, when "fUseProxy" is false or the address is not valid.
bool ApplyProxySettings();

#endif // ZELVO_QT_OPTIONSMODEL_H
