// The about box: the picture, the product's name and version, the notices.
#ifndef ZELVO_QT_ABOUTDIALOG_H
#define ZELVO_QT_ABOUTDIALOG_H

#include <QDialog>

class ClientModel;

namespace Ui {
class AboutDialog;
}

// The about picture on the left; on the right the name with the version
// ("versionLabel": the placeholder "1.3.0" until a client model gives the
// full version), the copyright and licence notices (selectable by mouse and
// keyboard; the licence link opens in the browser) and OK. GUI thread only.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Not owned; null keeps the placeholder.
    void setModel(ClientModel* model);

private slots:
    void on_buttonBox_accepted();

private:
    Ui::AboutDialog* ui;
};

#endif // ZELVO_QT_ABOUTDIALOG_H
