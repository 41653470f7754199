// Tests of the options model: what the store gives at start (and what it
// hands to the node's options), every row read and written, the proxy rows
// and their refusals, values that do not convert, and the store's file as
// python3's configparser reads it.
#include "qt/optionsmodel.h"

#include "qt/guiutil.h"

#include "net/localaddress.h"
#include "net/proxy.h"
#include "util/args.h"
#include "wallet/wallet.h"

#include "common/files.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/print.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <string>

namespace {

// The node options the model may soft-set.
const char* const SOFT_SET_OPTIONS[] = {"-upnp", "-proxy", "-socks", "-minimizecoinage", "-lang"};

// Leaves the node without any proxy, so that GetProxy() and GetNameProxy() return false. One test
// also calls it midway, to see which proxies a single write sets again.
void ClearProxies()
{
    SetProxy(NET_IPV4, CNetEndpoint(), 0);
    SetProxy(NET_IPV6, CNetEndpoint(), 0);
    SetNameProxy(CNetEndpoint(), 0);
}

// Holds no model, because the constructor reads the store: a test first writes the store and the
// options it wants, and only then builds its model. The store, mapArgs, the proxies and the node's
// variables are shared by all tests in the process, hence the reset on both sides of a test.
class OptionsModelTest : public testing::Test
{
protected:
    // Tests that go through a table call this again for each case, so it must undo all that a
    // model built in the case before may have set, including the options it put into mapArgs.
    void SetUp() override
    {
        mapArgs.erase("-testnet");
        // The names depend on "-testnet", so that option is erased first; otherwise the wrong
        // store would be emptied below.
        SetSettingsStoreNames();
        // An empty store, written out, so that the next hand-written file
        // always differs from what the store last saw.
        QSettings settings;
        settings.clear();
        settings.sync();
        for (const char* option : SOFT_SET_OPTIONS) mapArgs.erase(option);
        // These values differ on purpose from what an empty store gives, which is a fee of 0 and
        // the dark theme on. A test can thus tell a constructor that set them from one that left
        // them alone.
        nTransactionFee = 1000;
        nReserveBalance = 0;
        fMinimizeCoinAge = false;
        fUseBlackTheme = false;
        ClearProxies();
    }

    void TearDown() override
    {
        for (const char* option : SOFT_SET_OPTIONS) mapArgs.erase(option);
        mapArgs.erase("-testnet");
        ClearProxies();
        // Returns to the main store's names even when the test network's test stops early. It has
        // to follow the erasing of "-testnet" above.
        SetSettingsStoreNames();
    }

    // Asks for the path on each call, because it changes with the application names.
    static std::string StoreFile() { return QSettings().fileName().toStdString(); }

    // Replaces the store's file by the text (an INI file as Qt writes it). In
    // a fresh home not even its folder exists yet.
    static void WriteStore(const std::string& strText)
    {
        const boost::filesystem::path path(StoreFile());
        boost::filesystem::create_directories(path.parent_path());
        // QSettings keeps keys without a group in the "General" section, so the header is needed
        // for the model to find them. The text is taken as it is, each entry ending in a line
        // break. The whole file is replaced, so one call has to hold all the entries of a case.
        WriteFile(path, "[General]\n" + strText);
    }

    // A model watched by the toolkit's model tester for its whole life.
    struct Watched {
        // The order of the two members matters: the tester is given the model's address, so the
        // model has to be built before it and destroyed after it. In fatal mode a broken model
        // rule aborts the test program instead of recording a failure.
        OptionsModel model;
        QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    };

