// The input validator of the address fields.
#ifndef ZELVO_QT_VEXALONADDRESSVALIDATOR_H
#define ZELVO_QT_VEXALONADDRESSVALIDATOR_H

#include <QValidator>

// Drops white space and the invisible characters that pasted text brings,
// and refuses every character an address cannot hold. The checksum and
// network are checked later, by the wallet model.
class VexalonAddressValidator : public QValidator
{
    Q_OBJECT

public:
    explicit VexalonAddressValidator(QObject* parent = nullptr);

    // Removes, in place, every zero-width space (U+200B), zero-width
    // no-break space (U+FEFF) and white-space character; pos is left as it
    // is. Then: Intermediate when nothing remains; Invalid when more than
    // GUIUtil::MAX_ADDRESS_LENGTH characters remain, or when a character is
    // not a digit or an ASCII letter, or is one of "0", "O", "I", "l", which
    // Base58 leaves out; else Acceptable. The length is held here, after the
    // clean-up, and not by the field: a field's own limit would cut a pasted
    // address short before the blanks around it are dropped.
    State validate(QString& input, int& pos) const override;
};

#endif // ZELVO_QT_VEXALONADDRESSVALIDATOR_H
