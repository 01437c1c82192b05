/*
 * Draws the program's pictures with QPainter on transparent square pixmaps: the program icon on a
 * 64-unit grid scaled to any size, plus a pencil and a bin at the list's fixed row size. It also
 * puts the system sans face in place of Tahoma when Tahoma is missing. Each drawing starts from
 * blank, so the area outside a shape stays see-through.
 */
#include "icons.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace zvkui {

namespace {

// The side of the row images in pixels; the pencil is drawn around the centre point (12, 12), half
// of this.
constexpr int kRowIcon = 24;

QPixmap blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

// A blue tile with a white "Z" stroke and a bracket pair below it.
QPixmap programiconpixmap(int size) {
    QPixmap pixmap = blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 64 x 64 grid: at size 16 the scale is 0.25, so the tile's
    // 60-unit side comes out as 15 pixels.
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(52, 128, 222));
    tile.setColorAt(1, QColor(24, 72, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // Square caps and mitre joins keep the corners of the Z sharp; the stroke is 7 units wide,
    // about 1.75 pixels at size 16.
    QPen stroke(Qt::white, 7, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPainterPath z;
    z.moveTo(17, 14);
    z.lineTo(47, 14);
    z.lineTo(17, 40);
    z.lineTo(47, 40);
    p.drawPath(z);

    QPen bracket(QColor(255, 196, 64), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(bracket);
    p.drawPolyline(QPolygonF({QPointF(24, 48), QPointF(18, 52.5), QPointF(24, 57)}));
    p.drawPolyline(QPolygonF({QPointF(40, 48), QPointF(46, 52.5), QPointF(40, 57)}));
    p.drawLine(QPointF(34, 47), QPointF(30, 58));
    return pixmap;
}

QIcon programicon() {
    QIcon icon;
    // Each size is drawn on its own, so a small icon is not a shrunken large one, and QIcon can
    // pick the nearest size.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(programiconpixmap(size));
    return icon;
}

QPixmap pencilicon() {
    QPixmap pixmap = blank(kRowIcon);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn lying along the x axis, then turned so the point faces the lower left.
    p.translate(12, 12);
    p.rotate(-45);

    const QColor outline(22, 66, 140);
    p.setPen(QPen(outline, 1));

    // Body.
    p.setBrush(QColor(45, 125, 225));
    // The body spans x from -5.5 to 6.5; the band and eraser follow at 6.5 and 8.5, so the parts
    // touch without gaps.
    p.drawRect(QRectF(-5.5, -3, 12, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 180, 245));
    p.drawRect(QRectF(-5, -2.5, 11, 2));  // highlight along the top face

    // Metal band and eraser at the back end.
    p.setPen(QPen(outline, 1));
    p.setBrush(QColor(190, 200, 215));
    p.drawRect(QRectF(6.5, -3, 2, 6));
    p.setBrush(QColor(28, 84, 170));
    p.drawRoundedRect(QRectF(8.5, -3, 2.5, 6), 1, 1);

    // Sharpened wood and the lead.
    QPolygonF wood({QPointF(-5.5, -3), QPointF(-5.5, 3), QPointF(-10.5, 0)});
    p.setBrush(QColor(240, 200, 140));
    p.drawPolygon(wood);
    QPolygonF lead({QPointF(-8.8, -1), QPointF(-8.8, 1), QPointF(-11, 0)});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 48));
    p.drawPolygon(lead);
    return pixmap;
}

QPixmap binicon() {
    QPixmap pixmap = blank(kRowIcon);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(60, 64, 72);

    // Handle and lid.
    p.setPen(QPen(outline, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(9.5, 2.5, 5, 3), 1, 1);
    p.setBrush(QColor(110, 116, 126));
    p.drawRoundedRect(QRectF(4, 5, 16, 3), 1, 1);

    // Body, narrowing toward the floor.
    QPolygonF body({QPointF(5.5, 8.5), QPointF(18.5, 8.5), QPointF(17, 21.5), QPointF(7, 21.5)});
    QLinearGradient metal(5, 0, 19, 0);
    metal.setColorAt(0, QColor(150, 156, 166));
    metal.setColorAt(1, QColor(105, 111, 121));
    p.setBrush(metal);
    p.drawPolygon(body);

    // Ribs.
    p.setPen(QPen(QColor(225, 228, 233), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 11), QPointF(9.6, 19));
    p.drawLine(QPointF(12, 11), QPointF(12, 19));
    p.drawLine(QPointF(15, 11), QPointF(14.4, 19));
    return pixmap;
}

void tahomafallback(QWidget* form) {
    // Looked up once per process: only the first form reads the font list.
    static const bool hastahoma =
        QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive);
    if (hastahoma) return;
    const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QList<QWidget*> widgets = form->findChildren<QWidget*>();
    widgets.prepend(form);
    for (QWidget* w : widgets) {
        // Only fonts set on the widget itself; the others inherit the replaced one.
        if (!w->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = w->font();
        // Compared without case, so a form naming tahoma is replaced too; the point size and style
        // stay as they were set.
        if (font.family().compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) != 0) continue;
        font.setFamily(sans);
        w->setFont(font);
    }
}

}  // namespace zvkui