    static QModelIndex Row(const OptionsModel& model, int row) { return model.index(row, 0); }
};

TEST_F(OptionsModelTest, EmptyStore)
{
    Watched w;
    EXPECT_EQ(w.model.getTransactionFee(), 0);  // not the node's 1000
    EXPECT_EQ(nTransactionFee, 0);
    EXPECT_EQ(w.model.getReserveBalance(), 0);
    EXPECT_EQ(w.model.getDisplayUnit(), 0);
    EXPECT_FALSE(w.model.getMinimizeToTray());
    EXPECT_FALSE(w.model.getMinimizeOnClose());
    EXPECT_FALSE(w.model.getCoinControlFeatures());
    EXPECT_TRUE(fUseBlackTheme);
    // With nothing stored the model leaves the node's options alone, so their own defaults apply.
    for (const char* option : SOFT_SET_OPTIONS) EXPECT_EQ(mapArgs.count(option), 0u) << option;

    EXPECT_EQ(w.model.rowCount(), 15);
    EXPECT_EQ(w.model.rowCount(Row(w.model, 3)), 15);
}

TEST_F(OptionsModelTest, StoredValuesSoftSetTheNodeOptions)
{
    // "given" stands for options the user passed, "expected" for the state of mapArgs once the
    // model is built. Options that a case does not list are not checked.
    struct Case {
        const char* stored;
        std::vector<std::pair<const char*, const char*>> given;     // on the command line before
        std::vector<std::pair<const char*, const char*>> expected;  // after construction; null: absent
    };
    // A stored value fills an option only if it was not given: "fUseUPnP=false" yields "-upnp" as
    // "0", but a given "1" stays. The proxy options need both "fUseProxy=true" and a stored
    // address; with either missing, neither "-proxy" nor "-socks" is set. An empty language sets
    // nothing.
    const Case cases[] = {
        {"fUseUPnP=false\n", {}, {{"-upnp", "0"}}},
        {"fUseUPnP=false\n", {{"-upnp", "1"}}, {{"-upnp", "1"}}},
        {"addrProxy=127.0.0.1:9150\nnSocksVersion=4\n", {}, {{"-proxy", nullptr}, {"-socks", nullptr}}},
        {"fUseProxy=true\naddrProxy=127.0.0.1:9150\nnSocksVersion=4\n", {},
         {{"-proxy", "127.0.0.1:9150"}, {"-socks", "4"}}},
        {"fUseProxy=true\naddrProxy=127.0.0.1:9150\nnSocksVersion=4\n", {{"-proxy", "10.0.0.1:1080"}, {"-socks", "5"}},
         {{"-proxy", "10.0.0.1:1080"}, {"-socks", "5"}}},
        {"fUseProxy=true\n", {}, {{"-proxy", nullptr}, {"-socks", nullptr}}},
        {"language=de_DE\n", {}, {{"-lang", "de_DE"}}},
        {"language=de_DE\n", {{"-lang", "en"}}, {{"-lang", "en"}}},
        {"language=\n", {}, {{"-lang", nullptr}}},
        {"fMinimizeCoinAge=true\n", {}, {{"-minimizecoinage", "1"}}},
        {"fMinimizeCoinAge=true\n", {{"-minimizecoinage", "0"}}, {{"-minimizecoinage", "0"}}},
    };
    for (const Case& c : cases) {
        SetUp();
        WriteStore(c.stored);
        // Has to come after SetUp(), which erases these options, and before the model, which looks
        // at them while it is built.
        for (const auto& [option, value] : c.given) mapArgs[option] = value;
        OptionsModel model;
        for (const auto& [option, value] : c.expected) {
            // Reading with square brackets adds a missing entry to the map, so an option that
            // should be absent is looked up with count() instead.
            if (value)
                EXPECT_EQ(mapArgs[option], value) << c.stored << option;
            else
                EXPECT_EQ(mapArgs.count(option), 0u) << c.stored << option;
        }
    }
}

TEST_F(OptionsModelTest, StoredValuesAtStart)
{
    WriteStore("nDisplayUnit=2\nfMinimizeToTray=true\nfMinimizeOnClose=true\nfCoinControlFeatures=true\n"
               "nTransactionFee=5000\nnReserveBalance=7000000\nfUseBlackTheme=false\nlanguage=de\n");
    // The opposite of the stored value, so the check below fails if the constructor does not write
    // the variable.
    fUseBlackTheme = true;
    Watched w;
    EXPECT_EQ(w.model.getDisplayUnit(), 2);
    EXPECT_TRUE(w.model.getMinimizeToTray());
    EXPECT_TRUE(w.model.getMinimizeOnClose());
    EXPECT_TRUE(w.model.getCoinControlFeatures());
    EXPECT_EQ(nTransactionFee, 5000);
    EXPECT_EQ(nReserveBalance, 7000000);
    EXPECT_FALSE(fUseBlackTheme);
    EXPECT_EQ(w.model.data(Row(w.model, OptionsModel::Language), Qt::EditRole).toString(), "de");
}

TEST_F(OptionsModelTest, ValuesThatDoNotConvertAreDefaults)
{
    struct Case {
        const char* stored;
        const char* key;
    };
    // Units outside the range, a unit's name, a negative amount, one above the highest amount, an
    // amount with an exponent and texts that are not a bool. The last one is a list: QSettings
    // splits an unquoted value at the comma, so the language arrives as two strings and not as
    // one.
    const Case cases[] = {
        {"nDisplayUnit=7\n", "nDisplayUnit"},
        {"nDisplayUnit=-1\n", "nDisplayUnit"},
        {"nDisplayUnit=mZVL\n", "nDisplayUnit"},
        {"nTransactionFee=-5\n", "nTransactionFee"},
        {"nTransactionFee=210000000000001\n", "nTransactionFee"},
        {"nReserveBalance=1e3\n", "nReserveBalance"},
        {"fMinimizeToTray=maybe\n", "fMinimizeToTray"},
        {"fUseBlackTheme=2\n", "fUseBlackTheme"},
        {"language=de, en\n", "language"},
    };
    for (const Case& c : cases) {
        SetUp();
        WriteStore(c.stored);
        fUseBlackTheme = false;
        // Declared outside the lambda so that the model outlives the logging and can be examined
        // afterwards.
        std::unique_ptr<OptionsModel> model;
        const std::string log = Logged([&] { model = std::make_unique<OptionsModel>(); });
        EXPECT_TRUE(Contains(log, std::string("OptionsModel : ignoring the stored value")) && Contains(log, c.key))
            << c.stored << log;
        // Every value is checked in each case, not only the one that was stored, so a bad entry
        // must not disturb the others either.
        EXPECT_EQ(model->getDisplayUnit(), 0) << c.stored;
        EXPECT_EQ(nTransactionFee, 0) << c.stored;
        EXPECT_EQ(nReserveBalance, 0) << c.stored;
        EXPECT_FALSE(model->getMinimizeToTray()) << c.stored;
        EXPECT_TRUE(fUseBlackTheme) << c.stored;
        EXPECT_EQ(mapArgs.count("-lang"), 0u) << c.stored;
    }
    // The limits themselves are values.
    SetUp();
    // The fee here is the highest amount accepted, one less than the 210000000000001 refused
    // above. "1" counts as true, although "2" was refused as a bool.
    WriteStore("nDisplayUnit=2\nnTransactionFee=210000000000000\nnReserveBalance=0\nfMinimizeToTray=1\n");
    std::unique_ptr<OptionsModel> model;
    EXPECT_FALSE(Contains(Logged([&] { model = std::make_unique<OptionsModel>(); }), "ignoring"));
    EXPECT_EQ(model->getDisplayUnit(), 2);
    EXPECT_EQ(nTransactionFee, 210000000000000);
    EXPECT_TRUE(model->getMinimizeToTray());
}

TEST_F(OptionsModelTest, ReadsEveryRowTyped)
{
    // Shows where the port mapping row gets its value when the store has none: the option "0"
    // makes it read false. The end of the test erases the option and gets true.
    mapArgs["-upnp"] = "0";
    Watched w;
    struct Case {
        int row;
        QVariant value;
    };
    const Case cases[] = {
        {OptionsModel::StartAtStartup, false},
        {OptionsModel::MinimizeToTray, false},
        {OptionsModel::MapPortUPnP, false},  // the node's option without a stored value
        {OptionsModel::MinimizeOnClose, false},
        {OptionsModel::ProxyUse, false},
        {OptionsModel::ProxyIP, QString("127.0.0.1")},
        {OptionsModel::ProxyPort, 9050},
        {OptionsModel::ProxySocksVersion, 5},
        {OptionsModel::Fee, qint64{0}},
        {OptionsModel::ReserveBalance, qint64{0}},
        {OptionsModel::DisplayUnit, 0},
        {OptionsModel::Language, QString()},
        {OptionsModel::CoinControlFeatures, false},
        {OptionsModel::MinimizeCoinAge, false},
        {OptionsModel::UseBlackTheme, true},
    };
    for (const Case& c : cases) {
        const QVariant value = w.model.data(Row(w.model, c.row), Qt::EditRole);
        // The type is compared on its own because QVariant treats equal numbers of different types
        // as equal: an int 0 would pass for the qint64 0 that the amount rows must give.
        EXPECT_EQ(value.typeId(), c.value.typeId()) << c.row;
        EXPECT_EQ(value, c.value) << c.row;
        EXPECT_FALSE(w.model.data(Row(w.model, c.row), Qt::DisplayRole).isValid()) << c.row;
    }
    // The rows run from 0 to 14, so 15 is the first one past the end and gives an invalid value.
    EXPECT_FALSE(w.model.data(w.model.index(15, 0), Qt::EditRole).isValid());
    mapArgs.erase("-upnp");
    // The same model now gives another answer, so the row looks at the option on each read and
    // does not keep the value from its construction. With neither a stored value nor the option it
    // is true.
    EXPECT_EQ(w.model.data(Row(w.model, OptionsModel::MapPortUPnP), Qt::EditRole), QVariant(true));
}

TEST_F(OptionsModelTest, WritesEveryRow)
{
    Watched w;
    // The spies are attached before the first write, so the counts below cover every write of the
    // test.
    QSignalSpy changed(&w.model, &QAbstractItemModel::dataChanged);
    QSignalSpy unit(&w.model, &OptionsModel::displayUnitChanged);
    QSignalSpy fee(&w.model, &OptionsModel::transactionFeeChanged);
    QSignalSpy reserve(&w.model, &OptionsModel::reserveBalanceChanged);
    QSignalSpy coinControl(&w.model, &OptionsModel::coinControlFeaturesChanged);

    struct Case {
        int row;
        QVariant value;
        const char* key;  // the store's key; null: not stored there
        QVariant stored;
    };
    // Each value differs from the one the row has with an empty store, so a write that did nothing
    // would be noticed. The start-on-login row and the other proxy rows are left to tests of their
    // own.
    const Case cases[] = {
        {OptionsModel::MinimizeToTray, true, "fMinimizeToTray", true},
        {OptionsModel::MapPortUPnP, false, "fUseUPnP", false},
        {OptionsModel::MinimizeOnClose, true, "fMinimizeOnClose", true},
        {OptionsModel::ProxySocksVersion, 4, "nSocksVersion", 4},
        {OptionsModel::Fee, qint64{2500}, "nTransactionFee", qint64{2500}},
        {OptionsModel::ReserveBalance, qint64{9000000}, "nReserveBalance", qint64{9000000}},
        {OptionsModel::DisplayUnit, 1, "nDisplayUnit", 1},
        {OptionsModel::Language, QString("de_DE"), "language", QString("de_DE")},
        {OptionsModel::CoinControlFeatures, true, "fCoinControlFeatures", true},
        {OptionsModel::MinimizeCoinAge, true, "fMinimizeCoinAge", true},
        {OptionsModel::UseBlackTheme, false, "fUseBlackTheme", false},
    };
    int nCalls = 0;
    for (const Case& c : cases) {
        const QModelIndex index = Row(w.model, c.row);
        // The proxy rows report whether the node's proxies changed: not
        // while "fUseProxy" is off.
        const bool fExpected = c.row != OptionsModel::ProxySocksVersion;
        // The result false for the SOCKS version does not mean that the write was refused: the
        // checks below still find the value stored, announced and read back.
        EXPECT_EQ(w.model.setData(index, c.value, Qt::EditRole), fExpected) << c.row;
        nCalls++;
        // One signal for each write. This is an assertion because the next lines read the last
        // signal, which must exist and belong to this row.
        ASSERT_EQ(changed.count(), nCalls);
        EXPECT_EQ(changed.last()[0].toModelIndex(), index);
        EXPECT_EQ(changed.last()[1].toModelIndex(), index);
        EXPECT_EQ(QSettings().value(c.key).toString(), c.stored.toString()) << c.key;
        EXPECT_EQ(w.model.data(index, Qt::EditRole), c.value) << c.row;
    }
    EXPECT_TRUE(w.model.getMinimizeToTray());
    EXPECT_TRUE(w.model.getMinimizeOnClose());
    EXPECT_EQ(nTransactionFee, 2500);
    EXPECT_EQ(nReserveBalance, 9000000);
    EXPECT_TRUE(fMinimizeCoinAge);
    EXPECT_FALSE(fUseBlackTheme);
    // Each of these signals comes once, from the write of its own row, and carries the new value
    // as its argument.
    ASSERT_EQ(unit.count(), 1);
    EXPECT_EQ(unit[0][0], QVariant(1));
    ASSERT_EQ(fee.count(), 1);
    EXPECT_EQ(fee[0][0], QVariant(qint64{2500}));
    ASSERT_EQ(reserve.count(), 1);
    EXPECT_EQ(reserve[0][0], QVariant(qint64{9000000}));
    ASSERT_EQ(coinControl.count(), 1);
    EXPECT_EQ(coinControl[0][0], QVariant(true));

    // Another role stores nothing and still announces the index.
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::Fee), qint64{1}, Qt::DisplayRole));
    EXPECT_EQ(changed.count(), nCalls + 1);
    EXPECT_EQ(nTransactionFee, 2500);
    EXPECT_EQ(QSettings().value("nTransactionFee").toLongLong(), 2500);
    // A row outside the table changes nothing and announces nothing.
    EXPECT_TRUE(w.model.setData(w.model.index(20, 0), 1, Qt::EditRole));
    EXPECT_EQ(changed.count(), nCalls + 1);
}

