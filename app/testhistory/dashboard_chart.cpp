// The pie chart and the animated counters of the analytics card.
#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QPieSeries>
#include <QPieSlice>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "testhistory/dashboard_components.h"

namespace lumi {

namespace {

// The ease-out curve of the counters: a cubic from (0, 0) through (0.58, 1) to (1, 1).
QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QString shareText(int count, int sum) {
    return QString::number(static_cast<double>(count) / sum * 100.0, 'f', 1) +
           QLatin1Char('%');
}

}  // namespace

// ---- counters

AnimatedCount::AnimatedCount(int value, QString prefix, QWidget* parent)
    : QLabel(parent), prefix_(std::move(prefix)), value_(value), animation_(new QVariantAnimation(this)) {
    animation_->setDuration(kDurationMs);
    animation_->setEasingCurve(easeOut());
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& number) { show(number.toDouble()); });
    // First shown: from 0 to the value.
    show(0);
    animation_->setStartValue(0.0);
    animation_->setEndValue(static_cast<double>(value_));
    if (value_ != 0) {
        animation_->start();
    }
}

AnimatedCount::~AnimatedCount() {
    animation_->stop();
}

void AnimatedCount::setValue(int value) {
    if (value == value_) {
        return;
    }
    // From the old value, not from where a running change had got to.
    const int old = value_;
    value_ = value;
    animation_->stop();
    animation_->setStartValue(static_cast<double>(old));
    animation_->setEndValue(static_cast<double>(value));
    show(old);
    animation_->start();
}

void AnimatedCount::show(double number) {
    shown_ = static_cast<int>(std::trunc(number));
    setText(prefix_ + QString::number(shown_));
}

// ---- pie chart

std::vector<PieSection> pieSectionsFor(const DashboardData& data) {
    const int sum = data.correct + data.wrong + data.skipped;
    if (sum <= 0) {
        return {{QColor::fromRgba(dashboard_colour::empty), 1.0, QString()}};
    }
    std::vector<PieSection> sections;
    const std::pair<int, QRgb> kinds[] = {{data.correct, dashboard_colour::correct},
                                          {data.wrong, dashboard_colour::wrong},
                                          {data.skipped, dashboard_colour::skipped}};
    for (const auto& [count, colour] : kinds) {
        if (count > 0) {
            sections.push_back({QColor::fromRgba(colour), static_cast<double>(count),
                                shareText(count, sum)});
        }
    }
    return sections;
}

AnimatedPieChart::AnimatedPieChart(const DashboardData& data, QWidget* parent)
    : QWidget(parent), view_(new QChartView), chart_(new QChart), series_(new QPieSeries) {
    setObjectName(QStringLiteral("pieChart"));
    setFixedHeight(kHeight);
    chart_->addSeries(series_);
    chart_->legend()->hide();
    chart_->setBackgroundVisible(false);
    chart_->setMargins(QMargins(0, 0, 0, 0));
    chart_->setBackgroundRoundness(0);
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    chart_->setAnimationOptions(QChart::SeriesAnimations);
    // 0 degrees is twelve o'clock: the first section starts at the top, going clockwise.
    series_->setPieStartAngle(0);
    series_->setPieEndAngle(360);
    // The view is made with a chart of its own, which setChart lets go of without deleting it:
    // freed here, or every chart drawn would leave that first chart and its scene items behind.
    QChart* own = view_->chart();
    view_->setChart(chart_);
    if (own != chart_) {
        delete own;
    }
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setStyleSheet(QStringLiteral("background: transparent"));
    view_->setInteractive(false);
    view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setData(data);
}

