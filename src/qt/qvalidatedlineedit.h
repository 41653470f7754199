// A line edit that can show its text as refused.
#ifndef ZELVO_QT_QVALIDATEDLINEEDIT_H
#define ZELVO_QT_QVALIDATEDLINEEDIT_H

#include <QLineEdit>

// Shows invalid input with the style sheet "background:#FF8080" and returns to
// the plain look as soon as the user edits the text or focuses the field.
class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent = nullptr);
    // The valid look, then an empty text.
    void clear();

protected:
    void focusInEvent(QFocusEvent* evt) override;

public slots:
    // Changes the style sheet only when the state changes.
    void setValid(bool valid);

private slots:
    void markValid();

private:
    bool valid = true;
};

#endif // ZELVO_QT_QVALIDATEDLINEEDIT_H
