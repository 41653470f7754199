// Tests of the line edit that shows refused input: its look changes only with
// its state, and editing or focusing it makes it valid again.
#include "qt/qvalidatedlineedit.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString INVALID_LOOK = "background:#FF8080";

// Counts the style changes a widget goes through.
class StyleChanges : public QObject
{
public:
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::StyleChange) n++;
        return false;
    }
};

TEST(QValidatedLineEdit, LookFollowsTheState)
{
    QWidget window;
    QValidatedLineEdit* edit = new QValidatedLineEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
    StyleChanges changes;
    edit->installEventFilter(&changes);
    EXPECT_TRUE(edit->styleSheet().isEmpty());

    edit->setValid(true);
    EXPECT_EQ(changes.n, 0);
    edit->setValid(false);
    edit->setValid(false);
    EXPECT_EQ(edit->styleSheet(), INVALID_LOOK);
    EXPECT_EQ(changes.n, 1);

    QTest::keyClick(edit, 'x');
    EXPECT_EQ(edit->text(), "x");
    EXPECT_TRUE(edit->styleSheet().isEmpty());
    EXPECT_EQ(changes.n, 2);

    edit->setValid(false);
    edit->clear();
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(edit->styleSheet().isEmpty());

    // Focus, given by the window as the user's click or tab would.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 10'000));
    edit->setValid(false);
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10'000));
    EXPECT_TRUE(edit->styleSheet().isEmpty());
}

} // namespace
