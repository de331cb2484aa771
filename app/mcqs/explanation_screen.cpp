/*
 * Shows a finished attempt one question at a time inside a settings view, which calls build with
 * the theme. build creates the header, the question card, four option cards, the explanation and
 * the Previous and Next buttons. It also creates the side panel and its toggle, which float above
 * the page. refresh fills every part from the current index and that question's chosen answer.
 * placeOverlays then sizes the panel and the toggle from the window. showQuestion, toggleSidePanel
 * and every resize of the page lead back to one of these two methods.
 */
#include "mcqs/explanation_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "mcqs/explanation_sidebar.h"
#include "mcqs/mcq_colours.h"
#include "mcqs/player_widgets.h"
#include "mcqs/question_progress_card.h"
#include "settings_store.h"
#include "text_lines.h"
#include "theme_provider.h"

namespace lumi {

using namespace mcq_colour;

namespace {

// The panel is 15% of the window's width and at most 75% of its height. The toggle is a 40-pixel
// circle kept 8 pixels from the panel, or from the page edge when the panel is closed.
constexpr double kPanelWidthShare = 0.15;
constexpr double kPanelHeightShare = 0.75;
constexpr int kToggleDiameter = 40;
constexpr int kToggleGap = 8;

}  // namespace

ExplanationScreen::ExplanationScreen(QuestionMaps questions, QStringList userAnswers,
                                     QString testType, QWidget* parent)
    : QWidget(parent),
      questions_(std::move(questions)),
      answers_(std::move(userAnswers)),
      testType_(std::move(testType)) {
    setObjectName(QStringLiteral("explanationScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The settings view hands in its store along with the theme. The store is not used here: the
    // lambda only forwards the theme to build.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

ExplanationScreen::~ExplanationScreen() = default;

QList<mcq::OptionCard*> ExplanationScreen::optionCards() const {
    QList<mcq::OptionCard*> cards;
    for (const auto& card : optionCards_) {
        if (card) {
            cards.append(card.data());
        }
    }
    return cards;
}

QWidget* ExplanationScreen::build(const ThemeData& theme) {
    dark_ = theme.isDark();
    // Clearing first drops any cards from an earlier build, so refresh and optionCards() only see
    // the four cards made below.
    optionCards_.clear();
    page_ = new mcq::OverlayHost;
    page_->setObjectName(QStringLiteral("explanationContent"));
    // The panel and toggle are placed by hand, not by a layout, so every resize of the page has to
    // place them again.
    page_->onResize = [this] { placeOverlays(); };
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QuestionProgressCardWithoutTime(static_cast<int>(questions_.size()), dark_, page_);
    connect(header_, &QuestionProgressCardWithoutTime::backRequested, this, [this] {
        // Pops only when this screen is on top, so a late tap cannot pop some other screen.
        if (auto* navigator = engine::Navigator::of(this); navigator && navigator->top() == this) {
            navigator->pop();
        }
    });
    connect(header_, &QuestionProgressCardWithoutTime::panelRequested, this,
            &ExplanationScreen::toggleSidePanel);
    column->addWidget(header_);

    scroll_ = new ScrollColumn(page_);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("explanationBody"));
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(16, 8, 16, 16);
    cards->setSpacing(10);
    cards->addWidget(_buildQuestionCard());
    cards->addWidget(_buildOptionCards());
    cards->addWidget(_buildExplanationCard());
    cards->addStretch();
    scroll_->setColumn(body);
    column->addWidget(scroll_, 1);
    column->addWidget(_buildNavigationButtons());

    // This is only a first width: on an 800-pixel window it gives 120. placeOverlays sets the real
    // geometry, with a minimum width.
    const int width = static_cast<int>(window()->width() * kPanelWidthShare);
    _buildSidebar(dark_, width);
    _buildSidebarToggle(width);

    // refresh reads every part built above, so it must run after all of them exist.
    refresh();
    return page_;
}

QWidget* ExplanationScreen::_buildQuestionCard() {
    questionCard_ = new mcq::TextCard;
    questionCard_->setObjectName(QStringLiteral("questionCard"));
    return questionCard_;
}

QWidget* ExplanationScreen::_buildOptionCards() {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const QColor ink = themeFor(dark_).bodyLarge.color;
    // There are always four cards. refresh fills card i from options[i] for i from 0 to 3.
    for (int i = 0; i < 4; ++i) {
        auto* card = new mcq::OptionCard(QString(), false, holder);
        card->setInk(ink, ink);
        optionCards_.append(card);
        column->addWidget(card);
    }
    return holder;
}

QWidget* ExplanationScreen::_buildExplanationCard() {
    explanationCard_ = new mcq::TextCard;
    explanationCard_->setObjectName(QStringLiteral("explanationCard"));
    return explanationCard_;
}

QWidget* ExplanationScreen::_buildNavigationButtons() {
    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(16, 8, 16, 16);
    previous_ = new mcq::FilledButton(QStringLiteral("Previous"), rgb(green800), rgb(white), row);
    next_ = new mcq::FilledButton(QStringLiteral("Next"), rgb(green800), rgb(white), row);
    // Steps past either end are dropped by showQuestion, and refresh also disables the buttons at
    // the ends.
    connect(previous_, &QAbstractButton::clicked, this, [this] { showQuestion(current_ - 1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { showQuestion(current_ + 1); });
    buttons->addWidget(previous_);
    buttons->addStretch();
    buttons->addWidget(next_);
    return row;
}

QWidget* ExplanationScreen::_buildSidebar(bool dark, int width) {
    sidebar_ = new ExplanationSidebar(questions_, answers_, dark, page_);
    // Only the width is set here. Its height and position come from placeOverlays.
    sidebar_->resize(width, sidebar_->height());
    sidebar_->hide();
    connect(sidebar_, &ExplanationSidebar::cellTapped, this, &ExplanationScreen::showQuestion);
    return sidebar_;
}

QWidget* ExplanationScreen::_buildSidebarToggle(int width) {
    (void)width;
    toggle_ = new mcq::CircleButton(QStringLiteral("chevron_left"), rgb(halfBlack), rgb(white),
                                    kToggleDiameter, page_);
    toggle_->setObjectName(QStringLiteral("sidebarToggle"));
    toggle_->setAccessibleName(QStringLiteral("Question overview"));
    connect(toggle_, &QAbstractButton::clicked, this, &ExplanationScreen::toggleSidePanel);
    return toggle_;
}

void ExplanationScreen::showQuestion(int index) {
    // Besides out-of-range indexes, this also ignores the index already shown, so tapping the
    // current cell keeps the scroll position.
    if (index < 0 || index >= questions_.size() || index == current_) {
        return;
    }
    current_ = index;
    refresh();
    if (scroll_) {
        // A new question starts scrolled to its top.
        scroll_->verticalScrollBar()->setValue(0);
    }
}

void ExplanationScreen::toggleSidePanel() {
    panelOpen_ = !panelOpen_;
    refresh();
}

void ExplanationScreen::refresh() {
    // Before build runs, the parts do not exist. With no questions, index 0 would be out of range.
    if (!page_ || questions_.isEmpty()) {
        return;
    }
    page_->setGround(rgb(dark_ ? explanationDark : explanationLight));

    const QuestionMap& question = questions_[current_];
    // If there are fewer answers than questions, the questions past the end count as answered with
    // an empty string.
    const QString answer = current_ < answers_.size() ? answers_[current_] : QString();
    const player::Outcome outcome = player::outcomeOf(answer, question.answer);
    header_->setCurrent(current_, outcome);
    questionCard_->label()->setText(
        mcq::questionText(question.question, question.year, player::showsYear(testType_)));
    for (int i = 0; i < optionCards_.size(); ++i) {
        const QString& text = question.options[static_cast<std::size_t>(i)];
        // Options are matched by their text, not their position. An empty answer, or an empty
        // right answer, marks nothing, so an empty option cannot match by accident. If the chosen
        // text equals the right text, that one card gets both flags.
        const player::OptionMark mark = player::optionMark(
            !answer.isEmpty() && answer == text, !question.answer.isEmpty() && question.answer == text);
        optionCards_[i]->setText(text);
        optionCards_[i]->setMark(mark.icon, mark.colour);
    }
    explanationCard_->label()->setText(
        preWrapped(QStringLiteral("<b>Explanation: </b>") + question.explanation.toHtmlEscaped()));
    previous_->setEnabled(current_ > 0);
    // With 10 questions, Next is disabled at index 9 and Previous at index 0.
    next_->setEnabled(current_ < questions_.size() - 1);
    sidebar_->setCurrent(current_);
    toggle_->setIconName(panelOpen_ ? QStringLiteral("chevron_right")
                                    : QStringLiteral("chevron_left"));
    placeOverlays();
}

void ExplanationScreen::placeOverlays() {
    if (!page_ || !sidebar_ || !toggle_ || !scroll_) {
        return;
    }
    const QSize window = this->window()->size();
    // The width is at least 120 pixels: a 600-pixel window gives 90, which is raised to 120. The
    // height is 75% of the window, capped at the page's height; a 1000-pixel window over a
    // 700-pixel page gives 700. The panel is centred vertically against the page's right edge.
    const int width = std::max(120, static_cast<int>(window.width() * kPanelWidthShare));
    const int height =
        std::min(page_->height(), static_cast<int>(window.height() * kPanelHeightShare));
    sidebar_->setGeometry(page_->width() - width, (page_->height() - height) / 2, width, height);
    sidebar_->setVisible(panelOpen_);
    // The toggle hugs the open panel's left edge, or the page's right edge when the panel is
    // closed, and is centred vertically.
    const int right = panelOpen_ ? page_->width() - width : page_->width();
    toggle_->move(right - kToggleGap - kToggleDiameter, (page_->height() - kToggleDiameter) / 2);
    // This runs after the toggle has moved, because it takes the toggle's new x.
    mcq::keepClearOfOverlays(scroll_->widget(), page_->width(), toggle_->x());
    // The overlays are raised above the scrolling body, with the toggle raised last so it stays
    // above the panel.
    sidebar_->raise();
    toggle_->raise();
}

}  // namespace lumi
