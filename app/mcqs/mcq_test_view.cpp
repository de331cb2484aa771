// The player's failed and running screens: the header, the question and its options, the
// buttons, and the palette with its toggle standing over the right edge.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "icons.h"
#include "mcqs/mcq_colours.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/player_widgets.h"
#include "mcqs/question_progress_card.h"
#include "mcqs/test_sidebar.h"
#include "theme_provider.h"

namespace lumi {

using namespace mcq_colour;

namespace {

const char* const kFailedText = "Failed to load questions. Please try again after a few minutes.";

// The palette is 15% of the window's width and 75% of its height. The toggle is a 40 px circle
// placed 8 px from its right edge.
constexpr double kPaletteWidthShare = 0.15;
constexpr double kPaletteHeightShare = 0.75;
constexpr int kToggleDiameter = 40;
constexpr int kToggleGap = 8;

}  // namespace

void _McqTestScreenState::showFailed() {
    // This page is added to the stack and made current, over the loading page.
    phase_ = Phase::failed;
    errorText_ = QString::fromLatin1(kFailedText);
    QWidget* page = mcq::centredColumn(this);
    page->setObjectName(QStringLiteral("failedView"));
    auto* column = static_cast<QVBoxLayout*>(page->layout());
    auto* icon = new QLabel(page);
    icon->setPixmap(icons::pixmap(QStringLiteral("error"), rgb(red), 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* text = new QLabel(errorText_, page);
    text->setObjectName(QStringLiteral("failedText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    setRole(text, role::bodyLarge);
    column->addWidget(text);
    auto* back = new QPushButton(QStringLiteral("Go Back"), page);
    back->setObjectName(QStringLiteral("goBack"));
    setRole(back, role::raisedButton);
    back->setCursor(Qt::PointingHandCursor);
    // Leaving here asks nothing, because `requestBack` is only guarded while running.
    connect(back, &QPushButton::clicked, this, [this] { leave(); });
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch();
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

// --- the running screen

void _McqTestScreenState::_buildMainContent() {
    const ThemeData& theme = themeFor(dark_);
    running_ = new QWidget(this);
    running_->setObjectName(QStringLiteral("runningView"));
    auto* column = new QVBoxLayout(running_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The back arrow goes through `requestBack`, so it asks before leaving, just like the back
    // keys.
    header_ = new QuestionProgressCard(static_cast<int>(_questions.size()), dark_, running_);
    connect(header_, &QuestionProgressCard::backRequested, this, [this] { requestBack(); });
    connect(header_, &QuestionProgressCard::paletteRequested, this,
            &_McqTestScreenState::_togglePalette);
    // `_startTimer` has already set `remaining_`, so the header starts at the full time.
    header_->setRemainingSeconds(remaining_);
    column->addWidget(header_);

    scroll_ = new ScrollColumn(running_);
    scroll_->setObjectName(QStringLiteral("questionScroll"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("questionBody"));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(16, 8, 16, 16);
    cards->setSpacing(10);
    questionCard_ = new mcq::TextCard(body);
    questionCard_->setObjectName(QStringLiteral("questionCard"));
    cards->addWidget(questionCard_);
    // There are always four option cards; `refresh` fills their text. A click passes the option's
    // text, which the session stores as the answer.
    for (int i = 0; i < 4; ++i) {
        auto* option = new mcq::OptionCard(QString(), true, body);
        option->setInk(theme.bodyLarge.color, rgb(blue));
        connect(option, &mcq::OptionCard::clicked, this,
                [this, option] { _selectAnswer(option->text()); });
        optionCards_.append(option);
        cards->addWidget(option);
    }
    cards->addStretch();
    scroll_->setColumn(body);
    column->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 16);
    buttons->setSpacing(12);
    previous_ = new mcq::FilledButton(QStringLiteral("Previous"), rgb(green800), rgb(white), running_);
    clear_ = new mcq::FilledButton(QStringLiteral("Clear"), rgb(red800), rgb(white), running_);
    next_ = new mcq::FilledButton(QStringLiteral("Next"), rgb(green800), rgb(white), running_);
    clear_->setObjectName(QStringLiteral("button:Clear"));
    next_->setObjectName(QStringLiteral("button:Next"));
    connect(previous_, &QAbstractButton::clicked, this, &_McqTestScreenState::_previousQuestion);
    connect(clear_, &QAbstractButton::clicked, this, &_McqTestScreenState::_clearAnswer);
    connect(next_, &QAbstractButton::clicked, this, &_McqTestScreenState::_nextQuestion);
    buttons->addWidget(previous_);
    buttons->addStretch();
    buttons->addWidget(clear_);
    buttons->addStretch();
    buttons->addWidget(next_);
    column->addLayout(buttons);

    // The palette submits through a callback into `_submitTest`. It stays hidden until
    // `placeOverlays` shows it for an open palette.
    sidebar_ = new TestSidebar(
        static_cast<int>(_questions.size()), [this]() { return _submitTest(); }, dark_, running_);
    connect(sidebar_, &TestSidebar::cellTapped, this, &_McqTestScreenState::_jumpTo);
    sidebar_->hide();
    // The toggle is a child of the running page outside any layout; `placeOverlays` positions it
    // by hand.
    toggle_ = new mcq::CircleButton(QStringLiteral("chevron_left"), rgb(halfBlack), rgb(white),
                                    kToggleDiameter, running_);
    toggle_->setObjectName(QStringLiteral("paletteToggle"));
    toggle_->setAccessibleName(QStringLiteral("Question palette"));
    connect(toggle_, &QAbstractButton::clicked, this, &_McqTestScreenState::_togglePalette);

    applyCardShadow(questionCard_, theme);
    for (mcq::OptionCard* option : optionCards_) {
        applyCardShadow(option, theme);
    }
    stack_->addWidget(running_);
    stack_->setCurrentWidget(running_);
    // Sizes may not be final yet, so `resizeEvent` places the overlays again.
    placeOverlays();
}

void _McqTestScreenState::refresh() {
    // Returns until the running screen and the session both exist; before that, nothing shown
    // depends on them.
    if (!running_ || !session_) {
        return;
    }
    const int current = session_->current();
    const QuestionMap& question = _questions[current];
    // The scroll goes back to the top only when the question changes, so choosing an answer does
    // not jump the view.
    if (current != shownIndex_) {
        shownIndex_ = current;
        scroll_->verticalScrollBar()->setValue(0);
    }
    header_->setCurrent(current);
    questionCard_->label()->setText(mcq::questionText(question.question, question.year,
                                                      player::showsYear(screen_.testType())));
    const QString& answer = session_->currentAnswer();
    for (int i = 0; i < optionCards_.size(); ++i) {
        optionCards_[i]->setText(question.options[static_cast<std::size_t>(i)]);
        // An empty answer means unanswered, and then no card is checked.
        optionCards_[i]->setChecked(!answer.isEmpty() &&
                                    question.options[static_cast<std::size_t>(i)] == answer);
    }
    previous_->setEnabled(!session_->isFirst());
    clear_->setVisible(!answer.isEmpty());
    next_->setText(session_->isLast() ? QStringLiteral("Review") : QStringLiteral("Next"));
    // The label's width changes between "Next" and "Review", so the layout is told to recompute.
    next_->updateGeometry();
    sidebar_->refresh(current, session_->answers(), session_->visited());
    toggle_->setIconName(paletteOpen_ ? QStringLiteral("chevron_right")
                                      : QStringLiteral("chevron_left"));
    placeOverlays();
}

void _McqTestScreenState::placeOverlays() {
    if (!running_ || !sidebar_) {
        return;
    }
    const QSize window = this->window()->size();
    // For example, a 1000×800 window gives a palette 150 px wide and up to 600 px tall. It is
    // never narrower than 120 px and never taller than the running page.
    const int width = std::max(120, static_cast<int>(window.width() * kPaletteWidthShare));
    const int height = std::min(running_->height(),
                                static_cast<int>(window.height() * kPaletteHeightShare));
    const int top = (running_->height() - height) / 2;
    sidebar_->setGeometry(running_->width() - width, top, width, height);
    sidebar_->setVisible(paletteOpen_);
    // When open, the toggle sits 8 px left of the palette; when closed, it sits 8 px from the
    // page's right edge. Either way it is centred vertically.
    const int right = paletteOpen_ ? running_->width() - width : running_->width();
    toggle_->move(right - kToggleGap - kToggleDiameter, (running_->height() - kToggleDiameter) / 2);
    mcq::keepClearOfOverlays(scroll_->widget(), running_->width(), toggle_->x());
    // Raising keeps both overlays above the scroll area, which was added to the layout earlier.
    sidebar_->raise();
    toggle_->raise();
}

void _McqTestScreenState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlays are sized from the window and the running page, so they are placed again on
    // every resize.
    placeOverlays();
}

}  // namespace lumi
