/*
 * Paints the scroll bar band by band. paintEvent cuts the rectangle to repaint into bands of
 * kBandRows device rows, points drawing_ at each band in turn so that redirected() sends the base
 * class's painting into that band's image, and then draws the images onto the widget. drawing_ is
 * set only during that loop.
 */
#include "banded_scroll_bar.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace lumi {

namespace {

// The raster painter keeps a fill of fewer than 96 device rows on the calling thread.
constexpr int kBandRows = 64;

}  // namespace

BandedScrollBar::BandedScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

QPaintDevice* BandedScrollBar::redirected(QPoint* offset) const {
    if (drawing_) {
        if (offset) {
            *offset = drawing_->area.topLeft();
        }
        return &drawing_->image;
    }
    return QScrollBar::redirected(offset);
}

void BandedScrollBar::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatio();
    const int wholeRatio = qRound(ratio);
    // At a fractional ratio a band's edge could fall between device pixels.
    if (wholeRatio < 1 || !qFuzzyCompare(ratio, qreal(wholeRatio))) {
        QScrollBar::paintEvent(event);
        return;
    }
    // At ratio 2 a band is 64 / 2 = 32 rows, 64 device rows; a 100-row area gives bands of 32, 32,
    // 32 and 4.
    const int bandHeight = std::max(1, kBandRows / wholeRatio);
    const QRect area = event->rect();
    bands_.clear();
    for (int top = area.top(); top <= area.bottom(); top += bandHeight) {
        const QRect band(area.left(), top, area.width(),
                         std::min(bandHeight, area.bottom() + 1 - top));
        QImage image(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        bands_.push_back({band, std::move(image)});
    }
    for (Band& band : bands_) {
        drawing_ = &band;
        QScrollBar::paintEvent(event);
    }
    // Cleared first: while it is set, the painter opened on this would go to the last band's
    // image.
    drawing_ = nullptr;
    QPainter painter(this);
    for (const Band& band : bands_) {
        painter.drawImage(band.area.topLeft(), band.image);
    }
}

}  // namespace lumi
