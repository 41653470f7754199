// A combo box whose value is the current item's data in one role.
#include "qt/qvaluecombobox.h"

#include <QStyledItemDelegate>

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent)
{
    // A styled delegate lets style sheets reach the items of the pop-up list.
    // The box does not take ownership of its delegate, so it is the delegate's
    // parent.
    setItemDelegate(new QStyledItemDelegate(this));
    connect(this, &QComboBox::currentIndexChanged, this, &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const
{
    return itemData(currentIndex(), role);
}

void QValueComboBox::setValue(const QVariant& value)
{
    setCurrentIndex(findData(value, role, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void QValueComboBox::setRole(int roleIn)
{
    role = roleIn;
}

void QValueComboBox::handleSelectionChanged(int)
{
    emit valueChanged();
}
