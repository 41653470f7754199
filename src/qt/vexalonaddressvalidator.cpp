// The input validator of the address fields.
#include "qt/vexalonaddressvalidator.h"

#include "qt/guiutil.h"

VexalonAddressValidator::VexalonAddressValidator(QObject* parent) : QValidator(parent)
{
}

QValidator::State VexalonAddressValidator::validate(QString& input, int&) const
{
    // Copying from web pages and messages brings blanks, line ends and
    // invisible spaces along; they are never part of an address.
    qsizetype idx = 0;
    while (idx < input.size()) {
        const QChar ch = input.at(idx);
        if (ch == QChar(0x200B) || ch == QChar(0xFEFF) || ch.isSpace())
            input.remove(idx, 1);
        else
            idx++;
    }

    if (input.isEmpty()) return QValidator::Intermediate;
    if (input.size() > GUIUtil::MAX_ADDRESS_LENGTH) return QValidator::Invalid;

    for (const QChar ch : input) {
        const char16_t c = ch.unicode();
        const bool fAlphaNumeric = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!fAlphaNumeric || c == u'0' || c == u'O' || c == u'I' || c == u'l') return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}
