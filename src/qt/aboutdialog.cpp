#include "qt/aboutdialog.h"

#include "qt/clientmodel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), versionLabel(new QLabel("1.3.0", this))
{
    setObjectName("AboutDialog");
    setWindowTitle(tr("About Zelvo"));
    versionLabel->setObjectName("versionLabel");
    QDialogButtonBox* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(versionLabel);
    layout->addWidget(buttonBox);
}

void AboutDialog::setModel(ClientModel* model)
{
    if (model) versionLabel->setText(model->formatFullVersion());
}
