/*
 * Draws a progress ring. setProgress clamps the value to 0..1, picks its colour and check pixmap
 * and schedules a repaint; paintEvent draws the grey track, the coloured arc from twelve o'clock,
 * and the check centred in the widget. A value equal to the current one is ignored.
 */
#include "syllabu/circular_step_progress.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "icons.h"

namespace lumi::syllabus {

CircularStepProgress::CircularStepProgress(double progress, double size, QWidget* parent)
    : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("circularStepProgress"));
    const int side = static_cast<int>(std::lround(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    progress_ = -1;  // so that the first value is always taken
    setProgress(progress);
}

QColor CircularStepProgress::colorFor(double progress) {
    // Thresholds: 0.39 gives red, while 0.4 and 0.99 give blue; only values of 1.0 and above,
    // clamped to 1.0, give green.
    if (progress < 0.4) {
        return QColor::fromRgba(ring::kRed);
    }
    if (progress < 1.0) {
        return QColor::fromRgba(ring::kBlue);
    }
    return QColor::fromRgba(ring::kGreen);
}

void CircularStepProgress::setProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    color_ = colorFor(progress);
    // The check is half the ring size, e.g. 50 gives 25 pixels.
    const int checkSide = static_cast<int>(std::lround(size_ / 2));
    check_ = checkFor(progress) ? icons::pixmap(u"check", color_, checkSide) : QPixmap();
    update();
}

void CircularStepProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insets the circle by half the stroke plus one pixel, 5/2 + 1 = 3.5 on each side, so the
    // stroke stays inside the widget.
    const double inset = ring::kStroke / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen pen(QColor::fromRgba(ring::kTrack), ring::kStroke);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawEllipse(box);
    // At zero only the track is drawn.
    if (progress_ > 0) {
        pen.setColor(color_);
        painter.setPen(pen);
        // From twelve o'clock, clockwise; angles are in sixteenths of a degree.
        painter.drawArc(box, 90 * 16, -static_cast<int>(std::lround(progress_ * 360 * 16)));
    }
    if (!check_.isNull()) {
        // Dividing by devicePixelRatio gives the pixmap's logical size, so a high-DPI check is
        // centred correctly.
        const QSizeF side = QSizeF(check_.size()) / check_.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2),
                           check_);
    }
}

}  // namespace lumi::syllabus
