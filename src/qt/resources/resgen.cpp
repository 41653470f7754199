// Makes the compiled-in resources of the desktop program at build time: draws
// every icon and picture, writes the two spinner animations as MNG, and writes
// the resource collection file that lists them with the translations.
//   zelvo_resgen <output dir> <de.qm> <en.qm>
// writes <output dir>/{icons,icons/black,images,movies}/... and
// <output dir>/zelvo.qrc. Runs on any platform plugin (the build uses
// "offscreen"); text is set in DejaVu Sans.
#include "qt/resources/icons.h"
#include "qt/resources/mngwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSaveFile>
#include <QTextStream>
#include <QtMath>

#include <algorithm>
#include <cstdio>

namespace {

// The icons that the dark theme has in a light-ink variant of their own.
const char* const DARK_ICONS[] = {
    "staking_off", "staking_on", "connect_0", "connect_1", "connect_2", "connect_3", "connect_4",
    "lock_closed", "lock_open", "synced", "tx_output", "tx_input", "tx_inout", "tx_mined",
};

const QColor GOLD(215, 173, 94);
const QColor BACKGROUND_TOP(24, 26, 30);
const QColor BACKGROUND_BOTTOM(41, 44, 48);

QString outDir;
QStringList qrcLines;

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "zelvo_resgen: %s\n", what.toLocal8Bit().constData());
    std::exit(1);
}

QImage Blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Begin(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Writes bytes to <outDir>/<file> and lists it in the collection under prefix/alias.
void Emit(const QString& prefix, const QString& alias, const QString& file, const QByteArray& bytes)
{
    const QString path = outDir + "/" + file;
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        Fail("cannot write " + path);
    qrcLines << QString("  <qresource prefix=\"%1\"><file alias=\"%2\">%3</file></qresource>").arg(prefix, alias, file);
}

void EmitPng(const QString& prefix, const QString& alias, const QString& file, const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) Fail("cannot encode " + file);
    Emit(prefix, alias, file, png);
}

QImage Icon(const IconSpec& icon, const Ink& ink)
{
    QImage image = Blank(icon.size, icon.size);
    QPainter p(&image);
    Begin(p);
    p.scale(icon.size / 32.0, icon.size / 32.0);
    icon.paint(p, ink);
    return image;
}

QFont Font(int pixelSize, bool fBold)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    font.setBold(fBold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void FillBackground(QPainter& p, const QRectF& rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, BACKGROUND_TOP);
    g.setColorAt(1, BACKGROUND_BOTTOM);
    p.fillRect(rect, g);
}

