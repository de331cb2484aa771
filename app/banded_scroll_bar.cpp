#include "banded_scroll_bar.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace lumi {

namespace {

// The raster painter keeps a fill of fewer than 96 rows on the calling thread.
constexpr int kBandHeight = 64;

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
    const QRect area = event->rect();
    const qreal ratio = devicePixelRatio();
    bands_.clear();
    for (int top = area.top(); top <= area.bottom(); top += kBandHeight) {
        const QRect band(area.left(), top, area.width(),
                         std::min(kBandHeight, area.bottom() + 1 - top));
        QImage image(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        bands_.push_back({band, std::move(image)});
    }
    for (Band& band : bands_) {
        drawing_ = &band;
        QScrollBar::paintEvent(event);
    }
    drawing_ = nullptr;
    QPainter painter(this);
    for (const Band& band : bands_) {
        painter.drawImage(band.area.topLeft(), band.image);
    }
}

}  // namespace lumi