void AnimatedPieChart::setData(const DashboardData& data) {
    std::vector<PieSection> sections = pieSectionsFor(data);
    if (sections == sections_) {
        return;
    }
    const bool empty = sections.size() == 1 && sections[0].title.isEmpty();
    chart_->setAnimationDuration(empty ? kEmptyChangeMs : kChangeMs);
    chart_->setAnimationEasingCurve(empty ? QEasingCurve(QEasingCurve::Linear)
                                          : QEasingCurve(QEasingCurve::InOutQuart));
    // Four slices stay for the chart's life, in the order correct, wrong, skipped and the grey
    // disc; a kind that is not drawn has the value 0. So every change animates from the old
    // shares, and no slice is taken out while an animation runs (Qt Charts does not survive
    // that).
    const QRgb kinds[] = {dashboard_colour::correct, dashboard_colour::wrong,
                          dashboard_colour::skipped, dashboard_colour::empty};
    if (series_->count() == 0) {
        for (QRgb colour : kinds) {
            auto* slice = new QPieSlice;
            slice->setValue(0);
            slice->setColor(QColor::fromRgba(colour));
            slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
            slice->setLabelColor(Qt::white);
            slice->setBorderWidth(0);
            slice->setPen(Qt::NoPen);
            series_->append(slice);
        }
    }
    for (int i = 0; i < 4; ++i) {
        QPieSlice* slice = series_->slices().at(i);
        const auto drawn = std::find_if(sections.begin(), sections.end(), [&](const PieSection& s) {
            return s.colour == QColor::fromRgba(kinds[i]);
        });
        slice->setValue(drawn == sections.end() ? 0.0 : drawn->value);
        slice->setLabel(drawn == sections.end() ? QString() : drawn->title);
        slice->setLabelVisible(drawn != sections.end() && !drawn->title.isEmpty());
    }
    sections_ = std::move(sections);
    fitRing();
}

std::vector<QPieSlice*> AnimatedPieChart::drawnSlices() const {
    std::vector<QPieSlice*> drawn;
    for (QPieSlice* slice : series_->slices()) {
        if (slice->value() > 0) {
            drawn.push_back(slice);
        }
    }
    return drawn;
}

void AnimatedPieChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRing();
}

void AnimatedPieChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The screen's style sheet sets the font once the chart is in its card.
    if (event->type() == QEvent::FontChange) {
        fitRing();
    }
}

void AnimatedPieChart::fitRing() {
    // Sizes are shares of the shorter side of the plot: the ring is the hole plus the section
    // radius, whatever the widget's width.
    const double side = std::max(1.0, std::min<double>(width(), height()));
    const double outer = std::min(1.0, 2 * (kHoleRadius + kSectionRadius) / side);
    series_->setPieSize(outer);
    series_->setHoleSize(std::min(outer, 2 * kHoleRadius / side));
    fitLabels(side);
}

void AnimatedPieChart::fitLabels(double side) {
    // The chart centres each label halfway across the ring, at the middle of its section's arc,
    // and cuts off what falls outside the ring: the labels take the largest size, up to the
    // screen's own, at which every one of them lies wholly inside it.
    const double outer = series_->pieSize() * side / 2;
    const double hole = series_->holeSize() * side / 2;
    double sum = 0;
    for (QPieSlice* slice : series_->slices()) {
        sum += slice->value();
    }
    struct Placed {
        QString label;
        double angle;  // radians, clockwise from twelve o'clock
    };
    std::vector<Placed> labels;
    double start = 0;
    for (QPieSlice* slice : series_->slices()) {
        const double span = sum > 0 ? slice->value() / sum * 2 * std::numbers::pi : 0;
        if (slice->isLabelVisible()) {
            labels.push_back({slice->label(), start + span / 2});
        }
        start += span;
    }
    const auto inside = [&](const QFont& font) {
        const QFontMetricsF metrics(font);
        const double middle = (outer + hole) / 2;
        for (const Placed& placed : labels) {
            const QSizeF box = metrics.boundingRect(placed.label).size() + QSizeF(2, 2);
            const QPointF centre(middle * std::sin(placed.angle), -middle * std::cos(placed.angle));
            const QRectF area(centre - QPointF(box.width() / 2, box.height() / 2), box);
            double farthest = 0;
            for (const QPointF corner :
                 {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
                farthest = std::max(farthest, std::hypot(corner.x(), corner.y()));
            }
            const double nearest = std::hypot(std::clamp(0.0, area.left(), area.right()),
                                              std::clamp(0.0, area.top(), area.bottom()));
            if (farthest > outer || nearest < hole) {
                return false;
            }
        }
        return true;
    };
    QFont font = this->font();
    font.setBold(true);
    int pixels = QFontInfo(font).pixelSize();
    font.setPixelSize(pixels);
    while (pixels > kSmallestLabelPixels && !inside(font)) {
        font.setPixelSize(--pixels);
    }
    for (QPieSlice* slice : series_->slices()) {
        if (slice->labelFont() != font) {
            slice->setLabelFont(font);
        }
    }
}

}  // namespace lumi
