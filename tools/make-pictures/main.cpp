// Draws "logo.png" (the welcome page's picture) and "concept.png" (the sign-in page's picture)
// into the folder given as the only argument. Everything is drawn here with QPainter.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>

namespace {

// Takes 0xAARRGGBB with alpha in the top byte; fromRgba reads it as non-premultiplied.
QColor argb(quint32 v) {
    return QColor::fromRgba(v);
}

// An open book seen from the front: two curved pages meeting at the spine.
void drawOpenBook(QPainter& p, QPointF spineBottom, double width, double height, const QColor& page,
                  const QColor& edge) {
    // side is -1 for the left page and 1 for the right, so one path recipe mirrors both pages
    // about the spine. In the logo, width 317.44 gives half 158.72.
    const double half = width / 2;
    for (int side : {-1, 1}) {
        QPainterPath leaf;
        leaf.moveTo(spineBottom);
        // The bottom edge curves from the spine to the outer corner, 0.02 of the height up.
        // Control points above -height make the top edge arch, and it returns to the spine at 0.98
        // of the height.
        leaf.cubicTo(spineBottom + QPointF(side * half * 0.35, -height * 0.12),
                     spineBottom + QPointF(side * half * 0.7, -height * 0.1),
                     spineBottom + QPointF(side * half, -height * 0.02));
        leaf.lineTo(spineBottom + QPointF(side * half, -height));
        leaf.cubicTo(spineBottom + QPointF(side * half * 0.7, -height * 1.08),
                     spineBottom + QPointF(side * half * 0.35, -height * 1.1),
                     spineBottom + QPointF(0, -height * 0.98));
        leaf.closeSubpath();
        p.setPen(QPen(edge, width * 0.012));
        p.setBrush(page);
        p.drawPath(leaf);
        // Lines of text on the page.
        p.setPen(QPen(edge.lighter(130), width * 0.012, Qt::SolidLine, Qt::RoundCap));
        // Four text lines at 0.35, 0.5, 0.65 and 0.8 of the height above the spine, spanning 18%
        // to 82% of the half width. Each rises by 0.02 of the height toward the outer edge.
        for (int i = 1; i <= 4; ++i) {
            const double y = -height * (0.2 + i * 0.15);
            p.drawLine(spineBottom + QPointF(side * half * 0.18, y),
                       spineBottom + QPointF(side * half * 0.82, y - height * 0.02));
        }
    }
}

// Draws two closed teardrops. The outer one runs from base to size above it, with a gradient along
// its height. The core starts 0.08 of size higher and reaches 0.55 of size above that point, and
// is painted on top with a solid brush.
void drawFlame(QPainter& p, QPointF base, double size) {
    QPainterPath flame;
    flame.moveTo(base);
    flame.cubicTo(base + QPointF(-size * 0.55, -size * 0.05),
                  base + QPointF(-size * 0.45, -size * 0.6), base + QPointF(0, -size));
    flame.cubicTo(base + QPointF(size * 0.45, -size * 0.6),
                  base + QPointF(size * 0.55, -size * 0.05), base);
    QLinearGradient fire(base, base + QPointF(0, -size));
    fire.setColorAt(0, argb(0xFFFF6F00));
    fire.setColorAt(0.6, argb(0xFFFFB300));
    fire.setColorAt(1, argb(0xFFFFE082));
    // NoPen stays set for the core, so neither shape gets an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(fire);
    p.drawPath(flame);

    QPainterPath core;
    const QPointF c = base + QPointF(0, -size * 0.08);
    core.moveTo(c);
    core.cubicTo(c + QPointF(-size * 0.25, -size * 0.05), c + QPointF(-size * 0.2, -size * 0.35),
                 c + QPointF(0, -size * 0.55));
    core.cubicTo(c + QPointF(size * 0.2, -size * 0.35), c + QPointF(size * 0.25, -size * 0.05), c);
    p.setBrush(argb(0xFFFFF8E1));
    p.drawPath(core);
}

// The painter starts on a transparent square, so the corners outside the rounded tile stay clear.
// Tile, glow, rays, flame and book are painted in that order, each covering the ones before it.
QImage drawLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;

