// The desktop options, their settings store and the proxy settings they drive.
#include "qt/optionsmodel.h"

#include "qt/guiutil.h"
#include "qt/vexalonunits.h"

#include "chain/transaction.h"
#include "net/localaddress.h"
#include "net/netaddress.h"
#include "net/portmap.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <QCoreApplication>
#include <QSettings>

#include <optional>

// Holds the desktop options as rows of a list model over the settings store and passes them to the
// node. The constructor reads the store through helpers that log and skip a value of the wrong
// type, and hands the node's options on as arguments that yield to those already given. Later
// data() answers from members, the store, the autostart entry or the node's current proxy, and
// setData() saves changes and signals them. The proxy rows store first and then call
// ApplyProxySettings(), which reads everything back from the store. SetSettingsStoreNames() has to
// run before all this.
bool fUseBlackTheme = true;

namespace {

// Logs a stored value that is ignored, with its key.
void LogIgnored(const char* key, const QVariant& value)
{
    LogPrintf("OptionsModel : ignoring the stored value \"%s\" of %s\n",
              SanitizeString(value.toString().toStdString()), key);
}

// The stored value of key, or nothing when absent or not of the type (logged).
std::optional<bool> StoredBool(const QSettings& settings, const char* key)
{
    if (!settings.contains(key)) return std::nullopt;
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Text-based stores give a bool back as text. Blanks and case do not matter, so " True" reads
    // as true; "yes" matches neither list and is logged and ignored.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
    }
    LogIgnored(key, value);
    return std::nullopt;
}

std::optional<qint64> StoredInteger(const QSettings& settings, const char* key)
{
    if (!settings.contains(key)) return std::nullopt;
    const QVariant value = settings.value(key);
    bool fOk = false;
    qint64 n = 0;
    // The type is checked first because QVariant would also convert a bool or a double to an
    // integer. A text must be a decimal number as a whole: "12x" leaves fOk false.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        n = value.toLongLong(&fOk);
        break;
    case QMetaType::QString:
        n = value.toString().toLongLong(&fOk, 10);
        break;
    default:
        break;
    }
    if (fOk) return n;
    LogIgnored(key, value);
    return std::nullopt;
}

// An integer that must also lie in [nMin, nMax].
std::optional<qint64> StoredInteger(const QSettings& settings, const char* key, qint64 nMin, qint64 nMax)
{
    const std::optional<qint64> n = StoredInteger(settings, key);
    // An absent or unreadable value is already dealt with and must not be dereferenced. One out of
    // range is dropped, not clamped: a stored fee of -1 becomes the caller's default 0.
    if (n && (*n < nMin || *n > nMax)) {
        LogIgnored(key, settings.value(key));
        return std::nullopt;
    }
    return n;
}

std::optional<QString> StoredText(const QSettings& settings, const char* key)
{
    if (!settings.contains(key)) return std::nullopt;
    const QVariant value = settings.value(key);
    // A text with an unquoted comma reads back as a list.
    if (value.typeId() == QMetaType::QString) return value.toString();
    LogIgnored(key, value);
    return std::nullopt;
}

bool ReadBool(const QSettings& settings, const char* key, bool fDefault)
{
    return StoredBool(settings, key).value_or(fDefault);
}

// The endpoint the proxy rows edit: the node's IPv4 proxy, else 127.0.0.1:9050.
CNetEndpoint ProxyEndpoint()
{
    ProxySetting proxy;
    if (GetProxy(NET_IPV4, proxy)) return proxy.first;
    return CNetEndpoint("127.0.0.1", 9050);
}

} // namespace

// A QSettings built without arguments opens the store named here, so this must run before the
// first one is made, and after the arguments are parsed, since "-testnet" picks a store of its
// own.
void SetSettingsStoreNames()
{
    QCoreApplication::setOrganizationName("Zelvo");
    QCoreApplication::setApplicationName(GetBoolArg("-testnet", false) ? "Zelvo-Qt-testnet" : "Zelvo-Qt");
}

