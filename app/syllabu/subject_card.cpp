/*
 * Builds one subject card: an icon, the name and a progress ring, then a topics counter and a
 * sub-topics counter. setCounts stores the counts, sets the ring, and either shows the numbers at
 * once or starts a one-second animation from 0 to 1. showNumbers scales every number by that
 * animation value. When the animation finishes, the final numbers are forced and countedUp is
 * emitted. A left click or Enter, Return or Space emits tapped.
 */
#include "syllabu/subject_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

#include "icons.h"
#include "syllabu/circular_step_progress.h"
#include "theme_provider.h"

namespace lumi::syllabus {
namespace {

constexpr int kCountUpMs = 1000;
constexpr double kRingSize = 60;

QLabel* themedLabel(const QString& text, const char* roleName) {
    auto* label = new QLabel(text);
    setRole(label, roleName);
    return label;
}

}  // namespace

// Pads to width 2 with '0' in base 10: 5 gives "05", and 123 stays "123".
QString counterText(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The fraction comes from subjectFraction. A null counts pointer leaves every count at 0 and the
// fraction at 0.
SubjectCardState subjectCardStateFor(const SubjectProgress* counts) {
    SubjectCardState state;
    state.fraction = subjectFraction(counts);
    if (counts) {
        state.completedTopics = counts->completedTopics;
        state.totalTopics = counts->totalTopics;
        state.completedSubTopics = counts->completedSubTopics;
        state.totalSubTopics = counts->totalSubTopics;
    }
    return state;
}

SubjectCard::SubjectCard(const SubjectTile& tile, const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      tile_(tile),
      ring_(new CircularStepProgress(0, kRingSize)),
      countUp_(new QVariantAnimation(this)) {
    // Naming the card after the tile code lets a card be found by its subject.
    setObjectName(QStringLiteral("subjectCard:") + QLatin1String(tile.code));
    setRole(this, role::card);
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromUtf8(tile.name));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    auto* icon = new QLabel;
    // The 28 px pixmap matches the icon label's fixed size.
    icon->setPixmap(icons::pixmap(QString::fromLatin1(tile.icon), theme.icon, 28));
    icon->setFixedSize(28, 28);
    // The theme's large title: bold, in the theme's text colour.
    auto* name = themedLabel(QString::fromUtf8(tile.name), role::titleLarge);
    name->setObjectName(QStringLiteral("subjectName"));
    name->setWordWrap(true);
    head->addWidget(icon);
    head->addWidget(name, 1);
    head->addWidget(ring_);
    column->addLayout(head);

    auto* counters = new QHBoxLayout;
    // _buildAnimatedCounter fills the four number label members through its reference arguments.
    // It must run before any showNumbers call, which uses those pointers.
    counters->addWidget(_buildAnimatedCounter(text::kTopics, topicsDone_, topicsTotal_, theme));
    counters->addStretch();
    counters->addWidget(
        _buildAnimatedCounter(text::kSubTopics, subTopicsDone_, subTopicsTotal_, theme));
    column->addLayout(counters);

    // The animation value is the share of each count shown, from 0 to 1.
    countUp_->setStartValue(0.0);
    countUp_->setEndValue(1.0);
    countUp_->setDuration(kCountUpMs);
    connect(countUp_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showNumbers(value.toDouble()); });
    // Showing share 1 on finish gives the exact counts whatever value the last frame delivered.
    connect(countUp_, &QVariantAnimation::finished, this, [this] {
        showNumbers(1.0);
        emit countedUp();
    });
    // state_ is still all zero here, so every counter starts as "00".
    showNumbers(1.0);
}

QWidget* SubjectCard::_buildAnimatedCounter(const char* label, QLabel*& done, QLabel*& total,
                                            const ThemeData& theme) {
    auto* counter = new QWidget;
    counter->setObjectName(QStringLiteral("counter:") + QLatin1String(label));
    auto* column = new QVBoxLayout(counter);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = themedLabel(QString::fromLatin1(label), role::bodyLarge);
    caption->setFont(themeFont(theme.fontFamily, 14));
    column->addWidget(caption);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    // The numbers bold, as the theme's large titles are.
    done = themedLabel(QString(), role::titleLarge);
    auto* slash = themedLabel(QStringLiteral(" / "), role::bodyLarge);
    slash->setFont(themeFont(theme.fontFamily, 18));
    total = themedLabel(QString(), role::titleLarge);
    line->addWidget(done);
    line->addWidget(slash);
    line->addWidget(total);
    line->addStretch();
    column->addLayout(line);
    counter->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return counter;
}

// Stopping first keeps a running count-up from writing over the new numbers. stop() does not emit
// finished, so an interrupted count-up never emits countedUp.
void SubjectCard::setCounts(const SubjectCardState& state, bool countUp) {
    state_ = state;
    ring_->setProgress(state.fraction);
    countUp_->stop();
    if (countUp) {
        showNumbers(0.0);
        countUp_->start();
    } else {
        showNumbers(1.0);
    }
}

void SubjectCard::showNumbers(double share) {
    const auto part = [share](int value) { return static_cast<int>(std::floor(value * share)); };
    topicsDone_->setText(counterText(part(state_.completedTopics)));
    topicsTotal_->setText(counterText(part(state_.totalTopics)));
    subTopicsDone_->setText(counterText(part(state_.completedSubTopics)));
    subTopicsTotal_->setText(counterText(part(state_.totalSubTopics)));
}

// Read from the labels, so during a count-up it gives the partly counted numbers.
QString SubjectCard::topicsText() const {
    return topicsDone_->text() + QStringLiteral(" / ") + topicsTotal_->text();
}

QString SubjectCard::subTopicsText() const {
    return subTopicsDone_->text() + QStringLiteral(" / ") + subTopicsTotal_->text();
}

bool SubjectCard::isCounting() const {
    return countUp_->state() == QAbstractAnimation::Running;
}

void SubjectCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The card takes these keys only when it has focus, which its strong focus policy allows.
void SubjectCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lumi::syllabus
