// Tests of the QR code dialog, driven through its fields: the payment URI it
// builds, its refusals, the code it shows and saves, each saved file read
// back by zbarimg, and the failing encoder.
#include "qt/qrcodedialog.h"

#include "qt/optionsmodel.h"
#include "qt/vexalonamountfield.h"

#include "common/files.h"
#include "common/process.h"
#include "common/qt/german.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/tempdatadir.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <qrencode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A test-network address (34 characters) and one of the main network.
const QString ADDRESS = "mgbK91iFks8KBRsJxc9qVBnzwPysY18By9";
const QString PREFIX = "Zelvo:" + ADDRESS;

bool FailingEncoder(const QByteArray&, int&, QByteArray&)
{
    return false;
}

// A symbol of 3 x 3 modules whose bytes have other bits set too: only bit 0
// makes a module dark.
const unsigned char SMALL_SYMBOL[9] = {0x01, 0xfe, 0x01, 0x00, 0x81, 0x00, 0x03, 0x02, 0xff};
bool SmallEncoder(const QByteArray&, int& nWidth, QByteArray& modules)
{
    nWidth = 3;
    modules = QByteArray(reinterpret_cast<const char*>(SMALL_SYMBOL), 9);
    return true;
}

class QRCodeDialogTest : public ::testing::Test
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<QRCodeDialog> dialog;

    void SetUp() override
    {
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
    }
    void TearDown() override
    {
        SetQREncoderForTests(nullptr);
        dialog.reset();
        options.reset();
    }

    QRCodeDialog* Open(const QString& label, bool enableReq)
    {
        dialog = std::make_unique<QRCodeDialog>(ADDRESS, label, enableReq);
        dialog->setModel(options.get());
        return dialog.get();
    }

    template <typename T>
    T* Get(const char* name) const
    {
        T* w = dialog->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    QLineEdit* Label() const { return Get<QLineEdit>("lnLabel"); }
    QLineEdit* Message() const { return Get<QLineEdit>("lnMessage"); }
    VexalonAmountField* Amount() const { return Get<VexalonAmountField>("lnReqAmount"); }
    QDoubleSpinBox* AmountBox() const { return Amount()->findChild<QDoubleSpinBox*>(); }
    QString Uri() const { return Get<QPlainTextEdit>("outUri")->toPlainText(); }
    QString Shown() const { return Get<QLabel>("lblQRCode")->text(); }
    bool CodeShown() const
    {
        const QPixmap pixmap = Get<QLabel>("lblQRCode")->pixmap();
        return !pixmap.isNull() && pixmap.size() == QSize(300, 300) && Shown().isEmpty();
    }
    bool SaveEnabled() const { return Get<QPushButton>("btnSaveAs")->isEnabled(); }
    void TickRequest() { QTest::mouseClick(Get<QCheckBox>("chkReqPayment"), Qt::LeftButton); }

    // Saves through the button and the file dialog under name (the suffix
    // added by the dialog's filter); the responder's records.
    QList<ModalRecord> SaveAs(const QString& name)
    {
        ModalResponder responder;
        responder.Window("QFileDialog", "Save", [&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            EXPECT_EQ(fd->nameFilters(), QStringList({"PNG Images (*.png)"}));
            EXPECT_EQ(w->parentWidget(), dialog.get());
            fd->findChild<QLineEdit*>("fileNameEdit")->setText(name);
        });
        QTest::mouseClick(Get<QPushButton>("btnSaveAs"), Qt::LeftButton);
        EXPECT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
        return responder.Records();
    }

    // What zbarimg reads from the picture; "" (and a failure) when nothing.
    static std::string Decoded(const QString& path)
    {
        std::string out;
        EXPECT_TRUE(RunAndRead(std::string(ZELVO_ZBARIMG) + " --raw -q '" + path.toStdString() + "'", out))
            << path.toStdString();
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

TEST_F(QRCodeDialogTest, Form)
{
    for (bool fReq : {false, true}) {
        Open("", fReq);
        EXPECT_EQ(dialog->windowTitle(), ADDRESS);
        for (const char* name : {"chkReqPayment", "lblAmount", "lnReqAmount"})
            EXPECT_EQ(dialog->findChild<QWidget*>(name)->isVisibleTo(dialog.get()), fReq) << name;
        EXPECT_FALSE(Amount()->isEnabled());
        EXPECT_TRUE(CodeShown());
        EXPECT_TRUE(SaveEnabled());
        EXPECT_EQ(Uri(), PREFIX);
    }
    // The box enables the amount field only while ticked.
    TickRequest();
    EXPECT_TRUE(Amount()->isEnabled());
    TickRequest();
    EXPECT_FALSE(Amount()->isEnabled());
}

// The URI as the fields build it, one change at a time.
TEST_F(QRCodeDialogTest, Uri)
{
    Open("", true);
    EXPECT_EQ(dialog->getURI(), PREFIX);
    EXPECT_FALSE(Uri().contains('?'));

    Label()->setText("a b");
    EXPECT_EQ(Uri(), PREFIX + "?label=a%20b");
    Message()->setText("x&y");
    EXPECT_EQ(Uri(), PREFIX + "?label=a%20b&message=x%26y");
    Label()->clear();
    EXPECT_EQ(Uri(), PREFIX + "?message=x%26y");
    Message()->setText(QString::fromUtf8("\u00e4 ~-._/?"));
    EXPECT_EQ(Uri(), PREFIX + "?message=%C3%A4%20~-._%2F%3F");
    Message()->clear();

    // An amount is always written in whole coins, whatever the field shows.
    ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), 1, Qt::EditRole));
    TickRequest();
    QTest::keyClicks(AmountBox(), "1500");
    EXPECT_EQ(Amount()->value(), 1'500'000);
    EXPECT_EQ(Uri(), PREFIX + "?amount=1.50");
    Label()->setText("a b");
    EXPECT_EQ(Uri(), PREFIX + "?amount=1.50&label=a%20b");
    // A unit change shows the amount anew; the URI stays.
    ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), 2, Qt::EditRole));
    EXPECT_EQ(AmountBox()->text(), "1500000");
    EXPECT_EQ(Uri(), PREFIX + "?amount=1.50&label=a%20b");
    EXPECT_TRUE(CodeShown());
}

