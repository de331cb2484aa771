/*
 * Builds the results page from counts computed once in the constructor and routes the ways back
 * through one confirmation. SettingsView creates the content by calling build with a theme. The
 * app bar's arrow, Escape and Alt+Left all end in requestBack, which shows the Quit Test dialog
 * through _onWillPop and pops this screen only when it is accepted. Check Explanations pushes an
 * ExplanationScreen over this screen with the same questions, answers and test type. Take Another
 * Test pops without asking.
 */
#include "mcqs/test_results_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "icons.h"
#include "mcqs/explanation_screen.h"
#include "mcqs/mcq_colours.h"
#include "mcqs/player_widgets.h"
#include "settings_store.h"
#include "subject_browser.h"
#include "theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/screen_dialog.h"
#include "widgets/scroll_column.h"

namespace lumi {

using namespace mcq_colour;

namespace {

// Escape, or Left with exactly Alt held; Alt+Shift+Left does not match because the modifiers must
// equal Alt alone.
bool isBackKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape ||
           (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
}

}  // namespace

// counts_ is initialised from the moved-in members, not from the parameters, which works only
// because questions_ and answers_ are declared before it.
TestResultsScreen::TestResultsScreen(QuestionMaps questions, QStringList answers, QString testType,
                                     QWidget* parent)
    : QWidget(parent),
      questions_(std::move(questions)),
      answers_(std::move(answers)),
      testType_(std::move(testType)),
      counts_(player::resultCounts(questions_, answers_)) {
    setObjectName(QStringLiteral("testResultsScreen"));
    // Strong focus lets the screen receive the back keys handled in event and keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builder ignores the settings box and uses only the theme it is given.
    view_ = new SettingsView([this](store::Box&, const ThemeData& theme) { return build(theme); },
                             this);
    layout->addWidget(view_);
}

// Each row is named "resultRow:" plus its label, e.g. "resultRow:Score:". An invalid colour means
// the value is painted in the ink, like the label.
QWidget* TestResultsScreen::_buildResultRow(const QString& label, const QString& value,
                                            const QColor& colour, const QColor& ink) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("resultRow:") + label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    auto* name = new QLabel(label, row);
    name->setObjectName(QStringLiteral("label"));
    name->setFont(themeFont(QString::fromLatin1(kFontFamily), 17));
    auto* shown = new QLabel(value, row);
    shown->setObjectName(QStringLiteral("value"));
    shown->setFont(themeFont(QString::fromLatin1(kFontFamily), 17, 700));
    // Both in the theme's text colour unless the value has one of its own: the card's sheet
    // leaves plain labels with the light palette's black, unreadable in the dark theme.
    const auto paint = [](QLabel* text, const QColor& with) {
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, with);
        text->setPalette(palette);
    };
    paint(name, ink);
    paint(shown, colour.isValid() ? colour : ink);
    if (colour.isValid()) {
        // The property is set only when the value has its own colour, so that colour can be read
        // back from the row.
        shown->setProperty("valueColour", colour);
    }
    line->addWidget(name);
    line->addStretch();
    line->addWidget(shown);
    return row;
}

