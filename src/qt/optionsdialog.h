// The dialog of the user's options: four tabs over the options model.
#ifndef ZELVO_QT_OPTIONSDIALOG_H
#define ZELVO_QT_OPTIONSDIALOG_H

#include <QDialog>

class MonitoredDataMapper;
class OptionsModel;
class QValidatedLineEdit;

namespace Ui {
class OptionsDialog;
}

// Main (fee, reserve, start on login), Network (port mapping, SOCKS proxy),
// Window (tray behaviour) and Display (language, unit, coin control, coin
// selector, dark theme), each widget bound to its row of the options model
// by a manual-submit mapper. Nothing reaches the model before OK or Apply;
// Apply is enabled exactly while there are edits to store. The proxy address
// (a numeric IPv4 or IPv6 address, never looked up by name) and the port (1
// to 65,535) are checked when their field loses focus, and again by OK and
// Apply; while either failed, OK and Apply are disabled and a red status
// line names it. Each restart warning (proxy, language) shows at most once
// per dialog. GUI thread only.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // Not owned; may be null. Loads every widget from the model, then
    // disables Apply.
    void setModel(OptionsModel* model);

protected:
    // Focus-out of the proxy address or port: checks the field and emits
    // proxyIpValid or proxyPortValid with the result.
    bool eventFilter(QObject* object, QEvent* event) override;

signals:
    void proxyIpValid(QValidatedLineEdit* object, bool fValid);
    void proxyPortValid(QValidatedLineEdit* object, bool fValid);

private slots:
    // Enables Apply, unless the proxy address or port is refused.
    void enableApplyButton();
    void disableApplyButton();
    // Enables OK and Apply, unless the proxy address or port is refused.
    void enableSaveButtons();
    void disableSaveButtons();
    void setSaveButtonState(bool fState);
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_applyButton_clicked();
    void showRestartWarning_Proxy();
    void showRestartWarning_Lang();
    void updateDisplayUnit();
    void handleProxyIpValid(QValidatedLineEdit* object, bool fState);
    void handleProxyPortValid(QValidatedLineEdit* object, bool fState);

private:
    Ui::OptionsDialog* ui;
    OptionsModel* model;
    MonitoredDataMapper* mapper;
    bool fProxyWarningShown;
    bool fLangWarningShown;
    bool fProxyAddressValid;
    bool fProxyPortValid;

    bool proxyAddressAcceptable() const;
    bool proxyPortAcceptable() const;
    // Shows the state of both proxy checks: the save buttons, the field and
    // the status line.
    void showProxyState(QValidatedLineEdit* object, bool fState);
    // Runs both checks as a focus-out would; true when both pass.
    bool checkProxy();
};

#endif // ZELVO_QT_OPTIONSDIALOG_H
