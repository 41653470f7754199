// Tests of the options dialog over a real options model and settings store,
// driven through its widgets as a user would: what it loads, Apply, OK and
// Cancel, the restart warnings, the proxy address and port checks, the units
// and the language list.
#include "qt/optionsdialog.h"

#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/vexalonamountfield.h"
#include "qt/vexalonunits.h"

#include "net/netaddress.h"
#include "net/portmap.h"
#include "net/proxy.h"
#include "util/args.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Drives the options dialog with key presses and mouse clicks on its named widgets, then compares
// the settings store, the model and the node's global variables with what the input should have
// caused. The fixture first empties the store, resets the globals and builds a model; a test then
// sets option values and calls Open(), which puts the dialog over that model. Values meant to
// count as loaded therefore have to be set before Open(). Message boxes block the code that opens
// them, so a responder holding the expected answers is set up before the click or key that brings
// a box.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// These entries are erased from mapArgs before and after each test. The map is global to the
// process, and the model reads and sets options in it, so a leftover value would change how the
// next test's model starts.
const char* const SOFT_SET_OPTIONS[] = {"-upnp", "-proxy", "-socks", "-minimizecoinage", "-lang"};
// The three texts are compared word for word with what the dialog shows in English, so a change of
// wording in the dialog has to be made here too.
const QString RESTART = "This setting will take effect after restarting Zelvo.";
const QString BAD_ADDRESS = "The supplied proxy address is invalid.";
const QString BAD_PORT = "The supplied proxy port is invalid.";

// An empty endpoint with SOCKS version 0 stands for no proxy: GetProxy() returns false afterwards,
// which the Cancel test relies on to show that its proxy edits did not reach the node.
void ClearProxies()
{
    SetProxy(NET_IPV4, CNetEndpoint(), 0);
    SetProxy(NET_IPV6, CNetEndpoint(), 0);
    SetNameProxy(CNetEndpoint(), 0);
}