TEST_F(OptionsModelTest, StartOnLoginRow)
{
    Watched w;
    const QModelIndex index = Row(w.model, OptionsModel::StartAtStartup);
    EXPECT_TRUE(w.model.setData(index, true, Qt::EditRole));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_EQ(w.model.data(index, Qt::EditRole), QVariant(true));
    // Switching it off again tests the other direction and also leaves start on login off for
    // whatever runs next.
    EXPECT_TRUE(w.model.setData(index, false, Qt::EditRole));
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_EQ(w.model.data(index, Qt::EditRole), QVariant(false));
}

TEST_F(OptionsModelTest, ProxyRows)
{
    Watched w;
    const QModelIndex ip = Row(w.model, OptionsModel::ProxyIP);
    const QModelIndex port = Row(w.model, OptionsModel::ProxyPort);

    // Without "fUseProxy" the value is stored, and the node's proxies stay.
    EXPECT_FALSE(w.model.setData(ip, QString("192.0.2.1"), Qt::EditRole));
    // Only the address was given; the port is filled in with the default, 9050, since the store
    // keeps both in one value.
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "192.0.2.1:9050");
    ProxySetting proxy;
    EXPECT_FALSE(GetProxy(NET_IPV4, proxy));
    // The row still reads the default and not the address just stored: it shows the proxy the node
    // uses, and the node has none yet.
    EXPECT_EQ(w.model.data(ip, Qt::EditRole), QVariant(QString("127.0.0.1")));
    EXPECT_FALSE(w.model.setData(ip, QString("::1"), Qt::EditRole));
    // An IPv6 address is put in brackets, as the colon before the port could not be told from
    // those in the address otherwise.
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "[::1]:9050");

    // With it, each row sets the node's proxies and reads them back.
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxyUse), true, Qt::EditRole));
    EXPECT_TRUE(w.model.setData(ip, QString("192.0.2.7"), Qt::EditRole));
    EXPECT_TRUE(w.model.setData(port, 1080, Qt::EditRole));
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "192.0.2.7:1080");
    ASSERT_TRUE(GetProxy(NET_IPV4, proxy));
    EXPECT_EQ(proxy.first.ToStringIPPort(), "192.0.2.7:1080");
    // No version was stored, so the default 5 applies. With it one write sets the proxies for
    // IPv4, IPv6 and name lookups, as the checks around this show.
    EXPECT_EQ(proxy.second, 5);
    ASSERT_TRUE(GetProxy(NET_IPV6, proxy));
    EXPECT_EQ(proxy.first.ToStringIPPort(), "192.0.2.7:1080");
    ASSERT_TRUE(GetNameProxy(proxy));
    EXPECT_EQ(proxy.first.ToStringIPPort(), "192.0.2.7:1080");
    EXPECT_EQ(w.model.data(ip, Qt::EditRole), QVariant(QString("192.0.2.7")));
    EXPECT_EQ(w.model.data(port, Qt::EditRole), QVariant(1080));

    // SOCKS 4 sets the IPv4 proxy only; a limited network gets none.
    ClearProxies();
    SetLimited(NET_IPV4, true);
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxySocksVersion), 4, Qt::EditRole));
    // The limit is global to the process and not part of the fixture's reset, so it is lifted here
    // before anything else can fail or return.
    SetLimited(NET_IPV4, false);
    EXPECT_FALSE(GetProxy(NET_IPV4, proxy));
    // Writes the same version again. The value does not change, yet the proxy is now set, so an
    // unchanged value must not be skipped.
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxySocksVersion), 4, Qt::EditRole));
    ASSERT_TRUE(GetProxy(NET_IPV4, proxy));
    EXPECT_EQ(proxy.second, 4);
    EXPECT_FALSE(GetProxy(NET_IPV6, proxy));
    EXPECT_FALSE(GetNameProxy(proxy));

    // Switching it off leaves the node's proxies until the next start.
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxyUse), false, Qt::EditRole));
    EXPECT_TRUE(GetProxy(NET_IPV4, proxy));
    // Returns false because "fUseProxy" is now off, and leaves the proxy that is already set in
    // place.
    EXPECT_FALSE(ApplyProxySettings());
}

