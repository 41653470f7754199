// Tests of the amount units: the text form both ways, in any locale, and the
// unit list model.
#include "qt/vexalonunits.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The locale must never show in an amount; the German one uses "," as its
// decimal point and "." to group digits.
class Locales : public testing::TestWithParam<QLocale::Language>
{
protected:
    // Every parameterized test below runs with this locale as the process-wide default, so code
    // that builds a QLocale without naming one would pick up the comma.
    void SetUp() override { QLocale::setDefault(QLocale(GetParam())); }
    // The default locale is global to the process. Without this reset, tests that run later would
    // inherit the German one.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Runs once per locale against the same expected texts, so any influence of the locale shows as a
// mismatch in one of the two runs.
TEST_P(Locales, Format)
{
    struct Case { int unit; qint64 n; bool plus; const char* text; };
    // Trailing zeros are cut, but ZVL and mZVL keep at least two decimals: 1'500'000 is 1 with a
    // rest of 500000, shown as "1.50", while 1'234'500 keeps all four digits of "1.2345". uZVL has
    // no decimals and still gets ".0". The plus sign goes to positive amounts only, not to zero.
    // The minimum of qint64 is listed because its magnitude does not fit a positive qint64, so
    // simply negating it would overflow. An unknown unit gives an empty text.
    const Case cases[] = {
        {VexalonUnits::ZVL, 0, false, "0.00"},
        {VexalonUnits::ZVL, 0, true, "0.00"},
        {VexalonUnits::ZVL, -1, false, "-0.000001"},
        {VexalonUnits::ZVL, 1'500'000, false, "1.50"},
        {VexalonUnits::ZVL, 1'234'500, false, "1.2345"},
        {VexalonUnits::ZVL, 1'000'000, false, "1.00"},
        {VexalonUnits::ZVL, 5'000'000, true, "+5.00"},
        {VexalonUnits::ZVL, -5'000'000, true, "-5.00"},
        {VexalonUnits::ZVL, 123'456'789'012'345'678, false, "123456789012.345678"},
        {VexalonUnits::ZVL, std::numeric_limits<qint64>::min(), false, "-9223372036854.775808"},
        {VexalonUnits::mZVL, 1'500, false, "1.50"},
        {VexalonUnits::mZVL, 1, false, "0.001"},
        {VexalonUnits::mZVL, -1'230, false, "-1.23"},
        {VexalonUnits::uZVL, 42, false, "42.0"},
        {VexalonUnits::uZVL, 1'234, true, "+1234.0"},
        {3, 1'000'000, false, ""},
        {-1, 1'000'000, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VexalonUnits::format(c.unit, c.n, c.plus), QString::fromUtf8(c.text)) << c.unit << " " << c.n;

    EXPECT_EQ(VexalonUnits::formatWithUnit(VexalonUnits::ZVL, 1'500'000), "1.50 ZVL");
    // The prefix is a Greek letter outside ASCII, so the expected text is decoded from UTF-8
    // explicitly.
    EXPECT_EQ(VexalonUnits::formatWithUnit(VexalonUnits::uZVL, 7, true), QString::fromUtf8("+7.0 \u03BCZVL"));
}

TEST_P(Locales, Parse)
{
    struct Case { int unit; const char* text; bool ok; qint64 value; };
    // The value in a refused row is only a filler and is not compared. The number of decimals
    // allowed follows the unit: "0.001" is one base unit in mZVL, and "0.0001" is refused. For
    // uZVL "7." passes but "7.0" does not, although format writes that form. Digits are limited to
    // 18 in total, 12 before the point and 6 after it in the longest accepted row; a 19-digit
    // number may exceed qint64.
    const Case cases[] = {
        {VexalonUnits::ZVL, "1.5", true, 1'500'000},
        {VexalonUnits::ZVL, ".5", true, 500'000},
        {VexalonUnits::ZVL, "5.", true, 5'000'000},
        {VexalonUnits::ZVL, "-1.5", true, -1'500'000},
        {VexalonUnits::ZVL, "0.000001", true, 1},
        {VexalonUnits::ZVL, "1.123456", true, 1'123'456},
        {VexalonUnits::ZVL, "1.1234567", false, 0},  // seven decimals
        {VexalonUnits::ZVL, "1.2.3", false, 0},
        {VexalonUnits::ZVL, "1,5", false, 0},        // never the locale's point
        {VexalonUnits::ZVL, "1 000", false, 0},
        {VexalonUnits::ZVL, "abc", false, 0},
        {VexalonUnits::ZVL, "999999999999.999999", true, 999'999'999'999'999'999},  // 18 digits
        {VexalonUnits::ZVL, "9999999999999.999999", false, 0},                      // 19 digits
        {VexalonUnits::mZVL, "0.001", true, 1},
        {VexalonUnits::mZVL, "2.5", true, 2'500},
        {VexalonUnits::mZVL, "0.0001", false, 0},
        {VexalonUnits::uZVL, "7", true, 7},
        {VexalonUnits::uZVL, "7.0", false, 0},
        {VexalonUnits::uZVL, "7.", true, 7},
        {3, "1", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -42, so a successful parse that forgot to store its result would fail the
        // comparison.
        qint64 value = -42;
        EXPECT_EQ(VexalonUnits::parse(c.unit, QString::fromUtf8(c.text), &value), c.ok) << c.unit << " " << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.unit << " " << c.text;
        }
    }

    // A refusal before the digits are read leaves the amount untouched; a text
    // that fails only as a number stores 0.
    qint64 value = 77;
    EXPECT_FALSE(VexalonUnits::parse(VexalonUnits::ZVL, "", &value));
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(VexalonUnits::parse(VexalonUnits::ZVL, "1.2.3", &value));
    EXPECT_EQ(value, 77);
    // This text has no surplus point or decimals to refuse, so it gets as far as the number
    // conversion, and the earlier 77 is overwritten.
    EXPECT_FALSE(VexalonUnits::parse(VexalonUnits::ZVL, "1x", &value));
    EXPECT_EQ(value, 0);
    // The output pointer is optional, for a caller that only wants to know whether the text is
    // valid.
    EXPECT_TRUE(VexalonUnits::parse(VexalonUnits::ZVL, "3", nullptr));
}

INSTANTIATE_TEST_SUITE_P(VexalonUnits, Locales, testing::Values(QLocale::C, QLocale::German));

TEST(VexalonUnits, UnitTable)
{
    // The order matters as well as the content, since the list model test below treats row numbers
    // as unit values.
    EXPECT_EQ(VexalonUnits::availableUnits(),
              (QList<VexalonUnits::Unit>{VexalonUnits::ZVL, VexalonUnits::mZVL, VexalonUnits::uZVL}));
    struct Case { int unit; bool valid; const char* name; const char* description; qint64 factor; int digits; int decimals; };
    // Units are plain ints here so that values outside the enum can be listed. For the valid
    // units, digits and decimals add up to 14: 8 + 6, 11 + 3 and 14 + 0. An unknown unit still has
    // a factor of 1'000'000 rather than 0, so dividing by it stays defined.
    const Case cases[] = {
        {0, true, "ZVL", "Zelvo", 1'000'000, 8, 6},
        {1, true, "mZVL", "Milli-Zelvo (1 / 1,000)", 1'000, 11, 3},
        {2, true, "\u03BCZVL", "Micro-Zelvo (1 / 1,000,000)", 1, 14, 0},
        {3, false, "???", "???", 1'000'000, 0, 0},
        {-1, false, "???", "???", 1'000'000, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VexalonUnits::valid(c.unit), c.valid) << c.unit;
        EXPECT_EQ(VexalonUnits::name(c.unit), QString::fromUtf8(c.name)) << c.unit;
        EXPECT_EQ(VexalonUnits::description(c.unit), QString::fromUtf8(c.description)) << c.unit;
        EXPECT_EQ(VexalonUnits::factor(c.unit), c.factor) << c.unit;
        EXPECT_EQ(VexalonUnits::amountDigits(c.unit), c.digits) << c.unit;
        EXPECT_EQ(VexalonUnits::decimals(c.unit), c.decimals) << c.unit;
    }
    // Pins the Greek small mu, U+03BC. The micro sign U+00B5 looks the same but would compare as
    // different text.
    EXPECT_EQ(VexalonUnits::name(VexalonUnits::uZVL).at(0).unicode(), 0x03BC);
}

TEST(VexalonUnits, ListModel)
{
    VexalonUnits model;
    ASSERT_EQ(model.rowCount(), 3);
    const char* const names[] = {"ZVL", "mZVL", "\u03BCZVL"};
    for (int row = 0; row < 3; row++) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QString::fromUtf8(names[row]));
        EXPECT_EQ(index.data(Qt::EditRole).toString(), QString::fromUtf8(names[row]));
        // The row is passed as the unit, which works because rows 0, 1 and 2 hold the units with
        // those values.
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), VexalonUnits::description(row));
        EXPECT_EQ(index.data(VexalonUnits::UnitRole).toInt(), row);
        EXPECT_FALSE(index.data(Qt::DecorationRole).isValid());
    }
    EXPECT_FALSE(model.index(3, 0).data(Qt::DisplayRole).isValid());
}

} // namespace