// Gives the raw file rather than parsed values, so that even an added key or a rewritten default
// counts as a change. A file that cannot be opened gives an empty array, and two of those compare
// equal; the Cancel test therefore asserts first that its copy is not empty.
QByteArray StoreBytes()
{
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// Opens the store anew on each call, under the application names set at that moment. QSettings
// objects of the same name share their data within a process, so a value the model has just
// written is seen here at once. A missing key gives an invalid QVariant, whose text is empty.
QVariant Stored(const char* key)
{
    return QSettings().value(key);
}

// The dialog keeps a plain pointer to the model, so the model has to outlive it. Declaring the
// dialog second makes the implicit destruction follow that order too, as members are destroyed in
// reverse.
class OptionsDialogTest : public testing::Test
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<OptionsDialog> dialog;

    // Also called by hand, once per case, in the test that walks through the widgets. It must
    // therefore bring everything back to the start by itself, whatever the case before has
    // changed.
    void SetUp() override
    {
        mapArgs.erase("-testnet");
        for (const char* option : SOFT_SET_OPTIONS) mapArgs.erase(option);
        // Every submit writes the port mapping's box, and a ticked one starts
        // the mapping, which would look for routers beyond this machine: the
        // box starts unticked, and no test ticks it.
        mapArgs["-upnp"] = "0";
        // Has to follow the erasing of "-testnet", since the names depend on it: with the option
        // the application name is "Zelvo-Qt-testnet", without it "Zelvo-Qt". The clear() below
        // empties whichever store is named here.
        SetSettingsStoreNames();
        QSettings settings;
        settings.clear();
        settings.sync();
        GUIUtil::SetStartOnSystemStartup(false);
        nTransactionFee = 1000;
        nReserveBalance = 0;
        fMinimizeCoinAge = false;
        fUseBlackTheme = false;
        ClearProxies();
        // Comes last because the constructor reads the store and overwrites some of the globals
        // set above. From the empty store it sets the fee to 0, not 1000, and turns the dark theme
        // on.
        options = std::make_unique<OptionsModel>();
    }

    void TearDown() override
    {
        // The dialog goes before the model it points to. Both are gone before the globals are
        // reset, so neither can write to them afterwards.
        dialog.reset();
        options.reset();
        MapPort(false);
        GUIUtil::SetStartOnSystemStartup(false);
        for (const char* option : SOFT_SET_OPTIONS) mapArgs.erase(option);
        ClearProxies();
        nTransactionFee = 1000;
        nReserveBalance = 0;
        fMinimizeCoinAge = false;
        fUseBlackTheme = false;
    }

    // Writes through the model, so the value reaches the store and the node's variables as well.
    // It asserts that setData() returns true, which the address, port and SOCKS version rows do
    // only while the proxy is in use; set ProxyUse first for those. The assertion leaves only this
    // helper, not the calling test.
    void SetOption(OptionsModel::OptionID id, const QVariant& value)
    {
        ASSERT_TRUE(options->setData(options->index(id), value, Qt::EditRole)) << id;
    }

    // The dialog over the model, shown and active, so that focus moves as it
    // does for a user.
    void Open()
    {
        dialog = std::make_unique<OptionsDialog>();
        dialog->setModel(options.get());
        // The window runs it with exec(); here it is shown without blocking,
        // so that the responder sees only the boxes it opens.
        EXPECT_TRUE(dialog->isModal());
        // The dialog makes itself modal, as the check above confirms, so this has to come after
        // construction and before show().
        dialog->setModal(false);
        dialog->show();
        dialog->activateWindow();
        // The focus-out checks of the proxy fields depend on real focus changes, which a window
        // gets only while it is active. A failure here ends Open() alone; the calling test runs on
        // with the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    template <typename T>
    T* Widget(const char* name) const
    {
        // The search goes through all levels of children, so widgets on tabs that are not current
        // are found too. A name that is missing, or that belongs to a widget of another type,
        // records a failure and returns null.
        T* w = dialog->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    QPushButton* Button(const char* name) const { return Widget<QPushButton>(name); }
    QValidatedLineEdit* Edit(const char* name) const { return Widget<QValidatedLineEdit>(name); }
    QLabel* Status() const { return Widget<QLabel>("statusLabel"); }

    // Shows the tab of the widget, gives it the focus and replaces its text
    // as a user would: select all, delete, type.
    void Retype(QWidget* w, const QString& text)
    {
        auto* tabs = Widget<QTabWidget>("tabWidget");
        // A widget on a hidden page cannot take the focus, so the page that contains it is made
        // current first.
        for (int i = 0; i < tabs->count(); i++)
            if (tabs->widget(i)->isAncestorOf(w)) tabs->setCurrentIndex(i);
        QLineEdit* edit = qobject_cast<QLineEdit*>(w);
        // An amount field is a compound widget whose text sits in a spin box inside it. The focus
        // and the keys have to go to that spin box, as the cast to QLineEdit above gives null for
        // the field itself.
        if (auto* field = qobject_cast<VexalonAmountField*>(w)) {
            auto* spin = field->findChild<QDoubleSpinBox*>();
            spin->setFocus();
            spin->selectAll();
            QTest::keyClick(spin, Qt::Key_Delete);
            QTest::keyClicks(spin, text);
            return;
        }
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Typed keys pass through the field's validator, which setText() would bypass; that is why
        // "70000" can end up as "7000". An empty text sends no keys at all and leaves the field
        // cleared, which the cases with an empty address or port need.
        QTest::keyClicks(edit, text);
    }
    // Clicks the check box on its tab.
    void Click(const char* name)
    {
        auto* box = Widget<QCheckBox>(name);
        auto* tabs = Widget<QTabWidget>("tabWidget");
        for (int i = 0; i < tabs->count(); i++)
            if (tabs->widget(i)->isAncestorOf(box)) tabs->setCurrentIndex(i);
        // On its indicator: the box is wider than its text.
        QStyleOptionButton opt;
        // Copies the box's rectangle, font and state into the option. The style works out the
        // indicator's place from these and the text, and the click goes to the middle of that
        // place.
        opt.initFrom(box);
        opt.text = box->text();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                          box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).center());
    }
    // Moves a combo box one item down with the keyboard.
    void Down(const char* name)
    {
        // One press moves the selection by one entry: from ZVL to mZVL, from SOCKS version 5 to 4,
        // from the default language to "de". On the last entry the press changes nothing.
        auto* combo = Widget<QValueComboBox>(name);
        auto* tabs = Widget<QTabWidget>("tabWidget");
        for (int i = 0; i < tabs->count(); i++)
            if (tabs->widget(i)->isAncestorOf(combo)) tabs->setCurrentIndex(i);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
    }
    // Takes the focus off whatever field has it.
    void Leave() { Widget<QCheckBox>("connectSocks")->setFocus(); }

    // The save buttons' state: OK and Apply enabled.
    std::pair<bool, bool> Saving() const
    {
        // OK comes first. True and false means there is nothing to apply, true and true means
        // there are edits to save, and false and false means a bad proxy value blocks both
        // buttons.
        return {Button("okButton")->isEnabled(), Button("applyButton")->isEnabled()};
    }

    // The expected record in full: window class, title, text, icon, buttons and default button.
    // Both the proxy tick and the language list bring this same box, so a record alone does not
    // tell which of them opened it.
    static ModalRecord RestartWarning()
    {
        return {"QMessageBox", "Warning", RESTART, QMessageBox::Warning, {"OK"}, "OK"};
    }
};

TEST_F(OptionsDialogTest, OpensOnDisplayWithTheModelsValues)
{
    SetOption(OptionsModel::DisplayUnit, VexalonUnits::mZVL);
    SetOption(OptionsModel::Fee, qint64{1234});
    SetOption(OptionsModel::Language, "de");
    SetOption(OptionsModel::MinimizeToTray, true);
    SetOption(OptionsModel::ProxyUse, true);
    // No answer is queued, so the responder is there only to catch a box. It has to exist before
    // Open(), since loading the values is the moment at which a box could wrongly appear.
    ModalResponder responder;
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Options");
    EXPECT_EQ(dialog->size(), QSize(540, 380));
    EXPECT_EQ(Widget<QTabWidget>("tabWidget")->currentWidget(), Widget<QWidget>("tabDisplay"));
    EXPECT_EQ(Saving(), std::make_pair(true, false));
    // Loading the stored language and the proxy tick warns of nothing.
    QTest::qWait(50);
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    EXPECT_TRUE(responder.Records().isEmpty());

    EXPECT_EQ(Widget<QValueComboBox>("lang")->currentText(), "Deutsch (de)");
    EXPECT_EQ(Widget<QValueComboBox>("unit")->value(), QVariant(int{VexalonUnits::mZVL}));
    auto* fee = Widget<VexalonAmountField>("transactionFee");
    // The stored fee of 1234 is in the smallest unit, and 1 mZVL is 1,000 of those, so the field
    // shows 1.234 while value() still gives 1234.
    EXPECT_EQ(fee->findChild<QDoubleSpinBox*>()->text(), "1.234");
    EXPECT_EQ(fee->value(), 1234);
    EXPECT_TRUE(Widget<QCheckBox>("minimizeToTray")->isChecked());
    EXPECT_FALSE(Widget<QCheckBox>("minimizeOnClose")->isChecked());
    // The form ticks both; the model's values win.
    EXPECT_FALSE(Widget<QCheckBox>("coinControlFeatures")->isChecked());
    EXPECT_TRUE(fUseBlackTheme);
    EXPECT_TRUE(Widget<QCheckBox>("useBlackTheme")->isChecked());
    // Without a stored "fUseUPnP" the box shows -upnp.
    EXPECT_FALSE(Widget<QCheckBox>("mapPortUpnp")->isChecked());
    EXPECT_TRUE(Widget<QCheckBox>("connectSocks")->isChecked());
    EXPECT_EQ(Edit("proxyIp")->text(), "127.0.0.1");
    EXPECT_EQ(Edit("proxyPort")->text(), "9050");
    EXPECT_EQ(Widget<QValueComboBox>("socksVersion")->currentText(), "5");
    for (const char* name : {"proxyIp", "proxyPort", "socksVersion"})
        EXPECT_TRUE(Widget<QWidget>(name)->isEnabled()) << name;
}

