// A line edit that can show its text as refused.
#include "qt/qvalidatedlineedit.h"

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // Text set by the program resets the look as well.
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool validIn)
{
    if (validIn == valid) return;
    setStyleSheet(validIn ? QString() : QString("background:#FF8080"));
    valid = validIn;
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* evt)
{
    setValid(true);
    QLineEdit::focusInEvent(evt);
}

void QValidatedLineEdit::markValid()
{
    setValid(true);
}

void QValidatedLineEdit::clear()
{
    // QLineEdit::clear emits textChanged only when there was text, so a refused empty field needs
    // this call.
    setValid(true);
    QLineEdit::clear();
}
