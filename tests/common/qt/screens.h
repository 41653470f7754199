// Pictures of real windows, for a person to look at: the screens tests run on
// an X display of their own (see common/qt/main.cpp and xserver.h) and write
// each window to <build>/screens/<name>.png.
#ifndef ZELVO_TESTS_COMMON_QT_SCREENS_H
#define ZELVO_TESTS_COMMON_QT_SCREENS_H

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Shows the window w (a top-level widget), waits until the display has
// exposed it, grabs it as it paints itself and writes the picture; then
// checks what a person will look at: the file exists, has the window's size
// and is not one colour. Returns the picture (null when any of it failed,
// which fails the test).
inline QImage SaveScreen(QWidget* w, const QString& name)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w, 60'000)) {
        ADD_FAILURE() << name.toStdString() << ": the window was never exposed";
        return QImage();
    }
    const QString dir = ZELVO_SCREENS_DIR;
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    if (!w->grab().save(path, "PNG")) {
        ADD_FAILURE() << path.toStdString() << ": not written";
        return QImage();
    }
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_EQ(image.size(), w->size() * w->devicePixelRatio()) << path.toStdString();
    bool fOneColour = true;
    for (int y = 0; y < image.height() && fOneColour; y++)
        for (int x = 0; x < image.width() && fOneColour; x++) fOneColour = image.pixel(x, y) == image.pixel(0, 0);
    EXPECT_FALSE(fOneColour) << path.toStdString() << " is one colour";
    if (image.isNull() || image.size() != w->size() * w->devicePixelRatio() || fOneColour) return QImage();
    return image;
}

#endif // ZELVO_TESTS_COMMON_QT_SCREENS_H