// A proxy the node would refuse at the next start is never stored.
TEST_F(OptionsModelTest, ProxyValuesThatCannotWorkAreRefused)
{
    Watched w;
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxyUse), true, Qt::EditRole));
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxyIP), QString("192.0.2.1"), Qt::EditRole));
    // Brings pending changes into the file, so that the bytes read next are complete and can be
    // compared after each refusal.
    QSettings().sync();
    const std::string before = ReadFile(StoreFile());
    ProxySetting proxyBefore;
    ASSERT_TRUE(GetProxy(NET_IPV4, proxyBefore));
    QSignalSpy changed(&w.model, &QAbstractItemModel::dataChanged);

    struct Case {
        int row;
        QVariant value;
    };
    // Names, the all-zero address, an address with a port and an empty one; ports just outside 1
    // to 65535 and one that is no number; versions other than 4 and 5.
    const Case cases[] = {
        {OptionsModel::ProxyIP, QString("localhost")},
        {OptionsModel::ProxyIP, QString("0.0.0.0")},
        {OptionsModel::ProxyIP, QString("192.0.2.1:80")},
        {OptionsModel::ProxyIP, QString()},
        {OptionsModel::ProxyPort, 0},
        {OptionsModel::ProxyPort, 65536},
        {OptionsModel::ProxyPort, QString("http")},
        {OptionsModel::ProxySocksVersion, 3},
        {OptionsModel::ProxySocksVersion, 0},
        {OptionsModel::ProxySocksVersion, 6},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(w.model.setData(Row(w.model, c.row), c.value, Qt::EditRole)) << c.value.toString().toStdString();
        QSettings().sync();
        EXPECT_EQ(ReadFile(StoreFile()), before) << c.value.toString().toStdString();
        ProxySetting proxy;
        ASSERT_TRUE(GetProxy(NET_IPV4, proxy));
        EXPECT_EQ(proxy, proxyBefore);
    }
    // A refused write still announces its row once, although nothing was stored. A view that
    // listens then reads the row again and shows the value that is in force.
    EXPECT_EQ(changed.count(), static_cast<int>(std::size(cases)));
    // The ends of the port range are ports.
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxyPort), 65535, Qt::EditRole));
    EXPECT_TRUE(w.model.setData(Row(w.model, OptionsModel::ProxyPort), 1, Qt::EditRole));
    // The second write replaced 65535 by 1, and the address was kept from before the refusals.
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "192.0.2.1:1");
}

