// The dialog of the user's options: four tabs over the options model.
#include "qt/optionsdialog.h"

#include "ui_optionsdialog.h"

#include "qt/monitoreddatamapper.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/vexalonamountfield.h"
#include "qt/vexalonunits.h"

#include "net/lookup.h"
#include "net/netaddress.h"

#include <QDir>
#include <QEvent>
#include <QIntValidator>
#include <QLocale>
#include <QMessageBox>

namespace {

// Ports 1 to 65,535. QIntValidator calls a number above its top unfinished
// while it has no more digits than the top, so "70000" could be typed; no
// further digit can bring such a number back into range.
class PortValidator : public QIntValidator
{
public:
    explicit PortValidator(QObject* parent) : QIntValidator(1, 65535, parent) {}

    // The base class judges first, and only its Intermediate is tightened here. After "7000" a
    // further "0" makes 70000, above 65535, and is refused. An empty text fails the conversion and
    // "0" is not above the top, so both stay Intermediate and can stand while typing.
    State validate(QString& input, int& pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        bool fOk = false;
        const qlonglong n = input.toLongLong(&fOk);
        if (state == Intermediate && fOk && n > top()) return Invalid;
        return state;
    }
};

} // namespace

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::OptionsDialog),
      model(nullptr),
      mapper(nullptr),
      fProxyWarningShown(false),
      fLangWarningShown(false),
      fProxyAddressValid(true),
      fProxyPortValid(true)
{
    ui->setupUi(this);

    // The proxy widgets follow the tick of "Connect through SOCKS proxy".
    ui->proxyIp->setEnabled(false);
    ui->proxyPort->setEnabled(false);
    ui->proxyPort->setValidator(new PortValidator(this));
    ui->socksVersion->setEnabled(false);
    ui->socksVersion->addItem("5", 5);
    ui->socksVersion->addItem("4", 4);
    ui->socksVersion->setCurrentIndex(0);

    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyIp, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->proxyPort, &QWidget::setEnabled);
    connect(ui->connectSocks, &QCheckBox::toggled, ui->socksVersion, &QWidget::setEnabled);
    // clicked comes only from the user, while toggled above also fires when the mapper loads the
    // stored tick; loading thus sets the three fields without raising the warning.
    connect(ui->connectSocks, &QCheckBox::clicked, this, &OptionsDialog::showRestartWarning_Proxy);

    // The validator lets an empty port and "0" stand as unfinished input, so
    // the port is checked on focus-out like the address.
    ui->proxyIp->installEventFilter(this);
    ui->proxyPort->installEventFilter(this);

    // The languages the program carries, after the system's own.
    ui->lang->addItem(QString("(") + tr("default") + QString(")"), QString());
    for (const QString& langStr : QDir(":/translations").entryList()) {
        const QLocale locale(langStr);
        if (langStr.contains("_"))
            ui->lang->addItem(locale.nativeLanguageName() + QString(" - ") + locale.nativeTerritoryName() +
                                  QString(" (") + langStr + QString(")"),
                              langStr);
        else
            ui->lang->addItem(locale.nativeLanguageName() + QString(" (") + langStr + QString(")"), langStr);
    }

    ui->unit->setModel(new VexalonUnits(this));

    mapper = new MonitoredDataMapper(this);
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    // The options are rows of a list, so the mapper's sections must be rows and its current index
    // a column; toFirst() in setModel() then selects column 0 and fills the widgets.
    mapper->setOrientation(Qt::Vertical);
    connect(mapper, &MonitoredDataMapper::viewModified, this, &OptionsDialog::enableApplyButton);
    // The mapper emits this after it has filled the widgets, which undoes the Apply that their
    // change signals switched on.
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this, &OptionsDialog::disableApplyButton);
    connect(this, &OptionsDialog::proxyIpValid, this, &OptionsDialog::handleProxyIpValid);
    connect(this, &OptionsDialog::proxyPortValid, this, &OptionsDialog::handleProxyPortValid);
}

OptionsDialog::~OptionsDialog()
{
    // The fields lose focus while the dialog's children go; the filter must
    // not see that.
    ui->proxyIp->removeEventFilter(this);
    ui->proxyPort->removeEventFilter(this);
    // Frees only the struct of pointers; the widgets are children of the dialog and are deleted
    // afterwards by the base class destructor.
    delete ui;
}

void OptionsDialog::setModel(OptionsModel* modelIn)
{
    model = modelIn;
    if (model) {
        connect(model, &OptionsModel::displayUnitChanged, this, &OptionsDialog::updateDisplayUnit);

        // setModel() drops earlier mappings, so it has to come before the addMapping() calls.
        mapper->setModel(model);
        mapper->addMapping(ui->transactionFee, OptionsModel::Fee);
        mapper->addMapping(ui->reserveBalance, OptionsModel::ReserveBalance);
        mapper->addMapping(ui->vexalonAtStartup, OptionsModel::StartAtStartup);
        mapper->addMapping(ui->mapPortUpnp, OptionsModel::MapPortUPnP);
        // submit() writes the rows in the order they are mapped here. With the proxy on, the tick
        // must go before the address and port, whose setData() starts from the proxy the node then
        // uses, and the port is joined to the address stored just before it.
        mapper->addMapping(ui->connectSocks, OptionsModel::ProxyUse);
        mapper->addMapping(ui->proxyIp, OptionsModel::ProxyIP);
        mapper->addMapping(ui->proxyPort, OptionsModel::ProxyPort);
        mapper->addMapping(ui->socksVersion, OptionsModel::ProxySocksVersion);
        mapper->addMapping(ui->minimizeToTray, OptionsModel::MinimizeToTray);
        mapper->addMapping(ui->minimizeOnClose, OptionsModel::MinimizeOnClose);
        mapper->addMapping(ui->lang, OptionsModel::Language);
        mapper->addMapping(ui->unit, OptionsModel::DisplayUnit);
        mapper->addMapping(ui->coinControlFeatures, OptionsModel::CoinControlFeatures);
        mapper->addMapping(ui->minimizeCoinAge, OptionsModel::MinimizeCoinAge);
        mapper->addMapping(ui->useBlackTheme, OptionsModel::UseBlackTheme);
        mapper->toFirst();
    }

    // Loading goes through data() and emits no displayUnitChanged, so the fee field gets its unit
    // here.
    updateDisplayUnit();

    // Only now, so that loading the widgets does not warn.
    connect(ui->lang, &QValueComboBox::valueChanged, this, &OptionsDialog::showRestartWarning_Lang);

    disableApplyButton();
}

