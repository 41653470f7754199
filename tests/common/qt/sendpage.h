// A send page over the funded desktop wallet, with the fee question answered
// by a message box (as the desktop program's hook asks it), for the tests of
// the send page and its coin control.
#ifndef ZELVO_TESTS_COMMON_QT_SENDPAGE_H
#define ZELVO_TESTS_COMMON_QT_SENDPAGE_H

#include "qt/coincontroldialog.h"
#include "qt/optionsmodel.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"

#include "util/ui_interface.h"
#include "wallet/coincontrol.h"

#include "common/qt/modalresponder.h"
#include "common/qt/walletmodels.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QStringList>

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <memory>

// Every fee question opens a question box "Confirm transaction fee" (Yes,
// Cancel) that the test's ModalResponder answers; Yes sends. The fees asked
// are recorded. The options the tests change (display unit, coin control,
// fee) and the process-wide coin control state are put back afterwards.
class SendPageTest : public DesktopWalletTest
{
protected:
    std::unique_ptr<SendCoinsDialog> page;
    std::vector<int64_t> vFeeQuestions;
    boost::signals2::scoped_connection connAskFee;

    void SetUp() override
    {
        DesktopWalletTest::SetUp();
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        nTransactionFee = 1000;
        connAskFee = uiInterface.ThreadSafeAskFee.connect([this](int64_t nFee, const std::string&) {
            vFeeQuestions.push_back(nFee);
            return QMessageBox::question(nullptr, "Confirm transaction fee", QString::number(nFee),
                                         QMessageBox::Yes | QMessageBox::Cancel,
                                         QMessageBox::Yes) == QMessageBox::Yes;
        });
        page = std::make_unique<SendCoinsDialog>();
        page->setModel(model.get());
    }

    void TearDown() override
    {
        page.reset();
        SetOption(OptionsModel::DisplayUnit, 0);
        SetOption(OptionsModel::CoinControlFeatures, false);
        SetOption(OptionsModel::Fee, qint64(1000));
        connAskFee.disconnect();
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        nTransactionFee = 1000;
        DesktopWalletTest::TearDown();
    }

    void SetOption(OptionsModel::OptionID id, const QVariant& value)
    {
        ASSERT_TRUE(options->setData(options->index(id), value));
    }

    // The entries in the page's order (its "entries" layout).
    QList<SendCoinsEntry*> Rows() const
    {
        QList<SendCoinsEntry*> rows;
        auto* layout = page->findChild<QVBoxLayout*>("entries");
        for (int i = 0; layout && i < layout->count(); i++)
            if (auto* e = qobject_cast<SendCoinsEntry*>(layout->itemAt(i)->widget())) rows.append(e);
        return rows;
    }
    // A field of an entry.
    static QLineEdit* Field(SendCoinsEntry* e, const char* name) { return e->findChild<QLineEdit*>(name); }
    static QDoubleSpinBox* Amount(SendCoinsEntry* e) { return e->findChild<QDoubleSpinBox*>(); }
    // Fills the entry as a user would type it.
    static void Fill(SendCoinsEntry* e, const QString& address, const QString& label, const QString& amount)
    {
        ModalResponder::Type(Field(e, "payTo"), address);
        ModalResponder::Type(Field(e, "addAsLabel"), label);
        ModalResponder::Type(Amount(e)->findChild<QLineEdit*>(), amount);
    }
    template <class W = QLabel>
    W* Child(const char* name) const
    {
        return page->findChild<W*>(name);
    }
    // The text of the label or line edit.
    QString Text(const char* name) const { return page->findChild<QWidget*>(name)->property("text").toString(); }

    // The question box that comes after Send, answered with button.
    static ModalRecord Question(const QString& text)
    {
        return {"QMessageBox", "Confirm send coins", text, QMessageBox::Question, {"Cancel", "Yes"}, "Cancel"};
    }
    static QString Failures(const ModalResponder& r) { return r.Failures().join("; "); }
};

#endif // ZELVO_TESTS_COMMON_QT_SENDPAGE_H
