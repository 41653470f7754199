// Tests of the about box: its form, the version with and without a client
// model, selecting and copying its texts, the licence link, Escape and OK.
#include "qt/aboutdialog.h"

#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"

#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/print.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

QLabel* Label(QWidget& w, const char* name)
{
    auto* label = w.findChild<QLabel*>(name);
    EXPECT_TRUE(label) << name;
    return label;
}

void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

TEST(AboutDialog, Form)
{
    AboutDialog dialog;
    ShowActive(dialog);
    EXPECT_EQ(dialog.objectName(), "AboutDialog");
    EXPECT_EQ(dialog.windowTitle(), "About Zelvo");
    EXPECT_EQ(dialog.size(), QSize(593, 319));
    EXPECT_EQ(Label(dialog, "label")->text(), "<b>Zelvo</b> version");
    EXPECT_EQ(Label(dialog, "copyrightLabel")->text(), "Copyright © 2026 The Zelvo developers");
    const QString licence = Label(dialog, "label_2")->text();
    EXPECT_TRUE(licence.startsWith("This is experimental software.")) << licence.toStdString();
    EXPECT_TRUE(licence.contains("COPYING")) << licence.toStdString();
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok);

    // The picture is the compiled-in one, on the left of every text.
    QLabel* picture = Label(dialog, "label_4");
    EXPECT_EQ(picture->pixmap().toImage(), QPixmap(":/images/about").toImage());
    EXPECT_EQ(picture->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    for (const char* name : {"label", "versionLabel", "copyrightLabel", "label_2"}) {
        QLabel* text = Label(dialog, name);
        const int nLeft = text->mapTo(&dialog, QPoint(0, 0)).x();
        EXPECT_GE(nLeft, picture->mapTo(&dialog, QPoint(picture->width(), 0)).x()) << name;
        EXPECT_TRUE(text->isVisible()) << name;
        EXPECT_EQ(text->cursor().shape(), Qt::IBeamCursor) << name;
        EXPECT_EQ(text->textInteractionFlags(),
                  Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse)
            << name;
    }
    EXPECT_LE(picture->mapTo(&dialog, QPoint(0, 0)).x(), 20);
}

// The file the box names lies at the top of the source tree and holds the
// licence the box names, for the developers it names.
TEST(AboutDialog, TheNamedLicenceFileExists)
{
    std::ifstream file(std::string(ZELVO_TESTS_SOURCE_DIR) + "/../COPYING");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::string strText = text.str();
    for (const char* pszPart : {"Copyright (c) The Zelvo developers",
                                "Permission is hereby granted, free of charge, to any person obtaining a copy",
                                "The above copyright notice and this permission notice shall be included in",
                                "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR"})
        EXPECT_NE(strText.find(pszPart), std::string::npos) << pszPart;
}

TEST(AboutDialog, Version)
{
    AboutDialog before;
    before.setModel(nullptr);
    EXPECT_EQ(Label(before, "versionLabel")->text(), "1.3.0");

    OptionsModel options;
    ClientModel model(&options);
    AboutDialog dialog;
    dialog.setModel(&model);
    EXPECT_EQ(Label(dialog, "versionLabel")->text(), model.formatFullVersion());
    EXPECT_NE(model.formatFullVersion(), "1.3.0");
    EXPECT_TRUE(model.formatFullVersion().startsWith("v1.3.")) << model.formatFullVersion().toStdString();
}

// The version by keyboard, the copyright line by mouse, each copied.
TEST(AboutDialog, TextsCanBeSelectedAndCopied)
{
    OptionsModel options;
    ClientModel model(&options);
    AboutDialog dialog;
    dialog.setModel(&model);
    ShowActive(dialog);

    QLabel* version = Label(dialog, "versionLabel");
    version->setFocus();
    QTest::keyClick(version, Qt::Key_Home);
    QTest::keyClick(version, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(version->selectedText(), model.formatFullVersion());
    QApplication::clipboard()->clear();
    QTest::keyClick(version, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), model.formatFullVersion());

    QLabel* copyright = Label(dialog, "copyrightLabel");
    const int y = copyright->height() / 2;
    QTest::mousePress(copyright, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    QTest::mouseMove(copyright, QPoint(copyright->width() - 1, y));
    QTest::mouseRelease(copyright, Qt::LeftButton, Qt::NoModifier, QPoint(copyright->width() - 1, y));
    EXPECT_EQ(copyright->selectedText(), "Copyright © 2026 The Zelvo developers");
    copyright->setFocus();
    QTest::keyClick(copyright, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Copyright © 2026 The Zelvo developers");
}

// A click on the licence link hands it to the desktop's browser (here the
// catcher); a click on plain text opens nothing.
TEST(AboutDialog, LicenceLinkOpens)
{
    // The toolkit's own slot taking a link stands in for the browser: a text
    // browser only keeps it (it fetches nothing from the network).
    QTextBrowser catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "setSource");
    AboutDialog dialog;
    ShowActive(dialog);
    QLabel* licence = Label(dialog, "label_2");
    EXPECT_TRUE(licence->openExternalLinks());
    QTest::mouseClick(licence, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_TRUE(catcher.source().isEmpty());
    // Along the lines of the text until a click lands on the link.
    for (int y = 2; y < licence->height() && catcher.source().isEmpty(); y += 4)
        for (int x = 2; x < licence->width() && catcher.source().isEmpty(); x += 8) {
            QTest::mouseClick(licence, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
            QTest::qWait(0);
        }
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.source(), QUrl("https://opensource.org/licenses/MIT"));
}

TEST(AboutDialog, EscapeRejectsOkAccepts)
{
    {
        AboutDialog dialog;
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        AboutDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(AboutDialog, GermanTexts)
{
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    {
        AboutDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), "Über Zelvo");
        EXPECT_EQ(Label(dialog, "label")->text(), "<b>Zelvo</b> Version");
        EXPECT_TRUE(Label(dialog, "label_2")->text().startsWith("Dies ist experimentelle Software."));
        // The placeholder is not translated.
        EXPECT_EQ(Label(dialog, "versionLabel")->text(), "1.3.0");
    }
}

} // namespace