// Refusals: the reason in place of the code, no URI, saving disabled; the
// code comes back once the fields allow it.
TEST_F(QRCodeDialogTest, Refusals)
{
    Open("", true);
    const QString invalidAmount = "The entered amount is invalid, please check.";
    const QString tooLong = "Resulting URI too long, try to reduce the text for label / message.";

    // Ticking with an empty amount.
    TickRequest();
    EXPECT_EQ(Shown(), invalidAmount);
    EXPECT_EQ(Uri(), "");
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(AmountBox()->styleSheet(), "background:#FF8080");
    TickRequest();
    EXPECT_EQ(AmountBox()->styleSheet(), "");
    EXPECT_TRUE(CodeShown());
    EXPECT_EQ(Uri(), PREFIX);
    EXPECT_TRUE(SaveEnabled());
    // A zero amount is refused too.
    TickRequest();
    QTest::keyClicks(AmountBox(), "0");
    EXPECT_EQ(Shown(), invalidAmount);
    TickRequest();

    // 255 characters are taken, 256 are not.
    const int nFree = QRCodeDialog::MAX_URI_LENGTH - (PREFIX.size() + int(strlen("?message=")));
    Message()->setText(QString(nFree, 'x'));
    EXPECT_EQ(Uri().size(), 255);
    EXPECT_TRUE(CodeShown());
    EXPECT_TRUE(SaveEnabled());
    Message()->setText(QString(nFree + 1, 'x'));
    EXPECT_EQ(Shown(), tooLong);
    EXPECT_EQ(Uri(), "");
    EXPECT_FALSE(SaveEnabled());
    // Percent-encoding counts: one "ä" is six characters.
    Message()->setText(QString(nFree - 6, 'x') + QChar(0xe4));
    EXPECT_EQ(Uri().size(), 255);
    Message()->setText(QString(nFree - 5, 'x') + QChar(0xe4));
    EXPECT_EQ(Shown(), tooLong);

    // A label that is too long from the start: saving stays disabled.
    Open(QString(250, 'y'), false);
    EXPECT_EQ(Shown(), tooLong);
    EXPECT_FALSE(SaveEnabled());
}

// The saved picture is 256 x 256, the code inside a white border of four
// modules, and zbarimg reads back exactly the URI shown.
TEST_F(QRCodeDialogTest, SavedCodesDecode)
{
    TempDir dir("qrcode-save");
    const QString folder = QString::fromStdString(dir.Path().string());
    const int nFree = QRCodeDialog::MAX_URI_LENGTH - (PREFIX.size() + int(strlen("?label=")));
    struct Case {
        const char* name;
        QString label;
    };
    for (const Case& c : {Case{"address", ""}, Case{"umlauts", QString::fromUtf8("B\u00fcro M\u00fcller \u00e4\u00f6")},
                          Case{"longest", QString(nFree, 'z')}}) {
        SCOPED_TRACE(c.name);
        Open(c.label, false);
        const QString uri = Uri();
        ASSERT_FALSE(uri.isEmpty());
        if (std::string(c.name) == "longest") {
            EXPECT_EQ(uri.size(), 255);
        }
        const QList<ModalRecord> records = SaveAs(folder + "/" + c.name);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].title, "Save QR Code");

        const QString path = folder + "/" + c.name + ".png";
        const QImage image(path, "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(256, 256));
        EXPECT_EQ(Decoded(path), uri.toStdString());

        // The symbol's width from the library: the border of four modules is
        // white all round, and the three finder patterns' outer corners are
        // black just inside it.
        QRcode* code = QRcode_encodeString(uri.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        ASSERT_TRUE(code);
        const int w = code->width;
        QRcode_free(code);
        const double scale = 256.0 / (w + 8);
        const int nBorder = int(4 * scale) - 1;  // pixels surely inside the border
        for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++) {
                if (x < nBorder || y < nBorder || x >= 256 - nBorder || y >= 256 - nBorder) {
                    ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
                }
            }
        }
        const auto at = [&](int mx, int my) {  // the centre of module (mx, my)
            return image.pixel(int((mx + 4.5) * scale), int((my + 4.5) * scale));
        };
        EXPECT_EQ(at(0, 0), qRgb(0, 0, 0));
        EXPECT_EQ(at(w - 1, 0), qRgb(0, 0, 0));
        EXPECT_EQ(at(0, w - 1), qRgb(0, 0, 0));
        EXPECT_EQ(at(-1, -1), qRgb(255, 255, 255));
    }

    // A payment request decodes with its amount.
    Open("", true);
    TickRequest();
    QTest::keyClicks(AmountBox(), "2.25");
    ASSERT_EQ(Uri(), PREFIX + "?amount=2.25");
    SaveAs(folder + "/request");
    EXPECT_EQ(Decoded(folder + "/request.png"), (PREFIX + "?amount=2.25").toStdString());
}

