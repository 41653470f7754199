// The desktop interface's view of the wallet, and the value types in which the
// send page, its entries and payment URIs speak to it.
#ifndef ZELVO_QT_WALLETMODEL_H
#define ZELVO_QT_WALLETMODEL_H

#include <QString>

// One payment target: the address text (validated by the send page), the
// label under which it enters the address book (may be empty) and the amount in
// base units.
struct SendCoinsRecipient {
    QString address;
    QString label;
    qint64 amount = 0;
};

#endif // ZELVO_QT_WALLETMODEL_H