// python3's configparser, which knows nothing of Qt, reads the written file.
TEST_F(OptionsModelTest, StoreFileAsAnIniReaderSeesIt)
{
    {
        // The inner block destroys the model before the file is read, so anything it writes at its
        // end is included.
        Watched w;
        w.model.setData(Row(w.model, OptionsModel::MinimizeToTray), true, Qt::EditRole);
        w.model.setData(Row(w.model, OptionsModel::Fee), qint64{12345}, Qt::EditRole);
        w.model.setData(Row(w.model, OptionsModel::DisplayUnit), 2, Qt::EditRole);
        // Returns false because the proxy is not in use, but the address is stored all the same;
        // the results in this block are therefore not checked.
        w.model.setData(Row(w.model, OptionsModel::ProxyIP), QString("::1"), Qt::EditRole);
        w.model.setData(Row(w.model, OptionsModel::Language), QString("de_DE"), Qt::EditRole);
        w.model.setData(Row(w.model, OptionsModel::UseBlackTheme), false, Qt::EditRole);
    }
    QSettings().sync();
    EXPECT_NE(StoreFile().find("/Zelvo/Zelvo-Qt.conf"), std::string::npos) << StoreFile();
    // The path goes in through standard input. Setting optionxform to str keeps the case of the
    // keys, which configparser would otherwise turn to lower case, and switching interpolation off
    // leaves percent signs alone. Sorting makes the output independent of the order in the file.
    const std::string out = RunPython(R"(
import configparser, sys
config = configparser.ConfigParser(interpolation=None)
config.optionxform = str
config.read(sys.stdin.read().strip())
for key in sorted(config['General']):
    print(key + '=' + config['General'][key])
)",
                                      StoreFile());
    // Exactly the six keys written above, which also shows that options left at their defaults are
    // not added to the file.
    EXPECT_EQ(out,
              "addrProxy=[::1]:9050\n"
              "fMinimizeToTray=true\n"
              "fUseBlackTheme=false\n"
              "language=de_DE\n"
              "nDisplayUnit=2\n"
              "nTransactionFee=12345\n");
}

