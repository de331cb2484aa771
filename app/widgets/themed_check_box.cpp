/*
 * Draws a check box by hand in theme colours taken once at construction: a focus halo, then either
 * a filled square with a tick or an outlined square, then elided text. Without text, the widget is
 * a fixed 30 px square with the box centred. With text, the box sits in a 30 px slot at the left
 * and the height is fixed. sizeHint and boxRect use the same constants, so layout and paint agree.
 */
#include "widgets/themed_check_box.h"

#include <QPainter>

namespace lumi {

namespace {
constexpr double kSide = 18;
constexpr int kBoxArea = 30;  // the square with room round it for the focus halo
constexpr int kTextGap = 6;
}  // namespace

ThemedCheckBox::ThemedCheckBox(const ThemeData& theme, const QString& text, QWidget* parent)
    : QCheckBox(text, parent),
      fill_(theme.colorScheme.primary),
      mark_(theme.colorScheme.onPrimary),
      outline_(theme.colorScheme.onSurface) {
    outline_.setAlphaF(0.6f);
    setCursor(Qt::PointingHandCursor);
    if (text.isEmpty()) {
        setFixedSize(kBoxArea, kBoxArea);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
}

QSize ThemedCheckBox::sizeHint() const {
    if (text().isEmpty()) {
        return {kBoxArea, kBoxArea};
    }
    const QFontMetrics metrics(font());
    return {kBoxArea + kTextGap + metrics.horizontalAdvance(text()),
            std::max(kBoxArea, metrics.height())};
}

QRectF ThemedCheckBox::boxRect() const {
    // With text, the box is centred in its slot: (30 - 18) / 2 = 6 px from the left. Vertically it
    // is always centred in the widget.
    const double left = text().isEmpty() ? (width() - kSide) / 2.0 : (kBoxArea - kSide) / 2.0;
    return {left, (height() - kSide) / 2.0, kSide, kSide};
}

void ThemedCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    if (hasFocus()) {
        QColor halo = fill_;
        halo.setAlphaF(0.16f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(box.center(), kBoxArea / 2.0, kBoxArea / 2.0);
    }
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(box, 2, 2);
        QPen pen(mark_, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const QPointF at = box.topLeft();
        // Tick points are offsets from the box's top-left corner and stay inside the 18 px square.
        const QPointF tick[] = {at + QPointF(4, 9.5), at + QPointF(7.5, 13), at + QPointF(14, 5.5)};
        painter.drawPolyline(tick, 3);
    } else {
        painter.setPen(QPen(outline_, 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 px, half the 2 px pen, so the stroke stays inside the square.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QRect place = rect().adjusted(kBoxArea + kTextGap, 0, 0, 0);
        const QString shown =
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, place.width());
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

}  // namespace lumi