// Every mapped widget: its edit enables Apply, Apply stores the value and
// disables Apply again.
TEST_F(OptionsDialogTest, EachEditEnablesApplyAndApplyStores)
{
    // Both steps are functions because each case gets a new model and dialog. They capture the
    // fixture, not the objects in it, and so find the current ones when they are called.
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<QVariant()> stored;
        QString expected;  // the stored value as text
        bool fWarns;
    };
    const Case cases[] = {
        {"transactionFee", [this] { Retype(Widget<QWidget>("transactionFee"), "0.25"); },
         [] { return QVariant(qint64{nTransactionFee}); }, "250000", false},
        {"reserveBalance", [this] { Retype(Widget<QWidget>("reserveBalance"), "3"); },
         [] { return QVariant(qint64{nReserveBalance}); }, "3000000", false},
        {"vexalonAtStartup", [this] { Click("vexalonAtStartup"); },
         [] { return QVariant(GUIUtil::GetStartOnSystemStartup()); }, "true", false},
        {"connectSocks", [this] { Click("connectSocks"); }, [] { return Stored("fUseProxy"); },
         "false", true},
        {"proxyIp", [this] { Retype(Edit("proxyIp"), "10.1.2.3"); },
         [] { return Stored("addrProxy"); }, "10.1.2.3:9050", false},
        {"proxyPort", [this] { Retype(Edit("proxyPort"), "1080"); },
         [] { return Stored("addrProxy"); }, "127.0.0.1:1080", false},
        {"socksVersion", [this] { Down("socksVersion"); },
         [] { return Stored("nSocksVersion"); }, "4", false},
        {"minimizeToTray", [this] { Click("minimizeToTray"); },
         [this] { return QVariant(options->getMinimizeToTray()); }, "true", false},
        {"minimizeOnClose", [this] { Click("minimizeOnClose"); },
         [this] { return QVariant(options->getMinimizeOnClose()); }, "true", false},
        {"lang", [this] { Down("lang"); }, [] { return Stored("language"); }, "de", true},
        {"unit", [this] { Down("unit"); }, [this] { return QVariant(options->getDisplayUnit()); },
         "1", false},
        {"coinControlFeatures", [this] { Click("coinControlFeatures"); },
         [this] { return QVariant(options->getCoinControlFeatures()); }, "true", false},
        {"minimizeCoinAge", [this] { Click("minimizeCoinAge"); },
         [] { return QVariant(static_cast<bool>(fMinimizeCoinAge)); }, "true", false},
        // Without a stored value the dark theme is on.
        {"useBlackTheme", [this] { Click("useBlackTheme"); },
         [] { return QVariant(fUseBlackTheme); }, "false", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the whole fixture for each case, so that an edit starts from the empty store
        // and not from what earlier cases applied. For the first case this merely repeats what the
        // test framework has done.
        TearDown();
        SetUp();
        // The address, port and version fields take input only while the proxy is ticked. It also
        // means that the click in the "connectSocks" case unticks the box, which is why that case
        // expects "false".
        SetOption(OptionsModel::ProxyUse, true);
        Open();
        ASSERT_FALSE(Button("applyButton")->isEnabled());
        ModalResponder responder;
        // The box opens during the edit and blocks it until it is answered, so the answer has to
        // be queued beforehand.
        if (c.fWarns) responder.Box("OK");
        c.edit();
        EXPECT_TRUE(Button("applyButton")->isEnabled());
        // Nothing reaches the model before Apply.
        EXPECT_NE(c.stored().toString(), c.expected);
        QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
        EXPECT_FALSE(Button("applyButton")->isEnabled());
        EXPECT_TRUE(Button("okButton")->isEnabled());
        EXPECT_TRUE(dialog->isVisible());
        // Compared as text because the sources differ in type: values read back from the file are
        // strings, while the getters give bool or int.
        EXPECT_EQ(c.stored().toString(), c.expected);
        // Asked only after Apply, so a second box brought by applying would show up here as well
        // as one brought by the edit.
        EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
        if (c.fWarns) {
            EXPECT_EQ(responder.Records(), QList<ModalRecord>{RestartWarning()});
        }
    }
}

