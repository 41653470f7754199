// Entry of an amount of coins: a number and its display unit.
#include "qt/vexalonamountfield.h"

#include "qt/qvaluecombobox.h"
#include "qt/vexalonunits.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>

#include <cmath>

VexalonAmountField::VexalonAmountField(QWidget* parent) : QWidget(parent)
{
    amount = new QDoubleSpinBox(this);
    amount->setLocale(QLocale::c());
    amount->setDecimals(8);
    amount->installEventFilter(this);
    amount->setMaximumWidth(170);
    amount->setSingleStep(0.001);

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->addWidget(amount);
    unit = new QValueComboBox(this);
    // The unit model is set before the index signal is connected, so the first selection it makes
    // does not reach unitChanged; the constructor's own call at the end does that work once.
    unit->setModel(new VexalonUnits(this));
    layout->addWidget(unit);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    setFocusPolicy(Qt::TabFocus);
    // Focus given to the field goes on to the number, so a caller can treat the field as one
    // input.
    setFocusProxy(amount);

    // The spin box's valueChanged(QString) of old is textChanged(QString) now.
    connect(amount, &QDoubleSpinBox::textChanged, this, &VexalonAmountField::textChanged);
    connect(unit, &QComboBox::currentIndexChanged, this, &VexalonAmountField::unitChanged);

    // Sets the decimals and the maximum of the first unit; the field stays empty.
    unitChanged(unit->currentIndex());
}

QString VexalonAmountField::text() const
{
    if (amount->text().isEmpty()) return QString();
    return amount->text();
}

void VexalonAmountField::setText(const QString& text)
{
    if (text.isEmpty())
        amount->clear();
    else
        amount->setValue(text.toDouble());
}

void VexalonAmountField::clear()
{
    // The number goes first: the change of unit calls unitChanged, which would otherwise read the
    // old amount and show it in the first unit.
    amount->clear();
    unit->setCurrentIndex(0);
}

bool VexalonAmountField::validate()
{
    bool valid = true;
    if (amount->value() == 0.0) valid = false;
    // The zero test reads the number and this one the text, so an empty box, whose text does not
    // parse, is refused too.
    if (valid && !VexalonUnits::parse(currentUnit, text(), nullptr)) valid = false;
    setValid(valid);
    return valid;
}

void VexalonAmountField::setValid(bool valid)
{
    amount->setStyleSheet(valid ? QString() : QString("background:#FF8080"));
}

bool VexalonAmountField::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        setValid(true);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const QKeyEvent* keyEvent = static_cast<const QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Comma) {
            // Whatever the keyboard layout, a comma enters the decimal point.
            QKeyEvent periodKeyEvent(event->type(), Qt::Key_Period, keyEvent->modifiers(), ".",
                                     keyEvent->isAutoRepeat(), keyEvent->count());
            // The replacement carries the full-stop key, so it passes this filter on its second
            // way through and does not loop; returning true keeps the comma itself from the spin
            // box.
            QCoreApplication::sendEvent(object, &periodKeyEvent);
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

QWidget* VexalonAmountField::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, amount);
    return amount;
}

qint64 VexalonAmountField::value(bool* valid_out) const
{
    qint64 val_out = 0;
    const bool valid = VexalonUnits::parse(currentUnit, text(), &val_out);
    if (valid_out) *valid_out = valid;
    return valid ? val_out : 0;
}

qint64 VexalonAmountField::maximum(int unitIn)
{
    // Counted in whole numbers to stay exact. With 8 digits, 8 decimals and a factor of 100000000,
    // say, this gives 10000000000000000 - 1 = 9999999999999999, shown as 99999999.99999999.
    qint64 nWhole = 1;
    for (int i = 0; i < VexalonUnits::amountDigits(unitIn); i++) nWhole *= 10;
    qint64 nFraction = 1;
    for (int i = 0; i < VexalonUnits::decimals(unitIn); i++) nFraction *= 10;
    // 10^digits whole units less the unit's smallest step, in base units.
    return nWhole * VexalonUnits::factor(unitIn) - VexalonUnits::factor(unitIn) / nFraction;
}

void VexalonAmountField::setValue(qint64 value)
{
    if (value < 0 || value > maximum(currentUnit)) {
        setText(QString());
        setValid(false);
        return;
    }
    setText(VexalonUnits::format(currentUnit, value));
}

void VexalonAmountField::unitChanged(int idx)
{
    unit->setToolTip(unit->itemData(idx, Qt::ToolTipRole).toString());

    const int newUnit = unit->itemData(idx, VexalonUnits::UnitRole).toInt();

    // The amount as it stands, read in the old unit.
    bool valid = false;
    // Must come before currentUnit changes, as value parses with it. "1.5" in a unit of factor
    // 100000000, say, is 150000000, which a unit of factor 100000 then shows as 1500.
    const qint64 currentValue = value(&valid);

    currentUnit = newUnit;

    // The decimals go first: the maximum is computed from them, and a spin box rounds its maximum
    // to the decimals it has.
    amount->setDecimals(VexalonUnits::decimals(currentUnit));
    amount->setMaximum(std::pow(10.0, VexalonUnits::amountDigits(currentUnit)) -
                       std::pow(10.0, -amount->decimals()));

    if (valid)
        setValue(currentValue);  // the same base units, shown in the new unit
    else
        setText(QString());
    setValid(true);
}

void VexalonAmountField::setDisplayUnit(int newUnit)
{
    unit->setValue(newUnit);
}
