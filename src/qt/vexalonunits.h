// Amount units of the desktop interface: amounts (signed 64-bit counts of base
// units, 1,000,000 to the coin) as text in ZVL, mZVL or μZVL and back, and a
// list model of the units for the unit choosers.
#ifndef ZELVO_QT_VEXALONUNITS_H
#define ZELVO_QT_VEXALONUNITS_H

#include <QAbstractListModel>
#include <QList>
#include <QString>

// Formatting and parsing never use the locale: "." is the decimal point and
// there are no group separators. Units are given as int; any value outside
// Unit is an invalid unit.
class VexalonUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit VexalonUnits(QObject* parent = nullptr);

    enum Unit {
        ZVL = 0,
        mZVL = 1,
        uZVL = 2,
    };

    // The unit's value, for the choosers: the toolkit's first user role.
    enum RoleIndex {
        UnitRole = Qt::UserRole,
    };

    // ZVL, mZVL, uZVL, in this order.
    static QList<Unit> availableUnits();
    // True for the three units.
    static bool valid(int unit);
    // "ZVL", "mZVL" or "μZVL"; "???" for an invalid unit.
    static QString name(int unit);
    // The unit spelt out (translated), for tool tips; "???" for an invalid unit.
    static QString description(int unit);
    // Base units per unit: 1,000,000 (ZVL, and any invalid unit), 1,000, 1.
    static qint64 factor(int unit);
    // Digits before the point that the largest amount needs: 8, 11, 14; 0 when invalid.
    static int amountDigits(int unit);
    // Digits after the point: 6, 3, 0; 0 when invalid.
    static int decimals(int unit);
    // n in the unit without the unit's name: the whole part, "." and the
    // fraction padded to the unit's decimals, trailing zeros removed down to two
    // ("1.50", "1.2345"; in μZVL always ".0"); "-" in front of a negative
    // amount, "+" in front of a positive one when fPlus. Empty for an invalid unit.
    static QString format(int unit, qint64 n, bool fPlus = false);
    // format, one blank and the unit's name.
    static QString formatWithUnit(int unit, qint64 n, bool fPlus = false);
    // Reads an amount typed in the unit: a whole part (a leading sign goes with
    // it) and at most the unit's decimals after one ".". False for an invalid
    // unit, an empty text, more than one ".", too many decimals or more than 18
    // digits in all; val_out is then untouched. Otherwise the digits are read
    // as a base-10 integer: the result is whether that worked, and val_out (when
    // given) receives the value, 0 when it did not.
    static bool parse(int unit, const QString& value, qint64* val_out);

    // The list model: one row per unit of availableUnits.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display and edit role: the name; tool tip: the description; UnitRole: the
    // unit. An empty variant for other roles and rows.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<Unit> unitlist;
};

#endif // ZELVO_QT_VEXALONUNITS_H