// The port mapping's box, from a stored tick to none: unticking only stops a
// mapping (a tick would start one, which looks for routers on the network).
TEST_F(OptionsDialogTest, PortMappingUnticked)
{
    // Written straight to the store, since passing true through the model would start the mapping.
    // The box then loads ticked although "-upnp" is "0": a stored value counts before the option.
    QSettings().setValue("fUseUPnP", true);
    Open();
    ASSERT_TRUE(Widget<QCheckBox>("mapPortUpnp")->isChecked());
    Click("mapPortUpnp");
    // Stops the test before Apply if the click missed, as applying a box that is still ticked
    // would start the mapping.
    ASSERT_FALSE(Widget<QCheckBox>("mapPortUpnp")->isChecked());
    EXPECT_TRUE(Button("applyButton")->isEnabled());
    QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
    EXPECT_FALSE(Button("applyButton")->isEnabled());
    EXPECT_EQ(Stored("fUseUPnP").toString(), "false");
}

TEST_F(OptionsDialogTest, OkStoresAndCloses)
{
    Open();
    Retype(Widget<QWidget>("transactionFee"), "0.01");
    Click("minimizeOnClose");
    QTest::mouseClick(Button("okButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // 0.01 ZVL is 10,000 of the smallest unit, at 1,000,000 to one ZVL.
    EXPECT_EQ(options->getTransactionFee(), 10'000);
    EXPECT_TRUE(options->getMinimizeOnClose());
    // What a fresh reader of the store sees, and the next start.
    EXPECT_EQ(Stored("nTransactionFee").toLongLong(), 10'000);
    EXPECT_EQ(Stored("fMinimizeOnClose").toBool(), true);
    OptionsModel next;
    EXPECT_EQ(next.getTransactionFee(), 10'000);
    EXPECT_TRUE(next.getMinimizeOnClose());
}

TEST_F(OptionsDialogTest, CancelAfterEditsLeavesTheStoreAsItWas)
{
    SetOption(OptionsModel::Fee, qint64{5000});
    SetOption(OptionsModel::MinimizeToTray, true);
    SetOption(OptionsModel::Language, "de");
    // Taken after the three options are set and before the dialog exists, so any later difference
    // comes from the dialog.
    const QByteArray before = StoreBytes();
    ASSERT_FALSE(before.isEmpty());
    Open();
    ModalResponder responder;
    // One answer for ticking the proxy and one for changing the language; the other edits bring no
    // box.
    responder.Box("OK").Box("OK");
    Retype(Widget<QWidget>("transactionFee"), "7");
    Retype(Widget<QWidget>("reserveBalance"), "2");
    Click("minimizeToTray");
    // Ticks the proxy, which is off at first. This has to come before the address, port and
    // version edits, because those fields are disabled until then.
    Click("connectSocks");
    Retype(Edit("proxyIp"), "10.9.9.9");
    Retype(Edit("proxyPort"), "1234");
    Down("socksVersion");
    Down("unit");
    Widget<QValueComboBox>("lang")->setFocus();
    // Up moves from "de" to the default entry above it, a real change and so the cause of the
    // second box.
    QTest::keyClick(Widget<QValueComboBox>("lang"), Qt::Key_Up);
    Click("useBlackTheme");
    Click("minimizeCoinAge");
    EXPECT_TRUE(Button("applyButton")->isEnabled());
    QTest::mouseClick(Button("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    EXPECT_EQ(responder.Records().size(), 2);
    // Destroys the dialog before the store is compared, so that anything written while it closes
    // down would be noticed too.
    dialog.reset();

    EXPECT_EQ(StoreBytes(), before);
    EXPECT_EQ(options->getTransactionFee(), 5000);
    EXPECT_EQ(options->getReserveBalance(), 0);
    EXPECT_TRUE(options->getMinimizeToTray());
    EXPECT_EQ(options->getDisplayUnit(), VexalonUnits::ZVL);
    EXPECT_FALSE(fMinimizeCoinAge);
    ProxySetting proxy;
    EXPECT_FALSE(GetProxy(NET_IPV4, proxy));
}

TEST_F(OptionsDialogTest, ProxyTickGuardsItsFieldsAndWarnsOnce)
{
    SetOption(OptionsModel::ProxyUse, true);
    Open();
    ModalResponder responder;
    // Only the first of the three clicks may bring a box, so one answer is enough. The second
    // click ticks the proxy again and the third unticks it, both without a warning.
    responder.Box("OK");
    Click("connectSocks");
    for (const char* name : {"proxyIp", "proxyPort", "socksVersion"})
        EXPECT_FALSE(Widget<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    ASSERT_EQ(responder.Records(), QList<ModalRecord>{RestartWarning()});
    Click("connectSocks");
    for (const char* name : {"proxyIp", "proxyPort", "socksVersion"})
        EXPECT_TRUE(Widget<QWidget>(name)->isEnabled()) << name;
    Click("connectSocks");
    EXPECT_FALSE(Edit("proxyIp")->isEnabled());
    // Gives a late box time to open and be recorded; without the wait its absence would prove
    // little.
    QTest::qWait(50);
    // No second warning came.
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    EXPECT_EQ(responder.Records().size(), 1);
}

TEST_F(OptionsDialogTest, LanguageWarnsOnceAndLoadingDoesNot)
{
    SetOption(OptionsModel::Language, "en");
    ModalResponder responder;
    // Queued before Open(), yet it must remain unused while the dialog loads; the empty record
    // list after the wait shows that. The first real change of language then uses it.
    responder.Box("OK");
    Open();
    QTest::qWait(50);
    EXPECT_TRUE(responder.Records().isEmpty());
    Down("lang");  // past the last: stays
    auto* lang = Widget<QValueComboBox>("lang");
    EXPECT_EQ(lang->value(), QVariant("en"));
    QTest::keyClick(lang, Qt::Key_Up);
    EXPECT_EQ(lang->value(), QVariant("de"));
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    // A second change, from "de" to the default entry. No answer is left for another box, so one
    // would show up in the responder's failures or records.
    QTest::keyClick(lang, Qt::Key_Up);
    EXPECT_EQ(lang->value(), QVariant(QString()));
    QTest::qWait(50);
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    EXPECT_EQ(responder.Records(), QList<ModalRecord>{RestartWarning()});
}

TEST_F(OptionsDialogTest, LanguageList)
{
    Open();
    auto* lang = Widget<QValueComboBox>("lang");
    ASSERT_EQ(lang->count(), 3);
    EXPECT_EQ(lang->itemText(0), "(default)");
    EXPECT_EQ(lang->itemData(0), QVariant(QString()));
    EXPECT_EQ(lang->itemText(1), "Deutsch (de)");
    EXPECT_EQ(lang->itemData(1), QVariant("de"));
    // The name comes from QLocale, so the check follows whatever the toolkit calls English; only
    // the code in brackets is fixed.
    EXPECT_EQ(lang->itemText(2), QLocale("en").nativeLanguageName() + " (en)");
    EXPECT_EQ(lang->itemData(2), QVariant("en"));
    // An empty store: the system's language.
    EXPECT_EQ(lang->currentIndex(), 0);
}

// The proxy address on focus-out: numeric addresses only, never a name.
TEST_F(OptionsDialogTest, ProxyAddressCheckedOnFocusOut)
{
    SetOption(OptionsModel::ProxyUse, true);
    Open();
    struct Case {
        const char* text;
        bool fValid;
    };
    // Each refused text except the last is followed by an accepted one, so the table also shows
    // that a good address clears the message, the red field and the block on saving. An address
    // may carry a port, and an IPv6 address with a port needs brackets.
    const Case cases[] = {
        {"proxy.example", false}, {"10.0.0.1", true},    {"localhost", false},     {"10.0.0.1:9050", true},
        {"", false},              {"::1", true},         {"1.2.3.4.5", false},     {"[2001:db8::7]:1080", true},
        {"2001:db8::7", true},    {"tor proxy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Retype(Edit("proxyIp"), c.text);
        // Moving the focus away is what starts the check; typing alone leaves the buttons as they
        // were.
        Leave();
        if (c.fValid) {
            EXPECT_EQ(Saving(), std::make_pair(true, true));
            EXPECT_EQ(Status()->text(), "");
            EXPECT_EQ(Edit("proxyIp")->styleSheet(), "");
        } else {
            EXPECT_EQ(Saving(), std::make_pair(false, false));
            EXPECT_EQ(Status()->text(), BAD_ADDRESS);
            EXPECT_EQ(Status()->styleSheet(), "QLabel { color: red; }");
            EXPECT_EQ(Edit("proxyIp")->styleSheet(), "background:#FF8080");
            // An edit elsewhere does not enable saving.
            Click("minimizeCoinAge");
            EXPECT_EQ(Saving(), std::make_pair(false, false));
        }
    }
}

TEST_F(OptionsDialogTest, ProxyPortCheckedOnFocusOut)
{
    SetOption(OptionsModel::ProxyUse, true);
    const QByteArray before = StoreBytes();
    Open();
    // The validator refuses the digit that would pass 65,535.
    Retype(Edit("proxyPort"), "70000");
    EXPECT_EQ(Edit("proxyPort")->text(), "7000");
    Retype(Edit("proxyPort"), "65536");
    EXPECT_EQ(Edit("proxyPort")->text(), "6553");
    // The minus sign is refused on its own and the digit after it is still taken, which leaves
    // "1".
    Retype(Edit("proxyPort"), "-1");
    EXPECT_EQ(Edit("proxyPort")->text(), "1");

    // Enter in the address field presses OK without a focus-out: OK checks
    // too. In the port field Enter does nothing while the port is unfinished.
    Retype(Edit("proxyPort"), "0");
    QTest::keyClick(Edit("proxyPort"), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    Retype(Edit("proxyPort"), "9050");
    Retype(Edit("proxyIp"), "proxy.example");
    // The focus is still in the address field, so the name has not been checked yet and both
    // buttons are enabled. This is the state in which Enter could save a bad address if OK did not
    // check as well.
    ASSERT_EQ(Saving(), std::make_pair(true, true));
    ASSERT_TRUE(Button("okButton")->isDefault());
    QTest::keyClick(Edit("proxyIp"), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Status()->text(), BAD_ADDRESS);
    EXPECT_EQ(Saving(), std::make_pair(false, false));
    EXPECT_EQ(StoreBytes(), before);
    Retype(Edit("proxyIp"), "127.0.0.1");
    Leave();
    EXPECT_EQ(Saving(), std::make_pair(true, true));

    // The validator lets these texts stand while typing, as empty and zero could still grow into a
    // port, so only the focus-out check refuses them. The list ends with an empty text on purpose:
    // the part below needs a port that is still wrong.
    for (const char* text : {"", "0", "00", "8080", ""}) {
        SCOPED_TRACE(text);
        Retype(Edit("proxyPort"), text);
        EXPECT_EQ(Edit("proxyPort")->text(), text);
        Leave();
        if (QString(text) == "8080") {
            EXPECT_EQ(Saving(), std::make_pair(true, true));
            EXPECT_EQ(Status()->text(), "");
            continue;
        }
        EXPECT_EQ(Saving(), std::make_pair(false, false));
        EXPECT_EQ(Status()->text(), BAD_PORT);
        EXPECT_EQ(Status()->styleSheet(), "QLabel { color: red; }");
        EXPECT_EQ(Edit("proxyPort")->styleSheet(), "background:#FF8080");
        // An edit elsewhere does not enable saving.
        Click("minimizeToTray");
        EXPECT_EQ(Saving(), std::make_pair(false, false));
    }
    // Nothing so far has been applied, neither the refused values nor the accepted ones, so the
    // file still has its first content.
    EXPECT_EQ(StoreBytes(), before);

    // Both wrong: the address is named first; each fix in turn.
    Retype(Edit("proxyIp"), "proxy.example");
    Leave();
    EXPECT_EQ(Status()->text(), BAD_ADDRESS);
    Retype(Edit("proxyIp"), "10.0.0.2");
    Leave();
    EXPECT_EQ(Status()->text(), BAD_PORT);
    EXPECT_EQ(Saving(), std::make_pair(false, false));
    Retype(Edit("proxyPort"), "65535");
    Leave();
    EXPECT_EQ(Status()->text(), "");
    EXPECT_EQ(Saving(), std::make_pair(true, true));
    QTest::mouseClick(Button("okButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // The two fields are stored joined as address and port; 65535 is the highest port there is.
    EXPECT_EQ(Stored("addrProxy"), QVariant("10.0.0.2:65535"));
}

TEST_F(OptionsDialogTest, UnitChangeAndAmounts)
{
    Open();
    // Each amount field has a unit list of its own inside it, separate from the "unit" list that
    // sets the display unit.
    auto unitOf = [&](const char* name) {
        return Widget<VexalonAmountField>(name)->findChild<QValueComboBox*>()->value().toInt();
    };
    EXPECT_EQ(unitOf("transactionFee"), VexalonUnits::ZVL);
    EXPECT_EQ(unitOf("reserveBalance"), VexalonUnits::ZVL);
    Down("unit");
    // Not before Apply.
    EXPECT_EQ(unitOf("transactionFee"), VexalonUnits::ZVL);
    QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
    EXPECT_EQ(options->getDisplayUnit(), VexalonUnits::mZVL);
    // Applying the display unit moves the fee field to it, while the reserve field keeps ZVL.
    // Amounts typed from here on are thus read in different units.
    EXPECT_EQ(unitOf("transactionFee"), VexalonUnits::mZVL);
    EXPECT_EQ(unitOf("reserveBalance"), VexalonUnits::ZVL);
    EXPECT_FALSE(Button("applyButton")->isEnabled());

    // The fee now typed in mZVL, the reserve in ZVL.
    Retype(Widget<QWidget>("transactionFee"), "2.5");
    Retype(Widget<QWidget>("reserveBalance"), "1.75");
    QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
    // 2.5 mZVL at 1,000 each gives 2,500, and 1.75 ZVL at 1,000,000 each gives 1,750,000. Reading
    // either field in the other's unit would be wrong by a factor of 1,000.
    EXPECT_EQ(options->getTransactionFee(), 2'500);
    EXPECT_EQ(options->getReserveBalance(), 1'750'000);
    EXPECT_EQ(nTransactionFee, 2'500);
    EXPECT_EQ(nReserveBalance, 1'750'000);
    EXPECT_EQ(options->data(options->index(OptionsModel::Fee), Qt::EditRole), QVariant(qint64{2'500}));
    EXPECT_EQ(options->data(options->index(OptionsModel::ReserveBalance), Qt::EditRole),
              QVariant(qint64{1'750'000}));
}

TEST_F(OptionsDialogTest, GermanTexts)
{
    // Stands before Open() so that the dialog is built with the German texts already loaded, and
    // stays in scope to the end because the port message is looked up only when the check fails.
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    SetOption(OptionsModel::ProxyUse, true);
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Einstellungen");
    auto* tabs = Widget<QTabWidget>("tabWidget");
    EXPECT_EQ(tabs->tabText(0), "&Allgemein");
    EXPECT_EQ(tabs->tabText(3), "&Anzeige");
    EXPECT_EQ(Widget<QValueComboBox>("lang")->itemText(0), "(Standard)");
    EXPECT_EQ(Button("cancelButton")->text(), "&Abbrechen");
    Retype(Edit("proxyPort"), "0");
    Leave();
    EXPECT_EQ(Status()->text(), "Der angegebene Proxy-Port ist ungültig.");
}

} // namespace
