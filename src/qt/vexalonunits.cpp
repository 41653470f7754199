// Amount units: names, factors, text form and the unit list model.
#include "qt/vexalonunits.h"

// Converts between whole base-unit counts and decimal text, and offers the units as rows of a list
// model. Amounts are integers throughout, with the micro unit as the base (factor 1), so no
// floating-point rounding enters. Formatting and parsing share the same factor and decimals
// tables, which must agree: each factor is ten to the power of its decimals. The model side reads
// a unit list filled once at construction.
VexalonUnits::VexalonUnits(QObject* parent) : QAbstractListModel(parent), unitlist(availableUnits()) {}

QList<VexalonUnits::Unit> VexalonUnits::availableUnits()
{
    return {ZVL, mZVL, uZVL};
}

bool VexalonUnits::valid(int unit)
{
    return unit == ZVL || unit == mZVL || unit == uZVL;
}

QString VexalonUnits::name(int unit)
{
    switch (unit) {
    case ZVL: return QStringLiteral("ZVL");
    case mZVL: return QStringLiteral("mZVL");
    case uZVL: return QString(QChar(0x03BC)) + QStringLiteral("ZVL");  // Greek small letter mu
    default: return QStringLiteral("???");
    }
}

QString VexalonUnits::description(int unit)
{
    switch (unit) {
    case ZVL: return tr("Zelvo");
    case mZVL: return tr("Milli-Zelvo (1 / 1,000)");
    case uZVL: return tr("Micro-Zelvo (1 / 1,000,000)");
    default: return QStringLiteral("???");
    }
}

// An unknown unit gets the ZVL factor, so the result is never zero and can be used as a divisor.
qint64 VexalonUnits::factor(int unit)
{
    switch (unit) {
    case mZVL: return 1'000;
    case uZVL: return 1;
    default: return 1'000'000;
    }
}

// Digits before the point; together with decimals() they add up to 14 for each valid unit.
int VexalonUnits::amountDigits(int unit)
{
    switch (unit) {
    case ZVL: return 8;
    case mZVL: return 11;
    case uZVL: return 14;
    default: return 0;
    }
}

int VexalonUnits::decimals(int unit)
{
    switch (unit) {
    case ZVL: return 6;
    case mZVL: return 3;
    default: return 0;
    }
}

QString VexalonUnits::format(int unit, qint64 n, bool fPlus)
{
    if (!valid(unit)) return QString();
    // The magnitude is taken unsigned, so that the most negative amount has one.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    const quint64 coin = static_cast<quint64>(factor(unit));
    const int num_decimals = decimals(unit);
    QString quotient_str = QString::number(magnitude / coin);
    // Left-pads with zeros to keep place value: 1000005 in ZVL leaves remainder 5, which becomes
    // "000005".
    QString remainder_str = QString::number(magnitude % coin).rightJustified(num_decimals, '0');

    // Keep at least two fraction digits.
    int nTrim = 0;
    // Stops at index 2, so 1500000 in ZVL gives "500000", trimmed to "50", and the text is "1.50".
    for (int i = remainder_str.size() - 1; i >= 2 && remainder_str.at(i) == '0'; --i) ++nTrim;
    remainder_str.chop(nTrim);

    if (n < 0)
        quotient_str.insert(0, '-');
    else if (fPlus && n > 0)
        quotient_str.insert(0, '+');
    return quotient_str + QString(".") + remainder_str;
}

QString VexalonUnits::formatWithUnit(int unit, qint64 n, bool fPlus)
{
    return format(unit, n, fPlus) + QString(" ") + name(unit);
}

bool VexalonUnits::parse(int unit, const QString& value, qint64* val_out)
{
    if (!valid(unit) || value.isEmpty()) return false;
    const int num_decimals = decimals(unit);
    const QStringList parts = value.split(".");
    if (parts.size() > 2) return false;

    const QString whole = parts[0];
    const QString decimals = parts.size() > 1 ? parts[1] : QString();
    // Excess fraction digits are refused, not rounded.
    if (decimals.size() > num_decimals) return false;

    // Longer numbers would overflow 63 bits.
    const QString str = whole + decimals.leftJustified(num_decimals, '0');
    // A sign and leading zeros count towards the 18 characters too.
    if (str.size() > 18) return false;

    bool ok = false;
    // With the fraction padded, the joined digits already are base units: "1.5" in mZVL becomes
    // "1500".
    const qint64 retvalue = str.toLongLong(&ok, 10);
    // Written even when the conversion fails, then with 0, so callers must check the return value.
    if (val_out) *val_out = retvalue;
    return ok;
}

int VexalonUnits::rowCount(const QModelIndex& parent) const
{
    return unitlist.size();
}

QVariant VexalonUnits::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An invalid index has row -1 and ends here.
    if (row < 0 || row >= unitlist.size()) return QVariant();
    const Unit unit = unitlist.at(row);
    switch (role) {
    case Qt::EditRole:
    case Qt::DisplayRole: return name(unit);
    case Qt::ToolTipRole: return description(unit);
    case UnitRole: return static_cast<int>(unit);
    default: return QVariant();
    }
}