// A picture that cannot be written says so, instead of the click seeming to
// have saved it; the dialog proposes a name with the picture's suffix.
TEST_F(QRCodeDialogTest, FailedSaveShowsAnError)
{
    Open("", false);
    TempDir dir("qrcode-fail");
    WriteFile(dir.Path() / "plain", "x");
    const QString name = QString::fromStdString((dir.Path() / "plain" / "code.png").string());
    QString proposed;
    ModalResponder responder;
    responder.Window("QFileDialog", "Save", [&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("fileNameEdit");
        proposed = edit->text();
        edit->setText(name);
    });
    responder.Box("OK");
    QTest::mouseClick(Get<QPushButton>("btnSaveAs"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    EXPECT_EQ(proposed, "qrcode.png");
    const QList<ModalRecord> records = responder.Records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].title, "Error saving QR code");
    EXPECT_EQ(records[1].text, "Could not write to file " + name + ".");
    EXPECT_EQ(records[1].icon, QMessageBox::Critical);
    EXPECT_EQ(ReadFile(dir.Path() / "plain"), "x");
}

// An encoder failure shows its reason, empties the URI and disables saving:
// the code shown before cannot be saved in its place.
TEST_F(QRCodeDialogTest, EncoderFailure)
{
    Open("", false);
    ASSERT_TRUE(SaveEnabled());
    SetQREncoderForTests(FailingEncoder);
    Label()->setText("shop");
    EXPECT_EQ(Shown(), "Error encoding URI into QR Code.");
    EXPECT_EQ(Uri(), "");
    EXPECT_FALSE(SaveEnabled());
    // Even a click that reaches the slot asks for no file.
    ModalResponder nothing;
    QMetaObject::invokeMethod(dialog.get(), "on_btnSaveAs_clicked");
    QTest::qWait(20);
    EXPECT_TRUE(nothing.Done()) << nothing.Failures().join("\n").toStdString();
    EXPECT_TRUE(nothing.Records().isEmpty());

    SetQREncoderForTests(nullptr);
    Label()->setText("shop!");
    EXPECT_TRUE(CodeShown());
    EXPECT_EQ(Uri(), PREFIX + "?label=shop%21");
    EXPECT_TRUE(SaveEnabled());
}

// The code image: one pixel per module inside a white border of four modules,
// a module dark exactly when bit 0 of its byte is set; saved scaled to
// 256 x 256 (each of the 11 pixels a block of about 23).
TEST_F(QRCodeDialogTest, CodeImageLayout)
{
    SetQREncoderForTests(SmallEncoder);
    Open("", false);
    TempDir dir("qrcode-layout");
    const QString name = QString::fromStdString((dir.Path() / "small").string());
    SaveAs(name);
    const QImage image(name + ".png");
    ASSERT_EQ(image.size(), QSize(256, 256));
    for (int my = -4; my < 7; my++) {
        for (int mx = -4; mx < 7; mx++) {
            const bool fInside = mx >= 0 && mx < 3 && my >= 0 && my < 3;
            const bool fDark = fInside && (SMALL_SYMBOL[my * 3 + mx] & 1);
            const QPoint centre(int((mx + 4.5) * 256 / 11), int((my + 4.5) * 256 / 11));
            EXPECT_EQ(image.pixel(centre), fDark ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << mx << "," << my;
        }
    }
    // Shown at 300 x 300 from the same image.
    const QImage shown = Get<QLabel>("lblQRCode")->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(300, 300));
    EXPECT_EQ(shown.pixel(int(4.5 * 300 / 11), int(4.5 * 300 / 11)), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(int(5.5 * 300 / 11), int(4.5 * 300 / 11)), qRgb(255, 255, 255));
}

TEST_F(QRCodeDialogTest, GermanTexts)
{
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    Open("", true);
    EXPECT_EQ(Get<QCheckBox>("chkReqPayment")->text(), "Zahlung anfordern");
    TickRequest();
    EXPECT_EQ(Shown(), "Der eingegebene Betrag ist ungültig, bitte überprüfen.");
    dialog.reset();
}

} // namespace
