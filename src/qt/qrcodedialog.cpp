// The QR code dialog.
#include "qt/qrcodedialog.h"

#include "ui_qrcodedialog.h"

#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/vexalonunits.h"

#include <QMessageBox>
#include <QPixmap>
#include <QUrl>

#include <qrencode.h>

namespace {

// libqrencode's string encoder: the smallest version that holds the data,
// level L, 8-bit mode, case-sensitive. The symbol is freed before returning.
bool EncodeWithLibrary(const QByteArray& data, int& nWidth, QByteArray& modules)
{
    // The library reads up to the first zero byte, which QByteArray keeps behind its data, so no
    // length is passed.
    QRcode* code = QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code) return false;
    nWidth = code->width;
    // This constructor copies the bytes, 441 of them for a symbol 21 modules wide, so the array
    // outlives the free below.
    modules = QByteArray(reinterpret_cast<const char*>(code->data), qsizetype{code->width} * code->width);
    QRcode_free(code);
    return true;
}

QREncoderForTests encoder = EncodeWithLibrary;

// The white border around the symbol, in modules.
constexpr int BORDER = 4;

} // namespace

void SetQREncoderForTests(QREncoderForTests encoderIn)
{
    encoder = encoderIn ? encoderIn : EncodeWithLibrary;
}

QRCodeDialog::QRCodeDialog(const QString& addr, const QString& label, bool enableReq, QWidget* parent)
    : QDialog(parent), ui(new Ui::QRCodeDialog), address(addr)
{
    // setupUi also connects the on_<widget>_<signal> slots by name, so a renamed slot still
    // compiles but is no longer called.
    ui->setupUi(this);

    setWindowTitle(address);

    ui->chkReqPayment->setVisible(enableReq);
    ui->lblAmount->setVisible(enableReq);
    ui->lnReqAmount->setVisible(enableReq);

    ui->lnLabel->setText(label);

    ui->btnSaveAs->setEnabled(false);

    // A label that is not empty has already built the code through textChanged; an empty one emits
    // nothing, so the first code needs this call.
    genCode();
}

QRCodeDialog::~QRCodeDialog()
{
    delete ui;
}

void QRCodeDialog::setModel(OptionsModel* modelIn)
{
    model = modelIn;
    if (model) connect(model, &OptionsModel::displayUnitChanged, this, &QRCodeDialog::updateDisplayUnit);
    updateDisplayUnit();
}

void QRCodeDialog::genCode()
{
    // Whatever happens below, no earlier code stays savable.
    myImage = QImage();

    const QString uri = getURI();
    if (uri.isEmpty()) return;

    ui->lblQRCode->setText("");

    int nWidth = 0;
    QByteArray modules;
    // The loop below reads nWidth * nWidth bytes, so a shorter array counts as a failure; the
    // product is taken in qsizetype to keep it from overflowing int.
    if (!encoder(uri.toUtf8(), nWidth, modules) || nWidth <= 0 || modules.size() < qsizetype{nWidth} * nWidth) {
        ui->lblQRCode->setText(tr("Error encoding URI into QR Code."));
        // getURI has just enabled saving for this URI, so it is taken back here.
        ui->btnSaveAs->setEnabled(false);
        return;
    }

    // A symbol of 21 modules gives 21 + 2 * 4 = 29 pixels a side.
    QImage image(nWidth + 2 * BORDER, nWidth + 2 * BORDER, QImage::Format_RGB32);
    image.fill(0xffffff);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(modules.constData());
    for (int y = 0; y < nWidth; y++) {
        for (int x = 0; x < nWidth; x++) {
            image.setPixel(x + BORDER, y + BORDER, (*p & 1) ? 0x000000 : 0xffffff);
            p++;
        }
    }
    myImage = image;

    // Nearest-pixel scaling keeps the module edges hard, where smoothing would blur them to grey.
    ui->lblQRCode->setPixmap(
        QPixmap::fromImage(myImage).scaled(300, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    ui->outUri->setPlainText(uri);
}

// paramCount picks the separator: the first item takes "?", later ones "&". Without an amount,
// label "Rent May" and message "Hi" give "Zelvo:<address>?label=Rent%20May&message=Hi".
QString QRCodeDialog::getURI()
{
    QString ret = QString("Zelvo:%1").arg(address);
    ui->outUri->clear();
    int paramCount = 0;

    if (ui->chkReqPayment->isChecked()) {
        if (!ui->lnReqAmount->validate()) {
            ui->btnSaveAs->setEnabled(false);
            ui->lblQRCode->setText(tr("The entered amount is invalid, please check."));
            return QString();
        }
        // The unit is fixed to ZVL, so the URI does not change with the display unit.
        ret += QString("?amount=%1").arg(VexalonUnits::format(VexalonUnits::ZVL, ui->lnReqAmount->value()));
        paramCount++;
    }

    if (!ui->lnLabel->text().isEmpty()) {
        // Encoding keeps a "&" or "=" in the text from splitting the item, and its result is plain
        // ASCII, so fromLatin1 loses nothing.
        const QString label = QString::fromLatin1(QUrl::toPercentEncoding(ui->lnLabel->text()));
        ret += QString("%1label=%2").arg(paramCount == 0 ? "?" : "&").arg(label);
        paramCount++;
    }

    if (!ui->lnMessage->text().isEmpty()) {
        const QString msg = QString::fromLatin1(QUrl::toPercentEncoding(ui->lnMessage->text()));
        ret += QString("%1message=%2").arg(paramCount == 0 ? "?" : "&").arg(msg);
        paramCount++;
    }

    // The limit counts encoded characters: an "é" takes six of them, as %C3%A9.
    if (ret.length() > MAX_URI_LENGTH) {
        ui->btnSaveAs->setEnabled(false);
        ui->lblQRCode->setText(tr("Resulting URI too long, try to reduce the text for label / message."));
        return QString();
    }

    ui->btnSaveAs->setEnabled(true);
    return ret;
}

void QRCodeDialog::on_lnReqAmount_textChanged()
{
    genCode();
}

void QRCodeDialog::on_lnLabel_textChanged()
{
    genCode();
}

void QRCodeDialog::on_lnMessage_textChanged()
{
    genCode();
}

void QRCodeDialog::on_btnSaveAs_clicked()
{
    // Only the code shown now is saved; there is none after a failure.
    if (myImage.isNull()) return;
    const QString fn = GUIUtil::getSaveFileName(this, tr("Save QR Code"), QString(), tr("PNG Images (*.png)"),
                                                nullptr, "qrcode.png");
    if (fn.isEmpty()) return;
    // Scaling starts from the one-pixel-per-module image, not from the 300-pixel picture on
    // screen, so the code is resampled once.
    if (!myImage.scaled(256, 256, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(fn, "PNG"))
        QMessageBox::critical(this, tr("Error saving QR code"), tr("Could not write to file %1.").arg(fn));
}

void QRCodeDialog::on_chkReqPayment_toggled(bool fChecked)
{
    // Without the request the amount is not part of the URI, so its refused look goes too.
    if (!fChecked) ui->lnReqAmount->setValid(true);
    genCode();
}

void QRCodeDialog::updateDisplayUnit()
{
    if (model) ui->lnReqAmount->setDisplayUnit(model->getDisplayUnit());
}
