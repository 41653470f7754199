// A combo box whose value is the current item's data in one role.
#ifndef ZELVO_QT_QVALUECOMBOBOX_H
#define ZELVO_QT_QVALUECOMBOBOX_H

#include <QComboBox>
#include <QVariant>

// The value is the user property, so a data widget mapper reads and writes it.
class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    // The current item's data in the role; an invalid variant without a
    // current item.
    QVariant value() const;
    // Makes the first item whose data equals the value exactly current (text
    // compares case-sensitively); when none does, no item is current.
    void setValue(const QVariant& value);

    // The role that holds the values; Qt::UserRole at first.
    void setRole(int role);

signals:
    void valueChanged();

private slots:
    void handleSelectionChanged(int idx);

private:
    int role = Qt::UserRole;
};

#endif // ZELVO_QT_QVALUECOMBOBOX_H
