// Entry of an amount of coins: a number and its display unit.
#ifndef ZELVO_QT_VEXALONAMOUNTFIELD_H
#define ZELVO_QT_VEXALONAMOUNTFIELD_H

#include <QWidget>

class QDoubleSpinBox;
class QValueComboBox;

// A spin box for the number (C locale, no group separators; a typed comma
// enters the decimal point) beside a chooser of the unit. The amount is read
// and written in base units; changing the unit keeps it and shows it in the
// new unit. The value is the user property, so a data widget mapper reads and
// writes base units. GUI thread only.
class VexalonAmountField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY textChanged USER true)

public:
    explicit VexalonAmountField(QWidget* parent = nullptr);

    // The text read in the current unit (VexalonUnits::parse); 0 when it does
    // not parse (an empty field too). *valid, when given, tells whether it did.
    qint64 value(bool* valid = nullptr) const;
    // Shows the amount in the current unit. An amount below 0 or above what
    // the unit can show leaves the field empty and marked invalid, so value
    // then reports invalid: a spin box would clamp it to a different amount.
    void setValue(qint64 value);

    // The invalid look ("background:#FF8080") or the plain one on the number.
    void setValid(bool valid);
    // Valid when the number is not zero and the text parses; shows the result
    // with setValid and returns it.
    bool validate();

    // Selects the unit; a change shows the amount in it.
    void setDisplayUnit(int unit);

    // An empty number and the first unit.
    void clear();

    // Tab order prev → the number (the unit is not in the chain); returns the
    // number's spin box.
    QWidget* setupTabChain(QWidget* prev);

    // The largest amount in base units that the unit can show.
    static qint64 maximum(int unit);

signals:
    // The number's text changed.
    void textChanged();

protected:
    // On the spin box: focus in clears the invalid look; the comma key (press
    // and release) becomes the full-stop key with the text ".".
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void unitChanged(int idx);

private:
    QDoubleSpinBox* amount;
    QValueComboBox* unit;
    int currentUnit = -1;

    // The spin box's text; empty when it shows nothing.
    QString text() const;
    // Empty: clears the spin box; else the text as a number, shown with the
    // spin box's decimals.
    void setText(const QString& text);
};

#endif // ZELVO_QT_VEXALONAMOUNTFIELD_H
