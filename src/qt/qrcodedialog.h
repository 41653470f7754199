// The dialog that shows a payment URI for one address as a QR code and saves
// the code as an image.
#ifndef ZELVO_QT_QRCODEDIALOG_H
#define ZELVO_QT_QRCODEDIALOG_H

#include <QDialog>
#include <QImage>
#include <QString>

class OptionsModel;

namespace Ui {
class QRCodeDialog;
}

// The URI "Zelvo:<address>" with the requested amount (when "Request
// Payment" is ticked), label and message as items, rebuilt on every change
// of a field; its code is shown at 300 x 300 and saved at 256 x 256. Saving
// is possible only while the code of the current URI is shown. GUI thread
// only.
class QRCodeDialog : public QDialog
{
    Q_OBJECT

public:
    // The title is the address; the payment-request row is shown only with
    // enableReq. Builds the first code at once.
    QRCodeDialog(const QString& addr, const QString& label, bool enableReq, QWidget* parent = nullptr);
    ~QRCodeDialog() override;

    // The amount field follows the model's display unit (not owned; may be
    // null).
    void setModel(OptionsModel* model);

    // The URI of the fields; empty (with the reason shown in place of the
    // code, the amount field marked and saving disabled) for an invalid
    // requested amount or a URI of 256 characters or more.
    QString getURI();

    // The longest URI a code is made for.
    static constexpr int MAX_URI_LENGTH = 255;

private slots:
    void on_lnReqAmount_textChanged();
    void on_lnLabel_textChanged();
    void on_lnMessage_textChanged();
    void on_btnSaveAs_clicked();
    void on_chkReqPayment_toggled(bool fChecked);

    void updateDisplayUnit();

private:
    Ui::QRCodeDialog* ui;
    OptionsModel* model = nullptr;
    QString address;
    QImage myImage;  // the code shown now, one pixel per module; null when none is

    // Shows the code of getURI and the URI's text, or the reason there is
    // none.
    void genCode();
};

// Test seam: the symbol encoder of genCode. It gets the URI's UTF-8 bytes
// and returns the symbol's width in modules and its modules (a byte each,
// row by row, bit 0 set for a dark one), or false when it cannot encode.
// Null restores libqrencode's encoder. Nothing in the program calls it.
using QREncoderForTests = bool (*)(const QByteArray& data, int& nWidth, QByteArray& modules);
void SetQREncoderForTests(QREncoderForTests encoder);

#endif // ZELVO_QT_QRCODEDIALOG_H