// A soft glow behind the mark.
void Glow(QPainter& p, QPointF centre, qreal radius)
{
    QRadialGradient g(centre, radius);
    QColor inner = GOLD;
    inner.setAlpha(70);
    QColor outer = GOLD;
    outer.setAlpha(0);
    g.setColorAt(0, inner);
    g.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// The tool-bar header of the dark theme, 160 × 116, on the tool bar's own
// background: the mark and the name.
QImage Header()
{
    QImage image = Blank(160, 116);
    QPainter p(&image);
    Begin(p);
    DrawLogo(p, QRectF(52, 12, 56, 56), GOLD);
    p.setPen(GOLD);
    p.setFont(Font(24, true));
    p.drawText(QRectF(0, 72, 160, 34), Qt::AlignCenter, "Zelvo");
    return image;
}

// The picture on the left of the about dialog (593 × 319).
QImage About()
{
    QImage image = Blank(200, 300);
    QPainter p(&image);
    Begin(p);
    FillBackground(p, QRectF(0, 0, 200, 300));
    Glow(p, QPointF(100, 110), 95);
    DrawLogo(p, QRectF(40, 50, 120, 120), GOLD);
    p.setPen(GOLD);
    p.setFont(Font(32, true));
    p.drawText(QRectF(0, 190, 200, 44), Qt::AlignCenter, "Zelvo");
    p.setPen(QColor(170, 174, 180));
    p.setFont(Font(12, false));
    p.drawText(QRectF(0, 234, 200, 20), Qt::AlignCenter, "proof-of-stake wallet");
    return image;
}

// The splash screen; the start-up messages appear along its lower edge.
QImage Splash()
{
    QImage image = Blank(480, 300);
    QPainter p(&image);
    Begin(p);
    FillBackground(p, QRectF(0, 0, 480, 300));
    Glow(p, QPointF(120, 130), 120);
    DrawLogo(p, QRectF(50, 60, 140, 140), GOLD);
    p.setPen(GOLD);
    p.setFont(Font(58, true));
    p.drawText(QRectF(215, 78, 250, 74), Qt::AlignLeft | Qt::AlignVCenter, "Zelvo");
    p.setPen(QPen(GOLD, 2));
    p.drawLine(QPointF(219, 156), QPointF(440, 156));
    p.setPen(QColor(212, 213, 213));
    p.setFont(Font(17, false));
    p.drawText(QRectF(219, 164, 250, 28), Qt::AlignLeft | Qt::AlignVCenter, "proof-of-stake wallet");
    return image;
}

// Twelve frames of a 16 × 16 ring of dots whose bright head goes round.
QList<QImage> SpinnerFrames(const QColor& ink)
{
    const int nDots = 12;
    QList<QImage> frames;
    for (int f = 0; f < nDots; f++) {
        QImage image = Blank(16, 16);
        QPainter p(&image);
        Begin(p);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < nDots; i++) {
            const int age = (f - i + nDots) % nDots;
            QColor c = ink;
            c.setAlpha(255 - age * 200 / nDots);
            const qreal a = qDegreesToRadians(-90.0 + 360.0 * i / nDots);
            p.setBrush(c);
            p.drawEllipse(QPointF(8 + 5.6 * qCos(a), 8 + 5.6 * qSin(a)), 1.35, 1.35);
        }
        frames << image;
    }
    return frames;
}

void EmitSpinner(const QString& alias, const QColor& ink)
{
    const QByteArray mng = WriteMng(SpinnerFrames(ink), 12);
    if (mng.isEmpty()) Fail("cannot encode " + alias);
    Emit("/movies", alias, "movies/" + alias + ".mng", mng);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelvo_resgen <output dir> <de.qm> <en.qm>\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);

    for (const IconSpec& icon : Icons()) EmitPng("/icons", icon.name, QString("icons/%1.png").arg(icon.name), Icon(icon, LightInk()));
    for (const char* name : DARK_ICONS) {
        const auto it = std::find_if(Icons().begin(), Icons().end(), [&](const IconSpec& i) { return qstrcmp(i.name, name) == 0; });
        if (it == Icons().end()) Fail(QString("no icon ") + name);
        EmitPng("/icons/black", name, QString("icons/black/%1.png").arg(name), Icon(*it, DarkInk()));
    }
    EmitPng("/images", "about", "images/about.png", About());
    EmitPng("/images", "header", "images/header.png", Header());
    EmitPng("/images", "splash", "images/splash.png", Splash());
    EmitSpinner("update_spinner", LightInk().line);
    EmitSpinner("update_spinner_black", DarkInk().line);

    // The German catalogue is stored zlib-compressed, the English one plain.
    const QString de = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const QString en = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    qrcLines << QString("  <qresource prefix=\"/translations\">"
                        "<file alias=\"de\" compression-algorithm=\"zlib\" threshold=\"0\">%1</file>"
                        "<file alias=\"en\" compression-algorithm=\"none\">%2</file></qresource>")
                    .arg(de.toHtmlEscaped(), en.toHtmlEscaped());

    QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n" + qrcLines.join("\n").toUtf8() + "\n</RCC>\n";
    const QString qrcPath = outDir + "/zelvo.qrc";
    QSaveFile out(qrcPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(qrc) != qrc.size() || !out.commit()) Fail("cannot write " + qrcPath);
    return 0;
}
