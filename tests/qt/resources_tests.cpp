// Tests of the compiled-in resource tree: every file the program names is
// there and decodes at its size, the spinners are animations that ImageMagick
// reads alike, and the translations are the two catalogues, stored as decided.
#include "common/qt/print.h"
#include "common/tempdatadir.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMovie>
#include <QPixmap>
#include <QProcess>
#include <QResource>
#include <QSet>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

struct Entry {
    QString path;
    QSize size;
};

// Every file of the tree with the size it is drawn at.
QList<Entry> Expected()
{
    QList<Entry> entries;
    const char* const icons[] = {
        "add", "key", "edit", "quit", "send", "filesave", "editpaste", "staking_off", "staking_on",
        "connect_0", "connect_1", "connect_2", "connect_3", "connect_4", "lock_closed", "lock_open",
        "tx_output", "tx_input", "tx_inout", "tx_mined", "options", "toolbar", "toolbar_testnet", "export",
        "address-book", "transaction_confirmed", "transaction_conflicted", "transaction_0", "transaction_1",
        "transaction_2", "transaction_3", "transaction_4", "transaction_5", "qrcode", "remove", "synced",
        "vexalon", "vexalon_testnet", "receiving_addresses", "editcopy", "overview", "debugwindow", "history",
    };
    for (const char* name : icons) {
        const QString n = name;
        const int edge = n.startsWith("vexalon") ? 128 : n.startsWith("toolbar") ? 64 : 32;
        entries.append({":/icons/" + n, QSize(edge, edge)});
    }
    const char* const black[] = {
        "staking_off", "staking_on", "connect_0", "connect_1", "connect_2", "connect_3", "connect_4",
        "lock_closed", "lock_open", "synced", "tx_output", "tx_input", "tx_inout", "tx_mined",
    };
    for (const char* name : black) entries.append({QString(":/icons/black/") + name, QSize(32, 32)});
    entries.append({":/images/about", QSize(200, 300)});
    entries.append({":/images/header", QSize(160, 116)});
    entries.append({":/images/splash", QSize(480, 300)});
    entries.append({":/movies/update_spinner", QSize(16, 16)});
    entries.append({":/movies/update_spinner_black", QSize(16, 16)});
    entries.append({":/translations/de", QSize()});
    entries.append({":/translations/en", QSize()});
    return entries;
}

TEST(Resources, TreeHoldsExactlyTheNamedFiles)
{
    const QList<Entry> expected = Expected();
    ASSERT_EQ(expected.size(), 64);
    QSet<QString> want;
    for (const Entry& e : expected) want.insert(e.path);

    QSet<QString> found;
    for (const char* root : {":/icons", ":/images", ":/movies", ":/translations"}) {
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) found.insert(it.next());
    }
    EXPECT_EQ(found, want);
    EXPECT_EQ(QDir(":/translations").entryList(), QStringList({"de", "en"}));
}

TEST(Resources, PicturesDecodeAtTheirSizes)
{
    for (const Entry& e : Expected()) {
        if (!e.size.isValid() || e.path.startsWith(":/movies")) continue;
        QImage image;
        ASSERT_TRUE(image.load(e.path)) << e.path.toStdString();
        EXPECT_EQ(image.size(), e.size) << e.path.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel()) << e.path.toStdString();
    }
}

// The frames QMovie shows, stepping through the movie once.
int FramesShown(QMovie& movie)
{
    int nFrames = 0;
    if (!movie.jumpToFrame(0)) return 0;
    do {
        nFrames++;
        EXPECT_EQ(movie.currentImage().size(), QSize(16, 16));
    } while (nFrames < 1000 && movie.jumpToNextFrame() && movie.currentFrameNumber() != 0);
    return nFrames;
}