QWidget* TestResultsScreen::build(const ThemeData& theme) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("testResultsContent"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    engine::AppBar* bar = makeAppBar(QStringLiteral("Test Results"), theme);
    bar->setObjectName(QStringLiteral("testResultsAppBar"));
    // The arrow asks first, like the system back.
    auto* back = qobject_cast<QToolButton*>(bar->backButton());
    if (back != nullptr) {
        QObject::disconnect(back, &QToolButton::clicked, bar, nullptr);
        connect(back, &QToolButton::clicked, this, [this] { requestBack(); });
    }
    column->addWidget(bar);

    auto* scroll = new ScrollColumn(page);
    auto* body = new QWidget;
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(14);

    auto* tick = new QLabel(body);
    tick->setPixmap(icons::pixmap(QStringLiteral("check_circle"), rgb(green), 96));
    content->addWidget(tick, 0, Qt::AlignHCenter);
    auto* congratulations = new QLabel(QStringLiteral("Congratulations!"), body);
    congratulations->setObjectName(QStringLiteral("congratulations"));
    setRole(congratulations, role::titleLarge);
    content->addWidget(congratulations, 0, Qt::AlignHCenter);
    auto* completed = new QLabel(QStringLiteral("You have completed the test."), body);
    completed->setObjectName(QStringLiteral("completed"));
    setRole(completed, role::bodyLarge);
    completed->setFont(themeFont(QString::fromLatin1(kFontFamily), 17));
    content->addWidget(completed, 0, Qt::AlignHCenter);

    auto* card = new QFrame(body);
    card->setObjectName(QStringLiteral("resultsCard"));
    setRole(card, role::card);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 16, 20, 16);
    auto* heading = new QLabel(QStringLiteral("Test Results"), card);
    heading->setObjectName(QStringLiteral("resultsHeading"));
    setRole(heading, role::titleLarge);
    rows->addWidget(heading);
    // The body text colour of the theme serves as ink, so labels without a colour of their own
    // follow light and dark.
    const QColor ink = theme.bodyLarge.color;
    rows->addWidget(_buildResultRow(QStringLiteral("Total Questions:"),
                                    QString::number(counts_.total), QColor(), ink));
    rows->addWidget(_buildResultRow(QStringLiteral("Attempted Questions:"),
                                    QString::number(counts_.attempted), QColor(), ink));
    rows->addWidget(_buildResultRow(QStringLiteral("Correct Answers:"),
                                    QString::number(counts_.correct), rgb(green), ink));
    rows->addWidget(_buildResultRow(QStringLiteral("Wrong Answers:"),
                                    QString::number(counts_.wrong), rgb(red), ink));
    // With 10 correct and 3 wrong, 2 × 10 − 2/3 × 3 = 18, shown as "18.00".
    rows->addWidget(
        _buildResultRow(QStringLiteral("Score:"), player::scoreText(counts_.score), QColor(), ink));
    content->addWidget(card);

    auto* explanations =
        new mcq::FilledButton(QStringLiteral("Check Explanations"), rgb(amber), rgb(black), body);
    connect(explanations, &QAbstractButton::clicked, this,
            &TestResultsScreen::_navigateToExplanation);
    content->addWidget(explanations);
    auto* another =
        new mcq::FilledButton(QStringLiteral("Take Another Test"), rgb(green800), rgb(white), body);
    connect(another, &QAbstractButton::clicked, this, &TestResultsScreen::_navigateToNewTest);
    content->addWidget(another);
    content->addStretch();
    scroll->setColumn(body);
    column->addWidget(scroll, 1);
    return page;
}

// Pushes over this screen, so leaving the explanations returns to the results.
void TestResultsScreen::_navigateToExplanation() {
    if (auto* navigator = engine::Navigator::of(this)) {
        navigator->push(new ExplanationScreen(questions_, answers_, testType_));
    }
}

void TestResultsScreen::_navigateToNewTest() {
    // Pops only when this screen is on top; with no navigator, or with the explanations pushed
    // above, the call does nothing.
    if (auto* navigator = engine::Navigator::of(this); navigator && navigator->top() == this) {
        navigator->pop();
    }
}

// Close Dialog rejects and Quit Test accepts; only Accepted counts as leaving, so any other way of
// closing keeps the screen.
QCoro::Task<bool> TestResultsScreen::_onWillPop(const ThemeData& theme) {
    auto* dialog = new ScreenDialog(this, theme, QStringLiteral("Quit Test"),
                                    QStringLiteral("Are you sure you want to quit the test?"));
    dialog->setObjectName(QStringLiteral("quitTestDialog"));
    QPushButton* close = dialog->addButton(QStringLiteral("Close Dialog"));
    QPushButton* quit = dialog->addButton(QStringLiteral("Quit Test"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(quit, &QPushButton::clicked, dialog, &QDialog::accept);
    // Kept so that the destructor can reject the dialog while the screen still exists, which ends
    // the await below.
    quitDialog_ = dialog;
    const int result = co_await engine::showDialog(dialog);
    co_return result == QDialog::Accepted;
}

// Rejecting makes the pending showDialog finish with a result other than Accepted before the
// members are destroyed.
TestResultsScreen::~TestResultsScreen() {
    if (quitDialog_) {
        quitDialog_->reject();
    }
}

// asking_ stops a second dialog while one is open. If the screen is destroyed during the await,
// self becomes null and the coroutine returns without touching members.
QCoro::Task<> TestResultsScreen::requestBack() {
    if (asking_) {
        co_return;
    }
    asking_ = true;
    QPointer<TestResultsScreen> self(this);
    bool dark = false;
    // The dialog follows the dark-mode setting when the settings box is available. A setting that
    // cannot be read falls back to light instead of aborting the question.
    if (view_->settingsBox() != nullptr) {
        try {
            dark = settings::isDarkMode(*view_->settingsBox());
        } catch (const std::exception&) {
        }
    }
    const ThemeData theme = themeFor(dark);
    const bool quit = co_await _onWillPop(theme);
    if (!self) {
        co_return;
    }
    self->asking_ = false;
    if (quit) {
        self->_navigateToNewTest();
    }
}

bool TestResultsScreen::event(QEvent* event) {
    // Accepting ShortcutOverride for the back keys keeps shortcuts elsewhere from consuming them,
    // so the key press reaches keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride && isBackKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TestResultsScreen::keyPressEvent(QKeyEvent* event) {
    if (isBackKey(event)) {
        // The task is not awaited here; it runs up to the dialog and then resumes by itself.
        requestBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lumi
