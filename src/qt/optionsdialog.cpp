#include "qt/optionsdialog.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), model(nullptr)
{
    setObjectName("OptionsDialog");
    setWindowTitle(tr("Options"));
    setModal(true);
    QDialogButtonBox* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(buttonBox);
}

void OptionsDialog::setModel(OptionsModel* modelIn)
{
    model = modelIn;
}
