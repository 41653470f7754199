// Tests of the address validator, alone and in an address field set up as the
// pages do it: pasted blanks and invisible spaces are dropped before the
// length is held, characters Base58 leaves out are refused.
#include "qt/vexalonaddressvalidator.h"

#include "qt/guiutil.h"

#include "common/qt/print.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The shape of an address (35 characters, as a script address of the test
// network has); the validator does not read checksums.
const QString ADDRESS = "2MzQwSSnBHWHqSAqtTVQ6v47XtaisrJa1Vc";

TEST(VexalonAddressValidator, Validate)
{
    const QString zwsp(QChar(0x200B));
    const QString bom(QChar(0xFEFF));
    struct Case {
        QString input;
        QString output;
        QValidator::State state;
    };
    const Case cases[] = {
        {ADDRESS, ADDRESS, QValidator::Acceptable},
        {" " + ADDRESS.left(10) + zwsp + ADDRESS.mid(10) + "\n", ADDRESS, QValidator::Acceptable},
        {"\t" + bom + ADDRESS + "\r\n" + QChar(0x00A0) + QChar(0x2003), ADDRESS, QValidator::Acceptable},
        {" \t\n" + zwsp + bom, "", QValidator::Intermediate},
        {"", "", QValidator::Intermediate},
        {"0", "0", QValidator::Invalid},
        {"O", "O", QValidator::Invalid},
        {"I", "I", QValidator::Invalid},
        {"l", "l", QValidator::Invalid},
        {"abc-def", "abc-def", QValidator::Invalid},
        {QString::fromUtf8("Zelv\u00f6"), QString::fromUtf8("Zelv\u00f6"), QValidator::Invalid},
        {QString::fromUtf8("\uff21"), QString::fromUtf8("\uff21"), QValidator::Invalid},  // a full-width A
        {ADDRESS + "x", ADDRESS + "x", QValidator::Invalid},  // 36 characters
        {"123456789ABCDEFGHJKLMNPQRSTUVWXYZ", "123456789ABCDEFGHJKLMNPQRSTUVWXYZ", QValidator::Acceptable},
        {"abcdefghijkmnopqrstuvwxyz", "abcdefghijkmnopqrstuvwxyz", QValidator::Acceptable},
    };
    VexalonAddressValidator validator;
    for (const Case& c : cases) {
        QString text = c.input;
        int pos = 3;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.input.toStdString();
        EXPECT_EQ(text, c.output);
        EXPECT_EQ(pos, 3);
    }
}

class AddressFieldTest : public testing::Test
{
protected:
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);

    void SetUp() override { GUIUtil::setupAddressWidget(edit, &window); }

    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
};

TEST_F(AddressFieldTest, PastedAddressComesOutBare)
{
    // Three extra characters around a 35-character address: the field's
    // limit would have cut the paste before the clean-up.
    Paste(" " + ADDRESS.left(17) + QChar(0x200B) + ADDRESS.mid(17) + "\n");
    EXPECT_EQ(edit->text(), ADDRESS);
    EXPECT_TRUE(edit->hasAcceptableInput());

    edit->clear();
    Paste(" \n\t ");
    EXPECT_EQ(edit->text(), "");
    EXPECT_FALSE(edit->hasAcceptableInput());

    // Too long once cleaned: the paste is refused whole, nothing is cut.
    edit->setText("abc");
    Paste(ADDRESS + "xy");
    EXPECT_EQ(edit->text(), "abc");
}

TEST_F(AddressFieldTest, LeftOutCharactersCannotBeTyped)
{
    QTest::keyClicks(edit, "a0bOcIdle f");
    EXPECT_EQ(edit->text(), "abcdef");
}

} // namespace