TEST_F(OptionsModelTest, TestNetworkKeepsSettingsOfItsOwn)
{
    mapArgs["-testnet"] = "1";
    // Has to be called again after the option is set, since the fixture has already chosen the
    // main store's names.
    SetSettingsStoreNames();
    EXPECT_EQ(QCoreApplication::organizationName(), "Zelvo");
    EXPECT_EQ(QCoreApplication::applicationName(), "Zelvo-Qt-testnet");
    // The fixture emptied only the main store; this one may still hold values from an earlier run.
    QSettings().clear();
    {
        Watched w;
        w.model.setData(Row(w.model, OptionsModel::Fee), qint64{777}, Qt::EditRole);
    }
    QSettings().sync();
    const std::string strTestnet = StoreFile();
    // Only the end of the path is compared, because the folder before it depends on the home
    // folder of the run.
    EXPECT_EQ(strTestnet.substr(strTestnet.size() - std::string("/Zelvo/Zelvo-Qt-testnet.conf").size()),
              "/Zelvo/Zelvo-Qt-testnet.conf");
    EXPECT_TRUE(Contains(ReadFile(strTestnet), "nTransactionFee=777"));

    mapArgs.erase("-testnet");
    SetSettingsStoreNames();
    EXPECT_EQ(QCoreApplication::applicationName(), "Zelvo-Qt");
    // The main store was emptied by the fixture and must still lack the fee of 777 that went to
    // the other file.
    EXPECT_FALSE(QSettings().contains("nTransactionFee"));
}

} // namespace
