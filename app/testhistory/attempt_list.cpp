/*
 * Shows the attempt cards as one strip of fixed height inside a scroll area, building cards only
 * for positions within a screen above or below the viewport. setResults sets the height for count
 * cards, and updateVisible builds cards through the factory and deletes those out of range. The
 * scroll bar's value, the viewport's resize (through the event filter) and this widget's own
 * resize and move each call updateVisible. cards_ maps a position to its card.
 */
#include "testhistory/attempt_list.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace lumi {

namespace {

// 88 + 10 = 98 pixels from the top of one card to the top of the next.
constexpr int kPitch = AttemptList::kCardHeight + AttemptList::kSpacing;

}  // namespace

AttemptList::AttemptList(QScrollArea* scroll, CardFactory factory, QWidget* parent)
    : QWidget(parent), scroll_(scroll), factory_(std::move(factory)) {
    setObjectName(QStringLiteral("attemptList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (scroll_) {
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { updateVisible(); });
        scroll_->viewport()->installEventFilter(this);
    }
}

void AttemptList::setResults(ProcessedResults results, int count) {
    clearCards();
    results_ = std::move(results);
    // Clamped to the number of results, so every position below count_ indexes results_.
    count_ = std::clamp(count, 0, static_cast<int>(results_.size()));
    // Gaps sit only between cards: 3 cards give 3 * 98 - 10 = 284.
    setFixedHeight(count_ == 0 ? 0 : count_ * kPitch - kSpacing);
    updateGeometry();
    updateVisible();
}

QSize AttemptList::sizeHint() const {
    return {320, count_ == 0 ? 0 : count_ * kPitch - kSpacing};
}

void AttemptList::clearCards() {
    for (auto& [index, card] : cards_) {
        delete card;
    }
    cards_.clear();
}

void AttemptList::updateVisible() {
    if (!scroll_ || count_ == 0) {
        return;
    }
    // The viewport in this strip's coordinates, widened by a screenful each way.
    const QWidget* viewport = scroll_->viewport();
    const int top = mapFrom(viewport, QPoint(0, 0)).y();
    const int margin = viewport->height();
    // When the strip is scrolled 1000 pixels up under a 600-pixel viewport, top is 1000, so first
    // is (1000 - 600) / 98 = 4 and last is (1000 + 1200) / 98 = 22, capped at count_ - 1.
    const int first = std::max(0, (top - margin) / kPitch);
    const int last = std::min(count_ - 1, (top + viewport->height() + margin) / kPitch);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (it->first < first || it->first > last) {
            delete it->second;
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    // Happens when the strip lies more than a screen below the viewport: top -2000 gives last
    // (-2000 + 1200) / 98 = -8, so every card has already been dropped and none is built.
    if (first > last) {
        return;
    }
    for (int i = first; i <= last; ++i) {
        // operator[] inserts an empty slot for a new position, which the factory then fills.
        QWidget*& card = cards_[i];
        if (!card) {
            card = factory_(*results_[static_cast<std::size_t>(i)], i);
            card->setParent(this);
            card->show();
        }
        // Geometry is set again for every kept card, since the strip's width may have changed.
        card->setGeometry(0, i * kPitch, width(), kCardHeight);
    }
}

void AttemptList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (auto& [index, card] : cards_) {
        card->setGeometry(0, index * kPitch, width(), kCardHeight);
    }
    updateVisible();
}

void AttemptList::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    updateVisible();  // the analytics card above has grown or shrunk
}

bool AttemptList::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on to the base filter, so it still reaches the viewport.
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        updateVisible();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumi
