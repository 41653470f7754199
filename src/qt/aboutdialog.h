// The about box: the product's name and version.
#ifndef ZELVO_QT_ABOUTDIALOG_H
#define ZELVO_QT_ABOUTDIALOG_H

#include <QDialog>

class ClientModel;
class QLabel;

// For now the box holds only its title and the version label
// ("versionLabel"), which shows the placeholder "1.3.0" until a client model
// gives the version. The picture and the notices come with the box's own
// work. GUI thread only.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // Not owned; null keeps the placeholder.
    void setModel(ClientModel* model);

private:
    QLabel* versionLabel;
};

#endif // ZELVO_QT_ABOUTDIALOG_H
