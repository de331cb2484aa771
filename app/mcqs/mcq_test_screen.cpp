/*
 * Runs one test from loading to submission. The constructor makes the state widget, which shows a
 * loading page and starts `_loadQuestions`. That method takes the given questions or fetches them,
 * then creates the session, starts the countdown and builds the running screen, in that order.
 * `phase_` gates every action. Input is ignored outside `running`, and `submitting` is entered
 * once. The countdown reads an injectable clock and submits when time runs out. Back requests go
 * through a confirmation dialog, and submission stores and sends the attempt before replacing the
 * player with the results screen.
 */
#include "mcqs/mcq_test_screen.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

#include "engine/dialogs.h"
#include "engine/navigator.h"
#include "lumi/store/store.h"
#include "mcqs/player_widgets.h"
#include "mcqs/question_progress_card.h"
#include "mcqs/test_results_screen.h"
#include "mcqs/test_sidebar.h"
#include "mcqs/test_submission.h"
#include "settings_store.h"
#include "tests_repository.h"
#include "theme_provider.h"
#include "widgets/screen_dialog.h"

namespace lumi {

namespace {

const char* const kLoadingText = "Please wait, questions are loading...";

// The timer is a function-local static started on first use, so readings count milliseconds since
// then; only differences between readings are used.
qint64 steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// A failure is only logged, so the player still runs when the attempts store cannot be opened.
QCoro::Task<> openAttemptsStore() {
    try {
        co_await TestResultService::init();
    } catch (const std::exception& e) {
        qWarning().noquote() << "The attempts store could not be opened:" << e.what();
    }
}

}  // namespace

// The name, type and questions are set in the initialiser list before the state is made in the
// body, because the state's constructor starts loading and reads them through `screen_`.
McqTestScreen::McqTestScreen(QString testName, QString testType,
                             std::optional<QuestionMaps> questions, Options options,
                             QWidget* parent)
    : QWidget(parent),
      testName_(std::move(testName)),
      testType_(std::move(testType)),
      questions_(std::move(questions)) {
    setObjectName(QStringLiteral("mcqTestScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    state_ = new _McqTestScreenState(*this, std::move(options));
    layout->addWidget(state_);
    // Focus given to the screen passes to the state, which handles the back keys.
    setFocusProxy(state_);
}

_McqTestScreenState::_McqTestScreenState(McqTestScreen& screen, McqTestScreen::Options options)
    : QWidget(&screen), screen_(screen), options_(std::move(options)), stack_(new QStackedLayout) {
    setObjectName(QStringLiteral("mcqTestState"));
    setFocusPolicy(Qt::StrongFocus);
    // Tests can inject a clock; without one the countdown uses `steadyMs`.
    if (!options_.clock) {
        options_.clock = steadyMs;
    }
    // If reading the setting throws, the default theme is used instead.
    try {
        dark_ = settings::isDarkMode(settingsBox());
    } catch (const std::exception&) {
        dark_ = settings_default::isDarkMode;
    }
    // The state carries the theme, set before its pages exist so that each part is polished
    // once, when it first shows.
    applyTheme(this, themeFor(dark_));

    store::Store& store = store::Store::instance();
    // The `isTaken` check keeps a second player from registering the test adapter twice.
    if (!store.isTaken(kTestTypeId)) {
        store.registerAdapter(std::make_shared<TestSeriesAdapter>());
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(stack_);

    // The loading page is the stack's first page; it stays current until the failed or running
    // page is added and made current.
    QWidget* loadingPage = mcq::centredColumn(this);
    loadingPage->setObjectName(QStringLiteral("loadingView"));
    auto* loadingColumn = static_cast<QVBoxLayout*>(loadingPage->layout());
    loadingColumn->addWidget(new mcq::Spinner(40, loadingPage), 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QString::fromLatin1(kLoadingText), loadingPage);
    loadingText->setObjectName(QStringLiteral("loadingText"));
    loadingText->setAlignment(Qt::AlignCenter);
    setRole(loadingText, role::bodyLarge);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    stack_->addWidget(loadingPage);

    // Neither is awaited: the screen shows its loading state meanwhile.
    openAttemptsStore();
    // QCoro tasks start eagerly, so with given questions nothing suspends and the running screen
    // is built inside this constructor.
    _loadQuestions();
}

_McqTestScreenState::~_McqTestScreenState() = default;

// False before the countdown starts and after it is stopped.
bool _McqTestScreenState::timerRunning() const {
    return timer_ != nullptr && timer_->isActive();
}

QCoro::Task<> _McqTestScreenState::_loadQuestions() {
    // Loading can await the network, and the widget may be destroyed meanwhile; the guard is
    // checked before `this` is touched again.
    QPointer<_McqTestScreenState> self(this);
    const QString testName = screen_.testName();
    const QString testType = screen_.testType();
    // Name, type and given questions are copied before any suspension, so nothing is read through
    // `screen_` after it may be gone.
    const std::optional<QuestionMaps> given = screen_.givenQuestions();
    QuestionMaps questions;
    QString failure;
    try {
        if (given) {
            questions = *given;
        } else {
            questions = co_await _fetchData(testName, testType);
        }
        // An empty given list fails the same way as a failed fetch and leads to the failed page.
        if (questions.isEmpty()) {
            throw std::runtime_error("No questions loaded");
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "Loading the test failed:" << failure;
        showFailed();
        co_return;
    }
    _questions = std::move(questions);
    // The session is created before `_startTimer` runs. The countdown is started before
    // `_buildMainContent` so the header is built with the full remaining time. `phase_` becomes
    // `running` only after the screen exists, so `refresh` and user actions find every part in
    // place.
    session_ = std::make_unique<player::TestSession>(static_cast<int>(_questions.size()));
    _startTimer();
    _buildMainContent();
    phase_ = Phase::running;
    refresh();
}

// --- countdown

qint64 _McqTestScreenState::elapsedMs() const {
    // This can be negative if the injected clock reads earlier than the start; callers clamp it to
    // zero.
    return options_.clock() - startedAtMs_;
}

void _McqTestScreenState::_startTimer() {
    const int perQuestion = player::secondsPerQuestion(screen_.testName(), _questions);
    // For example, 30 seconds per question times 20 questions gives 600 seconds.
    totalSeconds_ = static_cast<qint64>(perQuestion) * _questions.size();
    remaining_ = totalSeconds_;
    startedAtMs_ = options_.clock();
    // Each tick is aimed at the next whole second since the start and reads the clock, so a
    // busy event loop delays the display but never stretches the test.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &_McqTestScreenState::onTick);
    scheduleTick();
}

void _McqTestScreenState::scheduleTick() {
    const qint64 elapsed = std::max<qint64>(0, elapsedMs());
    // The delay runs to the next whole second since the start. At 2350 ms elapsed it is 650 ms, so
    // the tick lands at 3000 ms.
    timer_->start(static_cast<int>(1000 - elapsed % 1000));
}

void _McqTestScreenState::onTick() {
    // A tick that was already queued when submission began does nothing.
    if (phase_ == Phase::submitting) {
        return;
    }
    const qint64 wholeSeconds = std::max<qint64>(0, elapsedMs()) / 1000;
    // The zero is shown for its whole second before the submission starts.
    if (wholeSeconds > totalSeconds_) {
        timer_->stop();
        _submitTest();
        return;
    }
    remaining_ = totalSeconds_ - wholeSeconds;
    // The header can be absent, so the tick updates it only when it exists.
    if (header_) {
        header_->setRemainingSeconds(remaining_);
    }
    scheduleTick();
}

// --- answering and moving

void _McqTestScreenState::_selectAnswer(const QString& optionText) {
    // Every action checks the phase first, because `session_` is null while loading or failed, and
    // answers must not change during submission.
    if (phase_ != Phase::running) {
        return;
    }
    session_->selectAnswer(optionText);
    refresh();
}

void _McqTestScreenState::_clearAnswer() {
    if (phase_ != Phase::running) {
        return;
    }
    session_->clearAnswer();
    refresh();
}

void _McqTestScreenState::_nextQuestion() {
    if (phase_ != Phase::running) {
        return;
    }
    // On the last question the button does not move the session.
    if (session_->isLast()) {
        // "Review" on the last question opens the palette.
        paletteOpen_ = true;
    } else {
        session_->next();
    }
    refresh();
}

void _McqTestScreenState::_previousQuestion() {
    if (phase_ != Phase::running) {
        return;
    }
    session_->previous();
    refresh();
}

void _McqTestScreenState::_jumpTo(int index) {
    if (phase_ != Phase::running) {
        return;
    }
    session_->jumpTo(index);
    refresh();
}

void _McqTestScreenState::_togglePalette() {
    if (phase_ != Phase::running) {
        return;
    }
    paletteOpen_ = !paletteOpen_;
    refresh();
}

// --- leaving

void _McqTestScreenState::leave() {
    // Stopping the timer first keeps a later tick from submitting after the player is gone.
    if (timer_) {
        timer_->stop();
    }
    // The player pops only when it is on top, so another screen pushed above it is never popped by
    // mistake.
    if (auto* navigator = engine::Navigator::of(&screen_); navigator && navigator->top() == &screen_) {
        navigator->pop();
    }
}

QCoro::Task<bool> _McqTestScreenState::_showCancelTestDialog(const ThemeData& theme) {
    auto* dialog = new ScreenDialog(this, theme, QStringLiteral("Cancel Test"),
                                    QStringLiteral("Are you sure you want to cancel the test?"));
    dialog->setObjectName(QStringLiteral("cancelTestDialog"));
    QPushButton* close = dialog->addButton(QStringLiteral("Close Dialog"));
    QPushButton* quit = dialog->addButton(QStringLiteral("Quit Test"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    // "Quit Test" stops the countdown before accepting, so the time cannot run out and submit
    // while the dialog closes.
    connect(quit, &QPushButton::clicked, dialog, [this, dialog] {
        if (timer_) {
            timer_->stop();
        }
        dialog->accept();
    });
    // While set, this blocks a second dialog in `requestBack` and lets `_submitTest` dismiss the
    // dialog.
    cancelDialog_ = dialog;
    QPointer<_McqTestScreenState> self(this);
    const int result = co_await engine::showDialog(dialog);
    // The state may be destroyed while the dialog is open, so the field is cleared only if it
    // still exists.
    if (self) {
        self->cancelDialog_ = nullptr;
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<> _McqTestScreenState::requestBack() {
    // Before a test is running there is nothing to lose, so back leaves without asking.
    if (phase_ == Phase::loading || phase_ == Phase::failed) {
        leave();
        co_return;
    }
    // Nothing leaves while the submission runs or while the question is already asked.
    if (phase_ != Phase::running || cancelDialog_) {
        co_return;
    }
    QPointer<_McqTestScreenState> self(this);
    const ThemeData theme = themeFor(dark_);
    const bool quit = co_await _showCancelTestDialog(theme);
    // After the dialog closes, the state may be gone or submission may have started; in both cases
    // the player does not leave.
    if (!self || !quit || self->phase_ != Phase::running) {
        co_return;
    }
    self->leave();
}

bool _McqTestScreenState::event(QEvent* event) {
    // The back keys come here instead of the navigator, which would pop without asking.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
            // Accepting the override makes Qt deliver the key as a key press to `keyPressEvent`.
            // Alt+Left counts only with Alt alone held.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void _McqTestScreenState::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        // The task is not awaited; the dialog runs on its own.
        requestBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- submission

QCoro::Task<> _McqTestScreenState::_submitTest() {
    if (phase_ != Phase::running) {
        co_return;
    }
    // The phase changes before any suspension, so a second call from the palette or the countdown
    // returns at the guard above.
    phase_ = Phase::submitting;
    if (timer_) {
        timer_->stop();
    }
    // A question still open is answered "no" first, so it cannot lead anywhere afterwards.
    if (cancelDialog_) {
        cancelDialog_->reject();
    }
    QPointer<_McqTestScreenState> self(this);
    // The questions, answers and type are copied before the await, because the state may be
    // destroyed while the attempt is sent.
    const QuestionMaps questions = _questions;
    const QStringList answers = session_->answers();
    const QString testType = screen_.testType();
    // The attempt starts in the "sending" status with a fresh id and the options chosen for each
    // question.
    auto attempt =
        std::make_shared<TestResult>(newAttemptId(), testType, screen_.testName(),
                                     player::optionsMap(questions, answers),
                                     QString::fromLatin1(test_status::sending));
    co_await storeScoreAndSend(std::move(attempt));
    if (!self) {
        co_return;
    }
    // The results screen is created before the navigator lookup and deleted if there is no
    // navigator, so it does not leak.
    auto* results = new TestResultsScreen(questions, answers, testType);
    auto* navigator = engine::Navigator::of(&self->screen_);
    if (navigator == nullptr) {
        delete results;
        co_return;
    }
    // Replacing the player when it is on top keeps back from the results screen from returning to
    // a finished test.
    if (navigator->top() == &self->screen_) {
        navigator->replace(results);
    } else {
        navigator->push(results);
    }
}

}  // namespace lumi
