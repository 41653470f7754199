// Tests of the amount field and its unit chooser, driven with key events: the
// comma as decimal point, the units and their maxima, the refused amounts, the
// invalid look, and the value as the user property of a data widget mapper.
#include "qt/vexalonamountfield.h"

#include "qt/qvaluecombobox.h"
#include "qt/vexalonunits.h"

#include "common/qt/print.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString INVALID_LOOK = "background:#FF8080";

class AmountFieldTest : public testing::Test
{
protected:
    QWidget window;
    VexalonAmountField* field = new VexalonAmountField(&window);
    QDoubleSpinBox* spin = field->findChild<QDoubleSpinBox*>();
    QValueComboBox* unit = field->findChild<QValueComboBox*>();

    void SetUp() override
    {
        ASSERT_TRUE(spin);
        ASSERT_TRUE(unit);
    }

    // The spin box's text as the user sees it.
    QString Text() const { return spin->text(); }

    // Gives the field the keyboard focus in its shown, active window.
    void Focus()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return spin->hasFocus(); }, 10'000));
    }
};

TEST_F(AmountFieldTest, NewFieldIsEmpty)
{
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(unit->currentText(), "ZVL");
    EXPECT_EQ(unit->count(), 3);
    bool valid = true;
    EXPECT_EQ(field->value(&valid), 0);
    EXPECT_FALSE(valid);
    EXPECT_EQ(field->property("value").toLongLong(), 0);
    EXPECT_EQ(spin->locale(), QLocale::c());
    EXPECT_EQ(spin->decimals(), 6);
    EXPECT_EQ(spin->maximumWidth(), 170);
    EXPECT_DOUBLE_EQ(spin->singleStep(), 0.001);
    EXPECT_EQ(unit->toolTip(), VexalonUnits::description(VexalonUnits::ZVL));
    EXPECT_EQ(field->focusProxy(), spin);
}

// One row per unit: what typing gives, the decimals, the largest amount and
// the refusal of anything outside 0 to that amount.
TEST_F(AmountFieldTest, Units)
{
    struct Case {
        int unit;
        const char* typed;
        const char* text;
        qint64 value;
        int decimals;
        const char* maximum;
    };
    const Case cases[] = {
        {VexalonUnits::ZVL, "1,5", "1.5", 1'500'000, 6, "99999999.999999"},
        {VexalonUnits::mZVL, "1,5", "1.5", 1'500, 3, "99999999999.999"},
        {VexalonUnits::uZVL, "15", "15", 15, 0, "99999999999999"},
    };
    const qint64 nMaximum = 99'999'999'999'999;
    for (const Case& c : cases) {
        SCOPED_TRACE(VexalonUnits::name(c.unit).toStdString());
        field->clear();
        field->setDisplayUnit(c.unit);
        EXPECT_EQ(unit->currentText(), VexalonUnits::name(c.unit));
        EXPECT_EQ(spin->decimals(), c.decimals);

        QSignalSpy changed(field, &VexalonAmountField::textChanged);
        QTest::keyClicks(spin, c.typed);
        EXPECT_EQ(Text(), c.text);
        // "1" and "1.5"; "1." is the same number as "1".
        EXPECT_EQ(changed.count(), 2);
        bool valid = false;
        EXPECT_EQ(field->value(&valid), c.value);
        EXPECT_TRUE(valid);

        field->setValue(nMaximum);
        EXPECT_EQ(Text(), c.maximum);
        EXPECT_EQ(field->value(&valid), nMaximum);
        EXPECT_TRUE(valid);
        EXPECT_TRUE(spin->styleSheet().isEmpty());

        // A spin box would clamp these to its bounds, another amount.
        for (const qint64 n : {nMaximum + 1, qint64{500'000'000} * 1'000'000, qint64{-1}}) {
            field->setValue(nMaximum);
            field->setValue(n);
            EXPECT_EQ(Text(), "") << n;
            EXPECT_EQ(field->value(&valid), 0) << n;
            EXPECT_FALSE(valid) << n;
            EXPECT_EQ(spin->styleSheet(), INVALID_LOOK) << n;
        }
        field->setValue(0);
        EXPECT_EQ(field->value(&valid), 0);
        EXPECT_TRUE(valid);
    }
}

TEST_F(AmountFieldTest, UnitChangeKeepsTheAmount)
{
    QTest::keyClicks(spin, "1,5");
    struct Case { int unit; const char* text; };
    for (const Case& c : {Case{VexalonUnits::mZVL, "1500.000"}, Case{VexalonUnits::uZVL, "1500000"},
                          Case{VexalonUnits::ZVL, "1.500000"}}) {
        field->setDisplayUnit(c.unit);
        EXPECT_EQ(Text(), c.text);
        bool valid = false;
        EXPECT_EQ(field->value(&valid), 1'500'000) << c.text;
        EXPECT_TRUE(valid);
        EXPECT_EQ(unit->toolTip(), VexalonUnits::description(c.unit));
    }

    // Nothing to keep: the field stays empty.
    field->clear();
    EXPECT_EQ(unit->currentText(), "ZVL");
    field->setDisplayUnit(VexalonUnits::mZVL);
    EXPECT_EQ(Text(), "");

    // An unknown unit selects nothing; the amount cannot be read then.
    field->setDisplayUnit(7);
    EXPECT_EQ(unit->currentIndex(), -1);
}

TEST_F(AmountFieldTest, CommaKeyBecomesThePoint)
{
    // Press and release both arrive as the full stop; the comma never reaches
    // the spin box.
    QStringList seen;
    struct Watcher : QObject {
        QStringList* seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                const auto* k = static_cast<QKeyEvent*>(e);
                seen->append(QString("%1 %2 %3 %4")
                                 .arg(e->type() == QEvent::KeyPress ? "press" : "release")
                                 .arg(k->key(), 0, 16)
                                 .arg(k->text())
                                 .arg(k->modifiers() == Qt::KeypadModifier ? "keypad" : ""));
            }
            return false;
        }
    } watcher;
    watcher.seen = &seen;
    QTest::keyClick(spin, '2');
    // Installed after the field's filter, so it runs first and sees the original too.
    spin->installEventFilter(&watcher);
    QTest::keyClick(spin, Qt::Key_Comma, Qt::KeypadModifier);
    spin->removeEventFilter(&watcher);
    EXPECT_EQ(seen, QStringList({"press 2c , keypad", "press 2e . keypad", "release 2c , keypad",
                                 "release 2e . keypad"}));
    QTest::keyClick(spin, '5');
    EXPECT_EQ(Text(), "2.5");
    EXPECT_EQ(field->value(), 2'500'000);
}