    // Tile.
    QLinearGradient tile(0, 0, s, s);
    tile.setColorAt(0, argb(0xFF546E7A));
    tile.setColorAt(1, argb(0xFF263238));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    // Inset by 4% on each side: at 512 px this gives a 20.48 px margin, a 471.04 px side and a
    // 102.4 px corner radius.
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.2, s * 0.2);

    // Glow behind the flame.
    const QPointF flameBase(s * 0.5, s * 0.5);
    QRadialGradient glow(flameBase + QPointF(0, -s * 0.1), s * 0.34);
    glow.setColorAt(0, argb(0x99FFD54F));
    glow.setColorAt(1, argb(0x00FFD54F));
    p.setBrush(glow);
    // The circle has the gradient's own radius, so the glow fades to zero alpha exactly at its
    // edge.
    p.drawEllipse(flameBase + QPointF(0, -s * 0.1), s * 0.34, s * 0.34);

    // Rays.
    p.setPen(QPen(argb(0xFFFFE082), s * 0.022, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = flameBase + QPointF(0, -s * 0.12);
    // Five rays at -154, -122, -90, -58 and -26 degrees. With y pointing down, -90 points straight
    // up. Each ray runs from 0.2 to 0.27 of the size out from the centre.
    for (int i = -2; i <= 2; ++i) {
        const double angle = qDegreesToRadians(-90.0 + i * 32.0);
        const QPointF dir(qCos(angle), qSin(angle));
        p.drawLine(centre + dir * s * 0.2, centre + dir * s * 0.27);
    }

    // The flame rises 0.26 of the size from the middle. The book's spine sits at 0.8, so its pages
    // reach up to about 0.54, just under the flame's base.
    drawFlame(p, flameBase, s * 0.26);
    drawOpenBook(p, QPointF(s * 0.5, s * 0.8), s * 0.62, s * 0.26, argb(0xFFFAFAFA),
                 argb(0xFF37474F));
    return image;
}

// Stacks four books upward from bottomLeft, each one thickness tall. Odd ones shift right by 5% of
// width, and each level is 6% narrower. For width 170 the covers are 170, 159.8, 149.6 and 139.4.
void drawBookStack(QPainter& p, QPointF bottomLeft, double width, double thickness) {
    const QColor colours[] = {argb(0xFF1E88E5), argb(0xFFE53935), argb(0xFF43A047),
                              argb(0xFFFDD835)};
    double y = bottomLeft.y();
    for (int i = 0; i < 4; ++i) {
        const double shift = (i % 2 == 0 ? 0.0 : width * 0.05);
        const double w = width * (1.0 - i * 0.06);
        const QRectF cover(bottomLeft.x() + shift, y - thickness, w, thickness);
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRoundedRect(cover, thickness * 0.18, thickness * 0.18);
        // Page edges on the right end.
        p.setBrush(argb(0xFFF5F5F5));
        // The page strip sits 8% of the book's width in from its right end and is 64% of its
        // thickness tall, centred vertically.
        p.drawRect(QRectF(cover.right() - w * 0.08, cover.top() + thickness * 0.18, w * 0.06,
                          thickness * 0.64));
        // Band on the spine.
        p.setBrush(colours[i].darker(130));
        p.drawRect(QRectF(cover.left() + w * 0.12, cover.top(), w * 0.05, thickness));
        // Raising y by one thickness sets the next book directly on top of this one.
        y -= thickness;
    }
}

// Paints back to front: the board, then the sheet inset 8% at the sides, 10% at the top and 5% at
// the bottom. Next comes the clip, which straddles the board's top edge, and last the checklist.
void drawClipboard(QPainter& p, QRectF board) {
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFF8D6E63));
    p.drawRoundedRect(board, board.width() * 0.06, board.width() * 0.06);
    const QRectF sheet = board.adjusted(board.width() * 0.08, board.height() * 0.1,
                                        -board.width() * 0.08, -board.height() * 0.05);
    p.setBrush(argb(0xFFFFFFFF));
    p.drawRoundedRect(sheet, 6, 6);
    // Clip.
    p.setBrush(argb(0xFF90A4AE));
    p.drawRoundedRect(
        QRectF(board.center().x() - board.width() * 0.2, board.top() - board.height() * 0.03,
               board.width() * 0.4, board.height() * 0.1),
        8, 8);
    // Checklist rows: three ticked, one open.
    const double rowH = sheet.height() / 5.0;
    for (int i = 0; i < 4; ++i) {
        const double top = sheet.top() + rowH * (0.6 + i);
        const QRectF box(sheet.left() + sheet.width() * 0.1, top, rowH * 0.55, rowH * 0.55);
        p.setPen(QPen(argb(0xFF607D8B), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
        // Only rows 0, 1 and 2 get a tick.
        if (i < 3) {
            p.setPen(QPen(argb(0xFF43A047), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.15, box.top() + box.height() * 0.5);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.78);
            tick.lineTo(box.left() + box.width() * 0.9, box.top() + box.height() * 0.1);
            p.drawPath(tick);
        }
        // Odd rows stop 8% of the sheet width earlier than even rows, so the line lengths
        // alternate.
        p.setPen(QPen(argb(0xFFB0BEC5), rowH * 0.14, Qt::SolidLine, Qt::RoundCap));
        const double lineY = box.center().y();
        p.drawLine(QPointF(box.right() + sheet.width() * 0.08, lineY),
                   QPointF(sheet.right() - sheet.width() * (0.1 + 0.08 * (i % 2)), lineY));
    }
}

// Five discs are painted largest first, so each smaller one lies on top. Their radii are 1, 0.8,
// 0.6, 0.4 and 0.2 times radius, with colours alternating.
void drawTarget(QPainter& p, QPointF centre, double radius) {
    const QColor rings[] = {argb(0xFFE53935), argb(0xFFFFFFFF), argb(0xFFE53935), argb(0xFFFFFFFF),
                            argb(0xFFE53935)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        p.setBrush(rings[i]);
        const double r = radius * (1.0 - i * 0.2);
        p.drawEllipse(centre, r, r);
    }
    // Arrow in the bull's eye.
    const QPointF tail = centre + QPointF(radius * 1.1, -radius * 1.1);
    p.setPen(QPen(argb(0xFF5D4037), radius * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, tail);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFF29B6F6));
    QPainterPath fletch;
    fletch.moveTo(tail);
    fletch.lineTo(tail + QPointF(-radius * 0.05, -radius * 0.35));
    fletch.lineTo(tail + QPointF(radius * 0.2, -radius * 0.2));
    fletch.lineTo(tail + QPointF(radius * 0.35, radius * 0.05));
    fletch.closeSubpath();
    p.drawPath(fletch);
}

// The glow disc, 1.8 times the radius, is painted first so the bulb, its neck and the three bands
// below cover it. The filament zigzags over the glass without any fill.
void drawBulb(QPainter& p, QPointF centre, double radius) {
    QRadialGradient glow(centre, radius * 1.8);
    glow.setColorAt(0, argb(0x88FFEE58));
    glow.setColorAt(1, argb(0x00FFEE58));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius * 1.8, radius * 1.8);
    p.setBrush(argb(0xFFFFEE58));
    p.drawEllipse(centre, radius, radius);
    p.drawRect(
        QRectF(centre.x() - radius * 0.45, centre.y() + radius * 0.6, radius * 0.9, radius * 0.45));
    p.setBrush(argb(0xFF90A4AE));
    for (int i = 0; i < 3; ++i) {
        p.drawRoundedRect(
            QRectF(centre.x() - radius * 0.42, centre.y() + radius * (1.05 + i * 0.22),
                   radius * 0.84, radius * 0.18),
            3, 3);
    }
    p.setPen(QPen(argb(0xFFF57F17), radius * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath filament;
    filament.moveTo(centre + QPointF(-radius * 0.3, radius * 0.6));
    filament.lineTo(centre + QPointF(-radius * 0.15, 0));
    filament.lineTo(centre + QPointF(0, radius * 0.25));
    filament.lineTo(centre + QPointF(radius * 0.15, 0));
    filament.lineTo(centre + QPointF(radius * 0.3, radius * 0.6));
    p.drawPath(filament);
}

// A diamond board width wide and 0.4 width tall hangs from top, with a rounded crown below it. The
// tassel runs from the diamond's centre 0.36 width to the right, then straight down.
void drawCap(QPainter& p, QPointF top, double width) {
    p.setPen(Qt::NoPen);
    p.setBrush(argb(0xFF263238));
    QPainterPath board;
    board.moveTo(top);
    board.lineTo(top + QPointF(width / 2, width * 0.2));
    board.lineTo(top + QPointF(0, width * 0.4));
    board.lineTo(top + QPointF(-width / 2, width * 0.2));
    board.closeSubpath();
    p.drawPath(board);
    p.drawRoundedRect(
        QRectF(top.x() - width * 0.28, top.y() + width * 0.25, width * 0.56, width * 0.25), 6, 6);
    p.setPen(QPen(argb(0xFFFFC107), width * 0.03, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(top + QPointF(0, width * 0.2), top + QPointF(width * 0.36, width * 0.3));
    p.drawLine(top + QPointF(width * 0.36, width * 0.3), top + QPointF(width * 0.36, width * 0.55));
}

// The same transparent start as drawLogo. The backdrop disc and desk line are painted before the
// five objects, which do not overlap one another.
QImage drawConcept(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;

    // Backdrop disc.
    QRadialGradient disc(QPointF(s * 0.5, s * 0.5), s * 0.48);
    disc.setColorAt(0, argb(0xFF37474F));
    disc.setColorAt(1, argb(0xFF263238));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    // The disc's radius, 0.46, is smaller than the gradient's 0.48, so the outer colour is never
    // fully reached.
    p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.46, s * 0.46);

    // Desk line.
    p.setBrush(argb(0xFF546E7A));
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.76, s * 0.8, s * 0.04), 6, 6);

    // bottomLeft sits at 0.76 of the size, the desk line's top, so the stack rests on the desk.
    drawBookStack(p, QPointF(s * 0.16, s * 0.76), s * 0.34, s * 0.07);
    drawCap(p, QPointF(s * 0.33, s * 0.35), s * 0.26);
    drawClipboard(p, QRectF(s * 0.56, s * 0.36, s * 0.28, s * 0.4));
    drawTarget(p, QPointF(s * 0.3, s * 0.2), s * 0.08);
    drawBulb(p, QPointF(s * 0.7, s * 0.2), s * 0.065);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Exactly one argument, the output folder, is accepted.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-pictures <assets folder>\n");
        return 2;
    }
    // The folder is not created here; QImage::save fails if it does not exist.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = drawLogo(512).save(out.filePath("logo.png"));
    // ok is on the right of &&, so the concept is still drawn and saved after the logo fails.
    ok = drawConcept(500).save(out.filePath("concept.png")) && ok;
    if (!ok) {
        std::fprintf(stderr, "could not write the pictures\n");
        return 1;
    }
    return 0;
}