OptionsModel::OptionsModel(QObject* parent) : QAbstractListModel(parent)
{
    const QSettings settings;

    // The range is checked on the 64-bit value before the cast, so a huge stored number falls back
    // to ZVL instead of being cut down to some other unit.
    nDisplayUnit = static_cast<int>(StoredInteger(settings, "nDisplayUnit", VexalonUnits::ZVL, VexalonUnits::uZVL)
                                        .value_or(VexalonUnits::ZVL));
    fMinimizeToTray = ReadBool(settings, "fMinimizeToTray", false);
    fMinimizeOnClose = ReadBool(settings, "fMinimizeOnClose", false);
    fCoinControlFeatures = ReadBool(settings, "fCoinControlFeatures", false);
    nTransactionFee = StoredInteger(settings, "nTransactionFee", 0, MAX_MONEY).value_or(0);
    nReserveBalance = StoredInteger(settings, "nReserveBalance", 0, MAX_MONEY).value_or(0);
    language = StoredText(settings, "language").value_or(QString());
    fUseBlackTheme = ReadBool(settings, "fUseBlackTheme", true);

    // The node reads these when it starts; what the command line and the
    // configuration file give wins.
    if (const std::optional<bool> fUseUPnP = StoredBool(settings, "fUseUPnP")) SoftSetBoolArg("-upnp", *fUseUPnP);
    // The address and version are passed on only while the proxy is on, and each only when stored
    // with the right type; otherwise that argument is left unset here.
    if (ReadBool(settings, "fUseProxy", false)) {
        if (const std::optional<QString> addrProxy = StoredText(settings, "addrProxy"))
            SoftSetArg("-proxy", addrProxy->toStdString());
        if (const std::optional<qint64> nSocksVersion = StoredInteger(settings, "nSocksVersion"))
            SoftSetArg("-socks", std::to_string(*nSocksVersion));
    }
    if (const std::optional<bool> fMinimize = StoredBool(settings, "fMinimizeCoinAge"))
        SoftSetBoolArg("-minimizecoinage", *fMinimize);
    if (!language.isEmpty()) SoftSetArg("-lang", language.toStdString());
}

int OptionsModel::rowCount(const QModelIndex& parent) const
{
    return OptionIDRowCount;
}

QVariant OptionsModel::data(const QModelIndex& index, int role) const
{
    // Only the edit role answers, the one the mapper reads and writes through; a view asking for
    // display text gets nothing.
    if (role != Qt::EditRole) return QVariant();
    const QSettings settings;
    switch (index.row()) {
    case StartAtStartup:
        // The desktop entry itself is the record of this option; the settings store holds nothing
        // of it.
        return GUIUtil::GetStartOnSystemStartup();
    case MinimizeToTray:
        return fMinimizeToTray;
    case MapPortUPnP:
        return ReadBool(settings, "fUseUPnP", GetBoolArg("-upnp", true));
    case MinimizeOnClose:
        return fMinimizeOnClose;
    case ProxyUse:
        return ReadBool(settings, "fUseProxy", false);
    case ProxyIP: {
        ProxySetting proxy;
        if (GetProxy(NET_IPV4, proxy)) return QString::fromStdString(proxy.first.ToStringIP());
        // This fallback and the 9050 below have to match ProxyEndpoint(), or storing one row would
        // pair it with a default the dialog did not show.
        return QString("127.0.0.1");
    }
    case ProxyPort: {
        ProxySetting proxy;
        if (GetProxy(NET_IPV4, proxy)) return static_cast<int>(proxy.first.GetPort());
        return 9050;
    }
    case ProxySocksVersion:
        return static_cast<int>(StoredInteger(settings, "nSocksVersion").value_or(5));
    case Fee:
        return getTransactionFee();
    case ReserveBalance:
        return getReserveBalance();
    case DisplayUnit:
        return nDisplayUnit;
    case Language:
        // Read from the store because setData() writes only there; the member keeps the language
        // read at construction.
        return StoredText(settings, "language").value_or(QString());
    case CoinControlFeatures:
        return fCoinControlFeatures;
    case MinimizeCoinAge:
        return ReadBool(settings, "fMinimizeCoinAge", GetBoolArg("-minimizecoinage", false));
    case UseBlackTheme:
        return fUseBlackTheme;
    default:
        return QVariant();
    }
}

bool OptionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Stays true for roles and rows that are not handled, so false tells only of a change that was
    // refused or could not be applied.
    bool fSuccessful = true;
    if (role == Qt::EditRole) {
        QSettings settings;
        switch (index.row()) {
        case StartAtStartup:
            fSuccessful = GUIUtil::SetStartOnSystemStartup(value.toBool());
            break;
        case MinimizeToTray:
            fMinimizeToTray = value.toBool();
            settings.setValue("fMinimizeToTray", fMinimizeToTray);
            break;
        case MapPortUPnP:
            settings.setValue("fUseUPnP", value.toBool());
            MapPort(value.toBool());
            break;
        case MinimizeOnClose:
            fMinimizeOnClose = value.toBool();
            settings.setValue("fMinimizeOnClose", fMinimizeOnClose);
            break;
        case ProxyUse:
            settings.setValue("fUseProxy", value.toBool());
            // The result is left out on purpose of the row: clearing the tick makes
            // ApplyProxySettings() return false, although the option was stored as asked.
            ApplyProxySettings();
            break;
        // A proxy the node could not use is never stored: with "fUseProxy"
        // on it would stop the next start.
        case ProxyIP: {
            const CNetAddress addr(value.toString().toStdString(), false);
            if (!addr.IsValid()) {
                fSuccessful = false;
                break;
            }
            CNetEndpoint addrProxy = ProxyEndpoint();
            addrProxy.SetIP(addr);
            settings.setValue("addrProxy", QString::fromStdString(addrProxy.ToStringIPPort()));
            fSuccessful = ApplyProxySettings();
            break;
        }
        case ProxyPort: {
            bool fOk = false;
            const int nPort = value.toInt(&fOk);
            // Checked before the cast to unsigned short, which would wrap a larger number: 70000
            // would become port 4464.
            if (!fOk || nPort < 1 || nPort > 65535) {
                fSuccessful = false;
                break;
            }
            CNetEndpoint addrProxy = ProxyEndpoint();
            addrProxy.SetPort(static_cast<unsigned short>(nPort));
            settings.setValue("addrProxy", QString::fromStdString(addrProxy.ToStringIPPort()));
            fSuccessful = ApplyProxySettings();
            break;
        }
        case ProxySocksVersion: {
            bool fOk = false;
            const int nVersion = value.toInt(&fOk);
            if (!fOk || (nVersion != 4 && nVersion != 5)) {
                fSuccessful = false;
                break;
            }
            settings.setValue("nSocksVersion", nVersion);
            fSuccessful = ApplyProxySettings();
            break;
        }
        case Fee:
            nTransactionFee = value.toLongLong();
            settings.setValue("nTransactionFee", static_cast<qint64>(nTransactionFee));
            // Sent after the member and the store are set, so a listener that calls
            // getTransactionFee() gets the new fee.
            emit transactionFeeChanged(nTransactionFee);
            break;
        case ReserveBalance:
            nReserveBalance = value.toLongLong();
            settings.setValue("nReserveBalance", static_cast<qint64>(nReserveBalance));
            emit reserveBalanceChanged(nReserveBalance);
            break;
        case DisplayUnit:
            nDisplayUnit = value.toInt();
            settings.setValue("nDisplayUnit", nDisplayUnit);
            emit displayUnitChanged(nDisplayUnit);
            break;
        case Language:
            settings.setValue("language", value.toString());
            break;
        case CoinControlFeatures:
            fCoinControlFeatures = value.toBool();
            settings.setValue("fCoinControlFeatures", fCoinControlFeatures);
            emit coinControlFeaturesChanged(fCoinControlFeatures);
            break;
        case MinimizeCoinAge:
            fMinimizeCoinAge = value.toBool();
            settings.setValue("fMinimizeCoinAge", static_cast<bool>(fMinimizeCoinAge));
            break;
        case UseBlackTheme:
            fUseBlackTheme = value.toBool();
            settings.setValue("fUseBlackTheme", fUseBlackTheme);
            break;
        default:
            break;
        }
    }
    // An index outside the table names no item to announce.
    if (index.isValid()) emit dataChanged(index, index);
    // dataChanged goes out after a refused value too, which makes the mapper fill the widget again
    // from data() and so replace the refused input.
    return fSuccessful;
}

qint64 OptionsModel::getTransactionFee() const
{
    return nTransactionFee;
}

qint64 OptionsModel::getReserveBalance() const
{
    return nReserveBalance;
}

bool ApplyProxySettings()
{
    const QSettings settings;
    const CNetEndpoint addrProxy(StoredText(settings, "addrProxy").value_or("127.0.0.1:9050").toStdString(), false);
    const int nSocksVersion = static_cast<int>(StoredInteger(settings, "nSocksVersion").value_or(5));
    // With the proxy off this returns before any SetProxy() call; nothing here takes back a proxy
    // set earlier in the run.
    if (!ReadBool(settings, "fUseProxy", false)) return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid()) return false;
    if (!IsLimited(NET_IPV4)) SetProxy(NET_IPV4, addrProxy, nSocksVersion);
    // SOCKS 4 has no IPv6 addresses, so version 4 sets the IPv4 proxy alone, while 5 also sets the
    // IPv6 and name proxies. A limited network is skipped without making the result false.
    if (nSocksVersion > 4) {
        if (!IsLimited(NET_IPV6)) SetProxy(NET_IPV6, addrProxy, nSocksVersion);
        SetNameProxy(addrProxy, nSocksVersion);
    }
    return true;
}