TEST_F(AmountFieldTest, ValidateAndFocus)
{
    struct Case { const char* typed; bool valid; };
    for (const Case& c : {Case{"", false}, Case{"0", false}, Case{"0.000001", true}, Case{"1,5", true}}) {
        field->clear();
        QTest::keyClicks(spin, c.typed);
        EXPECT_EQ(field->validate(), c.valid) << c.typed;
        EXPECT_EQ(spin->styleSheet(), c.valid ? QString() : INVALID_LOOK) << c.typed;
    }

    field->clear();
    EXPECT_FALSE(field->validate());
    Focus();
    EXPECT_TRUE(spin->styleSheet().isEmpty());

    field->setValid(false);
    EXPECT_EQ(spin->styleSheet(), INVALID_LOOK);
    field->setValid(true);
    EXPECT_TRUE(spin->styleSheet().isEmpty());
}

TEST_F(AmountFieldTest, TabChainSkipsTheUnit)
{
    QLineEdit* before = new QLineEdit(&window);
    EXPECT_EQ(field->setupTabChain(before), spin);
    EXPECT_EQ(before->nextInFocusChain(), spin);
    EXPECT_EQ(field->focusPolicy(), Qt::TabFocus);
}

// The value is the user property: a data widget mapper moves base units in
// and out of the field, and the unit's value in and out of its chooser.
TEST(InputWidgets, UserPropertiesForMappers)
{
    EXPECT_STREQ(VexalonAmountField::staticMetaObject.userProperty().name(), "value");
    EXPECT_STREQ(QValueComboBox::staticMetaObject.userProperty().name(), "value");

    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 0), QVariant::fromValue<qint64>(2'500'000), Qt::EditRole);
    model.setData(model.index(0, 1), int{VexalonUnits::mZVL}, Qt::EditRole);

    QWidget window;
    VexalonAmountField field(&window);
    QValueComboBox chooser(&window);
    chooser.setModel(new VexalonUnits(&chooser));
    QDataWidgetMapper mapper;
    mapper.setModel(&model);
    mapper.setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    mapper.addMapping(&field, 0);
    mapper.addMapping(&chooser, 1);
    mapper.toFirst();
    EXPECT_EQ(field.value(), 2'500'000);
    EXPECT_EQ(chooser.currentText(), "mZVL");

    field.setValue(7);
    chooser.setValue(int{VexalonUnits::uZVL});
    ASSERT_TRUE(mapper.submit());
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).toLongLong(), 7);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::EditRole).toInt(), int{VexalonUnits::uZVL});
}

TEST(InputWidgets, ValueComboBox)
{
    QValueComboBox box;
    box.addItem("one", 1);
    box.addItem("Two", QString("Two"));
    box.addItem("one again", 1);
    box.setItemData(0, QString("first"), Qt::UserRole + 1);
    QSignalSpy changed(&box, &QValueComboBox::valueChanged);
    EXPECT_EQ(box.currentIndex(), 0);

    box.setValue(QString("Two"));
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.value(), QVariant(QString("Two")));
    EXPECT_EQ(changed.count(), 1);
    box.setValue(1);
    EXPECT_EQ(box.currentIndex(), 0);  // the first that carries it

    // Nothing carries these: no current item, no value.
    for (const QVariant& v : {QVariant(QString("two")), QVariant(5), QVariant()}) {
        box.setValue(1);
        box.setValue(v);
        EXPECT_EQ(box.currentIndex(), -1) << v.toString().toStdString();
        EXPECT_FALSE(box.value().isValid()) << v.toString().toStdString();
    }
    EXPECT_EQ(changed.count(), 7);

    box.setRole(Qt::UserRole + 1);
    box.setValue(QString("first"));
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.value(), QVariant(QString("first")));
    EXPECT_TRUE(qobject_cast<QStyledItemDelegate*>(box.itemDelegate()));
}

} // namespace
