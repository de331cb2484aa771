/*
 * Adds pull-to-refresh to a scroll area through an application-wide event filter. A mouse drag
 * down, or a wheel scroll up past the list's top, becomes pulled_ pixels. setPull moves and fills
 * the RefreshIndicator ring to match. Reaching kTriggerPixels starts run detached. run spins the
 * ring while the refresh coroutine is awaited, then resets the pull and emits refreshed.
 * refreshing_ blocks new pulls in the meantime.
 */
#include "testhistory/pull_to_refresh.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

#include "detached.h"
#include "theme_provider.h"

namespace lumi {

namespace {

// Below this a press followed by a move is still a click.
constexpr int kDragSlop = 8;
// How far below the list's top the ring comes at a full pull.
constexpr int kRestingTop = 16;

}  // namespace

// Mouse transparency lets presses reach the list underneath the ring. Each 16 ms tick advances the
// angle by 8°, so one full turn takes 45 ticks, about 0.7 s. The ring stays hidden until a pull
// shows it.
RefreshIndicator::RefreshIndicator(const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      disc_(theme.card.color),
      arc_(theme.colorScheme.primary),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("refreshIndicator"));
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    applyShadow(this, theme, 3);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
    hide();
}

void RefreshIndicator::setPull(double pull) {
    pull_ = std::clamp(pull, 0.0, 1.0);
    update();
}

// Stopping resets the angle, so the next spin starts again from the top.
void RefreshIndicator::setTurning(bool turning) {
    turning_ = turning;
    if (turning) {
        timer_->start();
    } else {
        timer_->stop();
        angle_ = 0;
    }
    update();
}

// In the 40 px widget, the disc is inset 1 px and the ring 11 px, which leaves an 18 px ring. A
// pull of 0.5 draws a 150° arc and a full pull 300°. While turning, the arc is a fixed 270° whose
// start moves clockwise as the angle grows.
void RefreshIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc_);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    QPen pen(arc_, 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(11, 11, -11, -11);
    // Sixteenths of a degree, clockwise from the top.
    const int span = turning_ ? 270 : static_cast<int>(pull_ * 300);
    painter.drawArc(ring, (90 - angle_) * 16, -span * 16);
}

// The filter is parented to the area, so both are destroyed together. The indicator is the area's
// child, so move() works in the area's coordinates. When the wheel pause ends without a refresh,
// the pull drops back to 0.
PullToRefresh::PullToRefresh(QScrollArea* area, std::function<QCoro::Task<>()> refresh,
                             const ThemeData& theme)
    : QObject(area),
      area_(area),
      refresh_(std::move(refresh)),
      indicator_(new RefreshIndicator(theme, area)),
      wheelPause_(new QTimer(this)) {
    wheelPause_->setSingleShot(true);
    wheelPause_->setInterval(kWheelPauseMs);
    connect(wheelPause_, &QTimer::timeout, this, [this] {
        if (!refreshing_) {
            setPull(0);
        }
    });
    // The presses, moves and wheel turns land on whatever lies under the pointer in the list.
    qApp->installEventFilter(this);
}

bool PullToRefresh::atTop() const {
    QScrollBar* bar = area_->verticalScrollBar();
    return bar->value() <= bar->minimum();
}

// Ignores events in other windows and outside the viewport's subtree, so scrolling elsewhere never
// pulls this list.
bool PullToRefresh::inside(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && widget->window() == area_->window() &&
           (widget == area_->viewport() || area_->viewport()->isAncestorOf(widget));
}

// Returning true consumes the event, so the list neither scrolls nor reacts while being pulled.
// Presses and releases always pass through, so clicks still work.
bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease && type != QEvent::Wheel) {
        return false;
    }
    if (!area_->isVisible() || !inside(watched)) {
        return false;
    }
    if (type == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A touchpad gives pixels, a wheel notches; up is positive.
        const int up = !wheel->pixelDelta().isNull()
                           ? wheel->pixelDelta().y()
                           : wheel->angleDelta().y() * kPixelsPerNotch / 120;
        // Downward wheel movement with no pull passes on as normal scrolling. Once pulled, a
        // downward delta shrinks the pull and is consumed.
        if (refreshing_ || !atTop() || (up <= 0 && pulled_ == 0)) {
            return false;
        }
        pullBy(up);
        wheelPause_->start();
        if (pulled_ >= kTriggerPixels) {
            release();
        }
        return true;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton && !refreshing_ && atTop()) {
            dragging_ = true;
            dragStart_ = at;
        }
        return false;
    }
    if (!dragging_) {
        return false;
    }
    if (type == QEvent::MouseMove) {
        // A move that arrives with the left button up means the release was missed, so the drag is
        // cancelled and the ring goes back.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            dragging_ = false;
            setPull(0);
            return false;
        }
        const int down = at.y() - dragStart_.y();
        // A drag under 8 px stays a click. Because setPull takes the whole distance from the
        // press, the first pull shows at least 8 px. Later moves above the start clamp to 0.
        if (pulled_ == 0 && down < kDragSlop) {
            return false;
        }
        setPull(down);
        return true;
    }
    // The button was released.
    dragging_ = false;
    if (pulled_ == 0) {
        return false;
    }
    release();
    return false;
}

void PullToRefresh::pullBy(int pixels) {
    setPull(pulled_ + pixels);
}

// The pull is kept between 0 and 160 px, while the fill saturates at 80. At a share of 0.5, y =
// -40 + 28 = -12, and at a share of 1 the ring rests 16 px below the top.
void PullToRefresh::setPull(int pixels) {
    pulled_ = std::clamp(pixels, 0, kTriggerPixels * 2);
    const double share = double(std::min(pulled_, kTriggerPixels)) / kTriggerPixels;
    indicator_->setPull(share);
    const int x = (area_->width() - RefreshIndicator::kSize) / 2;
    const int y = -RefreshIndicator::kSize +
                  static_cast<int>(share * (RefreshIndicator::kSize + kRestingTop));
    indicator_->move(x, y);
    indicator_->setVisible(pulled_ > 0);
    indicator_->raise();
}

// A pull short of 80 springs back. Otherwise the ring snaps to exactly 80 px and stays there while
// the refresh runs.
void PullToRefresh::release() {
    wheelPause_->stop();
    if (pulled_ < kTriggerPixels) {
        setPull(0);
        return;
    }
    setPull(kTriggerPixels);
    startDetached(run(), "Refreshing the list");
}

// self guards against the filter being destroyed during the awaited refresh, in which case no
// member is touched afterwards. Creating the task also happens inside try, so a throw from
// refresh_() itself is caught too.
QCoro::Task<> PullToRefresh::run() {
    QPointer<PullToRefresh> self(this);
    refreshing_ = true;
    indicator_->setTurning(true);
    std::exception_ptr failure;
    try {
        auto refreshing = refresh_();
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        refreshing_ = false;
        indicator_->setTurning(false);
        setPull(0);
        emit refreshed();
    }
    // The ring has gone back; the failure is the refresh's own to report.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace lumi
