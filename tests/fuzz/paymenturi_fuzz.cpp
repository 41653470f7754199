// Fuzz target: the payment URI parser over arbitrary text, in both its text
// and its URL form. A refused URI leaves the recipient as it was; an accepted
// one carries an amount inside the money range (the address is the send
// page's to check).
#include "common/fuzz.h"

#include "chain/transaction.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"

#include <QString>
#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

// Parses with a recipient that starts with marker values and checks the
// outcome; returns the result.
template <typename Uri>
bool Check(const Uri& uri)
{
    SendCoinsRecipient rcp;
    rcp.address = QStringLiteral("untouched");
    rcp.label = QStringLiteral("untouched");
    rcp.amount = -1;
    const bool fOk = GUIUtil::parsePaymentURI(uri, &rcp);
    if (fOk) {
        FUZZ_ASSERT(MoneyRange(rcp.amount));
    } else {
        FUZZ_ASSERT(rcp.address == QStringLiteral("untouched") && rcp.label == QStringLiteral("untouched"));
        FUZZ_ASSERT(rcp.amount == -1);
    }
    FUZZ_ASSERT(GUIUtil::parsePaymentURI(uri, nullptr) == fOk);
    return fOk;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool fTextOk = Check(text);
    Check(QUrl(text));
    // The text form accepts only what begins with the exact scheme.
    if (fTextOk) FUZZ_ASSERT(text.startsWith(QStringLiteral("Zelvo:")));
    return 0;
}
