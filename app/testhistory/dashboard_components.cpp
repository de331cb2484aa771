/*
 * Builds the analytics card and the attempt cards of the test history dashboard. OverviewDashboard
 * lays out a header with the expand button, three dropdowns, a legend of animated counters and the
 * pie chart. setState pushes a new State into each of those parts, and opening or closing the body
 * animates its maximumHeight. buildTestHistoryItem builds one attempt card with an index badge,
 * the name, re-attempt and check-solution buttons and a row of counts, and hands a copy of the
 * result to the given callbacks.
 */
#include "testhistory/dashboard_components.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include "icons.h"

namespace lumi {

namespace {

// Fixed at size by size, so the layout gives the icon exactly its pixmap's square.
QLabel* iconLabel(const QString& name, const QColor& colour, int size) {
    auto* label = new QLabel;
    label->setPixmap(icons::pixmap(name, colour, size));
    label->setFixedSize(size, size);
    return label;
}

QLabel* text(const QString& value, const char* roleName = role::bodyLarge) {
    auto* label = new QLabel(value);
    setRole(label, roleName);
    return label;
}

// Chosen by substring, checked in this order: a label containing "Correct" gets the check icon,
// then "Wrong" the cancel icon, and every other label the outline icon.
QString legendIcon(const QString& label) {
    if (label.contains(QLatin1String("Correct"))) {
        return QStringLiteral("check_circle");
    }
    if (label.contains(QLatin1String("Wrong"))) {
        return QStringLiteral("cancel");
    }
    return QStringLiteral("remove_circle_outline");
}

// The circle with the attempt's place in the list.
class IndexBadge : public QWidget {
  public:
    // Fixed at 28 by 28 so the ellipse drawn over rect() is a circle.
    IndexBadge(int number, QColor colour) : number_(number), colour_(std::move(colour)) {
        setFixedSize(28, 28);
        setObjectName(QStringLiteral("attemptIndex"));
    }
    int number() const { return number_; }

  protected:
    // Draws the filled circle, then the number centred over it in white bold 13-pixel text, using
    // a copy of the widget's font.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        QFont small = font();
        small.setPixelSize(13);
        small.setBold(true);
        painter.setFont(small);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

