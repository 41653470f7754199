// The icons of the desktop interface, drawn with QPainter on a 32 × 32 grid
// (the painter is scaled to the image size before an icon is drawn).
#ifndef ZELVO_QT_RESOURCES_ICONS_H
#define ZELVO_QT_RESOURCES_ICONS_H

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;

// The colours of one theme: ink for lines and plain shapes and a faint tone for
// empty parts (unlit bars, the empty clock face). The light theme's ink is a
// steel blue that also reads on the dark tool bar, where the icons without a
// dark variant appear; the dark variants use a light grey. The accents are the
// same in both themes.
struct Ink {
    QColor line;
    QColor faint;
};
Ink LightInk();
Ink DarkInk();

// The product mark, a plated hexagon shell with a "Z", filling rect; base is
// gold for the main network and teal for the test network.
void DrawLogo(QPainter& p, const QRectF& rect, const QColor& base);
QColor LogoGold();
QColor LogoTeal();

using IconPainter = void (*)(QPainter& p, const Ink& ink);

// Every icon by its resource name ("add", "connect_3", "transaction_5", ...)
// and its edge in pixels.
struct IconSpec {
    const char* name;
    int size;
    IconPainter paint;
};
const std::vector<IconSpec>& Icons();

#endif // ZELVO_QT_RESOURCES_ICONS_H
