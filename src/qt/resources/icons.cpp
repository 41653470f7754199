// The icons, each a few shapes on a 32 × 32 grid.
#include "qt/resources/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

namespace {

const QColor GOLD(215, 173, 94);
const QColor GOLD_DARK(163, 124, 52);
const QColor GREEN(72, 164, 96);
const QColor RED(206, 74, 62);
const QColor BLUE(48, 140, 198);
const QColor WHITE(255, 255, 255);
const QColor PAPER(250, 250, 246);

// Round caps reach half the width past both ends: a 3.5 wide line from x 10 to 22 covers 8.25 to
// 23.75. Keep that margin in mind near the edge of the grid.
QPen Pen(const QColor& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves its pen set on the painter and does not touch the brush, so a shape drawn after it needs
// its own pen.
void Line(QPainter& p, const QColor& c, qreal width, QPointF a, QPointF b)
{
    p.setPen(Pen(c, width));
    p.drawLine(a, b);
}

// Leaves the painter without a pen and with c as its brush; DrawAddressBook draws its chord on
// that state.
void Disc(QPainter& p, const QColor& c, QPointF centre, qreal r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(centre, r, r);
}

// An arrow from a to b with a filled head at b.
void Arrow(QPainter& p, const QColor& c, qreal width, QPointF a, QPointF b, qreal head)
{
    // The shaft stops 0.8 of the head's length before b, so its round cap stays inside the head
    // and does not blunt the point. The two rear corners lie at the distance head from b, 0.5
    // radians to either side of the shaft. From (5, 11) to (28, 11) with head 8 the shaft ends at
    // x 21.6 and the corners are near (21, 7.2) and (21, 14.8).
    const qreal angle = qAtan2(b.y() - a.y(), b.x() - a.x());
    const QPointF back(b.x() - head * 0.8 * qCos(angle), b.y() - head * 0.8 * qSin(angle));
    Line(p, c, width, a, back);
    QPolygonF tip;
    tip << b << QPointF(b.x() - head * qCos(angle - 0.5), b.y() - head * qSin(angle - 0.5))
        << QPointF(b.x() - head * qCos(angle + 0.5), b.y() - head * qSin(angle + 0.5));
    p.setPen(Pen(c, 1.0));
    p.setBrush(c);
    p.drawPolygon(tip);
}

// A hexagon with a corner at the top.
QPolygonF Hexagon(QPointF centre, qreal r)
{
    // y grows downwards, so -90 degrees is the top and the corners follow clockwise on screen.
    // With centre (16, 16) and radius 13.5 the first is (16, 2.5) and the second about (27.7,
    // 9.3). Shell and DrawLogo join corner i of two hexagons, which relies on this fixed start and
    // order.
    QPolygonF hex;
    for (int i = 0; i < 6; i++) {
        const qreal a = qDegreesToRadians(-90.0 + 60.0 * i);
        hex << QPointF(centre.x() + r * qCos(a), centre.y() + r * qSin(a));
    }
    return hex;
}

void DrawAdd(QPainter& p, const Ink&)
{
    Disc(p, GREEN, {16, 16}, 13);
    Line(p, WHITE, 3.5, {10, 16}, {22, 16});
    Line(p, WHITE, 3.5, {16, 10}, {16, 22});
}

void DrawRemove(QPainter& p, const Ink&)
{
    Disc(p, RED, {16, 16}, 13);
    Line(p, WHITE, 3.5, {11, 11}, {21, 21});
    Line(p, WHITE, 3.5, {21, 11}, {11, 21});
}

void DrawKey(QPainter& p, const Ink&)
{
    // The ring's right edge is at 10 + 5.5 = 15.5, where the shaft begins.
    p.setPen(Pen(GOLD_DARK, 3.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 16), 5.5, 5.5);
    Line(p, GOLD_DARK, 3.5, {15.5, 16}, {28, 16});
    Line(p, GOLD_DARK, 3.0, {23, 16}, {23, 21.5});
    Line(p, GOLD_DARK, 3.0, {27.5, 16}, {27.5, 20});
}

void DrawEdit(QPainter& p, const Ink& ink)
{
    // The pencil is drawn upright about the origin, then turned clockwise by 45 degrees and moved
    // to the centre: its tip (0, 13) lands near (6.8, 25.2), at the lower left. The restore at the
    // end takes the turn off again for whatever is drawn next.
    p.save();
    p.translate(16, 16);
    p.rotate(45);
    p.setPen(Pen(ink.line, 1.2));
    p.setBrush(GOLD);
    p.drawRect(QRectF(-3.5, -11, 7, 17));
    p.setBrush(QColor(232, 200, 160));
    p.drawPolygon(QPolygonF() << QPointF(-3.5, 6) << QPointF(3.5, 6) << QPointF(0, 13));
    p.setBrush(RED);
    p.drawRect(QRectF(-3.5, -14.5, 7, 3.5));
    Disc(p, ink.line, {0, 12}, 1.2);
    p.restore();
}

void DrawQuit(QPainter& p, const Ink&)
{
    // Arc angles are in sixteenths of a degree, counterclockwise from the right. Starting at 120
    // and sweeping 300 ends at 420, which is 60, so the 60 degrees around the top stay open.
    p.setPen(Pen(RED, 3.5));
    p.setBrush(Qt::NoBrush);
    // The arc leaves a gap at the top, where the bar stands.
    p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, 300 * 16);
    Line(p, RED, 3.5, {16, 3.5}, {16, 15});
}

void DrawSend(QPainter& p, const Ink&)
{
    QPolygonF plane;
    plane << QPointF(3, 15) << QPointF(29, 4) << QPointF(21, 28) << QPointF(15, 19);
    p.setPen(Pen(BLUE.darker(130), 1.2));
    p.setBrush(BLUE);
    p.drawPolygon(plane);
    // The fold runs from the notch in the plane's lower edge to its nose, both corners of the
    // polygon above.
    Line(p, WHITE, 1.4, {15, 19}, {29, 4});
}

void DrawFileSave(QPainter& p, const Ink& ink)
{
    QPainterPath disk;
    disk.moveTo(5, 5);
    disk.lineTo(23, 5);
    disk.lineTo(27, 9);
    disk.lineTo(27, 27);
    disk.lineTo(5, 27);
    disk.closeSubpath();
    p.setPen(Pen(ink.line, 1.5));
    p.setBrush(BLUE);
    p.drawPath(disk);
    // The panels carry no outline and are painted over the body, so they have to follow it.
    p.setPen(Qt::NoPen);
    p.setBrush(PAPER);
    p.drawRect(QRectF(9, 17, 14, 10));
    p.setBrush(QColor(200, 204, 210));
    p.drawRect(QRectF(11, 5, 10, 7));
    p.setBrush(ink.line);
    p.drawRect(QRectF(17, 6, 2.5, 5));
}

// Text lines start 4 below the top and are 3.5 apart; the loop ends early once a line would come
// closer than 2 to the bottom. A sheet from y 3 to 21 gets lines at 7, 10.5, 14 and 17.5; a fifth
// at 21 would pass the limit of 19.
void Sheet(QPainter& p, const Ink& ink, const QRectF& r, int nLines)
{
    p.setPen(Pen(ink.line, 1.4));
    p.setBrush(PAPER);
    p.drawRect(r);
    for (int i = 0; i < nLines; i++) {
        const qreal y = r.top() + 4 + i * 3.5;
        if (y > r.bottom() - 2) break;
        Line(p, QColor(150, 154, 160), 1.2, {r.left() + 3, y}, {r.right() - 3, y});
    }
}

void DrawEditPaste(QPainter& p, const Ink& ink)
{
    // Painted from back to front: board, sheet, clip. Sheet changes pen and brush, so the clip
    // sets both anew.
    p.setPen(Pen(GOLD_DARK.darker(120), 1.4));
    p.setBrush(GOLD_DARK);
    p.drawRoundedRect(QRectF(5, 5, 22, 25), 2, 2);
    Sheet(p, ink, QRectF(9, 10, 14, 17), 4);
    p.setPen(Pen(ink.line, 1.2));
    p.setBrush(QColor(200, 204, 210));
    p.drawRoundedRect(QRectF(11, 2.5, 10, 5.5), 1.5, 1.5);
}

void DrawEditCopy(QPainter& p, const Ink& ink)
{
    Sheet(p, ink, QRectF(5, 3, 14, 18), 4);
    // The second sheet is shifted by 8 both ways and its opaque paper hides the corner of the
    // first, so the order decides which one lies in front.
    Sheet(p, ink, QRectF(13, 11, 14, 18), 4);
}

// The shell of staking: lit gold while the wallet stakes, an outline otherwise.
void Shell(QPainter& p, const Ink& ink, bool fOn)
{
    const QPolygonF outer = Hexagon({16, 16}, 13.5);
    const QPolygonF inner = Hexagon({16, 16}, 6);
    // When off, the brushes are transparent, so the background shows through the outline.
    p.setPen(Pen(fOn ? GOLD_DARK : ink.line, 2));
    p.setBrush(fOn ? GOLD : Qt::transparent);
    p.drawPolygon(outer);
    p.setPen(Pen(fOn ? GOLD_DARK : ink.line, 1.5));
    p.setBrush(fOn ? QColor(236, 205, 140) : Qt::transparent);
    p.drawPolygon(inner);
    // The spokes use the pen of the inner hexagon, which is still set.
    for (int i = 0; i < 6; i++) p.drawLine(inner[i], outer[i]);
}
void DrawStakingOn(QPainter& p, const Ink& ink) { Shell(p, ink, true); }
void DrawStakingOff(QPainter& p, const Ink& ink) { Shell(p, ink, false); }

// Signal bars: n of four lit.
template <int N>
void DrawConnect(QPainter& p, const Ink& ink)
{
    // Bars share the base line y 28 and grow by 6: the first is 6 high at x 3, the last 24 high at
    // x 24. N is a template parameter, so each count is a plain function that fits the icon table.
    for (int i = 0; i < 4; i++) {
        const qreal h = 6 + 6 * i;
        const QRectF bar(3 + 7 * i, 28 - h, 5, h);
        if (i < N) {
            p.setPen(Pen(ink.line, 1));
            p.setBrush(ink.line);
        } else {
            p.setPen(Pen(ink.faint, 1.4));
            p.setBrush(Qt::NoBrush);
        }
        p.drawRect(bar);
    }
    // The cross fits into the corner above the low bars: the first two bars reach up to y 22 and
    // 16, and the cross ends at 11.
    if (N == 0) {
        Line(p, RED, 2.5, {4, 4}, {11, 11});
        Line(p, RED, 2.5, {11, 4}, {4, 11});
    }
}

void Padlock(QPainter& p, const Ink& ink, bool fOpen)
{
    // Open, the body moves to the left and the shackle, swung up about its
    // left leg, stands clear beside it: at status-bar size the two locks
    // differ in outline, not by a gap of one pixel.
    const qreal xBody = fOpen ? 2 : 6;
    // The shackle goes first, so the body, whose top is at y 14, covers the leg ends at y 15.
    p.setPen(Pen(ink.line, 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (fOpen) {
        // The line up the left leg ends exactly where the arc begins, at the left middle of its
        // rectangle, (15, 9); otherwise arcTo would add a slanted joining line. The span of -180
        // runs clockwise over the top to (29, 9).
        shackle.moveTo(15, 15);
        shackle.lineTo(15, 9);
        shackle.arcTo(QRectF(15, 2, 14, 14), 180, -180);
        shackle.lineTo(29, 12);
    } else {
        // Same build as the open one: the arc begins at (9, 12) and ends at (23, 12), and both
        // legs go down into the body, which spans x 6 to 26.
        shackle.moveTo(9, 15);
        shackle.lineTo(9, 12);
        shackle.arcTo(QRectF(9, 5, 14, 14), 180, -180);
        shackle.lineTo(23, 15);
    }
    p.drawPath(shackle);
    p.setPen(Pen(GOLD_DARK, 1.4));
    p.setBrush(GOLD);
    p.drawRoundedRect(QRectF(xBody, 14, 20, 15), 2.5, 2.5);
    // The keyhole is placed from xBody, so it stays in the middle of the body: x 16 when closed,
    // 12 when open.
    Disc(p, ink.line, {xBody + 10, 20.5}, 2.3);
    Line(p, ink.line, 2, {xBody + 10, 21}, {xBody + 10, 25});
}
void DrawLockClosed(QPainter& p, const Ink& ink) { Padlock(p, ink, false); }
void DrawLockOpen(QPainter& p, const Ink& ink) { Padlock(p, ink, true); }

void DrawTxOutput(QPainter& p, const Ink&)
{
    Arrow(p, RED, 4, {7, 25}, {26, 6}, 11);
}

void DrawTxInput(QPainter& p, const Ink&)
{
    Arrow(p, GREEN, 4, {25, 7}, {6, 26}, 11);
}

void DrawTxInOut(QPainter& p, const Ink& ink)
{
    // The heads point opposite ways on separate rows, 10 apart, so they do not touch.
    Arrow(p, ink.line, 3, {5, 11}, {28, 11}, 8);
    Arrow(p, ink.line, 3, {27, 21}, {4, 21}, 8);
}

void DrawTxMined(QPainter& p, const Ink& ink)
{
    // The handle comes first, so the head covers its upper end.
    Line(p, QColor(150, 105, 60), 3.5, {7, 27}, {21, 12});
    QPainterPath head;
    head.moveTo(9, 8);
    head.quadTo(19, 3, 27, 12);
    head.quadTo(24, 15, 24, 24);
    head.quadTo(18, 12, 9, 8);
    p.setPen(Pen(ink.line, 1.5));
    p.setBrush(ink.line);
    p.drawPath(head);
}

void DrawOptions(QPainter& p, const Ink& ink)
{
    QPainterPath gear;
    gear.setFillRule(Qt::OddEvenFill);
    gear.addEllipse(QPointF(16, 16), 9.5, 9.5);
    // Each tooth reaches from 8 to 14 units from the centre and so overlaps the disc of radius
    // 9.5. Uniting them gives one outline without seams.
    for (int i = 0; i < 8; i++) {
        QPainterPath tooth;
        tooth.addRect(QRectF(-2.8, -14, 5.6, 6));
        QTransform t;
        // The calls apply to a point in reverse: the tooth is first turned about the origin, then
        // moved to the centre. Swapped, the teeth would swing around the grid's corner.
        t.translate(16, 16);
        t.rotate(45.0 * i);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(QPointF(16, 16), 4, 4);
    // The hole is cut out of the path rather than painted over, so it shows the background of any
    // theme.
    gear = gear.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.line);
    p.drawPath(gear);
}

void DrawExport(QPainter& p, const Ink& ink)
{
    QPainterPath doc;
    doc.moveTo(4, 3);
    doc.lineTo(15, 3);
    doc.lineTo(20, 8);
    doc.lineTo(20, 29);
    doc.lineTo(4, 29);
    doc.closeSubpath();
    p.setPen(Pen(ink.line, 1.5));
    p.setBrush(PAPER);
    p.drawPath(doc);
    Line(p, ink.line, 1.2, {15, 3}, {15, 8});
    Line(p, ink.line, 1.2, {15, 8}, {20, 8});
    // Drawn last, since the arrow starts on the sheet and its head lies outside the sheet's right
    // edge at x 20.
    Arrow(p, BLUE, 3, {11, 17}, {30, 17}, 9);
}

void DrawAddressBook(QPainter& p, const Ink& ink)
{
    p.setPen(Pen(BLUE.darker(140), 1.4));
    p.setBrush(BLUE);
    p.drawRoundedRect(QRectF(7, 3, 20, 26), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(BLUE.darker(140));
    p.drawRect(QRectF(7, 3, 4, 26));
    Disc(p, WHITE, {19, 12}, 3.8);
    p.setBrush(WHITE);
    // The chord is the upper half of its ellipse, y 16.5 to 22.5, centred at x 19 under the head.
    // It has no outline because Disc has left the painter without a pen.
    p.drawChord(QRectF(12, 16.5, 14, 12), 0, 180 * 16);
    // The rings cross the cover's left edge at x 7, at heights 8, 15 and 22. The 8.0 makes the sum
    // a qreal; an int here would be a narrowing conversion, which braces refuse.
    for (int i = 0; i < 3; i++) Line(p, ink.line, 2, {5, 8.0 + 7 * i}, {9, 8.0 + 7 * i});
}

void DrawTransactionConfirmed(QPainter& p, const Ink&)
{
    p.setPen(Pen(GREEN, 4.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(6, 17) << QPointF(13, 24) << QPointF(26, 9));
}

void DrawTransactionConflicted(QPainter& p, const Ink&)
{
    QPolygonF sign;
    sign << QPointF(16, 3) << QPointF(30, 28) << QPointF(2, 28);
    p.setPen(Pen(RED.darker(120), 2));
    p.setBrush(RED);
    p.drawPolygon(sign);
    // The bar's round cap ends at 19 + 1.6 = 20.6 and the dot begins at 24 - 1.8 = 22.2, which
    // leaves a gap of 1.6 between them.
    Line(p, WHITE, 3.2, {16, 11}, {16, 19});
    Disc(p, WHITE, {16, 24}, 1.8);
}

// The clock of a confirming transaction: K sixths filled.
template <int K>
void DrawTransaction(QPainter& p, const Ink& ink)
{
    const QRectF face(4, 4, 24, 24);
    p.setPen(Pen(ink.faint, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(face);
    if (K > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(GREEN);
        // The pie starts at the top (90 degrees), and the negative span turns it clockwise, 60
        // degrees for each step: K = 2 fills 120 degrees, as far as four o'clock. The inset of 2.5
        // keeps it clear of the ring.
        p.drawPie(face.adjusted(2.5, 2.5, -2.5, -2.5), 90 * 16, -K * 60 * 16);
    } else {
        // With nothing to fill, two hands make the empty ring read as a clock.
        Line(p, ink.faint, 2, {16, 16}, {16, 9});
        Line(p, ink.faint, 2, {16, 16}, {21, 16});
    }
}

void DrawQrCode(QPainter& p, const Ink&)
{
    // A 16 × 16 grid of 2-pixel modules: three finder squares and a fixed
    // scatter of modules.
    p.setPen(Qt::NoPen);
    // Paper and modules have fixed colours, not those of the ink, so the symbol stays dark on
    // white in any theme.
    p.setBrush(WHITE);
    p.drawRect(QRectF(0, 0, 32, 32));
    p.setBrush(QColor(30, 34, 40));
    // With the odd-even rule the nested squares alternate: a dark ring one module wide, a light
    // one, and a dark module in the middle. x and y count modules, so finder(11, 0) ends at the
    // right edge, 11 + 5 = 16.
    auto finder = [&](int x, int y) {
        QPainterPath f;
        f.setFillRule(Qt::OddEvenFill);
        f.addRect(QRectF(2 * x, 2 * y, 10, 10));
        f.addRect(QRectF(2 * x + 2, 2 * y + 2, 6, 6));
        f.addRect(QRectF(2 * x + 4, 2 * y + 4, 2, 2));
        p.drawPath(f);
    };
    finder(0, 0);
    finder(11, 0);
    finder(0, 11);
    // A fixed seed makes the scatter the same on every drawing; unsigned arithmetic wraps by
    // definition, so it is also the same on every platform.
    uint32_t state = 0x5eed;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            state = state * 1103515245u + 12345u;
            // Each zone is the five modules of a finder and one blank module towards the middle.
            // The generator advances inside the zones too, so changing them leaves the other
            // modules as they are.
            const bool fFinderZone = (x < 6 && y < 6) || (x > 9 && y < 6) || (x < 6 && y > 9);
            // The test takes bits 16 to 23, as the low bits of such a generator repeat quickly. Of
            // 256 values 115 pass, so about 45 percent of the modules are dark.
            if (!fFinderZone && ((state >> 16) & 0xff) < 115) p.drawRect(QRectF(2 * x, 2 * y, 2, 2));
        }
    }
}

void DrawSynced(QPainter& p, const Ink&)
{
    Disc(p, GREEN, {16, 16}, 13.5);
    p.setPen(Pen(WHITE, 3.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(9, 16.5) << QPointF(14, 21.5) << QPointF(23, 11));
}

void DrawVexalon(QPainter& p, const Ink&) { DrawLogo(p, QRectF(0, 0, 32, 32), LogoGold()); }
void DrawVexalonTestnet(QPainter& p, const Ink&) { DrawLogo(p, QRectF(0, 0, 32, 32), LogoTeal()); }

void DrawReceivingAddresses(QPainter& p, const Ink& ink)
{
    p.setPen(Pen(ink.line, 3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(4, 18) << QPointF(4, 28) << QPointF(28, 28) << QPointF(28, 18));
    // The head stops at y 23, above the tray's floor at 28.
    Arrow(p, GREEN, 3.5, {16, 2}, {16, 23}, 10);
}

void DrawOverview(QPainter& p, const Ink& ink)
{
    p.setPen(Pen(ink.line, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(3, 16) << QPointF(16, 4) << QPointF(29, 16));
    // The walls start at y 13, just below the roof line, which passes x 7 and x 25 at about 12.3,
    // so the thick strokes join.
    p.drawPolyline(QPolygonF() << QPointF(7, 13) << QPointF(7, 28) << QPointF(25, 28) << QPointF(25, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(GOLD);
    p.drawRect(QRectF(13, 19, 6, 9));
}

void DrawDebugWindow(QPainter& p, const Ink& ink)
{
    p.setPen(Pen(ink.line, 1.5));
    p.setBrush(QColor(36, 40, 46));
    p.drawRoundedRect(QRectF(3, 5, 26, 22), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    // The title bar has the colour of the frame, so its square corners merge with the outline.
    p.setBrush(ink.line);
    p.drawRect(QRectF(3, 5, 26, 4));
    p.setPen(Pen(GREEN, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF() << QPointF(8, 13) << QPointF(13, 17) << QPointF(8, 21));
    Line(p, WHITE, 2.2, {15, 22}, {22, 22});
}

void DrawHistory(QPainter& p, const Ink& ink)
{
    p.setPen(Pen(ink.line, 2.5));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 110 degrees and sweeps 300 to 410, which is 50, leaving a gap at the top.
    // The arrowhead sits beside the start, at the upper left.
    p.drawArc(QRectF(4, 4, 24, 24), 110 * 16, 300 * 16);
    p.setBrush(ink.line);
    p.setPen(Pen(ink.line, 1));
    p.drawPolygon(QPolygonF() << QPointF(2, 6) << QPointF(10, 4.5) << QPointF(8, 12));
    Line(p, ink.line, 2.5, {16, 16}, {16, 9});
    Line(p, ink.line, 2.5, {16, 16}, {21, 19});
}

} // namespace

// The first colour of LightInk is a dark one and that of DarkInk a light one: the names do not
// tell how bright the ink is.
Ink LightInk() { return {QColor(78, 104, 132), QColor(170, 174, 180)}; }
Ink DarkInk() { return {QColor(212, 213, 213), QColor(110, 116, 126)}; }

QColor LogoGold() { return GOLD; }
QColor LogoTeal() { return QColor(56, 168, 160); }

void DrawLogo(QPainter& p, const QRectF& rect, const QColor& base)
{
    // Drawing happens on the 32-unit grid, mapped to rect: in a rect at (10, 10) of 64 by 64 the
    // point (16, 1) lands at (42, 12). Pen widths scale along, and a rect that is not square
    // stretches the logo. Save and restore leave the caller's painter as it was.
    p.save();
    p.translate(rect.topLeft());
    p.scale(rect.width() / 32.0, rect.height() / 32.0);
    const QPolygonF outer = Hexagon({16, 16}, 15);
    // The gradient spans the hexagon exactly: radius 15 about y 16 gives 1 to 31.
    QLinearGradient fill(QPointF(16, 1), QPointF(16, 31));
    fill.setColorAt(0, base.lighter(135));
    fill.setColorAt(1, base.darker(125));
    p.setPen(Pen(base.darker(160), 1.2));
    p.setBrush(fill);
    p.drawPolygon(outer);

    // The plates of the shell.
    const QPolygonF inner = Hexagon({16, 16}, 8);
    QColor plate = base.darker(150);
    // At 150 of 255 the lines are about 59 percent opaque, so the gradient shows through them.
    plate.setAlpha(150);
    p.setPen(Pen(plate, 0.9));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(inner);
    for (int i = 0; i < 6; i++) p.drawLine(inner[i], outer[i]);

    // Not Pen: its round caps and joins would soften the letter, which wants square ends and
    // pointed corners.
    p.setPen(QPen(WHITE, 3.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF() << QPointF(10.5, 10) << QPointF(21.5, 10) << QPointF(10.5, 22)
                               << QPointF(21.5, 22));
    p.restore();
}

const std::vector<IconSpec>& Icons()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Several entries share one drawing function, such as "toolbar" and "vexalon", so a
    // change to DrawVexalon shows in both.
    static const std::vector<IconSpec> icons = {
        {"add", 32, DrawAdd},
        {"key", 32, DrawKey},
        {"edit", 32, DrawEdit},
        {"quit", 32, DrawQuit},
        {"send", 32, DrawSend},
        {"filesave", 32, DrawFileSave},
        {"editpaste", 32, DrawEditPaste},
        {"staking_off", 32, DrawStakingOff},
        {"staking_on", 32, DrawStakingOn},
        {"connect_0", 32, DrawConnect<0>},
        {"connect_1", 32, DrawConnect<1>},
        {"connect_2", 32, DrawConnect<2>},
        {"connect_3", 32, DrawConnect<3>},
        {"connect_4", 32, DrawConnect<4>},
        {"lock_closed", 32, DrawLockClosed},
        {"lock_open", 32, DrawLockOpen},
        {"tx_output", 32, DrawTxOutput},
        {"tx_input", 32, DrawTxInput},
        {"tx_inout", 32, DrawTxInOut},
        {"tx_mined", 32, DrawTxMined},
        {"options", 32, DrawOptions},
        {"toolbar", 64, DrawVexalon},
        {"toolbar_testnet", 64, DrawVexalonTestnet},
        {"export", 32, DrawExport},
        {"address-book", 32, DrawAddressBook},
        {"transaction_confirmed", 32, DrawTransactionConfirmed},
        {"transaction_conflicted", 32, DrawTransactionConflicted},
        {"transaction_0", 32, DrawTransaction<0>},
        {"transaction_1", 32, DrawTransaction<1>},
        {"transaction_2", 32, DrawTransaction<2>},
        {"transaction_3", 32, DrawTransaction<3>},
        {"transaction_4", 32, DrawTransaction<4>},
        {"transaction_5", 32, DrawTransaction<5>},
        {"qrcode", 32, DrawQrCode},
        {"remove", 32, DrawRemove},
        {"synced", 32, DrawSynced},
        {"vexalon", 128, DrawVexalon},
        {"vexalon_testnet", 128, DrawVexalonTestnet},
        {"receiving_addresses", 32, DrawReceivingAddresses},
        {"editcopy", 32, DrawEditCopy},
        {"overview", 32, DrawOverview},
        {"debugwindow", 32, DrawDebugWindow},
        {"history", 32, DrawHistory},
    };
    return icons;
}