  private:
    int number_;
    QColor colour_;
};

// tip also becomes the object name and the accessible name, so the button can be found by its
// visible tip text.
QToolButton* cardAction(const QString& icon, const QString& tip, const ThemeData& theme) {
    auto* button = new QToolButton;
    button->setObjectName(tip);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(icons::icon(icon, theme.icon, 22));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// ---- legend and card

QWidget* _buildAnimatedLegendItem(const QColor& colour, const QString& label, int value,
                                  AnimatedCount** count) {
    auto* row = new QWidget;
    // Object names carry the label, such as "legend:Correct" for the row and "count:Correct" for
    // its counter.
    row->setObjectName(QStringLiteral("legend:") + label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(legendIcon(label), colour, 18));
    layout->addWidget(text(label + QStringLiteral(": ")));
    auto* number = new AnimatedCount(value);
    setRole(number, role::bodyLarge);
    QFont bold = number->font();
    bold.setBold(true);
    number->setFont(bold);
    number->setObjectName(QStringLiteral("count:") + label);
    layout->addWidget(number);
    layout->addStretch();
    // count may be null; when given, it receives the counter so that the card can later call
    // setValue on it.
    if (count) {
        *count = number;
    }
    return row;
}

// setExpanded is called last, because it uses expand_, body_ and bodyAnimation_, which must all
// exist by then.
OverviewDashboard::OverviewDashboard(const State& state, Callbacks callbacks,
                                     const ThemeData& theme, QWidget* parent)
    : QWidget(parent), state_(state), theme_(theme) {
    setObjectName(QStringLiteral("analyticsCard"));
    setRole(this, role::card);
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = text(QStringLiteral("Test Analytics"), role::titleLarge);
    header->addWidget(title);
    header->addStretch();
    expand_ = new QToolButton;
    expand_->setObjectName(QStringLiteral("expandAnalytics"));
    expand_->setAutoRaise(true);
    expand_->setIconSize(QSize(26, 26));
    expand_->setCursor(Qt::PointingHandCursor);
    header->addWidget(expand_);
    column->addLayout(header);
    // The button only reports the click. The body opens or closes only when the caller passes a
    // State with a new expanded value to setState, and an empty callback makes the click do
    // nothing.
    connect(expand_, &QToolButton::clicked, this, [callback = callbacks.expandToggled] {
        if (callback) {
            callback();
        }
    });

    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("analyticsBody"));
    auto* inner = new QVBoxLayout(body_);
    inner->setContentsMargins(0, 4, 0, 0);
    inner->setSpacing(10);
    auto* menus = new QHBoxLayout;
    menus->setSpacing(10);
    type_ = new ModernDropdown(state.type, state.types, callbacks.typeChosen, theme);
    type_->setObjectName(QStringLiteral("typeMenu"));
    period_ = new ModernDropdown(state.period, state.periods, callbacks.periodChosen, theme);
    period_->setObjectName(QStringLiteral("periodMenu"));
    menus->addWidget(type_, 1);
    menus->addWidget(period_, 1);
    inner->addLayout(menus);
    subject_ = new ModernDropdown(state.subject, state.subjects, callbacks.subjectChosen, theme);
    subject_->setObjectName(QStringLiteral("subjectMenu"));
    inner->addWidget(subject_);

    auto* figures = new QHBoxLayout;
    auto* legend = new QVBoxLayout;
    legend->setSpacing(2);
    total_ = new AnimatedCount(state.data.totalTests, QStringLiteral("Total Tests: "));
    total_->setObjectName(QStringLiteral("count:Total Tests"));
    setRole(total_, role::bodyLarge);
    QFont bold = total_->font();
    bold.setBold(true);
    total_->setFont(bold);
    legend->addWidget(total_);
    legend->addWidget(_buildAnimatedLegendItem(QColor::fromRgba(dashboard_colour::correct),
                                               QStringLiteral("Correct"), state.data.correct,
                                               &correct_));
    legend->addWidget(_buildAnimatedLegendItem(QColor::fromRgba(dashboard_colour::wrong),
                                               QStringLiteral("Wrong"), state.data.wrong, &wrong_));
    legend->addWidget(_buildAnimatedLegendItem(QColor::fromRgba(dashboard_colour::skipped),
                                               QStringLiteral("Skipped"), state.data.skipped,
                                               &skipped_));
    legend->addStretch();
    figures->addLayout(legend, 3);
    pie_ = new AnimatedPieChart(state.data);
    figures->addWidget(pie_, 2);
    inner->addLayout(figures);
    column->addWidget(body_);

    bodyAnimation_ = new QPropertyAnimation(body_, "maximumHeight", this);
    bodyAnimation_->setDuration(kExpandMs);
    // After opening, the height limit is lifted so the body follows its content; after closing, it
    // stays at 0. state_ is read when the animation finishes, so a change made while it runs is
    // seen.
    connect(bodyAnimation_, &QPropertyAnimation::finished, this, [this] {
        if (state_.expanded) {
            body_->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    });
    setExpanded(state.expanded, false);
}

void OverviewDashboard::setState(const State& state) {
    // Worked out before state_ is overwritten, since it compares the old and new values.
    const bool expandedChanged = state.expanded != state_.expanded;
    state_ = state;
    type_->setChoices(state.type, state.types);
    period_->setChoices(state.period, state.periods);
    subject_->setChoices(state.subject, state.subjects);
    // A counter whose value is unchanged returns at once; a changed one animates from its old
    // value.
    total_->setValue(state.data.totalTests);
    correct_->setValue(state.data.correct);
    wrong_->setValue(state.data.wrong);
    skipped_->setValue(state.data.skipped);
    pie_->setData(state.data);
    // Animating only on a change keeps a setState with the same expanded value from restarting or
    // cutting short a running animation.
    if (expandedChanged) {
        setExpanded(state.expanded, true);
    }
}

void OverviewDashboard::setExpanded(bool expanded, bool animate) {
    expand_->setIcon(icons::icon(
        expanded ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
        theme_.icon, 26));
    expand_->setToolTip(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    // Any running animation is stopped before the new start value is read or the limit is set
    // directly.
    bodyAnimation_->stop();
    // An open body has no limit, so it follows its content once the theme has set its fonts and
    // paddings; the limit exists only while it runs to its natural height or to 0.
    if (!animate) {
        body_->setMaximumHeight(expanded ? QWIDGETSIZE_MAX : 0);
        return;
    }
    // An open body has the limit QWIDGETSIZE_MAX, so it starts from its height: closing a
    // 180-pixel body runs from 180 to 0. In mid-run the current animated limit is the start.
    bodyAnimation_->setStartValue(std::min(body_->height(), body_->maximumHeight()));
    // Opening runs to the body's size hint; the finished handler then lifts the limit.
    bodyAnimation_->setEndValue(expanded ? body_->sizeHint().height() : 0);
    bodyAnimation_->start();
}

OverviewDashboard* buildOverviewDashboard(
    const DashboardData& data, bool expanded, const QString& type, const QStringList& types,
    const QString& period, const QStringList& periods, const QString& subject,
    const QStringList& subjects, std::function<void(const QString&)> typeChosen,
    std::function<void(const QString&)> periodChosen,
    std::function<void(const QString&)> subjectChosen, std::function<void()> expandToggled,
    const ThemeData& theme) {
    // The aggregate follows State's field order: data, expanded, type, types, period, periods,
    // subject, subjects.
    OverviewDashboard::State state{data, expanded, type, types, period, periods, subject, subjects};
    OverviewDashboard::Callbacks callbacks{std::move(typeChosen), std::move(periodChosen),
                                           std::move(subjectChosen), std::move(expandToggled)};
    return new OverviewDashboard(state, std::move(callbacks), theme);
}

// ---- attempt card

QString _formatDate(const QDate& date) {
    // No zero padding: day 5 of month 3 gives "5/3/" followed by the year.
    return QString::number(date.day()) + QLatin1Char('/') + QString::number(date.month()) +
           QLatin1Char('/') + QString::number(date.year());
}

QWidget* buildTestHistoryItem(QWidget* context, const ProcessedTestResult& result, int index,
                              std::function<void(const ProcessedTestResult&)> onReattempt,
                              std::function<void(const ProcessedTestResult&)> onCheckSolution,
                              const ThemeData& theme) {
    auto* card = new QWidget(context);
    card->setObjectName(QStringLiteral("attempt:") + result.testId);
    setRole(card, role::card);
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 8, 10);
    column->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    // Dark themes use one fixed colour for the badge; light ones use the app bar's background.
    const QColor badge = theme.isDark() ? QColor::fromRgba(0xFF616161) : theme.appBar.background;
    // index counts from 0, so the badge shows 1 for the first card.
    first->addWidget(new IndexBadge(index + 1, badge), 0, Qt::AlignVCenter);
    auto* name = text(result.testName);
    name->setObjectName(QStringLiteral("attemptName"));
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // Two lines at most; a longer name is cut at the end of the second.
    const QFontMetrics metrics(bold);
    // With a line spacing of 20 pixels the name is held to 42.
    name->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    auto* reattempt = cardAction(QStringLiteral("replay"), QStringLiteral("Re-attempt"), theme);
    auto* solution = cardAction(QStringLiteral("visibility"), QStringLiteral("Check Solution"), theme);
    first->addWidget(reattempt);
    first->addWidget(solution);
    column->addLayout(first);
    // Each lambda keeps its own copy of the result, so a click still has it after the caller's
    // object is gone.
    const ProcessedTestResult copy = result;
    QObject::connect(reattempt, &QToolButton::clicked, card, [copy, onReattempt] {
        if (onReattempt) {
            onReattempt(copy);
        }
    });
    QObject::connect(solution, &QToolButton::clicked, card, [copy, onCheckSolution] {
        if (onCheckSolution) {
            onCheckSolution(copy);
        }
    });

    auto* second = new QHBoxLayout;
    // The left margin of 38 is the 28-pixel badge plus the first row's 10-pixel spacing, so the
    // counts line up under the name.
    second->setContentsMargins(38, 0, 4, 0);
    second->setSpacing(4);
    // Counts follow the order correct, wrong, unattempted; each icon name also gives its number's
    // object name, such as "attemptCount:check_circle".
    const std::pair<const char*, std::pair<QRgb, int>> counts[] = {
        {"check_circle", {dashboard_colour::correct, result.correct}},
        {"cancel", {dashboard_colour::wrong, result.wrong}},
        {"remove_circle_outline", {dashboard_colour::skipped, result.unattempted}}};
    for (const auto& [icon, colourAndCount] : counts) {
        second->addWidget(iconLabel(QString::fromLatin1(icon), QColor::fromRgba(colourAndCount.first), 16));
        auto* number = text(QString::number(colourAndCount.second));
        number->setObjectName(QStringLiteral("attemptCount:") + QString::fromLatin1(icon));
        second->addWidget(number);
        second->addSpacing(8);
    }
    second->addStretch();
    // The grey detail reads as the test type, a bar, then the attempt's date.
    auto* detail = new QLabel(result.testType + QStringLiteral(" | ") +
                              _formatDate(result.date.date()));
    detail->setObjectName(QStringLiteral("attemptDetail"));
    QPalette grey = detail->palette();
    grey.setColor(QPalette::WindowText, QColor::fromRgba(dashboard_colour::detail));
    detail->setPalette(grey);
    second->addWidget(detail);
    column->addLayout(second);
    return card;
}

}  // namespace lumi
