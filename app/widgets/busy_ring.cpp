/*
 * Draws a three-quarter arc that turns while shown. A 16 ms timer moves it 8° per tick, a full
 * turn in 45 ticks, about 720 ms. The timer starts in showEvent and stops in hideEvent.
 */
#include "widgets/busy_ring.h"

#include <QPainter>
#include <QTimer>

namespace lumi {

BusyRing::BusyRing(const QColor& color, int size, double lineWidth, QWidget* parent)
    : QWidget(parent), color_(color), lineWidth_(lineWidth), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(size, size);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle between 0 and 352.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void BusyRing::setColor(const QColor& color) {
    color_ = color;
    update();
}

void BusyRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusyRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void BusyRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, lineWidth_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Pulls the arc in by half the pen width plus 1 so the round caps are not clipped: size 40
    // with width 4 gives a 34 px box.
    const double inset = lineWidth_ / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Angles in sixteenths of a degree, clockwise from the top.
    painter.drawArc(box, (90 - angle_) * 16, -270 * 16);
}

}  // namespace lumi