void OptionsDialog::enableApplyButton()
{
    // The flags hold the result of the last check, not of the text now in the fields: after a
    // failed check, typing cannot enable Apply until a new check passes.
    ui->applyButton->setEnabled(fProxyAddressValid && fProxyPortValid);
}

void OptionsDialog::disableApplyButton()
{
    ui->applyButton->setEnabled(false);
}

void OptionsDialog::enableSaveButtons()
{
    if (fProxyAddressValid && fProxyPortValid) setSaveButtonState(true);
}

void OptionsDialog::disableSaveButtons()
{
    setSaveButtonState(false);
}

void OptionsDialog::setSaveButtonState(bool fState)
{
    ui->applyButton->setEnabled(fState);
    ui->okButton->setEnabled(fState);
}

// No connect() names this slot: setupUi() binds it through the pattern on_<object>_<signal>, so
// renaming the slot or the button alone would leave OK without effect.
void OptionsDialog::on_okButton_clicked()
{
    // Enter in a proxy field presses OK without a focus-out.
    if (!checkProxy()) return;
    mapper->submit();
    accept();
}

void OptionsDialog::on_cancelButton_clicked()
{
    reject();
}

void OptionsDialog::on_applyButton_clicked()
{
    if (!checkProxy()) return;
    mapper->submit();
    // checkProxy() has just enabled both buttons through showProxyState(), so Apply is switched
    // off again once the edits are stored.
    disableApplyButton();
}

void OptionsDialog::showRestartWarning_Proxy()
{
    if (fProxyWarningShown) return;
    // Set before the box opens, because its event loop delivers further signals while it is shown.
    fProxyWarningShown = true;
    QMessageBox::warning(this, tr("Warning"), tr("This setting will take effect after restarting Zelvo."),
                         QMessageBox::Ok);
}

void OptionsDialog::showRestartWarning_Lang()
{
    if (fLangWarningShown) return;
    fLangWarningShown = true;
    QMessageBox::warning(this, tr("Warning"), tr("This setting will take effect after restarting Zelvo."),
                         QMessageBox::Ok);
}

void OptionsDialog::updateDisplayUnit()
{
    // The reserve keeps the unit it starts with.
    if (model) ui->transactionFee->setDisplayUnit(model->getDisplayUnit());
}

void OptionsDialog::handleProxyIpValid(QValidatedLineEdit* object, bool fState)
{
    fProxyAddressValid = fState;
    showProxyState(object, fState);
}

void OptionsDialog::handleProxyPortValid(QValidatedLineEdit* object, bool fState)
{
    fProxyPortValid = fState;
    showProxyState(object, fState);
}

void OptionsDialog::showProxyState(QValidatedLineEdit* object, bool fState)
{
    if (!fState) object->setValid(false);
    if (fProxyAddressValid && fProxyPortValid) {
        setSaveButtonState(true);
        ui->statusLabel->clear();
        return;
    }
    setSaveButtonState(false);
    ui->statusLabel->setStyleSheet("QLabel { color: red; }");
    // When both checks fail the address is named; once it passes, the next call names the port.
    ui->statusLabel->setText(!fProxyAddressValid ? tr("The supplied proxy address is invalid.")
                                                 : tr("The supplied proxy port is invalid."));
}

bool OptionsDialog::proxyAddressAcceptable() const
{
    CNetEndpoint addr;
    return LookupNumeric(ui->proxyIp->text().toUtf8().constData(), addr);
}

bool OptionsDialog::proxyPortAcceptable() const
{
    // validate() takes the text and the position by reference and may change them, so it works on
    // copies. Intermediate counts as refused: an empty port or "0" can be typed but fails here,
    // while "9050" passes.
    QString text = ui->proxyPort->text();
    int pos = 0;
    return ui->proxyPort->validator()->validate(text, pos) == QValidator::Acceptable;
}

bool OptionsDialog::checkProxy()
{
    // Both checks run even when the first fails, so each bad field gets marked. Sender and
    // receiver are the same object in one thread, so the handlers have set both flags before emit
    // returns and the last line reads fresh results.
    emit proxyIpValid(ui->proxyIp, proxyAddressAcceptable());
    emit proxyPortValid(ui->proxyPort, proxyPortAcceptable());
    return fProxyAddressValid && fProxyPortValid;
}

bool OptionsDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (object == ui->proxyIp) emit proxyIpValid(ui->proxyIp, proxyAddressAcceptable());
        if (object == ui->proxyPort) emit proxyPortValid(ui->proxyPort, proxyPortAcceptable());
    }
    // The focus-out is only observed: reporting it as handled would keep it from the field itself.
    return QDialog::eventFilter(object, event);
}