// ImageMagick's count of the images in the same bytes: one line per frame.
int FramesIdentified(const QString& resource)
{
    TempDir dir("resources-mng");
    const QString copy = QString::fromStdString((dir.Path() / "spinner.mng").string());
    EXPECT_TRUE(QFile::copy(resource, copy));
    QProcess identify;
    identify.start(ZELVO_IDENTIFY, {copy});
    EXPECT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(identify.exitCode(), 0) << identify.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
    for (const QString& line : out.split('\n')) EXPECT_TRUE(line.contains(" MNG 16x16 ")) << line.toStdString();
    return out.split('\n').size();
}

TEST(Resources, SpinnersAreAnimations)
{
    for (const char* path : {":/movies/update_spinner", ":/movies/update_spinner_black"}) {
        QMovie movie(path, "mng");
        ASSERT_TRUE(movie.isValid()) << path;
        const int nShown = FramesShown(movie);
        EXPECT_GT(nShown, 1) << path;
        EXPECT_EQ(nShown, FramesIdentified(path)) << path;
    }
}

TEST(Resources, Translations)
{
    QTranslator de;
    ASSERT_TRUE(de.load(":/translations/de"));
    EXPECT_EQ(de.translate("VexalonGUI", "Up to date"), QString::fromUtf8("Auf dem neuesten Stand"));
    EXPECT_EQ(de.translate("vexalon-core", "Options:"), "Optionen:");

    QTranslator en;
    ASSERT_TRUE(en.load(":/translations/en"));
    QCoreApplication::installTranslator(&en);
    EXPECT_EQ(QCoreApplication::translate("VexalonGUI", "%n hour(s)", nullptr, 1), "1 hour");
    EXPECT_EQ(QCoreApplication::translate("VexalonGUI", "%n hour(s)", nullptr, 2), "2 hours");
    EXPECT_EQ(QCoreApplication::translate("VexalonGUI", "Up to date"), "Up to date");
    QCoreApplication::removeTranslator(&en);

    // "de" is stored compressed: the length of the catalogue in four bytes,
    // big-endian, then a zlib stream. "en" is stored as it is.
    const QResource rde(":/translations/de");
    ASSERT_EQ(rde.compressionAlgorithm(), QResource::ZlibCompression);
    const QByteArray stored(reinterpret_cast<const char*>(rde.data()), rde.size());
    ASSERT_GT(stored.size(), 6);
    const quint32 nLength = (quint8(stored[0]) << 24) | (quint8(stored[1]) << 16) | (quint8(stored[2]) << 8) | quint8(stored[3]);
    EXPECT_EQ(nLength, quint32(rde.uncompressedSize()));
    EXPECT_EQ(quint8(stored[4]), 0x78);  // zlib header
    EXPECT_EQ(qUncompress(stored), rde.uncompressedData());
    EXPECT_EQ(QResource(":/translations/en").compressionAlgorithm(), QResource::NoCompression);

    // The whole tree is stored plain or in zlib form, never in a newer one.
    for (const Entry& e : Expected()) EXPECT_NE(QResource(e.path).compressionAlgorithm(), QResource::ZstdCompression) << e.path.toStdString();
}

} // namespace

namespace {

// The open and the closed lock at the status bar's 16 pixels, in both themes:
// their outlines (the pixels more than half opaque) differ over at least a
// fifth of the pixels either covers, not by the one leg of the shackle.
TEST(Resources, LocksDifferInOutlineAtStatusBarSize)
{
    for (const QString dir : {":/icons/", ":/icons/black/"}) {
        const QImage open = QIcon(dir + "lock_open").pixmap(16, 16).toImage();
        const QImage closed = QIcon(dir + "lock_closed").pixmap(16, 16).toImage();
        ASSERT_EQ(open.size(), QSize(16, 16));
        ASSERT_EQ(closed.size(), QSize(16, 16));
        int nEither = 0, nDiffer = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const bool fOpen = qAlpha(open.pixel(x, y)) > 128;
                const bool fClosed = qAlpha(closed.pixel(x, y)) > 128;
                nEither += fOpen || fClosed;
                nDiffer += fOpen != fClosed;
            }
        EXPECT_GE(nDiffer * 5, nEither) << dir.toStdString() << ": " << nDiffer << " of " << nEither;
    }
}

} // namespace
