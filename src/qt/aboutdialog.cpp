// The about box: the picture, the product's name and version, the notices.
#include "qt/aboutdialog.h"

#include "ui_aboutdialog.h"

#include "qt/clientmodel.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::setModel(ClientModel* model)
{
    if (model) ui->versionLabel->setText(model->formatFullVersion());
}

void AboutDialog::on_buttonBox_accepted()
{
    close();
}
